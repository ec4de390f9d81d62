// The benchmark corpus: licence text cut into chat-length lines, some said by
// a speaker, some with bytes above 127, and about 1% server messages, their
// case changed at times, and near misses of them.
#include "bench/Corpus.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unordered_set>

namespace {

// The licence files read, in this order; missing ones are skipped.
const char* const kLicenceFiles[] = {
    "Apache-2.0", "Artistic", "BSD",    "CC0-1.0",  "GFDL-1.2", "GFDL-1.3", "GPL-1",
    "GPL-2",      "GPL-3",    "LGPL-2", "LGPL-2.1", "LGPL-3",   "MPL-1.1",  "MPL-2.0",
};

// Every whitespace-separated word of the licence texts, in file order.
const std::vector<std::string>& LicenceTokens() {
  static const std::vector<std::string> tokens = [] {
    std::vector<std::string> all;
    for (const char* name : kLicenceFiles) {
      std::ifstream file(std::string("/usr/share/common-licenses/") + name, std::ios::binary);
      if (!file) continue;
      std::stringstream contents;
      contents << file.rdbuf();
      std::string text = contents.str();
      for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';  // no line breaks or controls
      }
      std::istringstream words(text);
      std::string word;
      while (words >> word) all.push_back(word);
    }
    if (all.size() < 10000) {
      std::fprintf(stderr,
                   "vesk_bench: the licence texts in /usr/share/common-licenses are missing\n");
      std::exit(2);
    }
    return all;
  }();
  return tokens;
}

const char* const kSpeakers[] = {"Vesk", "Orlaith", "Bramble", "Quinlan", "Ysolde", "Tamsin"};
const char* const kSpeech[] = {" says, '", " tells you, '", " shouts, '", " tells the group, '"};
// Words with bytes above 127 (Latin-1), some of which differ only in case.
const char* const kLatin1Words[] = {"caf\xE9",
                                    "CAF\xC9",
                                    "\xC9t\xE9",
                                    "na\xEFve",
                                    "Se\xF1or",
                                    "\xE6sir",
                                    "\xC6SIR",
                                    "\xFC"
                                    "ber"};

std::string RandomTime(Random& rng) {
  char text[64];
  switch (rng.Below(3)) {
    case 0:
      std::snprintf(text, sizeof text, "%zu:%02zu", rng.Below(24), rng.Below(60));
      break;
    case 1:
      std::snprintf(text, sizeof text, "%02zu:%02zu:%02zu", rng.Below(24), rng.Below(60),
                    rng.Below(60));
      break;
    default:
      std::snprintf(text, sizeof text, "Tue Dec %zu %02zu:%02zu:%02zu 2026", 1 + rng.Below(28),
                    rng.Below(24), rng.Below(60), rng.Below(60));
  }
  return text;
}

// Flips the case of some ASCII letters, or of all of them.
std::string ChangeCase(Random& rng, std::string text) {
  const bool all = rng.Below(2) == 0;
  for (char& c : text) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (letter && (all || rng.Below(3) == 0)) c ^= 0x20;
  }
  return text;
}

std::string Words(Random& rng, std::size_t targetLength) {
  const std::vector<std::string>& tokens = LicenceTokens();
  std::size_t at = rng.Below(tokens.size());
  std::string line;
  while (line.size() < targetLength) {
    if (!line.empty()) line += ' ';
    line += tokens[at];
    at = (at + 1) % tokens.size();
  }
  return line;
}

// A server message of the plug-in, or a near miss of one.
std::string Message(Random& rng) {
  const std::string death = " This makes " + std::to_string(1 + rng.Below(400)) + " Death";
  const std::string time = "Time of Death is " + RandomTime(rng) + ".";
  const std::string camp = "Your Anti-Camp flag has been set. It will release in two hours.";
  switch (rng.Below(16)) {
    case 0:
    case 1:
      return Words(rng, 10 + rng.Below(30)) + death + (rng.Below(2) ? "s" : "s!");
    case 2:
    case 3:
      return time;
    case 4:
      return camp;
    case 5:
      return ChangeCase(rng, Words(rng, 15) + death + "s");
    case 6:
      return ChangeCase(rng, time);
    case 7:
      return Words(rng, 20) + " " + ChangeCase(rng, camp) + " " + Words(rng, 10);
    case 8:  // no " Death" after "This makes "
      return Words(rng, 20) + " This makes " + std::to_string(rng.Below(9)) + " trips";
    case 9:  // a blank after the full stop
      return "Time of Death is " + std::to_string(rng.Below(12)) + ". ";
    case 10:  // the first '.' does not end the line
      return "Time of Death is 10.30.";
    case 11:  // the message does not begin the line
      return "The Time of Death is " + std::to_string(rng.Below(12)) + ".";
    case 12:  // cut short
      return "Your Anti-Camp flag has been set.";
    case 13:  // the Kelvin sign and the long s of UTF-8, which only Unicode folding takes for k and
              // s
      return rng.Below(2) ? Words(rng, 10) +
                                " This ma\xE2\x84\xAA"
                                "es 3 Death"
                          : "Time of Death i\xC5\xBF 5.";
    case 14:  // both messages in one line
      return "Time of Death is This makes " + std::to_string(rng.Below(50)) + " Death.";
    default:  // bytes above 127 in the captures and the near misses
      return rng.Below(2) ? "Time of Death is 12h\xE9"
                            "."
                          : "Ombrith fell. This makes \xC9 Death \xE9t\xE9";
  }
}

}  // namespace

const std::vector<std::string>& LicenceWords() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> distinct;
    std::unordered_set<std::string> seen;
    for (std::string token : LicenceTokens()) {
      bool letters = token.size() >= 3;
      for (char& c : token) {
        if (c >= 'A' && c <= 'Z') c ^= 0x20;
        if (c < 'a' || c > 'z') letters = false;
      }
      if (letters && seen.insert(token).second) distinct.push_back(token);
    }
    return distinct;
  }();
  return words;
}

void Corpus::Add(const std::string& line) {
  starts_.push_back(text_.size());
  lengths_.push_back(line.size());
  text_.insert(text_.end(), line.begin(), line.end());
  text_.push_back('\0');
  bytes_ += line.size();
}

Corpus Corpus::Make(std::size_t lines, std::uint64_t seed) {
  Random rng(seed);
  Corpus corpus;
  corpus.text_.reserve(lines * 90);
  for (std::size_t i = 0; i < lines; ++i) {
    if (rng.Below(100) == 0) {
      corpus.Add(Message(rng));
      continue;
    }
    std::string line = Words(rng, 20 + rng.Below(112));
    if (rng.Below(50) == 0) {  // a word with bytes above 127
      const std::size_t at = line.find(' ', rng.Below(line.size()));
      const std::string word = std::string(" ") + kLatin1Words[rng.Below(std::size(kLatin1Words))];
      line.insert(at == std::string::npos ? line.size() : at, word);
    }
    if (rng.Below(4) == 0) {
      line = std::string(kSpeakers[rng.Below(std::size(kSpeakers))]) +
             kSpeech[rng.Below(std::size(kSpeech))] + line + "'";
    } else if (rng.Below(3) == 0 && line[0] >= 'a' && line[0] <= 'z') {
      line[0] ^= 0x20;  // a sentence's capital
    }
    corpus.Add(line);
  }
  return corpus;
}

Corpus Corpus::Filter(const std::function<bool(std::size_t)>& keep) const {
  Corpus kept;
  for (std::size_t i = 0; i < size(); ++i) {
    if (keep(i)) kept.Add(std::string(Line(i), Length(i)));
  }
  return kept;
}
