/*
 * Finds the repair orders of one vehicle by walking an index of the record file and turns each
 * into a line of text. vehicleKeyOf picks the index and search key, collectVehicleOrders walks the
 * keys that start with it, and isOfVehicle decides on each record read. The matches are sorted by
 * RO number once the walk is over, because the index delivers them in key order.
 */
#include "repairorders/vehicle_history.h"

#include <algorithm>
#include <cstdint>

#include "repairorders/ro_keys.h"
#include "repairorders/vin.h"
#include "values/datetime.h"
#include "values/letter_case.h"
#include "values/text.h"

namespace ferrolin::ro {

namespace {

constexpr const char* kDueDatePicture = "MM/dd/yy";

// The RO number's value for ordering: its digits (blanks around them ignored); texts that
// are not numbers come after every number, in text order.
struct RoOrder {
  bool number = false;
  std::int64_t value = 0;
  std::string text;
};
// An empty text does not count as a number. "0042" and "42" both get the value 42, so the text has
// to settle their order.
RoOrder roOrder(const std::string& roNumber) {
  RoOrder o;
  o.text = trimBlanks(roNumber);
  o.number = !o.text.empty() &&
             std::all_of(o.text.begin(), o.text.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (o.number)
    for (char c : o.text) o.value = o.value * 10 + (c - '0');
  return o;
}

std::string firstLaborLine(const RepairOrder& ro) {
  for (const LaborLine& l : ro.Labor) {
    const std::string p = trimBlanks(l.Procedure.str());
    if (!p.empty()) return p;
  }
  return {};
}

}  // namespace

// A VIN wins over the licence, which is looked at only when the VIN is empty. With neither, index
// stays 0, which the functions below treat as no vehicle.
VehicleKey vehicleKeyOf(std::string_view vin, std::string_view licence) {
  VehicleKey v;
  const std::string typedVin = upperCased(trimControls(vin));
  if (!typedVin.empty()) {
    v.index = kVinIndex;
    v.key = typedVin;
    v.exact = typedVin.size() == kVinLength;
    return v;
  }
  const std::string typedLicence = upperCased(trimControls(licence));
  if (!typedLicence.empty()) {
    v.index = kLicenseIndex;
    v.key = typedLicence;
    v.exact = true;
  }
  return v;
}

// Rebuilds the key from the record itself. A nonzero RecordHeader marks a deleted record, which
// never matches. An inexact key "1AB" accepts "1AB777"; an exact one needs equality.
bool isOfVehicle(const VehicleKey& v, const RepairOrder& ro) {
  if (v.index == 0 || ro.RecordHeader.get() != 0) return false;
  const std::string key = buildSearchKey(ro, v.index).str();
  return v.exact ? key == v.key : key.compare(0, v.key.size(), v.key) == 0;
}

keyfiles::IsamError collectVehicleOrders(keyfiles::FileService& files,
                                         keyfiles::FileblockHandle handle,
                                         const VehicleKey& vehicle,
                                         std::vector<VehicleOrder>& orders, const FileCall& call) {
  namespace codes = keyfiles::codes;
  orders.clear();
  if (vehicle.index == 0) return 0;
  auto run = [&](const std::function<void()>& f) {
    if (call)
      call(f);
    else
      f();
  };
  keyfiles::RecordRef ref = 0;
  keyfiles::KeyString key = vehicle.key;
  // Positions ref and key on the first entry not below the search key; nextKey later moves on from
  // there. Finding no such entry means an empty history, not an error.
  run([&] { files.findKeyAtLeast(handle, vehicle.index, ref, key); });
  if (!files.fileServiceOk())
    return files.isamError() == codes::kNoKeyAtLeast ? 0 : files.isamError();
  for (;;) {
    // The index holds its keys in order: past the vehicle's range the walk is done.
    const std::string k = trimControls(key.str());
    // The walk goes by prefix even for an exact key: licence "AB1" also passes over "AB12", which
    // isOfVehicle then drops.
    if (k.compare(0, vehicle.key.size(), vehicle.key) != 0) break;
    RepairOrder ro{};
    run([&] { files.readRecord(handle, ref, &ro); });
    if (!files.fileServiceOk()) return files.isamError();
    if (isOfVehicle(vehicle, ro)) orders.push_back({ref, ro.RoNumber.str(), historyLine(ro)});
    run([&] { files.nextKey(handle, vehicle.index, ref, key); });
    if (!files.fileServiceOk()) {
      if (files.isamError() == codes::kNoLargerKey) break;
      return files.isamError();
    }
  }
  newestFirst(orders);
  return 0;
}

void newestFirst(std::vector<VehicleOrder>& orders) {
  std::stable_sort(orders.begin(), orders.end(), [](const VehicleOrder& a, const VehicleOrder& b) {
    const RoOrder x = roOrder(a.roNumber), y = roOrder(b.roNumber);
    // Gives 1000, 999, 42 and then the non-numbers; a plain text comparison would put 999 ahead of
    // 1000.
    if (x.number != y.number) return x.number;
    if (x.number && x.value != y.value) return x.value > y.value;
    return x.text > y.text;
  });
}

std::string historyLine(const RepairOrder& ro) {
  const std::int32_t due = ro.DueDate.get();
  // An order without a due date gets eight blanks, so the columns after it stay in place.
  const std::string date = due > 0 ? dateToPicture(kDueDatePicture, due) : std::string(8, ' ');
  return padTo(trimBlanks(ro.RoNumber.str()), 6) + "  " + padTo(date, 8) + "  " +
         padLeft(trimBlanks(ro.Mileage.str()), 7) + "  " +
         padLeft(ro.Total.toPicture("$##,###.##"), 10) + "  " + firstLaborLine(ro);
}

std::string historyHeader() {
  // Has to keep step with the widths in historyLine: 6, 8, 7 and 10 with two blanks after each put
  // Labor at offset 39.
  return "RO #    Due Date  Mileage       Total  Labor";
}

}  // namespace ferrolin::ro
