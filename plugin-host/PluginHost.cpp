// plugin-host: loads a plug-in into the stand-in host and runs a scripted
// chat session through it (typed commands, host controls, incoming chat).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "mq2main/HostControl.h"
#include "plugin-host/PluginHostDirectory.h"
#include "plugin-host/PluginHostLoader.h"
#include "plugin-host/PluginHostReplay.h"
#include "plugin-host/PluginHostSession.h"
#include "tools/BinaryStdio.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#define PLUGIN_HOST_ISATTY(f) _isatty(_fileno(f))
#else
#include <unistd.h>
#define PLUGIN_HOST_ISATTY(f) isatty(fileno(f))
#endif

namespace {

constexpr int kExitUsage = 2;  // bad arguments, or the plug-in or directory is unusable
constexpr int kExitRejectedControls =
    1;  // the session ran, but some control lines were not understood

#if defined(_WIN32)
constexpr char kDefaultPluginName[] = "MQ2Vesk.dll";
#else
constexpr char kDefaultPluginName[] = "MQ2Vesk.so";
#endif

constexpr char kUsage[] =
    "Usage: plugin-host [--ini-dir DIR] [--plugin PATH] [--chat] [SESSION_FILE]\n"
    "       plugin-host [--ini-dir DIR] [--plugin PATH] --log LOG_FILE\n"
    "\n"
    "Loads a plug-in into the stand-in host and runs a session, read a line at a\n"
    "time from SESSION_FILE, or from standard input when it is absent or \"-\".\n"
    "\n"
    "  --ini-dir DIR  the host's settings directory (created with DIR/Macros when\n"
    "                 missing); default $XDG_CONFIG_HOME/plugin-host or\n"
    "                 ~/.config/plugin-host (%APPDATA%\\plugin-host on Windows).\n"
    "                 Under Wine a Unix path such as /tmp/x is accepted.\n"
    "  --plugin PATH  the plug-in library; default MQ2Vesk.so (MQ2Vesk.dll on\n"
    "                 Windows) beside this program.\n"
    "  --chat         treat every line as incoming chat (replay a chat log).\n"
    "  --log FILE     replay the game client's chat log FILE (\"-\": standard\n"
    "                 input) as --chat does, with the time stamp\n"
    "                 \"[Tue Dec 22 14:58:03 2026] \" cut off each line; a line\n"
    "                 without one is fed whole.\n"
    "  --help         show this text.\n"
    "\n"
    "Session lines (the session starts in zone, with a character whose gate\n"
    "word is set, after InitializePlugin):\n"
    "  /command ...   a typed command; its handler gets the whole line.\n"
    "  :zone on|off   enter or leave the zone.\n"
    "  :char none|off|on\n"
    "                 no character record, a record whose gate word is 0, or one\n"
    "                 whose gate word is set.\n"
    "  :pulse  :zoned call OnPulse or OnZoned.\n"
    "  :init  :shutdown\n"
    "                 call InitializePlugin or ShutdownPlugin.\n"
    "  :reload        shut the plug-in down, unload it, load and initialise it again.\n"
    "  anything else  an incoming chat line.\n"
    "\n"
    "The chat window goes to standard output, the debug trace to standard error.\n"
    "With --chat or --log, a summary line ends standard error (lines read, lines\n"
    "fed, after how many the settings file had changed), and a long replay shows\n"
    "its progress there when standard error is a terminal.\n"
    "Exit status: 0 done; 1 some control lines were not understood; 2 bad\n"
    "arguments, the settings directory or plug-in could not be used, the session\n"
    "could not be read or the chat output could not be written.\n";

struct Options {
  std::string iniDir;       // --ini-dir, or empty for the default
  std::string pluginPath;   // --plugin, or empty for the one beside the program
  std::string sessionFile;  // empty or "-": standard input
  bool chatOnly = false;    // --chat, or --log
  bool logStamps = false;   // --log: cut the chat log's time stamps
  bool help = false;        // --help
};

int Fail(const std::string& message) {
  std::fprintf(stderr, "plugin-host: %s\n", message.c_str());
  return kExitUsage;
}

// Reads the arguments; returns false with a reason in `error`.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
  bool sessionGiven = false;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    std::string* value = nullptr;
    std::string name = arg;
    if (!optionsEnded && arg.rfind("--", 0) == 0 && arg.size() > 2) {
      const std::size_t equals = arg.find('=');
      name = arg.substr(0, equals);
      if (name == "--ini-dir") value = &options.iniDir;
      if (name == "--plugin") value = &options.pluginPath;
      if (name == "--log") value = &options.sessionFile;
      if (value != nullptr) {
        if (equals != std::string::npos) {
          *value = arg.substr(equals + 1);
        } else if (i + 1 < argc) {
          *value = argv[++i];
        } else {
          error = name + " needs a value";
          return false;
        }
        if (value->empty()) {
          error = name + " needs a non-empty value";
          return false;
        }
        if (name == "--log") {
          if (sessionGiven) {
            error = "--log names the session file: no other may be given";
            return false;
          }
          options.chatOnly = options.logStamps = sessionGiven = true;
        }
        continue;
      }
      if (equals == std::string::npos && name == "--chat") {
        options.chatOnly = true;
      } else if (equals == std::string::npos && name == "--help") {
        options.help = true;
      } else {
        error = "unknown option " + arg;
        return false;
      }
      continue;
    }
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      error = "unknown option " + arg;
      return false;
    }
    if (sessionGiven) {
      error = options.logStamps ? "--log names the session file: no other may be given"
                                : "more than one session file given";
      return false;
    }
    options.sessionFile = arg;
    sessionGiven = true;
  }
  return true;
}

