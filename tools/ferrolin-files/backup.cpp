#include "backup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sstream>

#include "keyfiles/journal.h"
#include "keyfiles/keyfiles.h"
#include "platform/datadir_lock.h"
#include "platform/files.h"
#include "tables/table_files.h"

namespace ferrolin::files {

namespace {

// One manifest entry: what factsOf measured when the copy was made, to be measured again at
// restore.
struct FileFacts {
  std::string name;
  std::int64_t size = 0;
  std::uint64_t sum = 0;
};

std::string reason(const std::string& what, int err) {
  return what + ": " + std::strerror(err);
}

// 64-bit FNV-1a: enough to tell a copy that changed from one that did not.
struct Checksum {
  // These sums are stored in manifests, so changing the start value, the multiplier or the order
  // of the two steps would make existing backups look changed.
  std::uint64_t h = 1469598103934665603ULL;
  void add(const char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      // The cast matters where char is signed: a byte such as 0xE9 would otherwise be
      // sign-extended and flip the upper bits of h too.
      h ^= static_cast<unsigned char>(p[i]);
      h *= 1099511628211ULL;
    }
  }
};

// Reads a regular file whole for its size and checksum, never through a link and never
// waiting on a FIFO or a device. 0 or an errno (ELOOP for a link, EINVAL for the others).
int factsOf(const std::string& path, FileFacts& f) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st {};
  const int statError = ::fstat(fd, &st) < 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
  if (statError) {
    ::close(fd);
    return statError;
  }
  Checksum c;
  std::vector<char> buf(1 << 16);
  f.size = 0;
  int err = 0;
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n <= 0) break;
    c.add(buf.data(), static_cast<std::size_t>(n));
    f.size += n;
  }
  ::close(fd);
  f.sum = c.h;
  return err;
}

// The line naming an entry a backup or restore leaves alone.
std::string skippedLine(const std::string& path) {
  return "skipped " + path + ": " + platform::entryKindText(path) +
         ", not a regular file (left alone)";
}

// The regular files of a directory that belong to its data (not the lock, not our own
// temporary files), sorted by name; sub-folders are not data. Links, FIFOs and devices are
// named in skipped, when given. 0 or an errno.
int dataFilesOf(const std::string& dir, std::vector<std::string>& names, bool withManifest,
                std::vector<std::string>* skipped = nullptr) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return errno;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    if (n == platform::kDataDirLockName) continue;
    if (!withManifest && n == kManifestName) continue;
    if (n.size() > 8 && n.substr(n.size() - 8) == ".copying") continue;
    const std::string path = platform::joinPath(dir, n);
    switch (platform::entryKind(path)) {
      case platform::EntryKind::regular:
        names.push_back(n);
        break;
      case platform::EntryKind::symlink:
      case platform::EntryKind::other:
        if (skipped) skipped->push_back(skippedLine(path));
        break;
      case platform::EntryKind::directory:
      case platform::EntryKind::missing:
        break;
    }
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  if (skipped) std::sort(skipped->begin(), skipped->end());
  return 0;
}

// A copy refused because its source is no regular file (any more): left alone, not a failure.
bool notARegularFile(int err) {
  return err == ELOOP || err == EINVAL;
}

// The folder a restore keeps the files it replaces in, made new or found as a real folder.
std::string makeOwnFolder(const std::string& path) {
  if (int e = platform::makeFolder(path); e && e != EEXIST)
    return reason("cannot make the folder " + path, e);
  if (platform::entryKind(path) != platform::EntryKind::directory)
    return path + " is " + platform::entryKindText(path) +
           ", not a folder of the restore's own; nothing was restored";
  return {};
}

// Local time, for messages only; the manifest stores the plain number of seconds.
std::string isoTime(std::time_t t) {
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char b[40];
  std::strftime(b, sizeof b, "%Y-%m-%d %H:%M:%S", &tm);
  return b;
}

// The tables among a directory's files, checked with their key rules.
int checkTablesIn(const std::string& dir, std::vector<std::string>& lines) {
  // Returns 0 or 1 in the sense of DirResult::exitCode, so callers can pass it on. Defects never
  // stop the loop, and each defective table reports its count and first defect.
  int code = 0;
  for (const tables::TableRule* t : tables::allTableRules()) {
    const std::string base = platform::joinPath(dir, t->baseName);
    // A directory need not hold every known table; an absent one is passed over, not counted as a
    // defect.
    if (!platform::fileExists(platform::resolveNameCase(base + ".DAT"))) continue;
    keyfiles::CheckReport rep = tables::checkTable(base);
    if (rep.clean()) {
      lines.push_back(std::string(t->baseName) + ": no defects found");
    } else {
      code = 1;
      lines.push_back(std::string(t->baseName) + ": " + std::to_string(rep.defects.size()) +
                      " defect(s), e.g. " + rep.defects.front());
    }
  }
  return code;
}

