// The help compiler and the program's own help text: what the compiler writes is what the
// reader expects, its mistakes are reported, and the real help covers every help index.
#include "helpcompiler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "help/helpfile.h"
#include "help/helpindex.h"
#include "help/helplayout.h"
#include "help_support.h"

namespace ferrolin::help {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A topic's text up to its end byte (what follows it is only padding).
Bytes textOf(const HelpFile& f, int t) {
  auto text = f.topicText(t);
  if (!text) return {};
  std::size_t i = 0;
  for (; i < text->size() && (*text)[i] != 0; ++i)
    if ((*text)[i] == 4) i += 2;  // a cross-reference's topic number may hold a zero
  // The end byte is kept. Without one, or when a cut-off reference pushes i past the end, the
  // minimum stops the copy at the text's size.
  return Bytes(text->begin(),
               text->begin() + static_cast<std::ptrdiff_t>(std::min(i + 1, text->size())));
}

Bytes ascii(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

TEST(HelpCompiler, WritesTheLayoutTheReaderExpects) {
  const Bytes file = testing::compileSource(
      ".width 40\n"
      ".list 3 1\n"
      ".topic 1 First\n"
      "Go to {the third|3} or the {list|0}.\n"
      " kept   as typed\n"
      ".topic 3 The Third One\n"
      "Some ^2bold^2 text.\n"
      ".page\n"
      "Page two.\n");
  HelpFile f;
  ASSERT_EQ(f.loadBytes(file), kHelpOk);
  // The count follows the highest topic number, not the number of topics defined: topic 2 is a gap
  // with an empty name and no text.
  EXPECT_EQ(f.topicCount(), 3);
  EXPECT_EQ(f.header().windowWidth, 40);
  EXPECT_EQ(f.header().nameSize, 14);  // "The Third One" and its length byte
  EXPECT_EQ(f.topicName(1), "First");
  EXPECT_EQ(f.topicName(2), "");
  EXPECT_EQ(f.topicName(3), "The Third One");
  EXPECT_EQ(f.topicList(), (std::vector<int>{3, 1}));

  // A reference is 4, the topic number as a low-first word, 5, the shown text and a closing 5.
  Bytes one = ascii("Go to ");
  for (int b : {4, 3, 0, 5}) one.push_back(static_cast<std::uint8_t>(b));
  for (char c : std::string("the third")) one.push_back(static_cast<std::uint8_t>(c));
  one.push_back(5);
  for (char c : std::string(" or the ")) one.push_back(static_cast<std::uint8_t>(c));
  // The two zeros are topic number 0, not the end of the text. The 13 is there because the next
  // source line starts with a blank and so keeps its own line. The list type is spelled out
  // because ints and chars mixed in braces would not deduce.
  for (int b : std::initializer_list<int>{4, 0, 0, 5, 'l', 'i', 's', 't', 5, '.', 13})
    one.push_back(static_cast<std::uint8_t>(b));
  for (char c : std::string(" kept   as typed")) one.push_back(static_cast<std::uint8_t>(c));
  one.push_back(0);
  EXPECT_EQ(textOf(f, 1), one);

  // The literal is cut after \x02 because the b of "bold" is a hex digit and would be read as part
  // of the escape.
  Bytes three = ascii(
      "Some \x02"
      "bold\x02 text.\x0cPage two.");
  three.push_back(0);
  EXPECT_EQ(textOf(f, 3), three);
  EXPECT_FALSE(f.topicText(2).has_value());
  // The buffer size is that of the longest unpacked text with its end byte, here topic 1 with 56
  // bytes against 28.
  EXPECT_EQ(f.header().topicBufferSize, static_cast<int>(std::max(one.size(), three.size())));
}

TEST(HelpCompiler, TableHoldsTheFifteenMostFrequentBytes) {
  const Bytes file = testing::compileSource(
      ".width 60\n.topic 1 A\nzzzzzzzzzz yyyyyyyyy xxxxxxxx wwwwwww vvvvvv uuuuu tttt\n"
      ".topic 2 B\nThe quick brown fox jumps over the lazy dog, 0123456789 times.\n");
  HelpFile f;
  ASSERT_EQ(f.loadBytes(file), kHelpOk);
  // Counts are taken from the unpacked texts, end bytes included but names left out.
  std::map<int, long> count;
  for (int t = 1; t <= f.topicCount(); ++t)
    for (std::uint8_t b : textOf(f, t)) ++count[b];
  std::vector<std::pair<long, int>> ranked;  // (-count, byte): most frequent, then lowest byte
  for (auto [b, n] : count) ranked.push_back({-n, b});
  // Negated counts make the ascending sort put the most frequent first: z occurs 11 times and is
  // stored as -11, ahead of y with -10. Equal counts fall back to the lower byte, so the expected
  // order is unique.
  std::sort(ranked.begin(), ranked.end());
  const auto& table = f.header().table;
  for (int i = 0; i < kTableCodes; ++i) EXPECT_EQ(table[i], ranked[i].second) << "code " << i;
}

TEST(HelpCompiler, ParagraphsAreFilledAndKeptOnOnePage) {
  // Text width 18, three lines a page.
  const Bytes file = testing::compileSource(
      ".width 20\n.lines 3\n.topic 1 T\n"
      "one two three four five six seven\n"
      "\n"
      "alpha beta gamma delta\n"
      "{a long reference|1} x\n");
  HelpFile f;
  ASSERT_EQ(f.loadBytes(file), kHelpOk);
  const Bytes text = textOf(f, 1);
  // The width and page length must match the source's directives, because the compiler chose its
  // breaks for them.
  const TopicLayout l = layoutTopic(text, 18, 3);
  // Page and line numbers are not checked here, so the size assertions have to come before the
  // calls.
  auto lineText = [&](int p, int n) {
    std::string s;
    for (const auto& c : l.pages[static_cast<std::size_t>(p)].lines[static_cast<std::size_t>(n)])
      s.push_back(static_cast<char>(c.ch));
    return s;
  };
  // Two lines, a blank and a three-line paragraph make six, too many for a page of three, so the
  // second paragraph starts page two.
  ASSERT_EQ(l.pages.size(), 2u);
  ASSERT_EQ(l.pages[0].lines.size(), 2u);  // the blank line before a moved paragraph goes
  EXPECT_EQ(lineText(0, 0), "one two three four");
  EXPECT_EQ(lineText(0, 1), "five six seven");
  // "delta" and the 16-column reference would need 22 columns with their blank, more than 18, so
  // the whole reference goes to the next line, where " x" fills it to exactly 18.
  ASSERT_EQ(l.pages[1].lines.size(), 3u);
  EXPECT_EQ(lineText(1, 0), "alpha beta gamma");
  EXPECT_EQ(lineText(1, 1), "delta");
  EXPECT_EQ(lineText(1, 2), "a long reference x");  // a reference is never split
  ASSERT_EQ(l.pages[1].xrefs.size(), 1u);
  EXPECT_EQ(l.pages[1].xrefs[0].length, 16);
}

TEST(HelpCompiler, HeadingsStayWithTheirTablesAndLongParagraphsSplit) {
  // Width 20 (18 shown), five lines a page; every word below fills a line of its own.
  auto pageSizes = [](const std::string& body) {
    HelpFile f;
    // A fatal assertion cannot be used in a lambda that returns a value, so a failed load is only
    // recorded.
    EXPECT_EQ(f.loadBytes(testing::compileSource(".width 20\n.lines 5\n.topic 1 T\n" + body)),
              kHelpOk);
    std::vector<std::size_t> sizes;
    for (const auto& p : layoutTopic(textOf(f, 1), 18, 5).pages) sizes.push_back(p.lines.size());
    return sizes;
  };
  // Two words of 15 do not fit in 18 columns, so this takes two lines. With the blank, the heading
  // and three rows that makes seven, over the limit of five, giving 2 and 4. Five further words
  // split as 2 + 1 + 2 and 3; three would leave one line alone on the second page, so they move
  // together.
  const std::string two = "aaaaaaaaaaaaaaa bbbbbbbbbbbbbbb\n";
  // A heading written right above its table moves with it to the next page.
  EXPECT_EQ(pageSizes(two + "\nHeading\n row 1\n row 2\n row 3\n"),
            (std::vector<std::size_t>{2, 4}));
  // A paragraph is split when two or more of its lines stay on each page...
  EXPECT_EQ(pageSizes(two + "\nc111111111 c222222222 c333333333 c444444444 c555555555\n"),
            (std::vector<std::size_t>{5, 3}));
  // ...and moves whole when it cannot be.
  EXPECT_EQ(pageSizes(two + "\nc111111111 c222222222 c333333333\n"),
            (std::vector<std::size_t>{2, 3}));
}

TEST(HelpCompiler, MistakesAreReportedWithFileAndLine) {
  // Each message is a fragment to be found in some reported error. The line number is that of the
  // directive or text at fault, even when the mistake shows only later: an open highlight and an
  // empty topic are reported at their .topic line, an undefined list entry at .list. The 21
  // columns are the leading blank and 20 digits, and 195 is the first byte of the two-byte UTF-8
  // letter.
  const struct {
    std::string source;
    std::string message;
  } cases[] = {
      {".topic 1 A\nx\n", "no .width given"},
      {".width 40\n.topic 1 A\nsee {b|2}\n", "test.txt:3: cross-reference to topic 2"},
      {".width 40\n.topic 1 A\nx\n.topic 1 B\ny\n", "test.txt:4: topic 1 defined twice"},
      {".width 20\n.topic 1 A\n 12345678901234567890\n", "test.txt:3: line is 21 columns"},
      {".width 40\n.topic 1 A\n^1open\n", "test.txt:2: highlight ^1 left on"},
      {".width 40\n.topic 1 A\nx\n.frame 2\n", "test.txt:4: unknown directive .frame"},
      {".width 40\nstray\n.topic 1 A\nx\n", "test.txt:2: text outside a topic"},
      {".width 40\n.topic 1 A\ncaf\xc3\xa9\n", "test.txt:3: character 195"},
      {".width 40\n.topic 1 A\n.topic 2 B\nx\n", "test.txt:2: topic 1 has no text"},
      {".width 40\n.list 7\n.topic 1 A\nx\n", "test.txt:2: topic 7 in .list is not defined"},
      {".width 40\n.topic 1 A\n{broken\n", "test.txt:3: cross-reference needs {text|topic}"},
      {"# only a comment\n", "no .width given"},
  };
  for (const auto& c : cases) {
    auto r = helpc::compileHelp({{"test.txt", c.source}});
    ASSERT_FALSE(r.ok()) << c.source;
    // A failed compile must not hand out a partial file.
    EXPECT_TRUE(r.bytes.empty());
    const bool found = std::any_of(r.errors.begin(), r.errors.end(), [&](const std::string& e) {
      return e.find(c.message) != std::string::npos;
    });
    EXPECT_TRUE(found) << "expected '" << c.message
                       << "' among: " << ::testing::PrintToString(r.errors);
  }
}

// ---- The program's help text ---------------------------------------------------------

std::filesystem::path sourceDir() {
  // Each step drops one path component, so the macro must name a directory three levels below the
  // one that holds help; a slash at its end would use up one step.
  return std::filesystem::path(FERROLIN_TEST_DATA).parent_path().parent_path().parent_path();
}

TEST(ProgramHelp, SourceCompilesWithoutMistakes) {
  std::vector<helpc::SourceFile> sources;
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(sourceDir() / "help"))
    if (e.path().extension() == ".txt") files.push_back(e.path());
  // Directory iteration has no specified order, so sorting also keeps the reported mistakes in a
  // repeatable order.
  std::sort(files.begin(), files.end());  // as the build gives them
  for (const auto& path : files) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    sources.push_back({path.filename().string(), text.str()});
  }
  ASSERT_FALSE(sources.empty());
  auto r = helpc::compileHelp(sources);
  EXPECT_TRUE(r.ok()) << ::testing::PrintToString(r.errors);
}

