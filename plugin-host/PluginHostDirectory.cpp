// plugin-host's settings directory: where it is by default, its full form
// (with the Unix-to-DOS conversion under Wine), and its creation. Tested by
// the settings-directory sessions of tests/session (cases.json).
#include "plugin-host/PluginHostDirectory.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

constexpr char kHostFolder[] = "plugin-host";  // below the per-user folder

// A set, non-empty environment variable, or null. Points into the
// environment, which owns it.
const char* Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

bool IsSeparator(char ch) {
#if defined(_WIN32)
  return ch == '\\' || ch == '/';
#else
  return ch == '/';
#endif
}

// Drops trailing separators, keeping a root ("/", "C:\") whole.
void TrimTrailingSeparators(std::string& path) {
  while (path.size() > 1 && IsSeparator(path.back())) {
    if (path.size() == 3 && path[1] == ':') break;
    path.pop_back();
  }
}

#if defined(_WIN32)
// The form of Wine's converter from a Unix path to its DOS form. The caller
// owns the text it returns and frees it with HeapFree on the process heap.
using WineDosFileName = WCHAR*(CDECL*)(const char* unixPath);

// Wine's converter, or null on Windows itself.
WineDosFileName WineConverter() {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (kernel == nullptr) return nullptr;
  return reinterpret_cast<WineDosFileName>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_dos_file_name")));
}

// Why Windows would take the directory `path` for another folder, or null.
// In a Unix path (`unixForm`, converted under Wine) a '\\' inside a folder
// name becomes a separator; in any path Windows drops the '.' or blank a
// folder name ends in (the names "." and ".." aside).
const char* RewrittenFolderName(const std::string& path, bool unixForm) {
  std::size_t start = 0;  // where the current name starts
  for (std::size_t at = 0; at <= path.size(); ++at) {
    const char ch = at < path.size() ? path[at] : '/';
    if (unixForm && ch == '\\') {
      return "a folder name holds a '\\', which Windows reads as a separator";
    }
    if (ch != '/' && !(ch == '\\' && !unixForm)) continue;
    const std::string name = path.substr(start, at - start);
    const bool dots = name == "." || name == "..";
    if (!name.empty() && !dots && (name.back() == '.' || name.back() == ' ')) {
      return "a folder name ends in a dot or a blank, which Windows drops";
    }
    start = at + 1;
  }
  return nullptr;
}

// Converts a Unix path to its DOS form under Wine. Returns false on Windows
// itself (there a leading '/' is the current drive's root) and when the path
// has no DOS form in the ANSI code page.
bool UnixToDos(const std::string& unixPath, std::string& dosPath) {
  const WineDosFileName convert = WineConverter();
  if (convert == nullptr) return false;
  WCHAR* wide = convert(unixPath.c_str());
  if (wide == nullptr) return false;
  // The host's directory text is ANSI: a name the code page cannot spell
  // would name another folder, so such a path is not converted.
  BOOL lossy = FALSE;
  const int size =
      WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, nullptr, 0, nullptr, &lossy);
  bool converted = false;
  if (size > 0 && !lossy) {
    std::string narrow(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, narrow.data(), size, nullptr,
                        nullptr);
    narrow.resize(static_cast<std::size_t>(size - 1));
    dosPath = narrow;
    converted = true;
  }
  HeapFree(GetProcessHeap(), 0, wide);
  return converted;
}
#endif

}  // namespace

bool DefaultSettingsDirectory(std::string& directory, std::string& error) {
#if defined(_WIN32)
  if (const char* appData = Environment("APPDATA")) {
    directory = std::string(appData) + "\\" + kHostFolder;
    return true;
  }
  error = "APPDATA is not set; give the settings directory with --ini-dir";
  return false;
#else
  // A relative XDG_CONFIG_HOME is invalid and ignored.
  const char* config = Environment("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') {
    directory = std::string(config) + "/" + kHostFolder;
    return true;
  }
  if (const char* home = Environment("HOME")) {
    directory = std::string(home) + "/.config/" + kHostFolder;
    return true;
  }
  error = "neither XDG_CONFIG_HOME nor HOME is set; give the settings directory with --ini-dir";
  return false;
#endif
}

bool FullSettingsDirectory(const std::string& directory, std::string& full, std::string& error) {
  if (directory.empty()) {
    error = "the settings directory is empty";
    return false;
  }
#if defined(_WIN32)
  std::string given = directory;
  // Refused rather than written into another folder than the one named.
  if (const char* rewritten = RewrittenFolderName(directory, directory[0] == '/')) {
    error = "the settings directory " + directory + " cannot be used: " + rewritten;
    return false;
  }
  // Under Wine a Unix path becomes its DOS form. Otherwise (Windows itself,
  // or a name Wine cannot convert) a leading '/' is the current drive's root,
  // which under Wine is usually Z:, the Unix root, too.
  if (given[0] == '/') UnixToDos(directory, given);
  const DWORD size = GetFullPathNameA(given.c_str(), 0, nullptr, nullptr);
  if (size == 0) {
    error = "cannot resolve the settings directory " + directory;
    return false;
  }
  std::string resolved(size, '\0');
  const DWORD length = GetFullPathNameA(given.c_str(), size, resolved.data(), nullptr);
  if (length == 0 || length >= size) {
    error = "cannot resolve the settings directory " + directory;
    return false;
  }
  resolved.resize(length);
  full = resolved;
#else
  std::error_code failure;
  const std::filesystem::path absolute = std::filesystem::absolute(directory, failure);
  if (failure) {
    error = "cannot resolve the settings directory " + directory + ": " + failure.message();
    return false;
  }
  full = absolute.string();
#endif
  TrimTrailingSeparators(full);
  return true;
}

bool CreateSettingsDirectory(const std::string& directory, std::string& error) {
  const std::filesystem::path macros = std::filesystem::path(directory) / "Macros";
  std::error_code failure;
  std::filesystem::create_directories(macros, failure);
  if (failure || !std::filesystem::is_directory(macros, failure)) {
    error = "cannot create the settings directory " + macros.string() +
            (failure ? ": " + failure.message() : std::string());
    return false;
  }
  return true;
}
