// A writer of one settings key through the plug-in's own settings layer (its
// cross-process lock included), for the concurrency test: the plug-in only
// ever writes its three keys, so writers of further keys come from here.
//
//   settings-writer DIRECTORY KEY COUNT
//
// DIRECTORY is the host's settings directory, as the host gives it to the
// plug-in (a DOS path on Windows). Writes KEY of the plug-in's section with
// the values 1 to COUNT in turn, and exits 0.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mq2main/HostControl.h"
#include "plugin/Exports.h"
#include "plugin/Plugin.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s DIRECTORY KEY COUNT\n", argv[0]);
    return 2;
  }
  const long count = std::strtol(argv[3], nullptr, 10);
  if (HostSetIniPath(argv[1]) == 0 || count < 0) {
    std::fprintf(stderr, "settings-writer: bad directory or count\n");
    return 2;
  }
  InitializePlugin();  // the settings path, as the plug-in forms it
  for (long n = 1; n <= count; ++n) WriteSettings({{argv[2], std::to_string(n).c_str()}});
  ShutdownPlugin();
  return 0;
}
