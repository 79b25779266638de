// The vehicle on the entry screen: the VIN checked and read when the cursor leaves its
// field, and the vehicle's history one key away.
//
// Leaving the VIN field with 17 characters: a VIN holding I, O or Q, or a North American VIN
// whose check digit is wrong, is reported like a field error (with the error beep, which
// Alt-B switches), and the writer may keep it: nothing is refused. A VIN without fault is
// decoded: model year, make, maker and country are shown on the message line while the
// cursor is on the next field, and an empty Year or Make/Model is filled from it.
//
// The history (F9 on the main form): a window "Vehicle History" listing every order on file
// of the vehicle in the VIN field (of the licence when the VIN is empty), newest first;
// arrows, PgUp and PgDn scroll; Enter shows the order's summary as the search does; P prints
// the history on LPT1; Esc goes back to the form as it was.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "repairorders/ro_context.h"
#include "repairorders/vehicle_history.h"

namespace ferrolin::ro {

inline constexpr const char* kHistoryTitle = "Vehicle History";
inline constexpr const char* kHistoryLegend =
    "<Enter>=Show Order  <P>=Print  <PgUp/PgDn/arrows>=Scroll  <ESC>=Back to the Form";
inline constexpr const char* kNoVehicleNamed =
    "Type the VIN or the License first: the history lists that vehicle's orders.";
inline constexpr const char* kNoVehicleOrders = "No repair order of this vehicle on file.";
inline constexpr const char* kOrderGone = "This repair order is no longer on file.";
inline constexpr const char* kSummaryNotice = "Push any key to go back to the history.";
inline constexpr const char* kHistoryPrinterQuestion =
    "ERROR printer (LPT1) not available, try again (Y/N)? ";
inline constexpr const char* kHistoryNotPrinted =
    "PRINTER ERROR, the printout did not reach the printer whole.";
// IsamError report location of the history's walk over RO_File.
inline constexpr int kHistoryLocation = 312;

// The history's printout: a heading naming the vehicle and the date, the column titles and
// one line per order.
std::vector<std::string> historyPrintout(const VehicleKey& vehicle,
                                         const std::vector<VehicleOrder>& orders,
                                         const std::string& today);

class VehicleEntry {
 public:
  // Installs the VIN field's hooks on the main form (taken off again by the destructor).
  explicit VehicleEntry(RoContext& cx);
  VehicleEntry(const VehicleEntry&) = delete;
  VehicleEntry& operator=(const VehicleEntry&) = delete;
  ~VehicleEntry();

  // A new run of the entry screen: no decode waiting to be shown.
  void reset() { pending_.clear(); }
  // The history window of the vehicle on the form.
  void showHistory();

 private:
  void vinLeft(ui::FieldEvent& ev);
  void fieldEntered();
  void warn(ui::EntryForm& form, const std::string& warning);
  void printHistory(const VehicleKey& vehicle, const std::vector<VehicleOrder>& orders);
  void showSummary(keyfiles::RecordRef ref);
  // Runs a record-file call for as long as the lock-conflict retry asks for it.
  void retrying(const std::function<void()>& call);
  int thisYear();

  RoContext& cx_;
  std::string pending_;        // the decode, shown when the cursor enters the next field
  ui::FieldHook formEntered_;  // the main form's enter hook, which runs first
};

}  // namespace ferrolin::ro