// The folder of the running program, with its trailing separator.
std::string ProgramFolder() {
#if defined(_WIN32)
  char path[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof(path));
  if (length == 0 || length >= sizeof(path)) return std::string();
  std::string text(path, length);
  const std::size_t slash = text.find_last_of("\\/");
#else
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof(path));
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof(path)) return std::string();
  std::string text(path, static_cast<std::size_t>(length));
  const std::size_t slash = text.find_last_of('/');
#endif
  return slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  UseBinaryStdio();  // session lines and chat output are bytes
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "plugin-host: %s\nRun plugin-host --help for its usage.\n", error.c_str());
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }

  std::string directory = options.iniDir;
  if (directory.empty() && !DefaultSettingsDirectory(directory, error)) return Fail(error);
  std::string fullDirectory;
  if (!FullSettingsDirectory(directory, fullDirectory, error)) return Fail(error);
#if !defined(_WIN32)
  // The settings path is this text followed by "\Macros\Vesk.ini", and our
  // profile functions take every '\' in it for a separator: a '\' of the
  // directory's own name would lead the file into another folder.
  if (fullDirectory.find('\\') != std::string::npos) {
    return Fail("the settings directory " + fullDirectory +
                " holds a '\\', which the settings path would take for a folder separator; "
                "choose a directory without one");
  }
#endif
  if (fullDirectory.size() >= kHostPathSize) {
    return Fail("the settings directory " + fullDirectory + " is " +
                std::to_string(fullDirectory.size()) + " characters long; the host holds at most " +
                std::to_string(kHostPathSize - 1));
  }
  if (!CreateSettingsDirectory(fullDirectory, error)) return Fail(error);
  if (HostSetIniPath(fullDirectory.c_str()) == 0) return Fail("cannot set the settings directory");

  std::FILE* input = stdin;
  if (!options.sessionFile.empty() && options.sessionFile != "-") {
    input = std::fopen(options.sessionFile.c_str(), "rb");
    if (input == nullptr) {
      return Fail("cannot open the session file " + options.sessionFile + ": " +
                  std::strerror(errno));
    }
  }

  std::string pluginPath = options.pluginPath;
  if (pluginPath.empty()) pluginPath = ProgramFolder() + kDefaultPluginName;
  PluginLibrary plugin;
  if (!plugin.Load(pluginPath, error)) {
    if (input != stdin) std::fclose(input);
    return Fail(error);
  }

  HostSetInZone(1);
  HostSetCharacter(2);
  plugin.Entry().InitializePlugin();
  HostSession session(plugin, pluginPath, options.chatOnly);
#if defined(_WIN32)
  const std::string settingsFile = fullDirectory + "\\Macros\\Vesk.ini";
#else
  const std::string settingsFile = fullDirectory + "/Macros/Vesk.ini";
#endif
  ReplayMeter meter(settingsFile, PLUGIN_HOST_ISATTY(stderr) != 0);
  if (options.chatOnly) session.Replay(&meter, options.logStamps);
  const bool completed = session.RunAll(input);
  meter.EndProgress();  // before the plug-in's unload trace
  if (input != stdin) std::fclose(input);
  if (session.ReadError() != 0) {
    // Told apart from the end of input: a session that could not be read was not run.
    plugin.Entry().ShutdownPlugin();
    plugin.Unload();
    HostClearCommands();
    std::fflush(stdout);
    return Fail("cannot read the session: " + std::string(std::strerror(session.ReadError())));
  }
  if (!completed) {  // the plug-in is gone already
    if (options.chatOnly) meter.Finish();
    return kExitUsage;
  }

  plugin.Entry().ShutdownPlugin();
  plugin.Unload();
  HostClearCommands();
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    const int failure = errno != 0 ? errno : EIO;
    return Fail("cannot write the chat output: " + std::string(std::strerror(failure)));
  }
  if (options.chatOnly) meter.Finish();
  return session.RejectedLines() > 0 ? kExitRejectedControls : 0;
}
