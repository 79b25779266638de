/*
 * Runs the help window: a modal session that draws one page of a topic, reads a key and changes
 * the view until Esc. Requests come in through showTopic, directly or by way of the hooks and
 * contextHelp; prepare fetches and lays out the text, then runSession saves the screen, shows the
 * view and puts the screen back. The topic list is an inner loop of a session and may replace its
 * view. Views left behind go to history_, which outlasts the session and feeds Alt-F1. A load must
 * have succeeded, or no topic can be shown.
 */
#include "help/helpviewer.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "help/helpindex.h"
#include "platform/exit.h"
#include "values/letter_case.h"

namespace ferrolin::help {

namespace {

// Double-line frame.
constexpr std::uint8_t kTopLeft = 0xC9, kTopRight = 0xBB, kBottomLeft = 0xC8;
constexpr std::uint8_t kBottomRight = 0xBC, kHorizontal = 0xCD, kVertical = 0xBA;

constexpr int kMinWidth = 12;  // frame, and room for both page marks
constexpr int kMinRows = 3;    // frame and one text line

// Control characters of the help keys, as a key's character byte.
constexpr std::uint8_t kCtrlC = 3, kCtrlD = 4, kCtrlE = 5, kCtrlQ = 17, kCtrlR = 18;
constexpr std::uint8_t kCtrlS = 19, kCtrlW = 23, kCtrlX = 24, kCtrlZ = 26;

// The character byte alone is not enough: a key with scan code 0 is not taken as a help key.
bool isCtrl(KeyCode k, std::uint8_t c) {
  return keyChar(k) == c && keyScan(k) != 0;
}

// Brings the window inside an 80 by 25 screen. The top is settled before the bottom, whose lower
// bound depends on it: top is at most 23, so top + 2 never exceeds 25 and the clamp range stays
// valid.
HelpSettings sanitised(HelpSettings s) {
  s.left = std::clamp(s.left, 1, 80 - kMinWidth + 1);
  s.top = std::clamp(s.top, 1, 25 - kMinRows + 1);
  s.bottom = std::clamp(s.bottom, s.top + kMinRows - 1, 25);
  s.listColumns = std::max(1, s.listColumns);
  return s;
}

// Copies the screen state when constructed and puts it back when destroyed, so a session restores
// it on a normal return and when an exception leaves it.
struct SavedScreen {
  explicit SavedScreen(ui::TextScreen& s)
      : screen(s), cells(s.cells()), attr(s.textAttr()), win(s.window()), cursor(s.cursorState()) {}
  ~SavedScreen() {
    screen.cells() = cells;
    screen.setTextAttr(attr);
    screen.setWindow(win.left, win.top, win.right, win.bottom);
    screen.setCursorAbs(cursor.col, cursor.row);
    screen.setCursorShape(cursor.shape);
  }
  SavedScreen(const SavedScreen&) = delete;
  SavedScreen& operator=(const SavedScreen&) = delete;

