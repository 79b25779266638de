// The service, fileblocks and records: status codes, checks in their order, the files as
// bytes, names, counts, and the exit hook.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "keyfiles/checker.h"
#include "keyfiles_support.h"

namespace ferrolin::keyfiles::test {
namespace {

using Svc = ServiceFixture;

// The handle is null in the calls that take one, so the not-started check has to come before the
// handle check for the expected code to appear.
TEST(FileServiceStart, RefusesEverythingUntilStartedAndStartsOnce) {
  FileService files(FileServiceOptions{nullptr, 1u << 20, false});
  FileblockHandle h = nullptr;
  RecordRef r = 0;
  KeyString k;
  std::uint8_t buf[64] = {};
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"flush", [&] { files.flushAllFileblocks(); }},
      {"create", [&] { files.createFileblock("/tmp/x", 30, 0, KeyDescription{}); }},
      {"open", [&] { files.openFileblock(h, "/tmp/x", false, false, false, true); }},
      {"close", [&] { files.closeFileblock(h); }},
      {"add", [&] { files.addRecord(h, r, buf); }},
      {"read", [&] { files.readRecord(h, 1, buf); }},
      {"findKey", [&] { files.findKey(h, 1, r, k); }},
      {"lock", [&] { files.lockFileblock(h); }},
      {"stop", [&] { files.stopFileService(); }},
  };
  for (const auto& [name, call] : calls) {
    call();
    EXPECT_EQ(files.isamError(), codes::kNotStarted) << name;
    EXPECT_FALSE(files.fileServiceOk()) << name;
  }
  files.startFileService(false, 100000, 10);
  EXPECT_TRUE(files.fileServiceOk());
  // The second start is refused but does not disturb the running service: the stop after it
  // succeeds, and only the stop after that finds nothing started.
  files.startFileService(false, 100000, 10);
  EXPECT_EQ(files.isamError(), codes::kAlreadyStarted);
  files.stopFileService();
  EXPECT_TRUE(files.fileServiceOk());
  files.stopFileService();
  EXPECT_EQ(files.isamError(), codes::kNotStarted);
}

// The page buffers are what the budget leaves above minFreeHeap, less one byte, divided by 2472
// and rounded down. The first case gives 948575 / 2472 = 383. The second leaves exactly 19776,
// which is 8 buffers; one byte less in the third gives 7, below the minimum of 8, and the start
// fails.
TEST(FileServiceStart, SizesThePageBuffersFromTheBudget) {
  struct Case {
    std::size_t budget;
    std::int32_t minFreeHeap;
    std::int32_t buffers;  // 0: fails with 10000
  } cases[] = {
      {1u << 20, 100000, (1048576 - 100000 - 1) / 2472},
      {100000 + 8 * 2472 + 1, 100000, 8},
      {100000 + 8 * 2472, 100000, 0},  // not more than minFreeHeap + one buffer for the 8th
      {1u << 20, 0x40000000, 8},       // from 0x40000000 on: the minimum only
      {1u << 20, 0x40000000 + (1 << 20), 0},
  };
  for (const Case& c : cases) {
    // Each case needs a service of its own, since a started one refuses another start.
    FileService files(FileServiceOptions{nullptr, c.budget, false});
    std::int32_t got = files.startFileService(false, c.minFreeHeap, 10);
    if (c.buffers == 0) {
      // A start that fails leaves the service as if it had not been tried, so the stop is refused
      // as well.
      EXPECT_EQ(files.isamError(), codes::kTooFewPageBuffers) << c.budget;
      EXPECT_FALSE(files.started());
      files.stopFileService();
      EXPECT_EQ(files.isamError(), codes::kNotStarted);
    } else {
      EXPECT_TRUE(files.fileServiceOk());
      EXPECT_EQ(got, c.buffers) << c.budget;  // none in expanded memory: high word 0
    }
  }
}

