// The work a line costs with one pattern set, from the matcher's own
// counters: what the plain walk tries, what the index considers, what the
// index holds and costs to build, and per tree the method the policy picks.
// vesk_bench prints them and attaches them to the default policy's timed
// feed, so that report.py shows them beside the times.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "bench/Corpus.h"

namespace vizad {
class Vizad;
}

struct WorkFigures {
  std::map<std::string, double> Counters;  // per line or per pattern, by the report's names
  std::string Methods;  // slot 0's method, then how many other trees used each method
  std::string Trees;    // per tree walked: "SLOT=METHOD ...", slot 0 first
};

// Measures `patterns` over the first 20,000 lines of `corpus` and prints one
// "work" line for `workload`.
WorkFigures DescribeWork(const std::string& workload, const std::vector<std::string>& patterns,
                         const Corpus& corpus);
