// The settings file's last-good copy (Windows build): the mend for a kill in
// the middle of the platform's in-place rewrite, which leaves the file
// empty. Tested by tests/plugin/LastGoodCopyTest.cpp and, for kills,
// tests/reliability/kill_test.py under Wine.
#pragma once

// Both are called with the settings lock held (or with no lock to be had),
// and do nothing without a settings path, and nothing elsewhere than on
// Windows, where our own profile functions replace the file atomically.

// When the settings file is there but empty and its last-good copy is not,
// writes the copy's bytes into the file in place (keeping its attributes,
// links and owner) and traces it. A file that is missing is left missing:
// removing it is how a player starts afresh. Called first in each access.
void RestoreEmptySettings();

// Makes the last-good copy ".Vesk.ini.last-good" beside the settings file
// (where the file really lives) a copy of the file as it is now, by a copy
// to ".Vesk.ini.last-good.tmp" renamed over it, so that a kill leaves the
// old copy or the new one. Called at the end of each access whose writes
// all went in.
void KeepLastGoodSettings();
