// Arbitrary bytes as the small files beside the tables -- CLASS1.QVX (parts settings),
// INVNUM.QVX (invoice number), WWX99.@@1 (parts password, clear or digested) and
// DISCLAIM.QVX (printed messages) -- read as at start-up: every reader ends with its values
// set or its message shown, never with a crash.
//
// Input: byte 0 chooses the file (modulo 4), the rest is the file's content.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_parts.h"
#include "fuzz/fuzz_scratch.h"
#include "parts/partsfiles.h"
#include "platform/exit.h"
#include "platform/terminal.h"
#include "printing/printed_messages.h"

using namespace ferrolin;

namespace {

const std::string& scratch() {
  return ferrolin::fuzzing::scratchDir("sffuzz");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const char* const kNames[] = {"CLASS1.QVX", "INVNUM.QVX", "WWX99.@@1", "DISCLAIM.QVX"};
  const int which = data[0] % 4;
  const std::string path = scratch() + "/" + kNames[which];
  fuzzing::writeInputFile(path, data + 1, size - 1);
  fuzzing::PartsRig rig{scratch()};
  for (int i = 0; i < 8; ++i) rig.term.pushKey(platform::keyForChar('\r'), 10);
  parts::PartsContext& cx = rig.cx;
  try {
    switch (which) {
      case 0:
        parts::loadPartsSettings(cx);
        break;
      case 1:
        parts::loadInvoiceNumber(cx);
        break;
      case 2:
        parts::loadPartsPassword(cx);
        parts::checkPartsPassword(cx, "SECRET");
        parts::checkPartsPassword(cx, "");
        break;
      default: {
        printing::PrintedMessages block{};
        printing::loadPrintedMessages(block, rig.scr, {scratch(), nullptr});
        break;
      }
    }
  } catch (const KeyScriptEnded&) {
    // more notices than keys: still no crash
  } catch (const ProgramExit&) {
  }
  return 0;
}
