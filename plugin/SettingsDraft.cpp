// The draft of a settings write and its replace of the file (Windows build);
// the settings file itself elsewhere. See SettingsDraft.h. Tested by
// tests/plugin/SettingsDraftTest.cpp and tests/reliability/kill_test.py.
#include "plugin/SettingsDraft.h"

#include "plugin/Plugin.h"

#if defined(_WIN32)
#include "plugin/OpenHandle.h"
#include "plugin/PlatformGuard.h"
#include "plugin/SettingsPlace.h"
#include "winprofile/ProfilePolicy.h"
#include "winprofile/WinApi.h"

namespace {

// The draft's name beside the settings file NAME: ".NAME.new".
constexpr char kDraftSuffix[] = ".new";

// The attributes a draft takes over from the file it stands in for.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Reads all `size` bytes of `file` into `bytes`.
bool ReadAll(HANDLE file, std::size_t size, std::string& bytes) {
  bytes.assign(size, '\0');
  std::size_t done = 0;
  while (done < size) {
    DWORD got = 0;
    if (!ReadFile(file, bytes.data() + done, static_cast<DWORD>(size - done), &got, nullptr) ||
        got == 0) {
      return false;
    }
    done += got;
  }
  return true;
}

bool WriteAll(HANDLE file, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD put = 0;
    if (!WriteFile(file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &put,
                   nullptr) ||
        put == 0) {
      return false;
    }
    done += put;
  }
  return true;
}

}  // namespace

SettingsDraft::SettingsDraft() {
  if (SettingsPath[0] == '\0') return;
  // What the platform's functions must not be given is not copied either.
  if ((refusal_ = PlatformRefusal(kRead)) != nullptr) return;
  const std::string file = RealSettingsFile();
  if (file.empty()) return;
  fileW_ = LongPath(file);
  const OpenHandle original{
      CreateFileW(fileW_.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr)};
  std::string bytes;
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  if (original.handle != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!IsRegularFile(original.handle) || !GetFileInformationByHandle(original.handle, &info)) {
      refusal_ = "is not a regular file";
      return;
    }
    if (info.nNumberOfLinks > 1) return;  // a rename would part its names: in place
    const unsigned long long size =
        (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > winprofile::kMaxFileSize) {
      refusal_ = "it is larger than 32 MiB";
      return;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
      refusal_ = "it is read-only";
      return;
    }
    if ((info.dwFileAttributes & kKeptAttributes) != 0) {
      attributes = info.dwFileAttributes & kKeptAttributes;
    }
    if (!ReadAll(original.handle, static_cast<std::size_t>(size), bytes)) {
      refusal_ = "could not be read";
      return;
    }
  } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
    return;  // no folder (or no file to be had): the platform's functions say so themselves
  }
  const std::string draft = RealSettingsSibling(kDraftSuffix);
  std::string platformPath = ShortForm(draft);
  if (platformPath.size() > MAX_PATH - 1) {
    refusal_ = "its path is too long";  // for the platform's functions, to write the copy
    return;
  }
  // Everything that allocates comes before the file is made: running out of
  // memory leaves nothing behind.
  draftW_ = LongPath(draft);
  NewFileRights rights(original.handle, false);
  OpenHandle out{CreateFileW(draftW_.c_str(), GENERIC_WRITE, 0, rights.Attributes(), CREATE_NEW,
                             attributes, nullptr)};
  if (out.handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) {
    // A killed writer's leftover goes; a link (which Wine would delete the
    // target of) or anything else at the name is never touched.
    bool plain = false;
    {
      const OpenHandle leftover{CreateFileW(draftW_.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
      plain = leftover.handle != INVALID_HANDLE_VALUE && IsRegularFile(leftover.handle) &&
              IsNamedBy(leftover.handle, draftW_);
    }
    if (plain && DeleteFileW(draftW_.c_str())) {
      out.handle = CreateFileW(draftW_.c_str(), GENERIC_WRITE, 0, rights.Attributes(), CREATE_NEW,
                               attributes, nullptr);
    }
  }
  if (out.handle == INVALID_HANDLE_VALUE) {
    draftW_.clear();  // not ours: never removed
    refusal_ = "cannot have the copy that a write makes beside it (.Vesk.ini.new is in the way)";
    return;
  }
  draft_.swap(platformPath);
  if (!WriteAll(out.handle, bytes)) refusal_ = "cannot have the copy that a write makes beside it";
}

SettingsDraft::~SettingsDraft() {
  if (!draftW_.empty() && !committed_) DeleteFileW(draftW_.c_str());
}

const char* SettingsDraft::Path() const { return draft_.empty() ? SettingsPath : draft_.c_str(); }

bool SettingsDraft::Commit() {
  if (draft_.empty() || committed_ || refusal_ != nullptr) return refusal_ == nullptr;
  {  // the bytes on disk before the name is given to them
    const OpenHandle flushed{
        CreateFileW(draftW_.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr)};
    if (flushed.handle == INVALID_HANDLE_VALUE || !FlushFileBuffers(flushed.handle)) return false;
  }
  // The replace below would overwrite a file made read-only meanwhile: it
  // keeps its bytes. (No call makes this look and the replace one step.)
  const DWORD now = GetFileAttributesW(fileW_.c_str());
  if (now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_READONLY) != 0) return false;
  if (!MoveFileExW(draftW_.c_str(), fileW_.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return false;
  }
  committed_ = true;
  return true;
}
#else
SettingsDraft::SettingsDraft() = default;
const char* SettingsDraft::Path() const { return SettingsPath; }
bool SettingsDraft::Commit() { return true; }
#endif
