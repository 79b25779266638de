// Arbitrary bytes as TYPPARMS.DAT, read as at start-up, then the typewriter run on the codes
// it gave: a file shorter than its record leaves the standard codes (and says so), a whole
// one gives its first record exactly, the layout is always that of a new run, and what the
// typewriter prints is framed by the printer reset and bounded by the lines it sent.
//
// Input: byte 0 flags (bit 0: the file's name in small letters), bytes 1..2 the file's
// length as a little-endian Word, the file, and the rest one key per byte.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_scratch.h"
#include "platform/clock.h"
#include "platform/exit.h"
#include "platform/files.h"
#include "platform/keys.h"
#include "platform/terminal.h"
#include "printers/port.h"
#include "prompts/scrunit.h"
#include "typewriter/line_editor.h"
#include "typewriter/typewriter.h"
#include "ui/console.h"

using namespace ferrolin;
using namespace ferrolin::typewriter;

namespace {

const std::string& scratch() {
  return ferrolin::fuzzing::scratchDir("twfuzz");
}

KeyCode key(std::uint8_t b) {
  static const KeyCode kKeys[] = {
      keys::F1,        keys::F2,        keys::F3,        keys::F4,        keys::F5,
      keys::F6,        keys::F7,        keys::F8,        keys::F9,        keys::F10,
      keys::Enter,     keys::Backspace, keys::Tab,       keys::Left,      keys::Right,
      keys::Home,      keys::End,       keys::Ins,       keys::Del,       keys::ctrl('B'),
      keys::ctrl('C'), keys::ctrl('P'), keys::ctrl('T'), keys::ctrl('L'), keys::ctrl('Y'),
      keys::Esc,
  };
  constexpr std::size_t kKeyCount = sizeof kKeys / sizeof kKeys[0];
  // The rest of the byte values are typed as they are (the margin dialog's space, L and R
  // among them).
  if (b < kKeyCount) return kKeys[b];
  return platform::keyForChar(static_cast<char>(32 + b % 95));
}

// The most one printed line can hold: 80 characters, the code buffer before each of them and
// once more at the end, and CR LF.
constexpr std::size_t kLineBound = kColumns + (kColumns + 1) * kCodeBufferLength + 2;
constexpr std::size_t kSequenceBound = 3;  // one code sequence: three characters at most

bool sameCodes(const TypewriterCodes& a, const TypewriterCodes& b) {
  return std::memcmp(bytesOf(a), bytesOf(b), sizeof a) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const bool smallName = data[0] & 1;
  std::size_t fileLength = static_cast<std::size_t>(data[1] | data[2] << 8);
  data += 3;
  size -= 3;
  if (fileLength > size) fileLength = size;
  const std::string file(reinterpret_cast<const char*>(data), fileLength);
  data += fileLength;
  size -= fileLength;

  const std::string dir = scratch();
  std::filesystem::remove(dir + "/TYPPARMS.DAT");
  std::filesystem::remove(dir + "/typparms.dat");
  fuzzing::writeInputFile(dir + (smallName ? "/typparms.dat" : "/TYPPARMS.DAT"), file.data(),
                          file.size());

  TypewriterState st;
  st.leftMargin = 40;
  st.width = 5;
  st.tabStops.fill(true);
  const bool whole = loadTypewriterCodes(st, dir);
  if (whole != (file.size() >= kTypewriterCodesLength)) std::abort();
  if (whole) {
    TypewriterCodes read;
    std::memcpy(bytesOf(read), file.data(), sizeof read);
    if (!sameCodes(st.codes, read)) std::abort();
  } else if (!sameCodes(st.codes, defaultTypewriterCodes())) {
    std::abort();
  }
  if (st.leftMargin != 1 || st.width != 79) std::abort();
  for (int i = 0; i < kTabStops; ++i)
    if (st.tabStops[static_cast<std::size_t>(i)] != (i == kStandardTabStop)) std::abort();
  for (const CodeSequence& s : st.codes.Entries)
    if (s.text().size() > kSequenceBound) std::abort();

  // The typewriter on those codes, the printer always ready. Two Esc keys at the end leave
  // it from wherever the keys left it (the margin dialog takes one).
  platform::VirtualClock clock{{1995, 3, 5, 0}, {9, 7, 0, 0}};
  platform::HeadlessTerminal term{clock};
  std::size_t lines = 2, linesPerInch = 0;  // the last line, and one margin of error for Esc
  for (std::size_t i = 0; i < size; ++i) {
    const KeyCode k = key(data[i]);
    if (k == keys::Enter) ++lines;
    if (k == keys::F10) ++linesPerInch;
    term.pushKey(k);
  }
  term.pushKey(keys::Esc);
  term.pushKey(keys::Esc);
  ui::Console con{term, clock};
  prompts::Scrunit scr{con};
  const std::string lpt1Path = dir + "/LPT1.PRN", lpt2Path = dir + "/LPT2.PRN";
  std::filesystem::remove(lpt1Path);
  std::filesystem::remove(lpt2Path);
  std::string printed;
  {
    printers::PrinterPort lpt1{0, lpt1Path};
    printers::PrinterPort lpt2{1, lpt2Path};
    TypewriterContext cx{scr, st, lpt1, lpt2};
    try {
      runTypewriter(cx);
    } catch (const KeyScriptEnded&) {
      std::abort();  // two Esc keys leave the typewriter from anywhere
    }
  }
  std::string lpt2;
  platform::readWholeFile(lpt1Path, printed);
  platform::readWholeFile(lpt2Path, lpt2);

  // LPT1 gets the reset and the paper-end code first and the reset last; everything the
  // ports got together is bounded by the lines, the paper-end codes after them and F10.
  const std::string reset = st.codes.Entries[code::kPrinterReset].text();
  const std::string start = reset + st.codes.Entries[code::kPaperEndOff].text();
  if (printed.compare(0, start.size(), start) != 0) std::abort();
  const std::size_t bound =
      3 * kSequenceBound + lines * (kLineBound + kSequenceBound) + linesPerInch * kSequenceBound;
  if (printed.size() + lpt2.size() > bound) std::abort();
  // The reset ends the output of the port in use at the end.
  auto endsWithReset = [&reset](const std::string& out) {
    return out.size() >= reset.size() &&
           out.compare(out.size() - reset.size(), reset.size(), reset) == 0;
  };
  if (!endsWithReset(printed) && !endsWithReset(lpt2)) std::abort();
  return 0;
}
