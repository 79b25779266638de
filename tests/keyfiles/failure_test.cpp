// Damaged files, dialog files and failing writes: always a status code, never a crash, and
// nothing on disk made worse than the in-use mark says.
#include <filesystem>

#include "keyfiles/checker.h"
#include "keyfiles_support.h"

namespace ferrolin::keyfiles::test {
namespace {

class Damaged : public ServiceFixture {
 public:
  // A small closed fileblock with one 10-character unique index holding n keys.
  void build(int n = 100) {
    FileblockHandle h = make("T", 30, {{10, false}});
    for (int i = 0; i < n; ++i) {
      RecordRef r = 0;
      files.addRecord(h, r, record(30, 'a').data());
      files.addKey(h, 1, r, "K" + std::to_string(1000 + i));
    }
    files.closeFileblock(h);
    ASSERT_TRUE(files.fileServiceOk());
  }
  IsamError open(bool readOnly = false) {
    files.openFileblock(h, base(), readOnly, false, false, true);
    return files.isamError();
  }
  std::string dat() const { return base() + ".DAT"; }
  std::string ix() const { return base() + ".IX"; }
  std::string dia() const { return base() + ".DIA"; }
  static constexpr std::size_t P = 62 * 19 + 6;  // 1184
  FileblockHandle h = nullptr;
};

TEST_F(Damaged, OpenRefusesBrokenFiles) {
  struct Case {
    const char* what;
    std::function<void(Damaged&)> damage;
    IsamError code;
  } cases[] = {
      {"missing data file", [](Damaged& d) { std::filesystem::remove(d.dat()); },
       codes::kFileNotFound},
      {"missing index file", [](Damaged& d) { std::filesystem::remove(d.ix()); },
       codes::kFileDefect},
      {"data file shorter than its header",
       [](Damaged& d) { std::filesystem::resize_file(d.dat(), 20); }, codes::kReadError},
      {"in-use mark set", [](Damaged& d) { patchFile(d.dat(), 20, {1}); }, codes::kFileDefect},
      {"more than 100 indexes", [](Damaged& d) { patchFile(d.dat(), 16, {101}); },
       codes::kTooManyKeys},
      {"page size 940",
       [](Damaged& d) {
         patchFile(d.ix(), 12, {0xAC, 0x03, 0, 0});
       },
       codes::kBadPageSize},
      {"page size 564",
       [](Damaged& d) {
         patchFile(d.ix(), 12, {0x34, 0x02, 0, 0});
       },
       codes::kMaxKeyLenTooSmall},
      {"page size 2486",
       [](Damaged& d) {
         patchFile(d.ix(), 12, {0xB6, 0x09, 0, 0});
       },
       codes::kMaxKeyLenTooSmall},
      {"negative page size",
       [](Damaged& d) {
         patchFile(d.ix(), 12, {0xFF, 0xFF, 0xFF, 0xFF});
       },
       codes::kBadPageSize},
      {"index header cut off", [](Damaged& d) { std::filesystem::resize_file(d.ix(), 10); },
       codes::kReadError},
      {"record length 0",
       [](Damaged& d) {
         patchFile(d.dat(), 12, {0, 0, 0, 0});
       },
       codes::kFileDefect},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    build(3);
    c.damage(*this);
    EXPECT_EQ(open(), c.code);
    EXPECT_EQ(h, nullptr);
  }
}

TEST_F(Damaged, DamagedPagesGiveStatusCodesNotCrashes) {
  struct Case {
    const char* what;
    std::size_t offset;  // in page 1 of the index (row 1)
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"item count 0", 0, {0, 0}},
      {"item count 200", 0, {200, 0}},
      {"child beyond the last page", 2, {0x7F, 0, 0, 0}},
      {"key longer than the index allows", 6 + 8, {0xFF}},
      {"child pointing to itself", 2, {1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    build(100);
    // Every page is damaged in turn; each must end in a status code.
    std::int32_t highest = le32At(readFile(ix()), 8);
    for (std::int32_t page = 1; page <= highest; ++page) {
      build(100);
      patchFile(ix(), static_cast<long long>(page) * P + static_cast<long long>(c.offset), c.bytes);
      ASSERT_EQ(open(), 0);
      RecordRef r = 0;
      KeyString k = "K1050";
      files.findKey(h, 1, r, k);
      files.rewindIndex(h, 1);
      int steps = 0;
      for (; steps < 300; ++steps) {
        files.nextKey(h, 1, r, k);
        if (!files.fileServiceOk()) break;
      }
      EXPECT_LT(steps, 300);
      EXPECT_TRUE(files.isamError() == codes::kNoLargerKey ||
                  files.isamError() == codes::kConsistency)
          << files.isamError();
      files.addKey(h, 1, 999, "K0");
      files.deleteKey(h, 1, 0, "K1042");
      files.closeFileblock(h);
      if (h) {
        // A failed close keeps the fileblock; the service still ends cleanly.
        files.stopFileService();
        files.startFileService(false, 100000, 10);
        h = nullptr;
      }
    }
  }
}

TEST_F(Damaged, BrokenChainsAreRefused) {
  build(5);
  ASSERT_EQ(open(), 0);
  files.deleteRecord(h, 2);
  files.closeFileblock(h);
  patchFile(dat(), 2 * 30, {0x40, 0, 0, 0});  // record 2 links to record 64
  ASSERT_EQ(open(), 0);
  RecordRef r = 0;
  std::vector<std::uint8_t> rec = record(30, 'n');
  files.addRecord(h, r, rec.data());
  EXPECT_EQ(files.isamError(), codes::kConsistency);
  EXPECT_EQ(files.deletedRecordCount(h), 1);
  files.closeFileblock(h);
  // A chain head beyond the last record is a damaged header: refused at open.
  patchFile(dat(), 0, {0x09, 0, 0, 0});
  EXPECT_EQ(open(), codes::kFileDefect);
}

TEST_F(Damaged, DialogFileAtOpen) {
  build(3);
  // Empty (1 byte) and the networked writer's layout are clean: no replay, then removed.
  for (std::vector<std::uint8_t> clean :
       {std::vector<std::uint8_t>{7}, std::vector<std::uint8_t>{0, 0xD0, 0x07, 0}}) {
    writeFile(dia(), clean);
    std::vector<std::uint8_t> before = readFile(ix());
    ASSERT_EQ(open(), 0);
    EXPECT_FALSE(fileExists(dia()));
    files.closeFileblock(h);
    EXPECT_EQ(readFile(ix()), before);
  }
  // Read-only with a journal: refused, the journal kept.
  writeFile(dia(), {0, 0xD0, 0x07, 0, 0, 0});
  EXPECT_EQ(open(true), codes::kDialogReadOnly);
  EXPECT_TRUE(fileExists(dia()));
  // An unknown tag.
  writeFile(dia(), {0, 0x39, 0x05});
  EXPECT_EQ(open(), codes::kRepairFailed);
}

TEST_F(Damaged, JournalReplayRestoresBeforeImages) {
  build(3);
  std::vector<std::uint8_t> ixBefore = readFile(ix()), datBefore = readFile(dat());
  ASSERT_EQ(open(), 0);
  files.deleteKey(h, 1, 0, "K1001");
  files.deleteRecord(h, 2);
  files.closeFileblock(h);
  // The journal a save-mode writer would have left: the page and both headers as they were.
  std::vector<std::uint8_t> j = {0x55};
  auto word = [&](int v) {
    j.push_back(static_cast<std::uint8_t>(v));
    j.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  auto bytes = [&](const std::vector<std::uint8_t>& from, std::size_t off, std::size_t n) {
    j.insert(j.end(), from.begin() + static_cast<long>(off),
             from.begin() + static_cast<long>(off + n));
  };
  int n = ixBefore[P] | ixBefore[P + 1] << 8;
  word(n);
  word(1);
  word(0);
  bytes(ixBefore, P + 6, static_cast<std::size_t>(n) * 19);
  j.insert(j.end(), {1, 0, 0, 0});
  bytes(ixBefore, P + 2, 4);
  word(1000);
  word(1);
  bytes(ixBefore, 0, 26);
  j.insert(j.end(), {0xFE, 0xFF, 0xFF, 0xFF});
  word(1000);
  word(0);
  bytes(datBefore, 0, 21);
  j.insert(j.end(), 5, 0);
  j.insert(j.end(), {0xFE, 0xFF, 0xFF, 0xFF});
  word(2000);
  writeFile(dia(), j);
  ASSERT_EQ(open(), 0);
  EXPECT_FALSE(fileExists(dia()));
  RecordRef r = 0;
  files.findKey(h, 1, r, "K1001");
  EXPECT_TRUE(files.fileServiceOk());
  EXPECT_EQ(files.deletedRecordCount(h), 0);
  EXPECT_EQ(files.indexKeyCount(h, 1), 3);
  files.closeFileblock(h);
  EXPECT_TRUE(checkFileblockFiles(base()).clean());
}

TEST_F(Damaged, JournalWithBadRecordsFails) {
  auto le = [](std::int32_t v, int n) {
    std::vector<std::uint8_t> b;
    for (int i = 0; i < n; ++i) b.push_back(i < 4 ? static_cast<std::uint8_t>(v >> (8 * i)) : 0);
    return b;
  };
  auto cat = [](std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> j = {0};
    for (const auto& p : parts) j.insert(j.end(), p.begin(), p.end());
    return j;
  };
  const std::vector<std::uint8_t> item(19, 0);
  // Well-formed records naming places beyond the ends of the files.
  const auto farPage = cat({le(1, 2), le(1, 2), le(0, 2), item, le(100000, 4), le(0, 4)});
  const auto farHighestPage = cat({le(1000, 2), le(1, 2), le(-1, 4), le(0, 4), le(100000, 4),
                                   le(int(P), 4), le(1, 4), le(0, 2), le(3, 4), le(-2, 4)});
  const auto farHighestRecord = cat({le(1000, 2), le(0, 2), le(-1, 4), le(0, 4), le(1000000, 4),
                                     le(30, 4), le(1, 4), le(0, 1), le(0, 5), le(-2, 4)});
  const std::vector<std::vector<std::uint8_t>> journals = {
      {0, 0xE8, 0x03, 9, 0},           // header record of an index that is not there
      {0, 0x01, 0x00, 5, 0, 0, 0},     // page record of index 5
      {0, 0xE8, 0x03, 0, 0, 1, 2, 3},  // header record cut short
      farPage,
      farHighestPage,
      farHighestRecord,
  };
  for (const auto& j : journals) {
    build(3);
    const auto ixBefore = readFile(ix()), datBefore = readFile(dat());
    writeFile(dia(), j);
    EXPECT_EQ(open(), codes::kRepairFailed);
    EXPECT_EQ(readFile(ix()).size(), ixBefore.size());
    EXPECT_EQ(readFile(dat()).size(), datBefore.size());
    std::filesystem::remove(dia());
  }
}

class FailingWrites : public ServiceFixture {
 public:
  // Eight buffers, so pages go out often; the in-use mark protocol without the journal.
  FailingWrites() : ServiceFixture(0, true, false) {}

 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    h = make("W", 30, {{10, false}, {5, true}});
  }
  void addOne(int i) {
    RecordRef r = 0;
    files.addRecord(h, r, record(30, 'w').data());
    ASSERT_TRUE(files.fileServiceOk()) << files.isamError();
    files.addKey(h, 1, r, key(i));
    ASSERT_TRUE(files.fileServiceOk()) << files.isamError();
    files.addKey(h, 2, r, std::to_string(i % 50));
    ASSERT_TRUE(files.fileServiceOk()) << files.isamError();
  }
  // Keys spread over the whole index, so changes touch many pages.
  static std::string key(int i) { return "K" + std::to_string(100000 + (i * 7919) % 100000); }
  bool isIndex(const std::string& p) const {
    return p.size() > 3 && p.substr(p.size() - 3) == ".IX";
  }
  bool isData(const std::string& p) const {
    return p.size() > 4 && p.substr(p.size() - 4) == ".DAT";
  }
  CheckReport check() { return checkFileblockFiles(base("W")); }
  FileblockHandle h = nullptr;
};

TEST_F(FailingWrites, AFailedWriteIsReportedAndLeavesNothingHalfDone) {
  for (int i = 0; i < 3000; ++i) ASSERT_NO_FATAL_FAILURE(addOne(i));
  files.flushAllFileblocks();
  ASSERT_TRUE(files.fileServiceOk());
  // Every index page write fails from now on: changes go on until a page must leave the
  // buffers, then each fails with the write's status and changes nothing.
  io.failWrite = [&](const std::string& p, long long, std::size_t) { return isIndex(p); };
  int failures = 0;
  std::int32_t count1 = files.indexKeyCount(h, 1);
  for (int i = 3000; i < 4000; ++i) {
    files.addKey(h, 1, 5000 + i, key(i));
    if (files.fileServiceOk()) {
      ++count1;
    } else {
      EXPECT_EQ(files.isamError(), codes::kDriveNotReady);  // EIO
      ++failures;
    }
    files.deleteKey(h, 1, 0, key(i - 300));
    if (files.fileServiceOk()) --count1;
  }
  EXPECT_GT(failures, 0);
  EXPECT_EQ(files.indexKeyCount(h, 1), count1);
  files.flushAllFileblocks();
  EXPECT_EQ(files.isamError(), codes::kDriveNotReady);
  EXPECT_EQ(readFile(base("W") + ".DAT")[20], 1);  // still marked in use
  files.closeFileblock(h);
  EXPECT_NE(h, nullptr);  // stays open
  // The disk comes back: everything in memory was sound and goes out whole once the caller
  // flushes (a close alone would leave the mark: the caller's change may be half made).
  io.failWrite = nullptr;
  files.flushAllFileblocks();
  ASSERT_TRUE(files.fileServiceOk());
  files.closeFileblock(h);
  ASSERT_TRUE(files.fileServiceOk());
  CheckReport rep = check();
  for (const auto& d : rep.defects) ADD_FAILURE() << d;
  EXPECT_EQ(rep.indexes[0].entriesFound, count1);
}

TEST_F(FailingWrites, RecordWritesThatFailChangeNoCounts) {
  for (int i = 0; i < 5; ++i) ASSERT_NO_FATAL_FAILURE(addOne(i));
  files.deleteRecord(h, 3);
  files.flushAllFileblocks();
  struct Case {
    const char* what;
    int err;
    IsamError code;
  } cases[] = {
      {"disk full", ENOSPC, codes::kUndefinedError},
      {"medium gone", EIO, codes::kDriveNotReady},
      {"bad handle", EBADF, codes::kInvalidHandle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    files.flushAllFileblocks();
    ASSERT_TRUE(files.fileServiceOk());
    io.failErrno = c.err;
    // The in-use mark itself cannot be written.
    io.failWrite = [&](const std::string& p, long long off, std::size_t) {
      return isData(p) && off == 20;
    };
    RecordRef r = 0;
    files.addRecord(h, r, record(30, 'x').data());
    EXPECT_EQ(files.isamError(), c.code);
    files.addKey(h, 1, 77, "NEWKEY");
    EXPECT_EQ(files.isamError(), c.code);
    // The record write fails, into a reused slot and at the end.
    io.failWrite = [&](const std::string& p, long long, std::size_t n) {
      return isData(p) && n == 30;
    };
    files.addRecord(h, r, record(30, 'x').data());  // slot 3
    EXPECT_EQ(files.isamError(), c.code);
    EXPECT_EQ(files.deletedRecordCount(h), 1);
    EXPECT_EQ(files.recordSlotCount(h), 6);
    files.rewriteRecord(h, 1, record(30, 'y').data());
    EXPECT_EQ(files.isamError(), c.code);
    io.failWrite = nullptr;
  }
  RecordRef r = 0;
  files.addRecord(h, r, record(30, 'x').data());
  EXPECT_EQ(r, 3);
  files.addRecord(h, r, record(30, 'x').data());
  EXPECT_EQ(r, 6);
  files.flushAllFileblocks();
  files.closeFileblock(h);
  ASSERT_TRUE(files.fileServiceOk());
  EXPECT_EQ(readFile(base("W") + ".DAT").size(), 7u * 30);
  EXPECT_TRUE(check().clean());
}

TEST_F(FailingWrites, AShortWriteIsAWriteError) {
  struct ShortIo : FaultyIo {
    bool on = false;
    long long write(int handle, const void* buf, std::size_t n, long long off) override {
      if (on && n > 1) return HostFileIo::write(handle, buf, 0, off);
      return FaultyIo::write(handle, buf, n, off);
    }
  };
  ScratchDir d;
  ShortIo sio;
  FileService fs(FileServiceOptions{&sio, 1u << 20, false, 0, false});
  fs.startFileService(false, 100000, 10);
  fs.createFileblock(d.file("S"), 30, 0, KeyDescription{});
  FileblockHandle s = nullptr;
  fs.openFileblock(s, d.file("S"), false, false, false, true);
  sio.on = true;
  RecordRef r = 0;
  std::vector<std::uint8_t> rec(30, 0);
  fs.addRecord(s, r, rec.data());
  EXPECT_EQ(fs.isamError(), codes::kWriteError);
  EXPECT_EQ(fs.recordSlotCount(s), 1);
  sio.on = false;
  // Closed at once, the mark stays: the caller never said its change was complete.
  fs.closeFileblock(s);
  EXPECT_TRUE(fs.fileServiceOk());
  EXPECT_EQ(readFile(d.file("S") + ".DAT")[20], 1);
}

TEST_F(FailingWrites, FailedCommitKeepsTheMark) {
  for (int i = 0; i < 20; ++i) ASSERT_NO_FATAL_FAILURE(addOne(i));
  FileService& fs = files;
  (void)fs;
  // commitToDisk is off in the fixture; a service with commits on sees the failure.
  ScratchDir d;
  FaultyIo cio;
  FileService committed(FileServiceOptions{&cio, 1u << 20, true, 0, false});
  committed.startFileService(false, 100000, 10);
  KeyDescription kd;
  kd.set(1, 5, false);
  committed.createFileblock(d.file("C"), 30, 1, kd);
  FileblockHandle c = nullptr;
  committed.openFileblock(c, d.file("C"), false, false, false, true);
  RecordRef r = 0;
  std::vector<std::uint8_t> rec(30, 0);
  committed.addRecord(c, r, rec.data());
  committed.addKey(c, 1, r, "A");
  cio.failCommit = true;
  committed.flushAllFileblocks();
  EXPECT_EQ(committed.isamError(), codes::kDriveNotReady);
  EXPECT_EQ(readFile(d.file("C.DAT"))[20], 1);
  cio.failCommit = false;
  committed.flushAllFileblocks();
  EXPECT_TRUE(committed.fileServiceOk());
  EXPECT_EQ(readFile(d.file("C.DAT"))[20], 0);
  committed.closeFileblock(c);
  EXPECT_TRUE(checkFileblockFiles(d.file("C")).clean());
}

}  // namespace
}  // namespace ferrolin::keyfiles::test
