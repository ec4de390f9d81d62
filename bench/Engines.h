// The engines the benchmarks compare. Each is built once from a list of
// patterns and then fed NUL-terminated lines one at a time; Feed measures
// the line itself, finds the events that fire and delivers them, with their
// captures, to the sink in the order of the pattern list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/EventSink.h"
#include "bench/PeerPattern.h"
#include "bench/RegexForm.h"

struct pcre2_real_code_8;
struct pcre2_real_match_data_8;
struct hs_database;
struct hs_scratch;
namespace vizad {
class Vizad;
}

// Our matcher, with the patterns registered in list order; IDs 1, 2, 3, ...
// `plain` turns the event index off, for the walk node by node.
class VizadEngine {
 public:
  explicit VizadEngine(const std::vector<std::string>& patterns, bool plain = false);
  ~VizadEngine();
  void Feed(const char* line, EventSink& sink);
  vizad::Vizad& Matcher() { return *matcher_; }

  // Every ID, in the order in which FeedLine runs the callbacks of a line
  // that satisfies several (no callback changing the matcher): the tree of
  // the line's first character before slot 0, and in a tree the candidates
  // in reverse walk order, each node's events oldest first (the walk puts
  // each call in front of the queue). A line walks one lettered tree and
  // slot 0, so one list orders every line.
  std::vector<std::uint32_t> CallbackOrder() const;

 private:
  std::unique_ptr<vizad::Vizad> matcher_;
};

// A single pass over the line: strlen, then a memchr over the same bytes.
class FloorEngine {
 public:
  void Feed(const char* line, EventSink& sink);
};

// RE2 in Latin-1 mode: a set finds the patterns that match, then each one's
// capturing expression runs.
class Re2Engine {
 public:
  explicit Re2Engine(const std::vector<PeerPattern>& patterns);
  ~Re2Engine();
  void Feed(const char* line, EventSink& sink);
  // The set alone: the events of the patterns it reports, without captures.
  void Detect(const char* line, EventSink& sink);

 private:
  struct Compiled;
  std::vector<PeerPattern> patterns_;
  std::unique_ptr<Compiled> compiled_;
};

// PCRE2 with its JIT: every pattern is tried in turn.
class Pcre2Engine {
 public:
  explicit Pcre2Engine(const std::vector<PeerPattern>& patterns);
  ~Pcre2Engine();
  void Feed(const char* line, EventSink& sink);
  // Runs pattern `index` alone on a measured line; true when it matched.
  bool Capture(std::size_t index, const char* line, std::size_t length, EventSink& sink);

 private:
  std::vector<PeerPattern> patterns_;
  std::vector<pcre2_real_code_8*> code_;
  std::vector<pcre2_real_match_data_8*> match_;
};

// std::regex (ECMAScript grammar, icase): every pattern is tried in turn.
class StdRegexEngine {
 public:
  explicit StdRegexEngine(const std::vector<PeerPattern>& patterns);
  ~StdRegexEngine();
  void Feed(const char* line, EventSink& sink);

 private:
  struct Compiled;
  std::vector<PeerPattern> patterns_;
  std::unique_ptr<Compiled> compiled_;
};

// Hyperscan finds the patterns that match; PCRE2-JIT then cuts the captures
// of those patterns out of the line.
class HyperscanEngine {
 public:
  explicit HyperscanEngine(const std::vector<PeerPattern>& patterns);
  ~HyperscanEngine();
  void Feed(const char* line, EventSink& sink);
  // The database alone: the events of the patterns it reports, without
  // captures.
  void Detect(const char* line, EventSink& sink);

 private:
  // Scans the line into hits_, sorted; returns its length.
  std::size_t Scan(const char* line);

  static int OnMatch(unsigned int id, unsigned long long from, unsigned long long to,
                     unsigned int flags, void* context);

  hs_database* database_ = nullptr;
  hs_scratch* scratch_ = nullptr;
  std::vector<unsigned> hits_;
  std::vector<std::uint32_t> ids_;  // pattern i's event ID
  Pcre2Engine capture_;
};

// The capture pass of the engines of any pattern: each pattern's capturing
// expression (RegexForm) matched against the whole line with RE2.
class FormCaptures;

// RE2 for any pattern shape: one RE2::Set of the detecting expressions
// (caseless when every pattern is ASCII), then the capture pass on the
// patterns it reports.
class Re2FormEngine {
 public:
  explicit Re2FormEngine(const std::vector<RegexForm>& forms);
  ~Re2FormEngine();
  void Feed(const char* line, EventSink& sink);
  // The set alone: the events of the patterns it reports, without captures.
  void Detect(const char* line, EventSink& sink);

 private:
  struct Compiled;
  std::unique_ptr<Compiled> compiled_;
};

// Hyperscan for any pattern shape: one caseless block-mode database of the
// detecting expressions, then the same capture pass.
class HyperscanFormEngine {
 public:
  explicit HyperscanFormEngine(const std::vector<RegexForm>& forms);
  ~HyperscanFormEngine();
  void Feed(const char* line, EventSink& sink);
  // The database alone: the events of the patterns it reports, without
  // captures.
  void Detect(const char* line, EventSink& sink);

 private:
  // Scans the line into hits_, sorted; returns its length.
  std::size_t Scan(const char* line);

  static int OnMatch(unsigned int id, unsigned long long from, unsigned long long to,
                     unsigned int flags, void* context);

  hs_database* database_ = nullptr;
  hs_scratch* scratch_ = nullptr;
  std::vector<unsigned> hits_;
  std::unique_ptr<FormCaptures> capture_;
};

// An engine's detection alone (its Detect), timed like a whole engine.
template <typename Engine>
class DetectionOf {
 public:
  explicit DetectionOf(Engine& engine) : engine_(engine) {}
  void Feed(const char* line, EventSink& sink) { engine_.Detect(line, sink); }

 private:
  Engine& engine_;  // borrowed; outlives this
};