// The texts are matched letter for letter, spelling included, so a reworded message fails here.
// Different codes may share a text, as 10055 and 10125 do, and a code without one, such as 9907 or
// 12345, gives an empty string.
TEST(ErrorTexts, GiveTheMessageOfEveryCode) {
  const std::pair<int, const char*> cases[] = {
      {9900, "Invalid path name"},
      {9903, "File not found"},
      {9908, "Invalid access code"},
      {10000, "Page buffer is smaller than MaxHeight"},
      {10001, "Serious I/O error occurred while in save mode"},
      {10009, "Serious I/O error occurred while in save mode"},
      {10010, "File defect, that can be corrected by rebuild"},
      {10020, "Record length less than 22 or more than 2147483647 bytes"},
      {10040, "Insufficient memory"},
      {10055, "Key too long"},
      {10125, "Key too long"},
      {10356, "Insufficient memory to allocate Fileblock"},
      {10135, "Record 0 must not be accessed"},
      {10150, "Too less handles for flush in net"},
      {10210, "No key found and no larger keys available"},
      {10245, "No smaller key found"},
      {10265, "Sequential access not allowed"},
      {10285, "Index empty"},
      {10323, "Close of fileblock not possible because of a not removeable lock"},
      {10337, "Record lock attempt failed because of insufficiant memory"},
      {10341, "Fileblock unlock attempt failed"},
      {10399, "A lock prevents the operation"},
      {10446, "Recursive call of Isam service"},
      {10460, "Reorganization aborted"},
      {0, ""},
      {9907, ""},
      {10343, ""},
      {12345, ""},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(FileService::errorText(code), text) << code;
}

// The class does not follow from the neighbourhood of a code: 9900 is in class 2, 9901 in class 4
// and 9903 in class 1. Callers act on the class, for example by retrying a commit that failed with
// class 2, so moving a code changes what they do.
TEST(ErrorTexts, ClassifyEveryCode) {
  const std::pair<int, int> cases[] = {
      {0, 0},     {9903, 1},  {10200, 1}, {10299, 1}, {10410, 1}, {9900, 2},  {10110, 2},
      {10306, 2}, {10330, 2}, {10332, 2}, {10335, 2}, {10355, 2}, {10397, 2}, {10399, 2},
      {10001, 3}, {10009, 3}, {10010, 4}, {10140, 4}, {10300, 4}, {10446, 4}, {9901, 4},
  };
  for (const auto& [code, cls] : cases) EXPECT_EQ(FileService::errorClassOf(code), cls) << code;
}

TEST_F(Svc, RefusesBadHandlesAndKeyNumbers) {
  FileblockHandle h = make("T", 30, {{5, false}});
  RecordRef r = 0;
  KeyString k = "A";
  files.lockFileblock(nullptr);
  EXPECT_EQ(files.isamError(), codes::kInvalidFileblock);
  // There is no fileblock behind this address, so the service has to recognise a bad handle by its
  // value and not by reading what it points to.
  int bogus = 0;
  files.lockFileblock(reinterpret_cast<FileblockHandle>(&bogus));
  EXPECT_EQ(files.isamError(), codes::kInvalidFileblock);
  FileblockHandle none = nullptr;
  files.closeFileblock(none);
  EXPECT_EQ(files.isamError(), codes::kInvalidFileblock);
  // The fileblock has one index and keys are numbered from 1, so 0 and 2 are the nearest numbers
  // on either side of the valid one.
  for (int key : {0, 2, -1}) {
    files.findKey(h, key, r, k);
    EXPECT_EQ(files.isamError(), codes::kInvalidKeyNumber) << key;
  }
  files.lockFileblock(h);
  EXPECT_TRUE(files.fileServiceOk());
  files.unlockFileblock(h);
  EXPECT_TRUE(files.fileServiceOk());
  EXPECT_EQ(files.stationNumber(h), 0);
  // Closing sets the caller's variable to null, so a second variable is needed to hold on to the
  // old handle. Closing through it reports that the fileblock is not open, while null and foreign
  // pointers are invalid; other calls such as addRecord report the old handle as invalid too.
  FileblockHandle copy = h;
  files.closeFileblock(h);
  EXPECT_EQ(h, nullptr);
  files.closeFileblock(copy);
  EXPECT_EQ(files.isamError(), codes::kNotOpen);
  files.addRecord(copy, r, k.data());
  EXPECT_EQ(files.isamError(), codes::kInvalidFileblock);
}

TEST_F(Svc, CreateChecksInOrderBeforeTouchingAnyFile) {
  KeyDescription kd;
  kd.set(1, 5, false);
  // The third case breaks both rules at once and expects the key count's code, which fixes the
  // order: the number of keys is checked before the record length.
  struct Case {
    std::int32_t length;
    int keys;
    IsamError code;
  } cases[] = {{21, 1, codes::kBadRecordLength},
               {30, 101, codes::kBadKeyCount},
               {21, 101, codes::kBadKeyCount}};
  for (const Case& c : cases) {
    files.createFileblock(base(), c.length, c.keys, kd);
    EXPECT_EQ(files.isamError(), c.code);
    EXPECT_FALSE(fileExists(base() + ".DAT"));
    EXPECT_FALSE(fileExists(base() + ".IX"));
  }
  for (int bad : {0, 31}) {
    // Key 1 is valid and only key 2 is wrong, so the lengths of both keys must be checked before
    // the first file is created. A check made key by key during creation would leave files behind.
    KeyDescription k2;
    k2.set(1, 5, false).set(2, bad, true);
    files.createFileblock(base(), 30, 2, k2);
    EXPECT_EQ(files.isamError(), codes::kBadKeyLength) << bad;
    EXPECT_FALSE(fileExists(base() + ".DAT"));
    EXPECT_FALSE(fileExists(base() + ".IX"));
  }
}

TEST_F(Svc, WithoutIndexesThereIsNoIndexFile) {
  // 22 is the shortest record length accepted, and a file without records is just its header
  // record, hence 22 bytes.
  files.createFileblock(base(), 22, 0, KeyDescription{});
  ASSERT_TRUE(files.fileServiceOk());
  EXPECT_EQ(readFile(base() + ".DAT").size(), 22u);
  EXPECT_FALSE(fileExists(base() + ".IX"));
  // A stray index file is never looked at.
  writeFile(base() + ".IX", {1, 2, 3});
  FileblockHandle h = nullptr;
  files.openFileblock(h, base(), false, false, false, true);
  ASSERT_TRUE(files.fileServiceOk());
  EXPECT_EQ(files.indexCount(h), 0);
  files.closeFileblock(h);
}

TEST_F(Svc, RepairOrderLayoutByteForByte) {
  FileblockHandle h =
      make("RO_File", 3597, {{6, false}, {20, true}, {17, true}, {9, true}, {8, true}});
  const std::string dat = base("RO_File") + ".DAT", ix = base("RO_File") + ".IX";
  // A new data file consists of record 0 alone, the header padded with zeros to the full record
  // length.
  std::vector<std::uint8_t> d = readFile(dat);
  ASSERT_EQ(d.size(), 3597u);
  // The header holds the first deleted record (-1 for none), the number of deleted records, the
  // highest record number, the record length and the number of indexes, four bytes each with the
  // low byte first. Byte 20 is the in-use mark.
  EXPECT_EQ(le32At(d, 0), -1);
  EXPECT_EQ(le32At(d, 4), 0);
  EXPECT_EQ(le32At(d, 8), 0);
  EXPECT_EQ(le32At(d, 12), 3597);
  EXPECT_EQ(le32At(d, 16), 5);
  EXPECT_EQ(d[20], 0);
  EXPECT_TRUE(std::all_of(d.begin() + 21, d.end(), [](std::uint8_t b) { return b == 0; }));
  std::vector<std::uint8_t> x = readFile(ix);
  ASSERT_EQ(x.size(), 6540u);
  // A page is 6 bytes of head plus 62 items, each of 9 bytes and the key's length. For length 6
  // that makes 6 + 62 * 15 = 936, and for length 20 it makes 6 + 62 * 29 = 1804. The five sizes
  // add up to 6540, one row of the index file.
  const int sizes[] = {936, 1804, 1618, 1122, 1060};
  std::size_t b = 0;
  // Row 0 holds one header page for each index, side by side, so b moves on by the size of the
  // page just checked. Offset 12 repeats that size, and byte 20 is 1 where duplicate keys are
  // allowed, which here is all but the first index.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(le32At(x, b + 0), -1);
    EXPECT_EQ(le32At(x, b + 4), 0);
    EXPECT_EQ(le32At(x, b + 8), 0);
    EXPECT_EQ(le32At(x, b + 12), sizes[i]);
    EXPECT_EQ(le32At(x, b + 16), 0);
    EXPECT_EQ(x[b + 20], i == 0 ? 0 : 1);
    EXPECT_EQ(le32At(x, b + 22), 0);
    b += static_cast<std::size_t>(sizes[i]);
  }
  std::vector<std::uint8_t> rec = record(3597, 'R');
  RecordRef r = 0;
  files.addRecord(h, r, rec.data());
  ASSERT_TRUE(files.fileServiceOk());
  EXPECT_EQ(r, 1);
  EXPECT_EQ(readFile(dat).size(), 3597u);  // nothing in place before the commit
  // Adding a record does not touch the indexes; keys are added by separate calls. Only index 2
  // gets one here, so the others stay empty.
  files.addKey(h, 2, r, "SMITH");
  files.flushAllFileblocks();
  ASSERT_TRUE(files.fileServiceOk());
  d = readFile(dat);
  // The header record and record 1, 3597 bytes each.
  EXPECT_EQ(d.size(), 7194u);
  EXPECT_EQ(d[20], 1);  // marked for the journal until its checkpoint
  EXPECT_TRUE(std::equal(rec.begin(), rec.end(), d.begin() + 3597));
  EXPECT_EQ(le32At(d, 8), 1);
  x = readFile(ix);
  // The file grows by a whole row of 6540 bytes although only index 2 needed a page, so page n of
  // an index starts at n * 6540 plus the sizes of the indexes before it.
  ASSERT_EQ(x.size(), 2 * 6540u);
  // Page 1 of index 2 in row 1: one item (record 1, leaf, "SMITH").
  std::size_t p = 6540 + 936;
  // p is 7476: one row, then the page of index 1. The page begins with a two-byte item count and a
  // four-byte page reference, 0 in a leaf. The item follows with its record number, another page
  // reference, the key's length in one byte and the key's characters.
  EXPECT_EQ(x[p] | x[p + 1] << 8, 1);
  EXPECT_EQ(le32At(x, p + 2), 0);
  EXPECT_EQ(le32At(x, p + 6), 1);
  EXPECT_EQ(le32At(x, p + 10), 0);
  EXPECT_EQ(x[p + 14], 5);
  EXPECT_EQ(
      std::string(x.begin() + static_cast<long>(p) + 15, x.begin() + static_cast<long>(p) + 20),
      "SMITH");
  // The header page of index 2 is in row 0, so it starts at 936 without the row offset that p
  // includes.
  EXPECT_EQ(le32At(x, 936 + 16), 1);  // root
  EXPECT_EQ(le32At(x, 936 + 8), 1);   // highest page
  EXPECT_EQ(le32At(x, 936 + 22), 1);  // entries
  files.closeFileblock(h);
  EXPECT_EQ(readFile(dat)[20], 0);  // checkpointed with the directory's last fileblock
  EXPECT_TRUE(checkFileblockFiles(base("RO_File")).clean());
}

