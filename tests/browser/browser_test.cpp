#include "browser/browser.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "keyfiles/fileio.h"
#include "platform/bytes.h"
#include "platform/terminal.h"
#include "support/scratch_dir.h"
#include "ui/console.h"

namespace ferrolin::browser {
namespace {

using namespace keyfiles;

// A stored record of the test table: the record header, then the text it shows.
struct TestRecord {
  LeInt32 Header;
  PString<20> Name;
  std::uint8_t Fill[15] = {};
};
static_assert(sizeof(TestRecord) == 40);

// Host files, with reads of chosen data records failing as "drive not ready".
class FlakyIo : public HostFileIo {
 public:
  int open(const std::string& path, Mode mode) override {
    int h = HostFileIo::open(path, mode);
    if (h >= 0 && path.size() > 4 && path.substr(path.size() - 4) == ".DAT") dataHandle = h;
    return h;
  }
  long long read(int handle, void* buf, std::size_t n, long long off) override {
    if (handle == dataHandle && n == sizeof(TestRecord)) {
      auto it = failures.find(static_cast<RecordRef>(off / static_cast<long long>(n)));
      if (it != failures.end() && it->second > 0) {
        --it->second;
        ++failedReads;
        return -EIO;
      }
    }
    return HostFileIo::read(handle, buf, n, off);
  }
  int dataHandle = -1;
  std::map<RecordRef, int> failures;  // record -> reads still to fail
  int failedReads = 0;
};

class BrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FileServiceOptions opt;
    opt.io = &io_;
    opt.commitToDisk = false;
    opt.pageBufferBudget = 1 << 20;
    files_ = std::make_unique<FileService>(opt);
    files_->startFileService(false, 100000, 10);
    ASSERT_TRUE(files_->fileServiceOk());
    KeyDescription keys;
    keys.set(1, 20, false).set(2, 10, true);
    std::string name = dir_.file("BROWSE");
    files_->createFileblock(name, sizeof(TestRecord), 2, keys);
    ASSERT_TRUE(files_->fileServiceOk()) << files_->isamError();
    files_->openFileblock(fb_, name, false, false, false, true);
    ASSERT_TRUE(files_->fileServiceOk()) << files_->isamError();
    browser_ = std::make_unique<RecordBrowser>(*files_, con_);
  }
  void TearDown() override {
    browser_.reset();
    if (fb_) files_->closeFileblock(fb_);
    files_.reset();
  }

  // Entries "K001".. "Knnn" on index 1, records 1..n; index 2 holds group keys "G<n mod 3>".
  void addEntries(int count, const char* prefix = "K") {
    for (int i = 1; i <= count; ++i) {
      char name[21];
      std::snprintf(name, sizeof name, "%s%03d", prefix, i);
      TestRecord rec;
      rec.Name = name;
      RecordRef r = 0;
      files_->addRecord(fb_, r, &rec);
      ASSERT_TRUE(files_->fileServiceOk());
      files_->addKey(fb_, 1, r, KeyString(name));
      files_->addKey(fb_, 2, r, KeyString(std::string("G") + char('0' + i % 3)));
      ASSERT_TRUE(files_->fileServiceOk());
      refs_[name] = r;
    }
  }

  // Runs a browse with the test's builder and painter over keys typed beforehand.
  // Clears the screen and runs the browse; first is the first command to perform.
  int browse(const KeyString& low, const KeyString& high, int rows = 19, int keyNo = 1,
             int first = browse::kNone) {
    builds_ = 0;
    command_ = first;
    for (int r = 1; r <= 25; ++r) con_.screen().writeAt(1, r, std::string(80, ' '), 0x07);
    return browser_->browseIndex(fb_, false, keyNo, low, high, kFirstRow, rows, currentRow_,
                                 offset_, std::span<std::uint8_t>(bytesOf(buffer_), sizeof buffer_),
                                 recordLength_, ref_, key_, command_, userHook_, builder(),
                                 painter());
  }

