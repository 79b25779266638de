/*
 * Maps the text mode to one set of screen attributes and hands the entry-form part on in the form
 * the screen kit takes.
 */
#include "program/colours.h"

#include "platform/terminal.h"

namespace ferrolin::program {

namespace {
constexpr int kModeBlackAndWhite80 = 2;
}

ScreenColours chooseColours(int textMode) {
  ScreenColours c;
  if (textMode == platform::kModeColour) {
    c.scheme = {0x03, 0x3E, 0x4E, 0x17, 0x0D};
    c.entry = EntryColours{0x0B, 0x1F, 0x5F, 0x5F, 0x0F, 0x11, 0x1D, 0x1B};
    c.help = help::kHelpColoursColour;
    return c;
  }
  c.scheme = {0x07, 0x70, 0x0F, 0x07, 0x1A};
  // Any other mode leaves entry empty and help at its colour default; formColours then replaces
  // only the delimiter.
  if (textMode == kModeBlackAndWhite80 || textMode == platform::kModeMono) {
    c.entry = EntryColours{0x0F, 0x70, 0x70, 0x70, 0x07, 0x77, 0x0F, 0x07};
    c.help = help::kHelpColoursMono;
  }
  return c;
}

ui::FormColours ScreenColours::formColours() const {
  ui::FormColours f;
  if (entry) {
    f.prompt = entry->prompt;
    f.field = entry->field;
    f.selected = entry->selected;
    f.dim = entry->alternate;
  }
  f.delimiter = scheme.delimiter;
  return f;
}

}  // namespace ferrolin::program
