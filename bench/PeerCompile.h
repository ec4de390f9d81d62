// What the RE2 and Hyperscan engines of the benchmark share when they
// compile: RE2's options, the failure of a rejected expression, and the
// block-mode Hyperscan database with its scratch space.
#pragma once

#include <hs/hs.h>
#include <re2/re2.h>

#include <string>
#include <vector>

// RE2 in Latin-1 mode (every byte one character), "." matching a line
// break, quiet on errors, with room for the DFA of 10,000 patterns.
RE2::Options Re2Latin1Options(bool caseSensitive);

// Says that RE2 rejects `expression` (`what` is its error) and ends the run.
[[noreturn]] void FailRe2(const std::string& what, const std::string& expression);

// Compiles `expressions` (pattern i has ID i), each with `flags`, into one
// block-mode database and allocates its scratch space; ends the run when
// Hyperscan rejects one. The caller frees both.
void CompileHyperscan(const std::vector<std::string>& expressions, unsigned flags,
                      hs_database** database, hs_scratch** scratch);
