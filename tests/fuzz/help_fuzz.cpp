// Fuzzes the help file reader and the help window: the input is a short key script (its
// length in the first byte, then one byte per key) followed by the help file itself. Every
// topic is read and laid out, then the keys drive the help window over the file.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "help/helpfile.h"
#include "help/helplayout.h"
#include "help/helpviewer.h"
#include "platform/exit.h"

using namespace ferrolin;

namespace {

constexpr KeyCode kKeys[] = {
    keys::Up,        keys::Down,      keys::Left,      keys::Right,     keys::PgUp, keys::PgDn,
    keys::Home,      keys::End,       keys::Enter,     keys::AltF1,     keys::F1,   keys::Esc,
    keys::ctrl('Q'), keys::ctrl('R'), keys::ctrl('C'), keys::ctrl('X'),
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t nkeys = data[0];
  if (nkeys > size - 1) nkeys = size - 1;
  const std::uint8_t* keyBytes = data + 1;
  std::vector<std::uint8_t> file(data + 1 + nkeys, data + size);

  help::HelpFile f;
  if (f.loadBytes(file) == help::kHelpOk) {
    const int n = f.topicCount();
    const int width = f.header().windowWidth > 2 ? f.header().windowWidth - 2 : 1;
    for (int t = 0; t <= n + 1 && t < 64; ++t) {
      (void)f.topicName(t);
      if (auto text = f.topicText(t)) (void)help::layoutTopic(*text, width, 11);
    }
    (void)f.topicList();
  }

  platform::VirtualClock clock;
  platform::HeadlessTerminal term(clock);
  ui::Console con(term, clock);
  help::HelpService service(con);
  if (service.loadBytes(std::move(file)) != help::kHelpOk) return 0;
  for (std::size_t i = 0; i < nkeys; ++i)
    term.pushKey(kKeys[keyBytes[i] % (sizeof kKeys / sizeof kKeys[0])]);
  // Sessions on the first topics until the script runs out.
  for (int t = 1; t <= 8 && term.keysLeft() > 0; ++t) {
    try {
      service.contextHelp(t % 2 ? help::kEntryUnit : help::kMenuUnit, 0, t);
    } catch (const KeyScriptEnded&) {
      break;
    }
  }
  return 0;
}
