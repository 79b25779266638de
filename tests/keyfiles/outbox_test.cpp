// The outbox: what a write-back records, a torn tail, the size limit, and the sequence kept
// across segments and a restart.
#include "keyfiles/outbox.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "keyfiles/keyfiles.h"
#include "support/scratch_dir.h"

namespace ferrolin::keyfiles {
namespace {

using testing_support::ScratchDir;

std::vector<OutboxTransaction> everything(const Outbox& box, std::uint64_t from = 1) {
  std::vector<OutboxTransaction> out;
  for (const OutboxSegment& s : box.segments())
    EXPECT_EQ(Outbox::read(s.path, from, [&](const OutboxTransaction& t) {
                out.push_back(t);
                return true;
              }),
              0);
  return out;
}

OutboxTransaction oneChange(int record, std::size_t bytes) {
  OutboxTransaction t;
  t.changes.push_back({"PARTS1", record, std::vector<std::uint8_t>(bytes, 7)});
  return t;
}

// Two tables of one shop with the feed on; keyed by 4 bytes at offset 10.
struct FedShop {
  explicit FedShop(const std::string& dir, bool journal = true)
      : files(FileServiceOptions{nullptr, 0, true, 0, journal}) {
    files.startFileService(false, 100000, 10);
    files.setChangeFeed(dir);
    KeyDescription keys;
    keys.set(1, 4, false);
    for (int t = 0; t < 2; ++t) {
      const std::string base = dir + (t ? "/B" : "/A");
      if (!std::filesystem::exists(base + ".DAT")) files.createFileblock(base, 30, 1, keys);
      files.openFileblock(fb[t], base, false, false, false, true);
    }
  }
  RecordRef add(int t, std::uint8_t mark) {
    std::vector<std::uint8_t> rec(30, 0);
    rec[10] = mark;
    RecordRef r = 0;
    files.addRecord(fb[t], r, rec.data());
    files.addKey(fb[t], 1, r, KeyString(std::string(reinterpret_cast<char*>(rec.data() + 10), 4)));
    return r;
  }
  FileService files;
  FileblockHandle fb[2] = {nullptr, nullptr};
};

TEST(Outbox, AJournalCommitIsOneTransactionOfTheOutboxAcrossItsTables) {
  ScratchDir dir;
  Outbox box(dir.path());
  ASSERT_EQ(box.create(), 0);
  box.restart();
  FedShop shop(dir.path());
  shop.files.beginTransaction();
  shop.add(0, 1);
  shop.add(1, 2);
  shop.files.flushAllFileblocks();
  shop.files.commitTransaction();
  ASSERT_TRUE(shop.files.fileServiceOk());
  const auto all = everything(box);
  ASSERT_EQ(all.size(), 1u);
  ASSERT_EQ(all[0].changes.size(), 2u);
  EXPECT_EQ(all[0].changes[0].table, "A");
  EXPECT_EQ(all[0].changes[1].table, "B");
  EXPECT_EQ(all[0].changes[1].image[10], 2);
  EXPECT_GT(all[0].source, 0u);  // the journal's commit it records
}

// Two commits by a program that then dies before the journal's checkpoint; in the first
// case the outbox had not yet taken the last commit's frame when it died.
void crashAfterTwoCommits(const std::string& dir, bool outboxLostTheLast) {
  Outbox box(dir);
  ASSERT_EQ(box.create(), 0);
  box.restart();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FedShop shop(dir);
    shop.add(0, 7);
    shop.files.flushAllFileblocks();
    shop.add(0, 8);
    shop.files.flushAllFileblocks();
    std::_Exit(shop.files.fileServiceOk() ? 0 : 1);  // no close, no checkpoint
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_EQ(everything(box).size(), 2u);
  if (outboxLostTheLast) {
    const std::string seg = box.segments().back().path;
    // The last frame: its header, the payload's head, one change of a 30-byte record.
    std::filesystem::resize_file(seg, std::filesystem::file_size(seg) - (8 + 28 + 1 + 1 + 8 + 30));
    ASSERT_EQ(everything(box).size(), 1u);
  }
}

TEST(Outbox, ACommitTheOutboxMissedInACrashIsRecordedAtTheReplay) {
  ScratchDir dir;
  crashAfterTwoCommits(dir.path(), true);
  { FedShop replayed(dir.path()); }
  const auto all = everything(Outbox(dir.path()));
  ASSERT_EQ(all.size(), 2u);
  ASSERT_EQ(all[1].changes.size(), 2u);  // the replayed commits' records, as they stand
  EXPECT_EQ(all[1].changes[1].image[10], 8);
}

TEST(Outbox, ACommitTheOutboxTookBeforeACrashIsNotRecordedTwice) {
  ScratchDir dir;
  crashAfterTwoCommits(dir.path(), false);
  { FedShop replayed(dir.path()); }
  EXPECT_EQ(everything(Outbox(dir.path())).size(), 2u);
}

TEST(Outbox, AWriteBackRecordsTheImagesOfTheRecordsItMadeDurable) {
  ScratchDir dir;
  Outbox box(dir.path());
  ASSERT_EQ(box.create(), 0);
  ASSERT_EQ(box.restart(), 0u);  // the sender's first load
  FileServiceOptions legacy{nullptr, 0, false};
  legacy.journal = false;  // the in-use mark protocol alone: fed at each write-back
  FileService files(legacy);
  files.startFileService(false, 100000, 10);
  files.setChangeFeed(dir.path());
  KeyDescription keys;
  keys.set(1, 4, false);
  files.createFileblock(dir.file("T"), 30, 1, keys);
  FileblockHandle fb = nullptr;
  files.openFileblock(fb, dir.file("T"), false, false, false, true);
  std::vector<std::uint8_t> rec(30, 0);
  RecordRef r1 = 0, r2 = 0;
  rec[10] = 1;
  files.addRecord(fb, r1, rec.data());
  rec[10] = 2;
  files.addRecord(fb, r2, rec.data());
  rec[10] = 3;
  files.rewriteRecord(fb, r1, rec.data());  // the same record twice: its last image once
  files.flushAllFileblocks();
  files.deleteRecord(fb, r2);
  files.flushAllFileblocks();
  files.closeFileblock(fb);

  const auto all = everything(box);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].sequence, 1u);
  ASSERT_EQ(all[0].changes.size(), 2u);
  EXPECT_EQ(all[0].changes[0].table, "T");
  EXPECT_EQ(all[0].changes[0].record, r1);
  EXPECT_EQ(all[0].changes[0].image[10], 3);
  EXPECT_EQ(all[0].changes[1].image[10], 2);
  EXPECT_EQ(all[1].sequence, 2u);
  ASSERT_EQ(all[1].changes.size(), 1u);
  EXPECT_NE(all[1].changes[0].image[0] | all[1].changes[0].image[3], 0);  // the chain link
  EXPECT_EQ(box.lastSequence(), 2u);
}

