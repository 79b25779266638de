// Failures of the disk under the record-file service: a write, a commit (fsync) or a close
// that fails once, or from its Nth call on. Every failure comes back as a status code with
// its text and nothing crashes; and the in-use mark keeps its promise: files whose mark is
// clear on disk pass the check with the table's key rules, and files left marked are
// rebuilt to pass it, with every change flushed before the first failure. This is the in-use
// mark protocol without the journal (the journal's faults: keyfiles/journal_test.cpp).
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "keyfiles/fileio.h"
#include "keyfiles/keyfiles.h"
#include "support/file_bytes.h"
#include "support/scratch_dir.h"
#include "tables/table_files.h"
#include "tables/tables.h"

namespace ferrolin::tables {
namespace {

using keyfiles::FileblockHandle;
using keyfiles::FileIo;
using keyfiles::FileService;
using keyfiles::HostFileIo;
using keyfiles::KeyString;
using keyfiles::RecordRef;

enum class Call { Write, Commit, Close };

// The host's files, with one kind of call failing at its Nth use (and, unless once, after).
class FailingDisk final : public HostFileIo {
 public:
  Call kind = Call::Write;
  int failAt = 0;  // 0: never
  bool once = true;
  int calls[3] = {0, 0, 0};
  bool failed = false;

  long long write(int h, const void* buf, std::size_t n, long long off) override {
    if (hit(Call::Write)) return -ENOSPC;
    return HostFileIo::write(h, buf, n, off);
  }
  int commit(int) override {
    // Only the failure matters here; what reaches the platter is the power-loss test's.
    return hit(Call::Commit) ? -EIO : 0;
  }
  int close(int h) override {
    const int rc = HostFileIo::close(h);
    return hit(Call::Close) ? -EIO : rc;
  }

