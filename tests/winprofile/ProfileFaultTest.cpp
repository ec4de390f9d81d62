// Our profile functions under faults that once lost records: several writer
// processes on one file, a stuck lock holder, read-only files, temporary
// files left by killed writers, huge and sparse files, dangling links, a
// folder where no temporary file can be made, and UTF-16 files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Unprivileged.h"
#include "tests/winprofile/ProfileTestDir.h"
#include "winprofile/WinApi.h"

using namespace std::string_literals;

namespace {

namespace fs = std::filesystem;

// Each test sets up a folder through ProfileTestDir, brings about one fault there, calls the
// profile functions through ReadValue and Write, and then compares the file's bytes and often the
// folder's listing with what must remain. ReadValue passes "-1" as the default, so that text
// stands for a missing key and for a file that cannot be used alike. Faults that need a second
// process or a limit of their own run in forked children. A child reports through its exit status
// and leaves by _exit, so that the objects it copied from the test are not destroyed a second
// time.
std::string ReadValue(const std::string& path, const char* section, const char* key) {
  char buffer[100];
  GetPrivateProfileStringA(section, key, "-1", buffer, sizeof buffer, path.c_str());
  return buffer;
}

// True says only that the call reported success, which is why the tests also compare the bytes on
// disk. The value goes over as a C string and so ends at its first NUL.
bool Write(const std::string& path, const char* section, const char* key,
           const std::string& value) {
  return WritePrivateProfileStringA(section, key, value.c_str(), path.c_str()) != 0;
}

// Waits for `child` and tells whether it exited with status 0.
bool ExitedCleanly(pid_t child) {
  int status = 0;
  // The order matters: `status` means something only once waitpid has returned this child. A child
  // killed by a signal fails WIFEXITED, so a crash counts as a failure too. The child is reaped
  // here, so ask once for each child.
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The section that the writers change stands between two others, so a rewrite that drops what
// comes before or after it is noticed.
constexpr char kUserSections[] =
    "[Keep]\r\nMine=user's own\r\n[Ombrith]\r\nNote=kept too\r\n[Last]\r\nZ=26\r\n";

TEST(ProfileFaultTest, ConcurrentWriterProcessesLoseNoUpdateAndReadersNeverSeeAValueGoBack) {
  constexpr int kWriters = 4;
  constexpr int kWritesEach = 250;
  ProfileTestDir dir;
  dir.Put("Vesk.ini", kUserSections);
  const std::string path = dir.ProfilePath("Vesk.ini");
  const std::string stop = (dir.Dir() / "stop").string();

  // The reader: every writer's key only ever grows, and the user's keys stay.
  const pid_t reader = ::fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    std::vector<long> seen(kWriters, 0);
    int problems = 0;
    while (::access(stop.c_str(), F_OK) != 0 && problems == 0) {
      if (ReadValue(path, "Keep", "Mine") != "user's own") ++problems;
      if (ReadValue(path, "Ombrith", "Note") != "kept too") ++problems;
      for (int w = 0; w < kWriters; ++w) {
        const std::string text = ReadValue(path, "Ombrith", ("Writer" + std::to_string(w)).c_str());
        const long now = text == "-1" ? 0 : std::stol(text);  // not written yet: 0
        if (now < seen[w]) {
          std::fprintf(stderr, "Writer%d went back from %ld to %ld\n", w, seen[w], now);
          ++problems;
        }
        if (now > seen[w]) seen[w] = now;
      }
    }
    ::_exit(problems == 0 ? 0 : 1);
  }
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      const std::string key = "Writer" + std::to_string(w);
      // A write waits a bounded time for the lock, then fails and leaves the
      // file as it was. On a loaded machine the other writers can hold the
      // lock that long between them, so a failed write is tried again, as
      // the plug-in keeps a record it could not write: what counts is that
      // no update is lost, not how long a write waited.
      constexpr int kTriesEach = 50;
      bool ok = true;
      for (int n = 1; n <= kWritesEach && ok; ++n) {
        int tries = 1;
        while (!Write(path, "Ombrith", key.c_str(), std::to_string(n)) && tries < kTriesEach)
          ++tries;
        ok = ReadValue(path, "Ombrith", key.c_str()) == std::to_string(n);
      }
      ::_exit(ok ? 0 : 1);
    }
    writers.push_back(writer);
  }
  for (const pid_t writer : writers) EXPECT_TRUE(ExitedCleanly(writer)) << "a write failed";
  dir.Put("stop", "");
  EXPECT_TRUE(ExitedCleanly(reader)) << "the reader saw a value go back or a user's key vanish";

  for (int w = 0; w < kWriters; ++w) {
    EXPECT_EQ(ReadValue(path, "Ombrith", ("Writer" + std::to_string(w)).c_str()),
              std::to_string(kWritesEach));
  }
  EXPECT_EQ(ReadValue(path, "Keep", "Mine"), "user's own");
  EXPECT_EQ(ReadValue(path, "Ombrith", "Note"), "kept too");
  EXPECT_EQ(ReadValue(path, "Last", "Z"), "26");
  EXPECT_EQ(dir.Listing(), ".Vesk.ini.lock Vesk.ini stop ");
}