  ui::TextScreen& screen;
  platform::CellBuffer cells;
  std::uint8_t attr;
  ui::WindowRect win;
  platform::CursorState cursor;
};

// The selection a page starts with: its first cross-reference, or -1 when it has none. The page
// must exist in the layout.
int firstXref(const TopicLayout& l, int page) {
  return l.pages[static_cast<std::size_t>(page)].xrefs.empty() ? -1 : 0;
}

}  // namespace

HelpService::HelpService(ui::Console& console) : con_(console) {}

// The settings are replaced even when the load then fails.
int HelpService::load(const HelpSearch& where, const HelpSettings& settings) {
  settings_ = sanitised(settings);
  return loadHelpFile(file_, where);
}

int HelpService::loadFile(const std::filesystem::path& path, const HelpSettings& settings) {
  settings_ = sanitised(settings);
  return file_.load(path);
}

int HelpService::loadBytes(std::vector<std::uint8_t> bytes, const HelpSettings& settings) {
  settings_ = sanitised(settings);
  return file_.loadBytes(std::move(bytes));
}

int HelpService::windowRight() const {
  // The left edge is at most 69 after sanitised(), so 81 - left is at least kMinWidth and the
  // clamp range is valid. With left 11 and a header width of 90, the width becomes 70 and the
  // right edge 80.
  const int width = std::clamp(file_.header().windowWidth, kMinWidth, 81 - settings_.left);
  return settings_.left + width - 1;
}

// Leaves v untouched when the topic has no text, so a caller can beep and carry on with the view
// it has.
bool HelpService::prepare(int topic, View& v) const {
  auto text = file_.topicText(topic);
  if (!text) return false;
  v.topic = topic;
  v.layout = layoutTopic(*text, textWidth(), textRows());
  v.page = 0;
  v.xref = firstXref(v.layout, 0);
  return true;
}

// The text is fetched before the session starts, so a topic that cannot be shown leaves the screen
// as it was.
bool HelpService::showTopic(int t) {
  View v;
  if (!prepare(t, v)) return false;
  runSession(std::move(v));
  return true;
}

void HelpService::showOrBeep(int topic) {
  if (!showTopic(topic)) errorBeep();
}

// A menu item with index 21 asks for topic 321. An entry field with index 0 asks for topic 0,
// which topicText refuses, and that gives the beep.
void HelpService::contextHelp(int unit, int /*id*/, int helpIndex) {
  showOrBeep(unit == kMenuUnit ? menuTopic(helpIndex) : helpIndex);
}

// The returned function holds this pointer, so the service must outlive it and stay at the same
// address.
TopicHook HelpService::hook() {
  return [this](int topic) { showOrBeep(topic); };
}

ContextHelpHook HelpService::contextHook() {
  return [this](int unit, int id, int helpIndex) { contextHelp(unit, id, helpIndex); };
}

void HelpService::errorBeep() {
  if (beep_)
    beep_();
  else
    con_.terminal().bell();
}

void HelpService::pushHistory(const View& v) {
  // Only numbers are kept, not the layout; Alt-F1 lays the topic out again. The oldest entries
  // fall out beyond kHistorySize.
  history_.push_back({v.topic, v.page, v.xref});
  while (history_.size() > kHistorySize) history_.pop_front();
}

KeyCode HelpService::readKey() {
  return con_.readKey(idle_);
}

std::uint8_t HelpService::roleColour(CellRole r) const {
  switch (r) {
    case CellRole::Highlight1:
      return settings_.colours[kHighlight1Colour];
    case CellRole::Highlight2:
      return settings_.colours[kHighlight2Colour];
    case CellRole::Highlight3:
      return settings_.colours[kHighlight3Colour];
    case CellRole::Xref:
      return settings_.colours[kXrefColour];
    case CellRole::Text:
      break;
  }
  return settings_.colours[kTextColour];
}

// Also blanks the inside, so whatever is drawn next need not clear the previous page or list.
void HelpService::drawFrame(const std::string& title, bool earlier, bool later) {
  auto& s = con_.screen();
  const int l = settings_.left, t = settings_.top, r = windowRight(), b = settings_.bottom;
  const std::uint8_t fa = settings_.colours[kFrameColour];
  s.putCell(l, t, kTopLeft, fa);
  s.putCell(r, t, kTopRight, fa);
  s.putCell(l, b, kBottomLeft, fa);
  s.putCell(r, b, kBottomRight, fa);
  for (int c = l + 1; c < r; ++c) {
    s.putCell(c, t, kHorizontal, fa);
    s.putCell(c, b, kHorizontal, fa);
  }
  for (int row = t + 1; row < b; ++row) {
    s.putCell(l, row, kVertical, fa);
    s.putCell(r, row, kVertical, fa);
    for (int c = l + 1; c < r; ++c) s.putCell(c, row, ' ', settings_.colours[kTextColour]);
  }
  if (!title.empty()) {
    // The title is cut to the width between the corners and centred over the whole frame: with
    // edges 1 and 80, a title of 8 characters starts at 1 + 72 / 2 = 37.
    std::string shown = title.substr(0, static_cast<std::size_t>(r - l - 1));
    const int at = l + (r - l + 1 - static_cast<int>(shown.size())) / 2;
    s.writeAt(at, t, shown, settings_.colours[kTitleColour]);
  }
  // In the narrowest window, columns 1 to 12, PgUp takes columns 3 to 6 and PgDn 7 to 10, so the
  // marks just fit side by side.
  if (earlier) s.writeAt(l + 2, b, "PgUp", fa);
  if (later) s.writeAt(r - 5, b, "PgDn", fa);
}

void HelpService::drawView(const View& v) {
  const std::string name = file_.topicName(v.topic);
  const auto& pages = v.layout.pages;
  drawFrame(name.empty() ? std::string() : " " + name + " ", v.page > 0,
            v.page + 1 < static_cast<int>(pages.size()));
  auto& s = con_.screen();
  const LaidPage& page = pages[static_cast<std::size_t>(v.page)];
  const int x0 = settings_.left + 1, y0 = settings_.top + 1;
  // Nothing is clipped here: prepare made the layout for this text area, and its 0-based positions
  // are only shifted past the frame.
  for (std::size_t li = 0; li < page.lines.size(); ++li) {
    const auto& line = page.lines[li];
    for (std::size_t ci = 0; ci < line.size(); ++ci)
      s.putCell(x0 + static_cast<int>(ci), y0 + static_cast<int>(li), line[ci].ch,
                roleColour(line[ci].role));
  }
  // Comes after the text, because drawing the cells would overwrite the selection colour.
  if (v.xref >= 0 && v.xref < static_cast<int>(page.xrefs.size())) {
    const LaidXref& x = page.xrefs[static_cast<std::size_t>(v.xref)];
    s.fillAttr(x0 + x.col, y0 + x.line, x.length, settings_.colours[kSelectedXrefColour]);
  }
}

void HelpService::selectAlong(View& v, int direction) {
  const auto& xs = v.layout.pages[static_cast<std::size_t>(v.page)].xrefs;
  if (xs.empty()) return;
  const int n = static_cast<int>(xs.size());
  // Adding n keeps the remainder from going negative: with three references, stepping back from 0
  // gives (0 - 1 + 3) % 3 = 2.
  v.xref = v.xref < 0 ? (direction > 0 ? 0 : n - 1) : (v.xref + direction + n) % n;
}

void HelpService::selectVertical(View& v, int direction) {
  const auto& xs = v.layout.pages[static_cast<std::size_t>(v.page)].xrefs;
  if (xs.empty()) return;
  if (v.xref < 0) {
    v.xref = direction > 0 ? 0 : static_cast<int>(xs.size()) - 1;
    return;
  }
  const LaidXref& cur = xs[static_cast<std::size_t>(v.xref)];
  // The nearest other line with a cross-reference in the given direction, wrapping round.
  int bestLine = -1, bestDistance = 0;
  const int span = 1 << 20;
  for (const auto& x : xs) {
    if (x.line == cur.line) continue;
    int d = (x.line - cur.line) * direction;
    if (d < 0) d += span;
    if (bestLine < 0 || d < bestDistance) {
      bestLine = x.line;
      bestDistance = d;
    }
  }
  // All references stand on the current line, so the selection stays.
  if (bestLine < 0) return;
  // On the chosen line the reference whose start column is closest is taken; on a tie the earlier
  // one stays.
  int best = -1, bestGap = 0;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    if (xs[i].line != bestLine) continue;
    const int gap = std::abs(xs[i].col - cur.col);
    if (best < 0 || gap < bestGap) {
      best = static_cast<int>(i);
      bestGap = gap;
    }
  }
  v.xref = best;
}

