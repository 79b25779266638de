// Status codes of the service and their messages.
#include "keyfiles/keyfiles.h"

namespace ferrolin::keyfiles {

// Sorts a status code into one of five classes by testing from the specific to the general: 0 for
// success, then 1, 2 and 3 for the codes picked out below, and 4 for whatever is left. A new code
// therefore lands in class 4 unless it is added here or falls inside one of the ranges.
int FileService::errorClassOf(int code) {
  if (code == 0) return 0;
  // The whole block 10200 to 10299 is class 1, whether or not a code in it has a message. So
  // 10205, a locked record, gives 1, while 10335, a failed record lock, gives 2.
  if (code == 9903 || (code >= 10200 && code <= 10299) || code == 10410) return 1;
  switch (code) {
    // Class 2 is picked code by code because neighbours differ: 10335 is here, but 10337, the same
    // lock attempt failing for lack of memory, ends as 4, and so does 10398 between 10397 and
    // 10399.
    case 9900:
    case 10110:
    case 10306:
    case 10330:
    case 10332:
    case 10335:
    case 10355:
    case 10397:
    case 10399:
      return 2;
    default:
      break;
  }
  // Both ends matter: 10000 and 10010 are errors of their own and fall through to class 4.
  if (code >= 10001 && code <= 10009) return 3;
  return 4;
}

// Looks the message up by code alone and keeps no state. Independent of errorClassOf, so a new
// code may need an entry in both.
std::string FileService::errorText(int code) {
  // Ranges that share one message are answered before the switch, whose labels name single codes.
  // The bounds match those of class 3 in errorClassOf.
  if (code >= 10001 && code <= 10009) return "Serious I/O error occurred while in save mode";
  if (code >= 10340 && code <= 10342) return "Fileblock unlock attempt failed";
  switch (code) {
    case 9900:
      return "Invalid path name";
    case 9901:
      return "Too many open files";
    case 9902:
      return "Current directory is full";
    case 9903:
      return "File not found";
    case 9904:
      return "Invalid handle";
    case 9905:
      return "Read request exceeds 64K bytes";
    case 9906:
      return "Write request exceeds 64K bytes";
    case 9908:
      return "Invalid access code";
    case 10000:
      return "Page buffer is smaller than MaxHeight";
    case 10010:
      return "File defect, that can be corrected by rebuild";
    case 10020:
      return "Record length less than 22 or more than 2147483647 bytes";
    case 10030:
    case 10040:
      return "Insufficient memory";
    case 10050:
      return "Invalid number of keys specified";
    case 10055:
    case 10125:
      return "Key too long";
    case 10060:
      return "Too many keys, or file read error";
    case 10070:
      return "File read error";
    case 10075:
      return "File write error";
    case 10080:
      return "Fileblock not open";
    case 10090:
    case 10100:
    case 10356:
      return "Insufficient memory to allocate Fileblock";
    case 10110:
      return "Drive not ready";
    case 10120:
      return "PageSize incompatible with Fileblock";
    case 10121:
      return "MaxKeyLen too small";
    case 10130:
    case 10135:
      return "Record 0 must not be accessed";
    case 10140:
      return "Access not possible, undefined error";
    case 10150:
      return "Too less handles for flush in net";
    case 10160:
      return "Fileblock not correctly closed";
    case 10164:
      return "Invalid key number";
    case 10170:
      return "Consistency of fileblock endangered";
    case 10180:
      return "Attempt to repair Fileblock failed";
    case 10190:
      return "Extend handle function requires DOS 3.3 or later";
    case 10191:
      return "Insufficient memory for new file handle table";
    case 10192:
      return "Unable to initialize new file handle table";
    case 10200:
      return "No matching key found";
    case 10205:
      return "Data record is currently locked";
    case 10210:
      return "No key found and no larger keys available";
    case 10220:
      return "Key to delete was not found";
    case 10230:
      return "Cannot add duplicate key";
    // The codes of the two directions interleave: 10240 and 10250 look for a larger key, 10245 and
    // 10260 for a smaller one.
    case 10240:
    case 10250:
      return "No larger key found";
    case 10245:
    case 10260:
      return "No smaller key found";
    case 10255:
    case 10265:
      return "Sequential access not allowed";
    case 10270:
      return "No matching key and record number found";
    case 10280:
    case 10285:
      return "Index empty";
    case 10306:
      return "Too many fileblock accesses";
    case 10310:
      return "Network initialization error";
    case 10315:
      return "Network exit error";
    case 10322:
    case 10323:
      return "Close of fileblock not possible because of a not removeable lock";
    case 10330:
      return "Fileblock lock attempt failed";
    case 10332:
      return "Fileblock readlock attempt failed";
    case 10335:
      return "Record lock attempt failed";
    case 10337:
      return "Record lock attempt failed because of insufficiant memory";
    case 10345:
      return "Record unlock attempt failed";
    case 10355:
    case 10397:
    case 10399:
      return "A lock prevents the operation";
    case 10398:
      return "Fileblock must be locked";
    case 10410:
      return "Data file not found";
    case 10411:
      return "Insufficient heap space for work buffers";
    case 10412:
      return "Record section length exceeds 64K";
    case 10415:
      return "Too much records";
    case 10420:
    case 10425:
      return "Relative position or scale invalid";
    case 10430:
      return "No repair in read only mode";
    case 10435:
      return "Tree page greater than 16k";
    case 10440:
      return "No creating of dialog file in read only mode";
    case 10445:
      return "Invalid fileblock";
    case 10446:
      return "Recursive call of Isam service";
    case 10447:
      return "Attempt to destroy an updated buffer";
    case 10450:
      return "Initialization already done";
    case 10455:
      return "Initialization not yet done";
    case 10460:
      return "Reorganization aborted";
    // Success and unlisted codes both give an empty string, so empty text does not mean that
    // nothing failed. For example, 10299 has class 1 but no text; a caller showing messages needs
    // the number as well.
    default:
      return {};
  }
}

}  // namespace ferrolin::keyfiles
