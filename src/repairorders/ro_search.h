// Finding a repair order: the search form, the index chosen from the fields filled, the walk
// from the typed prefix with every filled field tested, the sequential search when no key
// field was filled, the selection list on the record browser, and the record summary.
#pragma once

#include <string>

#include "repairorders/ro_context.h"

namespace ferrolin::ro {

// Whether the repair order satisfies every criterion filled: VIN, licence, mechanic,
// make/model, written-by and last name as prefixes (upper-cased), the home phone's local
// number as a prefix of the record's. The RO number is not tested.
bool matchesCriteria(const RepairOrder& criteria, const RepairOrder& ro);

// The index the criteria search by: 1 RO number, 2 last name, 3 VIN, 4 licence, 5 home
// phone, the first filled; 0 when none of them is (sequential search).
int searchKeyNumber(const RepairOrder& criteria);
// Whether any of the eight criteria was filled.
bool anyCriterion(const RepairOrder& criteria);

// The upper end of a prefix range: the key padded with character 255 to 20 characters.
std::string upperLimitOf(const std::string& searchKey);
// Whether an index entry's key begins with the search key typed: not below it (the walk goes
// on from the index's first entry after its last) and not past the upper limit.
bool withinPrefix(const std::string& key, const std::string& searchKey);

// The selection list's row text of a repair order for index 2..5 (cut to 128), and the
// column header of the index.
std::string listRowText(const RepairOrder& ro, int keyNumber);
std::string listHeader(int keyNumber);
// The key title above the list for index 1..5.
std::string listKeyTitle(int keyNumber);

// The record summary's 13 lines (label at column 1, value at column 15), rows 3 to 15.
struct SummaryLine {
  int row;
  std::string label;
  std::string value;
};
std::vector<SummaryLine> summaryLines(const RepairOrder& ro);

struct SearchResult {
  bool found = false;
  bool aborted = false;  // Esc in the search form or on a confirmation
};

class RoSearch {
 public:
  explicit RoSearch(RoContext& cx) : cx_(cx) {}

  // The workflow's title, drawn above the results.
  std::string title;

  // The search in the mode of the workflow ('S' duplicate, 'C' change, 'N' delete). A
  // repair order found is left in the RO record buffer with its record reference.
  SearchResult searchRo(char mode);
  // The record summary of a repair order under the title.
  void showRoSummary(const RepairOrder& ro);
  // The selection list from the current key text to the upper limit; true when the operator
  // chose a repair order (it is then in the RO record buffer), false after Esc.
  bool selectRoFromList(const std::string& upperLimit);

 private:
  bool runSearchForm(RepairOrder& criteria, char mode);
  SearchResult sequentialSearch(const RepairOrder& criteria);
  void showReference(keyfiles::RecordRef ref);
  bool readRo(keyfiles::RecordRef ref, RepairOrder& ro);

  RoContext& cx_;
  int listRow_ = 0;
  int listOffset_ = 0;
};

}  // namespace ferrolin::ro