struct Manifest {
  std::time_t taken = 0;
  std::string from;
  std::vector<FileFacts> files;
};

// Returns false with the reason in why; m may then be partly filled and must not be used. The
// first line must match exactly, while later lines with an unknown first word are skipped.
bool readManifest(const std::string& path, Manifest& m, std::string& why) {
  std::string text;
  if (!platform::readWholeFile(path, text).ok()) {
    why = reason("cannot read " + path, errno ? errno : ENOENT);
    return false;
  }
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != "ferrolin backup 1") {
    why = path + " is not a backup manifest";
    return false;
  }
  while (std::getline(in, line)) {
    if (line.rfind("taken ", 0) == 0) {
      m.taken = static_cast<std::time_t>(std::strtoll(line.c_str() + 6, nullptr, 10));
    } else if (line.rfind("from ", 0) == 0) {
      m.from = line.substr(5);
    } else if (line.rfind("file ", 0) == 0) {
      FileFacts f;
      unsigned long long sum = 0;
      long long size = 0;
      int used = 0;
      // %n stores how many characters were read but does not add to sscanf's count, hence two
      // values wanted and a separate test of used. For "file 12 00000000000000ff RO_File.DAT" used
      // is 2 + 1 + 16 + 1 = 20, so the name starts at 25.
      if (std::sscanf(line.c_str() + 5, "%lld %llx %n", &size, &sum, &used) < 2 || used <= 0) {
        why = path + " is damaged";
        return false;
      }
      f.size = size;
      f.sum = sum;
      f.name = line.substr(5 + static_cast<std::size_t>(used));
      // Names are joined to both the backup folder and the data directory, so one with a slash or
      // ".." could reach outside them.
      if (f.name.empty() || f.name.find('/') != std::string::npos || f.name == "." ||
          f.name == "..") {
        why = path + " names a file outside the backup";
        return false;
      }
      m.files.push_back(f);
    }
  }
  // Catches a missing line and one without digits, for which strtoll gives 0. Restore needs the
  // time to tell newer files from older ones.
  if (m.taken == 0) {
    why = path + " does not say when the backup was taken";
    return false;
  }
  return true;
}

}  // namespace