TEST_F(Svc, DeletedRecordsAreReusedLastFirstAndChainedOnDisk) {
  FileblockHandle h = make("T", 30, {});
  std::vector<std::uint8_t> rec = record(30, 'x');
  RecordRef r = 0;
  for (int i = 1; i <= 6; ++i) {
    files.addRecord(h, r, rec.data());
    ASSERT_EQ(r, i);
  }
  // Each deletion puts its record at the head of the chain. Deleting 5 and then 3 gives 3, 5, end:
  // the header names 3, record 3 at byte 90 links to 5, and record 5 at byte 150 holds -1.
  files.deleteRecord(h, 5);
  files.deleteRecord(h, 3);
  ASSERT_TRUE(files.fileServiceOk());
  EXPECT_EQ(files.liveRecordCount(h), 4);
  EXPECT_EQ(files.deletedRecordCount(h), 2);
  // Slots include record 0 and deleted records: 6 added plus the header make 7, whatever was
  // deleted.
  EXPECT_EQ(files.recordSlotCount(h), 7);
  files.flushAllFileblocks();
  std::vector<std::uint8_t> d = readFile(base() + ".DAT");
  EXPECT_EQ(le32At(d, 0), 3);
  EXPECT_EQ(le32At(d, 4), 2);
  EXPECT_EQ(le32At(d, 3 * 30), 5);
  EXPECT_EQ(le32At(d, 5 * 30), -1);
  EXPECT_EQ(d[3 * 30 + 4], 'x');  // the rest of a deleted record stays
  // Reuse takes the head of the chain first, so 3 comes back before 5. With the chain used up, the
  // next record extends the file as number 7.
  for (RecordRef want : {3, 5, 7}) {
    files.addRecord(h, r, rec.data());
    EXPECT_EQ(r, want);
  }
  files.closeFileblock(h);
  EXPECT_TRUE(checkFileblockFiles(base()).clean());
}