  RowBuilder builder() {
    return [this](RowSlot& slot, int, std::span<std::uint8_t> rec, int) {
      ++builds_;
      if (slot.Ref == -1) {
        slot.Text = "**   **   **   **   ";
        return;
      }
      TestRecord r;
      std::memcpy(&r, rec.data(), sizeof r);
      slot.Text = r.Name.str() + (r.Header != 0 ? " deleted" : "");
    };
  }

  RowPainter painter() {
    return [this](const RowSlot& slot, int, int row, int firstRow, bool highlighted, int& offset) {
      if (offset > painterLimit_) offset = painterLimit_;
      std::string text = slot.Text.str();
      text = offset < static_cast<int>(text.size()) ? text.substr(offset) : "";
      text.resize(30, ' ');
      con_.screen().writeAt(1, firstRow + row - 1, text, highlighted ? 0x70 : 0x07);
      ++paints_;
    };
  }

  std::string row(int r) { return con_.screen().rowText(kFirstRow + r - 1).substr(0, 30); }
  std::string rowName(int r) {
    std::string t = row(r);
    return t.substr(0, t.find(' '));
  }
  // The highlighted window row (0 when none).
  int highlightedRow() {
    for (int r = 1; r <= 20; ++r)
      if (con_.screen().cellAt(1, kFirstRow + r - 1).attr == 0x70) return r;
    return 0;
  }
  std::string bufferName() const { return buffer_.Name.str(); }

  static constexpr int kFirstRow = 5;
  testing_support::ScratchDir dir_;
  FlakyIo io_;
  std::unique_ptr<FileService> files_;
  FileblockHandle fb_ = nullptr;
  platform::VirtualClock clock_;
  platform::HeadlessTerminal term_{clock_};
  ui::Console con_{term_, clock_};
  std::unique_ptr<RecordBrowser> browser_;
  std::map<std::string, RecordRef> refs_;

  TestRecord buffer_;
  int currentRow_ = 0, offset_ = 0, recordLength_ = 0, command_ = 0;
  RecordRef ref_ = 0;
  KeyString key_;
  UserCommandHook userHook_;
  int builds_ = 0, paints_ = 0;
  int painterLimit_ = 50;
};

KeyString prefixHigh(const std::string& p, std::size_t len = 20) {
  std::string s = p;
  s.resize(len, '\xFF');
  return KeyString(s);
}

TEST(BrowseKeyRange, PrefixRangeAndBounds) {
  KeyString low("SM"), high = prefixHigh("SM");
  EXPECT_TRUE(RecordBrowser::keyInRange("SM", low, high));
  EXPECT_TRUE(RecordBrowser::keyInRange("SMITH", low, high));
  EXPECT_FALSE(RecordBrowser::keyInRange("SL", low, high));
  EXPECT_FALSE(RecordBrowser::keyInRange("SN", low, high));
  EXPECT_FALSE(RecordBrowser::keyInRange("S", low, high));
  // only the first length(low) / length(high) characters count
  EXPECT_TRUE(RecordBrowser::keyInRange("K0305", "K02", "K03"));
  EXPECT_FALSE(RecordBrowser::keyInRange("K0199", "K02", "K03"));
  EXPECT_TRUE(RecordBrowser::keyInRange("", "", ""));
}

