/*
 * Turns the raw image of one record from the shop's files into the rows that mirror it in
 * PostgreSQL. The table descriptions give the columns and rowsOf gives the values, matched by
 * position alone, so a column added, moved or removed in one must be changed in the other. rowsOf
 * finds the table's rule by name, tells from the image whether the record is live or deleted, and
 * builds each row with lead and append. The helpers turn stored forms into database text: BCD
 * amounts, day counts, seconds and CP437 strings.
 */
#include "rows.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "parts/records.h"
#include "platform/cp437.h"
#include "repairorders/repair_order.h"
#include "tables/ledger_record.h"
#include "tables/tables.h"

namespace ferrolin::sync {

// The order must be that of a row's values: the shared columns as lead pushes them, then the data
// columns as rowsOf appends them. For parts that is shop, part_number, record, epoch, seq,
// deleted_at, on_reorder_list and so on.
std::vector<std::string> DbTable::columnNames() const {
  std::vector<std::string> out{"shop"};
  for (const DbColumn& c : keys) out.emplace_back(c.name);
  if (mirrorsFile) out.emplace_back("record");
  out.emplace_back("epoch");
  out.emplace_back("seq");
  out.emplace_back("deleted_at");
  for (const DbColumn& c : data) out.emplace_back(c.name);
  return out;
}

// clang-format off
const DbTable& repairOrdersTable() {
  static const DbTable t{"repair_orders", {{"ro_number", "text"}}, true, {
      {"vin", "text"}, {"mileage", "text"}, {"mechanic", "text"}, {"license", "text"},
      {"model_year", "text"}, {"make_model", "text"}, {"written_by", "text"},
      {"first_use_date", "date"}, {"last_name", "text"}, {"first_name", "text"},
      {"middle_initial", "text"}, {"address", "text"}, {"city", "text"}, {"state", "text"},
      {"zip", "text"}, {"home_phone", "text"}, {"business_phone", "text"},
      {"due_date", "date"}, {"time_promised", "time"}, {"notes", "text"},
      {"business_ext", "text"}, {"parts_cost_total", "numeric"}, {"parts_subtotal", "numeric"},
      {"oil_quarts", "numeric"}, {"oil_per_quart", "numeric"}, {"oil_amount", "numeric"},
      {"atf_quarts", "numeric"}, {"atf_per_quart", "numeric"}, {"atf_amount", "numeric"},
      {"anti_freeze_gallons", "numeric"}, {"anti_freeze_per_gallon", "numeric"},
      {"anti_freeze_amount", "numeric"}, {"shop_supplies", "numeric"},
      {"inspection_fee", "numeric"}, {"waste_charge", "numeric"}, {"labor_subtotal", "numeric"},
      {"sublet", "numeric"}, {"towing", "numeric"}, {"state_tax", "numeric"},
      {"federal_tax", "numeric"}, {"total", "numeric"}, {"reserved_code", "text"}}};
  return t;
}

const DbTable& partsLinesTable() {
  // The false leaves out the record column: these rows come from lines inside a repair order's
  // record, so rowsOf passes lead no record number. The line in the key counts from 1.
  static const DbTable t{"ro_parts_lines", {{"ro_number", "text"}, {"line", "smallint"}}, false, {
      {"qty", "numeric"}, {"part_number", "text"}, {"description", "text"},
      {"unit_cost", "numeric"}, {"unit_retail", "numeric"}}};
  return t;
}

const DbTable& laborLinesTable() {
  static const DbTable t{"ro_labor_lines", {{"ro_number", "text"}, {"line", "smallint"}}, false, {
      {"procedure", "text"}, {"charge", "numeric"}}};
  return t;
}

const DbTable& partsTable() {
  static const DbTable t{"parts", {{"part_number", "text"}}, true, {
      {"on_reorder_list", "boolean"}, {"location", "text"}, {"description", "text"},
      {"on_hand", "integer"}, {"reorder_qty", "integer"}, {"alert_qty", "integer"},
      {"wholesale_price", "numeric"}, {"retail_price", "numeric"}, {"cost_price", "numeric"},
      {"default_discount", "numeric"}, {"sold_last_30_days", "integer"}}};
  return t;
}

const DbTable& reordersTable() {
  static const DbTable t{"reorders", {{"part_number", "text"}}, true, {
      {"description", "text"}, {"date_listed", "date"}, {"reorder_level", "integer"}}};
  return t;
}
const DbTable& ledgerTable() {
  static const DbTable t = [] {
    DbTable l{"ledger", {{"grp", "text"}, {"number", "text"}, {"sequence", "smallint"}}, true, {
        {"kind", "text"}, {"billed_date", "date"}, {"billed_time", "time"},
        {"customer", "text"}, {"vin", "text"}, {"license", "text"}, {"writer", "text"},
        {"mechanic", "text"}, {"parts", "numeric"}, {"parts_cost", "numeric"},
        {"lube", "numeric"}, {"shop_supplies", "numeric"}, {"inspection", "numeric"},
        {"waste_charge", "numeric"}, {"labor", "numeric"}, {"sublet", "numeric"},
        {"towing", "numeric"}}};
    // Each tax on each of its bases: the rate, the amount it was computed on, the tax.
    static const char* const taxes[] = {"state", "federal"};
    static const char* const bases[] = {"parts", "labor", "towing", "waste"};
    // Static because the columns are made from c_str() of these strings, which must outlive the
    // lambda. The 2 x 4 x 3 names run state_parts_rate, state_parts_base, state_parts_tax,
    // state_labor_rate and so on, and the values must come in that order.
    static std::vector<std::string> names;
    names.reserve(24);
    for (const char* tax : taxes)
      for (const char* base : bases)
        for (const char* what : {"rate", "base", "tax"})
          names.push_back(std::string(tax) + "_" + base + "_" + what);
    for (const std::string& n : names) l.data.push_back({n.c_str(), "numeric"});
    for (const char* c : {"state_tax", "federal_tax", "total"}) l.data.push_back({c, "numeric"});
    return l;
  }();
  return t;
}
// clang-format on

std::vector<const DbTable*> allDbTables() {
  return {&repairOrdersTable(), &partsLinesTable(), &laborLinesTable(), &partsTable(),
          &reordersTable(), &ledgerTable()};
}

// Works digit by digit with no floating point in between, so nothing is rounded. Byte 0 holds the
// sign in its top bit and the exponent plus 63 in the rest; bytes 9 down to 1 hold 18 digits, the
// highest first. With 0x41 in byte 0, 0x12 in byte 9, 0x50 in byte 8 and zeros elsewhere, the
// digits shrink to 125 and x is 2, which gives 12.5.
std::string exactDecimal(const std::uint8_t* b) {
  if (b[0] == 0) return "0";
  std::string digits;
  for (int i = 9; i >= 1; --i) {
    const int hi = b[i] >> 4, lo = b[i] & 0x0F;
    // A damaged image (a nibble above 9) reads as zero, as everywhere else.
    if (hi > 9 || lo > 9) return "0";
    digits += static_cast<char>('0' + hi);
    digits += static_cast<char>('0' + lo);
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  std::size_t lead = 0;
  while (lead < digits.size() && digits[lead] == '0') ++lead;
  // Catches digits that were all zero, whatever the sign and exponent, so that "-0" is never
  // written.
  if (lead == digits.size()) return "0";
  // value = 0.d1d2...d18 x 10^x
  int x = (b[0] & 0x7F) - 63;
  // Each leading zero dropped moves the point one place: 0.0125 x 10^3 becomes 0.125 x 10^2.
  digits.erase(0, lead);
  x -= static_cast<int>(lead);
  std::string out = (b[0] & 0x80) ? "-" : "";
  const int n = static_cast<int>(digits.size());
  // Zeros fill the gap when the point falls outside the digits: 5 with x -1 gives 0.05, and 12
  // with x 4 gives 1200.
  if (x <= 0) {
    out += "0." + std::string(static_cast<std::size_t>(-x), '0') + digits;
  } else if (x >= n) {
    out += digits + std::string(static_cast<std::size_t>(x - n), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(x)) + "." +
           digits.substr(static_cast<std::size_t>(x));
  }
  return out;
}

namespace {

// Days from 1 January 1970 to a proleptic Gregorian date.
void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  // Counts from 1 March of year 0 instead, so that years start in March and the leap day comes
  // last. For 1 January 1970 z becomes 719468: era 4, day 135080 in it, year 369 of it, day 306 of
  // that year. That is month 1, day 1, and the last step turns 1969 into 1970.
  z += 719468;
  // An era is 400 years, or 146097 days. The adjustment rounds down for negative days, where plain
  // division would round towards zero: -1 belongs to era -1.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, and each run of five from there has 153 days. January and
  // February come out as 10 and 11 and belong to the next calendar year.
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

Value dateFromUnixDays(std::int64_t days) {
  std::int64_t y = 0;
  unsigned m = 0, d = 0;
  civilFromDays(days, y, m, d);
  char buf[48];
  if (y <= 0)  // year 0 is 1 BC
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u BC", static_cast<long long>(1 - y), m, d);
  else
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
  return std::string(buf);
}

// 1 January 1600 and 1 January 1900 counted from 1 January 1970.
constexpr std::int64_t kUnixDayOf1600 = -135140;
// 70 years of 365 days and 17 leap days make 25567, as 1900 itself is not a leap year.
constexpr std::int64_t kUnixDayOf1900 = -25567;

template <std::size_t N>
Value text(const PString<N>& s) {
  return platform::cp437ToUtf8(s.view());
}

Value money(const BcdReal& v) { return exactDecimal(v.bytes()); }

Value timeOfDay(std::int32_t t) {
  // The value counts seconds from midnight: 52200 gives 14:30:00 and 90000 gives 25:00:00. A
  // negative one is overwritten below with a text that is no time of day either.
  if (t == kNoTime) return std::nullopt;
  // Past midnight is no time of day: the database refuses it and the record waits aside.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t / 3600, (t / 60) % 60, t % 60);
  if (t < 0) std::snprintf(buf, sizeof buf, "%d seconds", t);
  return std::string(buf);
}

Value integer(long long v) { return std::to_string(v); }

std::string trimmedKey(const tables::TableRule& rule, const std::uint8_t* image) {
  return platform::cp437ToUtf8(tables::trimControls(rule.keyOf(image, 1).view()));
}

// A record is live when its first four bytes are zero; anything else there marks it deleted. An
// all-zero image would pass as live, so rowsOf drops those before asking.
bool liveImage(std::span<const std::uint8_t> image) {
  return image.size() >= 4 && image[0] == 0 && image[1] == 0 && image[2] == 0 && image[3] == 0;
}

// The columns every row has: shop, keys, [record], epoch, seq, deleted_at.
Row lead(const std::string& shop, std::vector<Value> keys, const std::int32_t* record, Version v,
         bool deleted, const std::string& now) {
  // A deleted row keeps its values and gets now as deleted_at. A null record leaves out the record
  // column and must go with a table whose mirrorsFile is false, or the later values shift by one
  // column.
  Row r{shop};
  for (Value& k : keys) r.push_back(std::move(k));
  if (record) r.push_back(integer(*record));
  r.push_back(integer(static_cast<long long>(v.epoch)));
  r.push_back(integer(static_cast<long long>(v.seq)));
  r.push_back(deleted ? Value(now) : Value());
  return r;
}

void append(Row& r, std::initializer_list<Value> values) {
  for (const Value& v : values) r.push_back(v);
}

// Looks at the raw bytes, so anything left in the line, even a quantity alone, keeps it present.
bool emptyPartsLine(const ro::PartsLine& l) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&l);
  for (std::size_t i = 0; i < sizeof l; ++i)
    if (p[i]) return false;
  return true;
}

// What the part's 30-day history holds, whatever days its slots stand for.
long long soldIn30Days(const parts::PartRecord& p) {
  long long sum = 0;
  for (int slot = 1; slot <= parts::kHistorySlots; ++slot) sum += p.historySold(slot);
  return sum;
}

}  // namespace