TEST(ProfileFaultTest, AStalledLockHolderFailsAWriteAfterTheBoundedWaitAndNothingIsWritten) {
  ProfileTestDir dir;
  dir.Put("Vesk.ini", "[Ombrith]\r\nDeathCount=1\r\n");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();  // takes the folder's lock and never lets go
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int folder = ::open(dir.Dir().c_str(), O_RDONLY | O_DIRECTORY);
    if (folder < 0 || ::flock(folder, LOCK_EX) != 0) ::_exit(1);
    (void)!::write(ready[1], "x", 1);
    ::pause();
    ::_exit(0);
  }
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  const auto start = std::chrono::steady_clock::now();
  const bool written = Write(dir.ProfilePath("Vesk.ini"), "Ombrith", "DeathCount", "2");
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The holder never lets go: a write that came back while it still holds
  // the lock gave up waiting on its own.
  const bool stillHeld = ::waitpid(holder, nullptr, WNOHANG) == 0;
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_FALSE(written) << "a write went ahead without the lock";
  EXPECT_EQ(dir.Get("Vesk.ini"), "[Ombrith]\r\nDeathCount=1\r\n");
  EXPECT_EQ(dir.Listing(), ".Vesk.ini.lock Vesk.ini ");
  EXPECT_GE(seconds, 1.5) << "the write did not wait for the lock";
  EXPECT_TRUE(stillHeld) << "the write came back only when the holder ended";
}

TEST(ProfileFaultTest, ReadOnlyFileIsKeptAndTheWriteRefused) {
  ProfileTestDir dir;
  dir.Put("Vesk.ini", "[Ombrith]\r\nDeathCount=1\r\n");
  const std::string file = (dir.Dir() / "Vesk.ini").string();
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  struct stat before;
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  EXPECT_FALSE(Write(dir.ProfilePath("Vesk.ini"), "Ombrith", "DeathCount", "2"));
  struct stat after;
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
  EXPECT_EQ(after.st_mode & 07777, 0444u);
  EXPECT_EQ(dir.Get("Vesk.ini"), "[Ombrith]\r\nDeathCount=1\r\n");
  EXPECT_EQ(ReadValue(dir.ProfilePath("Vesk.ini"), "Ombrith", "DeathCount"), "1");
  EXPECT_EQ(dir.Listing(), ".Vesk.ini.lock Vesk.ini ");
}

TEST(ProfileFaultTest, ATemporaryFileLeftByAKilledWriterIsTakenOverAndOtherFilesAreLeftAlone) {
  ProfileTestDir dir;
  dir.Put("Vesk.ini", "[Ombrith]\r\nDeathCount=1\r\n");
  dir.Put(".Vesk.ini.tmp", std::string(1 << 20, 'x'));  // cut short by a kill
  // Names of other programs' files, which a write must never take for its own
  // (a writer in another PID namespace once had its file removed).
  const std::string others = ".Vesk.ini.tmp-1-0 .Vesk.ini.tmp-999999-3 ";
  dir.Put(".Vesk.ini.tmp-1-0", "[Ombrith]\r\n");
  dir.Put(".Vesk.ini.tmp-999999-3", "");
  ASSERT_TRUE(Write(dir.ProfilePath("Vesk.ini"), "Ombrith", "DeathCount", "2"));
  EXPECT_EQ(dir.Get("Vesk.ini"), "[Ombrith]\r\nDeathCount=2\r\n");
  EXPECT_EQ(dir.Listing(), ".Vesk.ini.lock " + others + "Vesk.ini ");
}

