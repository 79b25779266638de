/*
 * Finds a repair order from what the operator types into the search form and leaves it in the
 * shared RoState as the current record. searchRo picks one index from the criteria and walks it
 * from the first key not below the typed one until a record matches. Except for an RO number,
 * selectRoFromList then lets the operator choose among the entries from there to the upper limit.
 * When no filled field has an index, sequentialSearch reads the file by record number and asks
 * about each match. RoState carries the position between these steps, so its key number, reference
 * and key text must be set before the list opens.
 */
#include "repairorders/ro_search.h"

#include <cstring>
#include <span>

#include "prompts/form_commands.h"
#include "repairorders/ro_keys.h"
#include "values/datetime.h"
#include "values/letter_case.h"
#include "values/text.h"

namespace ferrolin::ro {

namespace {

// The longest index key, the last name, has 20 characters, so a limit padded to this length is not
// below any key that begins with the typed text.
constexpr int kUpperLimitLength = 20;
constexpr int kListFirstRow = 5;
constexpr int kListRows = 19;
// Offset 50 plus the 78 columns shown makes 128, the length of a row's text, so the furthest
// scroll ends exactly at the end of the text.
constexpr int kMaxListOffset = 50;
constexpr int kRowTextLength = 128;
constexpr int kShownWidth = 78;

// Location numbers of the IsamError report.
constexpr int kLocFirstKey = 310;
constexpr int kLocReadChosen = 311;
constexpr int kLocList = 300;

constexpr const char* kNotFoundAdd = "No Record found for this key. Going to Add. (455-008)";
constexpr const char* kNotFound = "No Record found for this entry. Please try again. (455-509)";

// Runs the call once and again for as long as lockConflictRetry asks for it. The call may
// therefore run several times and must bear repeating; its outcome is read from the file service
// afterwards.
template <typename Call>
void retrying(RoContext& cx, Call&& call) {
  do {
    call();
  } while (cx.prompts.lockConflictRetry(true));
}

// The record's local phone number: the eight bytes of key 5.
std::string localNumber(const RepairOrder& ro) {
  return buildIndexKey(ro, kHomePhoneIndex).str();
}

// The criterion's local number as typed (positions 7 to 14 of the phone).
std::string typedLocalNumber(const RepairOrder& criteria) {
  const std::string phone = criteria.HomePhone.str();
  // "(555) 123-4567" gives "123-4567", and "(555) 12" gives "12". Six characters or fewer hold no
  // local number and give an empty text, where substr alone would throw on a text shorter than
  // six.
  return phone.size() > 6 ? phone.substr(6, 8) : std::string();
}

// The key as the prefix range compares it: trimmed of blanks, padded with character 255.
std::string paddedForRange(const std::string& key) {
  std::string k = key;
  while (!k.empty() && k.back() == ' ') k.pop_back();
  // Strings compare their characters as unsigned, so 255 sorts after every other character. That
  // makes the padded text the highest one with this beginning.
  if (k.size() < kUpperLimitLength) k.append(kUpperLimitLength - k.size(), '\xFF');
  return k;
}

std::string dueDateText(const RepairOrder& ro) {
  return ro.DueDate.get() == 0 ? std::string(" ") : dateToPicture("MM/dd/yy", ro.DueDate.get());
}

std::string nameText(const RepairOrder& ro) {
  return padTo(trimBlanks(ro.LastName.str()) + ", " + trimBlanks(ro.FirstName.str()), 32);
}

}  // namespace

// ---- the criteria ----------------------------------------------------------------------------

bool matchesCriteria(const RepairOrder& c, const RepairOrder& ro) {
  // Each criterion is a prefix, and an empty one excludes nothing. The field that chose the index
  // is tested here too, which is what rejects a first key that lies beyond the typed text.
  if (!startsWithIgnoringCase(ro.Vin.view(), c.Vin.view())) return false;
  if (!startsWithIgnoringCase(ro.License.view(), c.License.view())) return false;
  if (!startsWithIgnoringCase(ro.Mechanic.view(), c.Mechanic.view())) return false;
  if (!startsWithIgnoringCase(ro.MakeModel.view(), c.MakeModel.view())) return false;
  if (!startsWithIgnoringCase(ro.WrittenBy.view(), c.WrittenBy.view())) return false;
  if (!startsWithIgnoringCase(ro.LastName.view(), c.LastName.view())) return false;
  if (!c.HomePhone.view().empty()) {
    // When only the first six positions of the phone are filled, want is empty and the comparison
    // of zero characters accepts every record.
    const std::string want = typedLocalNumber(c);
    if (localNumber(ro).compare(0, want.size(), want) != 0) return false;
  }
  return true;
}

// The first filled field in this order decides the index; the other criteria still filter through
// matchesCriteria. Mechanic, make and model, and writer have no index, so a search by these alone
// gives 0 and reads the whole file.
int searchKeyNumber(const RepairOrder& c) {
  if (!trimBlanks(c.RoNumber.str()).empty()) return kRoNumberIndex;
  if (!c.LastName.str().empty()) return kLastNameIndex;
  if (!c.Vin.str().empty()) return kVinIndex;
  if (!c.License.str().empty()) return kLicenseIndex;
  if (!c.HomePhone.str().empty()) return kHomePhoneIndex;
  return 0;
}

bool anyCriterion(const RepairOrder& c) {
  for (const std::string& s :
       {c.RoNumber.str(), c.Vin.str(), c.License.str(), c.Mechanic.str(), c.MakeModel.str(),
        c.WrittenBy.str(), c.LastName.str(), c.HomePhone.str()})
    if (!trimBlanks(s).empty()) return true;
  return false;
}

bool withinPrefix(const std::string& key, const std::string& searchKey) {
  // Below the typed key (reached by going on from the index's first entry) or past the
  // upper limit, a key does not begin with what was typed.
  std::string low = searchKey.substr(0, kUpperLimitLength);
  while (!low.empty() && low.back() == ' ') low.pop_back();
  std::string k = key;
  while (!k.empty() && k.back() == ' ') k.pop_back();
  // With "12" typed, "1201" lies inside: it is not below "12", and its '0' sorts before the
  // limit's 255. "119" falls below the typed key and "13" lies past the limit. The key is padded
  // as well, so that an entry equal to the typed text meets the limit exactly.
  return k >= low && paddedForRange(key) <= upperLimitOf(searchKey);
}

std::string upperLimitOf(const std::string& searchKey) {
  // Trimmed like the entries it is compared with: the RO number's key comes padded with
  // blanks, and "12    " as the limit would end the walk at 1201.
  return paddedForRange(searchKey.substr(0, kUpperLimitLength));
}

// ---- the selection list's texts -------------------------------------------------------------

std::string listRowText(const RepairOrder& ro, int keyNumber) {
  // The due date, name, make and address are prepared once, as every layout uses them in a
  // different order. The order must agree with listHeader, which is scrolled by the same offset as
  // the rows.
  const std::string d = padRight(dueDateText(ro), 9);
  const std::string n = nameText(ro);
  const std::string mm = padTo(ro.MakeModel.str(), 10);
  const std::string addr = padTo(ro.Address.str(), 11);
  std::string t;
  switch (keyNumber) {
    case kLastNameIndex:
      t = d + n + " " + mm + " " + addr + " " + padRight(ro.RoNumber.str(), 15) +
          padRight(ro.License.str(), 10) + padRight(ro.Notes.str(), 45);
      break;
    case kVinIndex:
      t = padRight(ro.Vin.str(), 18) + n + " " + d + mm + " " + addr + " " +
          padRight(ro.Notes.str(), 52);
      break;
    case kLicenseIndex:
      t = padRight(ro.License.str(), 10) + n + " " + d + padRight(ro.RoNumber.str(), 15) + mm +
          " " + addr + " " + padRight(ro.Notes.str(), 45);
      break;
    case kHomePhoneIndex:
      t = padRight(ro.RoNumber.str(), 15) + n + " " + d + padRight(ro.License.str(), 10) + mm +
          " " + addr + " " + padRight(ro.Notes.str(), 45);
      break;
    default:
      break;
  }
  // The column widths add up to 135 in each of the four layouts, so this cut takes the last 7
  // characters from the Notes column. An index without a layout gives an empty text.
  return t.substr(0, kRowTextLength);
}

std::string listHeader(int keyNumber) {
  switch (keyNumber) {
    case kLastNameIndex:
      return "Repair     Name                            Make/Model   Address  RO Number      "
             "License   Notes                           ";
    case kVinIndex:
      return "VIN #                Name                            Repair   Make/Model   Address  "
             "    Notes                          ";
    case kLicenseIndex:
      return "License    Name                            Repair  RO Number       Make/Model   "
             "Address      Notes                         ";
    case kHomePhoneIndex:
      return "RO Number         Name                            Repair   Make/Model   Address     "
             " Notes                         ";
    default:
      return "";
  }
}

std::string listKeyTitle(int keyNumber) {
  switch (keyNumber) {
    case kRoNumberIndex:
      return " Key: RO Number ";
    case kLastNameIndex:
      return " Key: Last Name   ";
    case kVinIndex:
      return " Key: VIN Number  ";
    case kLicenseIndex:
      return " Key: License     ";
    case kHomePhoneIndex:
      return " Key: Home Phone  ";
    default:
      return "";
  }
}

std::vector<SummaryLine> summaryLines(const RepairOrder& ro) {
  std::string name = trimBlanks(ro.FirstName.str()) + " ";
  // The full stop belongs to the initial, so both are left out together: "ANN", "B", "LEE" gives
  // "ANN B. LEE", and without the initial "ANN LEE".
  if (!ro.MiddleInitial.str().empty()) name += ro.MiddleInitial.str() + ". ";
  name += ro.LastName.str();
  const std::string repair =
      dueDateText(ro) + " / " + timeToPicture("HH:mm", ro.TimePromised.get());
  return {
      {3, "   RO Number:", ro.RoNumber.str()},
      {4, "        Name:", name},
      {5, "     Address:", ro.Address.str()},
      {6, "        City:", ro.City.str()},
      {7, "       State:", ro.State.str()},
      {8, "    Zip Code:", ro.Zip.str()},
      {9, " Repair Date:", repair},
      {10, "    Mechanic:", ro.Mechanic.str()},
      {11, "  Written by:", ro.WrittenBy.str()},
      {12, "     License:", ro.License.str()},
      {13, "     Vehicle:", ro.ModelYear.str() + " " + ro.MakeModel.str()},
      {14, "  Home Phone:", ro.HomePhone.str()},
      {15, "  Work Phone:", ro.BusinessPhone.str()},
  };
}

// ---- the screens ------------------------------------------------------------------------------

void RoSearch::showRoSummary(const RepairOrder& ro) {
  ui::TextScreen& s = cx_.scr.screen();
  cx_.scr.centreTitle(1, 1, 15, 13, title);
  for (const SummaryLine& l : summaryLines(ro)) {
    s.writeAt(1, l.row, l.label, 7);
    s.writeAt(15, l.row, trimBlanks(l.value).empty() ? std::string(43, ' ') : l.value, 15);
  }
  cx_.scr.console().present();
}

void RoSearch::showReference(keyfiles::RecordRef ref) {
  ui::TextScreen& s = cx_.scr.screen();
  // Six blanks go first, or a shorter number would leave digits of a longer one standing: 95
  // written over 1234 would read 9534.
  s.writeAt(44, 23, std::string(6, ' '), kMessageColour);
  s.writeAt(44, 23, std::to_string(ref), 15);
  cx_.scr.console().present();
}

// The result is the file service's state right after the read. Callers that look at isamError on
// failure must do so before another file call.
bool RoSearch::readRo(keyfiles::RecordRef ref, RepairOrder& ro) {
  retrying(cx_, [&] { cx_.files.readRecord(cx_.st.roFile, ref, &ro); });
  return cx_.files.fileServiceOk();
}

bool RoSearch::runSearchForm(RepairOrder& criteria, char mode) {
  RoForms& forms = cx_.forms;
  // The form edits the shared working record, not the caller's criteria. They are copied back only
  // on acceptance, so Esc leaves the caller's record as it was.
  forms.working() = criteria;
  forms.searchWindow().open();
  ui::EntryForm& f = forms.searchForm();
  int start = mode == 'S' ? searchfield::kLastName : searchfield::kRoNumber;
  bool accepted = false;
  for (;;) {
    const int cmd = f.run(start);
    // The start field, last name in mode 'S' and RO number otherwise, applies to the first run
    // only. After a beep toggle or another unhandled command the form runs again with -1.
    start = -1;
    if (cmd == prompts::formkeys::kAccept || cmd == ui::formcmd::kDone) {
      accepted = true;
      break;
    }
    if (cmd == ui::formcmd::kEsc) break;
    if (cmd == prompts::formkeys::kToggleBeep) {
      forms.mainForm().toggleBeep();
      forms.partsForm().toggleBeep();
    }
  }
  forms.searchWindow().close();
  if (accepted) criteria = forms.working();
  return accepted;
}

// The result tells three endings apart: found, aborted when the search form is left without
// accepting, and neither when nothing was typed, nothing matched or the list was quit. Mode 'S'
// changes the form's start field and the wording of some messages, not the search itself.
SearchResult RoSearch::searchRo(char mode) {
  RoState& st = cx_.st;
  prompts::Scrunit& scr = cx_.scr;
  keyfiles::FileService& fs = cx_.files;
  SearchResult result;

  RepairOrder criteria{};
  std::memset(static_cast<void*>(&criteria), 0, sizeof criteria);
  criteria.DueDate = kNoDate;
  if (!runSearchForm(criteria, mode)) {
    result.aborted = true;
    return result;
  }
  st.currentRecordRef = 0;
  if (!anyCriterion(criteria)) return result;

  const int keyNo = searchKeyNumber(criteria);
  scr.showMessageLine("  SEARCHING ----", 1, kMessageColour);
  if (keyNo == 0) return sequentialSearch(criteria);

  // For the home phone this gives eight raw bytes however few were typed, and the unfilled ones
  // would spoil the prefix, so the typed part replaces it below.
  std::string searchKey = buildSearchKey(criteria, keyNo).str();
  // The home phone criterion is the part of the local number typed.
  if (keyNo == kHomePhoneIndex) searchKey = typedLocalNumber(criteria);
  const std::string upper = upperLimitOf(searchKey);

  keyfiles::RecordRef ref = 0;
  // The key goes in as the typed text and comes back as the entry found, which may be larger:
  // "SMI" can land on "SMITH", or on "SNOW" if no name begins with SMI. In the second case the
  // record fails matchesCriteria and the walk below ends at the next key outside the prefix.
  keyfiles::KeyString key = searchKey;
  retrying(cx_, [&] { fs.findKeyAtLeast(st.roFile, keyNo, ref, key); });
  if (!fs.fileServiceOk()) {
    if (fs.isamError() == keyfiles::codes::kNoKeyAtLeast) {
      scr.waitAnyKey(mode == 'S' ? kNotFoundAdd : kNotFound);
      return result;
    }
    cx_.prompts.reportIsamError(kLocFirstKey, fs.isamError());
  }

  // The RO number is no part of the match test: an order whose number does not begin with
  // the one typed is no order found (1002 is not what 1001 asked for).
  if (keyNo == kRoNumberIndex && !withinPrefix(key.str(), searchKey)) {
    scr.waitAnyKey(mode == 'S' ? kNotFoundAdd : kNotFound);
    return result;
  }

  RepairOrder rec{};
  if (!readRo(ref, rec)) return result;
  st.currentRecordRef = ref;
  const keyfiles::RecordRef first = ref;
  st.currentKeyText = key;
  bool matched = matchesCriteria(criteria, rec);
  bool matchSeen = matched;
  int steps = 0;
  // The walk is a full circle when it meets the first record again. Should that record's entry
  // leave the index meanwhile, coming back to the first one stepped to, held in turning from the
  // second step on, ends the loop instead.
  keyfiles::RecordRef turning = -1;
  keyfiles::RecordRef firstStep = -1;

  while (!matched) {
    retrying(cx_, [&] { fs.nextKey(st.roFile, keyNo, ref, key); });
    if (!fs.fileServiceOk() && fs.isamError() == keyfiles::codes::kNoLargerKey) {
      // After the last entry the walk goes on from the first.
      fs.rewindIndex(st.roFile, keyNo);
      retrying(cx_, [&] { fs.nextKey(st.roFile, keyNo, ref, key); });
    }
    if (!fs.fileServiceOk() || !readRo(ref, rec)) return result;
    ++steps;
    if (steps == 1) firstStep = ref;
    if (steps == 2) turning = firstStep;
    // Keys come in ascending order, so the first one outside the prefix ends the search. After the
    // turn to the start of the index this also stops at entries below the typed key.
    if (!withinPrefix(key.str(), searchKey)) {
      scr.waitAnyKey("No matching records..");
      return result;
    }
    showReference(ref);
    if (ref == first) {
      scr.waitAnyKey("No more matching records..");
      return result;
    }
    matched = matchesCriteria(criteria, rec);
    if (matched) matchSeen = true;
    if (matched || (turning >= 0 && steps > 2 && ref == turning)) break;
  }
  if (!matched) {
    scr.waitAnyKey(matchSeen ? "No more matching records. (383-039)"
                             : "No Match found for this key  (382-377)");
    return result;
  }

  ui::TextScreen& s = scr.screen();
  s.clrScr();
  scr.centreTitle(1, 1, 15, 9, title);
  scr.showMessageLine("  SEARCHING ----*", 1, kMessageColour);
  // selectRoFromList takes its index, its starting record and its lower limit from these fields,
  // so they have to be set before it is called.
  st.currentKeyNumber = static_cast<std::int16_t>(keyNo);
  st.currentRecordRef = ref;
  showReference(ref);
  st.currentKeyText = key;

  // An RO number takes the first matching order without a list: "12" gives 1201 even if 1202
  // exists.
  if (keyNo != kRoNumberIndex) {
    listRow_ = 0;
    listOffset_ = 0;
    if (!selectRoFromList(upper)) {
      result.aborted = false;
      return result;
    }
  }

  // The record is read afresh, because it may have been changed or deleted by others while the
  // list stood open.
  if (!readRo(st.currentRecordRef, rec)) {
    if (fs.isamError() == keyfiles::codes::kNoKeyAtLeast) {
      scr.waitAnyKey(mode == 'S' ? "No Record found for this key. Going to Add."
                                 : "No Record found for this entry, please try again. ");
      return result;
    }
    cx_.prompts.reportIsamError(kLocReadChosen, fs.isamError());
  }
  // A repair order deleted since it was listed is not taken.
  if (rec.RecordHeader.get() != 0) {
    scr.waitAnyKey(mode == 'S' ? "No Record found for this key. Going to Add."
                               : "No Record found for this entry, please try again. ");
    return result;
  }
  showRoSummary(rec);
  // The key is rebuilt from the record just read, in its search form, in place of the entry the
  // walk or the list left here.
  st.currentKeyText = buildSearchKey(rec, st.currentKeyNumber);
  st.roBuffer = rec;
  scr.showMessageLine("", 1, kMessageColour);
  s.clrScr();
  result.found = true;
  return result;
}

SearchResult RoSearch::sequentialSearch(const RepairOrder& criteria) {
  RoState& st = cx_.st;
  prompts::Scrunit& scr = cx_.scr;
  ui::TextScreen& s = scr.screen();
  SearchResult result;

  s.clrScr();
  scr.centreTitle(1, 1, 15, 9, title);
  scr.showMessageLine("  SEQUENTIAL SEARCH ----*", 1, kMessageColour);
  s.writeAt(44, 23, std::string(6, ' '), kMessageColour);
  s.writeAt(44, 23, "0", 15);

  bool shown = false;
  // Esc is only noted at a block's start and acts at the next record that does not match; a match
  // met before that is still asked about. Any other key waiting there is read and dropped.
  bool escPending = false;
  // The records are read a block at a time; the keyboard is looked at once a block (a
  // fraction of a millisecond), and a block is read again after the operator has been
  // asked, so a record shown is never older than the question before it.
  constexpr std::int32_t kBlock = 64;
  std::vector<RepairOrder> block(kBlock);
  std::int32_t inBlock = 0, next = 0;
  for (keyfiles::RecordRef ref = 1;; ++ref) {
    // Here ref is the number of the record wanted next, so each block starts where the last one
    // ended: 1 to 64, then 65 to 128. Reading beyond the last record fails, and that is how the
    // search ends.
    if (next == inBlock) {
      if (scr.console().keyWaiting() && scr.readKey() == keys::Esc) escPending = true;
      retrying(cx_, [&] { inBlock = cx_.files.readRecords(st.roFile, ref, kBlock, block.data()); });
      next = 0;
      if (!cx_.files.fileServiceOk()) {
        scr.waitAnyKey(shown ? "No more matching records...." : "No Match found for this key...*");
        return result;
      }
    }
    const RepairOrder& rec = block[static_cast<std::size_t>(next++)];
    // A deleted record's slot is not a repair order.
    const bool match = rec.RecordHeader.get() == 0 && matchesCriteria(criteria, rec);
    if (!match) {
      if (escPending) {
        s.clrScr();
        return result;
      }
      continue;
    }
    // Emptying the block forces a new read at the following record: after a match at 70 the next
    // block starts at 71, though 71 to 128 had been read already.
    next = inBlock = 0;
    shown = true;
    showRoSummary(rec);
    const char answer = cx_.prompts.askYesNoEsc("Is this the record you Want? ---Y/N/Esc");
    if (answer == 27) {
      result.aborted = true;
      return result;
    }
    if (answer == 'Y') {
      st.roBuffer = rec;
      st.currentRecordRef = ref;
      // This search follows no index and leaves currentKeyNumber alone, so the key is built for
      // whichever index was current before; a number outside 1 to 5 gives an empty key.
      st.currentKeyText = buildSearchKey(rec, st.currentKeyNumber);
      s.clrScr();
      result.found = true;
      return result;
    }
  }
}

// Returns true with the chosen record in RoState, false when the operator quits or the range is
// empty. The caller zeroes listRow_ and listOffset_ first; they are members so that the position
// outlasts a single round of the loop.
bool RoSearch::selectRoFromList(const std::string& upperLimit) {
  RoState& st = cx_.st;
  prompts::Scrunit& scr = cx_.scr;
  ui::TextScreen& s = scr.screen();
  const RoListColours& c = cx_.colours;
  const int keyNo = st.currentKeyNumber;

  // What each screen row shows at present, so that the painter can skip rows that have not
  // changed. The reference -2 stands for nothing drawn; 0 is an empty row and -1 one whose record
  // could not be used. Rows count from 1, hence the extra element.
  struct Drawn {
    keyfiles::RecordRef ref = -2;
    bool highlighted = false;
    int offset = 0;
  };
  std::array<Drawn, kListRows + 1> drawn{};

  browser::RowBuilder builder = [](browser::RowSlot& slot, int k, std::span<std::uint8_t> record,
                                   int) {
    // The size test protects the memcpy below, which would read past the end of a shorter record.
    // Such a row is filled with asterisks, so it keeps its place in the list.
    if (slot.Ref == -1 || record.size() < sizeof(RepairOrder)) {
      std::string t;
      while (t.size() < kRowTextLength) t += "**   ";
      slot.Text = t.substr(0, kRowTextLength);
      return;
    }
    RepairOrder ro{};
    std::memcpy(static_cast<void*>(&ro), record.data(), sizeof ro);
    slot.Text = listRowText(ro, k);
  };
  browser::RowPainter painter = [&](const browser::RowSlot& slot, int k, int row, int, bool hi,
                                    int& offset) {
    // The offset is a reference, so the limit of 0 to 50 also corrects the browser's own value and
    // scrolling back takes effect at once.
    if (offset > kMaxListOffset) offset = kMaxListOffset;
    if (offset < 0) offset = 0;
    Drawn& d = drawn[static_cast<std::size_t>(row)];
    if (d.ref == slot.Ref && d.highlighted == hi && d.offset == offset) return;
    d = Drawn{slot.Ref, hi, offset};
    auto shown = [offset](const std::string& text) {
      const std::size_t from = static_cast<std::size_t>(offset);
      return padTo(from < text.size() ? text.substr(from) : std::string(), kShownWidth);
    };
    // The header is painted along with the first row. A new offset makes that row differ from what
    // was drawn, so header and columns move together.
    if (row == 1) s.writeAt(2, 4, shown(listHeader(k)), c.header);
    const std::string text = slot.Ref == 0 ? std::string() : slot.Text.str();
    s.writeAt(2, 4 + row, shown(text), hi ? c.selected : c.normal);
  };

  // The list runs from the first matching entry, wherever the highlight has gone since.
  const keyfiles::KeyString low = st.currentKeyText;
  for (;;) {
    s.clrScr();
    scr.centreTitle(1, 1, 15, 9, title);
    ui::drawFrameChars(s, ui::WindowRect{1, 3, 80, 24}, ui::FrameChars::doubleLine(), c.frame);
    s.writeAt(62, 2, listKeyTitle(keyNo), c.frame);
    // The screen has just been cleared; without this reset the painter would take unchanged rows
    // as still drawn and leave them blank.
    drawn.fill(Drawn{});
    scr.showBottomLine("          <END>Select Item  <Esc>Quit  ");

    RepairOrder record{};
    int recordLength = 0;
    keyfiles::RecordRef ref = st.currentRecordRef;
    keyfiles::KeyString key = st.currentKeyText;
    int command = 0;
    const int r = cx_.browser.browseIndex(
        st.roFile, false, keyNo, low, keyfiles::KeyString(upperLimit), kListFirstRow, kListRows,
        listRow_, listOffset_,
        std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(&record), sizeof record),
        recordLength, ref, key, command, nullptr, builder, painter);
    scr.showBottomLine("");
    if (r == browser::browse::kNothingInRange) {
      scr.waitAnyKey("There are no records.");
      s.clrScr();
      return false;
    }
    if (r == browser::browse::kFileError) {
      scr.showErrorLine("Disk error, aborting.");
      cx_.prompts.reportIsamError(kLocList, cx_.browser.browseError());
    }
    // The position is stored before the command is examined, so quitting also leaves the last
    // highlighted record in the buffer. For a command that does not end the list, the next round
    // reopens it there.
    st.roBuffer = record;
    st.currentRecordRef = ref;
    st.currentKeyText = key;
    if (command == browser::browse::kQuit) {
      s.clrScr();
      return false;
    }
    if (command == 31 || command == 28) {
      s.clrScr();
      return true;
    }
  }
}

}  // namespace ferrolin::ro
