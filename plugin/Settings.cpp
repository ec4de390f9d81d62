// Settings accesses: reads and writes of the plug-in's settings section
// through the Windows private-profile functions, each under one hold of the
// settings file's cross-process lock, and the writes kept while another
// holder keeps the lock busy. Skipped when there is no settings path.
// Tested by tests/reliability/SettingsLockTest.cpp and SettingsFaultTest.cpp.
//
// Kept writes are one list of (key, value) steps in the order they are to be
// made. A new write removes the kept steps of its keys and appends its own,
// so a later value wins and the steps of one write stay together in their
// order: after a time of death's three steps
//   TimeOfDeathLocal="" (only when set), TimeOfDeath=10:30, TimeOfDeathLocal=<now>
// a second time of death replaces all three, and a death count in between
// stays before them. The list holds at most two steps a key.
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "matcher/Check.h"
#include "plugin/PendingRecord.h"
#include "plugin/PlatformGuard.h"
#include "plugin/Plugin.h"
#include "plugin/SettingsDraft.h"
#include "plugin/SettingsLock.h"
#include "winprofile/WinApi.h"

namespace {

using winprofile::LockState;

// One kept step: a SettingWrite with its own copies of the texts.
struct KeptWrite {
  std::string key;    // the key
  std::string value;  // the value to store
  bool onlyWhenSet;   // as SettingWrite::onlyWhenSet
};

std::vector<KeptWrite> gKeptWrites;  // in the order they are to be made
bool gNoLockTraced = false;          // "cannot be locked" was traced since the lock was last had

// ASCII case-insensitive equality, as profile keys compare.
bool SameKey(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    const auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return i == a.size() && b[i] == '\0';
}

// The wait of an access: none while writes are kept (the lock was busy last
// time, and a stalled holder must not cost every line the whole wait).
int AccessWait() { return gKeptWrites.empty() ? winprofile::kLockWaitMilliseconds : 0; }

// True when the access may write: it holds the lock, or there is no folder
// (and so no file) to write.
bool MayWrite(const SettingsLock& lock) {
  return lock.State() == LockState::Held || lock.State() == LockState::NoFolder;
}

// One access that may write: the lock it holds (or the missing folder it
// found), and the draft its steps change (SettingsDraft.h), made at the
// first step and put in the file's place by Finish.
class WriteAccess {
 public:
  explicit WriteAccess([[maybe_unused]] const SettingsLock& lock) {
    VIZAD_DCHECK(MayWrite(lock));  // nothing is written without the lock
  }

  SettingsDraft& Draft() {
    if (!draft_) draft_.emplace();
    return *draft_;
  }
  void Changed() { changed_ = true; }

  // A pending file whose steps all went into the draft: removed once the
  // draft is the file.
  void Merged(std::string path) { merged_.push_back(std::move(path)); }

  // Puts the draft in the file's place when a step changed it, tracing a
  // replace that fails (the file then keeps its old record, and the pending
  // files their steps).
  void Finish() {
    if (changed_ && draft_ && !draft_->Commit()) {
      DebugSpewAlways(
          "%s: the record was not stored: the settings file %s could not be replaced "
          "by its changed copy",
          kModuleName, SettingsPath);
      return;
    }
    for (const std::string& path : merged_) RemovePendingRecord(path);
  }

