// The private-profile functions on a table of files and operations. The same
// table passes against our own functions and, in the Windows build under
// Wine, against the real ones; the few rows where we deliberately differ
// from Wine (to lose no data) say so and run on one side only.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/CaseName.h"
#include "tests/winprofile/ProfileTestDir.h"
#include "winprofile/WinApi.h"

using namespace std::string_literals;

namespace {

// One call of a profile function and what it must give.
struct ProfileOp {
  bool isWrite;          // WritePrivateProfileStringA, else GetPrivateProfileStringA
  // On a read, null asks for the list of section names, whatever the key is. On a write, null
  // makes the call fail.
  const char* section;   // may be null
  // With a section given, null lists that section's keys on a read and removes the whole section
  // on a write.
  const char* key;       // may be null
  // A null value in a write removes the key, while an empty one stores "A=" with nothing after it.
  // For a read, null and empty defaults give the same empty result.
  const char* text;      // the value written, or the default of a read; may be null
  // Writes leave this at 0, since they have no buffer.
  DWORD size;            // the read buffer's size
  // A list of names holds a NUL after each name, so "S", "T" and "U" make six bytes, and the
  // list's final NUL is not part of them. Such rows need the s suffix on the literal, which keeps
  // the embedded NULs.
  std::string expected;  // the bytes a read leaves before its terminating NUL
  // For a read, the number of bytes before the terminating NUL, compared exactly. For a write,
  // zero or nonzero is all that counts.
  DWORD result;          // the function's result
};

// Builds a read whose result follows from the expected bytes. "DEFAULT" read into 3 bytes gives
// "DE" and the result 2, the size less one. A cut list gives the size less two: 5 bytes hold "A",
// NUL, "B" and the result is 3.
ProfileOp Read(const char* section, const char* key, const char* defaultValue, DWORD size,
               std::string expected) {
  // Taken before the return statement moves the string into the operation: the braces are
  // evaluated from left to right, so a size() written in the last place would look at a string
  // already moved from.
  const auto result = static_cast<DWORD>(expected.size());
  return {false, section, key, defaultValue, size, std::move(expected), result};
}

// Success is the default, also for calls that change nothing, such as removing a missing key. Rows
// that expect a refusal pass 0.
ProfileOp Write(const char* section, const char* key, const char* value, DWORD result = 1) {
  return {true, section, key, value, 0, "", result};
}

// Where a row holds: rows that record a deliberate difference run on one side.
enum class Side { kBoth, kOursOnly, kWineOnly };

struct ProfileCase {
  // It must be unique in the table and made of letters, digits or underscores, as googletest
  // demands of the names of parameterized tests.
  const char* name;                    // the behaviour, as a test name
  // No file and an empty file are different starting points; an empty string would create the
  // file.
  std::optional<std::string> initial;  // the file before the operations; none: no file
  // Each operation sees what the ones before it left, so a read placed after a write checks that
  // our own output can be read back.
  std::vector<ProfileOp> ops;          // run in order on the one file
  // Compared byte for byte. A write that changes something brings the whole file into one form, so
  // more than the written key may differ: "[S]\nA=1\nB=2\n" without A becomes "[S]\r\nB=2\r\n". A
  // write of the value already stored leaves even "DeathCount = 1  " and its line feeds alone.
  std::optional<std::string> final;    // the file afterwards; none: no file
  // Stands last and has a default, so that ordinary rows can leave it out.
  Side side = Side::kBoth;             // where the row applies
};

// Longer than the 65536-byte buffer of the row that reads it, which must get the first 65535 bytes
// and then still find the key after the value. It has to stand above kCases, whose rows copy it
// while they are initialised in order.
const std::string kHugeValue(70000, 'v');

// Mind the literals when adding a row. Without the s suffix a string ends at its first NUL, so
// "B=a\0b" would lose the b. A digit right after \0 would join the escape: \01 is one byte of
// value 1, not a NUL and the character 1. The UTF-16 rows therefore split the literal before such
// digits, since escapes are settled before neighbouring literals are joined. Rows that record a
// difference mostly come in pairs, one for each side, with the same starting file and different
// final bytes.
const ProfileCase kCases[] = {
    // Reads: defaults.
    {"ReadGivesDefaultWhenFileIsMissing",
     std::nullopt,
     {Read("Ombrith", "DeathCount", "-1", 20, "-1")},
     std::nullopt},
    {"ReadGivesDefaultWhenSectionOrKeyIsMissing",
     "[Other]\r\nDeathCount=5\r\n[Ombrith]\r\nTimeOfDeath=1\r\n",
     {Read("Ombrith", "DeathCount", "-1", 20, "-1"), Read("Missing", "TimeOfDeath", "", 100, "")},
     "[Other]\r\nDeathCount=5\r\n[Ombrith]\r\nTimeOfDeath=1\r\n"},
    {"NullOrEmptyDefaultReadsAsEmpty",
     "[S]\r\n",
     {Read("S", "A", nullptr, 100, ""), Read("S", "A", "", 100, "")},
     "[S]\r\n"},
    {"DefaultLosesTrailingBlanksAndOnePairOfQuotes",
     std::nullopt,
     {Read("S", "A", "dd  ", 100, "dd"), Read("S", "A", "  dd", 100, "  dd"),
      Read("S", "A", "\"q\"", 100, "q")},
     std::nullopt},
    {"DefaultIsCutToBufferSizeLessOne",
     std::nullopt,
     {Read("S", "A", "DEFAULT", 3, "DE")},
     std::nullopt},

    // Reads: names.
    {"SectionAndKeyNamesIgnoreAsciiCase",
     "[OmBrItH]\r\ndeathCOUNT=5\r\n",
     {Read("Ombrith", "DeathCount", "-1", 20, "5"), Read("OMBRITH", "deathcount", "-1", 20, "5")},
     "[OmBrItH]\r\ndeathCOUNT=5\r\n"},
    {"LettersBeyondAsciiAreNotFolded",
     "[S\xE9]\r\nA=1\r\n",
     {Read("S\xC9", "A", "-1", 20, "-1"), Read("S\xE9", "A", "-1", 20, "1")},
     "[S\xE9]\r\nA=1\r\n"},
    {"KeyThatIsAPrefixOfAnotherIsItsOwnKey",
     "[S]\r\nDeath=1\r\nDeathCount=2\r\n",
     {Read("S", "DeathCount", "-1", 20, "2"), Read("S", "Death", "-1", 20, "1"),
      Read("S", "Deat", "-1", 20, "-1")},
     "[S]\r\nDeath=1\r\nDeathCount=2\r\n"},
    {"SectionThatIsAPrefixOfAnotherIsItsOwnSection",
     "[Ombrith2]\r\nA=1\r\n[Omb]\r\nA=3\r\n[Ombrith]\r\nA=2\r\n",
     {Read("Ombrith", "A", "-1", 20, "2"), Read("Ombri", "A", "-1", 20, "-1")},
     "[Ombrith2]\r\nA=1\r\n[Omb]\r\nA=3\r\n[Ombrith]\r\nA=2\r\n"},
    {"OnlyTheFirstOfDuplicateSectionsIsRead",
     "[Ombrith]\r\nA=1\r\n[ombrith]\r\nA=2\r\nB=3\r\n",
     {Read("OMBRITH", "A", "-1", 20, "1"), Read("Ombrith", "B", "-1", 20, "-1")},
     "[Ombrith]\r\nA=1\r\n[ombrith]\r\nA=2\r\nB=3\r\n"},
    {"TheFirstOfDuplicateKeysIsRead",
     "[S]\r\nA=1\r\na=2\r\n",
     {Read("S", "A", "-1", 20, "1")},
     "[S]\r\nA=1\r\na=2\r\n"},

    // Reads: values.
    {"ValueIsCutToBufferSizeLessOne",
     "[S]\r\nA=abcdef\r\n",
     {Read("S", "A", "-1", 3, "ab"), Read("S", "A", "-1", 1, ""), Read("S", "A", "-1", 6, "abcde"),
      Read("S", "A", "-1", 7, "abcdef")},
     "[S]\r\nA=abcdef\r\n"},
    {"HugeValueIsCutToTheBuffer",
     "[S]\r\nA=" + kHugeValue + "\r\nB=2\r\n",
     {Read("S", "A", "-1", 65536, std::string(65535, 'v')), Read("S", "B", "-1", 20, "2")},
     "[S]\r\nA=" + kHugeValue + "\r\nB=2\r\n"},
    {"BlanksAroundEqualsAndAtLineEndsAreTrimmed",
     "[S]\n  A = 1  \nL\t=\tv\t\n\vM\f=\v3\f\n",
     {Read("S", "A", "-1", 20, "1"), Read("S", "L", "-1", 20, "v"), Read("S", "M", "-1", 20, "3")},
     "[S]\n  A = 1  \nL\t=\tv\t\n\vM\f=\v3\f\n"},
    {"OnePairOfMatchingQuotesIsStripped",
     "[S]\nA=\"abc\"\nB= \"a b\" \nC=\"abc\nD=abc\"\nE=\"\"\nF=\"a\"b\"\nG='x'\nH=\"\nM=\"a'\n"
     "P=\"  a  \"\n",
     {Read("S", "A", "-1", 20, "abc"), Read("S", "B", "-1", 20, "a b"),
      Read("S", "C", "-1", 20, "\"abc"), Read("S", "D", "-1", 20, "abc\""),
      Read("S", "E", "-1", 20, ""), Read("S", "F", "-1", 20, "a\"b"), Read("S", "G", "-1", 20, "x"),
      Read("S", "H", "-1", 20, "\""), Read("S", "M", "-1", 20, "\"a'"),
      Read("S", "P", "-1", 20, "  a  ")},
     "[S]\nA=\"abc\"\nB= \"a b\" \nC=\"abc\nD=abc\"\nE=\"\"\nF=\"a\"b\"\nG='x'\nH=\"\nM=\"a'\n"
     "P=\"  a  \"\n"},
    {"ValueMayBeEmptyOrHoldEquals",
     "[S]\r\nJ=\r\nI=a=b\r\n",
     {Read("S", "J", "-1", 20, ""), Read("S", "I", "-1", 20, "a=b")},
     "[S]\r\nJ=\r\nI=a=b\r\n"},
    {"LineWithoutEqualsReadsAsMissing",
     "[S]\r\nK\r\n",
     {Read("S", "K", "-1", 20, "-1")},
     "[S]\r\nK\r\n"},
    {"LfCrAndCrlfAllEndLines",
     "[S]\rA=1\rB=2\n[T]\r\nC=3",
     {Read("S", "A", "-1", 20, "1"), Read("S", "B", "-1", 20, "2"), Read("T", "C", "-1", 20, "3")},
     "[S]\rA=1\rB=2\n[T]\r\nC=3"},
    {"ValueStoredWithAFinalLineFeedReadsWithoutIt",
     "[Ombrith]\r\nTimeOfDeathLocal=Mon Jan  1 00:00:00 2026\n\r\nB=1\r\n",
     {Read("Ombrith", "TimeOfDeathLocal", "", 100, "Mon Jan  1 00:00:00 2026"),
      Read("Ombrith", "B", "", 100, "1")},
     "[Ombrith]\r\nTimeOfDeathLocal=Mon Jan  1 00:00:00 2026\n\r\nB=1\r\n"},
    {"SectionHeaderIsTrimmedAndTextAfterItIgnored",
     "  [ Ombrith ]  junk\nA=1\n",
     {Read("Ombrith", "A", "-1", 20, "1")},
     "  [ Ombrith ]  junk\nA=1\n"},
    {"UnclosedHeaderIsAnOrdinaryLineOfTheSectionBefore",
     "[Ombrith]\nA=1\n[Two\nB=2\n",
     {Read("Ombrith", "B", "-1", 20, "2"), Read("Two", "B", "-1", 20, "-1")},
     "[Ombrith]\nA=1\n[Two\nB=2\n"},
    {"LastBracketOfAHeaderEndsTheName",
     "[a]b]\nA=1\n[c[d]\nB=2\n",
     {Read("a]b", "A", "-1", 20, "1"), Read("a", "A", "-1", 20, "-1"),
      Read("c[d", "B", "-1", 20, "2")},
     "[a]b]\nA=1\n[c[d]\nB=2\n"},
    {"LinesBeforeTheFirstHeaderFormTheNamelessSection",
     "pre=1\r\n[S]\r\nA=2\r\n",
     {Read("", "pre", "-1", 20, "1"), Read("S", "pre", "-1", 20, "-1")},
     "pre=1\r\n[S]\r\nA=2\r\n"},
    {"BytesBeyondAsciiAreReadAsTheyStand",
     "[S]\r\nA=\x80\x81\xFF\xE9\r\n",
     {Read("S", "A", "-1", 20, "\x80\x81\xFF\xE9")},
     "[S]\r\nA=\x80\x81\xFF\xE9\r\n"},
    {"Utf8MarkIsPassedOverAndKept",
     "\xEF\xBB\xBF[S]\nA=1\n",
     {Read("S", "A", "-1", 20, "1"), Write("S", "B", "2")},
     "\xEF\xBB\xBF[S]\r\nA=1\r\nB=2\r\n"},
    {"NullSectionListsTheSectionNames",
     "[S]\nA=1\nBB=2\n[T]\n[U]\nk\n",
     {Read(nullptr, nullptr, "-1", 100, "S\0T\0U\0"s), Read(nullptr, "x", "-1", 100, "S\0T\0U\0"s),
      Read(nullptr, nullptr, "-1", 4, "S\0"s)},
     "[S]\nA=1\nBB=2\n[T]\n[U]\nk\n"},
    {"NullKeyListsTheKeysOfTheSection",
     "[S]\nA=1\nBB=2\n[T]\n",
     {Read("S", nullptr, "-1", 100, "A\0BB\0"s), Read("S", nullptr, "-1", 5, "A\0B"s),
      Read("Missing", nullptr, "-1", 100, "-1")},
     "[S]\nA=1\nBB=2\n[T]\n"},

    // Writes: creating.
    {"WriteCreatesTheFileSectionAndKeysWithCrlf",
     std::nullopt,
     {Write("Ombrith", "DeathCount", "5"), Write("Ombrith", "TimeOfDeath", "10:30"),
      Read("ombrith", "deathcount", "-1", 20, "5")},
     "[Ombrith]\r\nDeathCount=5\r\nTimeOfDeath=10:30\r\n"},
    {"NewSectionGoesAtTheEndWithoutABlankLine",
     "[Other]\r\nK=v",
     {Write("Ombrith", "DeathCount", "7")},
     "[Other]\r\nK=v\r\n[Ombrith]\r\nDeathCount=7\r\n"},
    {"NewKeyGoesAtTheEndOfItsSectionAndBlankLinesGo",
     "[S]\r\nA=1\r\n\r\n[T]\r\nX=y\r\n",
     {Write("s", "B", "2")},
     "[S]\r\nA=1\r\nB=2\r\n[T]\r\nX=y\r\n"},
    {"NewKeyOrSectionIsNotMistakenForOneItPrefixes",
     "[Ombrith2]\r\nDeathCount=1\r\n[Ombrith]\r\nDeathCountX=2\r\n",
     {Write("Ombrith", "DeathCount", "3"), Write("Ombrith", "Death", "4")},
     "[Ombrith2]\r\nDeathCount=1\r\n[Ombrith]\r\nDeathCountX=2\r\nDeathCount=3\r\nDeath=4\r\n"},
    {"NamesOfNewSectionsAndKeysLoseLeadingBlanks",
     "[S]\r\nA=1\r\n",
     {Write("  T  ", "  K  ", "v")},
     "[S]\r\nA=1\r\n[T  ]\r\nK  =v\r\n"},

    // Writes: replacing.
    {"WriteReplacesTheValueWhereItStands",
     "[Ombrith]\r\nDeathCount=1\r\nTimeOfDeath=9:00\r\n[Other]\r\nDeathCount=8\r\n",
     {Write("OMBRITH", "deathcount", "2"), Read("Ombrith", "DeathCount", "-1", 20, "2")},
     "[Ombrith]\r\nDeathCount=2\r\nTimeOfDeath=9:00\r\n[Other]\r\nDeathCount=8\r\n"},
    {"WriteRewritesEveryLineWithCrlfAndTrimmedBlanks",
     "; top comment\n\n[Ombrith]\n; inner comment\nA = 1  \n\n  B=2\nnoequals\n; a = b \n"
     "[Other]\nX=y\n\n\n",
     {Write("Ombrith", "C", "3")},
     "; top comment\r\n[Ombrith]\r\n; inner comment\r\nA=1\r\nB=2\r\nnoequals\r\n; a=b\r\nC=3\r\n"
     "[Other]\r\nX=y\r\n"},
    {"WriteNormalisesHeaders",
     "  [ Ombrith ]  junk\nA=1\n[a]b]\n",
     {Write("Ombrith", "A", "2")},
     "[Ombrith]\r\nA=2\r\n[a]b]\r\n"},
    {"WriteOfTheStoredValueLeavesTheFileUntouched",
     "[Ombrith]\nDeathCount = 1  \n\n",
     {Write("ombrith", "deathcount", "1"), Write("Ombrith", "Missing", nullptr)},
     "[Ombrith]\nDeathCount = 1  \n\n"},
    {"WriteGoesToTheFirstOfDuplicateSectionsAndKeys",
     "[S]\r\nA=1\r\n[T]\r\nB=2\r\n[s]\r\nC=3\r\na=4\r\n",
     {Write("s", "C", "4"), Write("S", "a", "5")},
     "[S]\r\nA=5\r\nC=4\r\n[T]\r\nB=2\r\n[s]\r\nC=3\r\na=4\r\n"},
    {"WriteGivesALineWithoutEqualsItsValue",
     "[S]\nA\nB\n",
     {Write("S", "A", "1")},
     "[S]\r\nA=1\r\nB\r\n"},

    // Writes: values.
    {"WrittenValueLosesLeadingBlanksAndReadsWithoutTrailingOnes",
     std::nullopt,
     {Write("S", "A", "  abc  "), Read("S", "A", "-1", 20, "abc"), Write("S", "B", ""),
      Write("S", "C", "   "), Read("S", "B", "-1", 20, ""), Read("S", "C", "-1", 20, "")},
     "[S]\r\nA=abc\r\nB=\r\nC=\r\n"},
    {"ValueEndingInALineFeedIsWrittenBeforeTheCrlf",
     "[Ombrith]\r\nDeathCount=3\r\n",
     {Write("Ombrith", "TimeOfDeath", "10:30"),
      Write("Ombrith", "TimeOfDeathLocal", "Mon Jan  1 00:00:00 2026\n"),
      Read("Ombrith", "TimeOfDeathLocal", "", 100, "Mon Jan  1 00:00:00 2026")},
     "[Ombrith]\r\nDeathCount=3\r\nTimeOfDeath=10:30\r\nTimeOfDeathLocal=Mon Jan  1 00:00:00 "
     "2026\n\r\n"},
    {"LineFeedOfAStoredValueGoesAtTheNextRewrite",
     std::nullopt,
     {Write("Ombrith", "TimeOfDeathLocal", "Mon Jan  1 00:00:00 2026\n"),
      Write("Ombrith", "DeathCount", "4")},
     "[Ombrith]\r\nTimeOfDeathLocal=Mon Jan  1 00:00:00 2026\r\nDeathCount=4\r\n"},
    // A value's line breaks reach the file unchanged: the next rewrite then
    // reads them as lines of their own (callers must keep them out).
    {"LineBreaksInsideAValueAreWrittenAsTheyStand",
     "[S]\r\nA=1\r\n",
     {Write("S", "A", "x\n[S]\nA=evil"), Read("S", "A", "-1", 20, "x"), Write("S", "B", "x\ry"),
      Read("S", "B", "-1", 20, "x")},
     "[S]\r\nA=x\r\nB=x\ry\r\n[S]\r\nA=evil\r\n"},
    {"BytesBeyondAsciiAreWrittenAsTheyStand",
     "[S]\r\n",
     {Write("S", "A", "\x81\x8D\xFE\xE9"), Read("S", "A", "-1", 20, "\x81\x8D\xFE\xE9")},
     "[S]\r\nA=\x81\x8D\xFE\xE9\r\n"},

    // Writes: removing, and calls that do nothing.
    {"NullValueRemovesTheKey",
     "[S]\nA=1\nB=2\n[T]\nC=3\n",
     {Write("S", "A", nullptr), Read("S", "A", "-1", 20, "-1")},
     "[S]\r\nB=2\r\n[T]\r\nC=3\r\n"},
    {"NullKeyRemovesTheSection",
     "[S]\nA=1\nB=2\n[T]\nC=3\n",
     {Write("s", nullptr, nullptr)},
     "[T]\r\nC=3\r\n"},
    {"RemovingWhatIsMissingCreatesNothing",
     std::nullopt,
     {Write("S", "A", nullptr), Write("S", nullptr, nullptr)},
     std::nullopt},
    {"WriteWithoutASectionFails",
     "[S]\nA=1\n",
     {Write(nullptr, nullptr, nullptr, 0), Write(nullptr, "A", "2", 0)},
     "[S]\nA=1\n"},

    // NUL bytes: Wine cuts a line at a NUL and drops the rest of the line
    // when it rewrites the file; we keep such a line whole.
    {"ReadStopsAtANulInALine",
     "[S]\nA=ab\0cd\nB=2\n"s,
     {Read("S", "A", "-1", 20, "ab"), Read("S", "B", "-1", 20, "2")},
     "[S]\nA=ab\0cd\nB=2\n"s},
    {"WineDropsTheRestOfALineAfterANul",
     "[S]\nA=1\nB=a\0b\n"s,
     {Write("S", "A", "2"), Read("S", "B", "-1", 20, "a")},
     "[S]\r\nA=2\r\nB=a\r\n",
     Side::kWineOnly},
    {"WeKeepALineWithANulWhole",
     "[S]\nA=1\nB=a\0b\n"s,
     {Write("S", "A", "2"), Read("S", "B", "-1", 20, "a")},
     "[S]\r\nA=2\r\nB=a\0b\r\n"s,
     Side::kOursOnly},
    {"WineMovesKeysUnderAHeaderAfterANulIntoTheSectionBefore",
     "[S]\nA=1\n\0[T]\nC=3\n"s,
     {Write("S", "A", "2")},
     "[S]\r\nA=2\r\n\r\nC=3\r\n",
     Side::kWineOnly},
    {"WeKeepAHeaderAfterANulAsALineOfItsOwn",
     "[S]\nA=1\n\0[T]\nC=3\n"s,
     {Write("S", "A", "2"), Read("S", "C", "-1", 20, "3")},
     "[S]\r\nA=2\r\n\0[T]\r\nC=3\r\n"s,
     Side::kOursOnly},

    // An empty header: Wine drops it when it rewrites the file, so that its
    // keys move into the section before; we keep it.
    {"WineDropsAnEmptyHeader",
     "[S]\nA=1\n[]\nC=3\n",
     {Read("S", "C", "-1", 20, "-1"), Write("S", "A", "2"), Read("S", "C", "-1", 20, "3")},
     "[S]\r\nA=2\r\nC=3\r\n",
     Side::kWineOnly},
    {"WeKeepAnEmptyHeader",
     "[S]\nA=1\n[]\nC=3\n",
     {Read("S", "C", "-1", 20, "-1"), Write("S", "A", "2"), Read("S", "C", "-1", 20, "-1")},
     "[S]\r\nA=2\r\n[]\r\nC=3\r\n",
     Side::kOursOnly},

    // A first line whose blanks hide the bytes FF FE: Wine trims the blanks
    // when it rewrites the file, which then reads as UTF-16 and loses every
    // key; we put a blank line first.
    {"WineLosesEveryKeyWhenAFirstLineTurnsIntoAWideMark",
     "\t\xFF\xFE\tx\n[S]\nA=1\n",
     {Read("S", "A", "-1", 20, "1"), Write("T", "k", "v"), Read("T", "k", "-1", 20, "-1"),
      Read("S", "A", "-1", 20, "-1")},
     "\xFF\xFE\tx\r\n[S]\r\nA=1\r\n[T]\r\nk=v\r\n",
     Side::kWineOnly},
    {"WeKeepAFirstLineFromTurningIntoAWideMark",
     "\t\xFF\xFE\tx\n[S]\nA=1\n",
     {Read("S", "A", "-1", 20, "1"), Write("T", "k", "v"), Read("T", "k", "-1", 20, "v"),
      Read("S", "A", "-1", 20, "1")},
     "\r\n\xFF\xFE\tx\r\n[S]\r\nA=1\r\n[T]\r\nk=v\r\n",
     Side::kOursOnly},
    {"WeKeepAFirstLineFromTurningIntoAUtf8Mark",
     "\t\xEF\xBB\xBFx=1\n[S]\nA=1\n",
     {Read("", "\xEF\xBB\xBFx", "-1", 20, "1"), Write("T", "k", "v"),
      Read("", "\xEF\xBB\xBFx", "-1", 20, "1"), Read("", "x", "-1", 20, "-1")},
     "\r\n\xEF\xBB\xBFx=1\r\n[S]\r\nA=1\r\n[T]\r\nk=v\r\n",
     Side::kOursOnly},

    // A UTF-16 file is read and rewritten as such.
    {"AUtf16FileIsReadAndWrittenBackInUtf16",
     "\xFF\xFE[\0S\0]\0\r\0\n\0A\0=\0"
     "1\0\r\0\n\0"s,
     {Read("S", "A", "-1", 20, "1"), Write("S", "B", "2"), Read("S", "B", "-1", 20, "2")},
     "\xFF\xFE[\0S\0]\0\r\0\n\0A\0=\0"
     "1\0\r\0\n\0B\0=\0"
     "2\0\r\0\n\0"s},
    {"ABigEndianUtf16FileIsReadAndWrittenBackAsSuch",
     "\xFE\xFF\0[\0S\0]\0\r\0\n\0A\0=\0\xE9\0\r\0\n"s,
     {Read("S", "A", "-1", 20, "\xE9"), Write("S", "B", "caf\xE9"),
      Read("S", "B", "-1", 20, "caf\xE9")},
     "\xFE\xFF\0[\0S\0]\0\r\0\n\0A\0=\0\xE9\0\r\0\n\0B\0=\0c\0a\0f\0\xE9\0\r\0\n"s},
};

// googletest finds this through the argument's namespace and shows the row's name in its messages.
// Without it, it would fall back to dumping the bytes of the struct. It must stay in the same
// namespace as ProfileCase.
void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }

#if defined(_WIN32)
// The Windows build calls the real functions, so it runs the rows for both sides and those
// recorded from Wine.
constexpr Side kThisSide = Side::kWineOnly;
#else
// Other builds use our own functions and skip the rows that hold for Wine alone.
constexpr Side kThisSide = Side::kOursOnly;
#endif

// Holds no state of its own: each row makes its folder in the test body and so starts from an
// empty one.
class ProfileTableTest : public testing::TestWithParam<ProfileCase> {};

// Puts the starting file in place, runs the operations in order on the same path, then compares
// the file's bytes and the folder's listing. The checks are EXPECTs, so one wrong read does not
// hide the results after it.
TEST_P(ProfileTableTest, GivesTheRecordedReadsAndFileBytes) {
  const ProfileCase& c = GetParam();
  // The skip returns before a folder is made, and the row is reported as skipped rather than
  // passed.
  if (c.side != Side::kBoth && c.side != kThisSide) GTEST_SKIP() << "recorded for the other side";
  ProfileTestDir dir;
  const std::string path = dir.ProfilePath("settings.ini");
  // Without starting bytes nothing is put there, so the first operation meets a missing file.
  if (c.initial) dir.Put("settings.ini", *c.initial);

  for (std::size_t i = 0; i < c.ops.size(); ++i) {
    const ProfileOp& op = c.ops[i];
    // Counted from 1, so "operation 2" in a failure message is the second entry of the row's list.
    SCOPED_TRACE("operation " + std::to_string(i + 1));
    if (op.isWrite) {
      // Both sides are reduced to zero or nonzero, because a BOOL may report success with any
      // nonzero value.
      EXPECT_EQ(WritePrivateProfileStringA(op.section, op.key, op.text, path.c_str()) != 0,
                op.result != 0);
      continue;
    }
    // Filled with Z, so that a byte the function failed to write shows up as well. For size 3 the
    // buffer starts as ZZZZ; "DE" and its NUL take the first three, and the fourth must still be
    // Z.
    std::string buffer(op.size + 1, 'Z');  // one guard byte past the buffer
    // The size passed is that of the row, one less than the real one, so the function is not told
    // of the guard byte.
    const DWORD got =
        GetPrivateProfileStringA(op.section, op.key, op.text, buffer.data(), op.size, path.c_str());
    EXPECT_EQ(got, op.result);
    // Compared as strings of known length, so the NULs between the names of a list count too.
    EXPECT_EQ(buffer.substr(0, op.expected.size()), op.expected);
    // The terminator can be checked if it falls inside the size given. If the expected bytes
    // filled that size, this index would be the guard byte.
    if (op.expected.size() < op.size) {
      EXPECT_EQ(buffer[op.expected.size()], '\0');
    }
    EXPECT_EQ(buffer[op.size], 'Z') << "wrote past the buffer";
  }

  // Rows made of reads alone have the same bytes before and after, which shows that reading does
  // not rewrite the file. A missing file equals an empty optional.
  EXPECT_EQ(dir.Get("settings.ini"), c.final);
  // A write that names a section leaves a lock file even when it changes nothing, as in the row
  // that removes a key from a missing file. A write without a section fails before that, and reads
  // leave none.
  const bool wrote = std::any_of(c.ops.begin(), c.ops.end(), [](const ProfileOp& op) {
    return op.isWrite && op.section != nullptr;
  });
  // The names come sorted, each followed by a blank, so the lock file with its leading dot stands
  // before settings.ini. A leftover temporary file would make the listing differ.
  EXPECT_EQ(dir.Listing(), (wrote ? ProfileTestDir::LockEntry("settings.ini") : "") +
                               (c.final ? "settings.ini " : ""))
      << "stray files";
}

// Makes one test of each row, so a new row in kCases needs no further registration.
INSTANTIATE_TEST_SUITE_P(Cases, ProfileTableTest, testing::ValuesIn(kCases), CaseName());

}  // namespace
