// Lays a decompressed topic text out in pages for a help window's text area: lines are not
// wrapped (characters past the width are not shown), a page ends at a page break or when
// its lines fill the area, and the cross-references of each page are kept in reading order
// so that the viewer can select and follow them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ferrolin::help {

inline constexpr int kMaxPages = 99;
inline constexpr int kMaxXrefs = 50;  // selectable cross-references per topic
inline constexpr int kMaxOpenHighlights = 6;

// What a character is drawn as: plain text, one of the three highlights, or the
// cross-reference colour.
enum class CellRole : std::uint8_t { Text, Highlight1, Highlight2, Highlight3, Xref };

struct LaidCell {
  std::uint8_t ch = ' ';
  CellRole role = CellRole::Text;
};

// A selectable cross-reference: where its visible text stands on the page (0-based line and
// column within the text area) and the topic it leads to (0 = the topic list).
struct LaidXref {
  int line = 0;
  int col = 0;
  int length = 0;
  int topic = 0;
};

struct LaidPage {
  std::vector<std::vector<LaidCell>> lines;
  std::vector<LaidXref> xrefs;  // reading order
};

struct TopicLayout {
  std::vector<LaidPage> pages;  // at least one page, at most kMaxPages
};

// textWidth and textRows are the size of the window's text area (both at least 1).
TopicLayout layoutTopic(std::span<const std::uint8_t> text, int textWidth, int textRows);

}  // namespace ferrolin::help
