#include "ui/curses_terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <term.h>
#undef timeout  // a curses macro; the name is the key decoder's here
#undef lines    // term.h names every capability as a macro; these names are ours
#undef columns
#undef bell

#include "platform/cp437.h"
#include "platform/exit.h"
#include "values/letter_case.h"

namespace ferrolin::ui {

using platform::Cell;
using platform::CellBuffer;
using platform::CursorShape;
using platform::CursorState;
using platform::kScreenCols;
using platform::kScreenRows;

namespace {

// ---- process-wide state shared with the signal handlers -------------------------------------
// Only one terminal can own the tty at a time; these are set while it does.

int gSignalPipe[2] = {-1, -1};
std::atomic<bool> gActive{false};
std::atomic<int> gStopRequests{0};
termios gShellModes{};
bool gHaveShellModes = false;
// What puts the terminal back as the shell left it: leave the alternate screen, show the
// cursor, plain attributes. Built at start-up; written by the crash handler as it stands.
char gRestore[256];
std::size_t gRestoreLen = 0;

constexpr int kRoutedSignals[] = {SIGWINCH, SIGCONT, SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction gOldRouted[sizeof kRoutedSignals / sizeof(int)];
struct sigaction gOldCrash[sizeof kCrashSignals / sizeof(int)];
bool gCrashInstalled[sizeof kCrashSignals / sizeof(int)] = {};

void restoreTtyNow() {
  if (gHaveShellModes) ::tcsetattr(STDIN_FILENO, TCSANOW, &gShellModes);
  if (gRestoreLen) {
    ssize_t ignored = ::write(STDOUT_FILENO, gRestore, gRestoreLen);
    (void)ignored;
  }
}

void onRoutedSignal(int sig) {
  const int savedErrno = errno;
  if (sig != SIGWINCH && sig != SIGCONT && gStopRequests.fetch_add(1) >= 1) {
    // Asked twice: the program did not get to its next key wait; stop now.
    restoreTtyNow();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
  }
  const unsigned char b = static_cast<unsigned char>(sig);
  if (gSignalPipe[1] >= 0) {
    ssize_t ignored = ::write(gSignalPipe[1], &b, 1);
    (void)ignored;
  }
  errno = savedErrno;
}

void onCrashSignal(int sig) {
  if (gActive.load()) restoreTtyNow();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void restoreAtExit() {
  if (gActive.exchange(false)) endwin();
}

std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void appendCap(const char* name) {
  char* s = tigetstr(const_cast<char*>(name));
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return;
  std::size_t n = std::strlen(s);
  if (gRestoreLen + n >= sizeof gRestore) return;
  std::memcpy(gRestore + gRestoreLen, s, n);
  gRestoreLen += n;
}

bool localeIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

bool environmentAsksForUtf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') continue;
    const std::string s = lowerCased(v);
    return s.find("utf-8") != std::string::npos || s.find("utf8") != std::string::npos;
  }
  return false;
}

// PC colour numbers (blue 1, green 2, red 4) against the curses ones (red 1, green 2, blue 4).
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Brightness of the sixteen PC colours, for choosing reverse video in black and white.
constexpr int kLuminance[16] = {0,  19,  100, 119, 51,  70,  100, 170,
                                85, 104, 185, 204, 136, 155, 236, 255};

// An attribute in black and white, the way a monochrome screen would make sense of it.
attr_t monoAttr(std::uint8_t a, bool& invisible) {
  const int fg = a & 0x0F, bg = (a >> 4) & 0x07;
  attr_t r = (a & 0x80) ? A_BLINK : A_NORMAL;
  invisible = false;
  if (bg == 0) {
    if ((fg & 7) == 0 && fg != 8) {
      invisible = true;
      return A_NORMAL;
    }
    if (fg & 8) r |= A_BOLD;
    if ((fg & 7) == 1) r |= A_UNDERLINE;
    return r;
  }
  if (kLuminance[fg] < kLuminance[bg]) return r | A_REVERSE;
  if (fg & 8) r |= A_BOLD;
  return r;
}

constexpr const char* kTermUnsetText = "The terminal type is not set (TERM).";

std::string unknownTermText(const char* termName) {
  return std::string("The terminal type \"") + termName + "\" is not known.";
}

}  // namespace

TerminalDescription readTerminalDescription(const std::string& termName) {
  TerminalDescription d;
  if (termName.empty()) return d;
  TERMINAL* const saved = cur_term;
  // Only the description is wanted: no terminal of ours is set up on this descriptor.
  const int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  int err = 0;
  const int r = setupterm(const_cast<char*>(termName.c_str()), fd >= 0 ? fd : STDERR_FILENO, &err);
  if (r == OK) {
    TERMINAL* const mine = cur_term;
    d.found = true;
    auto str = [](const char* cap) -> const char* {
      const char* s = tigetstr(const_cast<char*>(cap));
      return s == nullptr || s == reinterpret_cast<char*>(-1) ? nullptr : s;
    };
    d.canPlaceCursor = str("cup") != nullptr && tigetflag(const_cast<char*>("hc")) <= 0 &&
                       tigetflag(const_cast<char*>("gn")) <= 0;
    for (const std::string& cap : platform::terminfoKeyNames())
      if (const char* s = str(cap.c_str()); s != nullptr && *s != '\0') d.keys[cap] = s;
    set_curterm(saved);
    del_curterm(mine);
  } else {
    set_curterm(saved);
  }
  if (fd >= 0) ::close(fd);
  return d;
}

int printTerminalKeys(std::FILE* out, std::FILE* err) {
  const char* termName = std::getenv("TERM");
  if (termName == nullptr || *termName == '\0') {
    std::fprintf(err, "ferrolin: %s\n", kTermUnsetText);
    return kExitFatal;
  }
  const TerminalDescription d = readTerminalDescription(termName);
  if (!d.found) {
    std::fprintf(err, "ferrolin: %s\n", unknownTermText(termName).c_str());
    return kExitFatal;
  }
  std::fputs(platform::describeTerminalKeys(termName, d.keys).c_str(), out);
  if (!d.canPlaceCursor)
    std::fprintf(out,
                 "This terminal type cannot place the cursor; Ferrolin will not start on it.\n");
  return kExitOk;
}

std::vector<std::string> tooSmallLines(int cols, int rows) {
  const std::string need = std::to_string(kScreenCols) + " x " + std::to_string(kScreenRows);
  const std::string now = std::to_string(cols) + " x " + std::to_string(rows);
  // Words that stay together are joined by a tab until the lines are made.
  auto keep = [](std::string s) {
    std::replace(s.begin(), s.end(), ' ', '\t');
    return s;
  };
  const std::string texts[] = {
      "Please enlarge this window to at least " + keep(need) + " characters (it is " + keep(now) +
          ").",
      "Please enlarge to " + keep(need) + " (now " + keep(now) + ").",
      "Enlarge: " + keep(need) + " (" + keep(now) + ")",
      keep(need) + "!",
      std::to_string(kScreenCols) + "x" + std::to_string(kScreenRows),
  };
  const int width = std::max(cols, 1), height = std::max(rows, 1);
  for (const std::string& text : texts) {
    std::vector<std::string> lines;
    std::string line, word;
    bool fits = true;
    auto put = [&](const std::string& w) {
      if (line.empty()) {
        line = w;
      } else if (static_cast<int>(line.size() + 1 + w.size()) <= width) {
        line += " " + w;
      } else {
        lines.push_back(line);
        line = w;
      }
      if (static_cast<int>(line.size()) > width) fits = false;
    };
    for (char c : text + " ") {
      if (c == ' ') {
        if (!word.empty()) put(word);
        word.clear();
      } else {
        word += c;
      }
    }
    if (!line.empty()) lines.push_back(line);
    for (std::string& l : lines) std::replace(l.begin(), l.end(), '\t', ' ');
    if (fits && static_cast<int>(lines.size()) <= height) return lines;
  }
  // Not even the sizes fit: as much of them as there is room for.
  return {texts[4].substr(0, static_cast<std::size_t>(width))};
}

struct CursesTerminal::Impl {
  SCREEN* screen = nullptr;
};

CursesTerminal::CursesTerminal(const CursesOptions& options)
    : impl_(std::make_unique<Impl>()), options_(options) {
  if (gActive.load()) throw ProgramExit(kExitFatal, "The terminal is already in use.");
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO))
    throw ProgramExit(kExitFatal, "Ferrolin must be run in a terminal.");
  const char* termName = std::getenv("TERM");
  if (termName == nullptr || *termName == '\0') throw ProgramExit(kExitFatal, kTermUnsetText);
  const TerminalDescription description = readTerminalDescription(termName);
  if (!description.found) throw ProgramExit(kExitFatal, unknownTermText(termName));
  if (!description.canPlaceCursor)
    throw ProgramExit(kExitFatal, std::string("The terminal type \"") + termName +
                                      "\" cannot place the cursor; Ferrolin needs a full-screen "
                                      "terminal (for example TERM=xterm or TERM=linux).");
  // The terminal's own key strings go before the decoder's built-in rules.
  decoder_.setTerminalKeys(platform::terminalKeys(description.keys));

  // Only the character type: numbers and dates keep the plain C forms everywhere.
  if (const char* cur = std::setlocale(LC_CTYPE, nullptr)) savedLocale_ = cur;
  std::setlocale(LC_CTYPE, "");
  // A UTF-8 locale asked for but not installed on this host still means a UTF-8 terminal.
  if (!localeIsUtf8() && environmentAsksForUtf8()) std::setlocale(LC_CTYPE, "C.UTF-8");
  ascii_ = options.ascii || !localeIsUtf8();

  gHaveShellModes = ::tcgetattr(STDIN_FILENO, &gShellModes) == 0;
  if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    gSignalPipe[0] = gSignalPipe[1] = -1;
    throw ProgramExit(kExitFatal, "Could not set up the terminal.");
  }
  gStopRequests = 0;
  // Our SIGWINCH handler goes in before ncurses starts, so that ncurses leaves resizing to us.
  for (std::size_t i = 0; i < std::size(kRoutedSignals); ++i) {
    struct sigaction sa {};
    sa.sa_handler = onRoutedSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(kRoutedSignals[i], &sa, &gOldRouted[i]);
  }

  use_tioctl(TRUE);
  impl_->screen = newterm(nullptr, stdout, stdin);
  if (impl_->screen == nullptr) {
    for (std::size_t i = 0; i < std::size(kRoutedSignals); ++i)
      ::sigaction(kRoutedSignals[i], &gOldRouted[i], nullptr);
    ::close(gSignalPipe[0]);
    ::close(gSignalPipe[1]);
    gSignalPipe[0] = gSignalPipe[1] = -1;
    std::setlocale(LC_CTYPE, savedLocale_.c_str());
    throw ProgramExit(kExitFatal, unknownTermText(termName));
  }
  gActive = true;
  static bool atExitRegistered = false;
  if (!atExitRegistered) {
    std::atexit(restoreAtExit);
    atExitRegistered = true;
  }
  gRestoreLen = 0;
  appendCap("rmcup");
  appendCap("cnorm");
  appendCap("sgr0");
  // A crash must not leave the shell in raw mode; sanitizers keep their own handlers.
  for (std::size_t i = 0; i < std::size(kCrashSignals); ++i) {
    struct sigaction old {};
    ::sigaction(kCrashSignals[i], nullptr, &old);
    gCrashInstalled[i] = false;
    if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL) {
      struct sigaction sa {};
      sa.sa_handler = onCrashSignal;
      sigemptyset(&sa.sa_mask);
      sa.sa_flags = SA_RESETHAND;
      ::sigaction(kCrashSignals[i], &sa, &gOldCrash[i]);
      gCrashInstalled[i] = true;
    }
  }

  raw();
  noecho();
  nonl();
  keypad(stdscr, FALSE);  // keys are decoded from the raw bytes, see KeyDecoder
  meta(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  typeahead(-1);  // never hold back the screen because keys are waiting
  set_escdelay(platform::KeyDecoder::kEscapeWaitMs);
  scrollok(stdscr, FALSE);

  if (!options.mono && has_colors() && start_color() == OK && COLORS >= 8 && COLOR_PAIRS >= 9) {
    colourCapable_ = true;
    colours16_ = COLORS >= 16;
  }
  mode_ = colourCapable_ ? platform::kModeColour : platform::kModeMono;

  winsize ws{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0 &&
      (ws.ws_row != LINES || ws.ws_col != COLS))
    resizeterm(ws.ws_row, ws.ws_col);
  tooSmall_ = LINES < kMinRows || COLS < kMinCols;
  werase(stdscr);
  if (tooSmall_) showTooSmall();
  wrefresh(stdscr);
}

