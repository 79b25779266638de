/*
 * Translates host errno values two ways: into a small set of DOS codes for program logic, and into
 * short reason texts for messages. Several errno values share one DOS code, so the original is
 * kept beside it and the text can still tell them apart.
 */
#include "platform/doserror.h"

#include <cerrno>
#include <cstring>

namespace ferrolin::platform {

namespace {

DosError dosCodeOf(int err) {
  switch (err) {
    case 0:
      return {kDosOk, false};
    case ENOENT:
      return {kDosFileNotFound, false};
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return {kDosPathNotFound, false};
    case EMFILE:
    case ENFILE:
      return {kDosTooManyOpenFiles, false};
    case EBADF:
      return {kDosInvalidHandle, false};
    case EACCES:
    case EROFS:
    case EPERM:
    case EISDIR:
      return {kDosInvalidAccess, false};
    case EIO:
    case ENXIO:
    case ENODEV:
#ifdef ENOMEDIUM
    // Guarded because not every host defines this errno.
    case ENOMEDIUM:
#endif
      return {kDosDriveNotReady, true};
    // A full disk lands here too; only osReasonText() names it.
    default:
      return {kDosGeneralFailure, false};
  }
}

}  // namespace

DosError dosErrorFromErrno(int err) {
  DosError d = dosCodeOf(err);
  d.osError = err;
  return d;
}

DosError lastDosError() {
  // Call straight after the failing call, since a later library call may overwrite errno.
  return dosErrorFromErrno(errno);
}

std::string osReasonText(int err) {
  switch (err) {
    case ENOENT:
      return "missing";
    case EACCES:
    case EPERM:
      return "permission denied";
    case EROFS:
      return "read-only file system";
    case ENOSPC:
      return "no space left on device";
#ifdef EDQUOT
    case EDQUOT:
      return "disk quota exceeded";
#endif
    default:
      break;
  }
  // The host's own words, as a reason after the file's name.
  std::string text = std::strerror(err);
  // Only a leading ASCII capital is lowered, so the reason reads on mid-sentence.
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

bool osErrorIsFileDamage(int err) {
  // Only a missing file counts; a read error (EIO) or refused access does not.
  return err == ENOENT;
}

}  // namespace ferrolin::platform