TEST_F(Svc, RecordNumberChecks) {
  FileblockHandle h = make("T", 30, {});
  std::vector<std::uint8_t> rec = record(30, 'a'), back(30);
  RecordRef r = 0;
  files.addRecord(h, r, rec.data());
  files.addRecord(h, r, rec.data());
  // The cases run in order on one fileblock with records 1 and 2, and the order matters: the last
  // deletion of 2 fails only because the one before it succeeded. A code of 0 means success.
  // Record 0 may be read but not rewritten or deleted, and those two refusals have different
  // codes.
  struct Case {
    const char* what;
    std::function<void()> call;
    IsamError code;
  } cases[] = {
      {"rewrite 0", [&] { files.rewriteRecord(h, 0, rec.data()); }, codes::kRecordZero},
      {"rewrite past the end", [&] { files.rewriteRecord(h, 3, rec.data()); },
       codes::kBadRecordNumber},
      {"delete 0", [&] { files.deleteRecord(h, 0); }, codes::kBadRecordNumber},
      {"delete past the end", [&] { files.deleteRecord(h, 3); }, codes::kBadRecordNumber},
      {"read past the end", [&] { files.readRecord(h, 3, back.data()); }, codes::kReadError},
      {"read negative", [&] { files.readRecord(h, -1, back.data()); }, codes::kReadError},
      {"read 0", [&] { files.readRecord(h, 0, back.data()); }, 0},
      {"rewrite 2", [&] { files.rewriteRecord(h, 2, record(30, 'z').data()); }, 0},
      {"delete 2", [&] { files.deleteRecord(h, 2); }, 0},
      {"delete 2 again", [&] { files.deleteRecord(h, 2); }, codes::kBadRecordNumber},
  };
  for (const Case& c : cases) {
    c.call();
    EXPECT_EQ(files.isamError(), c.code) << c.what;
  }
  files.readRecord(h, 0, back.data());
  EXPECT_EQ(le32At(back, 12), 30);  // record 0 is the header record
  // Deleting record 2 freed its slot for reuse without shrinking the file, so three slots of 30
  // bytes remain and the size below is 90.
  EXPECT_EQ(files.recordSlotCount(h), 3);
  files.closeFileblock(h);
  EXPECT_EQ(readFile(base() + ".DAT").size(), 90u);
}

