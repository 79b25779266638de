// The help file reader: start-up checks and their messages, decompression, damaged
// directories, and where the file is looked for.
#include "help/helpfile.h"

#include <gtest/gtest.h>

#include "help/helpviewer.h"
#include "help_support.h"
#include "platform/exit.h"

namespace ferrolin::help {
namespace {

using testing::putLong;
using testing::putWord;
using testing::RawHelp;
using testing::ScratchDir;
using testing::writeFile;

std::vector<std::uint8_t> validFile() {
  return testing::compileSource(".width 40\n.topic 1 One\nHello.\n");
}

TEST(HelpLoad, MalformedFilesGiveTheirCodeAndStartupLine) {
  struct Case {
    const char* what;
    bool present;
    std::vector<std::uint8_t> bytes;
    int code;
    std::string line;
  };
  std::vector<std::uint8_t> badMagic = validFile();
  badMagic[3] = '1';
  std::vector<std::uint8_t> shortHeader = validFile();
  shortHeader.resize(27);
  const Case cases[] = {
      {"missing", false, {}, kHelpNotFound, "Help file FERRHELP.HLP not found"},
      {"empty", true, {}, kHelpEndOfFile, ""},
      {"27 bytes", true, shortHeader, kHelpEndOfFile, ""},
      {"wrong magic", true, badMagic, kHelpInvalidFormat, "Help file has invalid format"},
      {"valid", true, validFile(), kHelpOk, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    if (c.present) writeFile(dir.fsPath() / kHelpFileName, c.bytes);
    HelpFile f;
    EXPECT_EQ(loadHelpFile(f, HelpSearch{dir.path(), {}, {}, {}}), c.code);
    EXPECT_EQ(f.loaded(), c.code == kHelpOk);
    if (!c.line.empty()) {
      EXPECT_EQ(helpLoadFailureLine(c.code), c.line);
    }
  }
  // The end-of-file line names the help file; the others are fixed texts.
  EXPECT_NE(helpLoadFailureLine(kHelpEndOfFile).find("FERRHELP.HLP"), std::string::npos);
  EXPECT_EQ(helpLoadFailureLine(kHelpNoMemory), "Insufficient heap space available");
  EXPECT_EQ(helpLoadFailureLine(12), "Help initialization error 12");
}

TEST(HelpLoad, FailureWritesItsLineAndEndsWithExitCode1) {
  platform::VirtualClock clock;
  platform::HeadlessTerminal term(clock);
  ui::Console con(term, clock);
  ScratchDir dir;
  HelpService help(con);
  const HelpSearch where{dir.path(), "/opt/shop/bin", "/usr/bin:/opt/shop/bin",
                         "/usr/share/ferrolin"};
  const int rc = help.load(where);
  ASSERT_EQ(rc, kHelpNotFound);
  // The Part's line, then the places looked in, on the screen and for the error output.
  const std::string lines[] = {"Help file FERRHELP.HLP not found",
                               "It was looked for in:",
                               "  " + dir.path(),
                               "  /opt/shop/bin",
                               "  /opt/shop/share/ferrolin",
                               "  /usr/share/ferrolin",
                               "  /usr/bin"};
  std::string why;
  try {
    failHelpStartup(con, rc, where);
    FAIL() << "no exit";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code(), kExitHelpFile);
    why = e.what();
  }
  std::string joined;
  for (int row = 1; row <= 7; ++row) {
    const std::string& want = lines[row - 1];
    EXPECT_EQ(term.rowText(row).substr(0, want.size()), want);
    joined += (row > 1 ? "\n" : "") + want;
  }
  EXPECT_EQ(why, joined);
  // Other failures are the one line.
  EXPECT_EQ(helpLoadFailureLines(kHelpInvalidFormat, where),
            std::vector<std::string>{"Help file has invalid format"});
}

TEST(HelpDecompress, TableCodesLiteralsAndCutOffs) {
  std::array<std::uint8_t, kTableCodes> table{};
  for (int i = 0; i < kTableCodes; ++i) table[i] = static_cast<std::uint8_t>('a' + i);
  // Nibbles, low half first: 0, 15, 1, 4, 2, 3 -> 'a', literal 0x41, 'c', 'd'.
  const std::uint8_t packed[] = {0xF0, 0x41, 0x32};
  EXPECT_EQ(decompressTopic(packed, table, 100), (std::vector<std::uint8_t>{'a', 0x41, 'c', 'd'}));
  EXPECT_EQ(decompressTopic(packed, table, 2), (std::vector<std::uint8_t>{'a', 0x41}));
  // A literal cut off by the end of the text is dropped.
  const std::uint8_t cut[] = {0x10, 0x4F};  // 0, 1, then 15 and only one more code
  EXPECT_EQ(decompressTopic(cut, table, 100), (std::vector<std::uint8_t>{'a', 'b'}));
}

// Three topics of name size 6: topic 1 has text, topic 2 none (-1), topic 3 points past the
// end of the file. The list order names 3, 1 and a topic that does not exist.
std::vector<std::uint8_t> damagedDirectory() {
  RawHelp h;
  h.topics = 3;
  h.nameSize = 6;
  h.listCount = 3;
  for (int i = 0; i < 15; ++i)
    h.table[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>('A' + i);
  auto& b = h.body;
  const char* names[] = {"One", "Two", ""};
  for (const char* n : names) {
    std::string s(n);
    b.push_back(static_cast<std::uint8_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    b.resize(b.size() + (5 - s.size()), 0);
  }
  b[0] = 200;  // a length byte beyond the entry is cut to the entry
  const std::int32_t textAt = 28 + 3 * 6 + 3 * 6 + 3 * 2;
  putLong(b, textAt), putWord(b, 2);
  putLong(b, -1), putWord(b, 0);
  putLong(b, 100000), putWord(b, 4);
  putWord(b, 3), putWord(b, 1), putWord(b, 9);
  b.push_back(0x10);  // 'A', 'B'
  b.push_back(0xF2);  // 'C', then an escape...
  b.push_back(0x65);  // ...of the literal 'e'
  return h.bytes();
}

TEST(HelpFileRead, DirectoryEntriesAreCheckedAgainstTheFile) {
  HelpFile f;
  ASSERT_EQ(f.loadBytes(damagedDirectory()), kHelpOk);
  EXPECT_EQ(f.topicName(1), std::string("One\0\0", 5));
  EXPECT_EQ(f.topicName(2), "Two");
  EXPECT_EQ(f.topicName(4), "");
  ASSERT_TRUE(f.topicText(1).has_value());
  EXPECT_EQ(*f.topicText(1), (std::vector<std::uint8_t>{'A', 'B', 'C'}));
  EXPECT_FALSE(f.topicText(0).has_value());
  EXPECT_FALSE(f.topicText(2).has_value());  // offset -1
  EXPECT_FALSE(f.topicText(3).has_value());  // past the end
  EXPECT_FALSE(f.topicText(4).has_value());  // above N
  EXPECT_EQ(f.topicList(), (std::vector<int>{3, 1}));
}

TEST(HelpFileRead, HeaderPromisingMoreThanTheFileHoldsIsHarmless) {
  RawHelp h;
  h.topics = 65535;
  h.nameSize = 255;
  h.listCount = 65535;
  h.bufferSize = 65535;
  h.body = {1, 2, 3};
  HelpFile f;
  ASSERT_EQ(f.loadBytes(h.bytes()), kHelpOk);
  for (int t : {1, 2, 1000, 65535}) {
    EXPECT_FALSE(f.topicText(t).has_value());
    EXPECT_EQ(f.topicName(t).size(), t == 1 ? 1u : 0u);
  }
  EXPECT_TRUE(f.topicList().empty());
}

TEST(HelpSearchOrder, CurrentThenProgramThenPathDirectories) {
  ScratchDir root;
  const auto cur = root.fsPath() / "data", prog = root.fsPath() / "bin";
  const auto p1 = root.fsPath() / "p1", p2 = root.fsPath() / "p2";
  for (const auto& d : {cur, prog, p1, p2}) std::filesystem::create_directories(d);
  const HelpSearch where{cur, prog, "::" + p1.string() + ":" + p2.string(), {}};
  const auto file = validFile();

  EXPECT_FALSE(findHelpFile(where).has_value());
  // A directory of that name is not the help file.
  std::filesystem::create_directories(cur / kHelpFileName);
  EXPECT_FALSE(findHelpFile(where).has_value());

  writeFile(p2 / kHelpFileName, file);
  EXPECT_EQ(findHelpFile(where), p2 / kHelpFileName);
  writeFile(p1 / kHelpFileName, file);
  EXPECT_EQ(findHelpFile(where), p1 / kHelpFileName);
  writeFile(prog / kHelpFileName, file);
  EXPECT_EQ(findHelpFile(where), prog / kHelpFileName);
  // A name that differs only in letter case counts, in its own place in the order.
  writeFile(cur / "ferrhelp.hlp", file);
  EXPECT_EQ(findHelpFile(where), cur / "ferrhelp.hlp");

  HelpFile f;
  EXPECT_EQ(loadHelpFile(f, where), kHelpOk);
}

// An installation: PREFIX/bin/ferrolin with PREFIX/share/ferrolin/FERRHELP.HLP, found from a
// data directory anywhere, before the build's own install folder and before PATH.
TEST(HelpSearchOrder, TheInstallFoldersComeAfterTheProgramAndBeforePath) {
  ScratchDir root;
  const auto data = root.fsPath() / "data", bin = root.fsPath() / "prefix" / "bin";
  const auto share = root.fsPath() / "prefix" / "share" / "ferrolin";
  const auto built = root.fsPath() / "built-for" / "share" / "ferrolin";
  const auto onPath = root.fsPath() / "p";
  for (const auto& d : {data, bin, share, built, onPath}) std::filesystem::create_directories(d);
  const HelpSearch where{data, bin, onPath.string() + ":" + bin.string(), built};
  EXPECT_EQ(where.directories(),
            (std::vector<std::filesystem::path>{data, bin, share, built, onPath}));
  const auto file = validFile();
  writeFile(onPath / kHelpFileName, file);
  writeFile(built / kHelpFileName, file);
  EXPECT_EQ(findHelpFile(where), built / kHelpFileName);
  writeFile(share / kHelpFileName, file);
  EXPECT_EQ(findHelpFile(where), share / kHelpFileName);
  writeFile(bin / kHelpFileName, file);
  EXPECT_EQ(findHelpFile(where), bin / kHelpFileName);
}

TEST(HelpSearchOrder, ThisProgramLooksBesideItsExecutable) {
  const HelpSearch s = HelpSearch::forThisProgram();
  EXPECT_EQ(s.currentDir, std::filesystem::current_path());
  EXPECT_TRUE(std::filesystem::exists(s.programDir / "help_tests")) << s.programDir;
}

}  // namespace
}  // namespace ferrolin::help
