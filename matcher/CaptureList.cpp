// Owned texts and captured pair lists: copying and releasing them. Tested
// through the captures of tests/matcher/EvaluateTest.cpp, and under failing
// allocations by tests/oom/MatcherOomTest.cpp.
#include "matcher/CaptureList.h"

#include <cstring>
#include <memory>

namespace vizad {

CaptureValue* NewPair(const char* name, std::size_t nameLength, const char* value,
                      std::size_t valueLength) {
  std::unique_ptr<char[]> nameCopy(CopyText(name, nameLength));
  std::unique_ptr<char[]> valueCopy(CopyText(value, valueLength));
  auto* pair = new CaptureValue{nameCopy.get(), valueCopy.get(), nullptr};
  nameCopy.release();  // the pair owns both texts now
  valueCopy.release();
  return pair;
}

CaptureValue* CopyValues(const CaptureValue* values) {
  CaptureValue* head = nullptr;
  CaptureValue** next = &head;
  try {
    for (const CaptureValue* pair = values; pair != nullptr; pair = pair->Next) {
      *next = NewPair(pair->Name, std::strlen(pair->Name), pair->Value, std::strlen(pair->Value));
      next = &(*next)->Next;
    }
  } catch (...) {
    ReleaseValues(head);  // the pairs copied so far
    throw;
  }
  return head;
}

void ReleaseValues(CaptureValue* values) {
  while (values != nullptr) {
    CaptureValue* next = values->Next;
    delete[] values->Value;
    delete[] values->Name;
    delete values;
    values = next;
  }
}

}  // namespace vizad
