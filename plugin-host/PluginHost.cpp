// plugin-host: loads a plug-in into the stand-in host and runs a scripted
// chat session through it (typed commands, host controls, incoming chat).
// Tested by the sessions of tests/session (cases.json) and
// tests/reliability/host_errors_test.py.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "chatlog/ReplayProgress.h"
#include "mq2main/HostControl.h"
#include "plugin-host/PluginHostDirectory.h"
#include "plugin-host/PluginHostLoader.h"
#include "plugin-host/PluginHostOutput.h"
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
    "  -h, --help     show this text.\n"
    "  --version      show the program's version.\n"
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
    "The input is checked before the plug-in is loaded. When the chat output\n"
    "cannot be written (a closed pipe, a full disk), the session still runs to\n"
    "its end, so that nothing it records is lost, and the exit status is 2.\n"
    "Exit status: 0 done; 1 some control lines were not understood; 2 bad\n"
    "arguments, the settings directory or plug-in could not be used, the session\n"
    "could not be read or the chat output could not be written.\n";

struct Options {
  std::string iniDir;         // --ini-dir, or empty for the default
  std::string pluginPath;     // --plugin, or empty for the one beside the program
  std::string sessionFile;    // empty or "-": standard input
  bool sessionGiven = false;  // a session file (or --log FILE) was named
  bool chatOnly = false;      // --chat, or --log
  bool logStamps = false;     // --log: cut the chat log's time stamps
  bool help = false;          // --help or -h
  bool version = false;       // --version
};

int Fail(const std::string& message) {
  std::fprintf(stderr, "plugin-host: %s\n", message.c_str());
  return kExitUsage;
}

// Takes the session file named by a plain argument or by --log; false with a
// reason when one is named already.
bool TakeSessionFile(const std::string& file, bool fromLog, Options& options, std::string& error) {
  if (options.sessionGiven) {
    error = fromLog || options.logStamps ? "--log names the session file: no other may be given"
                                         : "more than one session file given";
    return false;
  }
  options.sessionFile = file;
  options.sessionGiven = true;
  if (fromLog) options.chatOnly = options.logStamps = true;
  return true;
}

// Reads one "--name VALUE" or "--name=VALUE" option at argv[i] (moving i past
// a separate value). Returns 1 when taken, 0 when `name` takes no value, -1
// with a reason in `error`.
int TakeValueOption(int argc, char** argv, int& i, Options& options, std::string& error) {
  const std::string arg = argv[i];
  const std::size_t equals = arg.find('=');
  const std::string name = arg.substr(0, equals);
  std::string value;
  if (name != "--ini-dir" && name != "--plugin" && name != "--log") return 0;
  if (equals != std::string::npos) {
    value = arg.substr(equals + 1);
  } else if (i + 1 < argc) {
    value = argv[++i];
  } else {
    error = name + " needs a value";
    return -1;
  }
  if (value.empty()) {
    error = name + " needs a non-empty value";
    return -1;
  }
  if (name == "--ini-dir") options.iniDir = value;
  if (name == "--plugin") options.pluginPath = value;
  if (name == "--log" && !TakeSessionFile(value, true, options, error)) return -1;
  return 1;
}

// Reads the arguments; returns false with a reason in `error`.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
      if (!TakeSessionFile(arg, false, options, error)) return false;
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--chat") {
      options.chatOnly = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else {
      const int taken = TakeValueOption(argc, argv, i, options, error);
      if (taken < 0) return false;
      if (taken == 0) {
        error = "unknown option " + arg;
        return false;
      }
    }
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

bool FromStdin(const Options& options) {
  return options.sessionFile.empty() || options.sessionFile == "-";
}

// The message for an input that cannot be opened or read (`verb`), naming the
// mode and the file: "--log: cannot open the chat log nope.txt: No such file
// or directory".
std::string InputFailure(const Options& options, const char* verb, int error) {
  std::string text = options.logStamps ? "--log: " : options.chatOnly ? "--chat: " : "";
  text += std::string("cannot ") + verb + (options.logStamps ? " the chat log" : " the session");
  if (FromStdin(options)) {
    text += " on standard input";
  } else {
    text += (options.logStamps ? " " : " file ") + options.sessionFile;
  }
  return text + ": " + std::strerror(error);
}

