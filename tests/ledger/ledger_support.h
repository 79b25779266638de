// A small ledger for the ledger's tests: a repair order billed, changed and billed again,
// reprinted unchanged, a counter sale and a return, and an order of the month before.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keyfiles/keyfiles.h"
#include "ledger/ledger.h"
#include "support/scratch_dir.h"

namespace ferrolin::ledger::testing {

BcdReal amount(const char* text);

// The repair order 1001 as first printed: parts 120.00 (cost 70.00), lube 18.50, supplies
// 4.00, labor 150.00, towing 35.00; state tax 6 % on parts and lube, 5 % on labor.
LedgerEntry order1001();
// Two counter receipts: 20417, a sale of 40.00 at 6 %, and 20418, a return of 12.00.
LedgerEntry receiptOf(int number, const char* subtotal, const char* cost, bool taxable);

// Creates LEDGER1 in dir and writes the small ledger through recordBill, dated in December
// 2026 (and one order in November); the handle stays open.
void writeSmallLedger(keyfiles::FileService& fs, keyfiles::FileblockHandle& ledger,
                      const std::string& dir);

// The small ledger in a scratch directory, open on a started file service.
class SmallLedgerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs.startFileService(false, 100000, 10);
    writeSmallLedger(fs, ledger, dir.path());
  }
  testing_support::ScratchDir dir;
  keyfiles::FileService fs;
  keyfiles::FileblockHandle ledger = nullptr;
  Period december{dayNumberOf(1, 12, 2026), dayNumberOf(31, 12, 2026)};
};

}  // namespace ferrolin::ledger::testing
