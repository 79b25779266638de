/*
 * Finds, checks and reads the help file, and words the message for a failed load. HelpSearch turns
 * the current directory, program directory, install folder and PATH into an ordered list;
 * findHelpFile walks it and loadHelpFile hands the first hit to HelpFile. HelpFile keeps the raw
 * bytes and the decoded header together, and the topic queries work out their offsets from that
 * header and check them against the data. A load has to succeed before the queries give anything
 * but empty results.
 */
#include "help/helpfile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "platform/doserror.h"
#include "platform/procinfo.h"
#include "values/letter_case.h"

namespace ferrolin::help {

namespace {

// Low byte first: 0x34 0x12 gives 0x1234. The result is 0..65535, and the caller must have made
// sure that two bytes are there.
int word(const std::uint8_t* p) {
  return p[0] | (p[1] << 8);
}

// Error numbers of opening and reading, as the start-up message reports them.
int errorNumberOf(int err) {
  if (err == ENOMEM) return kHelpNoMemory;
  const int code = platform::dosErrorNumber(err);
  // A failure that maps to kDosOk becomes the general failure, so that it is not reported under
  // the code for success.
  return code != platform::kDosOk ? code : platform::kDosGeneralFailure;
}

// The error_code overload makes a missing or unreadable path count as "no" instead of throwing.
bool isRegularFile(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

}  // namespace

// Does not look at the magic; loadBytes compares it before calling this.
HelpHeader HelpHeader::decode(std::span<const std::uint8_t, kHeaderSize> b) {
  HelpHeader h;
  h.topicCount = word(&b[4]);
  h.topicBufferSize = word(&b[6]);
  h.listCount = word(&b[8]);
  h.nameSize = b[10];
  h.windowWidth = b[11];
  for (int i = 0; i < kTableCodes; ++i) h.table[i] = b[12 + i];
  return h;
}

// Writes all 28 bytes, the unused one as 0. Numbers are cut to their field, 16 bits for the three
// words and 8 for the two sizes, so callers must keep them in range.
void HelpHeader::encodeTo(std::span<std::uint8_t, kHeaderSize> b) const {
  auto putWord = [&](std::size_t at, int v) {
    b[at] = static_cast<std::uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
  };
  for (std::size_t i = 0; i < 4; ++i) b[i] = kMagic[i];
  putWord(4, topicCount);
  putWord(6, topicBufferSize);
  putWord(8, listCount);
  b[10] = static_cast<std::uint8_t>(nameSize);
  b[11] = static_cast<std::uint8_t>(windowWidth);
  for (int i = 0; i < kTableCodes; ++i) b[12 + i] = table[i];
  b[27] = 0;
}

// With packed bytes F0 41 the codes come out as 0, 15, 1, 4: code 0 gives table[0], then 15 takes
// 1 and 4 as low and high half of the literal 0x41. A lone 15 at the very end yields nothing.
// Output past the limit is dropped without an error.
std::vector<std::uint8_t> decompressTopic(std::span<const std::uint8_t> packed,
                                          const std::array<std::uint8_t, kTableCodes>& table,
                                          std::size_t limit) {
  std::vector<std::uint8_t> out;
  const std::size_t nibbles = packed.size() * 2;
  auto nibble = [&](std::size_t i) {
    std::uint8_t b = packed[i / 2];
    return (i % 2 == 0) ? (b & 0x0F) : (b >> 4);
  };
  std::size_t i = 0;
  while (i < nibbles && out.size() < limit) {
    int c = nibble(i++);
    if (c < kTableCodes) {
      out.push_back(table[c]);
      continue;
    }
    if (i + 2 > nibbles) break;  // a literal cut off by the end of the text
    int lo = nibble(i++);
    int hi = nibble(i++);
    out.push_back(static_cast<std::uint8_t>(lo | (hi << 4)));
  }
  return out;
}

int HelpFile::load(const std::filesystem::path& path) {
  // Needed here although loadBytes unloads too: a failed open or read returns before loadBytes is
  // reached.
  unload();
  // Keeps an errno left by some earlier call from being reported as the reason for this one.
  errno = 0;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return errorNumberOf(errno);
  std::vector<std::uint8_t> bytes;
  std::uint8_t buf[8192];
  int rc = kHelpOk;
  for (;;) {
    std::size_t n = std::fread(buf, 1, sizeof buf, f);
    // Tested before the append, so the buffer never grows past kMaxFileBytes.
    if (bytes.size() + n > kMaxFileBytes) {
      rc = kHelpNoMemory;
      break;
    }
    bytes.insert(bytes.end(), buf, buf + n);
    // A short count means end of file or an error, and ferror tells which. A file of exactly 8192
    // bytes takes a second read that returns 0.
    if (n < sizeof buf) {
      if (std::ferror(f)) rc = errorNumberOf(errno);
      break;
    }
  }
  std::fclose(f);
  if (rc != kHelpOk) return rc;
  return loadBytes(std::move(bytes));
}

int HelpFile::loadBytes(std::vector<std::uint8_t> bytes) {
  unload();
  // The size comes first because the magic test and the header decoding index these bytes.
  if (bytes.size() < kHeaderSize) return kHelpEndOfFile;
  for (std::size_t i = 0; i < kMagic.size(); ++i)
    if (bytes[i] != kMagic[i]) return kHelpInvalidFormat;
  header_ =
      HelpHeader::decode(std::span<const std::uint8_t, kHeaderSize>(bytes.data(), kHeaderSize));
  // The header has been decoded by now; after the move, bytes no longer holds the data.
  data_ = std::move(bytes);
  loaded_ = true;
  return kHelpOk;
}

void HelpFile::unload() {
  loaded_ = false;
  header_ = {};
  data_.clear();
  data_.shrink_to_fit();
}

// Compares by subtraction, so a huge offset cannot wrap round. With 10 bytes of data, offset 8 is
// accepted and 9 refused.
bool HelpFile::readWord(std::size_t at, int& out) const {
  if (at > data_.size() || data_.size() - at < 2) return false;
  out = word(&data_[at]);
  return true;
}

std::string HelpFile::topicName(int t) const {
  const int w = header_.nameSize;
  if (!loaded_ || w == 0 || t < 1 || t > header_.topicCount) return {};
  // With W = 21, topic 3 has its entry at 28 + 2 * 21 = 70.
  const std::size_t at = kHeaderSize + static_cast<std::size_t>(t - 1) * w;
  if (at >= data_.size()) return {};
  std::size_t len = data_[at];
  // The stored length is cut twice, to the room in the entry and then to the bytes left in the
  // file.
  if (len > static_cast<std::size_t>(w - 1)) len = w - 1;
  if (len > data_.size() - at - 1) len = data_.size() - at - 1;
  return std::string(reinterpret_cast<const char*>(&data_[at + 1]), len);
}

std::optional<std::vector<std::uint8_t>> HelpFile::topicText(int t) const {
  if (!loaded_ || t < 1 || t > header_.topicCount) return std::nullopt;
  const std::size_t n = header_.topicCount;
  // The directory follows the names, 6 bytes per topic. With N = 10 and W = 21, topic 2 is at 28 +
  // 210 + 6 = 244.
  const std::size_t at = kHeaderSize + n * header_.nameSize + static_cast<std::size_t>(t - 1) * 6;
  if (at > data_.size() || data_.size() - at < 6) return std::nullopt;
  const std::uint8_t* e = &data_[at];
  // Put together unsigned, because shifting the top byte in a signed int could overflow; FF FF FF
  // FF then becomes the -1 that marks a topic without text.
  const std::int32_t offset = static_cast<std::int32_t>(
      static_cast<std::uint32_t>(e[0]) | (static_cast<std::uint32_t>(e[1]) << 8) |
      (static_cast<std::uint32_t>(e[2]) << 16) | (static_cast<std::uint32_t>(e[3]) << 24));
  const std::size_t length = word(e + 4);
  if (offset < 0 || length == 0) return std::nullopt;
  const auto start = static_cast<std::size_t>(offset);
  if (start > data_.size() || data_.size() - start < length) return std::nullopt;
  return decompressTopic(std::span<const std::uint8_t>(&data_[start], length), header_.table,
                         static_cast<std::size_t>(header_.topicBufferSize));
}

std::vector<int> HelpFile::topicList() const {
  std::vector<int> list;
  if (!loaded_) return list;
  const std::size_t n = header_.topicCount;
  const std::size_t base = kHeaderSize + n * (header_.nameSize + 6);
  // The table holds N words, so a larger list count is cut to N.
  const std::size_t count = std::min<std::size_t>(header_.listCount, n);
  for (std::size_t i = 0; i < count; ++i) {
    int t = 0;
    // A table cut off by the end of the file ends the list, while a number that names no topic is
    // only skipped.
    if (!readWord(base + 2 * i, t)) break;
    if (t >= 1 && t <= header_.topicCount) list.push_back(t);
  }
  return list;
}

HelpSearch HelpSearch::forThisProgram() {
  HelpSearch s;
  std::error_code ec;
  // If the current directory cannot be read this stays empty, and directories() puts "." in its
  // place.
  s.currentDir = std::filesystem::current_path(ec);
  s.programDir = platform::executableDirectory();
  if (const char* p = std::getenv("PATH")) s.pathVar = p;
#ifdef FERROLIN_HELP_INSTALL_DIR
  s.installDir = FERROLIN_HELP_INSTALL_DIR;
#endif
  return s;
}

std::vector<std::filesystem::path> HelpSearch::directories() const {
  std::vector<std::filesystem::path> dirs;
  auto add = [&dirs](const std::filesystem::path& d) {
    // Paths are compared as written, so two spellings of one folder both stay in the list.
    if (d.empty() || std::find(dirs.begin(), dirs.end(), d) != dirs.end()) return;
    dirs.push_back(d);
  };
  add(currentDir.empty() ? std::filesystem::path(".") : currentDir);
  if (!programDir.empty()) {
    add(programDir);
    // An installed program lives in PREFIX/bin, its help file in PREFIX/share/ferrolin.
    add((programDir / ".." / "share" / "ferrolin").lexically_normal());
  }
  add(installDir);
  std::size_t from = 0;
  // For "/bin::/usr/bin" the pieces are "/bin", an empty one that is skipped, and "/usr/bin". The
  // last piece sets from to size + 1, which ends the loop.
  while (from <= pathVar.size()) {
    std::size_t to = pathVar.find(':', from);
    if (to == std::string::npos) to = pathVar.size();
    if (to > from) add(pathVar.substr(from, to - from));
    from = to + 1;
  }
  return dirs;
}

std::optional<std::filesystem::path> findHelpFile(const HelpSearch& where,
                                                  const std::string& name) {
  const std::string wanted = upperCased(name);
  for (const auto& dir : where.directories()) {
    std::filesystem::path exact = dir / name;
    if (isRegularFile(exact)) return exact;
    // Otherwise the first name in byte order that differs only in letter case.
    std::optional<std::filesystem::path> best;
    std::error_code ec;
    // A directory that cannot be opened sets ec, the loop does not run, and the search goes on
    // with the next directory.
    std::filesystem::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      const auto& p = it->path();
      if (upperCased(p.filename().string()) != wanted || !isRegularFile(p)) continue;
      // Taking the smallest name makes the choice independent of the order in which the system
      // lists the directory.
      if (!best || p.filename().string() < best->filename().string()) best = p;
    }
    if (best) return best;
  }
  return std::nullopt;
}

// Only the first file found is tried: if it is damaged, its error is returned and later
// directories are not searched.
int loadHelpFile(HelpFile& file, const HelpSearch& where) {
  file.unload();
  auto path = findHelpFile(where);
  if (!path) return kHelpNotFound;
  return file.load(*path);
}

std::string helpLoadFailureLine(int code) {
  switch (code) {
    case kHelpNotFound:
      return "Help file FERRHELP.HLP not found";
    case kHelpEndOfFile:
      return "Unexpected end of help file FERRHELP.HLP while reading it";
    case kHelpInvalidFormat:
      return "Help file has invalid format";
    case kHelpNoMemory:
      return "Insufficient heap space available";
    default:
      return "Help initialization error " + std::to_string(code);
  }
}

// Pass the same search that the load used, since the directories are listed afresh from it.
std::vector<std::string> helpLoadFailureLines(int code, const HelpSearch& where) {
  std::vector<std::string> lines{helpLoadFailureLine(code)};
  if (code != kHelpNotFound) return lines;
  lines.emplace_back("It was looked for in:");
  for (const auto& dir : where.directories()) lines.push_back("  " + dir.string());
  return lines;
}

}  // namespace ferrolin::help
