// Index operations: key order, duplicates, search and stepping semantics, and the tree's
// shape on disk.
#include "keyfiles/checker.h"
#include "keyfiles_support.h"

namespace ferrolin::keyfiles::test {
namespace {

class Index : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    h = make("T", 30, {{10, false}, {10, true}, {30, false}});
  }
  void add(int k, RecordRef r, const std::string& key) {
    files.addKey(h, k, r, key);
    ASSERT_TRUE(files.fileServiceOk()) << files.isamError() << " adding " << key;
  }
  // (key, record) of the next/previous step, or the status code as key.
  std::pair<std::string, RecordRef> step(int k, bool forward, RecordRef r = 0,
                                         const std::string& from = "") {
    KeyString key = from;
    if (forward)
      files.nextKey(h, k, r, key);
    else
      files.previousKey(h, k, r, key);
    if (!files.fileServiceOk()) return {std::to_string(files.isamError()), 0};
    return {key.str(), r};
  }
  FileblockHandle h = nullptr;
};

TEST_F(Index, EmptyIndexGivesItsNotFoundCodes) {
  RecordRef r = 0;
  KeyString k = "A";
  files.findKey(h, 1, r, k);
  EXPECT_EQ(files.isamError(), codes::kNoMatchingKey);
  files.findKeyAtLeast(h, 1, r, k);
  EXPECT_EQ(files.isamError(), codes::kNoKeyAtLeast);
  files.rewindIndex(h, 1);
  EXPECT_EQ(step(1, true).first, "10250");
  EXPECT_EQ(step(1, false).first, "10260");
  files.deleteKey(h, 1, 1, "A");
  EXPECT_EQ(files.isamError(), codes::kKeyToDeleteNotFound);
  EXPECT_EQ(files.indexKeyCount(h, 1), 0);
  EXPECT_EQ(files.treeHeight(h, 1), 0);
}

TEST_F(Index, KeysSortBytewiseUnsignedShorterFirst) {
  const char* keys[] = {"b", "", "\xE9", "ab", "a", "B", "abc", "a\x01"};
  RecordRef r = 1;
  for (const char* k : keys) add(1, r++, k);
  files.rewindIndex(h, 1);
  std::vector<std::string> got;
  for (;;) {
    auto [k, ref] = step(1, true);
    if (k == "10250") break;
    got.push_back(k);
  }
  std::vector<std::string> want = {"", "B", "a", "a\x01", "ab", "abc", "b", "\xE9"};
  EXPECT_EQ(got, want);
}

TEST_F(Index, DuplicatesAreOrderedByRecordNumber) {
  add(2, 9, "SMITH");
  add(2, 4, "SMITH");
  add(2, -3, "JONES");
  add(2, 7, "SMITH");
  files.addKey(h, 2, 4, "SMITH");
  EXPECT_EQ(files.isamError(), codes::kDuplicateKey);
  RecordRef r = 0;
  files.findKey(h, 2, r, "SMITH");
  ASSERT_TRUE(files.fileServiceOk());
  EXPECT_EQ(r, 4);
  EXPECT_EQ(step(2, true), std::make_pair(std::string("SMITH"), 7));
  EXPECT_EQ(step(2, true), std::make_pair(std::string("SMITH"), 9));
  EXPECT_EQ(step(2, true).first, "10250");
  // keyExists: any record with r = 0, the exact pair otherwise; the position does not move.
  files.findKey(h, 2, r, "SMITH");
  EXPECT_TRUE(files.keyExists(h, 2, 0, "SMITH"));
  EXPECT_TRUE(files.keyExists(h, 2, 7, "SMITH"));
  EXPECT_FALSE(files.keyExists(h, 2, 5, "SMITH"));
  EXPECT_FALSE(files.keyExists(h, 2, 0, "SMIT"));
  EXPECT_TRUE(files.fileServiceOk());
  EXPECT_EQ(step(2, true), std::make_pair(std::string("SMITH"), 7));
  // A unique index: the key alone counts.
  add(1, 5, "K");
  files.addKey(h, 1, 6, "K");
  EXPECT_EQ(files.isamError(), codes::kDuplicateKey);
  EXPECT_TRUE(files.keyExists(h, 1, 99, "K"));
}

