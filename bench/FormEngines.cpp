// RE2 and Hyperscan for patterns of any shape (RegexForm), with one RE2
// capture pass: the engines of the shape sweep, the families and the
// end-to-end programs. RE2 runs in Latin-1 mode and case-sensitive (the
// expressions fold ASCII letters themselves), Hyperscan on bytes.
#include <hs/hs.h>
#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/Engines.h"
#include "bench/PeerCompile.h"

class FormCaptures {
 public:
  // Compiles one expression per form, in list order, so that one index serves both `forms_` and
  // `expressions_`. A form that RE2 rejects goes to FailRe2.
  explicit FormCaptures(const std::vector<RegexForm>& forms) : forms_(forms) {
    std::size_t most = 0;
    for (const RegexForm& form : forms_) {
      expressions_.push_back(
          std::make_unique<RE2>(form.CaptureExpression(), Re2Latin1Options(true)));
      if (!expressions_.back()->ok())
        FailRe2(expressions_.back()->error(), form.CaptureExpression());
      most = std::max(most, form.Captures);
    }
    // Sized once for the form with the most captures, plus one place for the whole match, so that
    // Capture need not allocate.
    groups_.resize(most + 1);
  }

  // Delivers pattern `index`'s event and captures when it matches the line.
  void Capture(std::size_t index, const char* line, std::size_t length, EventSink& sink) {
    const RegexForm& form = forms_[index];
    const re2::StringPiece text(line, length);
    // The match must span the whole line. A pattern that the detecting pass reported but this
    // expression does not confirm delivers nothing.
    if (!expressions_[index]->Match(text, 0, length, RE2::ANCHOR_BOTH, groups_.data(),
                                    static_cast<int>(form.Captures + 1))) {
      return;
    }
    // The event goes first because a recording sink adds each capture to the last event it holds.
    // The groups start at 1, as group 0 is the whole match, and they point into `line` rather than
    // holding copies.
    sink.Event(form.ID);
    for (std::size_t g = 1; g <= form.Captures; ++g)
      sink.Capture(groups_[g].data(), groups_[g].size());
  }

 private:
  std::vector<RegexForm> forms_;
  std::vector<std::unique_ptr<RE2>> expressions_;
  std::vector<re2::StringPiece> groups_;  // the match and one a capture, reused
};

struct Re2FormEngine::Compiled {
  explicit Compiled(const std::vector<RegexForm>& forms) : capture(forms) {}
  RE2::Set set{Re2Latin1Options(true), RE2::UNANCHORED};
  FormCaptures capture;
  std::vector<int> hits;
};

Re2FormEngine::Re2FormEngine(const std::vector<RegexForm>& forms)
    : compiled_(std::make_unique<Compiled>(forms)) {
  for (const RegexForm& form : forms) {
    std::string error;
    // Add returns the expression's index, counting from 0, or -1 on failure. As every form is
    // added in order, a hit's index is also its position in `forms`.
    if (compiled_->set.Add(form.DetectExpression(), &error) < 0)
      FailRe2(error, form.DetectExpression());
  }
  // RE2 requires this call after the last Add and before the first Match.
  if (!compiled_->set.Compile()) FailRe2("the set", "");
  compiled_->hits.reserve(forms.size());
}

Re2FormEngine::~Re2FormEngine() = default;

void Re2FormEngine::Feed(const char* line, EventSink& sink) {
  const std::size_t length = std::strlen(line);
  std::vector<int>& hits = compiled_->hits;
  if (!compiled_->set.Match(re2::StringPiece(line, length), &hits)) return;
  // The set promises no order for its hits; sorting gives the order of the pattern list.
  std::sort(hits.begin(), hits.end());
  for (const int hit : hits)
    compiled_->capture.Capture(static_cast<std::size_t>(hit), line, length, sink);
}

HyperscanFormEngine::HyperscanFormEngine(const std::vector<RegexForm>& forms)
    : capture_(std::make_unique<FormCaptures>(forms)) {
  std::vector<std::string> expressions;
  for (const RegexForm& form : forms) expressions.push_back(form.DetectExpression());
  // With SINGLEMATCH an expression is reported at most once per scan, so `hits_` holds no
  // duplicates and no event is delivered twice.
  CompileHyperscan(expressions, HS_FLAG_DOTALL | HS_FLAG_SINGLEMATCH, &database_, &scratch_);
  hits_.reserve(forms.size());
}

HyperscanFormEngine::~HyperscanFormEngine() {
  hs_free_scratch(scratch_);
  hs_free_database(database_);
}

int HyperscanFormEngine::OnMatch(unsigned int id, unsigned long long, unsigned long long,
                                 unsigned int, void* context) {
  static_cast<HyperscanFormEngine*>(context)->hits_.push_back(id);
  // Zero tells Hyperscan to go on; any other value would end the scan and lose later matches.
  return 0;
}

void HyperscanFormEngine::Feed(const char* line, EventSink& sink) {
  const std::size_t length = std::strlen(line);
  // OnMatch only appends, so hits left from the previous line must go before the scan.
  hits_.clear();
  hs_scan(database_, line, static_cast<unsigned>(length), 0, scratch_, OnMatch, this);
  if (hits_.empty()) return;
  // Matches arrive as the scan meets their ends, not in list order.
  std::sort(hits_.begin(), hits_.end());
  for (const unsigned hit : hits_) capture_->Capture(hit, line, length, sink);
}
