// Helpers shared by the matcher tests: the matcher's private ID counter, a callback that records
// every call it gets, readable descriptions of calls, pending lists and tree paths, and the forest
// check (tests/support/ForestCheck.h) as a GoogleTest expectation.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "matcher/CaptureList.h"
#include "matcher/Forest.h"
#include "matcher/Vizad.h"
#include "tests/support/ForestCheck.h"

namespace vizad {

// What the matcher keeps private, opened for the tests that break the forest
// on purpose or start the IDs near their end.
struct VizadInternals {
  static std::uint32_t& LastID(Vizad& matcher) { return matcher.LastID; }
};

}  // namespace vizad

namespace vizad::matcher_test {

// "ID(name=value,...)" for one call; the values as the line has them.
inline std::string DescribeCall(std::uint32_t id, const CaptureValue* values) {
  std::string out = std::to_string(id) + "(";
  for (const CaptureValue* pair = values; pair != nullptr; pair = pair->Next) {
    if (pair != values) out += ',';
    out += pair->Name;
    out += '=';
    out += pair->Value;
  }
  return out + ")";
}

// The calls seen by Record since the last Reset, each as DescribeCall
// gives it, joined by blanks.
inline std::string& Log() {
  static std::string log;
  return log;
}
inline void ResetLog() { Log().clear(); }

// An EventCallback that appends the call to Log().
inline void Record(std::uint32_t id, std::uint32_t, CaptureValue* values) {
  if (!Log().empty()) Log() += ' ';
  Log() += DescribeCall(id, values);
}

inline void Ignore(std::uint32_t, std::uint32_t, CaptureValue*) {}

// Describes a pending list from its head and releases it, each call with its
// values. Null values are written "ID(-)".
inline std::string TakePending(PendingCalls& pending) {
  std::string out;
  for (const PendingCall* call = pending.Head(); call != nullptr; call = call->Next) {
    if (!out.empty()) out += ' ';
    out += call->Values == nullptr ? std::to_string(call->ID) + "(-)"
                                   : DescribeCall(call->ID, call->Values);
  }
  pending.Clear();
  return out;
}

// Checks every rule of the forest's shape (ForestProblem names them).
inline void ExpectConsistent(const Vizad& matcher) { EXPECT_EQ(ForestProblem(matcher), ""); }

}  // namespace vizad::matcher_test