TEST(BrowseKeyTable, DefaultsBindingAndRoom) {
  BrowseKeyTable t;
  EXPECT_EQ(t.commandOf(keys::Enter), browse::kExit);
  EXPECT_EQ(t.commandOf(keys::Esc), browse::kQuit);
  EXPECT_EQ(t.commandOf(browse::kCtrlBreak), browse::kQuit);
  EXPECT_EQ(t.commandOf(keys::End), browse::kLastPage);
  EXPECT_EQ(t.commandOf(keys::CtrlPgUp), browse::kFirstPage);
  EXPECT_EQ(t.commandOf(keys::ctrl('Q'), keys::ctrl('R'), 2), browse::kFirstPage);
  EXPECT_EQ(t.commandOf(keys::ctrl('Q'), keys::ctrl('C'), 2), browse::kLastPage);
  EXPECT_EQ(t.commandOf(keys::ctrl('C')), browse::kPageDown);
  EXPECT_EQ(t.commandOf(makeKey(0x0D, '+')), browse::kRefill);
  EXPECT_EQ(t.commandOf(makeKey(0xEF, 0)), browse::kMouse);
  EXPECT_EQ(t.commandOf(makeKey(0xEE, 0)), browse::kQuit);
  EXPECT_EQ(t.commandOf(makeKey(0x1F, 's')), 0);
  // an ordinary key is its character whatever its scan code
  EXPECT_EQ(t.commandOf(makeKey(0x00, 13)), browse::kExit);

  // a later binding of the same sequence replaces the command in place
  int used = t.usedBytes();
  EXPECT_TRUE(t.bind(31, 1, keys::End, 0));
  EXPECT_EQ(t.usedBytes(), used);
  EXPECT_EQ(t.commandOf(keys::End), 31);
  EXPECT_EQ(t.commandOf(keys::CtrlPgDn), browse::kLastPage);
  EXPECT_TRUE(t.bind(32, 1, makeKey(0x1F, 's'), 0));
  EXPECT_EQ(t.usedBytes(), used + 3);
  EXPECT_TRUE(t.bind(32, 1, keys::F4, 0));
  EXPECT_EQ(t.usedBytes(), used + 7);
  EXPECT_FALSE(t.bind(40, 0, keys::F6, 0));
  EXPECT_FALSE(t.bind(40, 3, keys::F6, 0));

  // the table holds 200 bytes with the ending 0; a full table refuses new sequences
  int added = 0;
  for (int c = 'a';
       c <= 'z' && t.bind(50, 2, keys::ctrl('K'), makeKey(0, static_cast<std::uint8_t>(c))); ++c)
    ++added;
  EXPECT_LT(t.usedBytes(), browse::kTableBytes);
  EXPECT_GT(t.usedBytes() + 5 + 1, browse::kTableBytes);
  EXPECT_EQ(t.bytes()[static_cast<std::size_t>(t.usedBytes())], 0);
  EXPECT_TRUE(t.bind(51, 1, keys::End, 0));  // replacing still works
  EXPECT_EQ(t.commandOf(keys::End), 51);
  EXPECT_GT(added, 0);
}

TEST_F(BrowserTest, NothingInRangeReturnsOneAndPaintsNothing) {
  addEntries(5);
  term_.pushKey(keys::Esc);  // never read
  EXPECT_EQ(browse("ZZZ", prefixHigh("ZZZ")), browse::kNothingInRange);
  EXPECT_EQ(paints_, 0);
  EXPECT_EQ(term_.keysLeft(), 1u);
  // an empty index too
  EXPECT_EQ(browse("G3", "G3", 19, 2), browse::kNothingInRange);
  files_->deleteKey(fb_, 1, refs_["K001"], "K001");
  EXPECT_EQ(browse("K001", prefixHigh("K001")), browse::kNothingInRange);
}

TEST_F(BrowserTest, SingleEntryStaysPut) {
  addEntries(1);
  term_.pushKeys(
      {keys::Up, keys::Down, keys::PgUp, keys::PgDn, keys::Home, keys::CtrlPgDn, keys::Esc});
  key_ = KeyString("K001");
  EXPECT_EQ(browse("K", prefixHigh("K")), browse::kEnded);
  EXPECT_EQ(command_, browse::kQuit);
  EXPECT_EQ(rowName(1), "K001");
  EXPECT_EQ(rowName(2), "");
  EXPECT_EQ(highlightedRow(), 1);
  EXPECT_EQ(currentRow_, 1);
}

