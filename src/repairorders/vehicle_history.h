// A vehicle's service history: every repair order on file of one vehicle, known by its VIN
// (a 17-character VIN exactly, a shorter one as the start of the VIN) or, when no VIN is
// given, by its licence (exactly), newest (highest RO number) first. The entry screen's
// history window and the file tool's history command both list it with these lines.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "keyfiles/keyfiles.h"
#include "repairorders/repair_order.h"

namespace ferrolin::ro {

struct VehicleKey {
  int index = 0;    // the index walked: kVinIndex or kLicenseIndex; 0 when no vehicle is named
  std::string key;  // its search key: trimmed, upper case
  bool exact = false;
};
// The vehicle of a VIN and licence as typed.
VehicleKey vehicleKeyOf(std::string_view vin, std::string_view licence);
// Whether the repair order is one of the vehicle's.
bool isOfVehicle(const VehicleKey& vehicle, const RepairOrder& ro);

// One order of the history: where it lies, its RO number and its line (historyLine). The
// record itself is read again when it is to be shown, so a long history holds little.
struct VehicleOrder {
  keyfiles::RecordRef ref = 0;
  std::string roNumber;
  std::string line;
};

// Runs one record-file call; the program repeats it for as long as its lock-conflict retry
// asks, the tool runs it once.
using FileCall = std::function<void(const std::function<void()>& call)>;

// The vehicle's repair orders from RO_File (open in files as handle), newest first. Gives
// the status of a failed read (0 when the walk ended normally; the orders read so far are
// kept).
keyfiles::IsamError collectVehicleOrders(keyfiles::FileService& files,
                                         keyfiles::FileblockHandle handle,
                                         const VehicleKey& vehicle,
                                         std::vector<VehicleOrder>& orders,
                                         const FileCall& call = {});
// Highest RO number first (RO numbers compared by their value).
void newestFirst(std::vector<VehicleOrder>& orders);

// One order's line: RO number, due date, mileage, total and the first labor line (its
// procedure in full; the window cuts it to its width).
std::string historyLine(const RepairOrder& ro);
// The column titles above the lines.
std::string historyHeader();

}  // namespace ferrolin::ro
