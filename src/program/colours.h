// The colour scheme chosen once at start-up by the text mode in force: the five attributes of
// the browse lists and entry-form brackets, the entry-form colours and the help-window
// colours. The colour set belongs to the 80-column colour mode (3); the black-and-white
// modes (2 and 7) get the monochrome set.
#pragma once

#include <cstdint>
#include <optional>

#include "help/helpviewer.h"
#include "ui/entryform.h"

namespace ferrolin::program {

struct ColourScheme {
  std::uint8_t normal = 0x07;     // unselected rows of browse lists
  std::uint8_t selected = 0x70;   // highlighted row of browse lists
  std::uint8_t header = 0x0F;     // column-header line of browse lists
  std::uint8_t delimiter = 0x07;  // "[" and "]" around entry-form fields
  std::uint8_t frame = 0x1A;      // frame and key title of browse windows
};

// The entry-form colours of one mode, in the order the entry-form unit takes them.
struct EntryColours {
  std::uint8_t prompt = 0x0B;
  std::uint8_t field = 0x1F;
  std::uint8_t selected = 0x5F;
  std::uint8_t fourth = 0x5F;     // the fourth entry attribute
  std::uint8_t alternate = 0x0F;  // alternate field attribute (read-only fields)
  std::uint8_t further = 0x11;
  std::uint8_t subformWindow = 0x1D;  // the two sub-form window attributes
  std::uint8_t subformText = 0x1B;
};

struct ScreenColours {
  ColourScheme scheme;
  // Empty in a mode that has no set of its own: the entry forms keep the kit's defaults.
  std::optional<EntryColours> entry;
  help::HelpColours help = help::kHelpColoursColour;

  // The entry-form colours as the screen kit takes them: these colours where the mode has
  // them, the kit's defaults otherwise, with the scheme's delimiter colour.
  ui::FormColours formColours() const;
};

ScreenColours chooseColours(int textMode);

}  // namespace ferrolin::program
