#include "platform/doserror.h"

#include <cerrno>

namespace ferrolin::platform {

DosError dosErrorFromErrno(int err) {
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
    case ENOMEDIUM:
#endif
      return {kDosDriveNotReady, true};
    default:
      return {kDosGeneralFailure, false};
  }
}

DosError lastDosError() {
  return dosErrorFromErrno(errno);
}

}  // namespace ferrolin::platform
