// The chain test's driver: seeded random changes to a shop's tables, made as the program makes
// them (a record and its keys, then a flush), with the shop's outbox taking them.
//   sync_driver DIR SEED STEPS [--refuse] [--pause-ms N]
// --refuse adds one repair order whose due date no database can hold; --pause-ms waits between
// changes (a steady stream for the watch test). Prints the number of changes made.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "keyfiles/keyfiles.h"
#include "parts/records.h"
#include "repairorders/repair_order.h"
#include "tables/ledger_record.h"
#include "tables/tables.h"

using namespace ferrolin;
using keyfiles::FileblockHandle;
using keyfiles::FileService;
using keyfiles::KeyString;
using keyfiles::RecordRef;

namespace {

std::uint64_t seed = 1;
// A xorshift generator: each draw is the next state, so a seed fixes the sequence. A state of 0
// would stay 0 for good, which is why main forces the seed odd.
std::uint64_t draw() {
  seed ^= seed << 13;
  seed ^= seed >> 7;
  seed ^= seed << 17;
  return seed;
}
// Gives 0 to n - 1. n must be above 0, since the remainder divides by it; callers that pick from a
// list check first that it is not empty.
int pick(int n) { return static_cast<int>(draw() % static_cast<std::uint64_t>(n)); }

// Names with code page 437's accented letters (u umlaut, n tilde, e acute).
const char* kNames[] = {"SMITH", "M\x81LLER", "PE\xA4" "A", "O'BRIEN", "CL\x82MENT", "NGUYEN"};
const char* kMakes[] = {"FORD F150", "HONDA CIVIC", "VW GOLF", "TOYOTA HILUX"};

// Each of the four cases is equally likely, so about a quarter of the amounts are default values
// and a quarter carry a third decimal.
BcdReal money() {
  switch (pick(4)) {
    case 0: return BcdReal::fromScaled(333, 3);  // an unrounded price
    case 1: return BcdReal::fromScaled(pick(2000000), 2);
    case 2: return BcdReal();
    default: return BcdReal::fromScaled(pick(100000), 2);
  }
}

// A table's rule with its open handle, which stays null until openTable fills it.
struct Table {
  const tables::TableRule* rule;
  FileblockHandle fb = nullptr;
};

FileService* files = nullptr;

// Reads the status the service holds now, so it must follow directly on the call it names.
bool ok(const char* what) {
  if (files->fileServiceOk()) return true;
  std::fprintf(stderr, "sync_driver: %s failed: %d\n", what, files->isamError());
  return false;
}

bool openTable(Table& t, const std::string& dir) {
  const std::string base = dir + "/" + t.rule->baseName;
  files->openFileblock(t.fb, base, false, false, false, true);
  // Only a missing file leads to a create and a second open; any other error falls through to the
  // check at the end.
  if (files->isamError() == keyfiles::codes::kFileNotFound) {
    files->createFileblock(base, t.rule->recordLength, t.rule->keyCount, t.rule->keyDescription());
    if (!ok("create")) return false;
    files->openFileblock(t.fb, base, false, false, false, true);
  }
  return ok("open");
}

// The live records of a table, by record number, found through its first index.
std::vector<RecordRef> liveRecords(Table& t) {
  std::vector<RecordRef> out;
  // Starts at the front of index 1 and steps until the service reports anything but success, which
  // is also how the end of the index shows. An empty table gives an empty list.
  files->rewindIndex(t.fb, 1);
  for (;;) {
    RecordRef r = 0;
    KeyString k;
    files->nextKey(t.fb, 1, r, k);
    if (!files->fileServiceOk()) break;
    out.push_back(r);
  }
  return out;
}

template <typename Rec>
bool addWithKeys(Table& t, const Rec& rec) {
  RecordRef r = 0;
  // The record goes in first because its keys need the record number that addRecord puts in r.
  files->addRecord(t.fb, r, &rec);
  if (!ok("add")) return false;
  for (int k = 1; k <= t.rule->keyCount; ++k) {
    files->addKey(t.fb, k, r, t.rule->keyOf(reinterpret_cast<const std::uint8_t*>(&rec), k));
    if (!ok("addKey")) return false;
  }
  return true;
}

template <typename Rec>
bool rewriteWithKeys(Table& t, RecordRef r, const Rec& before, const Rec& after) {
  files->rewriteRecord(t.fb, r, &after);
  if (!ok("rewrite")) return false;
  for (int k = 1; k <= t.rule->keyCount; ++k) {
    // The old key is worked out from before, so before must hold the record as it was stored, or
    // the wrong key would be looked for.
    const KeyString a = t.rule->keyOf(reinterpret_cast<const std::uint8_t*>(&before), k);
    const KeyString b = t.rule->keyOf(reinterpret_cast<const std::uint8_t*>(&after), k);
    // An unchanged key already points at r, as a rewrite keeps the record number.
    if (a == b) continue;
    files->deleteKey(t.fb, k, r, a);
    files->addKey(t.fb, k, r, b);
    if (!ok("moveKey")) return false;
  }
  return true;
}

template <typename Rec>
bool deleteWithKeys(Table& t, RecordRef r, const Rec& rec) {
  // The keys go before the record, so that none is left pointing at a deleted one. rec must be the
  // record as stored, since the keys are built from it.
  for (int k = 1; k <= t.rule->keyCount; ++k)
    files->deleteKey(t.fb, k, r, t.rule->keyOf(reinterpret_cast<const std::uint8_t*>(&rec), k));
  files->deleteRecord(t.fb, r);
  return ok("delete");
}

// Serves new and changed orders alike: every field set here is drawn afresh, except the number,
// which the caller chooses.
void fillOrder(ro::RepairOrder& o, int number, bool refuse) {
  o.RoNumber = std::to_string(number);
  o.LastName = kNames[pick(6)];
  o.FirstName = pick(2) ? "JOS\x90" : "ANNA";  // E acute, upper case
  o.Vin = pick(3) ? "1FACP45EXLF19294" + std::to_string(pick(10)) : "";
  o.License = "LIC" + std::to_string(pick(50));
  o.MakeModel = kMakes[pick(4)];
  o.ModelYear = "9" + std::to_string(pick(10));
  o.Mileage = std::to_string(pick(300000));
  o.HomePhone = "(555) 123-" + std::to_string(1000 + pick(9000));
  o.BusinessPhone = "(   )    -    ";
  o.Notes = pick(2) ? "C:\\SHOP\\NOTES 100%" : "";
  o.FirstUseDate = pick(3) ? 146097 + pick(200000) : -1;
  o.DueDate = refuse ? 0x7FFFFFFF : 160000 + pick(1000);
  o.TimePromised = pick(2) ? pick(86400) : -1;
  // A changed order starts as a copy of the old one, so its lines are cleared or earlier parts
  // would remain among the new.
  for (auto& l : o.Parts) std::memset(static_cast<void*>(&l), 0, sizeof l);
  for (int i = 0, n = pick(6); i < n; ++i) {
    // The line is picked at random, so up to five are filled, with gaps between them, and a line
    // picked twice keeps the later values.
    ro::PartsLine& l = o.Parts[pick(ro::kPartsLines)];
    l.Qty = BcdReal::fromInt(1 + pick(4));
    l.PartNumber = "3-FL" + std::to_string(pick(900));
    l.Description = "OIL FILTER";
    l.UnitCost = money();
    l.UnitRetail = money();
  }
  for (auto& l : o.Labor) std::memset(static_cast<void*>(&l), 0, sizeof l);
  for (int i = 0, n = pick(4); i < n; ++i) {
    ro::LaborLine& l = o.Labor[pick(ro::kLaborLines)];
    l.Procedure = "REPLACE FRONT BRAKE PADS";
    l.Charge = money();
  }
  // The totals are drawn on their own and do not add up from the lines above.
  o.PartsSubtotal = money();
  o.LaborSubtotal = money();
  o.StateTax = money();
  o.Total = money();
}

void fillPart(parts::PartRecord& p, const std::string& number) {
  p.PartNo = number;
  p.PartDescription = pick(2) ? "BRAKE PAD SET" : "SPARK PLUG \x9B";  // a cent sign
  p.Location = "A" + std::to_string(pick(40));
  p.OnHand = static_cast<std::int16_t>(pick(50));
  p.ReorderQty = static_cast<std::int16_t>(pick(10));
  p.AlertQty = static_cast<std::int16_t>(pick(5));
  p.CostPrice = money();
  p.WholesalePrice = money();
  p.RetailPrice = money();
  p.DefaultDiscount = BcdReal::fromInt(pick(20));
  p.setHistorySold(1 + pick(30), static_cast<std::int16_t>(pick(9)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string dir = argv[1];
  // Setting the lowest bit makes seeds 4 and 5 give the same run.
  seed = std::strtoull(argv[2], nullptr, 10) | 1;
  const int steps = std::atoi(argv[3]);
  bool refuse = false;
  int pauseMs = 0;
  for (int i = 4; i < argc; ++i) {
    if (std::strcmp(argv[i], "--refuse") == 0) refuse = true;
    // Takes the next argument as its number; as the last argument it has none and is ignored, as
    // unknown options are.
    if (std::strcmp(argv[i], "--pause-ms") == 0 && i + 1 < argc) pauseMs = std::atoi(argv[++i]);
  }
  FileService service;
  // The helpers above reach the service through this pointer, so it is set before the first
  // openTable.
  files = &service;
  service.startFileService(false, 100000, 10);
  service.setChangeFeed(dir);
  Table ro{&tables::roFileRule()}, parts{&tables::partsRule()}, reorder{&tables::reorderRule()},
      ledger{&tables::ledgerRule()};
  for (Table* t : {&ro, &parts, &reorder, &ledger})
    if (!openTable(*t, dir)) return 1;

  int made = 0;
  // The refused order is an extra last step: 10 steps with --refuse run 11 times.
  for (int step = 0; step < steps + (refuse ? 1 : 0); ++step) {
    const bool refusing = refuse && step == steps;
    // The draw out of 100 chooses the change: below 25 a new order, to 49 a changed one, to 59 a
    // deleted one, to 74 a new part, to 94 work on an existing part, and from 95 a ledger entry.
    // The refusing step takes 0 to land on a new order.
    const int what = refusing ? 0 : pick(100);
    // Read again at each step, because the step before may have added or deleted records.
    auto orders = liveRecords(ro);
    auto stock = liveRecords(parts);
    bool done = true;
    if (what >= 95 && !refusing) {
      // A bill printed: the ledger's entries are only ever added.
      tables::LedgerEntry e{};
      e.Kind = static_cast<std::uint8_t>(1 + pick(3));
      e.Number = std::to_string(1001 + pick(40));
      e.Sequence = static_cast<std::int16_t>(liveRecords(ledger).size());
      e.BilledDate = 156000 + pick(1000);
      e.BilledTime = pick(86400);
      e.Customer = kNames[pick(6)];
      e.Vin = "1FACP45EXLF192944";
      e.Writer = "AL";
      e.Parts = money();
      e.Labor = money();
      e.Taxes[tables::kStateTax][0].Rate = BcdReal::fromScaled(625, 2);
      e.Taxes[tables::kStateTax][0].Base = e.Parts;
      e.Taxes[tables::kStateTax][0].Tax = money();
      e.StateTax = money();
      e.Total = money();
      RecordRef found = 0;
      // An entry whose key is already there is not added again; done stays true and the run goes
      // on.
      service.findKey(ledger.fb, 1, found,
                      ledger.rule->keyOf(reinterpret_cast<const std::uint8_t*>(&e), 1));
      if (!service.fileServiceOk()) done = addWithKeys(ledger, e);
    } else if (what < 25 || (what < 60 && orders.empty())) {
      ro::RepairOrder o{};
      int number = 1001;
      for (RecordRef r : orders) {
        ro::RepairOrder x;
        service.readRecord(ro.fb, r, &x);
        // One above the highest number in use: with 1001 and 1004 on file the next is 1005, and an
        // empty table starts at 1001.
        number = std::max(number, std::atoi(x.RoNumber.str().c_str()) + 1);
      }
      fillOrder(o, number, refusing);
      done = addWithKeys(ro, o);
    } else if (what < 50) {
      // orders cannot be empty here, as the branch above takes every draw below 60 when it is.
      const RecordRef r = orders[static_cast<std::size_t>(pick(static_cast<int>(orders.size())))];
      ro::RepairOrder before, after;
      service.readRecord(ro.fb, r, &before);
      after = before;
      // Passing the old number back keeps the order's identity while its other fields change.
      fillOrder(after, std::atoi(before.RoNumber.str().c_str()), false);
      done = rewriteWithKeys(ro, r, before, after);
    } else if (what < 60) {
      const RecordRef r = orders[static_cast<std::size_t>(pick(static_cast<int>(orders.size())))];
      ro::RepairOrder o;
      service.readRecord(ro.fb, r, &o);
      done = deleteWithKeys(ro, r, o);
    } else if (what < 75 || stock.empty()) {
      parts::PartRecord p{};
      fillPart(p, std::to_string(1 + pick(16)) + "-BP" + std::to_string(pick(100000)));
      RecordRef found = 0;
      service.findKey(parts.fb, 1, found, KeyString(parts::partKey(p.PartNo.str())));
      if (!service.fileServiceOk()) done = addWithKeys(parts, p);
    } else {
      // The branch above has taken the case of no stock, so pick gets at least 1.
      const RecordRef r = stock[static_cast<std::size_t>(pick(static_cast<int>(stock.size())))];
      parts::PartRecord before, after;
      service.readRecord(parts.fb, r, &before);
      after = before;
      // Out of ten, 0 and 1 delete the part, 2 renumbers it, and the other seven are sales.
      const int kind = pick(10);
      if (kind < 2) {
        // Deleted, with its reorder record.
        RecordRef rr = 0;
        service.findKey(reorder.fb, 1, rr, KeyString(parts::partKey(before.PartNo.str())));
        if (service.fileServiceOk()) {
          parts::ReorderRecord x;
          service.readRecord(reorder.fb, rr, &x);
          deleteWithKeys(reorder, rr, x);
        }
        done = deleteWithKeys(parts, r, before);
      } else if (kind < 3) {
        // Renumbered: the same record under a new key.
        after.PartNo = std::to_string(1 + pick(16)) + "-RN" + std::to_string(pick(100000));
        RecordRef found = 0;
        service.findKey(parts.fb, 1, found, KeyString(parts::partKey(after.PartNo.str())));
        // A new number that another part already holds leaves this one as it was.
        if (!service.fileServiceOk()) done = rewriteWithKeys(parts, r, before, after);
      } else {
        // A sale: the stock goes down and the part may join the reorder list.
        after.OnHand = static_cast<std::int16_t>(std::max(0, before.OnHand - 1 - pick(3)));
        after.RetailPrice = money();
        // The flag keeps a part that is already listed from being listed again at its next sale.
        if (after.OnHand <= after.ReorderQty && !before.OnReorderList) {
          after.OnReorderList = 1;
          parts::ReorderRecord x{};
          x.ReorderPartNo = parts::partKey(after.PartNo.str());
          x.ReorderDescription = after.PartDescription.view();
          x.DateListed = static_cast<std::uint16_t>(46000 + pick(800));
          x.ReorderLevel = after.ReorderQty;
          RecordRef found = 0;
          service.findKey(reorder.fb, 1, found, KeyString(x.ReorderPartNo.str()));
          // A reorder record already under this key is left as it stands.
          if (!service.fileServiceOk()) addWithKeys(reorder, x);
        }
        done = rewriteWithKeys(parts, r, before, after);
      }
    }
    if (!done) return 1;
    // Flushing after each step keeps one change from running into the next.
    service.flushAllFileblocks();
    if (!ok("flush")) return 1;
    ++made;
    if (pauseMs) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
  }
  // The count is printed last, so a run that stopped on an error prints none and returns 1.
  for (Table* t : {&ro, &parts, &reorder, &ledger}) service.closeFileblock(t->fb);
  std::printf("%d\n", made);
  return 0;
}
