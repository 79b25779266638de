// The repair-order functions of the main menu: create a new repair order, duplicate an
// earlier customer into a new one, edit (also "Add Parts" and "Add Labor", which start the
// form on another field) and delete. Each finds or prepares a repair order, runs the entry
// screen, stores the result with its keys under the lock of RO_File after checking the
// stored record against the one found, and prints what the operator asked for.
#pragma once

#include "repairorders/entry_screen.h"
#include "repairorders/ro_context.h"
#include "repairorders/ro_search.h"

namespace ferrolin::ro {

inline constexpr const char* kCreateTitle = "CREATE New Repair Order Screen";
inline constexpr const char* kDuplicateTitle = "Duplicate/Add Repair Order Data Function ";
inline constexpr const char* kEditTitle = "EDIT/CHANGE an Existing Repair Order";
inline constexpr const char* kDeleteTitle = "Delete Function";

class RoWorkflows {
 public:
  explicit RoWorkflows(RoContext& cx);

  void createRoWorkflow();
  void duplicateRoWorkflow();
  // Starts the entry screen on the state's edit start field (1, 22 or 24).
  void editRoWorkflow();
  void deleteRoWorkflow();

 private:
  // The new repair order of create and duplicate: true when it was abandoned (Esc, or not
  // enough to identify it), false when stored or when the operator gave up a taken number.
  bool enterNewRo(RepairOrder& ro, EntryMode mode);
  // The change step of the edit: true when the operator abandoned it.
  bool changeRo();
  // Prints what the print request asks for. customerAllowed: the edit; editTexts: the
  // edit's printer questions.
  void printingStep(bool customerAllowed, bool editTexts);
  void printMechanics(bool editTexts);
  // Prints the customer repair order and stores the record after it; nothing is stored when
  // RO_File cannot be locked.
  void printCustomer();
  void drawTitle(int bg);

  RoContext& cx_;
  RoEntryScreen screen_;
  RoSearch search_;
};

// Whether a repair order carries none of the data that identifies it (VIN, mileage, licence,
// year, make/model, last name, both phones); a phone with no digit counts as empty.
bool lacksIdentifyingData(const RepairOrder& ro);

}  // namespace ferrolin::ro
