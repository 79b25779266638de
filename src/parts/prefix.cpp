/*
 * Makes sure that a part number starts with a class prefix. The number is tidied and cut, accepted
 * when it has a prefix, and otherwise given the class that choosePrefix gets from a pop-up menu;
 * the version taking a function lets a caller replace that pop-up. A class of 0 means that nothing
 * was chosen.
 */
#include "parts/prefix.h"

#include "help/helpindex.h"
#include "prompts/scrunit.h"
#include "ui/menu.h"

namespace ferrolin::parts {

namespace {
constexpr std::uint32_t kExitAndRetry = 255;
}

int choosePrefix(PartsContext& cx) {
  ui::Menu menu(
      cx.console(), [&cx] { cx.scr.menuIdle(); }, cx.help);
  ui::MenuLevelSpec layout;
  layout.col = 28;
  layout.row = 1;
  layout.header = "MISSING PREFIX";
  layout.helpRow = 25;
  menu.openLevel(layout);
  const PartsSettings& s = cx.st.settings;
  int classes = offeredClassCount(s);
  for (int n = 1; n <= classes; ++n) {
    std::string name = s.className(n).str();
    std::string number = std::to_string(n);
    menu.addItem(number + "-" + name, n, 0, static_cast<std::uint32_t>(n),
                 "Selection for a " + name + " part since you entered a \"" + number +
                     "\" in the part number.",
                 help::classmenus::kMissingPrefix);
  }
  menu.addItem("Exit and Retry", classes + 1, 1, kExitAndRetry,
               "Exits to blank \"part number\" field.", help::classmenus::kMissingPrefix);
  menu.closeLevel();
  ui::MenuResult r = menu.run();
  menu.erase();
  menu.dispose();
  // An item's key is the class number itself. The 255 of "Exit and Retry" lies above the last
  // class, so the range test turns it into 0.
  if (!r.picked || r.key < 1 || r.key > static_cast<std::uint32_t>(kClassCount)) return 0;
  return static_cast<int>(r.key);
}

bool normalisePartNumber(std::string& number, const std::function<int()>& chooseClass) {
  tidyPartNumber(number);
  if (number.size() > kPartNoLength) number.resize(kPartNoLength);
  if (classPrefixOf(number) != 0) return true;
  int n = chooseClass ? chooseClass() : 0;
  if (n < 1 || n > kClassCount) return false;
  number = std::to_string(n) + "-" + number;
  // The prefix can push the number past the limit again: 20 characters with class 3 make 22, and
  // the last two are lost.
  if (number.size() > kPartNoLength) number.resize(kPartNoLength);
  return true;
}

bool normalisePartNumber(PartsContext& cx, std::string& number) {
  return normalisePartNumber(number, [&cx] { return choosePrefix(cx); });
}

}  // namespace ferrolin::parts
