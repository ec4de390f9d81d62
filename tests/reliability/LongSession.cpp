// A long chat session through the plug-in in one process, for the memory
// checkers and the kill test: deaths, times of death, reports and chat noise
// of every length, with every echo checked as it comes.
//
//   reliability-session DIRECTORY LINES [FIRST]
//
// DIRECTORY is the host's settings directory (its Macros folder must exist).
// LINES chat lines are fed, 0 for no end. Death counts and times of death are
// numbered from FIRST (default 1) on; each value is "<n>-<filler>-<n>", with
// a filler whose length changes from line to line, so that a cut or mixed
// value in the settings file can be told from a whole one. Prints a summary
// and exits 0 when every echo was as expected.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mq2main/HostControl.h"
#include "plugin/Exports.h"
#include "tests/support/CollectedLines.h"
#include "tests/support/HeapInUse.h"

namespace {

std::vector<std::string> gChat;

void DropLine(const char*, void*) {}

// A value that carries its number at both ends.
std::string Numbered(unsigned long n) {
  const std::string number = std::to_string(n);
  return number + "-" + std::string(n % 97, n % 2 == 0 ? 'x' : 'y') + "-" + number;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s DIRECTORY LINES [FIRST]\n", argv[0]);
    return 2;
  }
  const unsigned long lines = std::strtoul(argv[2], nullptr, 10);
  unsigned long next = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 1;
  if (HostSetIniPath(argv[1]) == 0) {
    std::fprintf(stderr, "settings directory too long: %s\n", argv[1]);
    return 2;
  }
  HostSetChatSink(CollectLine, &gChat);
  HostSetTraceSink(DropLine, nullptr);
  HostSetInZone(1);
  HostSetCharacter(2);
  DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr);
  InitializePlugin();

  unsigned long fed = 0, echoes = 0, reports = 0, failures = 0;
  long heapEarly = -1;
  std::string noise;
  for (unsigned long i = 0; lines == 0 || i < lines; ++i) {
    gChat.clear();
    std::vector<std::string> expected;
    switch (i % 10) {
      case 3: {
        const std::string value = Numbered(next++);
        OnIncomingChat(("Someone: This makes " + value + " Death").c_str(), 0);
        expected.push_back("Ombrith Death:" + value);
        break;
      }
      case 7: {
        const std::string value = Numbered(next++);
        OnIncomingChat(("Time of Death is " + value + ".").c_str(), 0);
        expected.push_back("Ombrith ToD: " + value);
        break;
      }
      case 9:
        if (i % 100 == 99) {
          HostRunCommand("/ombrith");
          ++reports;
          if (gChat.size() != 2) ++failures;
          gChat.clear();
          break;
        }
        [[fallthrough]];
      default:
        // Noise of lengths up to past the intake's copy, with '%' and high bytes.
        noise.assign((i * 37) % 2100, static_cast<char>('a' + i % 26));
        if (!noise.empty()) noise[noise.size() / 2] = (i % 3 == 0) ? '%' : '\xe9';
        OnIncomingChat(noise.c_str(), 0);
        break;
    }
    ++fed;
    echoes += gChat.size();
    if (gChat != expected) {
      ++failures;
      if (failures < 5) std::fprintf(stderr, "unexpected echoes after line %lu\n", i);
    }
    if (i + 1 == lines / 10) heapEarly = HeapInUse();
  }
  ShutdownPlugin();
  DllMain(nullptr, DLL_PROCESS_DETACH, nullptr);
  gChat = std::vector<std::string>();
  noise = std::string();
  const long heapEnd = HeapInUse();  // before printing, which allocates
  std::printf(
      "lines %lu, echoes %lu, reports %lu, failures %lu, heap bytes in use after %lu "
      "lines %ld, at the end %ld\n",
      fed, echoes, reports, failures, lines / 10, heapEarly, heapEnd);
  if (heapEarly >= 0 && heapEnd > heapEarly + 4096) {
    std::fprintf(stderr, "the heap grew during the session\n");
    return 1;
  }
  return failures == 0 ? 0 : 1;
}
