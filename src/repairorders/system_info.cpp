/*
 * Draws one page of figures on memory, host version, disk space and the repair-order table, then
 * waits for a key. The figures are gathered first, as optional values, and turned into text only
 * when drawn, so a figure that could not be had still gets its line. When the state is marked as a
 * first run, the page also asks for the starting RO number and stores it through the RO settings;
 * otherwise it shows the current number. The table counts go through a retry loop, because another
 * station may hold a lock.
 */
#include "repairorders/system_info.h"

#include <filesystem>
#include <set>

namespace ferrolin::ro {

namespace {

constexpr std::uint8_t kWhite = 15;
constexpr std::uint8_t kNoteColour = 14;
constexpr std::uint8_t kHintColour = 11;
constexpr int kLinesCol = 5;

// Codes that end the one-line editor of the starting number: Right, Up, Ctrl-F, Ctrl-G, Tab,
// Enter, Left, Down, Del, End, Esc. Only End and Esc end the dialogue.
const std::set<int> kEditEndings = {4, 5, 6, 7, 9, 13, 19, 24, 25, 26, 27};
// Both codes must also stand in kEditEndings, or the editor would not return on them and the
// dialogue could not be left.
constexpr int kEditEnd = 26;
constexpr int kEditEsc = 27;

// Only a missing value gives the words; a real zero is shown as 0.
std::string numberOrNotAvailable(const std::optional<std::int64_t>& v) {
  return v ? std::to_string(*v) : std::string("Not Available");
}

}  // namespace

SystemFigures readSystemFigures(const std::string& dataDirectory) {
  SystemFigures f;
  // Memory is the host's: there is no heap of our own to report, and the largest block the
  // program could take is what the host has available.
  f.memoryAvailable = platform::memoryAvailableBytes();
  f.largestBlock = f.memoryAvailable;
  f.version = platform::hostVersion();
  std::error_code ec;
  // The error code form does not throw: when the current directory cannot be had, localFree keeps
  // its initial value and the other figures are still filled.
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (!ec) f.localFree = platform::freeSpaceBytes(cwd.string());
  if (!dataDirectory.empty()) f.dataFree = platform::freeSpaceBytes(dataDirectory);
  return f;
}

std::string kilobytesText(const std::optional<std::int64_t>& bytes) {
  // A negative size counts as unknown. The division below drops the remainder: 1535 bytes give 1,
  // and 1023 give 0.
  if (!bytes || *bytes < 0) return "Not Available";
  return std::to_string(*bytes / 1024);
}

SystemInfoScreen::SystemInfoScreen(RoFiles& roFiles, keyfiles::FileService& files,
                                   prompts::Scrunit& scr, prompts::Prompts& prompts)
    : roFiles_(roFiles), files_(files), scr_(scr), prompts_(prompts) {}

void SystemInfoScreen::showSystemInfo() {
  ui::TextScreen& s = scr_.screen();
  s.resetWindow();
  s.setColours(kWhite, 0);
  s.clrScr();
  scr_.centreTitle(1, 1, 15, 13, kTitle);
  scr_.showMessageLine("Push \"ESC\" to exit.", 2, kHintColour);
  // Keys typed ahead are dropped, or one of them would close the page at the closing readKey
  // before it was read.
  scr_.flushKeyboard();

  systemLines();
  fileLines();

  RoState& st = roFiles_.state();
  if (st.firstRun) {
    // Esc in the dialogue leaves at once, with no number stored and no further key awaited.
    if (!startingNumberDialogue()) return;
    // The number is set; without a word the screen would seem to ignore the End.
    scr_.showBottomLine(kPushAnyKey);
  } else {
    s.writeAt(1, 8, "       Current RO #----------   " + st.roNumberImage.LastRoNumber.str(),
              kWhite);
  }
  scr_.readKey();
  scr_.flushKeyboard();
}

void SystemInfoScreen::systemLines() {
  // A figures_ function, when set, takes the place of the host's readings.
  const SystemFigures f = figures_ ? figures_() : readSystemFigures(roFiles_.state().dataDirectory);
  ui::TextScreen& s = scr_.screen();
  s.writeAt(
      kLinesCol, 10,
      "Memory available for program use -------------- " + numberOrNotAvailable(f.memoryAvailable),
      kWhite);
  s.writeAt(
      kLinesCol, 12,
      "Largest free block for HEAP use---------------- " + numberOrNotAvailable(f.largestBlock),
      kWhite);
  s.writeAt(
      kLinesCol, 14,
      "Currently using DOS version-------------------- " +
          (f.version ? std::to_string(f.version->major) + "." + std::to_string(f.version->minor)
                     : std::string("Not Available")),
      kWhite);
  s.writeAt(kLinesCol, 16,
            "Space available on local drive (k bytes)------- " + kilobytesText(f.localFree),
            kWhite);
  s.writeAt(kLinesCol, 18,
            "Space available for data files (lcl or ntwrk)-- " + kilobytesText(f.dataFree), kWhite);
}

// Counts at least once, and again for as long as the operator chooses to retry a lock conflict. A
// count that still failed comes back as 0, so a 0 on the page does not prove an empty table.
std::int32_t SystemInfoScreen::countWithRetry(const std::function<std::int32_t()>& count) {
  std::int32_t n = 0;
  do {
    n = count();
  } while (prompts_.lockConflictRetry(true));
  return files_.fileServiceOk() ? n : 0;
}

void SystemInfoScreen::fileLines() {
  const keyfiles::FileblockHandle ro = roFiles_.state().roFile;
  std::int32_t keys = 0, live = 0, deleted = 0;
  // Without an open table the handle is null: no count is asked for, and the three counts and the
  // station show as 0.
  if (ro) {
    keys = countWithRetry([&] { return files_.indexKeyCount(ro, 1); });
    live = countWithRetry([&] { return files_.liveRecordCount(ro); });
    deleted = countWithRetry([&] { return files_.deletedRecordCount(ro); });
  }
  ui::TextScreen& s = scr_.screen();
  s.writeAt(kLinesCol, 20,
            "Records:" + std::to_string(keys) + ",    Sections:" + std::to_string(live) +
                ",    Deleted:" + std::to_string(deleted),
            kWhite);
  const int station = ro ? files_.stationNumber(ro) : 0;
  s.writeAt(kLinesCol, 22, "Station:" + std::to_string(station) + " (Network operation only)",
            kWhite);
}

bool SystemInfoScreen::startingNumberDialogue() {
  RoState& st = roFiles_.state();
  ui::TextScreen& s = scr_.screen();
  // Declared outside the loop, so a refused entry is still there to be corrected on the next pass.
  std::string number = st.roNumberImage.LastRoNumber.str();
  for (;;) {
    scr_.showMessageLine(
        "IMPORTANT NOTE: Since you have re-initialized your database or this is the first", 0,
        kNoteColour);
    scr_.showMessageLine(
        "first time you have run the program you must set up your starting RO number. ", 1,
        kNoteColour);
    scr_.showMessageLine(
        "THIS NUMBER SHOULD NOT BE CHANGED ONCE SET!  YOU *MUST* DELETE YOUR DATA FILES ", 2,
        kNoteColour);
    scr_.showMessageLine("AND START OVER IF THIS NUMBER IS CHANGED IN THE FUTURE.  ", 3,
                         kNoteColour);
    s.writeAt(1, 8, "Enter Beginning RO #----------   ", kWhite);
    s.setColours(kWhite, 0);
    // Column 34 follows the prompt, which starts at column 1 and is 33 characters long. The 6
    // matches the size of LastRoNumber.
    const int code = scr_.editLine(number, 6, 34, 8, kEditEndings);
    if (code == kEditEsc) return false;
    // Any other ending key, such as Enter or Tab, only redraws the notes and reopens the editor.
    if (code != kEditEnd) continue;
    // The counting goes on from this number for as long as the files live: only a number
    // that can grow is taken.
    if (isStartingRoNumber(number)) break;
    scr_.showErrorLine(kBadStartingNumber);
  }
  // The image must take the number before the save, which is handed no number of its own.
  st.roNumberImage.LastRoNumber = number;
  roFiles_.saveRoSettings();
  return true;
}

}  // namespace ferrolin::ro
