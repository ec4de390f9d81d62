// The cost model's estimate before any line: whether a tree is too small
// for any index to pay. Tested through the planner's choices by
// tests/matcher/IndexedFeedTest.cpp.
#include "matcher/plan/CostModel.h"

#include "matcher/Check.h"
#include "matcher/TreeVisit.h"

namespace vizad {

bool IndexNeverPays(const PatternNode* head) {
  VIZAD_DCHECK(head != nullptr);
  struct Cost {
    double work = 0;  // of trying every node so far
    bool Pre(const PatternNode* node, std::size_t) {
      if (work > CostUnits::kLeastIndexWalk) return false;  // decided: stop going down
      work +=
          node->Type == NodeType::Literal ? CostUnits::kLiteralOnAverage : CostUnits::kCaptureStep;
      return true;
    }
    void Post(const PatternNode*, std::size_t) {}
  };
  Cost cost;
  VisitTrees(head, cost);
  return cost.work <= CostUnits::kLeastIndexWalk;
}

}  // namespace vizad