TEST_F(BrowserTest, DownAtTheBottomScrollsHalfAWindow) {
  addEntries(40);
  for (int i = 0; i < 18; ++i) term_.pushKey(keys::Down);
  term_.pushKey(keys::Down);
  term_.pushKey(keys::Esc);
  key_ = KeyString("K001");
  ASSERT_EQ(browse("K", prefixHigh("K")), browse::kEnded);
  EXPECT_EQ(rowName(1), "K010");
  EXPECT_EQ(rowName(19), "K028");
  EXPECT_EQ(highlightedRow(), 11);
  EXPECT_EQ(rowName(11), "K020");
  EXPECT_EQ(key_.str(), "K020");
  EXPECT_EQ(ref_, refs_["K020"]);
  EXPECT_EQ(currentRow_, 11);
  // Esc leaves the record last read for building a row in the buffer: the bottom row's
  EXPECT_EQ(bufferName(), "K028");
}

TEST_F(BrowserTest, PagesAndUpAtTheTop) {
  addEntries(40);
  key_ = KeyString("K001");
  // PgDn keeps the row number; PgDn at the end goes to the last row
  term_.pushKeys({keys::Down, keys::Down, keys::PgDn, keys::Esc});
  ASSERT_EQ(browse("K", prefixHigh("K")), browse::kEnded);
  EXPECT_EQ(rowName(1), "K020");
  EXPECT_EQ(rowName(19), "K038");
  EXPECT_EQ(highlightedRow(), 3);

  term_.pushKeys({keys::PgDn, keys::PgDn, keys::Esc});
  key_ = KeyString("K001");
  currentRow_ = 0;
  ASSERT_EQ(browse("K", prefixHigh("K")), browse::kEnded);
  EXPECT_EQ(rowName(1), "K022");  // the second page could only move by two
  EXPECT_EQ(rowName(19), "K040");
  EXPECT_EQ(highlightedRow(), 1);
  term_.pushKeys({keys::PgDn, keys::Esc});
  ASSERT_EQ(browse("K", prefixHigh("K")), browse::kEnded);  // starts on row 1 again: K022
  EXPECT_EQ(highlightedRow(), 19);
  EXPECT_EQ(rowName(19), "K040");

  // Up on row 1 brings half a window back and highlights the entry before the old top
  term_.pushKeys({keys::Up, keys::Esc});
  key_ = KeyString("K022");
  currentRow_ = 1;
  ASSERT_EQ(browse("K", prefixHigh("K")), browse::kEnded);
  EXPECT_EQ(rowName(1), "K013");
  EXPECT_EQ(highlightedRow(), 9);
  EXPECT_EQ(rowName(9), "K021");

  // PgUp goes back a page (or what there is), keeping the row; at the top it goes to row 1
  term_.pushKeys({keys::PgUp, keys::PgUp, keys::Esc});
  key_ = KeyString("K030");
  currentRow_ = 5;
  ASSERT_EQ(browse("K", prefixHigh("K")), browse::kEnded);
  EXPECT_EQ(rowName(1), "K001");
  EXPECT_EQ(highlightedRow(), 5);
  term_.pushKeys({keys::PgUp, keys::Esc});
  ASSERT_EQ(browse("K", prefixHigh("K")), browse::kEnded);
  EXPECT_EQ(rowName(1), "K001");
  EXPECT_EQ(highlightedRow(), 1);
  term_.pushKeys({keys::PgUp, keys::Esc});
  key_ = KeyString("K030");
  currentRow_ = 5;
  ASSERT_EQ(browse("K", prefixHigh("K")), browse::kEnded);
  EXPECT_EQ(rowName(1), "K007");  // K026 was on row 1, 19 earlier entries: from K007
  EXPECT_EQ(highlightedRow(), 5);
  EXPECT_EQ(rowName(5), "K011");
}

