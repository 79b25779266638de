// The record browser: a scrolling list over one index of one fileblock, restricted to a key
// range, with one row per index entry in key order.
//
// The caller supplies a row builder (record -> row text) and a row painter (draws a row);
// the browser fetches entries and records, moves the highlight and scrolls on the user's
// keys, and returns on quit or on an exit command with the highlighted entry's record
// already read. One RecordBrowser per program holds the key table and the navigation
// operations that every browse screen shares.
//
//   RecordBrowser browser(files, console);
//   browser.bindBrowseKey(browse::kFirstExit + 3, 1, keys::End, 0);   // End -> 31
//   int row = 0, offset = 0, command = 0;
//   int result = browser.browseIndex(ro, false, keyNo, low, high, 5, 19, row, offset,
//                                    recordBuffer, recordLength, ref, key, command,
//                                    nullptr, builder, painter);
//   // result 0: quit (command 3) or an exit command; 1: nothing in range; 2: file error
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "keyfiles/keyfiles.h"
#include "platform/bytes.h"
#include "platform/keys.h"
#include "ui/console.h"

namespace ferrolin::browser {

// The browser reads the store through these.
using keyfiles::FileblockHandle;
using keyfiles::FileService;
using keyfiles::IsamError;
using keyfiles::KeyString;
using keyfiles::RecordRef;

// Browser commands.
namespace browse {
inline constexpr int kNone = 0;
inline constexpr int kExit = 2;  // Enter
inline constexpr int kQuit = 3;  // Esc, Ctrl-Break
inline constexpr int kFirstPage = 4;
inline constexpr int kLastPage = 5;
inline constexpr int kLeft = 6;
inline constexpr int kRight = 7;
inline constexpr int kUp = 8;
inline constexpr int kDown = 9;
inline constexpr int kPageUp = 10;
inline constexpr int kPageDown = 11;
inline constexpr int kRefill = 12;  // "+"
inline constexpr int kHelp = 13;    // F1
inline constexpr int kMouse = 15;
inline constexpr int kFirstUser = 18;  // 18..27: the user-command hook
inline constexpr int kLastUser = 27;
inline constexpr int kFirstExit = 28;  // 28..37: exit commands bound by the program
inline constexpr int kLastExit = 37;

inline constexpr bool isExitCommand(int c) {
  return c == kExit || (c >= kFirstExit && c <= kLastExit);
}

// Results of browseIndex.
inline constexpr int kEnded = 0;  // quit or an exit command
inline constexpr int kNothingInRange = 1;
inline constexpr int kFileError = 2;  // FileService::isamError() (or browseError()) holds it

inline constexpr int kMinRows = 4;
inline constexpr int kMaxRows = 20;
inline constexpr int kClassTwoRetries = 50;
inline constexpr int kColumnWrap = 32000;
inline constexpr int kTableBytes = 200;

// Ctrl-Break as the BIOS reports it.
inline constexpr KeyCode kCtrlBreak = 0x0000;
}  // namespace browse

// One window row.
struct RowSlot {
  KeyString Key;      // the entry's key
  RecordRef Ref = 0;  // 0 = empty row; -1 = record unreadable (error class 2)
  PString<128> Text;  // filled by the row builder
};

// The key table: 200 bytes of entries (length byte = key bytes + 1, the key bytes, the
// command byte), ended by a 0 length byte. An ordinary key is its character code, an
// extended key 0 and its scan code. Two-key sequences are allowed.
class BrowseKeyTable {
 public:
  BrowseKeyTable();  // the default bindings
  // keyCount 1 or 2. Replaces the command of an existing sequence, else appends when there
  // is room. Returns whether the binding was stored.
  bool bind(int command, int keyCount, KeyCode key1, KeyCode key2);
  // Command of a complete sequence (bytes as stored), 0 when none; prefix is set when some
  // longer sequence begins with these bytes.
  int lookup(const std::uint8_t* seq, int len, bool& prefix) const;
  // The command one key sequence gives; 0 for none.
  int commandOf(KeyCode key1, KeyCode key2 = 0, int keyCount = 1) const;
  void reset();
  const std::array<std::uint8_t, browse::kTableBytes>& bytes() const { return bytes_; }
  int usedBytes() const;  // up to and without the ending 0

