#include "typewriter/line_editor.h"

#include <algorithm>

namespace ferrolin::typewriter {

namespace {

enum class Command {
  Type,
  Left,
  Right,
  Home,
  EndOfText,
  DeleteRight,
  DeleteLeft,
  DeleteLine,
  Tab,
  ToggleTab,
  Margins,
  PaperEnd,
  Port,
  Insert,
  ScrollHelp,
  FunctionKey,
  EndLine,
  Leave,
  Beep,
  Ignore,
};

constexpr std::uint8_t ctrl(char letter) {
  return static_cast<std::uint8_t>(letter - 'A' + 1);
}

Command commandOf(KeyCode key, int& fn) {
  if (isExtendedKey(key)) {
    const std::uint8_t scan = keyScan(key);
    if (scan >= keyScan(keys::F1) && scan <= keyScan(keys::F10)) {
      fn = scan - keyScan(keys::F1) + 1;
      return Command::FunctionKey;
    }
    switch (key) {
      case keys::Left:
        return Command::Left;
      case keys::Right:
        return Command::Right;
      case keys::Home:
        return Command::Home;
      case keys::Del:
        return Command::DeleteRight;
      case keys::Ins:
        return Command::Insert;
      case keys::CtrlHome:
        return Command::Leave;
      default:
        // Arrows up and down, the page keys, End and the rest have no place on a
        // typewriter line; typing their scan codes would spoil the form in the printer.
        return Command::Ignore;
    }
  }
  const std::uint8_t ch = keyChar(key);
  if (ch >= 32 && ch <= 126) return Command::Type;
  switch (ch) {
    case ctrl('S'):
      return Command::Left;
    case ctrl('D'):
      return Command::Right;
    case ctrl('A'):
      return Command::Home;
    case ctrl('F'):
      return Command::EndOfText;
    case ctrl('G'):
      return Command::DeleteRight;
    case ctrl('H'):
    case 127:
      return Command::DeleteLeft;
    case ctrl('Y'):
      return Command::DeleteLine;
    case ctrl('I'):
      return Command::Tab;
    case ctrl('T'):
      return Command::ToggleTab;
    case ctrl('B'):
      return Command::Margins;
    case ctrl('P'):
      return Command::PaperEnd;
    case ctrl('L'):
      return Command::Port;
    case ctrl('C'):
      return Command::ScrollHelp;
    case ctrl('M'):
      return Command::EndLine;
    case 27:
    case ctrl('Q'):
      return Command::Leave;
    default:
      break;
  }
  // Characters beyond 127 are not on the printer's character set for typed text.
  return ch < 32 ? Command::Beep : Command::Ignore;
}

// The codes chosen at a column join the line's code buffer. A buffer without room for them
// starts again with them: the codes before went to the printer already, earlier in the line,
// whereas a code cut short, or one left out, would take the characters after it for its
// parameters or leave the mode the operator chose unswitched.
void addCodes(std::string& buffer, const ColumnCodes& rec) {
  std::string codes;
  for (const auto& slot : rec.Slots) codes += slot.view();
  if (buffer.size() + codes.size() > kCodeBufferLength) buffer.clear();
  buffer += codes;
}

}  // namespace

int firstSlotOf(int key) {
  switch (key) {
    case 2:
      return 3;
    case 3:
      return 6;
    case 4:
      return 9;
    case 5:
      return 12;
    case 8:
      return 10;
    case 9:
      return 13;
    default:
      return 0;  // F1, F6 and F7
  }
}

LineEditor::LineEditor(TypewriterState& state) : st_(state) {}

int LineEditor::width() const {
  return std::clamp(st_.width, 0, kColumns);
}

int LineEditor::column() const {
  return std::clamp(st_.leftMargin + offset_, 1, kColumns);
}

bool LineEditor::markedAt(int column) const {
  return column >= 1 && column <= kColumns && marks_[column];
}

const ColumnCodes& LineEditor::codesAt(int column) const {
  return codes_[std::clamp(column, 0, kColumns)];
}

Effect LineEditor::apply(KeyCode key) {
  int fn = 0;
  const int len = static_cast<int>(text_.size());
  switch (commandOf(key, fn)) {
    case Command::Type:
      if (offset_ >= width()) return Effect::Beep;
      type(static_cast<char>(keyChar(key)));
      return Effect::None;
    case Command::Left:
      if (offset_ == 0) return Effect::Beep;
      --offset_;
      return Effect::None;
    case Command::Right:
      if (offset_ >= len) return Effect::Beep;
      ++offset_;
      return Effect::None;
    case Command::Home:
      offset_ = 0;
      return Effect::None;
    case Command::EndOfText:
      offset_ = len;
      return Effect::None;
    case Command::DeleteRight:
      if (offset_ < len) text_.erase(static_cast<std::size_t>(offset_), 1);
      return Effect::None;
    case Command::DeleteLeft:
      if (offset_ == 0) return Effect::Beep;
      --offset_;
      text_.erase(static_cast<std::size_t>(offset_), 1);
      return Effect::None;
    case Command::DeleteLine:
      clearLine();
      return Effect::None;
    case Command::Tab:
      tab();
      return Effect::None;
    case Command::ToggleTab:
      if (offset_ < kTabStops) st_.tabStops[offset_] = !st_.tabStops[offset_];
      return Effect::None;
    case Command::Margins:
      clearLine();
      return Effect::Margins;
    case Command::PaperEnd:
      paperEnd_ = !paperEnd_;
      return Effect::None;
    case Command::Port:
      port_ = 1 - port_;
      return Effect::None;
    case Command::Insert:
      insert_ = !insert_;
      return Effect::None;
    case Command::ScrollHelp:
      return Effect::ScrollHelp;
    case Command::FunctionKey:
      if (fn == kModeKeys) return Effect::LinesPerInch;
      functionKey(fn);
      return Effect::None;
    case Command::EndLine:
      return Effect::EndLine;
    case Command::Leave:
      return Effect::Leave;
    case Command::Beep:
      return Effect::Beep;
    case Command::Ignore:
      break;
  }
  return Effect::None;
}

void LineEditor::type(char ch) {
  const auto at = static_cast<std::size_t>(offset_);
  if (!insert_ && at < text_.size()) text_.erase(at, 1);
  if (static_cast<int>(text_.size()) >= width()) text_.pop_back();
  text_.insert(at, 1, ch);
  ++offset_;
}

void LineEditor::tab() {
  if (offset_ >= width() - 2) return;
  // At least one column, then on to the next stop; without one before it, the line's last
  // column.
  int to = offset_ + 1;
  while (to < width() - 1 && !st_.tabStops[to]) ++to;
  offset_ = to;
  if (static_cast<int>(text_.size()) < to) text_.resize(static_cast<std::size_t>(to), ' ');
}

void LineEditor::functionKey(int key) {
  const bool on = !modes_[key - 1];
  modes_[key - 1] = on;
  if (on) {
    // Pitches exclude each other, and so do the two script positions.
    auto others = [&](std::initializer_list<int> group) {
      for (int k : group)
        if (k != key) modes_[k - 1] = false;
    };
    if (key == 1 || key == 6 || key == 7) others({1, 6, 7});
    if (key == 4 || key == 5) others({4, 5});
  }
  const CodeSequence& seq = on ? st_.codes.keyOn(key) : st_.codes.keyOff(key);
  ColumnCodes& rec = codes_[column()];
  const int first = firstSlotOf(key);
  for (int i = 0; i < 3; ++i) rec.Slots[first + i] = seq.Chars[i];
  rec.Marker = "1";
  marks_[column()] = true;
}

const CodeSequence& LineEditor::linesPerInchSequence() const {
  return modes_[kModeKeys - 1] ? st_.codes.keyOff(kModeKeys) : st_.codes.keyOn(kModeKeys);
}

void LineEditor::linesPerInchSent() {
  modes_[kModeKeys - 1] = !modes_[kModeKeys - 1];
  marks_[column()] = true;
}

void LineEditor::clearLine() {
  text_.clear();
  offset_ = 0;
  codes_.fill(ColumnCodes{});
  marks_.fill(false);
}

std::vector<std::string> LineEditor::printChunks() const {
  std::string text(static_cast<std::size_t>(std::max(st_.leftMargin - 1, 0)), ' ');
  text += text_;
  if (text.size() > kColumns) text.resize(kColumns);

  std::vector<std::string> chunks;
  std::string buffer;  // grows through the line: every code chosen so far
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const ColumnCodes& rec = codes_[i + 1];
    if (rec.marked()) {
      addCodes(buffer, rec);
      out += buffer;
    }
    out += text[i];
    if (out.size() > kOutputChunk) {
      chunks.push_back(std::move(out));
      out.clear();
    }
  }
  // Codes chosen just after the last character still reach the printer.
  const std::size_t after = text.size() + 1;
  if (after <= kColumns) addCodes(buffer, codes_[after]);
  out += buffer;
  out += "\r\n";
  chunks.push_back(std::move(out));
  return chunks;
}

}  // namespace ferrolin::typewriter
