// Registers one pattern with the installed matcher and feeds one line; exits
// 0 only when the callback saw the expected capture.
#include <matcher/Vizad.h>

#include <cstring>

namespace {
bool gSawCapture = false;
void OnTime(std::uint32_t, std::uint32_t, vizad::CaptureValue* values) {
  gSawCapture = values != nullptr && std::strcmp(values->Value, "10:30") == 0;
}
}  // namespace

int main() {
  vizad::Vizad matcher('#');
  matcher.RegisterEvent("Time of Death is #2#.", OnTime, 2);
  matcher.FeedLine("Time of Death is 10:30.");
  return gSawCapture ? 0 : 1;
}
