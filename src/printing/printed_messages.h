// The shop's own wording at the end of both printouts, the printer codes around it and the
// number of copies of each printout: one 2789-byte block kept in DISCLAIM.QVX (a file of
// exactly one record, no header, in the data directory). The program keeps one copy for the
// whole run; each editor screen works on its own copy loaded from the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "keyfiles/fileio.h"
#include "platform/bytes.h"
#include "prompts/scrunit.h"

namespace ferrolin::printing {

inline constexpr int kMechanicsMessageLines = 13;
inline constexpr int kCustomerMessageLines = 8;
inline constexpr int kPrinterCodes = 12;

//   OFFSET  SIZE  FIELD
//   0       1573  MechanicsLines[13]   string[120]; printed after the labor section of the
//                                      mechanics order, an empty line skipped
//   1573    12    MechanicsLeadIn      codes 0..255 sent before those lines
//   1585    12    MechanicsLeadOut     codes sent after them
//   1597    968   CustomerLines[8]     string[120]; printed after TOTAL DUE on the customer
//                                      repair order
//   2565    12    CustomerLeadIn
//   2577    12    CustomerLeadOut
//   2589    1     MechanicsCopies      1..9 (0 in a new block, printed as 1)
//   2590    1     CustomerCopies       1..9
//   2591    198   Reserved             written back as read
// Every code byte is sent as it stands, zero bytes included.
struct PrintedMessages {
  PString<120> MechanicsLines[kMechanicsMessageLines];
  std::uint8_t MechanicsLeadIn[kPrinterCodes] = {};
  std::uint8_t MechanicsLeadOut[kPrinterCodes] = {};
  PString<120> CustomerLines[kCustomerMessageLines];
  std::uint8_t CustomerLeadIn[kPrinterCodes] = {};
  std::uint8_t CustomerLeadOut[kPrinterCodes] = {};
  std::uint8_t MechanicsCopies = 0;
  std::uint8_t CustomerCopies = 0;
  std::uint8_t Reserved[198] = {};
};

inline constexpr std::size_t kPrintedMessagesLength = 2789;
static_assert(sizeof(PrintedMessages) == kPrintedMessagesLength && alignof(PrintedMessages) == 1);
static_assert(offsetof(PrintedMessages, MechanicsLeadIn) == 1573);
static_assert(offsetof(PrintedMessages, CustomerLines) == 1597);
static_assert(offsetof(PrintedMessages, CustomerLeadIn) == 2565);
static_assert(offsetof(PrintedMessages, MechanicsCopies) == 2589);
static_assert(offsetof(PrintedMessages, Reserved) == 2591);

inline constexpr const char* kPrintedMessagesFile = "DISCLAIM.QVX";

// Where the file lives: the data directory ("" = the current directory) and the file access
// (nullptr = the host's files).
struct PrintedMessagesPlace {
  std::string directory;
  keyfiles::FileIo* io = nullptr;
};

// Reads DISCLAIM.QVX into the block.
// - No file: the note kNoWordingNote, which names the screen where the wording is set, goes
//   into the first mechanics and the first customer line; the rest of the block stays as it
//   was.
// - A file shorter than one record: the block becomes all zero after kCorruptMessage
//   (any-key notice).
void loadPrintedMessages(PrintedMessages& block, prompts::Scrunit& scr,
                         const PrintedMessagesPlace& place = {});

// Writes the block as the file's only record. The new file replaces the old one only once it
// is completely written, so a failing disk leaves the shop's wording as it was. On failure
// "ERROR. DOS related DISK ERROR. ABORTING..." (any-key notice) and false; the screens go on.
bool savePrintedMessages(const PrintedMessages& block, prompts::Scrunit& scr,
                         const PrintedMessagesPlace& place = {});

inline constexpr const char* kNoWordingNote =
    "NOTE: You have not created the wording for this section.  Set it in Miscellaneous "
    "Functions, Printed Messages";
inline constexpr const char* kCorruptMessage =
    "ERROR, Disclaimer file is corrupt: set its wording again in Miscellaneous Functions, "
    "Printed Messages...";
inline constexpr const char* kDiskErrorMessage = "ERROR. DOS related DISK ERROR. ABORTING...";

}  // namespace ferrolin::printing
