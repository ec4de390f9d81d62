// Using the matcher from C++: one event with two captures, fed two lines.
// The README shows this file; tests/package/check-package.sh builds it
// against the installed package and checks what it prints.
#include <matcher/Vizad.h>

#include <cstdio>

// Called once for each line that satisfies the pattern; the pairs are lent
// for the call only.
void OnTell(std::uint32_t id, std::uint32_t userData, vizad::CaptureValue* values) {
  std::printf("event %u (user data %u):", id, userData);
  for (const vizad::CaptureValue* pair = values; pair != nullptr; pair = pair->Next) {
    std::printf(" %s=\"%s\"", pair->Name, pair->Value);
  }
  std::printf("\n");
}

int main() {
  vizad::Vizad matcher('#');  // '#' opens and closes a capture
  matcher.RegisterEvent("#who# tells you, #what#", OnTell, 7);
  matcher.FeedLine("Kelrin tells you, meet at the bridge");  // one callback
  matcher.FeedLine("Kelrin says, hello");                    // no callback
  return 0;
}