// Opens the session (standard input, or the file named) and checks that it
// can be read, before anything is loaded or created: a directory or a closed
// standard input is refused here. Returns null with a reason in `error`.
std::FILE* OpenInput(const Options& options, std::string& error) {
  struct stat info;
  if (FromStdin(options)) {
    if (fstat(fileno(stdin), &info) == 0) return stdin;
    error = InputFailure(options, "read", errno);
    return nullptr;
  }
  if (stat(options.sessionFile.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    error = InputFailure(options, "read", EISDIR);
    return nullptr;
  }
  std::FILE* input = std::fopen(options.sessionFile.c_str(), "rb");
  if (input == nullptr) error = InputFailure(options, "open", errno);
  return input;
}

// Finds, checks and creates the settings directory and hands it to the host.
// Returns false with a reason in `error`; `fullDirectory` receives its full path.
bool PrepareSettingsDirectory(const Options& options, std::string& fullDirectory,
                              std::string& error) {
  std::string directory = options.iniDir;
  if (directory.empty() && !DefaultSettingsDirectory(directory, error)) return false;
  if (!FullSettingsDirectory(directory, fullDirectory, error)) return false;
#if !defined(_WIN32)
  // The settings path is this text followed by "\Macros\Vesk.ini", and our
  // profile functions take every '\' in it for a separator: a '\' of the
  // directory's own name would lead the file into another folder.
  if (fullDirectory.find('\\') != std::string::npos) {
    error = "the settings directory " + fullDirectory +
            " holds a '\\', which the settings path would take for a folder separator; "
            "choose a directory without one";
    return false;
  }
#endif
  if (fullDirectory.size() >= kHostPathSize) {
    error = "the settings directory " + fullDirectory + " is " +
            std::to_string(fullDirectory.size()) + " characters long; the host holds at most " +
            std::to_string(kHostPathSize - 1);
    return false;
  }
  if (!CreateSettingsDirectory(fullDirectory, error)) return false;
  if (HostSetIniPath(fullDirectory.c_str()) == 0) {
    error = "cannot set the settings directory";
    return false;
  }
  return true;
}

// Shuts the plug-in down and unloads it, as the host does at its exit.
void UnloadPlugin(PluginLibrary& plugin) {
  plugin.Entry().ShutdownPlugin();
  plugin.Unload();
  HostClearCommands();
}

// Runs the session through the loaded plug-in, unloads it, and reports;
// returns the exit status.
int RunSession(const Options& options, const std::string& fullDirectory, std::FILE* input,
               PluginLibrary& plugin, const std::string& pluginPath) {
  ReplayProgress progress("plugin-host", input,
                          options.chatOnly && PLUGIN_HOST_ISATTY(stderr) != 0);
  HostOutput output(&progress);
  HostSetInZone(1);
  HostSetCharacter(2);
  plugin.Entry().InitializePlugin();
  HostSession session(plugin, pluginPath, options.chatOnly);
#if defined(_WIN32)
  const std::string settingsFile = fullDirectory + "\\Macros\\Vesk.ini";
#else
  const std::string settingsFile = fullDirectory + "/Macros/Vesk.ini";
#endif
  ReplayMeter meter(settingsFile, progress);
  if (options.chatOnly) session.Replay(&meter, options.logStamps);
  const bool completed = session.RunAll(input);
  meter.EndProgress();  // before the plug-in's unload trace
  if (session.ReadError() != 0) {
    // Told apart from the end of input: a session that could not be read was not run.
    UnloadPlugin(plugin);
    output.FinishChat();
    return Fail(InputFailure(options, "read", session.ReadError()));
  }
  if (!completed) {  // the plug-in is gone already
    if (options.chatOnly) meter.Finish();
    return kExitUsage;
  }
  UnloadPlugin(plugin);
  if (const int failure = output.FinishChat(); failure != 0) {
    if (options.chatOnly) meter.Finish();
    return Fail("cannot write the chat output: " + std::string(std::strerror(failure)) +
                " (the session was run to its end)");
  }
  if (options.chatOnly) meter.Finish();
  return session.RejectedLines() > 0 ? kExitRejectedControls : 0;
}

}  // namespace

int main(int argc, char** argv) {
  UseBinaryStdio();  // session lines and chat output are bytes
  IgnoreBrokenPipes();
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, options, error)) return Fail(error + " (see --help)");
  if (options.help || options.version) {
    std::fputs(options.help ? kUsage : "plugin-host " VESK_VERSION "\n", stdout);
    return std::fflush(stdout) == 0 ? 0 : kExitUsage;
  }

  std::FILE* input = OpenInput(options, error);
  if (input == nullptr) return Fail(error);
  std::string fullDirectory;
  std::string pluginPath = options.pluginPath;
  if (pluginPath.empty()) pluginPath = ProgramFolder() + kDefaultPluginName;
  PluginLibrary plugin;
  int status = kExitUsage;
  if (!PrepareSettingsDirectory(options, fullDirectory, error) || !plugin.Load(pluginPath, error)) {
    status = Fail(error);
  } else {
    status = RunSession(options, fullDirectory, input, plugin, pluginPath);
  }
  if (input != stdin) std::fclose(input);
  return status;
}
