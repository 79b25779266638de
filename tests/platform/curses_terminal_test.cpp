// The ncursesw back end in a real terminal: this test program runs itself inside tmux as a
// probe (CursesProbe.Run, skipped unless FERROLIN_CURSES_PROBE names a directory), types at
// it with tmux send-keys and reads the screen back with capture-pane.
#include "ui/curses_terminal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/exit.h"
#include "support/file_bytes.h"
#include "support/scratch_dir.h"

namespace ferrolin {
namespace {

using platform::CellBuffer;
using platform::CursorShape;
using platform::CursorState;

// ---- the probe, running inside tmux ----------------------------------------------------------

void putText(CellBuffer& cells, int col, int row, std::string_view text, std::uint8_t attr) {
  // Columns and rows count from 1, the cells from 0 in rows of 80: column 80, row 25 is cell 24 *
  // 80 + 79 = 1999, the last one. Nothing stops at the right edge, so longer text would run on
  // into the next row.
  for (std::size_t i = 0; i < text.size(); ++i)
    cells[(row - 1) * 80 + (col - 1) + static_cast<int>(i)] = {static_cast<std::uint8_t>(text[i]),
                                                               attr};
}

TEST(CursesProbe, Run) {
  const char* dir = std::getenv("FERROLIN_CURSES_PROBE");
  if (!dir) GTEST_SKIP() << "started by the CursesInTmux tests";
  std::ofstream log(std::string(dir) + "/log", std::ios::app);
  auto say = [&](const std::string& line) { log << line << std::endl; };
  try {
    ui::CursesOptions opt;
    opt.mono = std::getenv("FERROLIN_PROBE_MONO") != nullptr;
    opt.ascii = std::getenv("FERROLIN_PROBE_ASCII") != nullptr;
    opt.quiet = true;
    ui::CursesTerminal term(opt);
    CellBuffer cells{};
    putText(cells, 1, 1, "PROBE", 0x1E);
    putText(cells, 1, 2, "\xC9\xCD\xBB\xB0\xB1\xB2\x82\x01", 0x07);
    putText(cells, 1, 3, "R", 0x70);
    putText(cells, 2, 3, "B", 0x0F);
    putText(cells, 3, 3, "U", 0x01);
    putText(cells, 80, 25, "Z", 0x07);
    CursorState cursor{5, 5, CursorShape::Normal};
    term.present(cells, cursor);
    say("ready " + std::to_string(::getpid()) + " mode " + std::to_string(term.textMode()) +
        " refreshes " + std::to_string(term.refreshCount()));
    for (;;) {
      term.present(cells, cursor);
      term.present(cells, cursor);  // nothing changed: no second refresh
      const KeyCode k = term.readKey();
      char buf[64];
      std::snprintf(buf, sizeof buf, "key %04X refreshes %d", k, term.refreshCount());
      say(buf);
      if (k == 0x1071) break;         // q
      if (k == 0x1E61) std::abort();  // a: a crash
      if (k == 0x1265) std::exit(3);  // e: an exit past every destructor
      if (k == 0x1177) {
        // w: busy for a while without reading the keyboard (as a printout is), then only
        // looking whether a key is waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        say(std::string("waiting ") + (term.keyWaiting() ? "yes" : "no"));
      }
      std::snprintf(buf, sizeof buf, "LAST %04X", k);
      putText(cells, 1, 5, buf, 0x07);
    }
    say("done");
  } catch (const ProgramExit& e) {
    say("exit " + std::to_string(e.code()) + " " + e.what());
  }
}

// ---- the driver ------------------------------------------------------------------------------

std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  // A command that cannot be started gives the same empty text as one that prints nothing.
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

bool haveTmux() {
  return std::system("tmux -V >/dev/null 2>&1") == 0;
}

// One tmux server with the probe running in its only session. The constructor starts it, the
// destructor kills the server and with it the session, so each test gets a fresh terminal.
// Starting does not wait for the probe: callers use waitLog or waitScreen before they look at
// anything.
class Tmux {
 public:
  Tmux(const std::string& env, int cols, int rows) {
    // The process id keeps test programs running side by side apart, and the counter keeps apart
    // several servers of one program.
    sock_ = "ferrolin-probe-" + std::to_string(::getpid()) + "-" + std::to_string(++count_);
    const std::string conf = dir_.file("tmux.conf");
    // The temporary stream is closed at the end of this statement, before tmux reads the file.
    // remain-on-exit keeps the pane readable after the probe has ended, and an escape-time of 0
    // makes tmux pass Esc on without holding it.
    std::ofstream(conf) << "set -g default-terminal screen-256color\n"
                           "set -g escape-time 0\nset -g remain-on-exit on\n";
    char exe[4096];
    // readlink writes no terminator, so one byte is kept free for it. A failure gives an empty
    // path.
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    exe[n > 0 ? n : 0] = '\0';
    // The test's own settings come after LC_ALL=C.UTF-8, and env lets the later assignment win;
    // that is how a test replaces the locale.
    const std::string cmd = "env FERROLIN_CURSES_PROBE=" + dir_.path() + " LC_ALL=C.UTF-8 " + env +
                            " " + exe + " --gtest_filter=CursesProbe.Run";
    tmux("-f " + conf + " new-session -d -s p -x " + std::to_string(cols) + " -y " +
         std::to_string(rows) + " '" + cmd + "'");
  }
  ~Tmux() { tmux("kill-server"); }

