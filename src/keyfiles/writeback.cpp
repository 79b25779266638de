// Write-back and commit: the headers of a fileblock encoded, the in-use mark, a fileblock's
// changes written back (or staged into the journal's transaction, journal.h), the end of a
// transaction, and the files closed.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "keyfiles/fileblock.h"

namespace ferrolin::keyfiles {

using namespace layout;

namespace {

// The dirty index pages and the changed index headers of a fileblock, written.
IsamError writePagesAndIndexHeaders(FileService::Impl& impl, Fileblock& fb) {
  if (IsamError e = impl.writeDirtyPages(fb)) return e;
  std::uint8_t h[kIndexHeaderSize];
  for (IndexState& ix : fb.indexes) {
    if (!ix.headerDirty) continue;
    impl.encodeIndexHeader(ix, h);
    if (IsamError e = impl.writeAt(fb.indexFd, h, sizeof h, ix.base)) return e;
    ix.headerDirty = false;
  }
  return 0;
}

}  // namespace

// ---- Write-back ---------------------------------------------------------------------------

void FileService::Impl::encodeDataHeader(const Fileblock& fb, std::uint8_t* out, bool inUse) const {
  wr32(out + 0, fb.chainHead);
  wr32(out + 4, fb.deletedCount);
  wr32(out + 8, fb.highestRecord);
  wr32(out + 12, fb.recordLength);
  wr32(out + 16, fb.keyField);
  out[20] = inUse ? 1 : 0;
}

void FileService::Impl::encodeIndexHeader(const IndexState& ix, std::uint8_t* out) const {
  wr32(out + 0, ix.freeHead);
  wr32(out + 4, ix.freeCount);
  wr32(out + 8, ix.highestPage);
  wr32(out + 12, ix.pageSize);
  wr32(out + 16, ix.root);
  out[20] = ix.duplicates ? 1 : 0;
  out[21] = 0;
  wr32(out + 22, ix.entryCount);
}

IsamError FileService::Impl::ensureInUse(Fileblock& fb) {
  if (fb.inUse) return 0;
  if (fb.journal) {  // the mark is the commit's business
    fb.inUse = true;
    return 0;
  }
  if (fb.damaged) return fb.damaged;
  std::uint8_t one = 1;
  if (IsamError e = writeAt(fb.dataFd, &one, 1, kInUseOffset)) return e;
  // The mark must be on the disk before any page or record it covers.
  if (IsamError e = commitFile(fb, false)) return e;
  fb.inUse = true;
  return 0;
}

// Pages, index headers, then the data header with the mark cleared. Everything the mark
// covers is committed before the mark goes.
IsamError FileService::Impl::writeBack(Fileblock& fb, bool alwaysHeader) {
  if (fb.journal) return fb.inUse ? commitJournal(*fb.journal) : 0;
  if (fb.damaged) return fb.damaged;
  bool wasInUse = fb.inUse;
  if (wasInUse) {
    if (IsamError e = writePagesAndIndexHeaders(*this, fb)) return e;
    if (IsamError e = commitFile(fb, true)) return e;
    if (IsamError e = commitFile(fb, false)) return e;
  }
  if (wasInUse || alwaysHeader) {
    std::uint8_t h[kDataHeaderSize];
    encodeDataHeader(fb, h, fb.keepMark);
    if (IsamError e = writeAt(fb.dataFd, h, sizeof h, 0)) return e;
  }
  if (wasInUse) {
    if (IsamError e = commitFile(fb, false)) return e;
    // The other stations are owed the files' new stamps (release).
    fb.unpublished = stations();
  }
  fb.inUse = fb.keepMark;
  feedChanges(fb);
  return 0;
}

IsamError FileService::Impl::closeFiles(Fileblock& fb) {
  IsamError e = 0;
  if (fb.dataFd >= 0) {
    if (int rc = io->close(fb.dataFd); rc < 0) {
      noteFailure(fb.names.data, -rc);
      e = codes::kNotClosed;
    }
  }
  if (fb.indexFd >= 0) {
    if (int rc = io->close(fb.indexFd); rc < 0) {
      noteFailure(fb.names.index, -rc);
      e = codes::kNotClosed;
    }
  }
  fb.dataFd = fb.indexFd = -1;
  return e;
}

IsamError FileService::Impl::appendRows(Fileblock& fb, std::int32_t upTo) {
  if (upTo <= fb.rows) return 0;
  if (zeros.size() < static_cast<std::size_t>(fb.rowSize))
    zeros.assign(static_cast<std::size_t>(fb.rowSize), 0);
  std::int32_t was = fb.rows;
  for (std::int32_t n = fb.rows + 1; n <= upTo; ++n) {
    if (IsamError e = writeAt(fb.indexFd, zeros.data(), static_cast<std::size_t>(fb.rowSize),
                              static_cast<long long>(n) * fb.rowSize)) {
      io->truncate(fb.indexFd, static_cast<long long>(was + 1) * fb.rowSize);
      return e;
    }
  }
  fb.rows = upTo;
  return 0;
}

// ---- Transactions -------------------------------------------------------------------------

IsamError FileService::Impl::stageFileblock(Fileblock& fb) {
  if (IsamError e = writePagesAndIndexHeaders(*this, fb)) return e;
  // The header's image carries the mark: it stands on disk until the checkpoint.
  std::uint8_t d[kDataHeaderSize];
  encodeDataHeader(fb, d, true);
  return writeAt(fb.dataFd, d, sizeof d, 0);
}

IsamError FileService::Impl::readHeadersOf(Fileblock& fb) {
  return readHeaders(fb);
}

IsamError FileService::Impl::endTransaction(bool commit) {
  IsamError e = 0;
  if (journaled()) {
    if (commit) {
      e = commitJournals();
    } else {
      for (auto& [dir, j] : journals) rollbackJournal(*j);
    }
  } else if (commit) {
    for (const auto& f : open) {
      if (f->readOnly || !f->inUse || (stations() && !f->held)) continue;
      f->keepMark = false;
      if ((e = writeBack(*f, true))) break;
    }
  }
  // The locks the unlocks inside the transaction kept.
  for (const auto& f : open) {
    if (!f->unlockAtCommit) continue;
    f->unlockAtCommit = false;
    if (f->lockDepth > 0 || !f->held) continue;
    IsamError r = release(*f);
    if (!r) dropLock(*f);
    if (!e) e = r;
  }
  return e;
}

IsamError FileService::Impl::leaveJournal(Fileblock& fb) {
  Journal* j = fb.journal;
  if (!j) return 0;
  // Committed writes that did not reach their place go there now; where they still cannot,
  // the journal keeps them for the next open to replay.
  if ((!fb.unappliedData.empty() || !fb.unappliedIndex.empty()) && applyUnapplied(fb))
    j->keepForReplay = true;
  fb.journal = nullptr;
  if (--j->users > 0) return 0;
  // The directory's last fileblock here: checkpointed, so the files stand alone again.
  IsamError e = txDepth > 0 ? 0 : checkpointJournal(*j, true);
  closeJournal(*j);
  journals.erase(j->dir);
  return e;
}

}  // namespace ferrolin::keyfiles
