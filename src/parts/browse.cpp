/*
 * Shows the parts whose index key starts with a typed text as a scrolling window and turns the key
 * that ended the browse into an outcome code. browseParts derives the key range, then hands the
 * shared browser two callbacks: one turns a record into a long row text, the other paints a
 * 78-character slice of it. A row cache shared by the painter calls skips rows that have not
 * changed. The browse repeats until a part is chosen, a special order is asked for, or the list is
 * left or empty.
 */
#include "parts/browse.h"

#include <algorithm>
#include <array>
#include <span>

#include "browser/browser.h"
#include "prompts/prompts.h"
#include "prompts/scrunit.h"
#include "values/text.h"

namespace ferrolin::parts {

using keyfiles::KeyString;
using keyfiles::RecordRef;

namespace {

constexpr std::size_t kRowTextMax = 128;
constexpr int kRowWidth = 78;

// What each window row shows now, so that a row is drawn only when it changes.
struct RowCache {
  struct Row {
    // Must differ from -1, which marks an unreadable record, or the first paint of such a row
    // could be skipped.
    RecordRef ref = -2;  // nothing painted yet
    int offset = 0;
    bool highlighted = false;
  };
  // Rows count from 1, so element 0 stays unused.
  std::array<Row, browser::browse::kMaxRows + 1> rows{};
  void reset() { rows.fill(Row{}); }
};

std::uint8_t foregroundOf(std::uint8_t attr) {
  return static_cast<std::uint8_t>(attr & 0x0F);
}
std::uint8_t backgroundOf(std::uint8_t attr) {
  // Three bits only: 0x1F and 0x9F both give background 1.
  return static_cast<std::uint8_t>((attr >> 4) & 0x07);
}

}  // namespace

// With every field inside its column the text is 1 + 25 + 35 + 10 + 10 = 81 characters, so the
// last three show only after scrolling sideways.
std::string partRowText(const PartRecord& part) {
  std::string text = " ";
  text += padRight(part.PartNo.str(), 25);
  text += padRight(part.PartDescription.str(), 35);
  text += padRight(part.Location.str(), 10);
  text += padRight(std::to_string(part.OnHand.get()), 10);
  if (text.size() > kRowTextMax) text.resize(kRowTextMax);
  return text;
}

std::string unreadableRowText() {
  std::string text;
  while (text.size() <= 112) text += "**   ";
  return text;
}

std::string rowSlice(std::string_view text, int offset) {
  offset = std::clamp(offset, 0, kBrowseMaxOffset);
  std::string slice;
  // substr throws when the start lies past the end; a short text gives a blank row instead.
  if (static_cast<std::size_t>(offset) < text.size())
    slice = std::string(text.substr(static_cast<std::size_t>(offset), kRowWidth));
  return padRight(slice, kRowWidth);
}

int browseParts(PartsContext& cx, int index, std::string_view text) {
  if (!cx.browser || !cx.st.parts1) return kBrowseNothing;
  ui::TextScreen& s = cx.scr.screen();
  const BrowseColours& colours = cx.browseColours;
  const std::size_t keyLength = index == 1 ? kPartNoLength : kDescriptionLength;

  s.writeAt(1, 25, kBrowseLegend, 3);
  cx.scr.pushScreenWindow(1, 2, 80, 24, foregroundOf(colours.frame), backgroundOf(colours.frame), 2,
                          kBrowseTitle);
  s.setColours(foregroundOf(colours.normal), backgroundOf(colours.normal));
  s.clrScr();

  const KeyString low(text);
  std::string highText(text.substr(0, std::min(text.size(), keyLength)));
  // 0xFF filler up to the key length makes the upper bound sort after the keys that begin with the
  // text: "31" runs from "31" to "31" followed by 0xFF bytes.
  highText.append(keyLength - highText.size(), static_cast<char>(0xFF));
  const KeyString high(highText);

  RowCache cache;
  browser::RowBuilder builder = [](browser::RowSlot& slot, int, std::span<std::uint8_t> record,
                                   int) {
    if (slot.Ref == -1) {
      slot.Text = unreadableRowText();
      return;
    }
    PartRecord part{};
    std::copy_n(record.begin(), std::min(record.size(), sizeof(PartRecord)), bytesOf(part));
    slot.Text = partRowText(part);
  };
  browser::RowPainter painter = [&](const browser::RowSlot& slot, int, int row, int firstRow,
                                    bool highlighted, int& offset) {
    // The offset is a reference, so the browser gets the limited value back and cannot scroll on
    // beyond 52.
    offset = std::clamp(offset, 0, kBrowseMaxOffset);
    if (row < 1 || row > browser::browse::kMaxRows) return;
    RowCache::Row& c = cache.rows[static_cast<std::size_t>(row)];
    if (c.ref == slot.Ref && c.offset == offset && c.highlighted == highlighted) return;
    c = RowCache::Row{slot.Ref, offset, highlighted};
    // The heading scrolls with the rows: a new offset also repaints row 1, which redraws it.
    if (row == 1) s.writeAt(2, 4, rowSlice(kBrowseHeader, offset), colours.header);
    s.writeAt(2, firstRow + row - 1, rowSlice(slot.Text.view(), offset),
              highlighted ? colours.selected : colours.normal);
  };

  PartWorkArea& w = cx.st.work;
  int outcome = kBrowseNothing;
  for (;;) {
    cache.reset();
    cx.browser->resetNavigation();
    RecordRef ref = w.line.Ref;
    KeyString key(w.line.PartNumberEntry.view());
    int command = 0, recordLength = 0;
    PartRecord record{};
    const int result =
        cx.browser->browseIndex(cx.st.parts1, false, index, low, high, kBrowseFirstRow, kBrowseRows,
                                std::span<std::uint8_t>(bytesOf(record), sizeof(PartRecord)),
                                recordLength, ref, key, command, nullptr, builder, painter);
    if (result == browser::browse::kFileError) {
      const keyfiles::IsamError err =
          cx.browser->browseError() != 0 ? cx.browser->browseError() : cx.files.isamError();
      // The file and the reason under the notice; the fatal report adds, for damage, the
      // table and the command that rebuilds it.
      const keyfiles::FileFailure failure = cx.files.lastFailure();
      cx.scr.waitAnyKey("Disk error, aborting. ", failure.line());
      cx.scr.fatalAbort("ISAM error " + std::to_string(err) + "  at location 300",
                        prompts::fatalDetail(err, failure));
    }
    // The record the browser read last stays in the working part, as after every browse.
    w.part = record;
    // Tested before the empty-range result, so "S" counts as a special order whatever result came
    // with it.
    if (command == kBrowseSpecialCommand) {
      outcome = kBrowseSpecialOrder;
      break;
    }
    if (result == browser::browse::kNothingInRange || command == browser::browse::kQuit) {
      cx.scr.beep();
      outcome = kBrowseNothing;
      break;
    }
    if (command == kBrowseChooseCommand) {
      // Only a choice changes the working line; after Esc or "S" it keeps its record number.
      w.line.Ref = ref;
      outcome = kBrowseChosen;
      break;
    }
    // Enter and the other exit keys choose nothing here: the list comes back.
    if (command != browser::browse::kExit) cx.scr.beep();
  }

  cx.scr.popScreen();
  // Row 25 lies below the window, so the 77-character legend is blanked separately.
  s.writeAt(1, 25, std::string(77, ' '), 3);
  return outcome;
}

}  // namespace ferrolin::parts