TEST_F(BrowserTest, FirstAndLastPage) {
  addEntries(40);
  browser_->bindBrowseKey(31, 1, keys::End, 0);
  // Ctrl-PgDn: last page, highlight on the row count filled before (19)
  term_.pushKeys({keys::CtrlPgDn, keys::Esc});
  key_ = KeyString("K005");
  currentRow_ = 0;
  ASSERT_EQ(browse("K", prefixHigh("K")), browse::kEnded);
  EXPECT_EQ(rowName(1), "K022");
  EXPECT_EQ(rowName(19), "K040");
  EXPECT_EQ(highlightedRow(), 19);
  // Ctrl-Q Ctrl-R (first page), then Ctrl-Q Ctrl-C (last page)
  term_.pushKeys({keys::ctrl('Q'), keys::ctrl('R'), keys::Esc});
  ASSERT_EQ(browse("K", prefixHigh("K")), browse::kEnded);
  EXPECT_EQ(rowName(1), "K001");
  EXPECT_EQ(highlightedRow(), 1);
  // a broken sequence: Ctrl-Q then Down acts as Down
  term_.pushKeys({keys::ctrl('Q'), keys::Down, keys::ctrl('Q'), keys::ctrl('C'), keys::Esc});
  key_ = KeyString("K001");
  currentRow_ = 1;
  ASSERT_EQ(browse("K", prefixHigh("K")), browse::kEnded);
  EXPECT_EQ(rowName(19), "K040");
  EXPECT_EQ(highlightedRow(), 19);

  // a short range: last page fills from the top, highlight on the count filled before
  term_.pushKeys({keys::Home, keys::Down, keys::CtrlPgDn, keys::Esc});
  key_ = KeyString("K011");
  currentRow_ = 0;
  ASSERT_EQ(browse("K01", prefixHigh("K01")), browse::kEnded);
  EXPECT_EQ(rowName(1), "K010");
  EXPECT_EQ(rowName(10), "K019");
  EXPECT_EQ(rowName(11), "");
  EXPECT_EQ(highlightedRow(), 10);
}

TEST_F(BrowserTest, StartEntryAndCurrentRow) {
  addEntries(40);
  // row 0: start entry, window filled forward and then backwards up to 19 rows
  term_.pushKey(keys::Esc);
  key_ = KeyString("K030");
  ref_ = refs_["K030"];
  currentRow_ = 0;
  ASSERT_EQ(browse("K", prefixHigh("K")), browse::kEnded);
  EXPECT_EQ(rowName(1), "K022");
  EXPECT_EQ(highlightedRow(), 9);
  EXPECT_EQ(currentRow_, 9);

  // row r: the start entry on row r, or higher when fewer entries precede it
  term_.pushKey(keys::Esc);
  key_ = KeyString("K030");
  currentRow_ = 4;
  ASSERT_EQ(browse("K", prefixHigh("K")), browse::kEnded);
  EXPECT_EQ(rowName(1), "K027");
  EXPECT_EQ(rowName(14), "K040");
  EXPECT_EQ(rowName(15), "");
  EXPECT_EQ(highlightedRow(), 4);
  term_.pushKey(keys::Esc);
  key_ = KeyString("K002");
  currentRow_ = 10;
  ASSERT_EQ(browse("K", prefixHigh("K")), browse::kEnded);
  EXPECT_EQ(rowName(1), "K001");
  EXPECT_EQ(highlightedRow(), 2);

  // a start key that is no entry: the next one (row r) or the one before (row 0)
  term_.pushKey(keys::Esc);
  key_ = KeyString("K0305");
  currentRow_ = 3;
  ASSERT_EQ(browse("K", prefixHigh("K")), browse::kEnded);
  EXPECT_EQ(key_.str(), "K031");
  term_.pushKey(keys::Esc);
  key_ = KeyString("K0305");
  currentRow_ = 0;
  ASSERT_EQ(browse("K", prefixHigh("K")), browse::kEnded);
  EXPECT_EQ(key_.str(), "K030");

  // rows are clamped to 4..20; a current row beyond them lets the browser choose
  term_.pushKey(keys::Esc);
  key_ = KeyString("K001");
  currentRow_ = 99;
  ASSERT_EQ(browse("K", prefixHigh("K"), 2), browse::kEnded);
  EXPECT_EQ(rowName(4), "K004");
  EXPECT_EQ(rowName(5), "");
  term_.pushKey(keys::Esc);
  currentRow_ = 0;
  ASSERT_EQ(browse("K", prefixHigh("K"), 30), browse::kEnded);
  EXPECT_EQ(rowName(20), "K020");
  EXPECT_EQ(row(21), std::string(30, ' '));
}

