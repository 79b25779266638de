// The help compiler: turns the readable help source (help/*.txt) into FERRHELP.HLP.
//
// Source format, line by line:
//
//   # comment                  a line starting with "#" is ignored
//   .width 64                  width of the help window, frame included (once, 20..80)
//   .lines 11                  text lines per page (default 11, the program's window)
//   .list 1 4 46               topics of the " Topics " list, in order (may repeat; adds on)
//   .topic 24 Parts Subtotal   starts topic 24; the rest of the line is its name
//   .page                      page break inside a topic
//
// Topic text: lines that begin with a letter or mark are joined into paragraphs and filled
// to the window; a line that begins with a blank is kept as it stands (tables, key lists);
// an empty line separates paragraphs. Pages are filled by the compiler: a heading line
// written right above its table stays with it, a table that does not fit on what is left
// of a page starts the next page, and a long paragraph is split only with at least two
// lines on either page. Inline marks:
//
//   {shown text|24}            cross-reference to topic 24 (topic 0: the " Topics " list)
//   ^1 ^2 ^3                   switch highlight 1, 2 or 3 on and off again
//   \{ \} \| \^ \\ \. \#       the character itself (\. and \# at the start of a line)
//
// Only printable ASCII is accepted. Every mistake is reported with its file and line, and
// nothing is written then.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ferrolin::helpc {

struct SourceFile {
  std::string name;  // for messages
  std::string text;
};

struct CompileResult {
  std::vector<std::uint8_t> bytes;  // the help file, when errors is empty
  std::vector<std::string> errors;  // "file:line: message"
  bool ok() const { return errors.empty(); }
};

CompileResult compileHelp(const std::vector<SourceFile>& sources);

}  // namespace ferrolin::helpc