TEST_F(Svc, ReadingRecordsAtOnceGivesWhatReadingEachGives) {
  FileblockHandle h = make("T", 30, {});
  RecordRef r = 0;
  // The fills run from 'a' to 'e', which makes five records, numbers 1 to 5.
  for (std::uint8_t fill = 'a'; fill < 'f'; ++fill) files.addRecord(h, r, record(30, fill).data());
  files.deleteRecord(h, 2);  // a deleted slot is read as it stands, as readRecord reads it
  // A count that runs past the end is cut short without an error: from 4, a request for 10 gives
  // records 4 and 5, so 2. Only a start outside the file, such as 6 or -1, is an error, and then
  // nothing is read.
  struct Case {
    RecordRef from;
    std::int32_t count;
    std::int32_t read;
    IsamError code;
  } cases[] = {
      {1, 3, 3, 0},
      {0, 2, 2, 0},
      {4, 10, 2, 0},
      {5, 1, 1, 0},
      {6, 4, 0, codes::kReadError},
      {-1, 2, 0, codes::kReadError},
  };
  for (const Case& c : cases) {
    // The buffer is filled with 0xEE so that bytes written beyond the records reported as read
    // show up in the last check.
    std::vector<std::uint8_t> got(static_cast<std::size_t>(30 * c.count), 0xEE);
    EXPECT_EQ(files.readRecords(h, c.from, c.count, got.data()), c.read) << c.from;
    EXPECT_EQ(files.isamError(), c.code) << c.from;
    for (std::int32_t i = 0; i < c.read; ++i) {
      std::vector<std::uint8_t> one(30);
      files.readRecord(h, c.from + i, one.data());
      EXPECT_TRUE(std::equal(one.begin(), one.end(), got.begin() + 30 * i)) << c.from + i;
    }
    // Nothing past the records read is touched.
    EXPECT_TRUE(
        std::all_of(got.begin() + 30 * c.read, got.end(), [](auto b) { return b == 0xEE; }));
  }
  files.closeFileblock(h);
}

