/*
 * Lists one vehicle's repair orders by opening the RO_File table, collecting the orders that match
 * the VIN's key and returning their lines in a DirResult. Exit code 2 means nothing could be read;
 * 1 means reading stopped partway.
 */
#include "history.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "keyfiles/keyfiles.h"
#include "repairorders/repair_order.h"
#include "repairorders/ro_keys.h"
#include "repairorders/vehicle_history.h"

namespace ferrolin::files {

DirResult vehicleHistory(const std::string& dataDir, const std::string& vin) {
  DirResult r;
  const ro::VehicleKey vehicle = ro::vehicleKeyOf(vin, "");
  // Index 0 stands for no usable key, so there is nothing to search by.
  if (vehicle.index == 0) {
    r.exitCode = 2;
    r.error = "the VIN is empty";
    return r;
  }
  struct stat st {};
  if (::stat(dataDir.c_str(), &st) < 0 || !S_ISDIR(st.st_mode)) {
    r.exitCode = 2;
    r.error =
        "cannot use the data directory " + dataDir + ": " + std::strerror(errno ? errno : ENOTDIR);
    return r;
  }
  keyfiles::FileService files;
  files.startFileService(false, 100000, 10);
  keyfiles::FileblockHandle handle = nullptr;
  const std::string base = dataDir + "/RO_File";
  files.openFileblock(handle, base, true, true, false, false);
  // The open reports failure through the service's state, so it is asked before the handle is
  // used.
  if (!files.fileServiceOk()) {
    r.exitCode = 2;
    const keyfiles::FileFailure& why = files.lastFailure();
    r.error = "cannot open " + base + ": " + keyfiles::FileService::errorText(files.isamError());
    if (!why.reason().empty()) r.error += " (" + why.fileName() + ": " + why.reason() + ")";
    return r;
  }
  // Records are read as ro::RepairOrder, so a table with another record length would give fields
  // from the wrong bytes.
  if (files.recordLength(handle) != static_cast<std::int32_t>(sizeof(ro::RepairOrder))) {
    files.closeFileblock(handle);
    r.exitCode = 2;
    r.error = base + " does not hold repair orders of " + std::to_string(sizeof(ro::RepairOrder)) +
              " bytes";
    return r;
  }
  std::vector<ro::VehicleOrder> orders;
  const keyfiles::IsamError e = ro::collectVehicleOrders(files, handle, vehicle, orders);
  files.closeFileblock(handle);
  // Done before e is looked at: orders collected before a read error are still listed, with the
  // error beside them. A vehicle without orders gives no lines and exit code 0.
  for (const ro::VehicleOrder& o : orders) r.lines.push_back(o.line);
  if (e != 0) {
    r.exitCode = 1;
    r.error = "reading " + base + " stopped: " + keyfiles::FileService::errorText(e) +
              " (ferrolin-files check " + base + " tells more)";
  }
  return r;
}

}  // namespace ferrolin::files
