// Power-loss test: a machine that loses power keeps only what was committed. The workload
// runs on files held in memory that record every write and commit; crash images are built
// from that record, each keeping, dropping or tearing (at a 512-byte sector boundary) every
// write made since its file's last commit, in any order. Every image opens without a rebuild
// (the journal's committed transactions replayed, a torn tail dropped) and passes the check
// with every change whose flush completed, and the change in flight whole or not at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>

#include "keyfiles/fileio.h"
#include "support/file_bytes.h"
#include "tables/table_files.h"
#include "workload.h"

namespace ferrolin::crashtest {
namespace {

using keyfiles::FileblockHandle;
using keyfiles::FileIo;
using keyfiles::FileService;
namespace codes = keyfiles::codes;

constexpr long long kSector = 512;

// Files in memory; every write and commit is recorded in order.
class RecordingDisk final : public FileIo {
 public:
  struct Event {
    enum Kind { Write, Commit, Truncate } kind;
    std::string path;
    long long off = 0;  // Truncate: the length
    std::vector<std::uint8_t> bytes;
  };
  std::map<std::string, std::vector<std::uint8_t>> files;
  std::vector<Event> events;
  bool recording = false;

  int open(const std::string& path, Mode mode) override {
    if (mode == Mode::Create) {
      files[path].clear();
    } else if (!files.count(path)) {
      return -ENOENT;
    }
    handles_.push_back(path);
    return static_cast<int>(handles_.size() - 1);
  }
  int close(int) override { return 0; }
  long long read(int h, void* buf, std::size_t n, long long off) override {
    const auto& f = files[handles_.at(static_cast<std::size_t>(h))];
    if (off >= static_cast<long long>(f.size())) return 0;
    const std::size_t got = std::min<std::size_t>(n, f.size() - static_cast<std::size_t>(off));
    std::memcpy(buf, f.data() + off, got);
    return static_cast<long long>(got);
  }
  long long write(int h, const void* buf, std::size_t n, long long off) override {
    const std::string& path = handles_.at(static_cast<std::size_t>(h));
    const auto* p = static_cast<const std::uint8_t*>(buf);
    put(files[path], off, std::vector<std::uint8_t>(p, p + n));
    if (recording) events.push_back({Event::Write, path, off, std::vector<std::uint8_t>(p, p + n)});
    return static_cast<long long>(n);
  }
  long long size(int h) override {
    return static_cast<long long>(files[handles_.at(static_cast<std::size_t>(h))].size());
  }
  int truncate(int h, long long length) override {
    const std::string& path = handles_.at(static_cast<std::size_t>(h));
    files[path].resize(static_cast<std::size_t>(length), 0);
    if (recording) events.push_back({Event::Truncate, path, length, {}});
    return 0;
  }
  int commit(int h) override {
    if (recording)
      events.push_back({Event::Commit, handles_.at(static_cast<std::size_t>(h)), 0, {}});
    return 0;
  }
  int remove(const std::string& path) override { return files.erase(path) ? 0 : -ENOENT; }
  int rename(const std::string& from, const std::string& to) override {
    files[to] = files[from];
    files.erase(from);
    return 0;
  }
  std::string find(const std::string& path) override { return files.count(path) ? path : ""; }

  static void put(std::vector<std::uint8_t>& f, long long off, const std::vector<std::uint8_t>& b) {
    if (f.size() < static_cast<std::size_t>(off) + b.size())
      f.resize(static_cast<std::size_t>(off) + b.size(), 0);
    std::copy(b.begin(), b.end(), f.begin() + off);
  }

