/*
 * Turns ledger entries into CSV or IIF text, and reads and writes the two small text formats that
 * go with the IIF. csvExport and iifExport each build one string from the entries in the order
 * given, passing the entries' texts through an escaping helper and the amounts through one shared
 * formatter. parseAccounts fills the account names that iifExport posts to, so it has to run first
 * for the settings to count. parseBatches and batchLine are the two directions of one line format
 * and must change together. The functions work on strings alone and keep no state between calls; a
 * parse error comes back as false with a message naming the line.
 */
#include "ledger/export.h"

#include <cstdlib>

#include "platform/cp437.h"
#include "values/datetime.h"

namespace ferrolin::ledger {

namespace {

// Both exports print amounts through this, so a change of the decimals shows in the CSV and the
// IIF alike.
std::string money(const BcdReal& v) {
  return v.toText(0, 2);
}

// The lube block of the entry screen: lube, shop supplies, inspection and waste.
BcdReal lubeBlock(const LedgerEntry& e) {
  return e.Lube + e.ShopSupplies + e.Inspection + e.WasteCharge;
}

std::string csvText(std::string_view cp437) {
  std::string t = platform::cp437ToUtf8(cp437);
  // The apostrophe goes on before the test for quoting, so that it ends up inside the quotes:
  // =A1,B1 comes out as "'=A1,B1".
  if (!t.empty() && (t[0] == '=' || t[0] == '+' || t[0] == '-' || t[0] == '@')) t = "'" + t;
  if (t.find_first_of(",\"\r\n") == std::string::npos) return t;
  std::string q = "\"";
  for (char c : t) {
    // A quote within the text is written twice, which is how CSV tells it from the closing one.
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

// A text field of the IIF: printable ASCII only (tabs and line ends would split the record,
// quotes open a quoted field).
std::string iifText(std::string_view cp437) {
  std::string t;
  for (char c : cp437) {
    // A plain char may be signed, and then codes from 0x80 up would be negative and miss the test
    // below. One character comes out for each byte that goes in.
    const auto b = static_cast<std::uint8_t>(c);
    char a = b >= 0x80 ? platform::cp437ToAscii(b) : c;
    if (a == '"') a = '\'';
    if (a < 32 || a == 127) a = ' ';
    t += a;
  }
  return t;
}

std::string usDate(DayNumber d) {
  return dateToPicture("mm/dd/yyyy", d);
}

// Narrows the view in place. The carriage return is taken off the end only, which lets settings
// lines ending in CR LF read like those ending in LF.
void trimmed(std::string_view& s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
}

}  // namespace

std::string csvExport(const std::vector<LedgerEntry>& entries) {
  std::string out =
      "kind,number,billed,customer,vin,writer,mechanic,parts,parts_cost,lube,labor,sublet,"
      "towing,state_tax,federal_tax,total,time,sequence,license\r\n";
  for (const LedgerEntry& e : entries) {
    // These 19 fields must stay in the order of the names in the header line; nothing but their
    // position ties a value to its column.
    const std::string fields[] = {kindName(e.kind()),
                                  csvText(e.Number.view()),
                                  isoDate(e.BilledDate.get()),
                                  csvText(e.Customer.view()),
                                  csvText(e.Vin.view()),
                                  csvText(e.Writer.view()),
                                  csvText(e.Mechanic.view()),
                                  money(e.Parts),
                                  money(e.PartsCost),
                                  money(lubeBlock(e)),
                                  money(e.Labor),
                                  money(e.Sublet),
                                  money(e.Towing),
                                  money(e.StateTax),
                                  money(e.FederalTax),
                                  money(e.Total),
                                  timeToPicture("hh:mm:ss", e.BilledTime.get()),
                                  std::to_string(e.Sequence.get()),
                                  csvText(e.License.view())};
    for (std::size_t i = 0; i < std::size(fields); ++i) out += (i ? "," : "") + fields[i];
    out += "\r\n";
  }
  return out;
}

namespace {

// The next line of text (its line end not included), taken off the front; false at the end.
bool takeLine(std::string_view& text, std::string_view& line) {
  if (text.empty()) return false;
  // Without a line feed the rest of the text is the last line, and the text becomes empty so that
  // the next call returns false. A text ending in a line feed gives no extra empty line.
  const std::size_t nl = text.find('\n');
  line = text.substr(0, nl);
  text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
  return true;
}

}  // namespace

// Changes the accounts line by line: those the text does not mention keep their value, a repeated
// key takes its last one, and on false the lines before the bad one have already been applied.
bool parseAccounts(std::string_view text, IifAccounts& a, std::string& error) {
  int lineNo = 0;
  std::string_view line;
  while (takeLine(text, line)) {
    // Counted before blank and comment lines are skipped, so an error names the line's real place
    // in the text, from 1.
    ++lineNo;
    trimmed(line);
    if (line.empty() || line.front() == '#') continue;
    // The first = divides the line, so an account name may hold one itself: parts=A=B sets the
    // name A=B.
    const std::size_t eq = line.find('=');
    const std::string where = "line " + std::to_string(lineNo) + ": ";
    if (eq == std::string_view::npos) {
      error = where + "not key=Account Name";
      return false;
    }
    std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
    trimmed(key);
    trimmed(value);
    std::string* slot = key == "receivable"    ? &a.receivable
                        : key == "parts"       ? &a.parts
                        : key == "labor"       ? &a.labor
                        : key == "other"       ? &a.other
                        : key == "state_tax"   ? &a.stateTax
                        : key == "federal_tax" ? &a.federalTax
                        : key == "rounding"    ? &a.rounding
                                               : nullptr;
    if (!slot) {
      error = where + "unknown account \"" + std::string(key) + "\"";
      return false;
    }
    // The accounting program's account names are 1 to 31 characters, without tabs.
    if (value.empty() || value.size() > 31 || value.find_first_of("\t\"") != std::string::npos) {
      error = where + "the account name must be 1 to 31 characters, without tabs or quotes";
      return false;
    }
    *slot = std::string(value);
  }
  return true;
}

std::string iifExport(const std::vector<LedgerEntry>& entries, const IifAccounts& a) {
  std::string out =
      "!TRNS\tTRNSID\tTRNSTYPE\tDATE\tACCNT\tNAME\tAMOUNT\tDOCNUM\tMEMO\r\n"
      "!SPL\tSPLID\tTRNSTYPE\tDATE\tACCNT\tNAME\tAMOUNT\tDOCNUM\tMEMO\r\n"
      "!ENDTRNS\r\n";
  for (const LedgerEntry& e : entries) {
    // An adjustment that lowers a bill has a negative total and goes out as a credit memo, its
    // rows keeping the signs as computed.
    const std::string type = e.Total.isNegative() ? "CREDIT MEMO" : "INVOICE";
    const std::string date = usDate(e.BilledDate.get());
    const std::string name = iifText(e.Customer.view());
    std::string doc = iifText(e.Number.view());
    // Adjustments share the number of their repair order, so the sequence tells the documents
    // apart: number 1042 with sequence 2 becomes 1042-2.
    if (e.kind() == LedgerKind::adjustment) doc += "-" + std::to_string(e.Sequence.get());
    // The ID column stays empty, hence the two tabs after the tag. The rest follows the !TRNS and
    // !SPL header lines and has to change with them.
    auto row = [&](const char* tag, const std::string& account, const BcdReal& amount,
                   const std::string& memo) {
      out += std::string(tag) + "\t\t" + type + "\t" + date + "\t" + account + "\t" + name + "\t" +
             money(amount) + "\t" + doc + "\t" + memo + "\r\n";
    };
    const BcdReal other =
        e.Lube + e.ShopSupplies + e.Inspection + e.WasteCharge + e.Sublet + e.Towing;
    // Has to hold exactly the amounts the SPL rows post. One with a row but missing here would be
    // posted twice, the second time within the rounding. With a total of 106.01, parts 60.00,
    // labor 40.00 and state tax 6.00, split is 106.00 and the rounding row -0.01, which brings the
    // block to 0.00.
    const BcdReal split = e.Parts + e.Labor + other + e.StateTax + e.FederalTax;
    const std::string memo = e.kind() == LedgerKind::receipt      ? "Counter receipt"
                             : e.kind() == LedgerKind::adjustment ? "Repair order adjustment"
                                                                  : "Repair order";
    row("TRNS", a.receivable, e.Total, memo);
    // Income and tax are credits: negative, so that the block adds up to 0.00.
    if (!e.Parts.isZero()) row("SPL", a.parts, -e.Parts, "Parts");
    if (!e.Labor.isZero()) row("SPL", a.labor, -e.Labor, "Labor");
    if (!other.isZero()) row("SPL", a.other, -other, "Lube, supplies, fees, sublet, towing");
    if (!e.StateTax.isZero()) row("SPL", a.stateTax, -e.StateTax, "State tax");
    if (!e.FederalTax.isZero()) row("SPL", a.federalTax, -e.FederalTax, "Federal tax");
    // Each amount was rounded to the cent as printed; the total was rounded once.
    if (const BcdReal diff = e.Total - split; !diff.isZero())
      row("SPL", a.rounding, -diff, "Rounding");
    out += "ENDTRNS\r\n";
  }
  return out;
}

bool parseBatches(std::string_view text, std::vector<ExportBatch>& batches, std::string& error) {
  // On false the batches before the bad line stay in the list, so the caller has to go by the
  // return value.
  batches.clear();
  int lineNo = 0;
  std::string_view line;
  while (takeLine(text, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    std::vector<std::string> f;
    // Empty fields are kept, so four tabs give five fields even when the last one is empty.
    for (std::size_t at = 0;;) {
      const std::size_t tab = line.find('\t', at);
      f.emplace_back(
          line.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at));
      if (tab == std::string_view::npos) break;
      at = tab + 1;
    }
    char* end = nullptr;
    const long n = f.empty() ? 0 : std::strtol(f[0].c_str(), &end, 10);
    // strtol stops at the first character that does not belong to the number, so anything but the
    // terminator at end means trailing text: 12x is refused.
    if (f.size() != 5 || f[0].empty() || *end != '\0' || n < 1) {
      error = "line " + std::to_string(lineNo) + " is not a batch";
      return false;
    }
    ExportBatch b;
    b.number = static_cast<int>(n);
    b.madeAt = f[1];
    b.from = f[2];
    b.to = f[3];
    // An empty field gives a batch without keys. For "K1,K2" the first key ends at position 2, at
    // moves to 3, and K2 runs to the end.
    for (std::size_t at = 0; at < f[4].size();) {
      const std::size_t comma = f[4].find(',', at);
      b.keys.push_back(
          f[4].substr(at, comma == std::string::npos ? std::string::npos : comma - at));
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    batches.push_back(std::move(b));
  }
  return true;
}

std::string batchLine(const ExportBatch& b) {
  std::string keys;
  // Keys must hold no comma, tab or line end, and the other texts no tab or line end, for
  // parseBatches to read back the same batch.
  for (const std::string& k : b.keys) keys += (keys.empty() ? "" : ",") + k;
  return std::to_string(b.number) + "\t" + b.madeAt + "\t" + b.from + "\t" + b.to + "\t" + keys +
         "\n";
}

}  // namespace ferrolin::ledger
