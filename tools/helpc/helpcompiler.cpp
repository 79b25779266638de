/*
 * Turns marked-up help source into one packed binary help file, or into a list of error messages.
 * A first pass over the sources picks up the window size, a second collects topics as blocks of
 * already filled lines, then references are checked and the topics are paged, compressed and
 * written behind a header, name table, directory and topic order. The passes share the members of
 * one compiler object, so their order matters: filling needs the width, and the reference check
 * needs every topic known. Errors are gathered rather than thrown, and assembly starts only when
 * there are none so far.
 */
#include "helpcompiler.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <set>
#include <sstream>

namespace ferrolin::helpc {

namespace {

// Bytes of the topic text with a meaning of their own (the reader's codes).
constexpr std::uint8_t kEnd = 0, kXrefStart = 4, kXrefToggle = 5, kPageBreak = 12, kLineBreak = 13;
// 12 bytes of fixed fields, the 15 table bytes at 12..26, and byte 27, which stays zero.
constexpr std::size_t kHeaderSize = 28;
// One nibble has 16 values; codes 0..14 stand for table bytes and 15 is left over as the escape in
// compress().
constexpr int kTableCodes = 15;
constexpr int kMaxNameLength = 60;

// A position in the source for messages. An empty file name means the mistake belongs to no single
// line, and error() then prints "help" in its place.
struct Where {
  std::string file;
  int line = 0;
};

// One shown line of a topic: its bytes (marks included) and how many columns it takes.
struct Line {
  // Marks add bytes but no columns, so the size of bytes can exceed width and must not be used to
  // measure a line.
  std::vector<std::uint8_t> bytes;
  int width = 0;
};

// A run of text that stays together on one page if it can: a paragraph or a verbatim block.
struct Block {
  enum Kind { Text, Blank, PageBreak } kind = Text;
  std::vector<Line> lines;
  bool verbatim = false;  // lines kept as typed (a table), not a filled paragraph
};

// Kept until all files are read, because a reference may name a topic that is defined later or in
// another file.
struct XrefUse {
  int topic;
  Where at;
};

struct Topic {
  int number = 0;
  std::string name;
  Where at;
  std::vector<Block> blocks;
  // Indexed by the digit after ^, so slot 0 stays unused. pieces() flips the entry at each switch,
  // and a 1 left at the end means the highlight was not closed within the topic.
  int openHighlights[4] = {0, 0, 0, 0};  // parity of each highlight switch
};

// A word of a paragraph or a piece of a verbatim line.
struct Piece {
  bool space = false;
  std::vector<std::uint8_t> bytes;
  int width = 0;
};

// Holds the state of one compilation. Nothing resets the collected topics, list and references, so
// an object serves for a single run().
class Compiler {
 public:
  CompileResult run(const std::vector<SourceFile>& sources) {
    // The window's size is needed to fill paragraphs, wherever it is given.
    for (const auto& s : sources) prescan(s);
    for (const auto& s : sources) parseFile(s);
    finishParagraph();
    if (width_ == 0) error({}, "no .width given");
    if (topics_.empty()) error({}, "no topic defined");
    checkReferences();
    CompileResult r;
    // assemble() relies on what the checks establish: at least one topic, a valid width, and list
    // entries that are defined and unique.
    if (errors_.empty()) r.bytes = assemble();
    // Moved after assemble(), which can itself add errors about sizes. In that case bytes is
    // filled although the result is not ok, so callers must test ok() first.
    r.errors = std::move(errors_);
    return r;
  }

 private:
  void error(const Where& at, const std::string& msg) {
    std::string s = at.file.empty() ? std::string("help") : at.file + ":" + std::to_string(at.line);
    errors_.push_back(s + ": " + msg);
  }

  // The whole string has to be a number: "12a" fails because from_chars stops before its end, and
  // a value too large for int fails through ec. A minus sign is accepted, so callers check the
  // range. After a failure out may already hold a partial value such as 12.
  static bool parseInt(std::string_view s, int& out) {
    if (s.empty()) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
  }

