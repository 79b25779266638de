/*
 * Stands in for a real screen and keyboard in tests, with keys from a timed script and time from a
 * virtual clock. pushKey queues keys with their due times, waitForKey moves the clock forward
 * instead of sleeping, and takeKey removes the front key. present stores the latest screen, which
 * the text and attribute readers then inspect. The shared readKey and the character-to-key mapping
 * are defined here too.
 */
#include <cctype>

#include "platform/exit.h"
#include "platform/terminal.h"

namespace ferrolin::platform {

KeyCode Terminal::readKey() {
  waitForKey(-1);
  KeyCode k = takeKey();
  // Ins flips the insert state as it is read, and is still returned to the caller.
  if (k == keys::Ins) shiftFlags_ ^= shiftflags::kInsert;
  return k;
}

KeyCode keyForChar(std::uint8_t ch) {
  // US keyboard scan codes of the printable characters and the control keys.
  static const char* const kRows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
  static const char* const kShifted[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~", "|ZXCVBNM<>?"};
  // A key's scan code is its row's first code plus its column: 'w' is 0x10 + 1 = 0x11. 'W' has the
  // same scan code and differs only in the character.
  static const std::uint8_t kFirstScan[] = {0x02, 0x10, 0x1E, 0x2B};
  // These tests must precede the Ctrl range below: 8, 9 and 13 lie within 1 to 26 and would
  // otherwise become Ctrl-H, Ctrl-I and Ctrl-M.
  if (ch == '\r') return keys::Enter;
  if (ch == 27) return keys::Esc;
  if (ch == '\t') return keys::Tab;
  if (ch == 8) return keys::Backspace;
  if (ch == ' ') return makeKey(0x39, ' ');
  if (ch >= 1 && ch <= 26) return keys::ctrl(static_cast<char>('a' + ch - 1));
  for (int r = 0; r < 4; ++r) {
    for (int i = 0; kRows[r][i]; ++i) {
      if (kRows[r][i] == static_cast<char>(ch) || kShifted[r][i] == static_cast<char>(ch))
        return makeKey(static_cast<std::uint8_t>(kFirstScan[r] + i), ch);
    }
  }
  return makeKey(0, ch);
}

HeadlessTerminal::HeadlessTerminal(VirtualClock& clock, int mode) : clock_(clock), mode_(mode) {}

void HeadlessTerminal::pushKey(KeyCode k, int afterMs) {
  // Delays add up from the previous queued key: at clock 1000, delays of 50 and 20 make keys due
  // at 1050 and 1070. A negative delay counts as 0.
  std::int64_t base = script_.empty() ? clock_.monotonicMs() : script_.back().atMs;
  script_.push_back({k, base + (afterMs > 0 ? afterMs : 0)});
}

void HeadlessTerminal::pushKeys(const std::vector<KeyCode>& ks) {
  for (KeyCode k : ks) pushKey(k);
}

void HeadlessTerminal::type(const std::string& text) {
  for (char c : text) pushKey(keyForChar(static_cast<std::uint8_t>(c)));
}

void HeadlessTerminal::present(const CellBuffer& cells, const CursorState& cursor) {
  cells_ = cells;
  cursor_ = cursor;
  ++presents_;
}

bool HeadlessTerminal::waitForKey(int timeoutMs) {
  constexpr std::int64_t kGiveUpMs = 3600 * 1000;  // an hour of virtual time with no script
  const std::int64_t now = clock_.monotonicMs();
  if (!script_.empty()) {
    idleSinceMs_ = -1;
    const std::int64_t due = script_.front().atMs;
    if (due <= now) return true;
    // For a key due at 1050 with the clock at 1000, a timeout of 100 moves the clock to 1050 and
    // succeeds; a timeout of 20 moves it to 1020 and fails.
    if (timeoutMs < 0 || due <= now + timeoutMs) {
      clock_.advance(due - now);
      return true;
    }
    clock_.advance(timeoutMs);
    return false;
  }
  if (timeoutMs < 0) throw KeyScriptEnded();
  // Idle time runs from the first timed wait that finds the script empty. A wait that finds a key
  // queued resets it, so separate idle spells do not add up.
  if (idleSinceMs_ < 0) idleSinceMs_ = now;
  if (now - idleSinceMs_ > kGiveUpMs) throw KeyScriptEnded();
  clock_.advance(timeoutMs);
  return false;
}

KeyCode HeadlessTerminal::takeKey() {
  if (script_.empty()) throw KeyScriptEnded();
  KeyCode k = script_.front().key;
  script_.pop_front();
  return k;
}

void HeadlessTerminal::sound(int hz) { tones_.push_back(hz); }
void HeadlessTerminal::noSound() { tones_.push_back(0); }

std::string HeadlessTerminal::rowText(int row) const {
  std::string s;
  if (row < 1 || row > kScreenRows) return s;
  for (int c = 0; c < kScreenCols; ++c) s.push_back(static_cast<char>(cells_[(row - 1) * kScreenCols + c].ch));
  return s;
}

std::string HeadlessTerminal::screenText() const {
  std::string s;
  for (int r = 1; r <= kScreenRows; ++r) {
    if (r > 1) s.push_back('\n');
    s += rowText(r);
  }
  return s;
}

// Columns and rows count from 1 and are not checked, unlike in rowText, so the caller must stay on
// the screen.
std::uint8_t HeadlessTerminal::attrAt(int col, int row) const {
  return cells_[(row - 1) * kScreenCols + (col - 1)].attr;
}

std::uint8_t HeadlessTerminal::charAt(int col, int row) const {
  return cells_[(row - 1) * kScreenCols + (col - 1)].ch;
}

}  // namespace ferrolin::platform