TEST_F(Svc, CheckedFormsRefuseABufferOfTheWrongSize) {
  FileblockHandle h = make("T", 30, {});
  std::vector<std::uint8_t> right(30, 0), wrong(29, 0);
  RecordRef r = 0;
  // The explicit span selects the overload that knows the buffer's size; a bare pointer, as used
  // elsewhere in these tests, carries no length to check.
  files.addRecord(h, r, std::span<const std::uint8_t>(wrong));
  EXPECT_EQ(files.isamError(), codes::kBadRecordLength);
  files.addRecord(h, r, std::span<const std::uint8_t>(right));
  EXPECT_TRUE(files.fileServiceOk());
  files.readRecord(h, 1, std::span<std::uint8_t>(wrong));
  EXPECT_EQ(files.isamError(), codes::kBadRecordLength);
  files.rewriteRecord(h, 1, std::span<const std::uint8_t>(wrong));
  EXPECT_EQ(files.isamError(), codes::kBadRecordLength);
  files.readRecord(h, 1, std::span<std::uint8_t>(right));
  EXPECT_TRUE(files.fileServiceOk());
  // The header and one record: the refused add took no slot.
  EXPECT_EQ(files.recordSlotCount(h), 2);
  files.closeFileblock(h);
}

TEST_F(Svc, FileNamesFollowTheNamingRules) {
  std::filesystem::create_directory(dir.file("my data"));
  KeyDescription kd;
  kd.set(1, 4, false);
  // Blanks are dropped from the file's name but kept in its directory, as in "my data". Only the
  // last extension is replaced, so A.B.C becomes A.B.DAT. A semicolon separates the path of the
  // data file from that of the index file, which lets the two lie in different directories.
  struct Case {
    std::string name, data, index;
  } cases[] = {
      {dir.file("my data/RO File"), dir.file("my data/ROFile.DAT"), dir.file("my data/ROFile.IX")},
      {dir.file("PARTS1.OLD"), dir.file("PARTS1.DAT"), dir.file("PARTS1.IX")},
      {dir.file("A.B.C"), dir.file("A.B.DAT"), dir.file("A.B.IX")},
      {dir.file("D1") + ";" + dir.file("my data/I 1"), dir.file("D1.DAT"),
       dir.file("my data/I1.IX")},
  };
  for (const Case& c : cases) {
    files.createFileblock(c.name, 30, 1, kd);
    ASSERT_TRUE(files.fileServiceOk()) << c.name;
    EXPECT_TRUE(fileExists(c.data)) << c.data;
    EXPECT_TRUE(fileExists(c.index)) << c.index;
    FileblockHandle h = nullptr;
    files.openFileblock(h, c.name, false, false, false, true);
    EXPECT_TRUE(files.fileServiceOk()) << c.name;
    files.closeFileblock(h);
  }
  // Found whatever the letter case on disk.
  std::filesystem::rename(dir.file("PARTS1.DAT"), dir.file("parts1.dat"));
  std::filesystem::rename(dir.file("PARTS1.IX"), dir.file("Parts1.ix"));
  FileblockHandle h = nullptr;
  files.openFileblock(h, dir.file("PARTS1"), false, false, false, true);
  EXPECT_TRUE(files.fileServiceOk());
  files.closeFileblock(h);
}

TEST_F(Svc, ReadOnlyFileblockRefusesChanges) {
  FileblockHandle h = make("T", 30, {{5, false}});
  RecordRef r = 0;
  // The record and its key are stored while the fileblock is still writable, so that the lookup
  // under read-only access has something to find.
  files.addRecord(h, r, record(30, 'a').data());
  files.addKey(h, 1, r, "K");
  files.closeFileblock(h);
  std::vector<std::uint8_t> before = readFile(base() + ".DAT");
  files.openFileblock(h, base(), false, true, true, true);  // allReadOnly forces read-only
  ASSERT_TRUE(files.fileServiceOk());
  std::vector<std::uint8_t> rec = record(30, 'b');
  files.addRecord(h, r, rec.data());
  EXPECT_EQ(files.isamError(), codes::kLockPrevents);
  files.rewriteRecord(h, 1, rec.data());
  EXPECT_EQ(files.isamError(), codes::kLockPrevents);
  files.deleteRecord(h, 1);
  EXPECT_EQ(files.isamError(), codes::kLockPrevents);
  files.addKey(h, 1, 2, "L");
  EXPECT_EQ(files.isamError(), codes::kLockPrevents);
  files.findKey(h, 1, r, "K");
  EXPECT_TRUE(files.fileServiceOk());
  EXPECT_EQ(r, 1);
  files.closeFileblock(h);
  EXPECT_TRUE(files.fileServiceOk());
  // The whole file is compared, including the in-use mark at byte 20, so opening and closing
  // read-only must not leave a trace in it either.
  EXPECT_EQ(readFile(base() + ".DAT"), before);
}

