// Repair orders the tests put on file directly, around the screens and files under test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "repairorders/repair_order.h"
#include "repairorders/ro_files.h"

namespace ferrolin::ro::testing {

// A new repair order with the fields the keys are made of.
inline RepairOrder keyedOrder(const std::string& roNumber, const std::string& last,
                              const std::string& vin, const std::string& license,
                              const std::string& phone) {
  RepairOrder ro = newRepairOrder();
  ro.RoNumber = roNumber;
  ro.LastName = last;
  ro.Vin = vin;
  ro.License = license;
  ro.HomePhone = phone;
  return ro;
}

// Stores it with its keys as a new repair order; its record reference.
inline keyfiles::RecordRef storeOrder(RoFiles& files, RepairOrder ro) {
  RoFiles::StoreResult r = files.storeNewRo(ro);
  EXPECT_EQ(r.outcome, RoFiles::StoreOutcome::stored);
  return r.ref;
}

}  // namespace ferrolin::ro::testing