TEST_F(Index, KeyLengthLimits) {
  files.addKey(h, 1, 1, "ELEVENCHARS");
  EXPECT_EQ(files.isamError(), codes::kKeyTooLong);
  add(1, 1, "TENCHARSXX");
  RecordRef r = 0;
  files.findKey(h, 1, r, "TENCHARSXXY");  // longer than the index's keys: never found
  EXPECT_EQ(files.isamError(), codes::kNoMatchingKey);
  // A key over 30 characters is cut to 30 first.
  std::string k35(35, 'Q');
  k35[29] = 'E';
  add(3, 2, k35);
  files.findKey(h, 3, r, k35.substr(0, 30));
  EXPECT_TRUE(files.fileServiceOk());
  KeyString got = "";
  files.findKeyAtLeast(h, 3, r, got);
  EXPECT_EQ(got.str(), k35.substr(0, 30));
  // The empty key is a key and sorts first.
  add(1, 3, "");
  files.rewindIndex(h, 1);
  EXPECT_EQ(step(1, true), std::make_pair(std::string(""), 3));
}

TEST_F(Index, FindAndStepSemantics) {
  add(1, 10, "B");
  add(1, 20, "D");
  add(1, 30, "F");
  RecordRef r = 0;
  KeyString k = "C";
  files.findKeyAtLeast(h, 1, r, k);
  EXPECT_TRUE(files.fileServiceOk());
  EXPECT_EQ(k.str(), "D");
  EXPECT_EQ(r, 20);
  k = "G";
  files.findKeyAtLeast(h, 1, r, k);
  EXPECT_EQ(files.isamError(), codes::kNoKeyAtLeast);
  // A failed findKey in a unique index leaves the position where the key would be: a walk
  // goes on from the key searched for (a listing whose start key is missing loses nothing).
  struct After {
    const char* searched;
    bool forward;
    const char* got;
  } afterMiss[] = {{"C", true, "D"},      {"C", false, "B"}, {"A", true, "B"},
                   {"A", false, "10260"}, {"G", false, "F"}, {"G", true, "10250"}};
  for (const After& a : afterMiss) {
    files.findKey(h, 1, r, a.searched);
    EXPECT_EQ(files.isamError(), codes::kNoMatchingKey);
    EXPECT_EQ(step(1, a.forward).first, a.got) << a.searched << (a.forward ? " next" : " prev");
  }
  // Past the end: 10250, then the walk starts again at the first entry.
  EXPECT_EQ(step(1, true).first, "B");
  EXPECT_EQ(step(1, false).first, "10260");
  EXPECT_EQ(step(1, false).first, "F");
  // After a change the position is gone: the walk goes on from the caller's entry.
  files.findKey(h, 1, r, "D");
  files.deleteKey(h, 1, 20, "D");
  ASSERT_TRUE(files.fileServiceOk());
  EXPECT_EQ(step(1, true, 20, "D"), std::make_pair(std::string("F"), 30));
  files.deleteKey(h, 1, 30, "F");
  EXPECT_EQ(step(1, false, 30, "F"), std::make_pair(std::string("B"), 10));
  files.addKey(h, 1, 40, "A");
  EXPECT_EQ(step(1, true, 0, "A"), std::make_pair(std::string("B"), 10));
  // A unique index deletes the key whatever record number is given.
  files.deleteKey(h, 1, 999, "B");
  EXPECT_TRUE(files.fileServiceOk());
  EXPECT_EQ(files.indexKeyCount(h, 1), 1);
}

TEST_F(Index, FailedFindInADuplicatesIndexStandsOnTheNextEntry) {
  add(2, 10, "B");
  add(2, 20, "D");
  add(2, 21, "D");
  RecordRef r = 0;
  files.findKey(h, 2, r, "C");
  EXPECT_EQ(files.isamError(), codes::kNoMatchingKey);
  EXPECT_EQ(step(2, true), std::make_pair(std::string("D"), 21));
  files.findKey(h, 2, r, "C");
  EXPECT_EQ(step(2, false), std::make_pair(std::string("B"), 10));
}

TEST_F(Index, SequentialAccessCanBeRefused) {
  add(2, 1, "A");
  EXPECT_TRUE(files.sequentialAccess(h, 2));
  files.setSequentialAccess(h, 2, false);
  EXPECT_FALSE(files.sequentialAccess(h, 2));
  EXPECT_EQ(step(2, true, 0, "").first, "10255");
  EXPECT_EQ(step(2, false, 0, "B").first, "10265");
  files.rewindIndex(h, 2);  // with a position it steps as usual
  EXPECT_EQ(step(2, true).first, "A");
  files.setSequentialAccess(h, 2, true);
}