CursesTerminal::~CursesTerminal() {
  if (gActive.exchange(false)) endwin();
  if (impl_->screen) delscreen(impl_->screen);
  for (std::size_t i = 0; i < std::size(kCrashSignals); ++i)
    if (gCrashInstalled[i]) ::sigaction(kCrashSignals[i], &gOldCrash[i], nullptr);
  for (std::size_t i = 0; i < std::size(kRoutedSignals); ++i)
    ::sigaction(kRoutedSignals[i], &gOldRouted[i], nullptr);
  ::close(gSignalPipe[0]);
  ::close(gSignalPipe[1]);
  gSignalPipe[0] = gSignalPipe[1] = -1;
  gRestoreLen = 0;
  if (!savedLocale_.empty()) std::setlocale(LC_CTYPE, savedLocale_.c_str());
}

void CursesTerminal::setTextMode(int mode) {
  int m = mode;
  if (m == platform::kModeColour && !colourCapable_) m = platform::kModeMono;
  if (m != platform::kModeColour && m != platform::kModeMono) return;
  if (m == mode_) return;
  mode_ = m;
  drawnValid_ = false;  // every attribute looks different now
}

unsigned CursesTerminal::pairFor(int fg, int bg) {
  // Pairs are made as they are first needed, so that terminals with few pairs still get
  // every combination a screen actually uses.
  const int key = (fg << 3) | bg;
  if (pairs_[key] == 0) {
    if (nextPair_ >= COLOR_PAIRS || nextPair_ > 255) return 0;
    short f = kCursesColour[fg & 7];
    if (fg >= 8) f = static_cast<short>(f + 8);
    init_pair(static_cast<short>(nextPair_), f, kCursesColour[bg]);
    pairs_[key] = static_cast<short>(nextPair_++);
  }
  return static_cast<unsigned>(pairs_[key]);
}

