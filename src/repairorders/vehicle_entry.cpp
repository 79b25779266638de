#include "repairorders/vehicle_entry.h"

#include "help/helpindex.h"
#include "platform/terminal.h"
#include "prompts/form_commands.h"
#include "repairorders/ro_keys.h"
#include "repairorders/ro_search.h"
#include "repairorders/vin.h"
#include "ui/picklist.h"
#include "ui/window.h"

namespace ferrolin::ro {

namespace {

// The code the VIN warning is reported with: above the kit's own, so the error routine
// treats it as a remark on the field's content.
constexpr int kVinWarningCode = 40;

// The history window: below the screen's title, above the message lines.
constexpr ui::WindowRect kHistoryWindow{1, 3, 80, 21};

std::string twoDigits(int n) {
  const int v = ((n % 100) + 100) % 100;
  return std::string(1, static_cast<char>('0' + v / 10)) + static_cast<char>('0' + v % 10);
}

std::string vehicleText(const VehicleKey& v) {
  return (v.index == kLicenseIndex ? "License " : "VIN ") + v.key;
}

}  // namespace

std::vector<std::string> historyPrintout(const VehicleKey& vehicle,
                                         const std::vector<VehicleOrder>& orders,
                                         const std::string& today) {
  std::vector<std::string> out;
  out.push_back(std::string(kHistoryTitle) + "  " + vehicleText(vehicle) + "    " + today);
  out.emplace_back();
  out.push_back(historyHeader());
  for (const VehicleOrder& o : orders) out.push_back(o.line);
  return out;
}

VehicleEntry::VehicleEntry(RoContext& cx) : cx_(cx) {
  ui::EntryForm& main = cx_.forms.mainForm();
  main.field(mainfield::kVin).onLeave([this](ui::FieldEvent& ev) { vinLeft(ev); });
  // The decode goes on the message line after the form's own enter hook has shown the
  // field's help line there.
  formEntered_ = main.enterHook();
  main.setEnterHook([this](ui::FieldEvent& ev) {
    if (formEntered_) formEntered_(ev);
    fieldEntered();
  });
}

VehicleEntry::~VehicleEntry() {
  if (!cx_.forms.built(RoForms::kMainForm)) return;
  ui::EntryForm& main = cx_.forms.mainForm();
  main.field(mainfield::kVin).onLeave(nullptr);
  main.setEnterHook(formEntered_);
}

void VehicleEntry::retrying(const std::function<void()>& call) {
  do {
    call();
  } while (cx_.prompts.lockConflictRetry(true));
}

int VehicleEntry::thisYear() {
  return cx_.scr.console().clock().today().year;
}

void VehicleEntry::vinLeft(ui::FieldEvent& ev) {
  pending_.clear();
  // The beep switch and the history come back to the field: the cursor has not left it.
  if (ev.command == prompts::formkeys::kToggleBeep ||
      ev.command == prompts::formkeys::kVehicleHistory)
    return;
  RepairOrder& w = cx_.forms.working();
  const std::string vin = w.Vin.str();
  if (const std::string warning = vinWarning(vin); !warning.empty()) {
    warn(ev.form, warning);
    return;
  }
  const auto decode = decodeVin(vin, thisYear());
  if (!decode) return;
  // What the writer has typed stays; only empty fields take the decode.
  if (decode->modelYear != 0 && trimBlanks(w.ModelYear.str()).empty()) {
    w.ModelYear = twoDigits(decode->modelYear);
    ev.form.redisplay(mainfield::kModelYear);
  }
  if (decode->maker && !decode->maker->make.empty() && trimBlanks(w.MakeModel.str()).empty()) {
    w.MakeModel = decode->maker->make.substr(0, 22);
    ev.form.redisplay(mainfield::kMakeModel);
  }
  pending_ = vinDecodeMessage(*decode);
}

void VehicleEntry::fieldEntered() {
  if (pending_.empty()) return;
  // In place of the field's help line, until the cursor moves on.
  cx_.scr.showMessageLine(pending_, 3, kMessageColour);
  pending_.clear();
}

void VehicleEntry::warn(ui::EntryForm& form, const std::string& warning) {
  // Shown as the field errors are, with the form's error beep (Alt-B).
  form.reportError(ui::FieldError{warning, kVinWarningCode});
}

void VehicleEntry::showHistory() {
  prompts::Scrunit& scr = cx_.scr;
  const RepairOrder& w = cx_.forms.working();
  const VehicleKey vehicle = vehicleKeyOf(w.Vin.view(), w.License.view());
  if (vehicle.index == 0) {
    scr.showErrorLine(kNoVehicleNamed);
    return;
  }
  std::vector<VehicleOrder> orders;
  const keyfiles::IsamError e =
      collectVehicleOrders(cx_.files, cx_.st.roFile, vehicle, orders,
                           [this](const std::function<void()>& call) { retrying(call); });
  if (e != 0) {
    // A busy file the operator gave up waiting for ends the look, nothing else.
    if (keyfiles::FileService::errorClassOf(e) == 2) return;
    cx_.prompts.reportIsamError(kHistoryLocation, e);
  }
  if (orders.empty()) {
    scr.showErrorLine(kNoVehicleOrders);
    return;
  }

  std::vector<std::string> lines;
  lines.reserve(orders.size());
  for (const VehicleOrder& o : orders) lines.push_back(o.line);
  ui::PickListStyle style;
  style.rect = kHistoryWindow;
  style.title = kHistoryTitle;
  style.frameAttr = cx_.colours.frame;
  style.itemAttr = cx_.colours.normal;
  style.selectedAttr = cx_.colours.selected;
  style.header = historyHeader();
  style.headerAttr = cx_.colours.header;
  style.helpTopic = help::vehicle::kHistory;
  ui::PickList list(
      scr.console(), style, [&scr] { scr.formIdle(); }, cx_.forms.mainForm().helpHook());
  list.setItems(std::move(lines));
  for (KeyCode k : {platform::keyForChar('P'), platform::keyForChar('p')}) list.addExitKey(k);
  int at = 0;
  for (;;) {
    scr.showMessageLine(kHistoryLegend, 3, kMessageColour);
    const ui::PickResult r = list.run(at);
    if (r.picked()) {
      at = r.index;
      showSummary(orders[static_cast<std::size_t>(at)].ref);
      continue;
    }
    if (keyChar(r.lastKey) == 'P' || keyChar(r.lastKey) == 'p') {
      printHistory(vehicle, orders);
      continue;
    }
    break;  // Esc
  }
}

void VehicleEntry::showSummary(keyfiles::RecordRef ref) {
  prompts::Scrunit& scr = cx_.scr;
  RepairOrder ro{};
  retrying([&] { cx_.files.readRecord(cx_.st.roFile, ref, &ro); });
  if (!cx_.files.fileServiceOk() || ro.RecordHeader.get() != 0) {
    // Deleted at another station since the list was made.
    scr.showErrorLine(kOrderGone);
    return;
  }
  ui::TextScreen& s = scr.screen();
  const ui::WindowRect whole{1, 1, 80, 25};
  const std::vector<platform::Cell> saved = ui::saveRect(s, whole);
  s.clrScr();
  RoSearch search(cx_);
  search.title = kHistoryTitle;
  search.showRoSummary(ro);
  scr.bottomNotice(kSummaryNotice, false, false);
  scr.readKey();
  ui::restoreRect(s, whole, saved);
  scr.console().present();
}

void VehicleEntry::printHistory(const VehicleKey& vehicle,
                                const std::vector<VehicleOrder>& orders) {
  prompts::Prompts& p = cx_.prompts;
  const platform::CalendarDate d = cx_.scr.console().clock().today();
  const std::string today = twoDigits(d.month) + "/" + twoDigits(d.day) + "/" + twoDigits(d.year);
  for (;;) {
    if (p.printerReady(0)) {
      p.closePrinter();
      p.bindPrinter("LPT1");
      p.namePrintJob("vehicle-history-" + vehicle.key);
      p.openPrinter();
      for (const std::string& line : historyPrintout(vehicle, orders, today))
        if (!p.printLine(line)) break;
      if (p.closePrinter() != 0) cx_.scr.waitAnyKey(kHistoryNotPrinted);
      return;
    }
    if (!p.askBracketed(kHistoryPrinterQuestion, 25, 1, 12, 'N')) return;
  }
}

}  // namespace ferrolin::ro