Value isoDate(std::int64_t dayNumber1600) {
  if (dayNumber1600 == kNoDate) return std::nullopt;
  return dateFromUnixDays(dayNumber1600 + kUnixDayOf1600);
}

// A part, reorder or ledger record gives one row; a repair order gives its own row and one for
// each parts and labor line. The result is empty for a name without a rule, an image of the wrong
// length or a slot never written. A deleted record still gives its rows, with deleted_at set.
std::vector<RowsOfRecord> rowsOf(const std::string& shop, const std::string& baseName,
                                 std::int32_t record, std::span<const std::uint8_t> image,
                                 Version v, const std::string& now) {
  std::vector<RowsOfRecord> out;
  const tables::TableRule* rule = tables::tableRuleFor(baseName);
  if (!rule || image.size() != static_cast<std::size_t>(rule->recordLength)) return out;
  // A slot never written (all zero) holds nothing to copy.
  if (std::all_of(image.begin(), image.end(), [](std::uint8_t b) { return b == 0; })) return out;
  const bool deleted = !liveImage(image);

  if (rule == &tables::roFileRule()) {
    ro::RepairOrder o;
    std::memcpy(&o, image.data(), sizeof o);
    const std::string ro = trimmedKey(*rule, image.data());
    RowsOfRecord orders{&repairOrdersTable(), {}};
    Row r = lead(shop, {ro}, &record, v, deleted, now);
    append(r, {text(o.Vin), text(o.Mileage), text(o.Mechanic), text(o.License),
               text(o.ModelYear), text(o.MakeModel), text(o.WrittenBy),
               isoDate(o.FirstUseDate), text(o.LastName), text(o.FirstName),
               text(o.MiddleInitial), text(o.Address), text(o.City), text(o.State), text(o.Zip),
               text(o.HomePhone), text(o.BusinessPhone), isoDate(o.DueDate),
               timeOfDay(o.TimePromised), text(o.Notes), text(o.BusinessExt),
               money(o.PartsCostTotal), money(o.PartsSubtotal), money(o.OilQuarts),
               money(o.OilPerQuart), money(o.OilAmount), money(o.AtfQuarts),
               money(o.AtfPerQuart), money(o.AtfAmount), money(o.AntiFreezeGallons),
               money(o.AntiFreezePerGallon), money(o.AntiFreezeAmount), money(o.ShopSupplies),
               money(o.InspectionFee), money(o.WasteCharge), money(o.LaborSubtotal),
               money(o.Sublet), money(o.Towing), money(o.StateTax), money(o.FederalTax),
               money(o.Total), text(o.ReservedCode)});
    // The flag stays true for a deleted order, whereas on the line rows below it is false when the
    // line is absent.
    orders.rows.push_back({std::move(r), true});
    out.push_back(std::move(orders));

    RowsOfRecord parts{&partsLinesTable(), {}};
    for (int i = 0; i < ro::kPartsLines; ++i) {
      const ro::PartsLine& l = o.Parts[i];
      const bool present = !deleted && !emptyPartsLine(l);
      Row pr = lead(shop, {ro, integer(i + 1)}, nullptr, v, !present, now);
      append(pr, {money(l.Qty), text(l.PartNumber), text(l.Description), money(l.UnitCost),
                  money(l.UnitRetail)});
      parts.rows.push_back({std::move(pr), present});
    }
    out.push_back(std::move(parts));

    RowsOfRecord labor{&laborLinesTable(), {}};
    for (int i = 0; i < ro::kLaborLines; ++i) {
      const ro::LaborLine& l = o.Labor[i];
      // Either a text or a charge is enough, so a charge without a procedure still counts as a
      // line.
      const bool present = !deleted && (!l.Procedure.empty() || !l.Charge.isZero());
      Row lr = lead(shop, {ro, integer(i + 1)}, nullptr, v, !present, now);
      append(lr, {text(l.Procedure), money(l.Charge)});
      labor.rows.push_back({std::move(lr), present});
    }
    out.push_back(std::move(labor));
  } else if (rule == &tables::partsRule()) {
    parts::PartRecord p;
    std::memcpy(&p, image.data(), sizeof p);
    RowsOfRecord rows{&partsTable(), {}};
    Row r = lead(shop, {trimmedKey(*rule, image.data())}, &record, v, deleted, now);
    append(r, {Value(p.OnReorderList ? "true" : "false"), text(p.Location),
               text(p.PartDescription), integer(p.OnHand), integer(p.ReorderQty),
               integer(p.AlertQty), money(p.WholesalePrice), money(p.RetailPrice),
               money(p.CostPrice), money(p.DefaultDiscount), integer(soldIn30Days(p))});
    rows.rows.push_back({std::move(r), true});
    out.push_back(std::move(rows));
  } else if (rule == &tables::ledgerRule()) {
    tables::LedgerEntry e;
    std::memcpy(&e, image.data(), sizeof e);
    static const char* const kinds[] = {"", "ro", "ro-adjust", "receipt"};
    // The range check guards the index: a kind outside 1 to 3 gives an empty text.
    const char* kind = e.Kind >= 1 && e.Kind <= 3 ? kinds[e.Kind] : "";
    RowsOfRecord rows{&ledgerTable(), {}};
    Row r = lead(shop,
                 {std::string(1, tables::ledgerGroupOf(e.kind())), text(e.Number),
                  integer(e.Sequence)},
                 &record, v, deleted, now);
    append(r, {Value(kind), isoDate(e.BilledDate), timeOfDay(e.BilledTime), text(e.Customer),
               text(e.Vin), text(e.License), text(e.Writer), text(e.Mechanic), money(e.Parts),
               money(e.PartsCost), money(e.Lube), money(e.ShopSupplies), money(e.Inspection),
               money(e.WasteCharge), money(e.Labor), money(e.Sublet), money(e.Towing)});
    for (const auto& tax : e.Taxes)
      for (const tables::LedgerTaxBase& b : tax) append(r, {money(b.Rate), money(b.Base), money(b.Tax)});
    append(r, {money(e.StateTax), money(e.FederalTax), money(e.Total)});
    rows.rows.push_back({std::move(r), true});
    out.push_back(std::move(rows));
  } else if (rule == &tables::reorderRule()) {
    parts::ReorderRecord p;
    std::memcpy(&p, image.data(), sizeof p);
    RowsOfRecord rows{&reordersTable(), {}};
    Row r = lead(shop, {trimmedKey(*rule, image.data())}, &record, v, deleted, now);
    // The cast reads DateListed as 0 to 65535 days from 1 January 1900, so a count past 32767 does
    // not turn negative: 40000 gives 2009-07-08. No value stands for NULL here; 0 gives
    // 1900-01-01.
    append(r, {text(p.ReorderDescription),
               dateFromUnixDays(kUnixDayOf1900 + static_cast<std::uint16_t>(p.DateListed)),
               integer(p.ReorderLevel)});
    rows.rows.push_back({std::move(r), true});
    out.push_back(std::move(rows));
  }
  return out;
}

}  // namespace ferrolin::sync