void CursesTerminal::putCell(int index, const Cell& c) {
  const int row = index / kScreenCols, col = index % kScreenCols;
  std::uint8_t ch = c.ch;
  attr_t attrs = A_NORMAL;
  unsigned pair = 0;
  if (mode_ == platform::kModeColour) {
    int fg = c.attr & 0x0F;
    const int bg = (c.attr >> 4) & 0x07;
    if (fg >= 8 && !colours16_) {
      attrs |= A_BOLD;
      fg &= 7;
    }
    if (c.attr & 0x80) attrs |= A_BLINK;
    pair = pairFor(fg, bg);
  } else {
    bool invisible = false;
    attrs = monoAttr(c.attr, invisible);
    if (invisible) ch = ' ';
  }
  wchar_t text[2] = {0, 0};
  text[0] = ascii_ ? static_cast<wchar_t>(static_cast<unsigned char>(platform::cp437ToAscii(ch)))
                   : static_cast<wchar_t>(platform::cp437ToUnicode(ch));
  cchar_t cc;
  setcchar(&cc, text, attrs, static_cast<short>(pair), nullptr);
  // The bottom-right cell reports an error (the cursor cannot wrap) but is drawn.
  mvwadd_wch(stdscr, row, col, &cc);
}

void CursesTerminal::draw(bool all) {
  bool changed = all || !drawnValid_;
  const bool full = changed;
  for (int i = 0; i < kScreenCols * kScreenRows; ++i) {
    if (full || cells_[i] != drawn_[i]) {
      putCell(i, cells_[i]);
      changed = true;
    }
  }
  drawn_ = cells_;
  drawnValid_ = true;
  const int vis = cursor_.shape == CursorShape::Hidden  ? 0
                  : cursor_.shape == CursorShape::Block ? 2
                                                        : 1;
  if (vis != cursorVisibility_) {
    if (curs_set(vis) == ERR && vis == 2) curs_set(1);
    cursorVisibility_ = vis;
    changed = true;
  }
  if (cursor_.col != drawnCursor_.col || cursor_.row != drawnCursor_.row) changed = true;
  drawnCursor_ = cursor_;
  if (!changed) return;
  const int row = std::clamp(cursor_.row, 1, kScreenRows) - 1;
  const int col = std::clamp(cursor_.col, 1, kScreenCols) - 1;
  wmove(stdscr, row, col);
  wrefresh(stdscr);
  ++refreshes_;
}