  std::string tmux(const std::string& args) {
    return run("tmux -L " + sock_ + " " + args + " 2>/dev/null");
  }
  void sendHex(const std::string& bytes) {
    std::string args = "send-keys -t p -H";
    char buf[8];
    // The bytes are taken as unsigned so that 0xC3 is printed as c3 and not sign-extended to
    // ffffffc3, which would not fit the buffer.
    for (unsigned char c : bytes) {
      std::snprintf(buf, sizeof buf, " %02x", c);
      args += buf;
    }
    tmux(args);
  }
  std::vector<std::string> screen(bool escapes = false) {
    // With escapes, tmux adds the colour and attribute sequences to the text. Rows captured that
    // way suit searches for colours, not comparisons of whole rows.
    std::istringstream in(tmux(std::string("capture-pane -p -t p") + (escapes ? " -e" : "")));
    std::vector<std::string> rows;
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    return rows;
  }
  std::vector<std::string> log() {
    std::istringstream in(testing_support::readFile(dir_.file("log")));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Waits until the log has at least n lines.
  bool waitLog(std::size_t n) {
    // Polls for about ten seconds at least, 500 times 20 ms; waitScreen gives up after about five.
    // Both return as soon as the condition holds.
    for (int i = 0; i < 500; ++i) {
      if (log().size() >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  bool waitScreen(const std::string& text) {
    for (int i = 0; i < 250; ++i) {
      for (const auto& r : screen())
        if (r.find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  static inline int count_ = 0;
  testing_support::ScratchDir dir_;
  std::string sock_;
};

int refreshesIn(const std::string& line) {
  // The count follows the last blank: "key 3B00 refreshes 4" gives 4. A line that does not end in
  // a number makes stoi throw.
  auto at = line.rfind(' ');
  return std::stoi(line.substr(at + 1));
}

// True when the character is drawn right after SGR sequences that hold parameter n.
bool hasSgr(const std::string& row, int n, char ch) {
  // Parameters pile up over adjacent sequences until a character is drawn: ESC[1m ESC[33;44m P
  // gives 1, 33 and 44 for P. An empty parameter counts as 0.
  std::vector<int> params;
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (row[i] == '\x1b' && i + 1 < row.size() && row[i + 1] == '[') {
      std::size_t end = row.find('m', i);
      if (end == std::string::npos) return false;
      std::istringstream in(row.substr(i + 2, end - i - 2));
      for (std::string p; std::getline(in, p, ';');) params.push_back(p.empty() ? 0 : std::stoi(p));
      i = end;
      continue;
    }
    if (row[i] == ch) {
      for (int p : params)
        if (p == n) return true;
    }
    // A character that merely inherits its colours has no parameters here, so callers must ask
    // about the first character after a change, such as the P of PROBE.
    params.clear();
  }
  return false;
}

class CursesInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running.
    if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  }
};

TEST_F(CursesInTmux, DrawsCodePageColoursAndDecodesKeys) {
  Tmux t("", 100, 30);
  ASSERT_TRUE(t.waitLog(1));
  EXPECT_NE(t.log()[0].find("mode 3"), std::string::npos) << t.log()[0];
  ASSERT_TRUE(t.waitScreen("PROBE"));
  auto rows = t.screen();
  ASSERT_GE(rows.size(), 25u);
  EXPECT_EQ(rows[0].substr(0, 5), "PROBE");
  EXPECT_EQ(rows[1], "\u2554\u2550\u2557\u2591\u2592\u2593\u00e9\u263a");
  EXPECT_EQ(rows[24].size(), 80u);  // the bottom-right cell of the 80 x 25 screen is drawn
  EXPECT_EQ(rows[24].back(), 'Z');
  const std::string coloured = t.screen(true)[0];
  EXPECT_NE(coloured.find("44"), std::string::npos) << coloured;  // blue background
  EXPECT_TRUE(coloured.find("93") != std::string::npos ||
              coloured.find("38;5;11") != std::string::npos)
      << coloured;  // bright yellow

  // Some literals are split after \x1b because a, 1 and 0 are hex digits and would be read as part
  // of the escape. Esc followed by 1 or 0 gives the same codes as F1 and F10, a way to type them
  // where the terminal keeps those keys for itself.
  struct {
    std::string bytes;
    const char* key;
  } const keys[] = {
      {"\x1bOP", "3B00"},
      {"\x1b[1;5H", "7700"},
      {"\x1b[5;5~", "8400"},
      {"\x1b[1;3P", "6800"},
      {"\x1b[Z", "0F00"},
      {"\xc3\xa9", "0082"},
      {"\x1b"
       "a",
       "1E00"},
      {"\x1b"
       "1",
       "3B00"},
      {"\x1b"
       "0",
       "4400"},
      {"\x7f", "0E08"},
      {"\r", "1C0D"},
      {"\x03", "2E03"},
      {"\x1b", "011B"},  // alone: Esc after the short wait
  };
  std::size_t lines = 1;
  int lastRefreshes = refreshesIn(t.log()[0]);
  for (const auto& k : keys) {
    t.sendHex(k.bytes);
    // The log starts with the ready line, and each key must add exactly one more; the next
    // expected line is therefore always the last index plus one.
    ASSERT_TRUE(t.waitLog(++lines)) << k.key;
    const std::string line = t.log()[lines - 1];
    EXPECT_EQ(line.substr(0, 8), std::string("key ") + k.key) << line;
    // Since the last key the probe presented its changed screen once (nothing changed
    // before the first key) and the same screen once more: one refresh, or none.
    const int r = refreshesIn(line);
    EXPECT_EQ(r - lastRefreshes, lines == 2 ? 0 : 1) << line;
    lastRefreshes = r;
  }
  EXPECT_TRUE(t.waitScreen("LAST 011B"));

  t.sendHex("q");
  // q adds two lines: its own key line and then "done".
  ASSERT_TRUE(t.waitLog(lines + 2));
  EXPECT_EQ(t.log().back(), "done");
  // The terminal is given back: the probe's normal-screen output shows again.
  EXPECT_TRUE(t.waitScreen("PASSED"));
}

// A lone Esc pressed while the program was busy is a key waiting when the program looks,
// although the short wait that tells it from a longer sequence has not passed yet.
TEST_F(CursesInTmux, AnEscThatArrivedMeanwhileIsWaitingAtTheFirstLook) {
  Tmux t("", 100, 30);
  ASSERT_TRUE(t.waitLog(1));
  ASSERT_TRUE(t.waitScreen("PROBE"));
  t.sendHex("w");
  ASSERT_TRUE(t.waitLog(2));
  EXPECT_EQ(t.log()[1].substr(0, 8), "key 1177");
  t.sendHex("\x1b");  // while the probe is busy
  ASSERT_TRUE(t.waitLog(4));
  EXPECT_EQ(t.log()[2], "waiting yes");
  EXPECT_EQ(t.log()[3].substr(0, 8), "key 011B");
  t.sendHex("q");
  ASSERT_TRUE(t.waitLog(6));
}

TEST_F(CursesInTmux, SmallTerminalAsksToBeEnlargedAndDropsKeys) {
  Tmux t("", 100, 30);
  ASSERT_TRUE(t.waitLog(1));
  ASSERT_TRUE(t.waitScreen("PROBE"));
  t.tmux("resize-window -t p -x 70 -y 20");
  ASSERT_TRUE(t.waitScreen("Please enlarge this window to at least 80 x 25 characters (it is"));
  EXPECT_EQ(t.screen()[1], "70 x 20).");  // wrapped, not cut at the right edge
  t.sendHex("x");
  // The absence of a line cannot be waited for, so the probe gets a fixed time in which it would
  // have logged the key.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(t.log().size(), 1u);  // not seen by the program
  t.tmux("resize-window -t p -x 80 -y 25");
  ASSERT_TRUE(t.waitScreen("PROBE"));
  auto rows = t.screen();
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[24].back(), 'Z');
  t.sendHex("y");
  ASSERT_TRUE(t.waitLog(2));
  // That y is the second line also shows that x was dropped and not merely held back until the
  // window grew.
  EXPECT_EQ(t.log()[1].substr(0, 8), "key 1579");
  t.sendHex("q");
  EXPECT_TRUE(t.waitLog(4));
}

// Checks the wording alone, without tmux. As the room shrinks, the full sentence is wrapped, then
// replaced by shorter requests, and at last cut: three columns leave "80x".
TEST(CursesTooSmall, RequestFitsTheTerminal) {
  const struct {
    int cols, rows;
    std::vector<std::string> lines;
  } kCases[] = {
      {79, 30, {"Please enlarge this window to at least 80 x 25 characters (it is 79 x 30)."}},
      {70, 20, {"Please enlarge this window to at least 80 x 25 characters (it is", "70 x 20)."}},
      {30, 5, {"Please enlarge this window to", "at least 80 x 25 characters", "(it is 30 x 5)."}},
      {20, 2, {"Enlarge: 80 x 25", "(20 x 2)"}},
      {8, 1, {"80 x 25!"}},
      {5, 1, {"80x25"}},
      {3, 1, {"80x"}},
  };
  for (const auto& c : kCases) {
    // No line may be wider than the terminal, or it would wrap or be cut in the very window that
    // is too small.
    const std::vector<std::string> lines = ui::tooSmallLines(c.cols, c.rows);
    EXPECT_EQ(lines, c.lines) << c.cols << " x " << c.rows;
    for (const auto& l : lines) EXPECT_LE(static_cast<int>(l.size()), c.cols) << l;
  }
}

TEST_F(CursesInTmux, LinuxConsoleDescriptionGivesItsOwnKeys) {
  Tmux t("TERM=linux", 80, 25);
  ASSERT_TRUE(t.waitLog(1));
  ASSERT_TRUE(t.waitScreen("PROBE"));
  struct {
    std::string bytes;
    const char* key;
  } const keys[] = {
      {"\x1b\t", "0F00"},                           // Shift-Tab on the console
      {"\x1b[[A", "3B00"},                          // F1
      {"\x1b[25~", "5600"},                         // F13: Shift-F3
      {"\x1b]11;rgb:0000/0000/0000\x07z", "2C7A"},  // a colour report is no key
      {"\x1b[M !!y", "1579"},                       // nor is a mouse report
  };
  std::size_t lines = 1;
  for (const auto& k : keys) {
    // A report and the letter after it are sent together. Had the report been taken for keys, the
    // line at this index would not be that of the letter.
    t.sendHex(k.bytes);
    ASSERT_TRUE(t.waitLog(++lines)) << k.key;
    EXPECT_EQ(t.log()[lines - 1].substr(0, 8), std::string("key ") + k.key);
  }
  t.sendHex("q");
  EXPECT_TRUE(t.waitLog(lines + 2));
}

TEST_F(CursesInTmux, TerminalThatCannotPlaceTheCursorIsRefused) {
  Tmux t("TERM=dumb", 80, 25);
  ASSERT_TRUE(t.waitLog(1));
  // The refusal happens while the terminal object is being made, so the exit line comes first and
  // no ready line is written.
  EXPECT_EQ(t.log()[0],
            "exit 2 The terminal type \"dumb\" cannot place the cursor; Ferrolin needs a "
            "full-screen terminal (for example TERM=xterm or TERM=linux).");
}

TEST_F(CursesInTmux, MonoAndAsciiOptions) {
  Tmux t("FERROLIN_PROBE_MONO=1 FERROLIN_PROBE_ASCII=1", 80, 25);
  ASSERT_TRUE(t.waitLog(1));
  EXPECT_NE(t.log()[0].find("mode 7"), std::string::npos) << t.log()[0];
  ASSERT_TRUE(t.waitScreen("PROBE"));
  EXPECT_EQ(t.screen()[1], "+=+.:#eo");
  const std::string row3 = t.screen(true)[2];
  // Without colour, the attribute byte has to be shown by other means, one letter for each. Each
  // letter has its own attribute, so its sequence stands directly before it, as hasSgr needs.
  EXPECT_TRUE(hasSgr(row3, 7, 'R')) << row3;                   // 0x70: reverse
  EXPECT_TRUE(hasSgr(row3, 1, 'B')) << row3;                   // 0x0F: bold
  EXPECT_TRUE(hasSgr(row3, 4, 'U')) << row3;                   // 0x01: underline
  EXPECT_EQ(t.screen(true)[0].find("44"), std::string::npos);  // no colour at all
  t.sendHex("q");
  EXPECT_TRUE(t.waitLog(3));
}

TEST_F(CursesInTmux, EightColourTerminalAndPlainLocale) {
  // xterm's description has 8 colours: bright yellow on blue is bold yellow on blue. A locale
  // that is not UTF-8 gets the plain characters.
  Tmux t("TERM=xterm LC_ALL=C", 80, 25);
  ASSERT_TRUE(t.waitLog(1));
  EXPECT_NE(t.log()[0].find("mode 3"), std::string::npos) << t.log()[0];
  ASSERT_TRUE(t.waitScreen("PROBE"));
  const std::string row1 = t.screen(true)[0];
  EXPECT_TRUE(hasSgr(row1, 1, 'P')) << row1;
  EXPECT_TRUE(hasSgr(row1, 33, 'P')) << row1;
  EXPECT_TRUE(hasSgr(row1, 44, 'P')) << row1;
  EXPECT_EQ(t.screen()[1], "+=+.:#eo");
  t.sendHex("q");
  EXPECT_TRUE(t.waitLog(3));
}

TEST_F(CursesInTmux, Utf8LocaleMissingOnTheHostStillDrawsLines) {
  // The locale name asks for UTF-8 but names no real locale. The frame characters must come out as
  // in the first test, not as the plain ones that LC_ALL=C gives.
  Tmux t("LC_ALL=xx_YY.UTF-8", 80, 25);
  ASSERT_TRUE(t.waitScreen("PROBE"));
  EXPECT_EQ(t.screen()[1], "\u2554\u2550\u2557\u2591\u2592\u2593\u00e9\u263a");
  t.sendHex("q");
  EXPECT_TRUE(t.waitLog(3));
}

TEST_F(CursesInTmux, ResumedAfterAStopTakesTheTtyBack) {
  Tmux t("", 80, 25);
  ASSERT_TRUE(t.waitLog(1));
  // stoi stops at the blank after the number, so the rest of the ready line does no harm.
  const pid_t pid = std::stoi(t.log()[0].substr(6));
  char tty[256] = {};
  // The link of descriptor 0 names the terminal of the pane, which stty needs below. The array is
  // zeroed and one byte is kept back, so the path is terminated.
  ASSERT_GT(::readlink(("/proc/" + std::to_string(pid) + "/fd/0").c_str(), tty, sizeof tty - 1), 0);
  ::kill(pid, SIGSTOP);
  // Meanwhile someone else sets the tty back to cooked mode, as a shell would.
  ASSERT_EQ(std::system(("stty sane < " + std::string(tty)).c_str()), 0);
  ::kill(pid, SIGCONT);
  // The resumed probe needs a moment to set the tty again. Until it has, Ctrl-C would raise an
  // interrupt and no key line would follow.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  t.sendHex("\x03");  // Ctrl-C: a key again, not an interrupt
  ASSERT_TRUE(t.waitLog(2));
  EXPECT_EQ(t.log()[1].substr(0, 8), "key 2E03") << t.log()[1];
  t.sendHex("q");
  EXPECT_TRUE(t.waitLog(4));
}

TEST_F(CursesInTmux, TerminationSignalEndsThroughProgramExit) {
  Tmux t("", 90, 28);
  ASSERT_TRUE(t.waitLog(1));
  const std::string ready = t.log()[0];
  const pid_t pid = std::stoi(ready.substr(6));
  ASSERT_GT(pid, 0);
  // Waiting for a key blocks in the kernel: a second of waiting costs next to no processor.
  auto cpuTicks = [&] {
    // Fields are counted by blanks, which works as long as the program's name in the second field
    // contains none. At the usual 100 ticks a second, the limit of 2 below is some 20 ms of
    // processor time.
    std::istringstream in(testing_support::readFile("/proc/" + std::to_string(pid) + "/stat"));
    std::string field;
    long ticks = 0;
    for (int i = 1; i <= 15 && in >> field; ++i)
      if (i == 14 || i == 15) ticks += std::stol(field);  // utime, stime
    return ticks;
  };
  const long before = cpuTicks();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_LE(cpuTicks() - before, 2);
  ::kill(pid, SIGTERM);
  ASSERT_TRUE(t.waitLog(2));
  // The signal arrives while the probe is waiting in readKey and comes out as a ProgramExit with
  // code 2. PASSED below shows that the probe unwound and finished its test.
  EXPECT_EQ(t.log()[1].substr(0, 7), "exit 2 ");
  EXPECT_TRUE(t.waitScreen("PASSED"));
}

TEST_F(CursesInTmux, CrashOrExitGivesTheTerminalBack) {
  for (const char* key : {"a", "e"}) {
    // Each way of ending needs its own probe, because both kill the process: a aborts it and e
    // calls exit, and neither runs the destructor of the terminal object.
    Tmux t("", 90, 28);
    ASSERT_TRUE(t.waitLog(1));
    ASSERT_TRUE(t.waitScreen("PROBE"));
    t.sendHex(key);
    // Out of the alternate screen: what the probe wrote before it took the terminal is back.
    EXPECT_TRUE(t.waitScreen("] CursesProbe.Run")) << key << "\n"
                                                   << [&] {
                                                        std::string all;
                                                        for (const auto& row : t.screen())
                                                          all += row + "\n";
                                                        return all;
                                                      }();
    // The search is case-sensitive: the drawn PROBE must be gone, while the test name
    // CursesProbe.Run may stay.
    for (const auto& row : t.screen()) EXPECT_EQ(row.find("PROBE"), std::string::npos) << key;
  }
}

}  // namespace
}  // namespace ferrolin
