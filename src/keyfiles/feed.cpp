// The change feed: the images of the records a commit made durable go to the outbox.
#include <algorithm>

#include "keyfiles/fileblock.h"
#include "platform/files.h"

namespace ferrolin::keyfiles {

using namespace layout;

namespace {

// The table's base name of its data file's path or name ("/shop/RO_File.DAT" -> "RO_File").
std::string tableOf(std::string name) {
  if (auto slash = name.find_last_of('/'); slash != std::string::npos) name.erase(0, slash + 1);
  if (auto dot = name.find_last_of('.'); dot != std::string::npos) name.erase(dot);
  return name;
}

bool isDataFileName(const std::string& name) {
  return name.size() >= 4 && platform::sameFileName(name.substr(name.size() - 4), ".DAT");
}

}  // namespace

void FileService::setChangeFeed(const std::string& dataDir) {
  impl_->feedDir = dataDir;
  impl_->outbox.reset();
}

void FileService::Impl::noteChange(Fileblock& fb, RecordRef r) {
  // Through the journal the commit itself says what changed.
  if (feedDir.empty() || fb.readOnly || fb.journal) return;
  fb.fed.push_back(r);
}

void FileService::Impl::feedChanges(Fileblock& fb) {
  if (fb.fed.empty()) return;
  std::vector<RecordRef> records;
  records.swap(fb.fed);
  std::sort(records.begin(), records.end());
  records.erase(std::unique(records.begin(), records.end()), records.end());
  feedCommit({{&fb, records}}, 0);
}

std::vector<RecordRef> FileService::Impl::recordsIn(const Overlay& data,
                                                    std::int32_t recordLength) {
  std::vector<RecordRef> out;
  if (recordLength <= 0) return out;
  for (const auto& [off, bytes] : data.extents()) {
    if (bytes.empty()) continue;
    // Record 0 is the header: its counts are no record of the shop's.
    const long long first = std::max<long long>(1, off / recordLength);
    const long long last = (off + static_cast<long long>(bytes.size()) - 1) / recordLength;
    for (long long r = first; r <= last; ++r) out.push_back(static_cast<RecordRef>(r));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

void FileService::Impl::feedCommit(
    const std::vector<std::pair<Fileblock*, std::vector<RecordRef>>>& changed,
    std::uint64_t sequence) {
  if (feedDir.empty()) return;
  if (!outbox) outbox = std::make_unique<Outbox>(feedDir);
  if (!outbox->recording()) return;
  OutboxTransaction t;
  t.source = sequence;
  for (const auto& [fb, records] : changed) {
    const auto L = static_cast<std::size_t>(fb->recordLength);
    for (RecordRef r : records) {
      RecordChange c;
      c.table = tableOf(fb->names.data);
      c.record = r;
      c.image.resize(L);
      // Read as the service reads it: what is not yet in place comes from the commit's
      // images. A record that cannot be read cannot be sent: the copy is loaded again whole.
      if (readAt(fb->dataFd, c.image.data(), L, static_cast<long long>(r) * fb->recordLength)) {
        self.failure_ = FileFailure{};
        outbox->setFullReload(true);
        return;
      }
      t.changes.push_back(std::move(c));
    }
  }
  if (t.changes.empty()) return;  // index pages or small files alone: no record to send
  // Through the journal no sync of its own: the journal gives the frame again after a crash
  // (feedReplay), and its checkpoint syncs the outbox before the journal is reset.
  if (outbox->append(t, sequence == 0) < 0) self.failure_ = FileFailure{};
}

void FileService::Impl::feedReplay(Journal& j, const JournalScan& s) {
  if (feedDir.empty() || s.commits == 0) return;
  if (!outbox) outbox = std::make_unique<Outbox>(feedDir);
  if (!outbox->recording()) return;
  const std::uint64_t last = s.nextSeq > 0 ? s.nextSeq - 1 : 0;
  if (outbox->lastSource() >= last) return;  // the outbox took them before the crash
  OutboxTransaction t;
  t.source = last;
  for (const auto& [name, o] : s.writes) {
    if (!isDataFileName(name)) continue;
    const std::string found = io->find(j.dir + name);
    if (found.empty()) continue;
    const int fd = io->open(found, FileIo::Mode::ReadOnly);
    if (fd < 0) continue;
    std::uint8_t h[kDataHeaderSize];
    if (readAt(fd, h, sizeof h, 0) == 0) {
      const std::int32_t L = rd32(h + 12);
      for (RecordRef r : recordsIn(o, L)) {
        RecordChange c;
        c.table = tableOf(name);
        c.record = r;
        c.image.resize(static_cast<std::size_t>(L));
        if (readAt(fd, c.image.data(), c.image.size(), static_cast<long long>(r) * L)) {
          outbox->setFullReload(true);
          break;
        }
        t.changes.push_back(std::move(c));
      }
    }
    io->close(fd);
  }
  self.failure_ = FileFailure{};
  if (!t.changes.empty()) outbox->append(t);
}

}  // namespace ferrolin::keyfiles
