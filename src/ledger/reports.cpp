/*
 * Builds four plain-text reports on a period from a list of ledger entries. periodReports picks
 * the period's entries once and hands the same list to salesByDay, taxCollected, byStaff and
 * partsMargin, which add up amounts and return a title with finished lines. Repair orders and
 * adjustments go together as orders, receipts as counter sales; an adjustment adds its differences
 * but is not counted as a bill. Columns have fixed widths, so a heading and the figures under it
 * must change together. The order of the entries does not matter, because the reports group
 * through sorted containers or plain sums.
 */
#include "ledger/reports.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <tuple>

#include "values/text.h"

namespace ferrolin::ledger {

namespace {

constexpr int kMoney = 11;  // "-123,456.78" fits; wider amounts widen the line

std::string m(const BcdReal& v, int width = kMoney) {
  return v.toText(width, 2);
}

std::string count(long n, int width) {
  return padLeft(std::to_string(n), static_cast<std::size_t>(width));
}

// A column heading right-aligned over an amount column.
std::string col(const char* heading, int width = kMoney) {
  return padLeft(heading, static_cast<std::size_t>(width));
}

std::string usDate(DayNumber d) {
  return dateToPicture("mm/dd/yyyy", d);
}

BcdReal taxes(const LedgerEntry& e) {
  return e.StateTax + e.FederalTax;
}

// An adjustment passes as an order because it holds the differences of one. Code that counts bills
// has to test the kind as well.
bool isOrder(const LedgerEntry& e) {
  return e.kind() != LedgerKind::receipt;
}

// ---- sales by day ------------------------------------------------------------------------

struct DaySales {
  long orders = 0, receipts = 0;
  BcdReal roSales, counterSales, tax, total;
  // A repair order of 106.00 with 6.00 tax and an adjustment of -10.60 with -0.60 tax leave orders
  // at 1, roSales at 90.00, tax at 5.40 and total at 95.40.
  void add(const LedgerEntry& e) {
    if (isOrder(e)) {
      if (e.kind() == LedgerKind::repairOrder) ++orders;
      roSales += e.Total - taxes(e);
    } else {
      ++receipts;
      counterSales += e.Total - taxes(e);
    }
    tax += taxes(e);
    total += e.Total;
  }
  std::string line(const std::string& label) const {
    // The widths 12, 6, 11, 9, 11, 11 and 12 repeat those of the heading in salesByDay and add up
    // to its 72 dashes.
    return padRight(label, 12) + count(orders, 6) + m(roSales) + count(receipts, 9) +
           m(counterSales) + m(tax) + m(total, 12);
  }
};

Report salesByDay(const std::vector<LedgerEntry>& entries) {
  Report r{"SALES BY DAY", {}};
  r.lines.push_back(padRight("Day", 12) + col("Orders", 6) + col("RO Sales") + col("Receipts", 9) +
                    col("Counter") + col("Tax") + col("Total", 12));
  r.lines.push_back(std::string(72, '-'));
  // The map puts the days in date order; a day without entries gets no line.
  std::map<DayNumber, DaySales> days;
  DaySales all;
  for (const LedgerEntry& e : entries) {
    // An adjustment counts on the day it was billed itself, not on the day of the first bill.
    days[e.BilledDate.get()].add(e);
    all.add(e);
  }
  for (const auto& [day, sales] : days) r.lines.push_back(sales.line(usDate(day)));
  r.lines.push_back(std::string(72, '-'));
  r.lines.push_back(all.line("Period"));
  r.lines.push_back(
      "Sales are before tax; orders count first bills, adjustments add their amounts.");
  const std::string gaps = receiptGaps(entries);
  r.lines.push_back("Receipt numbers taken but not printed: " + (gaps.empty() ? "none" : gaps));
  return r;
}

// ---- tax collected -------------------------------------------------------------------------

constexpr const char* kTaxNames[tables::kTaxKinds] = {"State", "Federal"};
constexpr const char* kBaseNames[tables::kTaxBases] = {"Parts and lube", "Labor", "Towing",
                                                       "Waste disposal"};

struct TaxLine {
  BcdReal taxable, untaxed, tax;
};

std::string rateText(const BcdReal& rate) {
  return rate.toText(7, 3) + "%";
}

Report taxCollected(const std::vector<LedgerEntry>& entries) {
  Report r{"TAX COLLECTED", {}};
  r.lines.push_back(padRight("Tax", 9) + padRight("Computed on", 20) + col("Rate", 8) +
                    col("Taxable") + col("Untaxed") + col("Tax"));
  r.lines.push_back(std::string(72, '-'));
  for (int k = 0; k < tables::kTaxKinds; ++k) {
    // Kept in the order of the bases, then by rate; the never-taxed amounts last.
    std::map<std::tuple<int, std::string, std::string>, TaxLine> lines;
    BcdReal gross, billed, neverTaxed;
    TaxLine sum;
    for (const LedgerEntry& e : entries) {
      // Both taxes come off, so the gross is the same in the state and the federal section.
      gross += e.Total - taxes(e);
      billed += k == tables::kStateTax ? e.StateTax : e.FederalTax;
      if (isOrder(e)) {
        for (int b = 0; b < tables::kTaxBases; ++b) {
          const tables::LedgerTaxBase& t = e.Taxes[k][b];
          // Looking up a key in the map creates it, so without this test an order's unused bases
          // would print as lines of zeros.
          if (t.Base.isZero() && t.Tax.isZero()) continue;
          // The index leads the key so that lines follow the bases and not the alphabet. The rate
          // sorts as text, which works because it is padded: a blank comes before a digit, so
          // 6.250% stands before 10.000%. Rates equal to three decimals share a line.
          TaxLine& l = lines[{b, kBaseNames[b], rateText(t.Rate)}];
          (t.Rate.isZero() ? l.untaxed : l.taxable) += t.Base;
          l.tax += t.Tax;
        }
        neverTaxed += e.Sublet + e.Inspection;
      } else {
        const tables::LedgerTaxBase& t = e.Taxes[k][0];
        if (e.Parts.isZero() && t.Tax.isZero()) continue;
        // kTaxBases is one past the last base index, which puts counter sales after the order
        // lines.
        TaxLine& l = lines[{tables::kTaxBases, "Counter sales", rateText(t.Rate)}];
        // At a zero rate the whole parts amount is untaxed; otherwise the part beyond the taxed
        // base is. Parts of 50.00 with a base of 40.00 give 40.00 taxable and 10.00 untaxed.
        if (t.Rate.isZero()) {
          l.untaxed += e.Parts;
        } else {
          l.taxable += t.Base;
          l.untaxed += e.Parts - t.Base;
        }
        l.tax += t.Tax;
      }
    }
    for (const auto& [key, l] : lines) {
      r.lines.push_back(padRight(kTaxNames[k], 9) + padRight(std::get<1>(key), 20) +
                        std::get<2>(key) + m(l.taxable) + m(l.untaxed) + m(l.tax));
      sum.taxable += l.taxable;
      sum.untaxed += l.untaxed;
    }
    // Kept out of the map because these amounts have no rate. Eight blanks fill the rate column,
    // and the amount still has to go into the untaxed sum.
    if (!neverTaxed.isZero()) {
      r.lines.push_back(padRight(kTaxNames[k], 9) + padRight("Sublet, inspection", 20) +
                        std::string(8, ' ') + m(BcdReal()) + m(neverTaxed) + m(BcdReal()));
      sum.untaxed += neverTaxed;
    }
    // 37 is the tax, base and rate columns together (9 + 20 + 8), so the sums stand under their
    // amounts. The last figure is the tax from the bills, not the sum of the lines above.
    r.lines.push_back(padRight(std::string(kTaxNames[k]) + " tax billed", 37) + m(sum.taxable) +
                      m(sum.untaxed) + m(billed));
    r.lines.push_back(padRight("         Gross sales before tax", 37) + m(gross));
    r.lines.push_back("");
  }
  r.lines.push_back("Each line's tax is computed on its amount; the tax billed is the bills' own,");
  r.lines.push_back("rounded to the cent on each bill.");
  return r;
}

// ---- writers, mechanics and sales persons ---------------------------------------------------

struct StaffLine {
  long orders = 0;  // first bills (orders, or receipts)
  BcdReal labor, parts;
};

std::string who(const PString<20>& name) {
  // Entries without a name share one row, so what was billed on them still shows.
  return name.empty() ? "(none)" : name.str();
}

Report byStaff(const std::vector<LedgerEntry>& entries) {
  Report r{"BY WRITER AND MECHANIC", {}};
  std::map<std::string, StaffLine> writers, mechanics, sellers;
  for (const LedgerEntry& e : entries) {
    auto add = [&](StaffLine& l) {
      // Counts receipts as well as first repair orders; an adjustment changes the amounts alone.
      if (e.kind() != LedgerKind::adjustment) ++l.orders;
      l.labor += e.Labor;
      l.parts += e.Parts;
    };
    if (isOrder(e)) {
      // One order goes into both tables, so the writers' and the mechanics' amounts are the same
      // money and must not be added together.
      add(writers[who(e.Writer)]);
      add(mechanics[who(e.Mechanic)]);
    } else {
      // On a receipt the Mechanic field is reported as the sales person.
      add(sellers[who(e.Mechanic)]);
    }
  }
  // The labor flag picks the heading and the columns alike; without it the labor column is left
  // out of both.
  auto table = [&](const char* heading, const std::map<std::string, StaffLine>& rows, bool labor) {
    r.lines.push_back(padRight(heading, 20) + (labor
                                                   ? col("Orders", 8) + col("Labor") + col("Parts")
                                                   : col("Receipts", 8) + col("Parts")));
    r.lines.push_back(std::string(50, '-'));
    for (const auto& [name, l] : rows)
      r.lines.push_back(padRight(name, 20) + count(l.orders, 8) +
                        (labor ? m(l.labor) : std::string()) + m(l.parts));
    if (rows.empty()) r.lines.push_back("(nothing billed)");
    r.lines.push_back("");
  };
  table("Service writer", writers, true);
  table("Mechanic", mechanics, true);
  table("Sales person", sellers, false);
  return r;
}

// ---- parts margin ------------------------------------------------------------------------

Report partsMargin(const std::vector<LedgerEntry>& entries) {
  Report r{"PARTS MARGIN", {}};
  r.lines.push_back(std::string(20, ' ') + col("Billed") + col("Cost") + col("Margin") +
                    col("Margin %", 10));
  r.lines.push_back(std::string(62, '-'));
  BcdReal billed[2], cost[2];
  for (const LedgerEntry& e : entries) {
    // Slot 0 gathers repair orders with their adjustments, slot 1 the receipts.
    const int i = isOrder(e) ? 0 : 1;
    billed[i] += e.Parts;
    cost[i] += e.PartsCost;
  }
  auto line = [&](const char* label, const BcdReal& b, const BcdReal& c) {
    const BcdReal margin = b - c;
    // With nothing billed the percentage stays blank, which also avoids dividing by zero. Billed
    // 150.00 at a cost of 90.00 leaves 60.00, and 60.00 * 100 / 150.00 prints as 40.0%.
    const std::string pct =
        b.isZero() ? std::string(10, ' ') : (margin * BcdReal::fromInt(100) / b).toText(9, 1) + "%";
    r.lines.push_back(padRight(label, 20) + m(b) + m(c) + m(margin) + pct);
  };
  line("Repair orders", billed[0], cost[0]);
  line("Counter", billed[1], cost[1]);
  r.lines.push_back(std::string(62, '-'));
  // The percentage is worked out from the summed amounts; averaging the two above would ignore how
  // much each side billed.
  line("Total", billed[0] + billed[1], cost[0] + cost[1]);
  return r;
}

}  // namespace

std::string receiptGaps(const std::vector<LedgerEntry>& entries) {
  // The set sorts the numbers and drops repeats, so the walk below sees them rising, whatever the
  // order of the entries.
  std::set<long long> numbers;
  for (const LedgerEntry& e : entries)
    if (e.kind() == LedgerKind::receipt) numbers.insert(std::atoll(e.Number.str().c_str()));
  std::string out;
  // A gap needs a receipt on both sides, so numbers missing before the lowest or after the highest
  // are not reported.
  if (numbers.size() < 2) return out;
  long long prev = *numbers.begin();
  for (long long n : numbers) {
    // Receipts 5, 6, 9 and 11 give "7-8, 10": at 9, prev is 6, so the gap runs from 7 to 8; at 11
    // it is the single number 10, printed without a range.
    if (n > prev + 1) {
      out += (out.empty() ? "" : ", ") + std::to_string(prev + 1);
      if (n - 1 > prev + 1) out += "-" + std::to_string(n - 1);
    }
    prev = n;
  }
  return out;
}

std::string periodText(const Period& p) {
  return usDate(p.from) + " to " + usDate(p.to);
}

std::vector<Report> periodReports(const std::vector<LedgerEntry>& all, const Period& period) {
  // The list passed in may reach beyond the period; entries billed on its first and last day are
  // kept.
  std::vector<LedgerEntry> entries;
  for (const LedgerEntry& e : all)
    if (period.contains(e.BilledDate.get())) entries.push_back(e);
  return {salesByDay(entries), taxCollected(entries), byStaff(entries), partsMargin(entries)};
}

}  // namespace ferrolin::ledger