  static std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
  }

  // The frame takes two columns, so .width 64 leaves 62 for text. Until a width is known 80 stands
  // in, which lets parsing go on and report further mistakes beside the missing .width.
  int textWidth() const { return (width_ > 0 ? width_ : 80) - 2; }

  // Reads nothing but .width and .lines. Other lines are passed over silently here because
  // parseFile() goes through them again and reports their mistakes.
  void prescan(const SourceFile& src) {
    std::istringstream in(src.text);
    std::string line;
    int no = 0;
    while (std::getline(in, line)) {
      ++no;
      // Sources with CRLF line ends keep the '\r' after getline; left in place it would be
      // rejected as an unprintable character.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] != '.') continue;
      auto w = words(line);
      // w[0] exists, since the line starts with a dot and so holds at least one word.
      if (w[0] != ".width" && w[0] != ".lines") continue;
      const Where at{src.name, no};
      int v = 0;
      if (w.size() != 2 || !parseInt(w[1], v)) {
        error(at, w[0] + " needs one number");
      } else if (w[0] == ".width") {
        if (v < 20 || v > 80)
          error(at, ".width must be 20..80");
        else if (width_ != 0 && width_ != v)
          error(at, ".width given twice");
        else
          width_ = v;
      } else {
        if (v < 1 || v > 23)
          error(at, ".lines must be 1..23");
        else
          rows_ = v;
      }
    }
  }

  // Sorts each line into directive, blank line, verbatim line or paragraph text. Paragraph lines
  // are only collected; finishParagraph() has to run before anything else is added to the topic,
  // or the blocks would end up out of order.
  void parseFile(const SourceFile& src) {
    finishParagraph();
    // A topic does not carry over into the next file; each file has to open its own with .topic.
    current_ = nullptr;
    verbatimOpen_ = false;
    std::istringstream in(src.text);
    std::string line;
    int no = 0;
    while (std::getline(in, line)) {
      ++no;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      Where at{src.name, no};
      if (!checkCharacters(line, at)) continue;
      // Skipped before any state changes, so a comment line between two lines of a paragraph or a
      // table does not break it apart.
      if (!line.empty() && line[0] == '#') continue;
      if (!line.empty() && line[0] == '.') {
        verbatimOpen_ = false;
        directive(line, at);
        continue;
      }
      if (!current_) {
        if (line.find_first_not_of(' ') != std::string::npos)
          error(at, "text outside a topic (start one with .topic)");
        continue;
      }
      if (line.find_first_not_of(' ') == std::string::npos) {
        finishParagraph();
        verbatimOpen_ = false;
        current_->blocks.push_back({Block::Blank, {}});
      } else if (line[0] == ' ') {
        finishParagraph();
        verbatim(line, at);
      } else {
        verbatimOpen_ = false;
        // Errors found while filling are reported at the paragraph's first line, because the
        // joined text no longer knows its line breaks.
        if (paragraph_.empty()) paragraphAt_ = at;
        if (!paragraph_.empty()) paragraph_ += ' ';
        paragraph_ += line;
      }
    }
    finishParagraph();
  }

  bool checkCharacters(const std::string& line, const Where& at) {
    for (char c : line) {
      // char may be signed; without the cast a byte above 127 would turn negative and the message
      // would show a wrong number.
      auto b = static_cast<unsigned char>(c);
      if (b == '\t') {
        error(at, "tab character (use blanks)");
        return false;
      }
      // The control codes in the output are all below 32, so keeping such bytes out of the source
      // means that a code in a topic's text comes from a mark or from the layout.
      if (b < 32 || b > 126) {
        error(at, "character " + std::to_string(b) + " is not printable ASCII");
        return false;
      }
    }
    return true;
  }

