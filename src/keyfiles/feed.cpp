// The change feed: the images of the records a write-back made durable go to the outbox.
#include <algorithm>

#include "keyfiles/fileblock.h"

namespace ferrolin::keyfiles {

void FileService::setChangeFeed(const std::string& dataDir) {
  impl_->feedDir = dataDir;
  impl_->outbox.reset();
}

void FileService::Impl::noteChange(Fileblock& fb, RecordRef r) {
  if (feedDir.empty() || fb.readOnly) return;
  fb.fed.push_back(r);
}

void FileService::Impl::feedChanges(Fileblock& fb) {
  if (fb.fed.empty()) return;
  std::vector<RecordRef> records;
  records.swap(fb.fed);
  if (!outbox) outbox = std::make_unique<Outbox>(feedDir);
  if (!outbox->recording()) return;
  std::sort(records.begin(), records.end());
  records.erase(std::unique(records.begin(), records.end()), records.end());
  std::string table = fb.names.data;
  if (auto slash = table.find_last_of('/'); slash != std::string::npos) table.erase(0, slash + 1);
  if (auto dot = table.find_last_of('.'); dot != std::string::npos) table.erase(dot);
  OutboxTransaction t;
  const auto L = static_cast<std::size_t>(fb.recordLength);
  for (RecordRef r : records) {
    RecordChange c;
    c.table = table;
    c.record = r;
    c.image.resize(L);
    // A record that cannot be read back cannot be sent: the copy is then loaded again whole.
    if (readAt(fb.dataFd, c.image.data(), L, static_cast<long long>(r) * fb.recordLength)) {
      self.failure_ = FileFailure{};
      outbox->setFullReload(true);
      return;
    }
    t.changes.push_back(std::move(c));
  }
  outbox->append(t);
}

}  // namespace ferrolin::keyfiles
