// The realistic trigger workload: a chat log made from game-message templates
// and a set of distinct triggers made from the same templates, in the shapes
// the peer engines can reproduce exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/Corpus.h"

// One trigger pattern and the message template it was made from.
struct Trigger {
  std::string Pattern;   // the matcher's pattern text
  std::size_t Template;  // index of the template (its shape), 0 .. TriggerTemplateCount() - 1
};

// How many templates (trigger shapes) the workload knows.
std::size_t TriggerTemplateCount();
// A short name of template `index`, for messages.
const char* TriggerTemplateName(std::size_t index);

// `lines` chat lines from `seed`: combat about 40%, tells and says 25%,
// spells 15%, system messages 20%; names, creatures, spells and zones drawn
// at Zipf-like frequencies from fixed lists.
Corpus TriggerCorpus(std::size_t lines, std::uint64_t seed);

// `count` distinct triggers from `seed` (count <= 7000 or so): first one
// trigger of every template on one of its frequent entities, so that every
// shape fires, two that take any entity, then the rest drawn from every
// template and entity alike.
std::vector<Trigger> Triggers(std::size_t count, std::uint64_t seed);