void HelpService::runSession(View v) {
  SavedScreen saved(con_.screen());
  con_.screen().setCursorShape(ui::CursorShape::Hidden);
  auto turnTo = [&](int page) {
    const int last = static_cast<int>(v.layout.pages.size()) - 1;
    page = std::clamp(page, 0, last);
    // Staying on the same page keeps the selection, so Home on the first page does not reset it.
    if (page == v.page) return;
    v.page = page;
    v.xref = firstXref(v.layout, page);
  };
  for (;;) {
    drawView(v);
    const KeyCode k = readKey();
    const int pages = static_cast<int>(v.layout.pages.size());
    if (k == keys::Esc) {
      // The view closed with Esc is remembered too, so Alt-F1 in the next session can bring it
      // back.
      pushHistory(v);
      return;
    }
    if (k == keys::F1 || k == kMouseTopicListKey) {
      runTopicList(v);
    } else if (k == keys::AltF1) {
      if (history_.empty()) {
        errorBeep();
        continue;
      }
      const HelpHistoryEntry back = history_.back();
      // The entry is removed before the topic is prepared, so one that can no longer be shown is
      // dropped. The current view is not pushed, which lets repeated Alt-F1 walk further back.
      history_.pop_back();
      View earlier;
      if (!prepare(back.topic, earlier)) {
        errorBeep();
        continue;
      }
      // Page and selection are stored numbers and are fitted to the fresh layout before use.
      earlier.page = std::clamp(back.page, 0, static_cast<int>(earlier.layout.pages.size()) - 1);
      const int n = static_cast<int>(earlier.layout.pages[earlier.page].xrefs.size());
      earlier.xref =
          (back.xref >= 0 && back.xref < n) ? back.xref : firstXref(earlier.layout, earlier.page);
      v = std::move(earlier);
    } else if (k == keys::Enter) {
      const auto& xs = v.layout.pages[static_cast<std::size_t>(v.page)].xrefs;
      if (v.xref < 0 || v.xref >= static_cast<int>(xs.size())) continue;
      // Copied out because xs refers into v, which the topic list may replace.
      const int target = xs[static_cast<std::size_t>(v.xref)].topic;
      if (target == 0) {
        runTopicList(v);
        continue;
      }
      View next;
      if (!prepare(target, next)) {
        errorBeep();
        continue;
      }
      // Only after prepare succeeded, so a dead reference leaves no entry in the history.
      pushHistory(v);
      v = std::move(next);
    } else if (k == keys::PgUp || isCtrl(k, kCtrlR)) {
      turnTo(v.page - 1);
    } else if (k == keys::PgDn || isCtrl(k, kCtrlC)) {
      turnTo(v.page + 1);
    } else if (k == keys::Home) {
      turnTo(0);
    } else if (k == keys::End) {
      turnTo(pages - 1);
    } else if (isCtrl(k, kCtrlQ)) {
      // Ctrl-Q is a prefix: the next key is read at once and accepted as a control character or as
      // a plain letter in either case. Another key is swallowed.
      const KeyCode second = readKey();
      const std::uint8_t c = upperCase(keyChar(second));
      if (c == kCtrlR || c == 'R') turnTo(0);
      if (c == kCtrlC || c == 'C') turnTo(pages - 1);
    } else if (k == keys::Up || isCtrl(k, kCtrlE) || isCtrl(k, kCtrlW)) {
      selectVertical(v, -1);
    } else if (k == keys::Down || isCtrl(k, kCtrlX) || isCtrl(k, kCtrlZ)) {
      selectVertical(v, +1);
    } else if (k == keys::Left || isCtrl(k, kCtrlS)) {
      selectAlong(v, -1);
    } else if (k == keys::Right || isCtrl(k, kCtrlD)) {
      selectAlong(v, +1);
    }
  }
}

