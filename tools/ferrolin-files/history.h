// The service history of one vehicle, printed from a data directory without the program: the
// same lines as the history window of the repair-order screen, one order a line, the RO
// number first, newest first.
#pragma once

#include <string>
#include <vector>

#include "backup.h"

namespace ferrolin::files {

// The orders of the vehicle with this VIN (17 characters: exactly; fewer: the VIN begins
// with them) in dataDir's RO_File. Reads only: the program may run meanwhile.
DirResult vehicleHistory(const std::string& dataDir, const std::string& vin);

}  // namespace ferrolin::files
