// The pair scan one literal at a time, with the scalar search: the answer
// every vector width must give, and the scan on CPUs without one. Tested by
// tests/matcher/PairScanTest.cpp.
#include "matcher/literal/PairScan.h"

#include "matcher/literal/FindNoCase.h"

namespace vizad {

unsigned ScanPairsScalar(const char* line, std::size_t length, const PairProbe* probes,
                         std::size_t count, unsigned wanted) {
  unsigned found = 0;
  for (std::size_t i = 0; i < count && (found & wanted) != wanted; ++i) {
    const PairProbe& probe = probes[i];
    if ((found & probe.Tree) == 0 &&
        FindNoCaseScalarIn(line, length, probe.Text, probe.Length) != nullptr) {
      found |= probe.Tree;
    }
  }
  return found;
}

}  // namespace vizad
