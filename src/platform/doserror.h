// Host errors in the numbers the program's file and printer handling was built around: the
// DOS extended error codes, and the run-time I/O result numbers shown in printer messages.
#pragma once

#include <string>

namespace ferrolin::platform {

// DOS error numbers.
inline constexpr int kDosOk = 0;
inline constexpr int kDosFileNotFound = 2;
inline constexpr int kDosPathNotFound = 3;
inline constexpr int kDosTooManyOpenFiles = 4;
inline constexpr int kDosInvalidHandle = 6;
inline constexpr int kDosInvalidAccess = 12;
inline constexpr int kDosDriveNotReady = 21;
inline constexpr int kDosGeneralFailure = 31;

// I/O result numbers of text output (what "PRINTER ERROR nnn" shows).
inline constexpr int kIoDiskWriteError = 101;    // the target's file system is full
inline constexpr int kIoFileNotOpen = 103;       // no output is open
inline constexpr int kIoDeviceWriteFault = 160;  // the printer target refused the bytes

struct DosError {
  int code = kDosOk;           // one of the numbers above
  bool driveNotReady = false;  // the medium or device is not there (EIO, ENXIO ...)
  int osError = 0;             // the host's own reason (errno), kept for the operator
  bool ok() const { return code == kDosOk; }
};

// The host's reason for a failed file call as the operator reads it after the file's name:
// "missing", "permission denied", "read-only file system", "no space left on device", ...
std::string osReasonText(int err);
// True when the reason lies in the file itself (it is missing), not in where it is kept:
// no permission, a read-only or full disk, a device that fails. Only then can rebuilding or
// deleting the file help.
bool osErrorIsFileDamage(int err);

// ENOENT 2; ENOTDIR, ENAMETOOLONG, ELOOP 3; EMFILE, ENFILE 4; EBADF 6; EACCES, EROFS, EPERM,
// EISDIR 12; EIO, ENXIO, ENODEV, ENOMEDIUM drive not ready (21); anything else 31; 0 is 0.
DosError dosErrorFromErrno(int err);
inline int dosErrorNumber(int err) {
  return dosErrorFromErrno(err).code;
}
// The same for the errno of the last failed call.
DosError lastDosError();

}  // namespace ferrolin::platform
