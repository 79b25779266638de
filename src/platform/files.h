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

// True when the two file names are the same but for the letter case of A-Z: the rule of
// values/letter_case.h, kept here for the layers below it (the platform, the record files).
bool sameFileName(std::string_view a, std::string_view b);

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
// Who may use a file the program writes. Stations of several users share a data directory
// through its group, so one user's save must never take the others' access away:
//   - a file that takes the place of another keeps that one's mode and group, and its owner
//     too when the superuser writes it (a rebuild or restore run from root's cron);
//   - a new file gets the directory's group and the directory's read and write bits, never
//     execute, whatever the umask of the user who happens to write it first.
struct FileAccess {
  unsigned mode = 0600;  // permission bits (0777 at most)
  int owner = -1;        // user id to give, -1 = the writer's
  int group = -1;        // group id to give, -1 = the writer's
};
// The access a file written at path is to have: the one of the file there now (links
// followed, as the program opens it), or what a new file in its directory gets.
FileAccess accessFor(const std::string& path);
// Gives an open file the access, without the bits in `withheld` (S_IWOTH for a file no
// other user may write). A group or owner the host does not let this user give is left as
// it is. 0 or an errno.
int giveAccess(int fd, const FileAccess& access, unsigned withheld = 0);
// open(2) with O_CREAT among the flags: a file this call makes gets accessFor(path), the
// directory's group and read and write bits, rather than the umask's. The descriptor, or
// -1 with errno.
int openOrMake(const std::string& path, int flags);
// Makes a folder that gets the group and the permission bits of the directory it is made
// in. 0, EEXIST when something of that name is there already, or another errno.
int makeFolder(const std::string& path);
// The same for a file named by its path (links not followed). 0 or an errno.
int giveAccessTo(const std::string& path, const FileAccess& access);
// Takes the bits in `withheld` from an existing file that has them, where this user may
// (its owner, or the superuser); links are not followed. 0 or an errno.
int withholdAccess(const std::string& path, unsigned withheld);

// An entry of a directory as it is, links not followed (other: a FIFO, device or socket).
enum class EntryKind { missing, regular, directory, symlink, other };
EntryKind entryKind(const std::string& path);
// "a symbolic link", "a FIFO", "a device", "a socket" for what a copy skips.
std::string entryKindText(const std::string& path);

// Replaces the file with bytes as one step: a temporary file beside it is written, committed
// and renamed over it, so a crash leaves either the old file or the new one, never half of
// one. The new file gets accessFor(path).
DosError writeWholeFile(const std::string& path, std::string_view bytes);

// Copies a regular file whole: to a temporary file beside to, committed and renamed over
// to, so a crash leaves the old target or the whole copy. The source is opened without
// following a link and must be a regular file (ELOOP for a link, EINVAL for a FIFO or
// device, which is never waited on); the temporary file is made new, never written through
// an entry already there. The copy gets the access given. 0 or an errno.
int copyFileCommitted(const std::string& from, const std::string& to, const FileAccess& access);
// Commits a directory's entries (a rename or a new file in it), as far as the host allows.
void syncDirectory(const std::string& dir);

}  // namespace ferrolin::platform