TEST_F(BrowserTest, StartKeyOutsideTheRange) {
  addEntries(40);
  // above the high key: the last entries in range
  term_.pushKey(keys::Esc);
  key_ = KeyString("K999");
  currentRow_ = 3;
  ASSERT_EQ(browse("K0", prefixHigh("K03")), browse::kEnded);
  EXPECT_EQ(rowName(1), "K021");
  EXPECT_EQ(rowName(19), "K039");
  EXPECT_EQ(highlightedRow(), 19);
  EXPECT_EQ(key_.str(), "K039");
  // below the low key: the first entry in range
  term_.pushKey(keys::Esc);
  key_ = KeyString("A");
  currentRow_ = 3;
  ASSERT_EQ(browse("K02", prefixHigh("K03")), browse::kEnded);
  EXPECT_EQ(rowName(1), "K020");
  EXPECT_EQ(highlightedRow(), 1);
  EXPECT_EQ(rowName(19), "K038");
}

TEST_F(BrowserTest, ExitCommandsReadTheHighlightedRecord) {
  addEntries(30);
  browser_->bindBrowseKey(31, 1, keys::End, 0);
  browser_->bindBrowseKey(28, 1, keys::F10, 0);
  term_.pushKeys({keys::Down, keys::Down, keys::End});
  key_ = KeyString("K001");
  ASSERT_EQ(browse("K", prefixHigh("K")), browse::kEnded);
  EXPECT_EQ(command_, 31);
  EXPECT_EQ(bufferName(), "K003");
  EXPECT_EQ(ref_, refs_["K003"]);
  EXPECT_EQ(key_.str(), "K003");
  EXPECT_EQ(recordLength_, static_cast<int>(sizeof(TestRecord)));
  EXPECT_EQ(currentRow_, 3);

  // the first command comes from the caller
  key_ = KeyString("K007");
  ASSERT_EQ(browse("K", prefixHigh("K"), 19, 1, browse::kExit), browse::kEnded);
  EXPECT_EQ(command_, browse::kExit);
  EXPECT_EQ(bufferName(), "K007");

  // keys bound to nothing do nothing
  term_.pushKeys({makeKey(0x1E, 'a'), keys::F7, keys::Tab, keys::Down, keys::F10});
  ASSERT_EQ(browse("K", prefixHigh("K")), browse::kEnded);
  EXPECT_EQ(command_, 28);
  EXPECT_EQ(bufferName(), "K008");
}

TEST_F(BrowserTest, DeletedRecordRefillsInsteadOfReturning) {
  addEntries(10);
  files_->deleteRecord(fb_, refs_["K002"]);  // the index entry stays behind
  term_.pushKeys({keys::Down, keys::Enter, keys::Down, keys::Enter});
  key_ = KeyString("K001");
  currentRow_ = 0;
  ASSERT_EQ(browse("K", prefixHigh("K")), browse::kEnded);
  EXPECT_EQ(command_, browse::kExit);
  EXPECT_EQ(bufferName(), "K003");
  EXPECT_EQ(rowName(2), "K002");
  EXPECT_NE(row(2).find("deleted"), std::string::npos);
  EXPECT_EQ(builds_, 20);  // the window was read and built twice
}