TEST(ProfileFaultTest, ASparseHugeFileReadsAsDefaultsAndRefusesWrites) {
  ProfileTestDir dir;
  dir.Put("Vesk.ini", "[Ombrith]\r\nDeathCount=12\r\n");
  const std::string file = (dir.Dir() / "Vesk.ini").string();
  const off_t size = off_t{100} << 30;  // 100 GB, holding almost no blocks
  if (::truncate(file.c_str(), size) != 0) GTEST_SKIP() << "no sparse files here";
  const std::string path = dir.ProfilePath("Vesk.ini");
  EXPECT_EQ(ReadValue(path, "Ombrith", "DeathCount"), "-1");
  EXPECT_FALSE(Write(path, "Ombrith", "DeathCount", "13"));
  struct stat info;
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, size);
  EXPECT_EQ(dir.Listing(), ".Vesk.ini.lock Vesk.ini ");
}

TEST(ProfileFaultTest, AFileJustOverTheSizeLimitReadsAsDefaultsAndOneAtItIsRead) {
  ProfileTestDir dir;
  const std::string path = dir.ProfilePath("Vesk.ini");
  const std::string record = "[Ombrith]\r\nDeathCount=12\r\n";
  // The limit is 33554432 bytes and is itself still allowed. The record takes 26 of them and line
  // feeds fill the rest, as blank lines add no keys.
  const std::size_t limit = std::size_t{32} << 20;
  dir.Put("Vesk.ini", record + std::string(limit - record.size(), '\n'));
  EXPECT_EQ(ReadValue(path, "Ombrith", "DeathCount"), "12");
  dir.Put("Vesk.ini", record + std::string(limit - record.size() + 1, '\n'));
  EXPECT_EQ(ReadValue(path, "Ombrith", "DeathCount"), "-1");
  EXPECT_FALSE(Write(path, "Ombrith", "DeathCount", "13"));
  EXPECT_EQ(dir.Get("Vesk.ini")->size(), limit + 1);
}

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with a macro of its own, Clang through __has_feature.
#define VESK_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The test is nested because a compiler without __has_feature could not parse the call, even
// behind a defined() in the same condition.
#define VESK_ADDRESS_SANITIZER 1
#endif
#endif

TEST(ProfileFaultTest, AWriteThatRunsOutOfMemoryFailsAndKeepsTheFile) {
#if defined(VESK_ADDRESS_SANITIZER)
  GTEST_SKIP() << "the address sanitizer's shadow memory cannot live under an address-space limit";
#else
  ProfileTestDir dir;
  const std::string bytes =
      "[Ombrith]\r\nDeathCount=12\r\n[Big]\r\nV=" + std::string(24 << 20, 'v') + "\r\n";
  dir.Put("Vesk.ini", bytes);
  const std::string path = dir.ProfilePath("Vesk.ini");
  // The limit is set in a child, so that it ends with the child and does not reach later tests.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Room for one copy of the file but not for the two a write needs. Large
    // blocks get their own mappings, and free heap goes back first, so that
    // memory freed by earlier tests cannot serve them unseen.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    malloc_trim(0);
    long pages = 0;
    // The first number in statm is the whole address space in pages, the same quantity that
    // RLIMIT_AS bounds. With 36 MB on top, one copy of the 24 MB value fits and a second, 48 MB in
    // all, does not.
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) +
                         (rlim_t{36} << 20);
    const rlimit cap{limit, limit};
    if (::setrlimit(RLIMIT_AS, &cap) != 0) ::_exit(2);
    // The exit status is turned round: the child exits with 0 only when the write reports failure.
    // An exception that escapes ends it by a signal, which ExitedCleanly also rejects.
    const bool written = Write(path, "Ombrith", "DeathCount", "13");
    ::_exit(written ? 1 : 0);
  }
  EXPECT_TRUE(ExitedCleanly(child)) << "the write crashed or claimed success";
  EXPECT_EQ(dir.Get("Vesk.ini"), bytes);
