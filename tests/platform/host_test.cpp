// Host figures, errno mapping and file names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/doserror.h"
#include "platform/files.h"
#include "platform/hostinfo.h"
#include "support/file_bytes.h"
#include "support/scratch_dir.h"

namespace ferrolin::platform {
namespace {

using testing_support::readFile;
using testing_support::ScratchDir;
using testing_support::writeFile;

// Several errno values share one code, so the code alone cannot tell them apart: EIO and ENXIO
// both give 21, and in this table only they also set driveNotReady.
TEST(DosError, FromErrno) {
  struct {
    int err, code;
    bool notReady;
  } const cases[] = {
      {0, 0, false},       {ENOENT, 2, false},  {ENOTDIR, 3, false}, {ENAMETOOLONG, 3, false},
      {EMFILE, 4, false},  {ENFILE, 4, false},  {EBADF, 6, false},   {EACCES, 12, false},
      {EROFS, 12, false},  {EIO, 21, true},     {ENXIO, 21, true},   {ENOSPC, 31, false},
      {EINVAL, 31, false}, {EEXIST, 31, false},
  };
  for (const auto& c : cases) {
    DosError e = dosErrorFromErrno(c.err);
    EXPECT_EQ(e.code, c.code) << "errno " << c.err;
    EXPECT_EQ(e.driveNotReady, c.notReady) << "errno " << c.err;
    EXPECT_EQ(e.ok(), c.err == 0);
  }
}

TEST(DosError, OfRealFailures) {
  ScratchDir dir;
  EXPECT_LT(::open(dir.file("missing").c_str(), O_RDONLY), 0);
  EXPECT_EQ(lastDosError().code, kDosFileNotFound);
  // A missing directory on the way also gives ENOENT, hence code 2 and not the path error.
  EXPECT_LT(::open(dir.file("missing/x").c_str(), O_RDONLY), 0);
  EXPECT_EQ(lastDosError().code, kDosFileNotFound);
  // Here a regular file stands where a directory is needed, which gives ENOTDIR and so code 3.
  EXPECT_LT(::open("/etc/passwd/x", O_RDONLY), 0);
  EXPECT_EQ(lastDosError().code, kDosPathNotFound);
}

TEST(NameCase, ExistingSpellingIsFoundAndNewNamesKeepTheirs) {
  ScratchDir dir;
  writeFile(dir.file("Deleted.Dat"), "x");
  EXPECT_EQ(matchNameCase(dir.path(), "Deleted.dat"), "Deleted.Dat");
  EXPECT_EQ(matchNameCase(dir.path(), "DELETED.DAT"), "Deleted.Dat");
  EXPECT_EQ(matchNameCase(dir.path(), "Deleted.Dat"), "Deleted.Dat");
  EXPECT_EQ(matchNameCase(dir.path(), "RO_File.DAT"),
            "RO_File.DAT");  // new: as its writer spells it
  // resolveNameCase takes a whole path and returns it with its directory part kept.
  EXPECT_EQ(resolveNameCase(dir.file("deleted.DAT")), dir.file("Deleted.Dat"));
  EXPECT_EQ(resolveNameCase(dir.file("new.dat")), dir.file("new.dat"));
  // A directory that cannot be listed is no error: the name comes back as given.
  EXPECT_EQ(matchNameCase(dir.file("nodir"), "x.dat"), "x.dat");
}

TEST(NameCase, ExactSpellingWinsAndTheChoiceIsStable) {
  ScratchDir dir;
  // Three names differing only in case can exist side by side only on a case-sensitive file
  // system.
  for (const char* n : {"parts1.dat", "PARTS1.DAT", "Parts1.Dat"}) writeFile(dir.file(n), n);
  EXPECT_EQ(matchNameCase(dir.path(), "Parts1.Dat"), "Parts1.Dat");
  // No spelling matches exactly, so byte order decides: capitals sort before small letters, which
  // puts PARTS1.DAT ahead of Parts1.Dat and parts1.dat.
  EXPECT_EQ(matchNameCase(dir.path(), "pArts1.dat"), "PARTS1.DAT");  // first in byte order
}

TEST(NameCase, BareNamesLookInTheCurrentDirectory) {
  ScratchDir dir;
  writeFile(dir.file("CLASS1.QVX"), "x");
  // The current directory belongs to the whole process, so it is saved here and put back at the
  // end. The checks between are EXPECTs, which let the test run on to that line even when they
  // fail.
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  EXPECT_EQ(resolveNameCase("class1.qvx"), "CLASS1.QVX");
  EXPECT_EQ(matchNameCase("", "Class1.Qvx"), "CLASS1.QVX");
  std::filesystem::current_path(old);
}

TEST(Files, WholeFileRoundTripAndAtomicReplace) {
  ScratchDir dir;
  const std::string f = dir.file("DISCLAIM.QVX");
  // Longer than the text that replaces it, so an old tail left behind would show in the comparison
  // and in the size.
  std::string bytes(2789, '\0');
  bytes[5] = 'x';
  ASSERT_TRUE(writeWholeFile(f, bytes).ok());
  ::chmod(f.c_str(), 0640);
  ASSERT_TRUE(writeWholeFile(f, "short").ok());
  EXPECT_EQ(readFile(f), "short");
  struct stat st {};
  ::stat(f.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // kept across the replace
  std::string back = "unchanged";
  ASSERT_TRUE(readWholeFile(f, back).ok());
  EXPECT_EQ(back, "short");
  EXPECT_EQ(fileSize(f), 5);
  EXPECT_TRUE(fileExists(f));
  EXPECT_FALSE(fileExists(dir.path()));
  // Counts the directory's entries; a temporary file left by either write would make it 2.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no leftovers
}

TEST(Files, FileStartReadsNoFurtherThanAsked) {
  ScratchDir dir;
  const std::string f = dir.file("TYPPARMS.DAT");
  std::string bytes(200000, '\0');
  // As 7 is odd, the pattern repeats only every 256 bytes, so a few bytes lost or doubled between
  // reads would shift the rest and fail the comparison.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(writeWholeFile(f, bytes).ok());
  // Within one read, across several, exactly the file, more than the file, nothing.
  for (const std::size_t atMost : {std::size_t{138}, std::size_t{70000}, std::size_t{200000},
                                   std::size_t{500000}, std::size_t{0}}) {
    // Old contents must be replaced, not appended to; with a limit of 0 the result is an empty
    // string.
    std::string out = "unchanged";
    ASSERT_TRUE(readFileStart(f, atMost, out).ok()) << atMost;
    // substr stops at the end of the string, so a limit of 500000 expects all 200000 bytes.
    EXPECT_EQ(out, bytes.substr(0, atMost)) << atMost;
  }
}

// On failure the output string must keep its old value, so a caller's data survives a failed read.
TEST(Files, FailuresGiveDosErrorsAndChangeNothing) {
  ScratchDir dir;
  std::string out = "unchanged";
  EXPECT_EQ(readWholeFile(dir.file("missing"), out).code, kDosFileNotFound);
  EXPECT_EQ(out, "unchanged");
  EXPECT_EQ(readFileStart(dir.file("missing"), 10, out).code, kDosFileNotFound);
  EXPECT_EQ(out, "unchanged");
  EXPECT_EQ(writeWholeFile(dir.file("no/dir/f"), "x").code, kDosFileNotFound);
  EXPECT_FALSE(fileSize(dir.file("missing")));
}

TEST(HostInfo, MemAvailableParsing) {
  // The figure is in kB and the result in bytes, hence the factor 1024. The other lines around it
  // must not be picked up.
  EXPECT_EQ(parseMemAvailable("MemTotal:       16316412 kB\nMemFree:         1234 kB\n"
                              "MemAvailable:    8123456 kB\nBuffers: 1 kB\n"),
            8123456LL * 1024);
  EXPECT_FALSE(parseMemAvailable("MemTotal: 1 kB\n"));
  EXPECT_FALSE(parseMemAvailable("MemAvailable: lots kB\n"));
  EXPECT_FALSE(parseMemAvailable(""));
  // The host may not supply the figure, so it is checked only when present.
  auto m = memoryAvailableBytes();
  if (m) {
    EXPECT_GT(*m, 0);
  }
}

TEST(HostInfo, KernelReleaseAsVersion) {
  auto v = parseKernelRelease("6.1.0-18-amd64");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 6);
  EXPECT_EQ(v->minor, 1);
  // Major and minor are enough, and a suffix is optional, but a major number alone is refused
  // below.
  v = parseKernelRelease("5.15");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->minor, 15);
  EXPECT_FALSE(parseKernelRelease("six"));
  EXPECT_FALSE(parseKernelRelease("6"));
  EXPECT_FALSE(parseKernelRelease(""));
  // ASSERT, because the next line dereferences the result.
  ASSERT_TRUE(hostVersion());
  EXPECT_GE(hostVersion()->major, 2);
}

TEST(HostInfo, FreeSpace) {
  ScratchDir dir;
  auto f = freeSpaceBytes(dir.path());
  ASSERT_TRUE(f);
  EXPECT_GE(*f, 0);
  EXPECT_TRUE(freeSpaceBytes(""));  // the current directory
  EXPECT_FALSE(freeSpaceBytes(dir.file("no/such/dir")));
}

TEST(HostInfo, CacheBudgetSetting) {
  constexpr std::int64_t MiB = 1024 * 1024;
  // Whole numbers from 1 to 65536 are accepted, with blanks around them allowed. Anything else
  // falls back to 32 as a whole: "12abc" does not count as 12, and 65537 is not cut down to 65536.
  struct {
    const char* value;
    std::int64_t mb;
  } const cases[] = {{nullptr, 32}, {"", 32},         {"64", 64},    {" 8 ", 8},
                     {"1", 1},      {"0", 32},        {"-5", 32},    {"12abc", 32},
                     {"1e3", 32},   {"65536", 65536}, {"65537", 32}, {"99999999999999999999", 32}};
  for (const auto& c : cases)
    EXPECT_EQ(cacheBudgetFromSetting(c.value), c.mb * MiB) << (c.value ? c.value : "(unset)");
  ::setenv("FERROLIN_CACHE_MB", "48", 1);
  EXPECT_EQ(pageBufferBudgetBytes(), 48 * MiB);
  ::setenv("FERROLIN_CACHE_MB", "plenty", 1);
  // The variable is read again on each call: the earlier 48 is not remembered, and an unusable
  // value gives the default.
  EXPECT_EQ(pageBufferBudgetBytes(), 32 * MiB);
  ::unsetenv("FERROLIN_CACHE_MB");
  EXPECT_EQ(pageBufferBudgetBytes(), 32 * MiB);
}

}  // namespace
}  // namespace ferrolin::platform