TEST_F(BrowserTest, RefillFindsEntriesRemovedMeanwhile) {
  addEntries(10);
  // a painter that removes K003's entry the first time the highlight leaves row 2
  bool removed = false;
  RowPainter base = painter();
  auto removing = [&](const RowSlot& slot, int k, int row, int first, bool hl, int& off) {
    base(slot, k, row, first, hl, off);
    if (!removed && row == 3 && hl) {
      files_->deleteKey(fb_, 1, refs_["K003"], "K003");
      removed = true;
    }
  };
  term_.pushKeys({keys::Down, keys::Down, makeKey(0x0D, '+'), keys::Esc});
  key_ = KeyString("K001");
  currentRow_ = 0;
  int result =
      browser_->browseIndex(fb_, false, 1, "K", prefixHigh("K"), kFirstRow, 19, currentRow_,
                            offset_, std::span<std::uint8_t>(bytesOf(buffer_), sizeof buffer_),
                            recordLength_, ref_, key_, command_, nullptr, builder(), removing);
  ASSERT_EQ(result, browse::kEnded);
  EXPECT_EQ(rowName(3), "K004");
  EXPECT_EQ(highlightedRow(), 3);
  EXPECT_EQ(key_.str(), "K004");
  EXPECT_EQ(rowName(9), "K010");
  EXPECT_EQ(rowName(10), "");
}

TEST_F(BrowserTest, ColumnOffsetMovesAndIsClampedByThePainter) {
  addEntries(3);
  for (int i = 0; i < 60; ++i) term_.pushKey(keys::Right);
  term_.pushKeys({keys::Left, keys::Esc});
  key_ = KeyString("K001");
  ASSERT_EQ(browse("K", prefixHigh("K")), browse::kEnded);
  EXPECT_EQ(offset_, 49);
  term_.pushKeys({keys::Left, keys::Left, keys::Esc});
  offset_ = 1;
  ASSERT_EQ(browse("K", prefixHigh("K")), browse::kEnded);
  EXPECT_EQ(offset_, 0);
  EXPECT_EQ(rowName(1), "K001");
  // shifted text
  painterLimit_ = 1000;
  term_.pushKeys({keys::Right, keys::Right, keys::Esc});
  ASSERT_EQ(browse("K", prefixHigh("K")), browse::kEnded);
  EXPECT_EQ(rowName(1), "01");
  // the offset wraps at 32000
  painterLimit_ = 40000;
  offset_ = 31999;
  term_.pushKeys({keys::Right, keys::Esc});
  ASSERT_EQ(browse("K", prefixHigh("K")), browse::kEnded);
  EXPECT_EQ(offset_, 0);
}

TEST_F(BrowserTest, DuplicateKeysInRecordOrder) {
  addEntries(9);
  // index 2: G0 holds records 3, 6, 9; G1 1, 4, 7; G2 2, 5, 8
  term_.pushKeys({keys::Down, keys::Down, keys::Down, keys::Enter});
  key_ = KeyString("G1");
  ref_ = 4;
  currentRow_ = 1;
  ASSERT_EQ(browse("G1", prefixHigh("G2", 10), 19, 2), browse::kEnded);
  EXPECT_EQ(rowName(1), "K004");
  EXPECT_EQ(rowName(2), "K007");
  EXPECT_EQ(rowName(3), "K002");
  EXPECT_EQ(rowName(5), "K008");
  EXPECT_EQ(rowName(6), "");
  EXPECT_EQ(bufferName(), "K005");
  EXPECT_EQ(key_.str(), "G2");
  EXPECT_EQ(ref_, 5);
}

TEST_F(BrowserTest, UnreadableRecordsShowPlaceholderAndCannotBeChosen) {
  addEntries(5);
  io_.failures[refs_["K002"]] = 1000;  // stays unreadable
  io_.failures[refs_["K003"]] = 20;    // comes back within the retries
  term_.pushKeys({keys::Down, keys::Enter, keys::Down, keys::Enter});
  key_ = KeyString("K001");
  currentRow_ = 0;
  ASSERT_EQ(browse("K", prefixHigh("K")), browse::kEnded);
  EXPECT_EQ(row(2).substr(0, 5), "**   ");
  EXPECT_EQ(rowName(3), "K003");
  EXPECT_EQ(command_, browse::kExit);
  EXPECT_EQ(bufferName(), "K003");
  EXPECT_EQ(ref_, refs_["K003"]);
  EXPECT_EQ(io_.failedReads, 51 + 20);
}