#endif
}

TEST(ProfileFaultTest, ADanglingSymbolicLinkGetsItsTargetCreated) {
  ProfileTestDir dir;
  fs::create_directory(dir.Dir() / "real");
  // A relative target is resolved from the link's own folder. The folder `real` exists but the
  // file in it does not, so the link dangles.
  fs::create_symlink("real/Vesk.ini", dir.Dir() / "Vesk.ini");
  const std::string path = dir.ProfilePath("Vesk.ini");
  ASSERT_TRUE(Write(path, "Ombrith", "DeathCount", "5"));
  // Renaming a new file over the link would have put a regular file in its place.
  EXPECT_TRUE(fs::is_symlink(dir.Dir() / "Vesk.ini"));
  EXPECT_EQ(dir.Get("real/Vesk.ini"), "[Ombrith]\r\nDeathCount=5\r\n");
  EXPECT_EQ(ReadValue(path, "Ombrith", "DeathCount"), "5");
}

TEST(ProfileFaultTest, WhenNoTemporaryFileCanBeMadeTheFileIsRewrittenInPlace) {
  ProfileTestDir dir;
  dir.Put("Vesk.ini", "[Keep]\r\nA=1\r\n[Ombrith]\r\nDeathCount=1\r\n");
  fs::create_directory(dir.Dir() / ".Vesk.ini.tmp");  // blocks the temporary file's name
  // A descriptor of the file as it was: an in-place rewrite shows through it.
  const int original = ::open((dir.Dir() / "Vesk.ini").c_str(), O_RDONLY);
  ASSERT_GE(original, 0);
  const std::string path = dir.ProfilePath("Vesk.ini");
  ASSERT_TRUE(Write(path, "Ombrith", "DeathCount", "123456789"));  // grows the file
  EXPECT_EQ(dir.Get("Vesk.ini"), "[Keep]\r\nA=1\r\n[Ombrith]\r\nDeathCount=123456789\r\n");
  ASSERT_TRUE(Write(path, "Ombrith", "DeathCount", "2"));  // shrinks it
  const std::string expected = "[Keep]\r\nA=1\r\n[Ombrith]\r\nDeathCount=2\r\n";
  EXPECT_EQ(dir.Get("Vesk.ini"), expected);
  std::string seen(100, '\0');
  seen.resize(static_cast<std::size_t>(
      std::max<ssize_t>(0, ::pread(original, seen.data(), seen.size(), 0))));
  ::close(original);
  EXPECT_EQ(seen, expected) << "the file was replaced, not rewritten";
  EXPECT_EQ(dir.Listing(), ".Vesk.ini.lock .Vesk.ini.tmp Vesk.ini ");
}

TEST(ProfileFaultTest, AWritableFileInAReadOnlyFolderIsRewrittenInPlaceAsAnyUser) {
  // A failed ASSERT leaves only this lambda. RunAsUnprivilegedUser then sees the failure and
  // returns a text, which the last line of the test reports.
  const std::string outcome = RunAsUnprivilegedUser([] {
    ProfileTestDir dir;
    fs::create_directory(dir.Dir() / "Macros");
    dir.Put("Macros/Vesk.ini", "[Ombrith]\r\nDeathCount=1\r\n");
    const std::string macros = (dir.Dir() / "Macros").string();
    // Mode 0555 forbids making, renaming or removing entries in the folder, but the file in it
    // stays writable. The mode is put back to 0755 later so that the entries can be removed again.
    ASSERT_EQ(::chmod(macros.c_str(), 0555), 0);
    const std::string path = dir.ProfilePath("Macros\\Vesk.ini");
    EXPECT_TRUE(Write(path, "Ombrith", "DeathCount", "2"));
    EXPECT_TRUE(Write(path, "Ombrith", "TimeOfDeath", "10:30"));
    EXPECT_EQ(ReadValue(path, "Ombrith", "DeathCount"), "2");
    ::chmod(macros.c_str(), 0755);
    EXPECT_EQ(dir.Get("Macros/Vesk.ini"), "[Ombrith]\r\nDeathCount=2\r\nTimeOfDeath=10:30\r\n");
    EXPECT_EQ(dir.Listing(), "Macros ");
  });
  EXPECT_EQ(outcome, "");
}