TEST(FileServiceExit, StopAndTheExitHookWriteBackAndCloseEverything) {
  ScratchDir dir;
  for (bool viaStop : {true, false}) {
    // The two rounds share the directory, so each has its own name and creates its tables afresh.
    const std::string b = dir.file(viaStop ? "S" : "D");
    {
      FileService files(FileServiceOptions{nullptr, 1u << 20, false});
      files.startFileService(false, 100000, 10);
      KeyDescription kd;
      kd.set(1, 10, true);
      files.createFileblock(b, 30, 1, kd);
      FileblockHandle h = nullptr;
      files.openFileblock(h, b, false, false, false, true);
      std::vector<std::uint8_t> rec(30, 0);
      for (int i = 0; i < 200; ++i) {
        RecordRef r = 0;
        files.addRecord(h, r, rec.data());
        // The 200 entries fall on seven keys, K0 to K6, with 28 or 29 entries each, so index 1 was
        // described with duplicates allowed.
        files.addKey(h, 1, r, "K" + std::to_string(i % 7));
      }
      ASSERT_TRUE(files.fileServiceOk());
      EXPECT_EQ(readFile(b + ".DAT").size(), 30u);  // nothing in place before the commit
      // The fileblock is still open with its changes held back in both rounds. Here stop has to
      // write and close it; in the other round that is left to the destructor at the end of the
      // block.
      if (viaStop) {
        files.stopFileService();
        EXPECT_TRUE(files.fileServiceOk());
        EXPECT_FALSE(files.started());
      }
    }  // the destructor is the exit hook
    EXPECT_EQ(readFile(b + ".DAT")[20], 0);
    CheckReport rep = checkFileblockFiles(b);
    EXPECT_TRUE(rep.clean()) << (rep.defects.empty() ? "" : rep.defects.front());
    ASSERT_EQ(rep.indexes.size(), 1u);
    EXPECT_EQ(rep.indexes[0].entriesFound, 200);
  }
}

// A file access that calls back into the service while a write is in progress.
class ReenteringIo : public HostFileIo {
 public:
  // The call back is made only while both files and h are set, so a test can let the setup's own
  // writes pass before setting them.
  FileService* files = nullptr;
  FileblockHandle h = nullptr;
  IsamError seen = 0;
  long long write(int handle, const void* buf, std::size_t n, long long off) override {
    if (files && h) {
      RecordRef r = 0;
      KeyString k;
      files->findKeyAtLeast(h, 1, r, k);
      // The status is taken at once, as the outer call will replace it when it ends.
      seen = files->isamError();
      // Clearing the pointer limits this to one call, made during the first write after arming;
      // later writes go straight to the host.
      files = nullptr;
    }
    return HostFileIo::write(handle, buf, n, off);
  }
};

TEST(FileServiceGuard, RefusesACallMadeWhileAnotherIsInProgress) {
  ScratchDir dir;
  // Declared before the service, which keeps a pointer to it and may write until it is destroyed.
  ReenteringIo io;
  FileService files(FileServiceOptions{&io, 1u << 20, false});
  files.startFileService(false, 100000, 10);
  KeyDescription kd;
  kd.set(1, 5, false);
  files.createFileblock(dir.file("G"), 30, 1, kd);
  FileblockHandle h = nullptr;
  files.openFileblock(h, dir.file("G"), false, false, false, true);
  // Set only now because creating and opening also go through this disk, and h has no value to
  // call with until the open has returned.
  io.h = h;
  io.files = &files;
  RecordRef r = 0;
  std::vector<std::uint8_t> rec(30, 0);
  files.addRecord(h, r, rec.data());
  files.flushAllFileblocks();  // the write, at the commit
  EXPECT_EQ(io.seen, codes::kRecursiveCall);
  EXPECT_TRUE(files.fileServiceOk());  // the outer call ends with its own status
  EXPECT_EQ(r, 1);
  files.closeFileblock(h);
  EXPECT_TRUE(files.fileServiceOk());
}

}  // namespace
}  // namespace ferrolin::keyfiles::test