void CursesTerminal::present(const CellBuffer& cells, const CursorState& cursor) {
  cells_ = cells;
  cursor_ = cursor;
  if (tooSmall_) return;  // shown once the terminal is large enough again
  draw(false);
}

void CursesTerminal::showTooSmall() {
  werase(stdscr);
  const std::vector<std::string> lines = tooSmallLines(COLS, LINES);
  for (std::size_t i = 0; i < lines.size() && static_cast<int>(i) < LINES; ++i)
    mvwaddnstr(stdscr, static_cast<int>(i), 0, lines[i].c_str(), COLS > 0 ? COLS : 0);
  curs_set(0);
  cursorVisibility_ = 0;
}

void CursesTerminal::handleResize() {
  winsize ws{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
    resizeterm(ws.ws_row, ws.ws_col);
  tooSmall_ = LINES < kMinRows || COLS < kMinCols;
  werase(stdscr);
  clearok(curscr, TRUE);  // whatever the terminal kept from before is not trusted
  if (tooSmall_) {
    showTooSmall();
    drawnValid_ = false;
    wrefresh(stdscr);
    ++refreshes_;
    return;
  }
  draw(true);
}

void CursesTerminal::handleSignals() {
  unsigned char buf[64];
  bool resized = false, resumed = false, stop = false;
  for (;;) {
    ssize_t n = ::read(gSignalPipe[0], buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == SIGWINCH)
        resized = true;
      else if (buf[i] == SIGCONT)
        resumed = true;
      else
        stop = true;
    }
  }
  if (stop) throw ProgramExit(kExitFatal, "Ferrolin was stopped by a signal.");
  // After a stop from outside, the shell has had the tty: take it back and draw it all again.
  if (resumed) reset_prog_mode();
  if (resized || resumed) handleResize();
}