 private:
  std::array<std::uint8_t, browse::kTableBytes> bytes_{};
};

// Hooks of a browse.
// Fills slot.Text from the record in the buffer (for slot.Ref == -1: a placeholder).
using RowBuilder = std::function<void(RowSlot& slot, int keyNumber, std::span<std::uint8_t> record,
                                      int recordLength)>;
// Draws the slot at screen row firstRow + row - 1; may clamp columnOffset.
using RowPainter = std::function<void(const RowSlot& slot, int keyNumber, int row, int firstRow,
                                      bool highlighted, int& columnOffset)>;
// Commands 18..27, after the highlighted entry's record has been read. result starts at -1;
// setting it to 0, 1 or 2 ends the browse with that result and the (possibly changed)
// command; otherwise the window is refilled and browsing goes on.
using UserCommandHook = std::function<void(FileblockHandle handle, std::span<std::uint8_t> record,
                                           RecordRef ref, const KeyString& key, int keyNumber,
                                           int& command, int& result, int recordLength)>;

// The four operations through which the browser reaches the index. Each leaves its status in
// the file service like the service's own operations.
struct BrowseNavigation {
  std::function<void(FileService&, FileblockHandle, int k, RecordRef&, KeyString&)> atLeast;
  std::function<void(FileService&, FileblockHandle, int k, RecordRef&, KeyString&)> next;
  std::function<void(FileService&, FileblockHandle, int k, RecordRef&, KeyString&)> previous;
  // Exact (key, r), else the next (direction +1) or previous (-1) entry.
  std::function<void(FileService&, FileblockHandle, int k, RecordRef&, KeyString&, int dir)> search;
  static BrowseNavigation defaults();  // findKeyAtLeast, nextKey, previousKey, findKeyAndRecord
};

class RecordBrowser {
 public:
  RecordBrowser(FileService& files, ui::Console& console);

  // keyCount 1 or 2 (else refused); a key Word holds the character code in its low byte and
  // the scan code in its high byte. Later bindings of a sequence replace earlier ones.
  bool bindBrowseKey(int command, int keyCount, KeyCode key1, KeyCode key2);
  BrowseKeyTable& keyTable() { return table_; }

  // Navigation operations; resetNavigation reinstalls the defaults.
  void setNavigation(const BrowseNavigation& nav) { nav_ = nav; }
  void resetNavigation() { nav_ = BrowseNavigation::defaults(); }
  // F1 (command 13); none in this program.
  void setHelpHook(std::function<void()> hook) { help_ = std::move(hook); }
  // Runs while waiting for a key (clock, "INSERT ON").
  void setIdleHook(ui::IdleHook hook) { idle_ = std::move(hook); }

  // The browse. record receives every row's record for the builder and, on an exit
  // command, the highlighted entry's record; it may be shorter or longer than the
  // fileblock's records (only the common part is copied). recordLength is set to the record
  // length. ref and key: on entry the entry to start from, on exit the highlighted row's.
  // command: on entry the first command to perform (0 = none), on exit the one that ended
  // the browse. currentRow (0 = let the browser choose) and columnOffset are in and out.
  // Variable-length records are not kept by this service: variableLength is accepted and
  // the records are read as fixed-length.
  int browseIndex(FileblockHandle handle, bool variableLength, int keyNumber,
                  const KeyString& lowKey, const KeyString& highKey, int firstRow, int rows,
                  int& currentRow, int& columnOffset, std::span<std::uint8_t> record,
                  int& recordLength, RecordRef& ref, KeyString& key, int& command,
                  const UserCommandHook& userHook, const RowBuilder& builder,
                  const RowPainter& painter);
  // The variant without current row and column offset: as if they were 1 and 0.
  int browseIndex(FileblockHandle handle, bool variableLength, int keyNumber,
                  const KeyString& lowKey, const KeyString& highKey, int firstRow, int rows,
                  std::span<std::uint8_t> record, int& recordLength, RecordRef& ref, KeyString& key,
                  int& command, const UserCommandHook& userHook, const RowBuilder& builder,
                  const RowPainter& painter);

  // The IsamError that ended the last browse with result 2 (0 otherwise). The service's
  // own status holds it too, unless restoring the index's sequential-access setting had to
  // make a call that cleared it.
  IsamError browseError() const { return browseError_; }

  // Whether key k lies in the range [low, high] as the browser tests it: its first
  // length(low) characters compare >= low and its first length(high) characters <= high.
  static bool keyInRange(const KeyString& k, const KeyString& low, const KeyString& high);

 private:
  FileService& files_;
  ui::Console& con_;
  BrowseKeyTable table_;
  BrowseNavigation nav_;
  std::function<void()> help_;
  ui::IdleHook idle_;
  IsamError browseError_ = 0;
};

}  // namespace ferrolin::browser
