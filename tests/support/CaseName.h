// The name GoogleTest gives one case of a parameterised test: the case's
// `name` field with everything but ASCII letters and digits left out, since
// test names may hold nothing else.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

// Pass CaseName() as the last argument of INSTANTIATE_TEST_SUITE_P; the
// parameter type needs a `name` field that converts to std::string_view.
struct CaseName {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    std::string name;
    for (const char c : std::string_view(info.param.name)) {
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) name += c;
    }
    return name;
  }
};