DirResult backupDataDir(const std::string& dataDir, const std::string& dest) {
  DirResult res;
  // A consistent state: the journal's commits put in place and checkpointed first.
  {
    keyfiles::FileService files;
    files.startFileService(false, 100000, 10);
    std::string damage;
    if (!files.settleJournal(dataDir, &damage)) {
      res.exitCode = 2;
      res.error = "cannot replay the journal of " + dataDir + ": " + files.lastFailure().line();
      return res;
    }
    if (files.stats().journalReplays > 0)
      res.lines.push_back(std::string("replayed the journal ") + keyfiles::journal::kFileName +
                          " first");
    if (!damage.empty())
      res.lines.push_back(std::string("the journal ") + keyfiles::journal::kFileName +
                          " was damaged (it " + damage + ") and is kept as " +
                          keyfiles::journal::kFileName + keyfiles::journal::kDamagedSuffix);
  }
  std::vector<std::string> names;
  if (int e = dataFilesOf(dataDir, names, false, &res.skipped)) {
    res.exitCode = 2;
    res.error = reason("cannot read the data directory " + dataDir, e);
    return res;
  }
  struct stat st {};
  if (::stat(dest.c_str(), &st) == 0) {
    std::vector<std::string> there;
    if (!S_ISDIR(st.st_mode)) {
      res.exitCode = 2;
      res.error = dest + " exists and is not a folder";
      return res;
    }
    dataFilesOf(dest, there, true);
    if (!there.empty() && !platform::fileExists(platform::joinPath(dest, kManifestName))) {
      res.exitCode = 2;
      res.error = dest + " holds files that are not a backup; choose an empty or new folder";
      return res;
    }
  } else {
    std::error_code ec;
    std::filesystem::create_directories(dest, ec);
    if (ec) {
      res.exitCode = 2;
      res.error = "cannot make the folder " + dest + ": " + ec.message();
      return res;
    }
  }
  const std::time_t taken = std::time(nullptr);
  std::string manifest = "ferrolin backup 1\ntaken " + std::to_string(taken) + "\n";
  char cwd[4096];
  std::string from = dataDir;
  if (dataDir == "." && ::getcwd(cwd, sizeof cwd)) from = cwd;
  manifest += "from " + from + "\n";
  // An earlier backup's manifest goes first, so a folder never claims files it lacks.
  ::unlink(platform::joinPath(dest, kManifestName).c_str());
  std::size_t copied = 0;
  for (const std::string& n : names) {
    const std::string src = platform::joinPath(dataDir, n), dst = platform::joinPath(dest, n);
    struct stat s {};
    ::lstat(src.c_str(), &s);
    platform::FileAccess sameMode;
    sameMode.mode = s.st_mode & 0777;
    if (int e = platform::copyFileCommitted(src, dst, sameMode)) {
      if (notARegularFile(e)) {  // turned into a link since the directory was read
        res.skipped.push_back(skippedLine(src));
        continue;
      }
      res.exitCode = 2;
      res.error = reason("cannot copy " + src + " to " + dst, e);
      return res;
    }
    FileFacts a, b;
    int ea = factsOf(src, a), eb = factsOf(dst, b);
    if (ea || eb || a.size != b.size || a.sum != b.sum) {
      res.exitCode = 2;
      res.error = "the copy " + dst + " does not match " + src;
      return res;
    }
    char line[64];
    std::snprintf(line, sizeof line, "file %lld %016llx ", static_cast<long long>(a.size),
                  static_cast<unsigned long long>(a.sum));
    manifest += line + n + "\n";
    res.lines.push_back("copied " + n + " (" + std::to_string(a.size) + " bytes)");
    ++copied;
  }
  if (!platform::writeWholeFile(platform::joinPath(dest, kManifestName), manifest).ok()) {
    res.exitCode = 2;
    res.error =
        reason("cannot write " + platform::joinPath(dest, kManifestName), errno ? errno : EIO);
    return res;
  }
  platform::syncDirectory(dest);
  res.exitCode = checkTablesIn(dest, res.lines);
  if (!res.skipped.empty()) res.exitCode = 1;
  res.lines.push_back("Backup of " + from + " taken " + isoTime(taken) + ": " +
                      std::to_string(copied) + " file(s) in " + dest + ".");
  return res;
}

