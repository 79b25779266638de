#include "printing/printed_messages.h"

#include <string>

#include "keyfiles/keyfiles.h"

namespace ferrolin::printing {

namespace {

keyfiles::FileIo& ioOf(const PrintedMessagesPlace& place) {
  return place.io ? *place.io : keyfiles::HostFileIo::instance();
}

std::string pathOf(const PrintedMessagesPlace& place) {
  if (place.directory.empty()) return kPrintedMessagesFile;
  std::string p = place.directory;
  if (p.back() != '/') p += '/';
  return p + kPrintedMessagesFile;
}

// Reads n bytes from the start of the file; false when the file holds fewer.
bool readWhole(keyfiles::FileIo& io, int h, std::uint8_t* buf, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    long long r = io.read(h, buf + got, n - got, static_cast<long long>(got));
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

}  // namespace

void loadPrintedMessages(PrintedMessages& block, prompts::Scrunit& scr,
                         const PrintedMessagesPlace& place) {
  keyfiles::FileIo& io = ioOf(place);
  // The name is looked up without regard to case, as the shop's disks have always had it.
  std::string path = io.find(pathOf(place));
  int h = path.empty() ? -1 : io.open(path, keyfiles::FileIo::Mode::ReadOnly);
  if (h < 0) {
    block.MechanicsLines[0] = kNoWordingNote;
    block.CustomerLines[0] = kNoWordingNote;
    return;
  }
  PrintedMessages work{};
  if (!readWhole(io, h, bytesOf(work), sizeof work)) {
    work = PrintedMessages{};
    scr.waitAnyKeyWrapped(kCorruptMessage);
  }
  block = work;
  io.close(h);
}

bool savePrintedMessages(const PrintedMessages& block, prompts::Scrunit& scr,
                         const PrintedMessagesPlace& place) {
  keyfiles::FileIo& io = ioOf(place);
  std::string target = io.find(pathOf(place));
  if (target.empty()) target = pathOf(place);
  int osError = 0;
  const bool ok =
      keyfiles::replaceWholeFile(io, target, bytesOf(block), sizeof block, &osError) == 0;
  // The notice is followed by the file and the host's reason; the shop's wording on disk is
  // as it was.
  if (!ok)
    scr.waitAnyKey(kDiskErrorMessage,
                   keyfiles::FileFailure{target, osError, "not written in full"}.line());
  return ok;
}

}  // namespace ferrolin::printing