  void directive(const std::string& line, const Where& at) {
    auto w = words(line);
    const std::string& d = w[0];
    if (d == ".width" || d == ".lines") {
      // A directive ends the paragraph before it even when it has nothing else to do at this
      // point.
      finishParagraph();  // read beforehand (prescan)
    } else if (d == ".list") {
      finishParagraph();
      for (std::size_t i = 1; i < w.size(); ++i) {
        int t = 0;
        if (!parseInt(w[i], t) || t < 1 || t > 65535) {
          error(at, "bad topic number '" + w[i] + "' in .list");
          continue;
        }
        list_.push_back({t, at});
      }
    } else if (d == ".topic") {
      finishParagraph();
      startTopic(line, at);
    } else if (d == ".page") {
      finishParagraph();
      if (!current_) return error(at, ".page outside a topic");
      current_->blocks.push_back({Block::PageBreak, {}});
    } else {
      error(at, "unknown directive " + d);
    }
  }

  // Works on the raw line rather than on words(), so blanks inside the name are kept. For ".topic
  // 24 Parts Subtotal" the number spans positions 7 and 8 (p = 7, e = 9) and the name starts at
  // 10.
  void startTopic(const std::string& line, const Where& at) {
    // Cleared first, so that after a bad number or a duplicate the following text is not added to
    // the previous topic.
    current_ = nullptr;
    std::size_t p = line.find_first_not_of(' ', 6);
    std::size_t e = p == std::string::npos ? line.size() : line.find(' ', p);
    if (e == std::string::npos) e = line.size();
    int number = 0;
    if (p == std::string::npos || !parseInt(std::string_view(line).substr(p, e - p), number) ||
        number < 1 || number > 65535)
      return error(at, ".topic needs a topic number 1..65535");
    std::string name;
    std::size_t n = line.find_first_not_of(' ', e);
    if (n != std::string::npos) name = line.substr(n);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    // A name that is too long is reported but the topic is still entered, which avoids follow-up
    // errors from references to it.
    if (static_cast<int>(name.size()) > kMaxNameLength)
      error(at, "topic name longer than " + std::to_string(kMaxNameLength) + " characters");
    if (static_cast<int>(name.size()) + 2 > textWidth())
      error(at, "topic name does not fit the window title");
    if (topics_.count(number)) {
      error(at, "topic " + std::to_string(number) + " defined twice (first at " +
                    topics_[number].at.file + ":" + std::to_string(topics_[number].at.line) + ")");
      return;
    }
    Topic& t = topics_[number];
    t.number = number;
    t.name = name;
    t.at = at;
    // Stays valid while more topics are added, because std::map does not move its elements.
    current_ = &t;
  }

