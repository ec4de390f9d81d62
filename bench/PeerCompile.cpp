// The compile steps the benchmark's RE2 and Hyperscan engines share.
#include "bench/PeerCompile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Sets up RE2 and Hyperscan for the engines that compile with them, and ends the process with
// status 2 when an expression is refused, so that callers need no error path of their own.
RE2::Options Re2Latin1Options(bool caseSensitive) {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  options.set_case_sensitive(caseSensitive);
  options.set_dot_nl(true);
  options.set_log_errors(false);
  options.set_max_mem(std::int64_t{1} << 30);  // room for the DFA of 10,000 patterns
  return options;
}

void FailRe2(const std::string& what, const std::string& expression) {
  std::fprintf(stderr, "vesk_bench: RE2 rejects %s \"%s\"\n", what.c_str(), expression.c_str());
  std::exit(2);
}

// *scratch must come in null or hold earlier scratch space, which hs_alloc_scratch then enlarges
// if needed.
void CompileHyperscan(const std::vector<std::string>& expressions, unsigned flags,
                      hs_database** database, hs_scratch** scratch) {
  std::vector<const char*> texts;
  std::vector<unsigned> allFlags;
  std::vector<unsigned> ids;
  for (std::size_t i = 0; i < expressions.size(); ++i) {
    // Borrows the string's own storage, so `expressions` must stay unchanged until
    // hs_compile_multi returns.
    texts.push_back(expressions[i].c_str());
    allFlags.push_back(flags);
    ids.push_back(static_cast<unsigned>(i));
  }
  hs_compile_error_t* error = nullptr;
  if (hs_compile_multi(texts.data(), allFlags.data(), ids.data(),
                       static_cast<unsigned>(texts.size()), HS_MODE_BLOCK, nullptr, database,
                       &error) != HS_SUCCESS) {
    // The number is the position in `expressions`, from 0, or negative when the error belongs to
    // no single one.
    std::fprintf(stderr, "vesk_bench: Hyperscan rejects pattern %d: %s\n", error->expression,
                 error->message);
    std::exit(2);
  }
  if (hs_alloc_scratch(*database, scratch) != HS_SUCCESS) {
    std::fprintf(stderr, "vesk_bench: no Hyperscan scratch space\n");
    std::exit(2);
  }
}
