// The copy of the settings file that a settings write changes and then puts
// in the file's place in one step (Windows build), so that a kill or a crash
// mid-write leaves the old file or the new one, never a cut one. Tested by
// tests/plugin/SettingsDraftTest.cpp and, for kills, by
// tests/reliability/kill_test.py under Wine.
#pragma once

#include <string>

// One draft a settings write, made and committed with the settings lock
// held. Elsewhere than on Windows our own profile functions replace the file
// atomically themselves, and the draft is the settings file itself: Path()
// is SettingsPath and Commit() does nothing.
//
// On Windows the platform's profile functions rewrite a file in place,
// emptying it first. So the draft is ".Vesk.ini.new" beside the file, where
// it really lives: made exclusively (a leftover of a killed writer, or a link
// anyone put there, is removed first, never followed), holding the file's
// bytes, with the file's attributes and access rights. The platform's
// functions write the draft, and Commit puts it over the file by a rename
// that replaces the file whole. A file with more than one name (hard links,
// which a rename would part) is written in place, as before.
class SettingsDraft {
 public:
  SettingsDraft();
#if defined(_WIN32)
  ~SettingsDraft();  // removes a draft that was not committed
#else
  ~SettingsDraft() = default;
#endif
  SettingsDraft(const SettingsDraft&) = delete;
  SettingsDraft& operator=(const SettingsDraft&) = delete;

  // Why no draft could be made, as a text for a trace; null when there is one.
  const char* Refusal() const { return refusal_; }
  // The file the platform's functions read and write for this write.
  const char* Path() const;
  // Puts the draft in the file's place. False when that fails; the file is
  // then as it was.
  bool Commit();

 private:
  const char* refusal_ = nullptr;  // a static text, or null
#if defined(_WIN32)
  std::string draft_;       // the draft's path as the platform's functions take it; empty: in place
  std::wstring draftW_;     // the draft's path, long-path form
  std::wstring fileW_;      // the settings file where it really lives, long-path form
  bool committed_ = false;  // the draft is the file now (or there was none)
#endif
};