 private:
  std::optional<SettingsDraft> draft_;  // made at the first step
  bool changed_ = false;                // a step wrote the draft
  std::vector<std::string> merged_;     // pending files merged into the draft
};

// Makes one step of `access`, tracing a step that fails. False when it failed.
bool Store(WriteAccess& access, const char* key, const char* value, bool onlyWhenSet) {
  SettingsDraft& draft = access.Draft();
  if (onlyWhenSet && draft.Refusal() == nullptr) {
    char now[2];
    GetPrivateProfileStringA(kSettingsSection, key, "", now, sizeof now, draft.Path());
    if (now[0] == '\0') return true;
  }
  // What the write can add: the section's line, the key's line.
  const std::size_t added =
      std::strlen(kSettingsSection) + std::strlen(key) + std::strlen(value) + 8;
  const auto growth = static_cast<long long>(added);
  const char* refusal = draft.Refusal() != nullptr ? draft.Refusal() : PlatformRefusal(growth);
  if (refusal == nullptr &&
      WritePrivateProfileStringA(kSettingsSection, key, value, draft.Path()) != 0) {
    access.Changed();
    return true;
  }
  DebugSpewAlways("%s: %s was not recorded: the settings file %s %s", kModuleName, key,
                  SettingsPath, refusal != nullptr ? refusal : "could not be written");
  return false;
}

// Makes the steps from `begin` to `end` under `lock` in their order. The
// steps belong together: after one fails, the later ones are not made (and
// traced), so that a local time of death is never stored beside a time of
// death that was not. False when a step failed.
bool StoreInOrder(WriteAccess& access, const SettingWrite* begin, const SettingWrite* end) {
  for (const SettingWrite* write = begin; write != end; ++write) {
    if (Store(access, write->key, write->value, write->onlyWhenSet)) continue;
    for (++write; write != end; ++write) {
      DebugSpewAlways("%s: %s was not recorded: an earlier key of its record was not", kModuleName,
                      write->key);
    }
    return false;
  }
  return true;
}

// The words after the count in the traces' "N kept writes are ...", in the
// singular for one; they allocate nothing, as the trace of running out of
// memory must not.
const char* KeptWritesAre(std::size_t count) {
  return count == 1 ? "kept write is" : "kept writes are";
}

// Applies the kept writes in `access`, in their order. False when one failed.
bool ApplyKept(WriteAccess& access) {
  if (gKeptWrites.empty()) return true;
  DebugSpewAlways("%s: the settings file is free again; %u %s recorded now", kModuleName,
                  static_cast<unsigned>(gKeptWrites.size()), KeptWritesAre(gKeptWrites.size()));
  const std::vector<KeptWrite> kept = std::move(gKeptWrites);
  gKeptWrites.clear();
  std::vector<SettingWrite> steps;  // lent the texts of `kept`
  try {
    steps.reserve(kept.size());
  } catch (const std::bad_alloc&) {
    DebugSpewAlways("%s: memory ran out; %u %s lost", kModuleName,
                    static_cast<unsigned>(kept.size()), KeptWritesAre(kept.size()));
    return false;
  }
  for (const KeptWrite& step : kept) {
    steps.push_back(SettingWrite{step.key.c_str(), step.value.c_str(), step.onlyWhenSet});
  }
  return StoreInOrder(access, steps.data(), steps.data() + steps.size());
}

// Merges the pending files that clients left at a shutdown that found the
// lock held (PendingRecord.h), oldest first, each a record of its own.
void MergePending(WriteAccess& access) {
  for (const PendingFile& file : FindPendingRecords()) {
    std::vector<SettingWrite> steps;  // lent the texts of `file`
    steps.reserve(file.steps.size());
    for (const PendingStep& step : file.steps) {
      steps.push_back(SettingWrite{step.key.c_str(), step.value.c_str(), step.onlyWhenSet});
    }
    DebugSpewAlways("%s: a record another client left pending is recorded now", kModuleName);
    if (StoreInOrder(access, steps.data(), steps.data() + steps.size())) access.Merged(file.path);
  }
}

// What every access does first once it may write: merges the pending files
// and applies the kept writes. False when a kept write failed.
bool BeginAccess(WriteAccess& access) {
  gNoLockTraced = false;
  MergePending(access);
  return ApplyKept(access);
}

// Keeps `writes` for later, replacing kept steps of the same keys. `lock`
// is busy, or none can be had.
void Keep(const SettingsLock& lock, std::initializer_list<SettingWrite> writes) {
  const bool first = gKeptWrites.empty();
  try {
    for (const SettingWrite& write : writes) {
      std::erase_if(gKeptWrites,
                    [&](const KeptWrite& kept) { return SameKey(kept.key, write.key); });
    }
    for (const SettingWrite& write : writes) {
      gKeptWrites.push_back(KeptWrite{write.key, write.value, write.onlyWhenSet});
    }
  } catch (const std::bad_alloc&) {
    DebugSpewAlways("%s: the settings file is busy and memory ran out; a record is lost",
                    kModuleName);
    return;
  }
  if (lock.State() == LockState::Unavailable) {
    if (!gNoLockTraced) {
      DebugSpewAlways(
          "%s: the settings file %s cannot be locked (%s); the record is kept and "
          "written once it can be",
          kModuleName, SettingsPath, lock.Why());
    }
    gNoLockTraced = true;
  } else if (first) {
    DebugSpewAlways(
        "%s: the settings file %s is busy; the record is kept and written once it is "
        "free",
        kModuleName, SettingsPath);
  }
}

void CopyCut(const char* text, char* buffer, std::uint32_t size) {
  std::strncpy(buffer, text, size - 1);
  buffer[size - 1] = '\0';
}

// Reads one key as the platform's functions give it, or its default when
// the platform must not be given the file.
void Load(const SettingRead& read) {
  if (const char* refusal = PlatformRefusal(kRead)) {
    CopyCut(read.defaultValue, read.buffer, read.size);
    DebugSpewAlways("%s: %s reads as missing: the settings file %s %s", kModuleName, read.key,
                    SettingsPath, refusal);
    return;
  }
  GetPrivateProfileStringA(kSettingsSection, read.key, read.defaultValue, read.buffer, read.size,
                           SettingsPath);
}

}  // namespace

