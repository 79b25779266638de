// The dialog file at open: a clean one is left alone (and removed); a journal left by an
// interrupted save-mode writer is replayed before the fileblock is used.
//
// Journal records after the marker byte, told apart by their leading Word tag:
//   1000     Word file (0 = data, i = index i), 26-byte header image, LongInt chain link or -2
//   1..62    Word index, 2 unused, n items, LongInt page number, LongInt first child
//   2000     end of the journal
#include <algorithm>
#include <cstring>
#include <vector>

#include "keyfiles/fileblock.h"

namespace ferrolin::keyfiles {

using namespace layout;

IsamError FileService::Impl::handleDialog(Fileblock& fb, int dialogFd, bool readOnly) {
  long long size = io->size(dialogFd);
  if (size < 0) return mapErrno(static_cast<int>(size), false);
  if (size == 1) return 0;
  // The layout a networked writer leaves: 4 + (K + 1) div 8 bytes, end tag at offset 1.
  if (size == 4 + (fb.keyCount + 1) / 8) {
    std::uint8_t tag[2];
    if (readAt(dialogFd, tag, 2, 1) == 0 && rd16(tag) == 2000) return 0;
  }
  if (readOnly) return codes::kDialogReadOnly;
  return replayJournal(fb, dialogFd, size) ? codes::kRepairFailed : 0;
}

IsamError FileService::Impl::replayJournal(Fileblock& fb, int fd, long long size) {
  std::uint8_t marker = 0;
  if (size >= 1 && readAt(fd, &marker, 1, 0)) return codes::kRepairFailed;
  if (writeAt(fd, &marker, 1, 0)) return codes::kRepairFailed;
  std::vector<std::uint8_t> rec(kMaxItems * (kMaxKeyLength + 9) + 16);
  std::vector<std::uint8_t> page(kMaxPageSize);
  // A before-image can only name records and pages that were in the files when it was taken,
  // and the files never shrink: anything beyond their ends is a damaged journal. (Growing the
  // files to fit it would write zeros over rows that hold other indexes' pages, or fill the
  // disk.)
  const long long L = fb.recordLength;
  long long dataSize = io->size(fb.dataFd);
  if (dataSize < 0) return codes::kRepairFailed;
  const long long fileRecords = std::max(0LL, dataSize / L - 1);
  long long fileRows = 0;
  if (fb.indexFd >= 0) {
    long long indexSize = io->size(fb.indexFd);
    if (indexSize < 0 || fb.rowSize <= 0) return codes::kRepairFailed;
    fileRows = indexSize / fb.rowSize - 1;
    fb.rows = static_cast<std::int32_t>(std::max<long long>(fb.rows, fileRows));
  }
  long long off = 1;
  while (off + 2 <= size) {
    std::uint8_t tagBytes[2];
    if (readAt(fd, tagBytes, 2, off)) return codes::kRepairFailed;
    const int tag = rd16(tagBytes);
    if (tag == 2000) break;
    if (tag == 1000) {
      if (off + 34 > size || readAt(fd, rec.data(), 34, off)) return codes::kRepairFailed;
      const int file = rd16(rec.data() + 2);
      const std::uint8_t* img = rec.data() + 4;
      const std::int32_t link = rd32(rec.data() + 30);
      if (file == 0) {
        if (rd32(img + 12) != fb.recordLength ||
            static_cast<std::uint8_t>(rd32(img + 16)) != static_cast<std::uint8_t>(fb.keyCount))
          return codes::kRepairFailed;
        fb.chainHead = rd32(img + 0);
        fb.deletedCount = rd32(img + 4);
        fb.highestRecord = rd32(img + 8);
        fb.keyField = rd32(img + 16);
        if (fb.highestRecord > fileRecords) return codes::kRepairFailed;
        if (link != -2) {
          if (fb.chainHead < 1 || fb.chainHead > fb.highestRecord) return codes::kRepairFailed;
          std::uint8_t l[4];
          wr32(l, link);
          if (writeAt(fb.dataFd, l, 4, fb.chainHead * L)) return codes::kRepairFailed;
        }
        if (writeAt(fb.dataFd, img, kDataHeaderSize, 0)) return codes::kRepairFailed;
      } else if (file <= fb.keyCount) {
        IndexState& ix = fb.indexes[static_cast<std::size_t>(file - 1)];
        if (rd32(img + 12) != ix.pageSize) return codes::kRepairFailed;
        ix.freeHead = rd32(img + 0);
        ix.freeCount = rd32(img + 4);
        ix.highestPage = rd32(img + 8);
        ix.root = rd32(img + 16);
        ix.duplicates = img[20] != 0;
        ix.entryCount = rd32(img + 22);
        if (ix.highestPage > fileRows) return codes::kRepairFailed;
        if (link != -2) {
          if (ix.freeHead < 1 || ix.freeHead > ix.highestPage) return codes::kRepairFailed;
          std::uint8_t l[4];
          wr32(l, link);
          if (writeAt(fb.indexFd, l, 4, ix.freeHead * fb.rowSize + ix.base))
            return codes::kRepairFailed;
        }
        if (writeAt(fb.indexFd, img, kIndexHeaderSize, ix.base)) return codes::kRepairFailed;
      } else {
        return codes::kRepairFailed;
      }
      off += 34;
      continue;
    }
    if (tag < 1 || tag > kMaxItems) return codes::kRepairFailed;
    // A page before-image.
    if (off + 6 > size || readAt(fd, rec.data(), 6, off)) return codes::kRepairFailed;
    const int i = rd16(rec.data() + 2);
    if (i < 1 || i > fb.keyCount) return codes::kRepairFailed;
    IndexState& ix = fb.indexes[static_cast<std::size_t>(i - 1)];
    const long long itemBytes = static_cast<long long>(tag) * ix.itemSize;
    const long long total = itemBytes + 14;
    if (off + total > size || readAt(fd, rec.data(), static_cast<std::size_t>(total), off))
      return codes::kRepairFailed;
    const std::int32_t pageNo = rd32(rec.data() + 6 + itemBytes);
    const std::int32_t firstChild = rd32(rec.data() + 10 + itemBytes);
    if (pageNo < 1 || pageNo > fileRows) return codes::kRepairFailed;
    std::fill(page.begin(), page.end(), 0);
    wr16(page.data(), static_cast<std::uint16_t>(tag));
    wr32(page.data() + 2, firstChild);
    std::memcpy(page.data() + kPageHeaderSize, rec.data() + 6, static_cast<std::size_t>(itemBytes));
    if (writeAt(fb.indexFd, page.data(), static_cast<std::size_t>(ix.pageSize),
                pageNo * fb.rowSize + ix.base))
      return codes::kRepairFailed;
    off += total;
  }
  std::uint8_t h[kDataHeaderSize];
  encodeDataHeader(fb, h, false);
  if (writeAt(fb.dataFd, h, sizeof h, 0)) return codes::kRepairFailed;
  if (commit(fb.dataFd) || commit(fb.indexFd)) return codes::kRepairFailed;
  if (io->truncate(fd, 1) < 0) return codes::kRepairFailed;
  for (const IndexState& ix : fb.indexes) fb.rows = std::max(fb.rows, ix.highestPage);
  return 0;
}

}  // namespace ferrolin::keyfiles
