// Context help: the help service that the program loads at start-up and that F1 reaches
// from every entry form and menu. It shows a topic of the help file in a framed window,
// pages through it, selects and follows cross-references, offers the " Topics " list and
// goes back to earlier topics with Alt-F1 (19 kept, also from one help session to the next).
//
//   help::HelpService help(console);
//   const help::HelpSearch where = help::HelpSearch::forThisProgram();
//   int rc = help.load(where, settings);
//   if (rc != 0) { ...unlock the repair-order files...; help::failHelpStartup(console, rc, where);
//   } menu.setHelp(help.hook());              // the kit passes the topic: the field's help
//                                           // index, or a menu item's help index + 300
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "help/helpfile.h"
#include "help/helplayout.h"
#include "ui/console.h"

namespace ferrolin::help {

// Roles of the eight help colours, in the order the program hands them over: the window
// (its text), the frame, the title, the selected and the other cross-references, and the
// three highlights.
enum HelpColour : int {
  kTextColour = 0,
  kFrameColour = 1,
  kTitleColour = 2,
  kSelectedXrefColour = 3,
  kXrefColour = 4,
  kHighlight1Colour = 5,
  kHighlight2Colour = 6,
  kHighlight3Colour = 7,
};
using HelpColours = std::array<std::uint8_t, 8>;

// The program's help colours in the colour text mode and in the black-and-white modes.
inline constexpr HelpColours kHelpColoursColour = {0x1D, 0x1B, 0x5F, 0x5F, 0x3F, 0x1E, 0x1F, 0x1B};
inline constexpr HelpColours kHelpColoursMono = {0x0F, 0x07, 0x70, 0x70, 0x09, 0x0F, 0x0F, 0x0F};

// Window placement and colours, given at load. The width comes from the help file.
struct HelpSettings {
  int left = 8;
  int top = 7;
  int bottom = 19;
  int listColumns = 2;  // the topic list uses at most this many columns
  HelpColours colours = kHelpColoursColour;
};

// The calling unit of the F1 hook: menus pass kMenuUnit and get topic help index + 300.
inline constexpr int kEntryUnit = 2;
inline constexpr int kMenuUnit = 3;

// F1 hook of the screen kit: the topic to show (entry field: its help index; menu item: its
// help index + 300). The same type as ui::HelpHook.
using TopicHook = std::function<void(int topic)>;
// F1 hook in the unit-code form: (unit code, identifier not used, help index).
using ContextHelpHook = std::function<void(int unit, int id, int helpIndex)>;

// Where an earlier topic was left.
struct HelpHistoryEntry {
  int topic = 0;
  int page = 0;
  int xref = -1;  // selected cross-reference on that page, -1 = none
};
inline constexpr std::size_t kHistorySize = 19;

// The mouse code that the help window takes as the topic-list command.
inline constexpr KeyCode kMouseTopicListKey = 0xED00;

class HelpService {
 public:
  explicit HelpService(ui::Console& console);

  // Finds and loads FERRHELP.HLP; 0 or an error number (see helpLoadFailureLine).
  int load(const HelpSearch& where, const HelpSettings& settings = {});
  // Loads the help file at an exact path, or from bytes already read.
  int loadFile(const std::filesystem::path& path, const HelpSettings& settings = {});
  int loadBytes(std::vector<std::uint8_t> bytes, const HelpSettings& settings = {});
  bool loaded() const { return file_.loaded(); }
  const HelpFile& file() const { return file_; }
  const HelpSettings& settings() const { return settings_; }

  // Shows topic t until the operator closes the window with Esc. False, with the screen
  // untouched, when help is not loaded, t is 0 or above the topic count, or t has no text.
  bool showTopic(int t);

  // What F1 does: shows the topic, or sounds the error beep and leaves the screen as it
  // was when that topic cannot be shown.
  void showOrBeep(int topic);
  // The same from a unit code: topic help index + 300 from a menu (kMenuUnit), topic help
  // index from an entry form.
  void contextHelp(int unit, int id, int helpIndex);
  TopicHook hook();
  ContextHelpHook contextHook();

  // Key reader idle routine while the help window or the topic list waits for a key.
  void setIdleHook(ui::IdleHook idle) { idle_ = std::move(idle); }
  // The error beep of the entry forms; the terminal bell until one is set.
  void setErrorBeep(std::function<void()> beep) { beep_ = std::move(beep); }

  const std::deque<HelpHistoryEntry>& history() const { return history_; }

 private:
  struct View {
    int topic = 0;
    TopicLayout layout;
    int page = 0;
    int xref = -1;
  };
  enum class ListResult { Chosen, Closed };

  bool prepare(int topic, View& v) const;
  void runSession(View v);
  ListResult runTopicList(View& v);
  void pushHistory(const View& v);
  void errorBeep();

  // Drawing.
  int windowRight() const;
  int textWidth() const { return windowRight() - settings_.left - 1; }
  int textRows() const { return settings_.bottom - settings_.top - 1; }
  void drawFrame(const std::string& title, bool earlier, bool later);
  void drawView(const View& v);
  std::uint8_t roleColour(CellRole r) const;
  KeyCode readKey();

  // Cross-reference selection on the current page.
  static void selectVertical(View& v, int direction);
  static void selectAlong(View& v, int direction);

  ui::Console& con_;
  HelpFile file_;
  HelpSettings settings_;
  ui::IdleHook idle_;
  std::function<void()> beep_;
  std::deque<HelpHistoryEntry> history_;
};

// Writes the start-up lines for a failed help load (helpLoadFailureLines) and ends the
// program with exit code 1.
[[noreturn]] void failHelpStartup(ui::Console& console, int code, const HelpSearch& where);

}  // namespace ferrolin::help
