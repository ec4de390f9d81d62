// Owned texts and captured pair lists: copying and releasing them. Tested
// through the captures of tests/matcher/EvaluateTest.cpp.
#include "matcher/CaptureList.h"

#include <cstring>

namespace vizad {

CaptureValue* CopyValues(const CaptureValue* values) {
  CaptureValue* head = nullptr;
  CaptureValue** next = &head;
  for (const CaptureValue* pair = values; pair != nullptr; pair = pair->Next) {
    *next = new CaptureValue{CopyText(pair->Name, std::strlen(pair->Name)),
                             CopyText(pair->Value, std::strlen(pair->Value)), nullptr};
    next = &(*next)->Next;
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
