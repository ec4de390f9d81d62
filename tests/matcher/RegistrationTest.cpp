// Pattern registration: segment cutting, tree shapes, splits, IDs and Clear.
#include <gtest/gtest.h>

#include <string>

#include "ForestJson.h"
#include "Vizad.h"

namespace {

void Ignore(std::uint32_t, std::uint32_t, CaptureValue*) {}

std::string Lit(const std::string& text, const std::string& events, const std::string& children) {
  return "{\"type\":\"literal\",\"text\":\"" + text + "\",\"events\":[" + events +
         "],\"children\":[" + children + "]}";
}
std::string Cap(const std::string& text, const std::string& events, const std::string& children) {
  return "{\"type\":\"capture\",\"text\":\"" + text + "\",\"events\":[" + events +
         "],\"children\":[" + children + "]}";
}

TEST(Registration, ThePluginPatternsBuildTheWorkedExampleForest) {
  Vizad matcher('#');
  EXPECT_EQ(matcher.RegisterEvent("#*#This makes #1# Death#*#", Ignore, 1), 1u);
  EXPECT_EQ(matcher.RegisterEvent("Time of Death is #2#.", Ignore, 2), 2u);
  EXPECT_EQ(matcher.RegisterEvent(
                "#*#Your Anti-Camp flag has been set. It will release in two hours.#*#", Ignore, 4),
            3u);
  const std::string expected =
      "{\"last_id\":3,\"slots\":[{\"slot\":0,\"nodes\":[" +
      Cap("*", "",
          Lit("Your Anti-Camp flag has been set. It will release in two hours.", "",
              Cap("*", "3", "")) +
              "," + Lit("This makes ", "", Cap("1", "", Lit(" Death", "", Cap("*", "1", ""))))) +
      "]},{\"slot\":84,\"nodes\":[" +
      Lit("Time of Death is ", "", Cap("2", "", Lit(".", "2", ""))) + "]}]}";
  EXPECT_EQ(ForestJson(matcher), expected);
}

TEST(Registration, SplitsKeepEventsOnTheShortenedNode) {
  Vizad matcher('#');
  for (const char* pattern : {"abcdef", "abc", "ABX", "abc"})
    matcher.RegisterEvent(pattern, Ignore, 0);
  const std::string expected =
      "{\"last_id\":4,\"slots\":[{\"slot\":65,\"nodes\":[" +
      Lit("ab", "", Lit("X", "3", "") + "," + Lit("c", "4,2", Lit("def", "1", ""))) + "]}]}";
  EXPECT_EQ(ForestJson(matcher), expected);
}

}  // namespace
