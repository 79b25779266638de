// File names and small whole-file helpers.
//
// The program names its files without regard to case ("Deleted.Dat" and "Deleted.dat" are
// one file, as they were on DOS). On a host file system a name is therefore looked up
// case-insensitively in its directory: an entry spelled exactly so wins, otherwise the first
// (in byte order) that matches ignoring ASCII case; with none the name stays as given, so a
// new file gets the spelling of its first writer. Only the last component is looked up; the
// directories above are host paths taken as they stand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/doserror.h"

namespace ferrolin::platform {

// True when the two names are the same but for the letter case of A-Z.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// The spelling of name as it exists in dir ("" is the current directory).
std::string matchNameCase(const std::string& dir, const std::string& name);
// The path with its last component spelled as it exists on disk.
std::string resolveNameCase(const std::string& path);

// Joins a directory and a name with "/" ("" or "." as directory gives the name alone).
std::string joinPath(const std::string& dir, const std::string& name);

bool fileExists(const std::string& path);  // a regular file (following links)
std::optional<std::int64_t> fileSize(const std::string& path);

// The whole file into out. Nothing is changed in out on failure.
DosError readWholeFile(const std::string& path, std::string& out);
// The file's first atMost bytes (all of a shorter one) into out; the rest is never read.
// Nothing is changed in out on failure.
DosError readFileStart(const std::string& path, std::size_t atMost, std::string& out);
// Replaces the file with bytes as one step: a temporary file beside it is written, committed
// and renamed over it, so a crash leaves either the old file or the new one, never half of
// one. An existing file keeps its permission bits.
DosError writeWholeFile(const std::string& path, std::string_view bytes);

// Copies a file whole: to a temporary file beside to, committed and renamed over to, so a
// crash leaves the old target or the whole copy. The copy gets the permission bits given.
// 0 or an errno.
int copyFileCommitted(const std::string& from, const std::string& to, unsigned mode = 0666);
// Commits a directory's entries (a rename or a new file in it), as far as the host allows.
void syncDirectory(const std::string& dir);

}  // namespace ferrolin::platform
