// `vizad-match --explain=json`: one line's explanation as one JSON object,
// carrying every reason the text forms give: the per-pattern explanations
// (with their pattern lines) and the node-by-node walk. Columns are 1-based,
// as in the text forms.
#pragma once

#include <string>
#include <vector>

#include "tools/ExplainRecord.h"
#include "tools/PatternExplain.h"

namespace explain {

// Appends the object of `line` and "\n":
// {"line":N,"text":"...","callbacks":[{"id":..,"user":..,"captures":[..]}],
//  "patterns":[PATTERN,...],"trees":[{"slot":S,"empty":B,"callbacks":C,"steps":[STEP,...]}]}
void AppendLineJson(std::string& out, const LineRecord& line,
                    const std::vector<PatternExplanation>& patterns, const Style& style);

}  // namespace explain
