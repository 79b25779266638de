// The mechanics order and the customer repair order as they reach the printer, compared byte
// for byte with printouts kept in data/; the parts they take out of stock; a printer that
// fails in the middle; a spooler command as the printer.
//
// The kept printouts are text: each line is one printed line (CR LF on the printer) and a
// printer code is written {n}, its byte value; everything else stands as it is printed,
// trailing blanks included.
#include "printing/repair_order_printouts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../parts/parts_support.h"
#include "ledger/ledger.h"
#include "parts/partsfiles.h"
#include "parts/records.h"
#include "platform/keys.h"
#include "printers/port.h"
#include "prompts/printer_output.h"
#include "repairorders/repair_order.h"
#include "repairorders/totals.h"
#include "support/file_bytes.h"
#include "tables/ledger_record.h"

namespace ferrolin::printing {
namespace {

using testing_support::readFile;
using testing_support::writeFile;

BcdReal amount(const char* text) {
  return BcdReal::fromText(text).value;
}

// A repair order with something in every part: parts (one without a part number), labor (one
// without a procedure), lubricants, fees, sublet, a towing charge too wide for its picture and
// both taxes.
ro::TaxFractions fullOrderRates() {
  ro::TaxFractions f;
  f.partsState = amount("0.065");
  f.laborState = amount("0.05");
  f.partsFederal = amount("0.01");
  f.towingFederal = amount("0.001");
  return f;
}

void recompute(ro::RepairOrder& r) {
  ro::computePartsSums(r);
  ro::computeLube(r);
  ro::computeLaborSubtotal(r);
  ro::computeTaxesAndTotal(r, fullOrderRates());
}

ro::RepairOrder fullOrder() {
  ro::RepairOrder r = ro::newRepairOrder();
  r.RoNumber = "100234";
  r.Mechanic = "JIM";
  r.Vin = "1FTEF14N9RLA1234";  // 16 characters: printed and kept padded to 17
  r.Mileage = "45678";
  r.License = "ABC1234";
  r.ModelYear = "94";
  r.MakeModel = "FORD F150 PICKUP";
  r.WrittenBy = "RB";
  r.FirstUseDate = dayNumberOf(3, 5, 1994);
  r.LastName = "JOHNSON";
  r.FirstName = "MARY";
  r.MiddleInitial = "K";
  r.Address = "1200 ELM STREET";
  r.City = "SPRINGFIELD";
  r.State = "IL";
  r.Zip = "62704";
  r.HomePhone = "(217) 555-0142";
  r.BusinessPhone = "(217) 555-0199";
  r.DueDate = dayNumberOf(7, 3, 1995);
  r.TimePromised = timeValue(16, 30, 0);
  r.Notes = "CUSTOMER WAITING";
  r.BusinessExt = "204";
  auto part = [&](int n, const char* qty, const char* no, const char* desc, const char* retail) {
    ro::PartsLine& l = r.Parts[n - 1];
    l.Qty = amount(qty);
    l.PartNumber = no;
    l.Description = desc;
    l.UnitRetail = amount(retail);
    l.UnitCost = amount("1.00");
  };
  part(1, "2", "3-BP1044", "BRAKE PADS FRONT", "34.95");
  part(2, "1", "3-RTR220", "ROTOR", "89.50");
  part(3, "4", "", "NO NUMBER", "5.00");
  part(5, "12", "12-SPARKPLUG1234567", "PLATINUM PLUG", "3.33");
  part(28, "1", "3-X", "LAST LINE", "1.00");
  auto labor = [&](int n, const char* text, const char* charge) {
    r.Labor[n - 1].Procedure = text;
    r.Labor[n - 1].Charge = amount(charge);
  };
  labor(1, "REPLACE FRONT BRAKE PADS AND ROTORS", "120.00");
  labor(2, "DIAGNOSE INTERMITTENT STALL AT IDLE, CHECK IAC VALVE", "45.50");
  labor(3, "", "30.00");
  labor(17, "ROAD TEST", "0");
  r.AntiFreezeGallons = amount("2");
  r.AntiFreezePerGallon = amount("8.95");
  r.OilQuarts = amount("5");
  r.OilPerQuart = amount("1.75");
  r.AtfQuarts = amount("3");
  r.AtfPerQuart = amount("2.10");
  r.ShopSupplies = amount("4.50");
  r.InspectionFee = amount("12.00");
  r.WasteCharge = amount("3.00");
  r.Sublet = amount("250.00");
  r.Towing = amount("12345.67");
  recompute(r);
  return r;
}

// What a quick write-up leaves: no middle initial, no phones, no dates, no labor, no taxes.
ro::RepairOrder sparseOrder() {
  ro::RepairOrder r = ro::newRepairOrder();
  r.RoNumber = "7";
  r.Vin = "JT2AE92E";
  r.LastName = "LEE";
  r.FirstName = "SAM";
  r.City = "DAYTON";
  r.State = "OH";
  r.BusinessPhone = "(   )    -    ";
  r.Parts[0].Qty = amount("1");
  r.Parts[0].PartNumber = "5-OF30";
  r.Parts[0].Description = "OIL FILTER";
  r.Parts[0].UnitRetail = amount("6.49");
  r.OilQuarts = amount("4");
  r.OilPerQuart = amount("1.50");
  ro::computePartsSums(r);
  ro::computeLube(r);
  ro::computeTaxesAndTotal(r, ro::TaxFractions{});
  return r;
}

void fullHeader(parts::PartsSettings& s) {
  s.HeaderWidth = 80;
  s.CompanyName = "RIVERSIDE AUTO REPAIR";
  s.CompanyAddress[0] = "455 INDUSTRIAL PKWY";
  s.CompanyAddress[1] = "BUILDING C";
  s.CompanyAddress[2] = "SUITE 4";
  s.CompanyCity = "SPRINGFIELD";
  s.CompanyState = "IL";
  s.CompanyZip = "62702";
  s.CompanyPhone = "(217) 555-0100";
  s.CompanyFax = "(217) 555-0101";
}

// Only some of the header: an empty name, address lines 2 and 3 and FAX.
void sparseHeader(parts::PartsSettings& s) {
  s.HeaderWidth = 60;
  s.CompanyAddress[0] = "9 MAIN ST";
  s.CompanyCity = "DAYTON";
  s.CompanyState = "OH";
  s.CompanyZip = "45402";
  s.CompanyPhone = "555-0188";
}

// Messages and codes: a lead-in of ESC, SI and ten zero bytes, a form feed among zeros at the
// end; message lines with gaps between them, one of them 120 characters long.
void withMessages(PrintedMessages& m) {
  m.MechanicsLeadIn[0] = 27;
  m.MechanicsLeadIn[1] = 15;
  m.MechanicsLeadOut[0] = 18;
  m.MechanicsLeadOut[11] = 12;
  m.MechanicsLines[1] = "KEEP THE CUSTOMER'S CAR CLEAN.";
  m.MechanicsLines[12] = "RETURN OLD PARTS IN THE BOX.";
  m.CustomerLeadIn[0] = 27;
  m.CustomerLeadIn[1] = 15;
  m.CustomerLeadOut[5] = 12;
  m.CustomerLines[0] = "ALL PARTS AND LABOR GUARANTEED 90 DAYS OR 4000 MILES.";
  m.CustomerLines[3] =
      std::string(40, '=') + " THANK YOU FOR YOUR BUSINESS " + std::string(51, '=');
  m.CustomerLines[7] = "Signature: ______________________";
}

// The kept printout as the bytes the printer gets.
std::string printerBytesOf(const std::string& kept) {
  std::string out;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (kept[i] == '\n') {
      out += "\r\n";
    } else if (kept[i] == '{') {
      std::size_t end = kept.find('}', i);
      out += static_cast<char>(std::stoi(kept.substr(i + 1, end - i - 1)));
      i = end;
    } else {
      out += kept[i];
    }
  }
  return out;
}

// The printer's bytes written the way the kept printouts are.
std::string keptFormOf(const std::string& bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      out += '\n';
      ++i;
    } else if (c < 32 || c == '{') {
      out += "{" + std::to_string(c) + "}";
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string keptPath(const std::string& name) {
  return std::string(FERROLIN_TEST_DATA) + "/" + name;
}

class Printouts : public parts::testing::PartsFixture {
 protected:
  void SetUp() override { openFreshTables(); }

  std::string lpt1Path() const { return dir.file("LPT1.PRN"); }

  // One job on the printer output: bound to the port, opened, the printing, closed.
  std::string printJob(const std::function<void()>& print, const std::string& port = "LPT1") {
    printPrompts.bindPrinter(port);
    EXPECT_EQ(printPrompts.openPrinter(), 0);
    print();
    EXPECT_EQ(printPrompts.closePrinter(), 0);
    std::string bytes = readFile(dir.file(port + ".PRN"));
    std::filesystem::remove(dir.file(port + ".PRN"));
    return bytes;
  }
  std::string mechanicsOrder() {
    return printJob([&] { printMechanicsOrder(pc); });
  }
  std::string customerRo() {
    return printJob([&] { EXPECT_TRUE(printCustomerRo(pc)); });
  }

  // Compares with the kept printout; FERROLIN_KEEP_PRINTOUTS=1 writes it instead.
  void expectKept(const std::string& bytes, const std::string& name) {
    if (const char* keep = std::getenv("FERROLIN_KEEP_PRINTOUTS"); keep && *keep == '1')
      writeFile(keptPath(name), keptFormOf(bytes));
    const std::string kept = readFile(keptPath(name));
    ASSERT_FALSE(kept.empty()) << name;
    EXPECT_EQ(bytes, printerBytesOf(kept)) << name << ":\n" << keptFormOf(bytes);
  }

  std::int16_t onHand(const std::string& partNo) {
    keyfiles::RecordRef r = 0;
    files.findKey(st.parts1, parts::kPartsKeyPartNo, r, parts::partKey(partNo));
    EXPECT_TRUE(files.fileServiceOk()) << partNo;
    return readPart(r).OnHand;
  }

  printers::PrinterPort lpt1{0, dir.file("LPT1.PRN")};
  printers::PrinterPort lpt2{1, dir.file("LPT2.PRN")};
  prompts::PlatformPrinterDevice device{lpt1, lpt2};
  prompts::Prompts printPrompts{scr, files, device};
  ro::RoState ros;
  PrintedMessages messages{};
  RoPrintContext pc{scr, printPrompts, ros, messages,
                    parts::PartsContext{scr, printPrompts, files, st}};
};

TEST_F(Printouts, MechanicsOrderLineForLine) {
  ros.roBuffer = fullOrder();
  withMessages(messages);
  const std::string full = mechanicsOrder();
  expectKept(full, "mechanics_full.txt");
  // Every one of the 24 code bytes goes out, zero bytes included.
  EXPECT_NE(full.find(std::string("\x1b\x0f") + std::string(10, '\0') + "KEEP"), std::string::npos);
  EXPECT_NE(full.find(std::string("\x12") + std::string(10, '\0') + "\x0c"), std::string::npos);
  EXPECT_TRUE(term.everShown(15, 13, " Printing Mechanics RO, please standby..... ", 15));

  ros.roBuffer = sparseOrder();
  messages = PrintedMessages{};
  expectKept(mechanicsOrder(), "mechanics_sparse.txt");
}

TEST_F(Printouts, CustomerRepairOrderLineForLine) {
  ros.roBuffer = fullOrder();
  fullHeader(st.settings);
  withMessages(messages);
  expectKept(customerRo(), "customer_full.txt");
  EXPECT_TRUE(term.everShown(15, 13, " Printing Customer Repair Order ..... ", 15));
  // The VIN as printed, padded to 17, is what the workflow stores afterwards.
  EXPECT_EQ(ros.roBuffer.Vin.str(), "1FTEF14N9RLA1234 ");

  ros.roBuffer = sparseOrder();
  st.settings = parts::PartsSettings{};
  sparseHeader(st.settings);
  messages = PrintedMessages{};
  expectKept(customerRo(), "customer_sparse.txt");
}

TEST_F(Printouts, OnePrintRequestTakesThePartsOutOfStockOnce) {
  addPart("3-BP1044", "BRAKE PADS FRONT", 10);
  addPart("3-RTR220", "ROTOR", 3);
  addPart("12-SPARKPLUG1234567", "PLATINUM PLUG", 20);
  ros.roBuffer = fullOrder();
  const ro::RoPrintoutHooks hooks = roPrintoutHooksFor(pc);

  // Two copies of one request, as the workflow makes them: printing posts nothing, the bill
  // after it posts once.
  printPrompts.bindPrinter("LPT1");
  ASSERT_EQ(printPrompts.openPrinter(), 0);
  EXPECT_TRUE(hooks.printCustomerRo());
  EXPECT_TRUE(hooks.printCustomerRo());
  ASSERT_EQ(printPrompts.closePrinter(), 0);
  EXPECT_EQ(onHand("3-BP1044"), 10);
  hooks.billCustomerRo();
  EXPECT_EQ(onHand("3-BP1044"), 8);
  EXPECT_EQ(onHand("3-RTR220"), 2);
  EXPECT_EQ(onHand("12-SPARKPLUG1234567"), 8);
  // Both copies are the same printout; the part the inventory does not know ("3-X") and the
  // line without a number are printed all the same.
  const std::string both = readFile(lpt1Path());
  ASSERT_EQ(both.size() % 2, 0u);
  EXPECT_EQ(both.substr(0, both.size() / 2), both.substr(both.size() / 2));
  EXPECT_NE(both.find("   1 3-X LAST LINE"), std::string::npos);
  // The record keeps its part numbers as they were.
  EXPECT_EQ(ros.roBuffer.Parts[4].PartNumber.str(), "12-SPARKPLUG1234567");

  // A later print request posts again: nothing in the record says it was posted.
  customerRo();
  hooks.billCustomerRo();
  EXPECT_EQ(onHand("3-BP1044"), 6);
  EXPECT_EQ(onHand("3-RTR220"), 1);

  // The mechanics order never touches the stock.
  mechanicsOrder();
  EXPECT_EQ(onHand("3-BP1044"), 6);
}

TEST_F(Printouts, ThePartsOfARequestAreAtRestUnderTheClassPopUpsAndAfterIt) {
  addPart("1-FILTER9", "OIL FILTER", 10, 8);
  addPart("3-BP1044", "BRAKE PADS FRONT", 10);
  addPart("1-WIPER22", "WIPER BLADE", 5);
  ro::RepairOrder order = ro::newRepairOrder();
  order.RoNumber = "100300";
  auto part = [&](int n, const char* qty, const char* no) {
    order.Parts[n - 1].Qty = amount(qty);
    order.Parts[n - 1].PartNumber = no;
  };
  part(1, "3", "FILTER9");  // no class prefix: the pop-up asks, class 1 is taken
  part(2, "2", "3-BP1044");
  part(4, "1", "WIPER22");
  ros.roBuffer = order;
  std::string dirty;
  int waits = 0;
  term.onWait = [&] {
    ++waits;
    dirty += atRestDefects("PARTS1") + atRestDefects("REORDER1");
  };
  keyLater(keys::Enter);
  keyLater(keys::Enter, 60);
  const std::string printed = customerRo();
  billCustomerRo(pc);
  EXPECT_GE(waits, 2);
  EXPECT_EQ(dirty, "");
  EXPECT_EQ(atRestDefects("PARTS1"), "");
  EXPECT_EQ(atRestDefects("REORDER1"), "");
  EXPECT_EQ(onHand("1-FILTER9"), 7);
  EXPECT_TRUE(reorderListed("1-FILTER9"));
  EXPECT_EQ(onHand("3-BP1044"), 8);
  EXPECT_EQ(onHand("1-WIPER22"), 4);
  // The record and the printout keep the numbers as typed.
  EXPECT_EQ(ros.roBuffer.Parts[0].PartNumber.str(), "FILTER9");
  EXPECT_NE(printed.find("FILTER9"), std::string::npos);
  EXPECT_EQ(printed.find("1-FILTER9"), std::string::npos);
}

TEST_F(Printouts, PrinterFailingInTheMiddleIsAskedAboutLineByLine) {
  ros.roBuffer = fullOrder();
  withMessages(messages);
  const std::string whole = mechanicsOrder();

  // The 4th line meets a printer that is switched off: each notice is answered with the
  // case's key; a blank tries the line again (here it fails once more, then goes through),
  // Esc gives the line up and the printout goes on.
  struct Case {
    KeyCode answer;
    int failures;  // writes of the line that fail
    bool lineLost;
  } const cases[] = {{platform::keyForChar(' '), 2, false}, {platform::keyForChar(27), 1, true}};
  const std::string lineFour = padRight("1200 ELM STREET", 50) + "License #- ABC1234\r\n";
  for (const Case& c : cases) {
    int writes = 0, failed = 0;
    lpt1.setWriteHook([&](std::string_view) {
      if (++writes >= 4 && failed < c.failures) {
        ++failed;
        return 160;
      }
      return 0;
    });
    int notices = 0;
    term.onWait = [&] {
      if (head.keysLeft() == 0 &&
          head.rowText(25).starts_with("PRINTER ERROR, check printer and  PUSH ANY KEY.")) {
        ++notices;
        head.pushKey(c.answer, 5);
      }
    };
    const std::string printed = mechanicsOrder();
    lpt1.setWriteHook(nullptr);
    term.onWait = nullptr;
    EXPECT_EQ(notices, c.failures);
    EXPECT_TRUE(term.everShown(1, 23, "PUSH <ESC> TO CANCEL PRINT REQUEST ", 12));
    std::string expected = whole;
    if (c.lineLost) expected.erase(expected.find(lineFour), lineFour.size());
    EXPECT_EQ(printed, expected);
  }
}

TEST_F(Printouts, SpoolerCommandGetsTheWholeJob) {
  // A stand-in spooler: writes what it reads to the file named by its argument.
  const std::string script = dir.file("spool.sh");
  writeFile(script, "#!/bin/sh\ncat > \"$1\"\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  lpt1.setTarget("|" + script + " " + dir.file("spooled.out"));
  ros.roBuffer = fullOrder();
  withMessages(messages);
  printPrompts.bindPrinter("LPT1");
  ASSERT_EQ(printPrompts.openPrinter(), 0);
  printMechanicsOrder(pc);
  ASSERT_EQ(printPrompts.closePrinter(), 0);
  expectKept(readFile(dir.file("spooled.out")), "mechanics_full.txt");
}

TEST_F(Printouts, PdfPrinterNamesEachPrintoutByItsRoNumber) {
  const std::string pdfDir = dir.file("pdf");
  std::filesystem::create_directory(pdfDir);
  lpt1.setTarget("pdf:" + pdfDir);
  ros.roBuffer = fullOrder();
  mechanicsOrder();
  customerRo();
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(pdfDir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(names[0].starts_with("RO-100234-customer-")) << names[0];
  EXPECT_TRUE(names[1].starts_with("RO-100234-mechanics-")) << names[1];
}

// The amount printed after a label of the customer repair order ("   Labor Total: $ 165.50").
BcdReal printedAfter(const std::string& printout, const std::string& label) {
  const std::size_t at = printout.find(label);
  EXPECT_NE(at, std::string::npos) << label;
  if (at == std::string::npos) return BcdReal();
  std::string text = printout.substr(at + label.size(), printout.find('\r', at) - at - label.size());
  std::string digits;
  for (char c : text)
    if (c != '$' && c != ' ') digits += c;
  const BcdReal::Parsed p = BcdReal::fromText(digits);
  EXPECT_EQ(p.errorPos, 0) << label << " " << text;
  return p.value;
}

TEST_F(Printouts, TheLedgerHoldsTheBillAsPrintedOncePerChange) {
  addPart("3-BP1044", "BRAKE PADS FRONT", 10);
  ro::RepairOrder order = fullOrder();
  order.Towing = amount("35.00");  // every amount fits its picture
  recompute(order);
  ros.taxFractions = fullOrderRates();
  auto entries = [&] {
    std::vector<ledger::LedgerEntry> out;
    EXPECT_TRUE(ledger::entriesOf(files, st.ledger, 'R', "100234", out));
    return out;
  };
  auto printAndBill = [&] {
    const std::string text = customerRo();
    billCustomerRo(pc);
    return text;
  };

  ros.roBuffer = order;
  const std::string printed = printAndBill();
  ASSERT_EQ(entries().size(), 1u);
  const ledger::LedgerEntry e = entries()[0];
  EXPECT_EQ(e.kind(), ledger::LedgerKind::repairOrder);
  EXPECT_EQ(e.Customer.str(), "MARY K. JOHNSON");
  EXPECT_EQ(e.Vin.str(), "1FTEF14N9RLA1234");
  EXPECT_EQ(e.Writer.str(), "RB");
  EXPECT_EQ(e.Mechanic.str(), "JIM");
  // Every amount as the bill printed it.
  EXPECT_EQ(e.Labor, printedAfter(printed, "Labor Total: "));
  EXPECT_EQ(e.Parts, printedAfter(printed, "Parts Total: "));
  EXPECT_EQ(e.Sublet, printedAfter(printed, "Sublet Repairs: "));
  EXPECT_EQ(e.Inspection, printedAfter(printed, "Inspection: "));
  EXPECT_EQ(e.ShopSupplies, printedAfter(printed, "Shop Supplies: "));
  EXPECT_EQ(e.WasteCharge, printedAfter(printed, "Waste Disp: "));
  EXPECT_EQ(e.Towing, printedAfter(printed, "Towing Chg: "));
  EXPECT_EQ(e.Lube, printedAfter(printed, " $/gal.") + printedAfter(printed, " $/qt.") +
                        printedAfter(printed, " $/lb."));
  EXPECT_EQ(e.StateTax, printedAfter(printed, "State Tax: "));
  EXPECT_EQ(e.FederalTax, printedAfter(printed, "Federal Tax: "));
  EXPECT_EQ(e.Total, printedAfter(printed, "TOTAL DUE: "));
  EXPECT_EQ(e.PartsCost, amount("20.00"));
  // The taxes' rates and the amounts they were computed on.
  EXPECT_EQ(e.Taxes[tables::kStateTax][0].Rate, amount("6.5"));
  EXPECT_EQ(e.Taxes[tables::kStateTax][1].Base, e.Labor);
  EXPECT_EQ(e.Taxes[tables::kFederalTax][2].Rate, amount("0.1"));
  EXPECT_EQ(e.Taxes[tables::kFederalTax][2].Base, e.Towing);
  EXPECT_EQ((e.Taxes[0][0].Tax + e.Taxes[0][1].Tax).rounded(2), e.StateTax);

  // Printed again unchanged: nothing more. Changed: the differences, once.
  printAndBill();
  EXPECT_EQ(entries().size(), 1u);
  ros.roBuffer.Labor[3].Procedure = "ALIGN FRONT END";
  ros.roBuffer.Labor[3].Charge = amount("60.00");
  recompute(ros.roBuffer);
  const ro::RepairOrder changed = ros.roBuffer;
  const std::string second = printAndBill();
  printAndBill();
  ASSERT_EQ(entries().size(), 2u);
  const ledger::LedgerEntry adj = entries()[1];
  EXPECT_EQ(adj.kind(), ledger::LedgerKind::adjustment);
  EXPECT_EQ(adj.Labor, amount("60.00"));
  EXPECT_EQ(adj.Parts, BcdReal());
  EXPECT_EQ(ledger::summed(entries()).Total, printedAfter(second, "TOTAL DUE: "));
  EXPECT_EQ(changed.Total.rounded(2), ledger::summed(entries()).Total);
  // Each printed request took the parts once (the bill's first line, 2 brake pads).
  EXPECT_EQ(onHand("3-BP1044"), 10 - 4 * 2);
  EXPECT_EQ(atRestDefects(tables::kLedgerTableName), "");
}

TEST_F(Printouts, SpoolerThatStopsInTheMiddleIsNoWholeCopy) {
  addPart("3-BP1044", "BRAKE PADS FRONT", 10);
  // This spooler takes the first few lines and is gone.
  const std::string script = dir.file("short.sh");
  writeFile(script, "#!/bin/sh\nhead -c 300 > \"$1\"\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  lpt1.setTarget("|" + script + " " + dir.file("spooled.out"));
  ros.roBuffer = fullOrder();
  const ro::RepairOrder before = ros.roBuffer;
  // The printout waits at its 20th line until the spooler has gone.
  int writes = 0;
  lpt1.setWriteHook([&](std::string_view) {
    if (++writes == 20)
      for (int i = 0; i < 500 && lpt1.status() == prompts::kPrinterReadyStatus; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return 0;
  });
  // Every notice is answered with Esc: each line left is given up in turn.
  int notices = 0;
  term.onWait = [&] {
    if (head.keysLeft() == 0 && head.rowText(25).starts_with("PRINTER ERROR")) {
      ++notices;
      head.pushKey(platform::keyForChar(27), 5);
    }
  };
  // A copy with lines given up is not whole (the workflow then bills nothing), and printing
  // itself never takes stock.
  printPrompts.bindPrinter("LPT1");
  ASSERT_EQ(printPrompts.openPrinter(), 0);
  EXPECT_FALSE(printCustomerRo(pc));
  printPrompts.closePrinter();
  term.onWait = nullptr;
  EXPECT_GT(notices, 0);
  EXPECT_EQ(onHand("3-BP1044"), 10);
  EXPECT_EQ(readFile(dir.file("spooled.out")).size(), 300u);
  // Apart from the VIN padded as printed, the repair order is as it was.
  EXPECT_TRUE(ro::sameRepairOrder(ros.roBuffer, [&] {
    ro::RepairOrder b = before;
    b.Vin = padRight(b.Vin.view(), 17);
    return b;
  }()));
}

}  // namespace
}  // namespace ferrolin::printing