  // Splits marked-up text into words (or, for a verbatim line, keeps the blanks as pieces).
  std::vector<Piece> pieces(const std::string& s, const Where& at) {
    // Needs an open topic, since highlight switches are counted in current_. Each stretch of text
    // must pass through here once; a second pass would flip the parities again and record its
    // cross-references twice. Leaving the loop early on an error is harmless to the output,
    // because any error prevents assembly.
    std::vector<Piece> out;
    Piece word;
    auto endWord = [&] {
      if (!word.bytes.empty() || word.width) out.push_back(std::move(word));
      word = Piece{};
    };
    for (std::size_t i = 0; i < s.size(); ++i) {
      char c = s[i];
      if (c == '\\') {
        if (i + 1 >= s.size()) {
          error(at, "\\ at the end of a line");
          break;
        }
        // The escaped character is taken as it is, without a look at its meaning. An escaped blank
        // therefore becomes part of the word and does not end it.
        word.bytes.push_back(static_cast<std::uint8_t>(s[++i]));
        ++word.width;
      } else if (c == ' ') {
        endWord();
        out.push_back(Piece{true, {' '}, 1});
      } else if (c == '^') {
        if (i + 1 < s.size() && s[i + 1] >= '1' && s[i + 1] <= '3') {
          int h = s[++i] - '0';
          // The switch is stored as byte 1, 2 or 3 and adds no width, so it sticks to the word it
          // touches.
          word.bytes.push_back(static_cast<std::uint8_t>(h));
          current_->openHighlights[h] ^= 1;
        } else {
          error(at, "^ must be followed by 1, 2 or 3 (write \\^ for the character)");
        }
      } else if (c == '{') {
        std::size_t close = s.find('}', i + 1);
        std::size_t bar = s.find('|', i + 1);
        // Both searches start at the brace, so a bar found beyond the closing brace belongs to
        // later text and this reference has none.
        if (close == std::string::npos || bar == std::string::npos || bar > close) {
          error(at, "cross-reference needs {text|topic}");
          break;
        }
        std::string shown = s.substr(i + 1, bar - i - 1);
        std::string target = s.substr(bar + 1, close - bar - 1);
        int topic = -1;
        if (shown.empty()) error(at, "cross-reference without text");
        if (shown.find_first_of("{\\^") != std::string::npos)
          error(at, "no marks inside a cross-reference's text");
        if (!parseInt(target, topic) || topic < 0 || topic > 65535) {
          error(at, "bad cross-reference topic '" + target + "'");
          // Topic 0 is exempt from the check for undefined topics, so a bad target is reported
          // once and not a second time.
          topic = 0;
        }
        xrefs_.push_back({topic, at});
        // {Parts|24} becomes 4, 24, 0, 5, the five letters, 5, and counts 5 columns. The topic
        // number goes low byte first: 300 is stored as 44, 1. Blanks in the shown text stay inside
        // this one word, so a reference is not broken across lines.
        word.bytes.push_back(kXrefStart);
        word.bytes.push_back(static_cast<std::uint8_t>(topic & 0xFF));
        word.bytes.push_back(static_cast<std::uint8_t>(topic >> 8));
        word.bytes.push_back(kXrefToggle);
        for (char x : shown) word.bytes.push_back(static_cast<std::uint8_t>(x));
        word.bytes.push_back(kXrefToggle);
        word.width += static_cast<int>(shown.size());
        i = close;
      } else if (c == '}' || c == '|') {
        error(at, std::string("stray ") + c + " (write \\" + c + " for the character)");
      } else {
        word.bytes.push_back(static_cast<std::uint8_t>(c));
        ++word.width;
      }
    }
    endWord();
    return out;
  }

  // Blanks come back from pieces() as pieces of their own and are copied one for one, which keeps
  // the columns of a table aligned.
  void verbatim(const std::string& line, const Where& at) {
    Line l;
    for (auto& p : pieces(line, at)) {
      l.bytes.insert(l.bytes.end(), p.bytes.begin(), p.bytes.end());
      l.width += p.width;
    }
    // Trailing blanks show nothing.
    while (!l.bytes.empty() && l.bytes.back() == ' ') {
      l.bytes.pop_back();
      --l.width;
    }
    if (l.width > textWidth())
      error(at, "line is " + std::to_string(l.width) + " columns, the window shows " +
                    std::to_string(textWidth()));
    // Consecutive verbatim lines share a block. The flag is needed besides the kind, because the
    // last Text block may be a filled paragraph.
    if (!current_->blocks.empty() && current_->blocks.back().kind == Block::Text && verbatimOpen_) {
      current_->blocks.back().lines.push_back(std::move(l));
    } else {
      current_->blocks.push_back({Block::Text, {std::move(l)}, true});
      verbatimOpen_ = true;
    }
  }

  // Fills the collected text into lines and adds them to the current topic as one block. It can be
  // called at any time: with nothing collected it does nothing, and without a topic it just drops
  // the text.
  void finishParagraph() {
    if (paragraph_.empty() || !current_) {
      paragraph_.clear();
      return;
    }
    Block b{Block::Text, {}};
    Line line;
    for (auto& p : pieces(paragraph_, paragraphAt_)) {
      // Lines get their own single blanks below, so runs of blanks in a paragraph shrink to one.
      if (p.space) continue;
      if (p.width > textWidth()) {
        error(paragraphAt_, "a word is wider than the window");
        continue;
      }
      // With 62 columns and 58 in use, a word of 3 fits (58 + 1 + 3 = 62) and a word of 4 starts
      // the next line.
      const int need = line.width == 0 ? p.width : line.width + 1 + p.width;
      if (need > textWidth() && line.width > 0) {
        b.lines.push_back(std::move(line));
        line = Line{};
      }
      if (line.width > 0 || !line.bytes.empty()) {
        line.bytes.push_back(' ');
        ++line.width;
      }
      line.bytes.insert(line.bytes.end(), p.bytes.begin(), p.bytes.end());
      line.width += p.width;
    }
    if (!line.bytes.empty()) b.lines.push_back(std::move(line));
    if (!b.lines.empty()) current_->blocks.push_back(std::move(b));
    paragraph_.clear();
  }

