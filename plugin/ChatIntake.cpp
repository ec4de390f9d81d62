// Chat intake: the gate of host state in front of the matcher and the private
// copy each accepted line is fed from. A line whose matching fails (memory
// running out) is dropped and traced; the matcher stays whole for the next.
#include <cstring>

#include "plugin/EntryGuard.h"
#include "plugin/Exports.h"
#include "plugin/Plugin.h"

DWORD OnIncomingChat(const char* line, DWORD) {
  if (gbInZone == 0) return 0;
  if (ppCharData == nullptr) return 0;  // no character record at all
  const CharacterData* character = *ppCharData;
  if (character == nullptr || character->WordAt2DD0 == 0) return 0;
  // A missing line, or one the copy cannot hold whole, is dropped: a cut
  // line must never record a death.
  if (line == nullptr) return 0;
  const std::size_t length = strnlen(line, kChatCopySize);
  if (length == kChatCopySize) return 0;
  char copy[kChatCopySize] = {};
  std::memcpy(copy, line, length);
  if (copy[0] == '\0') return 0;
  RunGuarded("a chat line", [&copy] {
    if (SetUpPending()) CompleteSetUp();
    ChatMatcher.FeedLine(copy);
  });
  return 0;
}