TEST(Outbox, NothingIsRecordedWithoutTheFolderOrWhileAReloadIsWanted) {
  ScratchDir dir;
  Outbox box(dir.path());
  OutboxTransaction t = oneChange(1, 10);
  EXPECT_EQ(box.append(t), 0);
  EXPECT_TRUE(box.segments().empty());
  ASSERT_EQ(box.create(), 0);  // a new epoch asks for a whole load first
  EXPECT_TRUE(box.fullReloadWanted());
  EXPECT_EQ(box.append(t), 0);
  EXPECT_TRUE(box.segments().empty());
}

TEST(Outbox, ATornTailIsCutAwayAndTheSequenceGoesOn) {
  ScratchDir dir;
  Outbox box(dir.path());
  ASSERT_EQ(box.create(), 0);
  box.restart();
  for (int i = 0; i < 3; ++i) {
    OutboxTransaction t = oneChange(i + 1, 100);
    ASSERT_EQ(box.append(t), 0);
  }
  const std::string seg = box.segments().back().path;
  const auto whole = std::filesystem::file_size(seg);
  // A writer that died in the middle of its frame.
  {
    std::ofstream f(seg, std::ios::app | std::ios::binary);
    f << "\x50\x00\x00\x00garbage";
  }
  EXPECT_EQ(everything(box).size(), 3u);
  OutboxTransaction t = oneChange(9, 100);
  ASSERT_EQ(box.append(t), 0);
  EXPECT_EQ(t.sequence, 4u);
  const auto all = everything(box);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[3].changes[0].record, 9);
  EXPECT_EQ(std::filesystem::file_size(seg), whole + (whole - 16) / 3);
}

TEST(Outbox, SegmentsGoOnceAcknowledgedAndTheLimitAsksForAWholeLoad) {
  ScratchDir dir;
  Outbox box(dir.path());
  ASSERT_EQ(box.create(), 0);
  box.restart();
  box.segmentBytes = 1000;
  for (int i = 0; i < 10; ++i) {
    OutboxTransaction t = oneChange(i + 1, 400);
    ASSERT_EQ(box.append(t), 0);
  }
  const auto segs = box.segments();
  ASSERT_GE(segs.size(), 4u);
  EXPECT_EQ(box.lastSequence(), 10u);
  // Only segments wholly acknowledged go, and never the last one.
  const std::uint64_t firstOfThird = segs[2].firstSequence;
  EXPECT_EQ(box.deleteAcknowledged(firstOfThird - 1), 2);
  EXPECT_EQ(everything(box).front().sequence, firstOfThird);
  box.deleteAcknowledged(100);
  EXPECT_EQ(box.segments().size(), 1u);
  EXPECT_EQ(box.lastSequence(), 10u);

  box.limitBytes = 1500;
  for (int i = 0; i < 5; ++i) {
    OutboxTransaction t = oneChange(i + 1, 400);
    box.append(t);
  }
  EXPECT_TRUE(box.fullReloadWanted());
  EXPECT_LE(box.size(), 1500);
  // The reload begins the feed again where the sequence stood.
  const std::uint64_t s = box.restart();
  EXPECT_FALSE(box.fullReloadWanted());
  OutboxTransaction t = oneChange(1, 10);
  ASSERT_EQ(box.append(t), 0);
  EXPECT_EQ(t.sequence, s + 1);
}

TEST(Outbox, ANewEpochIsLargerAndAsksForAWholeLoad) {
  ScratchDir dir;
  Outbox box(dir.path());
  EXPECT_EQ(renewOutboxEpoch(dir.path()), 0);  // no outbox: nothing to renew
  EXPECT_FALSE(box.exists());
  ASSERT_EQ(box.create(), 0);
  box.restart();
  const std::uint64_t before = box.epoch();
  ASSERT_EQ(renewOutboxEpoch(dir.path()), 0);
  EXPECT_GT(box.epoch(), before);
  EXPECT_TRUE(box.fullReloadWanted());
}

}  // namespace
}  // namespace ferrolin::keyfiles