TEST_F(BrowserTest, FileErrorsEndWithResultTwo) {
  addEntries(3);
  files_->addKey(fb_, 1, 999, "K004");  // points past the end of the data file
  term_.pushKey(keys::Esc);
  key_ = KeyString("K001");
  currentRow_ = 0;
  EXPECT_EQ(browse("K", prefixHigh("K")), browse::kFileError);
  EXPECT_EQ(files_->isamError(), codes::kReadError);
  EXPECT_EQ(browser_->browseError(), codes::kReadError);
  EXPECT_EQ(term_.keysLeft(), 1u);
  // a bad key number fails the same way
  EXPECT_EQ(browse("K", prefixHigh("K"), 19, 7), browse::kFileError);
  EXPECT_EQ(browser_->browseError(), codes::kInvalidKeyNumber);
}

TEST_F(BrowserTest, SequentialAccessSettingRestoredAndCursorHidden) {
  addEntries(3);
  files_->setSequentialAccess(fb_, 1, false);
  con_.screen().setTextAttr(0x1E);
  bool hiddenDuring = false;
  RowPainter base = painter();
  auto watching = [&](const RowSlot& slot, int k, int row, int first, bool hl, int& off) {
    hiddenDuring = con_.screen().cursorShape() == platform::CursorShape::Hidden;
    EXPECT_TRUE(files_->sequentialAccess(fb_, 1));
    base(slot, k, row, first, hl, off);
  };
  term_.pushKey(keys::Esc);
  key_ = KeyString("K001");
  int result =
      browser_->browseIndex(fb_, false, 1, "K", prefixHigh("K"), kFirstRow, 19,
                            std::span<std::uint8_t>(bytesOf(buffer_), sizeof buffer_),
                            recordLength_, ref_, key_, command_, nullptr, builder(), watching);
  EXPECT_EQ(result, browse::kEnded);
  EXPECT_TRUE(hiddenDuring);
  EXPECT_FALSE(files_->sequentialAccess(fb_, 1));
  EXPECT_EQ(con_.screen().cursorShape(), platform::CursorShape::Normal);
  EXPECT_EQ(con_.screen().textAttr(), 0x1E);
}

TEST_F(BrowserTest, UserCommandHookAndReplacedNavigation) {
  addEntries(5);
  browser_->bindBrowseKey(20, 1, keys::F3, 0);
  int hookCalls = 0;
  userHook_ = [&](FileblockHandle, std::span<std::uint8_t> rec, RecordRef r, const KeyString& k,
                  int, int& cmd, int& result, int) {
    ++hookCalls;
    TestRecord t;
    std::memcpy(&t, rec.data(), sizeof t);
    EXPECT_EQ(t.Name.str(), k.str());
    EXPECT_EQ(r, refs_[k.str()]);
    if (hookCalls == 2) {
      cmd = 99;
      result = 0;
    }
  };
  // navigation that counts its calls
  int navCalls = 0;
  BrowseNavigation nav = BrowseNavigation::defaults();
  auto next = nav.next;
  nav.next = [&](FileService& f, FileblockHandle h, int k, RecordRef& r, KeyString& key) {
    ++navCalls;
    next(f, h, k, r, key);
  };
  browser_->setNavigation(nav);
  term_.pushKeys({keys::F3, keys::Down, keys::F3});
  key_ = KeyString("K001");
  currentRow_ = 0;
  ASSERT_EQ(browse("K", prefixHigh("K")), browse::kEnded);
  EXPECT_EQ(hookCalls, 2);
  EXPECT_EQ(command_, 99);
  EXPECT_EQ(key_.str(), "K002");
  EXPECT_GT(navCalls, 0);
  browser_->resetNavigation();
  int before = navCalls;
  term_.pushKey(keys::Esc);
  ASSERT_EQ(browse("K", prefixHigh("K")), browse::kEnded);
  EXPECT_EQ(navCalls, before);
}

}  // namespace
}  // namespace ferrolin::browser
