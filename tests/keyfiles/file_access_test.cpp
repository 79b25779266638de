// Who may use the files the program writes: stations of several users share a data
// directory through its group, whatever the umask of the one who writes a file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "keyfiles/fileio.h"
#include "platform/files.h"
#include "support/file_bytes.h"
#include "support/scratch_dir.h"

namespace ferrolin::keyfiles {
namespace {

using testing_support::readFile;
using testing_support::ScratchDir;
using testing_support::writeFile;

struct stat statOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// A group this user may give a file other than its own (-1 when it has none).
int anotherGroup() {
  if (::geteuid() == 0) return 4321;
  std::vector<gid_t> groups(static_cast<std::size_t>(::getgroups(0, nullptr)) + 1);
  const int n = ::getgroups(static_cast<int>(groups.size()), groups.data());
  for (int i = 0; i < n; ++i)
    if (groups[static_cast<std::size_t>(i)] != ::getegid())
      return static_cast<int>(groups[static_cast<std::size_t>(i)]);
  return -1;
}

class UmaskOf {
 public:
  explicit UmaskOf(mode_t m) : old_(::umask(m)) {}
  ~UmaskOf() { ::umask(old_); }

 private:
  mode_t old_;
};

// A settings file saved at one station keeps the mode and group the shop gave it, under
// any umask; a new one gets the directory's group and its read and write bits only.
TEST(FileAccess, ReplacedFilesKeepTheirsAndNewOnesTakeTheDirectorys) {
  const int group = anotherGroup();
  struct {
    mode_t umask, dirMode, fileMode;  // fileMode 0: the file is new
    unsigned withheld;
    mode_t want;
  } const cases[] = {
      {022, 0770, 0660, 0, 0660},     // a user's umask would have made it 0644
      {077, 0775, 0664, 0, 0664},     //
      {000, 0755, 0640, 0, 0640},     // nor does an open umask widen it
      {022, 02770, 0, 0, 0660},       // new: the directory's bits, never execute
      {000, 0755, 0, 0, 0644},        //
      {077, 0777, 0, 0, 0666},        //
      {000, 0777, 0, S_IWOTH, 0664},  // the password file: never writable by others
      {000, 0777, 0666, S_IWOTH, 0664},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    const std::string path = dir.file("CLASS1.QVX");
    if (group >= 0) {
      ASSERT_EQ(::chown(dir.path().c_str(), static_cast<uid_t>(-1), group), 0);
    }
    ASSERT_EQ(::chmod(dir.path().c_str(), c.dirMode), 0);
    if (c.fileMode) {
      writeFile(path, "old");
      ASSERT_EQ(::chmod(path.c_str(), c.fileMode), 0);
      if (group >= 0) {
        ASSERT_EQ(::chown(path.c_str(), static_cast<uid_t>(-1), group), 0);
      }
    }
    UmaskOf mask(c.umask);
    ASSERT_EQ(replaceWholeFile(HostFileIo::instance(), path, "new", 3, nullptr, c.withheld), 0);
    const struct stat st = statOf(path);
    EXPECT_EQ(st.st_mode & 07777, c.want)
        << std::oct << c.umask << " " << c.dirMode << " " << c.fileMode;
    if (group >= 0) {
      EXPECT_EQ(static_cast<int>(st.st_gid), group);
    }
    EXPECT_EQ(readFile(path), "new");
  }
}

// The superuser (a restore or rebuild from root's cron) gives the file back to its owner.
TEST(FileAccess, TheSuperuserKeepsTheOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser may give a file away";
  ScratchDir dir;
  const std::string path = dir.file("INVNUM.QVX");
  writeFile(path, "1001\r\n");
  ASSERT_EQ(::chown(path.c_str(), 1234, 4321), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0660), 0);
  ASSERT_EQ(replaceWholeFile(HostFileIo::instance(), path, "1002\r\n", 6), 0);
  const struct stat st = statOf(path);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 4321u);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  // The copy a restore puts back, too.
  const std::string from = dir.file("backup-copy");
  writeFile(from, "1000\r\n");
  ASSERT_EQ(platform::copyFileCommitted(from, path, platform::accessFor(path)), 0);
  EXPECT_EQ(statOf(path).st_uid, 1234u);
  EXPECT_EQ(readFile(path), "1000\r\n");
}

// A file the service makes is never made through a link left in its place, and a copy
// never reads through one or waits on a FIFO.
TEST(FileAccess, NothingIsMadeOrCopiedThroughALink) {
  ScratchDir dir, elsewhere;
  const std::string target = elsewhere.file("shadow");
  writeFile(target, "secret");
  const std::string link = dir.file("Deleted.Dat");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  EXPECT_LT(HostFileIo::instance().open(link, FileIo::Mode::Create), 0);
  EXPECT_EQ(readFile(target), "secret");

  const std::string fifo = dir.file("PIPE");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  platform::FileAccess a;
  EXPECT_EQ(platform::copyFileCommitted(link, dir.file("copy"), a), ELOOP);
  EXPECT_EQ(platform::copyFileCommitted(fifo, dir.file("copy"), a), EINVAL);
  EXPECT_FALSE(std::filesystem::exists(dir.file("copy")));
  // A link put where the copy is made first is replaced, not written through.
  writeFile(dir.file("real"), "data");
  ASSERT_EQ(::symlink(target.c_str(), dir.file("copy.copying").c_str()), 0);
  ASSERT_EQ(platform::copyFileCommitted(dir.file("real"), dir.file("copy"), a), 0);
  EXPECT_EQ(readFile(dir.file("copy")), "data");
  EXPECT_EQ(readFile(target), "secret");
}

}  // namespace
}  // namespace ferrolin::keyfiles
