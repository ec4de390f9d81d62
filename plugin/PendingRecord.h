// Records given up at shutdown because the settings lock stayed held: kept
// in a pending file of their own beside the settings file, and merged into
// the file by the next access, in any client, that holds the lock. Tested by
// tests/reliability/PendingRecordTest.cpp.
#pragma once

#include <string>
#include <vector>

// One step of a pending record, as SettingWrite with its own texts.
struct PendingStep {
  std::string key;           // the key
  std::string value;         // the value, on one line
  bool onlyWhenSet = false;  // as SettingWrite::onlyWhenSet
};

// Writes `steps` to a new pending file ".Vesk.ini.pending-PID-N" beside the
// settings file where it really lives: made exclusively, never through a
// link, with the settings file's access rights. True when it is whole on
// disk.
bool SavePendingRecord(const std::vector<PendingStep>& steps);

// A pending file found beside the settings file.
struct PendingFile {
  std::string path;                // where it is
  std::vector<PendingStep> steps;  // what it holds, in order
};

// The pending files beside the settings file that this user made (others'
// are left alone), oldest first; a file that is not a regular one, or not
// in the pending form, is passed over. Called with the lock held.
std::vector<PendingFile> FindPendingRecords();

// Removes a merged pending file.
void RemovePendingRecord(const std::string& path);
