// The help file FERRHELP.HLP: where it is found, how it is checked at start-up, and how a
// topic's name and text are read from it. All multi-byte integers are little-endian.
//
// Header, 28 bytes:
//   OFFSET SIZE  DESCRIPTION
//   0      4     magic "FRH2"
//   4      2     N, the number of topics; topics are numbered 1..N
//   6      2     size of the largest topic text after decompression (the topic buffer)
//   8      2     number of entries in the " Topics " list (0 = no topic list)
//   10     1     W, size of one topic-name entry (0 = topics have no names)
//   11     1     width of the help window in columns, frame included
//   12     15    decompression table: the characters of codes 0..14
//   27     1     not used
// Then:
//   28               N x W   topic names, each a length byte and at most W - 1 characters
//   28 + N*W         N x 6   topic directory: LongInt offset of the compressed text
//                            (-1 = no text), Word compressed length
//   28 + N*(W+6)     N x 2   list order: Words holding topic numbers; the first ones, as
//                            many as the list count, make up the " Topics " list
//   anywhere after           the compressed topic texts
//
// Compressed text: 4-bit codes, low half of each byte first. Codes 0..14 stand for the
// characters of the decompression table; code 15 is followed by two codes, the low and high
// half of a literal byte.
//
// The whole file is read into memory at load; every offset and length taken from it is
// checked against its size, so a damaged file gives an error or a topic that cannot be
// shown, never a read outside the data.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ferrolin::help {

inline constexpr const char* kHelpFileName = "FERRHELP.HLP";

// Load results (0 = loaded). Other values are the error numbers of opening or reading.
inline constexpr int kHelpOk = 0;
inline constexpr int kHelpNotFound = 2;
inline constexpr int kHelpEndOfFile = 100;
inline constexpr int kHelpInvalidFormat = 106;
inline constexpr int kHelpNoMemory = 203;

inline constexpr std::size_t kHeaderSize = 28;
inline constexpr std::array<std::uint8_t, 4> kMagic = {'F', 'R', 'H', '2'};
inline constexpr int kTableCodes = 15;                   // codes 0..14; 15 escapes a literal byte
inline constexpr std::size_t kMaxFileBytes = 64u << 20;  // more than any help file needs

// Bytes of a decompressed topic text with a meaning of their own.
namespace code {
inline constexpr std::uint8_t kEnd = 0;
inline constexpr std::uint8_t kHighlight1 = 1, kHighlight2 = 2, kHighlight3 = 3;
inline constexpr std::uint8_t kXrefStart = 4;  // followed by a Word: the topic it leads to
inline constexpr std::uint8_t kXrefToggle = 5;
inline constexpr std::uint8_t kPageBreak = 12;
inline constexpr std::uint8_t kLineBreak = 13;
}  // namespace code

struct HelpHeader {
  int topicCount = 0;  // N
  int topicBufferSize = 0;
  int listCount = 0;
  int nameSize = 0;  // W
  int windowWidth = 0;
  std::array<std::uint8_t, kTableCodes> table{};

  static HelpHeader decode(std::span<const std::uint8_t, kHeaderSize> b);
  void encodeTo(std::span<std::uint8_t, kHeaderSize> b) const;  // magic included
};

// Decodes nibble-compressed text; at most `limit` bytes come out.
std::vector<std::uint8_t> decompressTopic(std::span<const std::uint8_t> packed,
                                          const std::array<std::uint8_t, kTableCodes>& table,
                                          std::size_t limit);

class HelpFile {
 public:
  // Reads and checks the file at path; 0 or an error number. A failed load leaves the
  // object unloaded.
  int load(const std::filesystem::path& path);
  // The same check on bytes already in memory (tests, fuzzing).
  int loadBytes(std::vector<std::uint8_t> bytes);
  void unload();

  bool loaded() const { return loaded_; }
  const HelpHeader& header() const { return header_; }
  int topicCount() const { return header_.topicCount; }

  // Name of topic t (empty when topics have no names or t is out of range).
  std::string topicName(int t) const;
  // The decompressed text of topic t; nothing when t is 0 or above N, the topic has no
  // text, or its text lies outside the file.
  std::optional<std::vector<std::uint8_t>> topicText(int t) const;
  // Topic numbers of the " Topics " list, in order; entries that name no topic are left out.
  std::vector<int> topicList() const;

 private:
  bool readWord(std::size_t at, int& out) const;

  bool loaded_ = false;
  HelpHeader header_{};
  std::vector<std::uint8_t> data_;
};

// Where the help file is looked for: the current (data) directory, the directory of the
// program, the folder an installation puts it in (share/ferrolin beside the program's bin
// folder, then that of the prefix the build was made for), then every directory of PATH.
struct HelpSearch {
  std::filesystem::path currentDir;
  std::filesystem::path programDir;
  std::string pathVar;
  std::filesystem::path installDir;  // the build's own share/ferrolin; empty: none

  // The search of the running program: the current directory, the directory of the
  // executable, the build's install folder and the PATH of the environment.
  static HelpSearch forThisProgram();
  // In the order searched; a folder named twice is searched once.
  std::vector<std::filesystem::path> directories() const;
};

// The first regular file of that name along the search; within one directory an exact
// match comes first, then one that differs only in letter case.
std::optional<std::filesystem::path> findHelpFile(const HelpSearch& where,
                                                  const std::string& name = kHelpFileName);

// Finds and loads the help file; 0 or an error number.
int loadHelpFile(HelpFile& file, const HelpSearch& where);

// The line written at start-up when loading failed with the given code.
std::string helpLoadFailureLine(int code);
// All that is written: that line, and for a file not found the places it was looked for,
// so that whoever installed the program sees where to put it.
std::vector<std::string> helpLoadFailureLines(int code, const HelpSearch& where);

}  // namespace ferrolin::help
