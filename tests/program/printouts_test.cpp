// The printouts the program hands the repair-order workflows: set at start-up, on the RO
// record buffer, the printed messages and the parts settings the program keeps.
#include <gtest/gtest.h>

#include <string>

#include "program_support.h"
#include "repairorders/repair_order.h"

namespace ferrolin::program::testing {
namespace {

using testing_support::readFile;

using ProgramPrintouts = ProgramFixture;

// The hooks are taken before the order, messages and settings are filled in, yet the printouts
// must carry those later values, so a hook has to read the program's state when it is called.
TEST_F(ProgramPrintouts, StartUpSetsThePrintoutsOnTheProgramsOwnState) {
  Program& p = startedWithData();
  ro::RoPrintoutHooks& hooks = p.roPrintoutHooks;
  ASSERT_TRUE(hooks.printMechanicsOrder);
  ASSERT_TRUE(hooks.printCustomerRo);

  p.roState().roBuffer = ro::newRepairOrder();
  p.roState().roBuffer.RoNumber = "1000";
  p.roState().roBuffer.Mechanic = "ED";
  // At width 20 the 11 letters of TOWN GARAGE leave 9 blanks, 4 put before and 5 behind, as the
  // printed line below shows.
  p.partsState().settings.HeaderWidth = 20;
  p.partsState().settings.CompanyName = "TOWN GARAGE";
  p.printedMessages().MechanicsLines[0] = "NO SMOKING IN THE BAYS";
  p.printedMessages().CustomerLines[0] = "THANK YOU";

  p.prompts().bindPrinter("LPT1");
  ASSERT_EQ(p.prompts().openPrinter(), 0);
  hooks.printMechanicsOrder();
  EXPECT_TRUE(hooks.printCustomerRo());
  ASSERT_TRUE(hooks.billCustomerRo);
  ASSERT_EQ(p.prompts().closePrinter(), 0);

  const std::string printed = readFile(dir.file("LPT1.PRN"));
  // Position 0 holds because printMechanicsOrder ran first on the open printer; the texts after it
  // are only looked for anywhere in the file.
  EXPECT_EQ(printed.find("RO # -- 1000                  Mechanic - ED\r\n"), 0u);
  EXPECT_NE(printed.find("NO SMOKING IN THE BAYS\r\n"), std::string::npos);
  EXPECT_NE(printed.find("    TOWN GARAGE     \r\n"), std::string::npos);
  EXPECT_NE(printed.find("RO Number: 1000\r\n"), std::string::npos);
  EXPECT_NE(printed.find("THANK YOU\r\n"), std::string::npos);
}

}  // namespace
}  // namespace ferrolin::program::testing
