// Commits of a fileblock's files, watched call by call: the in-use mark reaches the disk
// before anything it covers, a flush leaves nothing written uncommitted, and no file is
// committed that had nothing written to it since its last commit.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "keyfiles/checker.h"
#include "keyfiles_support.h"

namespace ferrolin::keyfiles::test {
namespace {

// The host's files, with every write, truncate and commit logged by file name.
class WatchedIo final : public HostFileIo {
 public:
  struct Event {
    std::string file;  // "T.DAT", "T.IX"
    bool commit = false;
    long long off = 0;
    std::size_t n = 0;
  };
  std::vector<Event> log;

  int open(const std::string& path, Mode mode) override {
    const int h = HostFileIo::open(path, mode);
    if (h >= 0) names_[h] = path.substr(path.find_last_of('/') + 1);
    return h;
  }
  long long write(int h, const void* buf, std::size_t n, long long off) override {
    log.push_back({names_[h], false, off, n});
    return HostFileIo::write(h, buf, n, off);
  }
  int truncate(int h, long long length) override {
    log.push_back({names_[h], false, length, 0});
    return HostFileIo::truncate(h, length);
  }
  int commit(int h) override {
    log.push_back({names_[h], true, 0, 0});
    return HostFileIo::commit(h);
  }

 private:
  std::map<int, std::string> names_;
};

constexpr int kRecordLength = 40;

struct Committed : ::testing::TestWithParam<bool> {};

// Follows the log as it grows and checks the three rules. What was written before the files
// were opened counts as not yet committed.
struct Rules {
  std::map<std::string, bool> pending{{"T.DAT", true}, {"T.IX", true}};  // written, not committed
  bool markWritten = false, markOnDisk = false;
  std::size_t seen = 0;

  // The events since the last call.
  void follow(const std::vector<WatchedIo::Event>& log, const std::string& step) {
    for (; seen < log.size(); ++seen) {
      const WatchedIo::Event& e = log[seen];
      if (e.file != "T.DAT" && e.file != "T.IX") continue;
      if (e.commit) {
        EXPECT_TRUE(pending[e.file]) << step << ": " << e.file << " committed with nothing written";
        pending[e.file] = false;
        if (e.file == "T.DAT" && markWritten) {
          markOnDisk = true;
          markWritten = false;
        }
        continue;
      }
      pending[e.file] = true;
      const bool mark = e.file == "T.DAT" && e.off == 20 && e.n == 1;
      const bool header = e.file == "T.DAT" && e.off == 0 && e.n == 21;
      if (mark) {
        markWritten = true;
      } else if (header) {
        // The mark is cleared only once everything it covered is on the disk.
        if (markOnDisk) {
          EXPECT_FALSE(pending["T.IX"]) << step << ": the mark cleared too early";
        }
        markOnDisk = false;
      } else {
        EXPECT_TRUE(markOnDisk) << step << ": " << e.file << " written at " << e.off
                                << " before the mark was on the disk";
      }
    }
  }
  // After a flush nothing written is left uncommitted.
  void flushed(const std::string& step) {
    for (const auto& [file, left] : pending)
      EXPECT_FALSE(left) << step << ": " << file << " left uncommitted by the flush";
  }
};

TEST_P(Committed, MarkFirstNothingLeftUncommittedAndNoIdleCommits) {
  ScratchDir dir;
  WatchedIo io;
  // With the minimum of page buffers pages are also written back between flushes.
  // The in-use mark protocol without the journal (the journal's commits: journal_test).
  FileService files(FileServiceOptions{&io, 1u << 20, true, 0, false});
  files.startFileService(false, GetParam() ? 0x40000000 : 100000, 10);
  KeyDescription kd;
  kd.set(1, 6, false).set(2, 10, true);
  files.createFileblock(dir.file("T"), kRecordLength, 2, kd);
  FileblockHandle h = nullptr;
  files.openFileblock(h, dir.file("T"), false, false, false, true);
  ASSERT_TRUE(files.fileServiceOk());

  Rules rules;
  rules.seen = io.log.size();  // from the open on
  std::vector<RecordRef> refs;
  std::vector<std::string> names;  // key 2 of each record
  auto step = [&](const std::string& name, const std::function<void()>& change) {
    change();
    EXPECT_TRUE(files.fileServiceOk()) << name << ": " << files.isamError();
    rules.follow(io.log, name);
    files.flushAllFileblocks();
    EXPECT_TRUE(files.fileServiceOk()) << name << ": " << files.isamError();
    rules.follow(io.log, name);
    rules.flushed(name);
  };
  std::vector<std::uint8_t> rec(kRecordLength, 7);
  for (int i = 0; i < 150; ++i) {
    const std::string number = std::to_string(100000 + i);
    RecordRef r = 0;
    // As a new repair order is stored: the record, a flush, then its keys and a flush.
    step("add " + number, [&] { files.addRecord(h, r, rec.data()); });
    names.push_back("NAME" + std::to_string(i % 9));
    step("keys " + number, [&] {
      files.addKey(h, 1, r, number);
      if (files.fileServiceOk()) files.addKey(h, 2, r, names.back());
    });
    refs.push_back(r);
    if (i % 10 == 9) {
      const std::size_t k = static_cast<std::size_t>(i - 5);
      step("rewrite", [&] { files.rewriteRecord(h, refs[k], rec.data()); });
      step("key changed", [&] {
        files.deleteKey(h, 2, refs[k], names[k]);
        names[k] = "OTHER";
        if (files.fileServiceOk()) files.addKey(h, 2, refs[k], names[k]);
      });
    }
    if (i % 25 == 24) {
      const std::size_t k = static_cast<std::size_t>(i - 20);
      step("delete", [&] {
        files.deleteKey(h, 1, refs[k], std::to_string(100000 + i - 20));
        if (files.fileServiceOk()) files.deleteKey(h, 2, refs[k], names[k]);
        if (files.fileServiceOk()) files.deleteRecord(h, refs[k]);
      });
    }
  }
  files.closeFileblock(h);
  EXPECT_TRUE(files.fileServiceOk());
  EXPECT_TRUE(checkFileblockFiles(dir.file("T")).clean());
}

INSTANTIATE_TEST_SUITE_P(Buffers, Committed, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Minimum" : "Ample"; });

}  // namespace
}  // namespace ferrolin::keyfiles::test