DirResult restoreDataDir(const std::string& backup, const std::string& dataDir, bool force) {
  DirResult res;
  Manifest m;
  if (!readManifest(platform::joinPath(backup, kManifestName), m, res.error)) {
    res.exitCode = 2;
    return res;
  }
  // The backup must still be what was written.
  for (const FileFacts& f : m.files) {
    FileFacts now;
    const std::string copy = platform::joinPath(backup, f.name);
    if (int e = factsOf(copy, now)) {
      res.exitCode = 2;
      res.error = notARegularFile(e) && platform::entryKind(copy) != platform::EntryKind::regular
                      ? "the backup's copy of " + f.name + " is " + platform::entryKindText(copy) +
                            ", not the file the backup wrote"
                      : reason("the backup's copy of " + f.name + " cannot be read", e);
      return res;
    }
    if (now.size != f.size || now.sum != f.sum) {
      res.exitCode = 2;
      res.error = "the backup's copy of " + f.name + " has changed since the backup was taken";
      return res;
    }
  }
  // The caller made a missing data directory to take its lock.
  struct stat dst {};
  if (::stat(dataDir.c_str(), &dst) < 0 || !S_ISDIR(dst.st_mode)) {
    res.exitCode = 2;
    res.error = reason("cannot use the data directory " + dataDir, errno ? errno : ENOTDIR);
    return res;
  }
  // A directory changed after the backup holds work the backup does not have.
  std::vector<std::string> present;
  dataFilesOf(dataDir, present, false, &res.skipped);
  std::vector<std::string> newer;
  // A file counts when it is not as the backup has it and was written at the backup's time or
  // later (times are kept to the second: the same second counts as later).
  for (const std::string& n : present) {
    struct stat s {};
    const std::string path = platform::joinPath(dataDir, n);
    if (::stat(path.c_str(), &s) != 0 || s.st_mtime < m.taken) continue;
    FileFacts now;
    auto same = std::find_if(m.files.begin(), m.files.end(), [&](const FileFacts& f) {
      return f.name == n && factsOf(path, now) == 0 && now.size == f.size && now.sum == f.sum;
    });
    if (same == m.files.end()) newer.push_back(n);
  }
  if (!newer.empty() && !force) {
    res.exitCode = 2;
    res.error = dataDir + " was changed after the backup of " + isoTime(m.taken) + " (" +
                newer.front() +
                (newer.size() > 1 ? " and " + std::to_string(newer.size() - 1) + " more" : "") +
                "); restoring would lose that work. Use --force to restore all the same.";
    return res;
  }
  // What is replaced is kept, so even a forced restore loses nothing.
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char stampText[32];
  std::strftime(stampText, sizeof stampText, "%Y%m%d-%H%M%S", &tm);
  const std::string keep = platform::joinPath(dataDir, std::string("before-restore-") + stampText);
  bool kept = false;
  // A file of the backup whose place in the data directory holds a link, a FIFO, a device
  // or a folder is not restored: the restore writes only where a regular file is or none.
  std::vector<FileFacts> restorable;
  for (const FileFacts& f : m.files) {
    const std::string target = platform::resolveNameCase(platform::joinPath(dataDir, f.name));
    const platform::EntryKind kind = platform::entryKind(target);
    if (kind == platform::EntryKind::missing) {
      restorable.push_back(f);
      continue;
    }
    if (kind != platform::EntryKind::regular) {
      const std::string line = skippedLine(target);
      if (std::find(res.skipped.begin(), res.skipped.end(), line) == res.skipped.end())
        res.skipped.push_back(line);
      continue;
    }
    if (!kept) {
      res.error = makeOwnFolder(keep);
      if (!res.error.empty()) {
        res.exitCode = 2;
        return res;
      }
    }
    kept = true;
    auto slash = target.rfind('/');
    const std::string copy =
        platform::joinPath(keep, slash == std::string::npos ? target : target.substr(slash + 1));
    if (int e = platform::copyFileCommitted(target, copy, platform::accessFor(target))) {
      res.exitCode = 2;
      res.error = reason("cannot keep a copy of " + target, e);
      return res;
    }
    restorable.push_back(f);
  }
  for (const FileFacts& f : restorable) {
    const std::string src = platform::joinPath(backup, f.name);
    const std::string target = platform::resolveNameCase(platform::joinPath(dataDir, f.name));
    // The file put back keeps the mode, group (and, for the superuser, owner) of the one it
    // replaces; a new one gets the data directory's.
    if (int e = platform::copyFileCommitted(src, target, platform::accessFor(target))) {
      res.exitCode = 2;
      res.error = reason("cannot restore " + target, e) +
                  (kept ? " (the files replaced so far are kept in " + keep + ")" : "");
      return res;
    }
    res.lines.push_back("restored " + f.name);
  }
  // A journal the backup does not have would replay changes of the replaced files onto the
  // restored ones: it goes with them.
  const std::string journalPath =
      platform::resolveNameCase(platform::joinPath(dataDir, keyfiles::journal::kFileName));
  const bool backupHasJournal = std::any_of(m.files.begin(), m.files.end(), [](const FileFacts& f) {
    return f.name == keyfiles::journal::kFileName;
  });
  if (!backupHasJournal && platform::fileExists(journalPath)) {
    if (!kept && ::mkdir(keep.c_str(), 0777) < 0 && errno != EEXIST) {
      res.exitCode = 2;
      res.error = reason("cannot make the folder " + keep, errno);
      return res;
    }
    kept = true;
    if (::rename(journalPath.c_str(),
                 platform::joinPath(keep, keyfiles::journal::kFileName).c_str()) < 0) {
      res.exitCode = 2;
      res.error = reason("cannot move " + journalPath + " into " + keep, errno);
      return res;
    }
    res.lines.push_back(std::string("moved ") + keyfiles::journal::kFileName + " into " + keep);
  }
  platform::syncDirectory(dataDir);
  if (kept) res.lines.push_back("The files it replaced are kept in " + keep + ".");
  res.exitCode = checkTablesIn(dataDir, res.lines);
  if (!res.skipped.empty()) res.exitCode = 1;
  res.lines.push_back("Restored the backup of " + isoTime(m.taken) + " into " + dataDir + ".");
  return res;
}

}  // namespace ferrolin::files
