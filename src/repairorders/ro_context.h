// What the repair-order screens and workflows work with: the repair-order state and files,
// the screen utilities and prompts, the record browser, the five entry forms, the part
// look-up of the parts lines, the printouts and their copy counts. The program builds one
// for each function it runs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "browser/browser.h"
#include "keyfiles/keyfiles.h"
#include "prompts/prompts.h"
#include "prompts/scrunit.h"
#include "repairorders/entry_forms.h"
#include "repairorders/ro_files.h"
#include "repairorders/ro_printout_hooks.h"
#include "repairorders/ro_state.h"
#include "values/bcdreal.h"

namespace ferrolin::parts {
struct PartsContext;
}  // namespace ferrolin::parts

namespace ferrolin::ro {

// A part found for a parts line.
struct FoundPart {
  std::string description;
  BcdReal costPrice;
  BcdReal retailPrice;
};

// Looks a part number up (normalising it in place); false when the inventory does not know
// it. The stock is never changed by the look-up of a parts line. Set to inventoryLookUp for
// each workflow by Program::installRepairOrderFunctions (program/main_menu.cpp).
using PartLookUp = std::function<bool(std::string& partNumber, FoundPart& found)>;

// The look-up in the parts inventory (quantity 0, so nothing leaves the stock).
PartLookUp inventoryLookUp(parts::PartsContext& cx);

// The colours of the selection list (the program's colour scheme).
struct RoListColours {
  std::uint8_t normal = 0x07;
  std::uint8_t selected = 0x70;
  std::uint8_t header = 0x0F;
  std::uint8_t frame = 0x1A;
};

struct RoContext {
  RoState& st;
  RoFiles& roFiles;
  keyfiles::FileService& files;
  prompts::Scrunit& scr;
  prompts::Prompts& prompts;
  browser::RecordBrowser& browser;
  RoForms& forms;
  PartLookUp lookUpPart{};
  RoListColours colours{};
  RoPrintoutHooks printoutHooks{};
  // The copy counts of the two printouts (a count of 0 is taken as 1 and set to 1).
  std::uint8_t* mechanicsCopies = nullptr;
  std::uint8_t* customerCopies = nullptr;
  // Two-printer mode: the mechanics order goes to LPT2.
  bool twoPrinters = false;
};

}  // namespace ferrolin::ro