// Changes v only when an entry is chosen and can be shown. Closed leaves it alone, and the session
// then redraws its page over the list.
HelpService::ListResult HelpService::runTopicList(View& v) {
  struct Entry {
    int topic;
    std::string name;
  };
  std::vector<Entry> entries;
  // Without names there is nothing to list, so the key only beeps, as it does for an empty list.
  if (file_.header().nameSize > 0)
    for (int t : file_.topicList()) entries.push_back({t, file_.topicName(t)});
  if (entries.empty()) {
    errorBeep();
    return ListResult::Closed;
  }
  const int n = static_cast<int>(entries.size());
  const int width = textWidth(), rows = textRows();
  // One blank on each side of the longest name: entries of 21 bytes hold 20 characters and need 22
  // columns. In a text area 60 wide, three such columns are reduced to two.
  const int colWidth = std::min(width, file_.header().nameSize - 1 + 2);
  int cols = std::min(settings_.listColumns, n);
  while (cols > 1 && cols * colWidth > width) --cols;
  // Rounded up: 10 entries in 3 columns make 4 rows.
  const int totalRows = (n + cols - 1) / cols;
  int sel = 0;
  // Starts on the topic being shown, or on the first entry if it is not in the list.
  for (int i = 0; i < n; ++i)
    if (entries[static_cast<std::size_t>(i)].topic == v.topic) sel = i;
  int topRow = 0;
  auto& s = con_.screen();
  for (;;) {
    const int selRow = sel / cols;
    // Scrolls just far enough to keep the selected row in sight: with 10 rows shown from row 0,
    // selecting row 12 makes row 3 the top one.
    if (selRow < topRow) topRow = selRow;
    if (selRow >= topRow + rows) topRow = selRow - rows + 1;
    drawFrame(" Topics ", topRow > 0, topRow + rows < totalRows);
    for (int r = 0; r < rows && topRow + r < totalRows; ++r) {
      for (int c = 0; c < cols; ++c) {
        // Entries run along the rows, so moving by cols goes up or down and moving by 1 goes
        // sideways.
        const int i = (topRow + r) * cols + c;
        if (i >= n) break;
        std::string cell = " " + entries[static_cast<std::size_t>(i)].name;
        cell.resize(static_cast<std::size_t>(colWidth), ' ');
        s.writeAt(settings_.left + 1 + c * colWidth, settings_.top + 1 + r, cell,
                  settings_.colours[i == sel ? kSelectedXrefColour : kTextColour]);
      }
    }
    const KeyCode k = readKey();
    if (k == keys::Esc) return ListResult::Closed;
    if (k == keys::Enter) {
      View chosen;
      if (!prepare(entries[static_cast<std::size_t>(sel)].topic, chosen)) {
        errorBeep();
        continue;
      }
      pushHistory(v);
      v = std::move(chosen);
      return ListResult::Chosen;
    }
    // The arrows stop at the ends of the list. PgUp stops in the first row of the same column:
    // entry 7 of 3 columns, with 5 rows per page, goes to 7 % 3 = 1. PgDn stops at the last entry.
    if (k == keys::Up && sel - cols >= 0)
      sel -= cols;
    else if (k == keys::Down && sel + cols < n)
      sel += cols;
    else if (k == keys::Left && sel > 0)
      --sel;
    else if (k == keys::Right && sel + 1 < n)
      ++sel;
    else if (k == keys::PgUp)
      sel = std::max(sel % cols, sel - rows * cols);
    else if (k == keys::PgDn)
      sel = std::min(n - 1, sel + rows * cols);
    else if (k == keys::Home)
      sel = 0;
    else if (k == keys::End)
      sel = n - 1;
    else if (std::isalnum(keyChar(k))) {
      // The next entry whose name begins with the letter typed.
      const int want = upperCase(keyChar(k));
      // Starts behind the selection and wraps round, so typing a letter again steps through its
      // entries. The last step comes back to the selected entry itself.
      for (int step = 1; step <= n; ++step) {
        const int i = (sel + step) % n;
        const std::string& nm = entries[static_cast<std::size_t>(i)].name;
        const auto first = std::find_if(nm.begin(), nm.end(), [](char ch) { return ch != ' '; });
        if (first != nm.end() && upperCase(static_cast<unsigned char>(*first)) == want) {
          sel = i;
          break;
        }
      }
    }
  }
}

// Does not return: the lines go to the screen and, joined by line breaks, into the ProgramExit it
// throws. The screen is presented before the throw.
void failHelpStartup(ui::Console& console, int code, const HelpSearch& where) {
  std::string why;
  for (const std::string& line : helpLoadFailureLines(code, where)) {
    console.screen().writeLine(line);
    why += (why.empty() ? "" : "\n") + line;
  }
  console.present();
  throw ProgramExit(kExitHelpFile, why);
}

}  // namespace ferrolin::help