TEST_F(Index, ExactOrNeighbourSearch) {
  add(2, 5, "M");
  add(2, 8, "M");
  RecordRef r = 6;
  KeyString k = "M";
  files.findKeyAndRecord(h, 2, r, k, 0);
  EXPECT_EQ(files.isamError(), codes::kNoMatchingKeyAndRecord);
  files.findKeyAndRecord(h, 2, r, k, 1);
  EXPECT_EQ(r, 8);
  r = 6;
  files.findKeyAndRecord(h, 2, r, k, -1);
  EXPECT_EQ(r, 5);
  r = 9;
  files.findKeyAndRecord(h, 2, r, k, 1);
  EXPECT_EQ(files.isamError(), codes::kNoLargerKey);
  r = 1;
  files.findKeyAndRecord(h, 2, r, k, -1);
  EXPECT_EQ(files.isamError(), codes::kNoSmallerKey);
  r = 5;
  files.findKeyAndRecord(h, 2, r, k, 0);
  EXPECT_TRUE(files.fileServiceOk());
  EXPECT_EQ(step(2, true), std::make_pair(std::string("M"), 8));
}

TEST_F(Index, SixtyThreeEntriesSplitTheRoot) {
  for (int i = 0; i < 62; ++i) add(1, i + 1, "K" + std::to_string(100 + i));
  EXPECT_EQ(files.treeHeight(h, 1), 1);
  add(1, 63, "K162");
  EXPECT_EQ(files.treeHeight(h, 1), 2);
  files.flushAllFileblocks();
  std::vector<std::uint8_t> x = readFile(base() + ".IX");
  const std::size_t P1 = 62 * 19 + 6, S = 2 * P1 + 62 * 39 + 6;
  std::int32_t root = le32At(x, 16);
  ASSERT_EQ(le32At(x, 8), 3);
  auto count = [&](std::int32_t page) {
    std::size_t o = static_cast<std::size_t>(page) * S;
    return x.at(o) | x.at(o + 1) << 8;
  };
  EXPECT_EQ(count(root), 1);
  std::size_t ro = static_cast<std::size_t>(root) * S;
  std::int32_t left = le32At(x, ro + 2), right = le32At(x, ro + 6 + 4);
  EXPECT_EQ(count(left), 31);
  EXPECT_EQ(count(right), 31);
  EXPECT_EQ(
      std::string(x.begin() + static_cast<long>(ro) + 15, x.begin() + static_cast<long>(ro) + 19),
      "K131");
  files.closeFileblock(h);
  EXPECT_TRUE(checkFileblockFiles(base()).clean());
}

TEST_F(Index, AscendingKeysFillTheirPages) {
  for (int i = 0; i < 6000; ++i) add(2, i + 1, "K" + std::to_string(100000 + i));
  for (int i = 6000; i > 0; --i) add(1, i, "K" + std::to_string(100000 + i));
  files.closeFileblock(h);
  CheckReport rep = checkFileblockFiles(base());
  for (const auto& d : rep.defects) ADD_FAILURE() << d;
  // Full pages pass items to their left neighbour instead of splitting half empty.
  EXPECT_LT(rep.indexes[1].pagesInTree, 6000 / 50);
  EXPECT_EQ(rep.indexes[1].height, 3);
  EXPECT_EQ(rep.indexes[0].entriesFound, 6000);
}

TEST_F(Index, FreedPagesAreReusedLastFreedFirst) {
  for (int i = 0; i < 200; ++i) add(1, i + 1, "K" + std::to_string(1000 + i));
  for (int i = 0; i < 200; ++i) {
    files.deleteKey(h, 1, 0, "K" + std::to_string(1000 + i));
    ASSERT_TRUE(files.fileServiceOk());
  }
  files.flushAllFileblocks();
  std::vector<std::uint8_t> x = readFile(base() + ".IX");
  std::int32_t highest = le32At(x, 8);
  EXPECT_EQ(le32At(x, 16), 0);       // empty again
  EXPECT_EQ(le32At(x, 4), highest);  // every page is free
  std::int32_t head = le32At(x, 0);
  add(1, 1, "NEW");
  files.flushAllFileblocks();
  x = readFile(base() + ".IX");
  EXPECT_EQ(le32At(x, 16), head);    // the last freed page came back first
  EXPECT_EQ(le32At(x, 8), highest);  // and the file did not grow
  files.closeFileblock(h);
  EXPECT_TRUE(checkFileblockFiles(base()).clean());
}

}  // namespace
}  // namespace ferrolin::keyfiles::test