TEST(ProfileFaultTest, AReadOnlyFileInAReadOnlyFolderIsKeptAsAnyUser) {
  const std::string outcome = RunAsUnprivilegedUser([] {
    ProfileTestDir dir;
    fs::create_directory(dir.Dir() / "Macros");
    dir.Put("Macros/Vesk.ini", "[Ombrith]\r\nDeathCount=1\r\n");
    const std::string macros = (dir.Dir() / "Macros").string();
    ASSERT_EQ(::chmod((macros + "/Vesk.ini").c_str(), 0444), 0);
    // Now both ways are closed: the folder's mode rules out a replacement, the file's mode a
    // rewrite in place.
    ASSERT_EQ(::chmod(macros.c_str(), 0555), 0);
    EXPECT_FALSE(Write(dir.ProfilePath("Macros\\Vesk.ini"), "Ombrith", "DeathCount", "2"));
    ::chmod(macros.c_str(), 0755);
    EXPECT_EQ(dir.Get("Macros/Vesk.ini"), "[Ombrith]\r\nDeathCount=1\r\n");
  });
  EXPECT_EQ(outcome, "");
}

// A text as UTF-16, little- or big-endian, with its byte-order mark; each
// byte of `text` is one character U+0000 to U+00FF.
std::string Utf16(const std::string& text, bool bigEndian) {
  std::string wide = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char c : text) {
    // The letter A, byte 41 in hex, becomes 41 00 in little-endian and 00 41 in big-endian.
    wide += bigEndian ? '\0' : c;
    wide += bigEndian ? c : '\0';
  }
  return wide;
}

TEST(ProfileFaultTest, AUtf16FileIsReadAndWrittenBackInUtf16) {
  for (const bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
    ProfileTestDir dir;
    dir.Put("Vesk.ini",
            Utf16("[Keep]\r\nName=Ren\xE9\r\n[Ombrith]\r\nDeathCount=12\r\n", bigEndian));
    const std::string path = dir.ProfilePath("Vesk.ini");
    EXPECT_EQ(ReadValue(path, "Ombrith", "DeathCount"), "12");
    EXPECT_EQ(ReadValue(path, "Keep", "Name"), "Ren\xE9");
    // This write changes a value and the next one adds a key, so both paths must encode their text
    // in the file's own byte order.
    ASSERT_TRUE(Write(path, "Ombrith", "DeathCount", "13"));
    ASSERT_TRUE(Write(path, "Ombrith", "TimeOfDeath", "caf\xE9"));
    EXPECT_EQ(
        dir.Get("Vesk.ini"),
        Utf16("[Keep]\r\nName=Ren\xE9\r\n[Ombrith]\r\nDeathCount=13\r\nTimeOfDeath=caf\xE9\r\n",
              bigEndian));
    EXPECT_EQ(ReadValue(path, "Ombrith", "TimeOfDeath"), "caf\xE9");
  }
}

TEST(ProfileFaultTest, AUtf16FileKeepsCharactersThatEightBitTextCannotSpell) {
  // "[K]\r\nA=" U+0100 U+D83D U+DE00 (a pair) U+DC00 (alone) "\r\n", little-endian.
  const std::string file =
      "\xFF\xFE[\0K\0]\0\r\0\n\0A\0=\0\x00\x01\x3D\xD8\x00\xDE\x00\xDC\r\0\n\0"s;
  ProfileTestDir dir;
  dir.Put("Vesk.ini", file);
  const std::string path = dir.ProfilePath("Vesk.ini");
  // Four 16-bit units give three question marks: one for U+0100, one for the pair together and one
  // for the lone U+DC00.
  EXPECT_EQ(ReadValue(path, "K", "A"), "???");
  ASSERT_TRUE(Write(path, "Ombrith", "DeathCount", "1"));
  EXPECT_EQ(
      dir.Get("Vesk.ini"),
      file + "[\0O\0m\0b\0r\0i\0t\0h\0]\0\r\0\n\0D\0e\0a\0t\0h\0C\0o\0u\0n\0t\0=\0001\0\r\0\n\0"s);
}

}  // namespace