  // Runs after all files are parsed, so the order in which topics are defined does not matter.
  void checkReferences() {
    for (auto& [n, t] : topics_) {
      bool any = std::any_of(t.blocks.begin(), t.blocks.end(),
                             [](const Block& b) { return b.kind == Block::Text; });
      if (!any) error(t.at, "topic " + std::to_string(n) + " has no text");
      for (int h = 1; h <= 3; ++h)
        if (t.openHighlights[h]) error(t.at, "highlight ^" + std::to_string(h) + " left on");
    }
    for (const auto& x : xrefs_)
      if (x.topic != 0 && !topics_.count(x.topic))
        error(x.at,
              "cross-reference to topic " + std::to_string(x.topic) + ", which is not defined");
    std::set<int> seen;
    for (const auto& [t, at] : list_) {
      // Together these two checks let assemble() write exactly one list entry per topic number.
      if (!topics_.count(t)) error(at, "topic " + std::to_string(t) + " in .list is not defined");
      if (!seen.insert(t).second) error(at, "topic " + std::to_string(t) + " listed twice");
    }
  }

  // Lays the blocks of a topic out in pages and gives the topic's text bytes.
  //
  // Text blocks that follow each other without an empty line between them (a heading and
  // its table) form a group. A group that does not fit on what is left of the page starts
  // the next one, unless it is a single paragraph that can be split with at least two lines
  // on either page, or it is longer than a page.
  std::vector<std::uint8_t> topicBytes(const Topic& t) const {
    // The pages hold pointers to lines owned by the topic, so its blocks must not change while it
    // is laid out.
    std::vector<std::vector<const Line*>> pages(1);
    static const Line kBlankLine{};
    auto trimPage = [](std::vector<const Line*>& p) {
      while (!p.empty() && p.back()->width == 0) p.pop_back();
    };
    auto newPage = [&] {
      trimPage(pages.back());
      // An empty page is used again, so two page breaks in a row, or one at the start of the
      // topic, leave no empty page.
      if (!pages.back().empty()) pages.emplace_back();
    };
    auto place = [&](const Line* l) {
      // Turning the page here is what splits paragraphs and groups longer than a page.
      if (static_cast<int>(pages.back().size()) >= rows_) newPage();
      if (pages.back().empty() && l->width == 0) return;  // no empty line at a page's top
      pages.back().push_back(l);
    };
    const auto& blocks = t.blocks;
    for (std::size_t i = 0; i < blocks.size();) {
      const Block& b = blocks[i];
      if (b.kind == Block::PageBreak) {
        newPage();
        ++i;
        continue;
      }
      if (b.kind == Block::Blank) {
        if (!pages.back().empty()) place(&kBlankLine);
        ++i;
        continue;
      }
      std::vector<const Line*> group;
      std::size_t j = i;
      for (; j < blocks.size() && blocks[j].kind == Block::Text; ++j)
        for (const Line& l : blocks[j].lines) group.push_back(&l);
      // True for a filled paragraph standing alone; with a heading or table directly beside it the
      // whole group is kept together instead.
      const bool paragraph = j == i + 1 && !b.verbatim;
      const int k = static_cast<int>(group.size());
      const int left = rows_ - static_cast<int>(pages.back().size());
      // With 11 rows and 8 used, left is 3. A paragraph of 5 lines is split 3 and 2; one of 4
      // would leave a single line over, so it moves to the next page whole.
      const bool split = paragraph && left >= 2 && k - left >= 2;
      if (k > left && k <= rows_ && !split) newPage();
      for (const Line* l : group) place(l);
      i = j;
    }
    trimPage(pages.back());
    // A page break at the end of the topic opened a page that got no text; dropping it avoids a
    // trailing page break code.
    if (pages.size() > 1 && pages.back().empty()) pages.pop_back();
    std::vector<std::uint8_t> out;
    for (std::size_t p = 0; p < pages.size(); ++p) {
      if (p > 0) out.push_back(kPageBreak);
      for (std::size_t i = 0; i < pages[p].size(); ++i) {
        if (i > 0) out.push_back(kLineBreak);
        out.insert(out.end(), pages[p][i]->bytes.begin(), pages[p][i]->bytes.end());
      }
    }
    out.push_back(kEnd);
    return out;
  }