void WriteSettings(std::initializer_list<SettingWrite> writes) {
  if (SettingsPath[0] == '\0') return;
  const SettingsLock lock(AccessWait());
  if (!MayWrite(lock)) {
    Keep(lock, writes);
    return;
  }
  WriteAccess access(lock);
  BeginAccess(access);
  StoreInOrder(access, writes.begin(), writes.end());
  access.Finish();
}

void ReadSettings(std::initializer_list<SettingRead> reads) {
  if (SettingsPath[0] == '\0') {
    for (const SettingRead& read : reads) CopyCut(read.defaultValue, read.buffer, read.size);
    return;
  }
  const SettingsLock lock(AccessWait());
  if (MayWrite(lock)) {
    WriteAccess access(lock);
    BeginAccess(access);
    access.Finish();
  }
  for (const SettingRead& read : reads) {
    Load(read);
    // A kept value is what the file will hold: the last kept step of the key.
    for (const KeptWrite& kept : gKeptWrites) {
      if (SameKey(kept.key, read.key) && !kept.onlyWhenSet) {
        CopyCut(kept.value.c_str(), read.buffer, read.size);
      }
    }
  }
}

void ApplyKeptSettings(int waitMilliseconds, bool finalAttempt) {
  if (gKeptWrites.empty()) return;
  if (SettingsPath[0] != '\0') {
    const SettingsLock lock(waitMilliseconds);
    if (MayWrite(lock)) {
      WriteAccess access(lock);
      BeginAccess(access);
      access.Finish();
      return;
    }
  }
  if (!finalAttempt) return;
  // Set aside in a pending file, which the next client to get the lock merges.
  bool saved = false;
  try {
    std::vector<PendingStep> steps;
    steps.reserve(gKeptWrites.size());
    for (const KeptWrite& kept : gKeptWrites) {
      steps.push_back(PendingStep{kept.key, kept.value, kept.onlyWhenSet});
    }
    saved = SettingsPath[0] != '\0' && SavePendingRecord(steps);
  } catch (const std::bad_alloc&) {
    saved = false;
  }
  DebugSpewAlways(saved ? "%s: the settings file stayed busy; %u %s given up by this client and "
                          "left in a pending file beside it, for the next client that gets the "
                          "lock"
                        : "%s: the settings file stayed busy; %u %s given up",
                  kModuleName, static_cast<unsigned>(gKeptWrites.size()),
                  KeptWritesAre(gKeptWrites.size()));
  gKeptWrites.clear();
  gNoLockTraced = false;
}

std::size_t KeptSettingsCount() { return gKeptWrites.size(); }