void CursesTerminal::readInput() {
  unsigned char buf[512];
  ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) throw ProgramExit(kExitFatal, "The terminal has gone away.");
  if (tooSmall_) return;  // the operator cannot see what the keys would do
  decoder_.feed(buf, static_cast<std::size_t>(n));
  if (decoder_.incomplete()) escapeDeadline_ = nowMs() + platform::KeyDecoder::kEscapeWaitMs;
}

void CursesTerminal::drainDecoder() {
  while (auto k = decoder_.next()) queue_.push_back(*k);
}

bool CursesTerminal::waitForKey(int timeoutMs) {
  const std::int64_t start = nowMs();
  for (;;) {
    drainDecoder();
    if (!queue_.empty() && !tooSmall_) return true;
    const std::int64_t now = nowMs();
    int wait = -1;
    if (!tooSmall_) {
      if (timeoutMs >= 0)
        wait = static_cast<int>(std::max<std::int64_t>(0, start + timeoutMs - now));
      if (decoder_.incomplete()) {
        const std::int64_t left = escapeDeadline_ - now;
        if (left <= 0) {
          decoder_.timeout();  // a lone Esc, or a sequence cut short
          continue;
        }
        // A key that has begun to arrive is a key waiting, even when the caller only looks
        // (a printout asking whether Esc was pressed): the wait runs on until it is settled.
        wait = static_cast<int>(left);
      }
    }
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {gSignalPipe[0], POLLIN, 0}};
    const int r = ::poll(fds, 2, wait);
    if (r < 0) {
      if (errno == EINTR) continue;
      throw ProgramExit(kExitFatal, "The terminal has gone away.");
    }
    if (fds[1].revents & POLLIN) handleSignals();
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) readInput();
    if (fds[0].revents & POLLNVAL) throw ProgramExit(kExitFatal, "The terminal has gone away.");
    if (r == 0 && !tooSmall_ && timeoutMs >= 0 && nowMs() - start >= timeoutMs &&
        !decoder_.incomplete()) {
      drainDecoder();
      return !queue_.empty();
    }
  }
}

KeyCode CursesTerminal::takeKey() {
  if (queue_.empty()) waitForKey(-1);
  KeyCode k = queue_.front();
  queue_.pop_front();
  return k;
}

void CursesTerminal::sound(int hz) {
  if (hz > 0) bell();
}

void CursesTerminal::bell() {
  if (!options_.quiet) beep();
}

}  // namespace ferrolin::ui