// A fatal failure in SetUp keeps the test body from running, so the tests below can rely on a
// loaded file.
class BuiltHelpFile : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto path = std::filesystem::path(FERROLIN_BUILD_DIR) / "src" / kHelpFileName;
    ASSERT_TRUE(std::filesystem::exists(path))
        << path << " is missing: the build makes it (target ferrolin_helpfile)";
    ASSERT_EQ(file.load(path), kHelpOk);
  }
  HelpFile file;
};

TEST_F(BuiltHelpFile, EveryHelpIndexOfTheScreensHasATopic) {
  auto check = [&](int topic, const char* kind, int index) {
    auto text = file.topicText(topic);
    // The end byte counts in the size, so a topic needs more than one byte to have any text.
    EXPECT_TRUE(text && text->size() > 1) << kind << " help index " << index << ": topic " << topic;
    EXPECT_FALSE(file.topicName(topic).empty()) << "topic " << topic << " has no name";
  };
  for (int i : kEntryFieldIndexes) check(i, "entry field", i);
  // Menu indexes are mapped to topic numbers first; the other two kinds are topic numbers already.
  for (int i : kMenuIndexes) check(menuTopic(i), "menu item", i);
  for (int i : taxes::kFields) check(i, "tax field", i);
}

TEST_F(BuiltHelpFile, ReferencesListAndNamesFitTheProgramWindow) {
  // The program's window: 13 rows (11 text lines), the file's width.
  const int width = file.header().windowWidth - 2;
  const int nameSize = file.header().nameSize;
  // The name size includes the length byte, hence the minus one, and each column gets two more
  // places. A name size of 14 would need 2 * (13 + 2) = 30 columns.
  EXPECT_LE(2 * (nameSize - 1 + 2), width) << "the topic list should show two columns";
  const auto list = file.topicList();
  EXPECT_GE(list.size(), 20u);
  std::size_t plain = 0;
  for (int t = 1; t <= file.topicCount(); ++t) {
    auto text = file.topicText(t);
    if (!text) continue;
    plain += text->size();
    // Topic 0 stands for the topic list and needs no text of its own.
    for (const auto& page : layoutTopic(*text, width, 11).pages)
      for (const auto& x : page.xrefs)
        EXPECT_TRUE(x.topic == 0 || file.topicText(x.topic)) << "topic " << t << " -> " << x.topic;
    // No line is cut off by the window: count the shown characters of each line.
    int shown = 0;
    for (std::size_t i = 0; i < text->size() && (*text)[i] != 0; ++i) {
      const std::uint8_t b = (*text)[i];
      // With the loop's own step this passes the 4 and both bytes of the topic number, which could
      // otherwise look like an end byte or a line break. Other bytes up to 5 take no column.
      if (b == 4)
        i += 2;
      else if (b == 12 || b == 13)
        shown = 0;
      else if (b > 5)
        ++shown;
      // Checked after each byte, since a break sets the count back to zero and a check after the
      // loop would see just the last line.
      EXPECT_LE(shown, width) << "topic " << t;
    }
  }
  // The packed texts take clearly less room than the plain ones.
  const auto size =
      std::filesystem::file_size(std::filesystem::path(FERROLIN_BUILD_DIR) / "src" / kHelpFileName);
  // Besides its name entry, each topic is given six directory bytes, a long offset and a word
  // size, and one word in the list.
  const std::size_t tables =
      kHeaderSize + static_cast<std::size_t>(file.topicCount()) * (nameSize + 6 + 2);
  // A byte in the table packs into half a byte, any other into one and a half. At 70 percent table
  // bytes the result is 0.35 + 0.45 = 0.8 of the plain size, so the texts must do better than
  // that.
  EXPECT_LT(size - tables, plain * 4 / 5);
}

}  // namespace
}  // namespace ferrolin::help