 private:
  std::vector<std::string> handles_;
};

struct Marker {
  std::size_t events;  // events recorded when the step's flush completed
  Step step;
};

// One crash image after the first cut events: what was committed, and of each later write
// kept, dropped or torn, applied in a shuffled order. torn names the writes that were torn.
std::map<std::string, std::vector<std::uint8_t>> crashImage(
    const std::map<std::string, std::vector<std::uint8_t>>& baseline,
    const std::vector<RecordingDisk::Event>& ev, std::size_t cut, std::mt19937& rng,
    std::vector<const RecordingDisk::Event*>& torn) {
  std::map<std::string, std::size_t> lastCommit;
  for (std::size_t i = 0; i < cut; ++i)
    if (ev[i].kind == RecordingDisk::Event::Commit) lastCommit[ev[i].path] = i + 1;
  auto image = baseline;
  std::vector<const RecordingDisk::Event*> pending;
  for (std::size_t i = 0; i < cut; ++i) {
    const auto& e = ev[i];
    if (e.kind == RecordingDisk::Event::Commit) continue;
    if (i < lastCommit[e.path]) {
      if (e.kind == RecordingDisk::Event::Write)
        RecordingDisk::put(image[e.path], e.off, e.bytes);
      else
        image[e.path].resize(static_cast<std::size_t>(e.off), 0);
    } else {
      pending.push_back(&e);
    }
  }
  std::shuffle(pending.begin(), pending.end(), rng);
  for (const RecordingDisk::Event* e : pending) {
    const unsigned choice = rng() % 3;
    if (choice == 0) continue;  // dropped
    if (e->kind == RecordingDisk::Event::Truncate) {
      image[e->path].resize(static_cast<std::size_t>(e->off), 0);
      continue;
    }
    if (choice == 1) {
      RecordingDisk::put(image[e->path], e->off, e->bytes);
      continue;
    }
    // Torn: each piece between sector boundaries is kept or lost on its own.
    bool cut = false;
    for (long long at = e->off; at < e->off + static_cast<long long>(e->bytes.size());) {
      const long long end =
          std::min(e->off + static_cast<long long>(e->bytes.size()), (at / kSector + 1) * kSector);
      if (rng() % 2) {
        RecordingDisk::put(image[e->path], at,
                           std::vector<std::uint8_t>(e->bytes.begin() + (at - e->off),
                                                     e->bytes.begin() + (end - e->off)));
      } else {
        cut = true;
      }
      at = end;
    }
    if (cut) torn.push_back(e);
  }
  return image;
}

TEST(PowerLoss, EveryCrashImageOpensWithoutARebuildHoldingEveryFlushedChange) {
  RecordingDisk disk;
  const std::string dir = "/mem";
  FileService files{keyfiles::FileServiceOptions{&disk, 0, true}};
  files.startFileService(false, 100000, 10);
  FileblockHandle fb[2] = {nullptr, nullptr};
  for (Table t : {Table::Ro, Table::Parts}) {
    const tables::TableRule& rule = ruleOf(t);
    files.createFileblock(baseOf(dir, t), rule.recordLength, rule.keyCount, rule.keyDescription());
    files.openFileblock(fb[static_cast<int>(t)], baseOf(dir, t), false, false, false, true);
    ASSERT_TRUE(files.fileServiceOk());
  }
  // A table with a few dozen records before the recorded part begins.
  Contents state[2];
  std::uint64_t seed = 77;
  for (int i = 0; i < 60; ++i) {
    Step s = nextStep(seed, state);
    ASSERT_TRUE(perform(files, fb, s, state));
    applyStep(state, s);
  }
  const auto baseline = disk.files;
  const Contents start[2] = {state[0], state[1]};
  disk.recording = true;
  std::vector<Marker> markers;
  for (int i = 0; i < 40; ++i) {
    Step s = nextStep(seed, state);
    ASSERT_TRUE(perform(files, fb, s, state));
    applyStep(state, s);
    markers.push_back({disk.events.size(), s});
  }
  disk.recording = false;

  const std::filesystem::path shm = "/dev/shm";
  std::string root = std::filesystem::is_directory(shm)
                         ? "/dev/shm/powerloss-XXXXXX"
                         : (std::filesystem::temp_directory_path() / "powerloss-XXXXXX").string();
  ASSERT_NE(::mkdtemp(root.data()), nullptr);
  std::mt19937 rng(4242);
  int images = 0, rebuilt = 0, clean = 0;
  std::int64_t recordsChecked = 0;
  for (std::size_t cut = 0; cut <= disk.events.size(); cut += 2) {
    // The changes whose flush completed before the cut, and the one in flight.
    Contents done[2] = {start[0], start[1]};
    std::optional<Step> inFlight;
    for (const Marker& m : markers) {
      if (m.events <= cut) {
        applyStep(done, m.step);
      } else {
        inFlight = m.step;
        break;
      }
    }
    for (int variant = 0; variant < 2; ++variant) {
      SCOPED_TRACE("cut " + std::to_string(cut) + " variant " + std::to_string(variant));
      std::vector<const RecordingDisk::Event*> torn;
      const auto image = crashImage(baseline, disk.events, cut, rng, torn);
      const std::string here = root + "/" + std::to_string(images++);
      std::filesystem::create_directories(here);
      for (const auto& [path, bytes] : image)
        testing_support::writeFileBytes(here + path.substr(dir.size()), bytes);

      FileService host{keyfiles::FileServiceOptions{nullptr, 0, false}};
      host.startFileService(false, 100000, 10);
      for (Table t : {Table::Ro, Table::Parts}) {
        const std::string base = baseOf(here, t);
        FileblockHandle h = nullptr;
        host.openFileblock(h, base, false, false, false, true);
        if (host.isamError() == codes::kFileDefect) {
          ++rebuilt;
          ADD_FAILURE() << "refused, it would need a rebuild: " << host.lastFailure().line();
          continue;
        }
        ++clean;
        ASSERT_TRUE(host.fileServiceOk()) << host.isamError();
        Contents got;
        std::string why;
        ASSERT_TRUE(readContents(host, h, t, got, recordsChecked, why)) << why;
        host.closeFileblock(h);
        keyfiles::CheckReport rep = tables::checkTable(base);
        ASSERT_TRUE(rep.clean()) << rep.defects.front();
        // Exactly the flushed changes, or those and the change in flight, whole.
        const Contents& want = done[static_cast<int>(t)];
        Contents after[2] = {done[0], done[1]};
        if (inFlight) applyStep(after, *inFlight);
        EXPECT_TRUE(got == want || got == after[static_cast<int>(t)])
            << "holds " << got.size() << " records, flushed " << want.size()
            << (torn.empty() ? "" : ", writes torn");
      }
      std::filesystem::remove_all(here);
    }
  }
  std::filesystem::remove_all(root);
  std::printf(
      "power loss: %zu writes and commits recorded, %d crash images, %d tables opened "
      "clean, %d rebuilt, %lld records checked\n",
      disk.events.size(), images, clean, rebuilt, static_cast<long long>(recordsChecked));
  EXPECT_EQ(rebuilt, 0);
  EXPECT_EQ(clean, images * 2);
}

}  // namespace
}  // namespace ferrolin::crashtest
