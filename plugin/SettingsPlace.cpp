// Where the settings file really lives and how the files beside it are named
// and made (Windows build): long paths, links resolved, the access rights of
// a new file. Tested by tests/plugin/SettingsDraftTest.cpp and
// tests/reliability/HeldLockWindowsTest.cpp.
#include "plugin/SettingsPlace.h"

#if defined(_WIN32)
#include <aclapi.h>

#include <optional>

#include "plugin/OpenHandle.h"
#include "plugin/Plugin.h"

namespace {

std::wstring Widen(const std::string& text) {
  const int size =
      MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) {
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  }
  return wide;
}

std::string Narrow(const std::wstring& wide) {
  const int size = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                        nullptr, nullptr);
  }
  return text;
}

// The full path, links resolved, of the file or folder at `path`; empty when
// it cannot be opened or named.
std::string FinalPath(const std::string& path) {
  // No access asked: naming the file needs none, and the folder needs the
  // backup flag to be opened at all.
  const OpenHandle opened{CreateFileW(LongPath(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
  if (opened.handle == INVALID_HANDLE_VALUE) return {};
  constexpr DWORD kForm = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  std::wstring final(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(opened.handle, final.data(),
                                           static_cast<DWORD>(final.size()), kForm);
  if (length >= final.size()) {  // a longer path: the size it needs, with its NUL
    final.resize(length);
    length = GetFinalPathNameByHandleW(opened.handle, final.data(),
                                       static_cast<DWORD>(final.size()), kForm);
  }
  if (length == 0 || length >= final.size()) return {};
  final.resize(length);
  return Narrow(final);
}

// Where the last name of `path` starts (after its last '\' or '/'), or npos.
std::size_t NameStart(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? slash : slash + 1;
}

}  // namespace

std::wstring LongPath(const std::string& path) {
  std::wstring wide = Widen(path);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  if (wide.rfind(L"\\\\?\\", 0) == 0) return wide;
  const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return wide;
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return wide;
  full.resize(length);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::string ShortForm(const std::string& path) {
  if (path.rfind("\\\\?\\UNC\\", 0) == 0) return "\\\\" + path.substr(8);
  if (path.rfind("\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

namespace {

// True when everyone may add names to the folder at `folder`: its DACL lets
// the World SID write (add a file), or it has no DACL at all.
bool OpenToAll(const std::string& folder) {
  const OpenHandle opened{CreateFileW(LongPath(folder).c_str(), READ_CONTROL, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
  if (opened.handle == INVALID_HANDLE_VALUE) return false;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR found = nullptr;
  if (GetSecurityInfo(opened.handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                      &dacl, nullptr, &found) != ERROR_SUCCESS) {
    return false;
  }
  alignas(DWORD) unsigned char world[SECURITY_MAX_SID_SIZE];
  DWORD worldSize = sizeof world;
  bool open = dacl == nullptr;
  if (CreateWellKnownSid(WinWorldSid, nullptr, world, &worldSize)) {
    for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount && !open; ++i) {
      void* entry = nullptr;
      if (!GetAce(dacl, i, &entry)) continue;
      const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
      open = allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
             EqualSid(const_cast<DWORD*>(&allowed->SidStart), world) &&
             (allowed->Mask & FILE_ADD_FILE) != 0;
    }
  }
  LocalFree(found);
  return open;
}

// The settings file's place: where it really lives, and where the name at
// the settings path is (its folder resolved). The two differ when that name
// is a link.
struct SettingsPlaces {
  std::string real;        // links followed
  std::string named;       // the folder's links followed, not the name's
  std::string folder;      // the folder of `named`
  bool untrusted = false;  // `named` is a link in a folder open to all
};

int gScopes = 0;                             // SettingsPlaceScope objects alive
std::optional<SettingsPlaces> gFoundPlaces;  // what the outermost scope found

// True when `places` shows a link at the settings path.
bool IsLink(const SettingsPlaces& places) {
  return CompareStringOrdinal(LongPath(places.real).c_str(), -1, LongPath(places.named).c_str(), -1,
                              TRUE) != CSTR_EQUAL;
}

SettingsPlaces LookForSettings() {
  SettingsPlaces places;
  const std::string given = SettingsPath;
  const std::size_t nameAt = NameStart(given);
  if (nameAt == std::string::npos) return places;
  places.folder = FinalPath(given.substr(0, nameAt));
  if (places.folder.empty()) places.folder = given.substr(0, nameAt - 1);
  places.named = places.folder + "\\" + given.substr(nameAt);
  places.real = FinalPath(given);
  if (places.real.empty() || NameStart(places.real) == std::string::npos) {
    places.real = places.named;
  }
  places.untrusted = IsLink(places) && OpenToAll(places.folder);
  return places;
}

// The settings file's places: found again, or within a scope once.
SettingsPlaces FindSettings() {
  if (gScopes == 0) return LookForSettings();
  if (!gFoundPlaces) gFoundPlaces = LookForSettings();
  return *gFoundPlaces;
}

}  // namespace

SettingsPlaceScope::SettingsPlaceScope() { ++gScopes; }

SettingsPlaceScope::~SettingsPlaceScope() {
  if (--gScopes == 0) gFoundPlaces.reset();
}

bool UntrustedSettingsLink() {
  const SettingsPlaces places = FindSettings();
  return !places.real.empty() && places.untrusted;
}

std::string RealSettingsFile() {
  const SettingsPlaces places = FindSettings();
  if (places.real.empty()) return {};
  return places.untrusted ? places.named : places.real;
}

std::string RealSettingsSibling(const char* suffix) {
  const std::string file = RealSettingsFile();
  if (file.empty()) return {};
  const std::size_t at = NameStart(file);
  return file.substr(0, at) + "." + file.substr(at) + suffix;
}

bool IsRegularFile(HANDLE file) {
  if (GetFileType(file) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileInformationByHandle(file, &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsNamedBy(HANDLE file, const std::wstring& path) {
  constexpr DWORD kForm = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  std::wstring final(MAX_PATH, L'\0');
  DWORD length =
      GetFinalPathNameByHandleW(file, final.data(), static_cast<DWORD>(final.size()), kForm);
  if (length >= final.size()) {
    final.resize(length);
    length = GetFinalPathNameByHandleW(file, final.data(), static_cast<DWORD>(final.size()), kForm);
  }
  if (length == 0 || length >= final.size()) return false;
  final.resize(length);
  return CompareStringOrdinal(final.c_str(), static_cast<int>(final.size()), path.c_str(),
                              static_cast<int>(path.size()), TRUE) == CSTR_EQUAL;
}

HANDLE OpenHelperFile(const std::wstring& path, DWORD access, SECURITY_ATTRIBUTES* rights,
                      DWORD attributes, bool& made) {
  made = false;
  // Made only where nothing is: CREATE_NEW fails on any name, a dangling link
  // included, where opening always would create the link's target.
  HANDLE file = CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND) {
    file = CreateFileW(path.c_str(), access, kShareAll, rights, CREATE_NEW,
                       attributes | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    made = file != INVALID_HANDLE_VALUE;
  }
  if (file == INVALID_HANDLE_VALUE) return file;
  // Held until it is handed over: the checks allocate, and running out of
  // memory there must not leave the file open (it would stay open for good,
  // and keep its folder from being removed).
  OpenHandle opened{file};
  if (!IsRegularFile(file) || !IsNamedBy(file, path)) {
    SetLastError(ERROR_CANT_ACCESS_FILE);
    return INVALID_HANDLE_VALUE;
  }
  opened.handle = INVALID_HANDLE_VALUE;
  return file;
}

NewFileRights::NewFileRights(HANDLE like, bool writersOnly) : acl_{}, user_{}, world_{} {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
  alignas(DWORD) unsigned char tokenUser[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  DWORD size = 0;
  const bool named =
      GetTokenInformation(token, TokenUser, tokenUser, sizeof tokenUser, &size) &&
      CopySid(sizeof user_, user_, reinterpret_cast<TOKEN_USER*>(tokenUser)->User.Sid);
  CloseHandle(token);
  DWORD worldSize = sizeof world_;
  if (!named || !CreateWellKnownSid(WinWorldSid, nullptr, world_, &worldSize)) return;

  // What everyone may do with `like`: read, write, both or neither.
  DWORD everyone = 0;
  if (like != nullptr && like != INVALID_HANDLE_VALUE) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR found = nullptr;
    if (GetSecurityInfo(like, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                        nullptr, &found) == ERROR_SUCCESS) {
      if (dacl == nullptr) everyone = FILE_READ_DATA | FILE_WRITE_DATA;  // no DACL: open to all
      for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(dacl, i, &entry)) continue;
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        if (allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
            EqualSid(const_cast<DWORD*>(&allowed->SidStart), world_)) {
          everyone |= allowed->Mask;
        }
      }
      LocalFree(found);
    }
  }
  constexpr DWORD kReadWrite = FILE_GENERIC_READ | FILE_GENERIC_WRITE;
  DWORD world = 0;
  if ((everyone & FILE_WRITE_DATA) != 0) {
    world = kReadWrite;
  } else if ((everyone & FILE_READ_DATA) != 0 && !writersOnly) {
    world = FILE_GENERIC_READ;
  }
  auto* acl = reinterpret_cast<PACL>(acl_);
  ready_ = InitializeAcl(acl, sizeof acl_, ACL_REVISION) &&
           AddAccessAllowedAce(acl, ACL_REVISION, kReadWrite | DELETE, user_) &&
           (world == 0 || AddAccessAllowedAce(acl, ACL_REVISION, world, world_)) &&
           InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
           SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE);
  attributes_ = SECURITY_ATTRIBUTES{sizeof attributes_, &descriptor_, FALSE};
}
#endif
