// The repair-order entry screen: the main form over one working repair order, with its
// parts-lines, lube and labor sub-screens, the part look-up of the parts lines, the standard
// lube prices, the running totals and the ending keys (End stores, F4 and F6 store with a
// print request, Esc abandons).
#pragma once

#include <string>

#include "repairorders/ro_context.h"
#include "repairorders/vehicle_entry.h"

namespace ferrolin::ro {

enum class EntryMode { create, duplicate, change };

struct EntryResult {
  bool aborted = false;
  char printRequest = ' ';  // ' ', 'M' mechanics order, 'R' customer repair order
};

class RoEntryScreen {
 public:
  explicit RoEntryScreen(RoContext& cx);
  RoEntryScreen(const RoEntryScreen&) = delete;
  RoEntryScreen& operator=(const RoEntryScreen&) = delete;
  ~RoEntryScreen();

  // Runs the screen on ro (copied back, also after Esc). In change mode the cursor starts on
  // startField; in create and duplicate mode on the VIN, with the next RO number shown but
  // not taken (Esc in create mode gives it back). The print request is also left in the
  // state.
  EntryResult run(RepairOrder& ro, EntryMode mode, int startField = mainfield::kVin);

  // The class prefix remembered from the parts lines ("" until one is seen).
  const std::string& prefixMemory() const { return prefix_; }

 private:
  void runParts();
  void runLube();
  void runLabor();
  // Runs a sub-screen form in its window until End, done or Esc; true unless Esc.
  bool runSubScreen(ui::EntryForm& form, ui::Window& window);
  void partNumberEntered(int line);
  void partNumberLeft(ui::FieldEvent& ev, int line);
  void toggleBeeps(ui::EntryForm& sub);

  RoContext& cx_;
  std::string prefix_;
  std::string remembered_;  // the part number of the line when the cursor came in
  VehicleEntry vehicle_;    // the VIN check and decode, and the history on F9
};

}  // namespace ferrolin::ro