 private:
  bool hit(Call c) {
    const int n = ++calls[static_cast<int>(c)];
    if (c != kind || failAt == 0) return false;
    const bool fail = once ? n == failAt : n >= failAt;
    failed = failed || fail;
    return fail;
  }
};

std::vector<std::uint8_t> part(int n, int v) {
  std::vector<std::uint8_t> rec(236, 0);
  const std::string no = "3-" + std::to_string(5000 + n);
  rec[5] = static_cast<std::uint8_t>(no.size());
  std::copy(no.begin(), no.end(), rec.begin() + 6);
  const std::string d = "DESC " + std::to_string((n + v) % 4);
  rec[37] = static_cast<std::uint8_t>(d.size());
  std::copy(d.begin(), d.end(), rec.begin() + 38);
  rec[100] = static_cast<std::uint8_t>(v);
  return rec;
}

struct Outcome {
  std::map<int, int> flushedBeforeFault;   // part number -> version, as of the last flush
  std::vector<keyfiles::IsamError> codes;  // every failure reported
  int inFlight = 0;                        // the part whose change met the failure
};

// Adds 90 parts (the index splits), rewrites some with a new description, deletes some,
// flushing after each change, and closes. Stops changing at the first failure.
Outcome workload(FileService& files, const std::string& base, FailingDisk& disk) {
  const TableRule& rule = partsRule();
  Outcome out;
  std::map<int, int> now;
  FileblockHandle h = nullptr;
  files.openFileblock(h, base, false, false, false, true);
  if (!files.fileServiceOk()) {
    out.codes.push_back(files.isamError());
    return out;
  }
  std::map<int, RecordRef> refs;
  auto step = [&](int number, const std::function<void()>& change) {
    if (disk.failed) return;
    out.inFlight = number;
    change();
    if (files.fileServiceOk()) files.flushAllFileblocks();
    if (!files.fileServiceOk()) {
      out.codes.push_back(files.isamError());
      return;
    }
    out.flushedBeforeFault = now;
  };
  for (int n = 1; n <= 90; ++n)
    step(n, [&] {
      std::vector<std::uint8_t> rec = part(n, 0);
      RecordRef r = 0;
      files.addRecord(h, r, rec.data());
      for (int k = 1; k <= 2 && files.fileServiceOk(); ++k)
        files.addKey(h, k, r, rule.keyOf(rec.data(), k));
      if (files.fileServiceOk()) refs[n] = r, now[n] = 0;
    });
  for (int n = 3; n <= 90; n += 7)
    step(n, [&] {
      std::vector<std::uint8_t> old = part(n, now[n]), rec = part(n, now[n] + 1);
      files.rewriteRecord(h, refs[n], rec.data());
      if (files.fileServiceOk()) files.deleteKey(h, 2, refs[n], rule.keyOf(old.data(), 2));
      if (files.fileServiceOk()) files.addKey(h, 2, refs[n], rule.keyOf(rec.data(), 2));
      if (files.fileServiceOk()) now[n] += 1;
    });
  for (int n = 2; n <= 90; n += 5)
    step(n, [&] {
      std::vector<std::uint8_t> old = part(n, now[n]);
      for (int k = 1; k <= 2 && files.fileServiceOk(); ++k)
        files.deleteKey(h, k, refs[n], rule.keyOf(old.data(), k));
      if (files.fileServiceOk()) files.deleteRecord(h, refs[n]);
      if (files.fileServiceOk()) now.erase(n);
    });
  files.closeFileblock(h);
  if (!files.fileServiceOk()) out.codes.push_back(files.isamError());
  if (!disk.failed) out.flushedBeforeFault = now;
  return out;
}

TEST(IoFaults, FailuresAreReportedAndTheInUseMarkKeepsItsPromise) {
  const TableRule& rule = partsRule();
  // A run without failures counts the calls.
  int total[3];
  {
    testing_support::ScratchDir dir;
    FailingDisk disk;
    FileService files{keyfiles::FileServiceOptions{&disk, 0, true, 0, false}};
    files.startFileService(false, 100000, 10);
    files.createFileblock(dir.file("PARTS1"), rule.recordLength, rule.keyCount,
                          rule.keyDescription());
    for (int& c : disk.calls) c = 0;
    ASSERT_TRUE(workload(files, dir.file("PARTS1"), disk).codes.empty());
    std::copy(std::begin(disk.calls), std::end(disk.calls), total);
  }
  int runs = 0, rebuilt = 0, atRest = 0;
  for (Call kind : {Call::Write, Call::Commit, Call::Close}) {
    const int calls = total[static_cast<int>(kind)];
    ASSERT_GT(calls, 0);
    // Every call for the first fifty, then every seventh.
    for (int n = 1; n <= calls; n += n < 50 ? 1 : 7) {
      for (bool once : {true, false}) {
        SCOPED_TRACE("call kind " + std::to_string(static_cast<int>(kind)) + " number " +
                     std::to_string(n) + (once ? " once" : " and on"));
        testing_support::ScratchDir dir;
        const std::string base = dir.file("PARTS1");
        Outcome out;
        {
          FailingDisk disk;
          FileService files{keyfiles::FileServiceOptions{&disk, 0, true, 0, false}};
          files.startFileService(false, 100000, 10);
          files.createFileblock(base, rule.recordLength, rule.keyCount, rule.keyDescription());
          for (int& c : disk.calls) c = 0;
          disk.kind = kind;
          disk.failAt = n;
          disk.once = once;
          out = workload(files, base, disk);
          if (disk.failed) {
            EXPECT_FALSE(out.codes.empty()) << "a failure went unreported";
          }
          for (keyfiles::IsamError e : out.codes)
            EXPECT_FALSE(FileService::errorText(e).empty()) << e;
          // The service's own end (the exit hook) closes what is left, on the failing disk.
        }
        ++runs;
        const std::vector<std::uint8_t> dat = testing_support::readFileBytes(base + ".DAT");
        ASSERT_GT(dat.size(), 20u);
        if (dat[20] == 0) {
          ++atRest;
        } else {
          RebuildResult r = rebuildTable(base, rule);
          ASSERT_TRUE(r.done) << r.error;
          ++rebuilt;
        }
        keyfiles::CheckReport rep = checkTable(base);
        ASSERT_TRUE(rep.clean()) << rep.defects.front() << (dat[20] ? " (rebuilt)" : " (at rest)");
        // Every change flushed before the failure is there; the part whose change failed
        // stands as before or as after it.
        FileService host;
        host.startFileService(false, 100000, 10);
        FileblockHandle h = nullptr;
        host.openFileblock(h, base, false, false, false, true);
        ASSERT_TRUE(host.fileServiceOk()) << host.isamError();
        for (const auto& [number, version] : out.flushedBeforeFault) {
          const std::vector<std::uint8_t> want = part(number, version);
          RecordRef r = 0;
          host.findKey(h, 1, r, rule.keyOf(want.data(), 1));
          const bool failedOne = number == out.inFlight && !out.codes.empty();
          if (failedOne && !host.fileServiceOk()) continue;  // a delete that got through
          ASSERT_TRUE(host.fileServiceOk()) << "part " << number;
          std::vector<std::uint8_t> got(want.size());
          host.readRecord(h, r, got.data());
          EXPECT_TRUE(got == want || (failedOne && got == part(number, version + 1)))
              << "part " << number;
        }
        host.closeFileblock(h);
      }
    }
  }
  std::printf(
      "I/O faults: %d runs (%d writes, %d commits, %d closes in a clean run), %d left at "
      "rest, %d rebuilt\n",
      runs, total[0], total[1], total[2], atRest, rebuilt);
}

}  // namespace
}  // namespace ferrolin::tables
