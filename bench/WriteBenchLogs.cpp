// bench-logs: writes the end-to-end comparison's inputs (bench/end-to-end.sh)
// from the benchmark's own seeded templates: the 3,000 triggers of the
// families and of the trigger workload, one pattern a line, and a chat log of
// each workload's templates.
//
//   bench-logs DIR LINES   writes DIR/families.patterns, DIR/families.log,
//                          DIR/triggers.patterns and DIR/triggers.log
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/Corpus.h"
#include "bench/FamilyWorkload.h"
#include "bench/TriggerWorkload.h"
#include "bench/WorkloadSeeds.h"

namespace {

constexpr std::size_t kTriggers = 3000;

bool WriteLines(const std::string& path, const std::vector<std::string>& lines) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  for (const std::string& line : lines) {
    std::fwrite(line.data(), 1, line.size(), file);
    std::fputc('\n', file);
  }
  return std::fclose(file) == 0;
}

bool WriteCorpus(const std::string& path, const Corpus& corpus) {
  std::vector<std::string> lines;
  lines.reserve(corpus.size());
  for (std::size_t i = 0; i < corpus.size(); ++i)
    lines.emplace_back(corpus.Line(i), corpus.Length(i));
  return WriteLines(path, lines);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench-logs DIR LINES\n");
    return 2;
  }
  const std::string dir = argv[1];
  const auto lines = static_cast<std::size_t>(std::strtoull(argv[2], nullptr, 10));
  std::vector<std::string> families;
  for (const FamilyTrigger& trigger : FamilyTriggers(kTriggers, kFamilySeed)) {
    families.push_back(trigger.Pattern);
  }
  std::vector<std::string> triggers;
  for (const Trigger& trigger : Triggers(kTriggers, kTriggerSeed))
    triggers.push_back(trigger.Pattern);
  const bool written = WriteLines(dir + "/families.patterns", families) &&
                       WriteCorpus(dir + "/families.log", FamilyLog(lines, kFamilyLogSeed)) &&
                       WriteLines(dir + "/triggers.patterns", triggers) &&
                       WriteCorpus(dir + "/triggers.log", TriggerCorpus(lines, kTriggerCorpusSeed));
  if (!written) {
    std::perror(dir.c_str());
    return 1;
  }
  return 0;
}