  // The 15 most frequent bytes of all texts (ties to the lower byte) for codes 0..14.
  static std::array<std::uint8_t, kTableCodes> frequencyTable(
      const std::map<int, std::vector<std::uint8_t>>& texts) {
    std::array<long, 256> count{};
    for (const auto& [n, text] : texts)
      for (std::uint8_t b : text) ++count[b];
    std::array<int, 256> order{};
    for (int i = 0; i < 256; ++i) order[i] = i;
    // The sort is stable and starts from ascending order, which is what gives ties to the lower
    // byte and makes the output repeatable.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return count[a] > count[b]; });
    std::array<std::uint8_t, kTableCodes> table{};
    for (int i = 0; i < kTableCodes; ++i) table[i] = static_cast<std::uint8_t>(order[i]);
    return table;
  }

  static std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& text,
                                            const std::array<std::uint8_t, kTableCodes>& table) {
    std::array<int, 256> codeOf;
    codeOf.fill(-1);
    for (int i = kTableCodes - 1; i >= 0; --i) codeOf[table[i]] = i;
    std::vector<std::uint8_t> nibbles;
    // A table byte takes one nibble, any other byte three: the escape, its low half, its high
    // half. The first nibble of a pair goes into the low half of the output byte. Code 2 followed
    // by an unlisted 0x41 gives nibbles 2, 15, 1, 4 and so the bytes F2 41.
    for (std::uint8_t b : text) {
      if (codeOf[b] >= 0) {
        nibbles.push_back(static_cast<std::uint8_t>(codeOf[b]));
      } else {
        nibbles.push_back(15);
        nibbles.push_back(b & 0x0F);
        nibbles.push_back(b >> 4);
      }
    }
    // An odd count is padded with the code of the end byte, or with a lone escape, which the
    // reader drops; either way it comes after the end of the topic.
    if (nibbles.size() % 2) nibbles.push_back(codeOf[kEnd] >= 0 ? codeOf[kEnd] : 15);
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < nibbles.size(); i += 2)
      out.push_back(static_cast<std::uint8_t>(nibbles[i] | (nibbles[i + 1] << 4)));
    return out;
  }

  std::vector<std::uint8_t> assemble() {
    // The tables are indexed by topic number, so their size follows the highest number and not the
    // count of topics; unused numbers still take up room.
    const int n = topics_.rbegin()->first;
    std::map<int, std::vector<std::uint8_t>> texts;
    std::size_t largest = 0;
    int longestName = 0;
    for (const auto& [no, t] : topics_) {
      texts[no] = topicBytes(t);
      largest = std::max(largest, texts[no].size());
      longestName = std::max(longestName, static_cast<int>(t.name.size()));
      if (texts[no].size() > 65535) error(t.at, "topic text longer than 65535 bytes");
    }
    // Each name slot is a length byte plus room for the longest name. With the limit of 60
    // characters it is at most 61, which fits the single header byte. Without any names the name
    // table is left out.
    const int w = longestName > 0 ? longestName + 1 : 0;
    const auto table = frequencyTable(texts);

    // Names, directory and list are reserved up front, and the packed topics are appended behind
    // them. With highest topic 46 and a longest name of 14, w is 15, the directory starts at 28 +
    // 690 = 718, the list at 994 and the first topic at 1086.
    std::vector<std::uint8_t> file(kHeaderSize + static_cast<std::size_t>(n) * (w + 6 + 2), 0);
    // Writes a 16-bit value low byte first into space that already exists. It takes an index
    // rather than a pointer because the file vector may move as topics are appended.
    auto putWord = [&](std::size_t at, std::uint32_t v) {
      file[at] = static_cast<std::uint8_t>(v & 0xFF);
      file[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    };
    file[0] = 'F', file[1] = 'R', file[2] = 'H', file[3] = '2';
    putWord(4, static_cast<std::uint32_t>(n));
    putWord(6, static_cast<std::uint32_t>(std::min<std::size_t>(largest, 65535)));
    putWord(8, static_cast<std::uint32_t>(w > 0 ? list_.size() : 0));
    file[10] = static_cast<std::uint8_t>(w);
    file[11] = static_cast<std::uint8_t>(width_);
    for (int i = 0; i < kTableCodes; ++i) file[12 + i] = table[i];

    const std::size_t dir = kHeaderSize + static_cast<std::size_t>(n) * w;
    const std::size_t listAt = dir + static_cast<std::size_t>(n) * 6;
    for (int t = 1; t <= n; ++t) {
      const std::size_t e = dir + static_cast<std::size_t>(t - 1) * 6;
      auto it = topics_.find(t);
      if (it == topics_.end()) {
        // An offset of all ones with length 0 marks a number that has no topic.
        putWord(e, 0xFFFF), putWord(e + 2, 0xFFFF), putWord(e + 4, 0);
        continue;
      }
      if (w > 0) {
        const std::size_t at = kHeaderSize + static_cast<std::size_t>(t - 1) * w;
        file[at] = static_cast<std::uint8_t>(it->second.name.size());
        std::copy(it->second.name.begin(), it->second.name.end(), file.begin() + at + 1);
      }
      const auto packed = compress(texts[t], table);
      // Checked apart from the plain size, because text made up largely of bytes outside the table
      // grows, by up to half.
      if (packed.size() > 65535) error(it->second.at, "compressed topic longer than 65535 bytes");
      if (file.size() > 0x7FFFFFFF) error(it->second.at, "help file too large");
      const auto offset = static_cast<std::uint32_t>(file.size());
      putWord(e, offset & 0xFFFF), putWord(e + 2, offset >> 16);
      putWord(e + 4, static_cast<std::uint32_t>(packed.size()));
      file.insert(file.end(), packed.begin(), packed.end());
    }
    // List order: the listed topics, then every other topic number.
    std::vector<int> order;
    // With .list 3 1 and highest topic 4 the order is 3, 1, 2, 4. The loop that writes it reads n
    // entries, which holds because the listed numbers are unique and none exceeds n.
    std::set<int> listed;
    for (const auto& [t, at] : list_) order.push_back(t), listed.insert(t);
    for (int t = 1; t <= n; ++t)
      if (!listed.count(t)) order.push_back(t);
    for (int i = 0; i < n; ++i)
      putWord(listAt + static_cast<std::size_t>(i) * 2, static_cast<std::uint32_t>(order[i]));
    return file;
  }

  std::vector<std::string> errors_;
  // Sorted by number, which assemble() uses to find the highest topic.
  std::map<int, Topic> topics_;
  std::vector<std::pair<int, Where>> list_;
  std::vector<XrefUse> xrefs_;
  // Null outside a topic; otherwise points into topics_.
  Topic* current_ = nullptr;
  std::string paragraph_;
  Where paragraphAt_;
  bool verbatimOpen_ = false;
  int width_ = 0;
  int rows_ = 11;
};

}  // namespace

// A new compiler for each call, so no topics or errors carry over from an earlier one.
CompileResult compileHelp(const std::vector<SourceFile>& sources) {
  Compiler c;
  return c.run(sources);
}

}  // namespace ferrolin::helpc
