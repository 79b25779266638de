// Backup and restore of a whole data directory: every regular file in it (the tables, the
// settings and the small files beside them; not the lock file, not sub-folders) is copied,
// committed and compared with its source, and the tables among the copies are checked.
// Only regular files are read and written, never through a link: a symbolic link, a FIFO or
// a device in the data directory is left alone and named (the command then ends with 1),
// so a link put there never hands whatever it points to -- a file only root may read, when
// the backup runs from root's cron -- to the backup or the restore.
// A manifest (FERROLIN.BAK) in the backup folder names the files with their sizes and
// checksums and the time the backup was taken; restore refuses a folder without one, a copy
// that no longer matches it, and -- without force -- a data directory changed after it.
#pragma once

#include <string>
#include <vector>

namespace ferrolin::files {

inline constexpr const char* kManifestName = "FERROLIN.BAK";

struct DirResult {
  int exitCode = 0;                // 0 done and sound, 1 done with defects found, 2 not done
  std::vector<std::string> lines;  // what was done, for standard output
  std::vector<std::string> skipped;  // entries left alone and why, for standard error
  std::string error;                 // why not, for standard error
};

// The caller holds the data directory's lock (for a restore, a missing data directory is
// made first, to hold the lock file).
DirResult backupDataDir(const std::string& dataDir, const std::string& dest);
DirResult restoreDataDir(const std::string& backup, const std::string& dataDir, bool force);

}  // namespace ferrolin::files
