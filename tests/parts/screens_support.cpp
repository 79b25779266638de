#include "screens_support.h"

#include "keyfiles/checker.h"
#include "parts/partsfiles.h"
#include "platform/exit.h"
#include "platform/keys.h"

namespace ferrolin::parts::testing {

std::vector<KeyCode> typed(const std::string& text, std::vector<KeyCode> then) {
  std::vector<KeyCode> ks;
  for (char c : text) ks.push_back(platform::keyForChar(static_cast<std::uint8_t>(c)));
  ks.insert(ks.end(), then.begin(), then.end());
  return ks;
}

namespace {
std::string rowOf(const platform::CellBuffer& cells, int r) {
  std::string line;
  for (int c = 0; c < 80; ++c)
    line += static_cast<char>(cells[static_cast<std::size_t>((r - 1) * 80 + c)].ch);
  return line;
}
}  // namespace

void ScriptTerminal::when(const std::string& text, std::vector<KeyCode> keys,
                          std::function<void()> action) {
  steps_.push_back({text, std::move(keys), std::move(action)});
}

void ScriptTerminal::present(const platform::CellBuffer& cells,
                             const platform::CursorState& cursor) {
  inner_.present(cells, cursor);
  if (cells_.empty() || cells_.back() != cells) cells_.push_back(cells);
}

bool ScriptTerminal::waitForKey(int timeoutMs) {
  if (timeoutMs != 0 && inner_.keysLeft() == 0 && !steps_.empty() &&
      inner_.screenText().find(steps_.front().text) != std::string::npos) {
    Step step = std::move(steps_.front());
    steps_.pop_front();
    if (step.action) step.action();
    inner_.pushKeys(step.keys);
  }
  return inner_.waitForKey(timeoutMs);
}

bool ScriptTerminal::everShown(const std::string& text, int row) const {
  for (const auto& cells : cells_)
    for (int r = 1; r <= 25; ++r)
      if ((row == 0 || r == row) && rowOf(cells, r).find(text) != std::string::npos) return true;
  return false;
}

int ScriptTerminal::attrWhenShown(const std::string& text, int col, int row) const {
  for (const auto& cells : cells_)
    for (int r = 1; r <= 25; ++r)
      if (rowOf(cells, r).find(text) != std::string::npos)
        return cells[static_cast<std::size_t>((row - 1) * 80 + col - 1)].attr;
  return -1;
}

PartsScreens::PartsScreens() {
  files.startFileService(false, 100000, 10);
  st.dataDir = dir.path();
  startPartsUnit(st, clock);
  for (auto [command, key] :
       {std::pair{29, keys::F1}, std::pair{30, keys::F2}, std::pair{31, keys::End},
        std::pair{32, KeyCode{'s'}}, std::pair{32, KeyCode{'S'}}, std::pair{33, keys::F5},
        std::pair{36, keys::F8}, std::pair{37, keys::F9}, std::pair{28, keys::F10}})
    browser.bindBrowseKey(command, 1, key, 0);
  cx.browser = &browser;
  cx.versionText = "1.0";
}

PartsScreens::~PartsScreens() {
  if (st.parts1) files.closeFileblock(st.parts1);
  if (st.reorder1) files.closeFileblock(st.reorder1);
}

void PartsScreens::openTables() {
  head.pushKey(platform::keyForChar('Y'), 10);
  head.pushKey(platform::keyForChar('Y'), 50);
  ASSERT_TRUE(openPartsFiles(cx));
}

keyfiles::RecordRef PartsScreens::addPart(const std::string& partNo, const std::string& description,
                                          int onHand, int reorderQty, int alertQty) {
  PartRecord p{};
  p.PartNo = partKey(partNo);
  p.PartDescription = description;
  p.OnHand = static_cast<std::int16_t>(onHand);
  p.ReorderQty = static_cast<std::int16_t>(reorderQty);
  p.AlertQty = static_cast<std::int16_t>(alertQty);
  p.HistoryIndex = 1;
  p.setHistoryDay(1, st.today);
  keyfiles::RecordRef r = 0;
  files.addRecord(st.parts1, r, &p);
  files.addKey(st.parts1, kPartsKeyPartNo, r, partKey(partNo));
  files.addKey(st.parts1, kPartsKeyDescription, r, descriptionKey(description));
  files.flushAllFileblocks();
  EXPECT_TRUE(files.fileServiceOk());
  return r;
}

PartRecord PartsScreens::readPart(keyfiles::RecordRef r) {
  PartRecord p{};
  files.readRecord(st.parts1, r, &p);
  EXPECT_TRUE(files.fileServiceOk());
  return p;
}

void PartsScreens::writePart(keyfiles::RecordRef r, const PartRecord& p) {
  files.rewriteRecord(st.parts1, r, &p);
  files.flushAllFileblocks();
  EXPECT_TRUE(files.fileServiceOk());
}

keyfiles::RecordRef PartsScreens::findIn(int index, const std::string& key) {
  keyfiles::RecordRef r = 0;
  files.findKey(st.parts1, index, r, key);
  return files.fileServiceOk() ? r : 0;
}

bool PartsScreens::reorderListed(const std::string& partNo) {
  keyfiles::RecordRef r = 0;
  files.findKey(st.reorder1, kPartsKeyPartNo, r, partKey(partNo));
  return files.fileServiceOk();
}

int PartsScreens::liveParts() {
  int n = 0;
  const std::int32_t slots = files.recordSlotCount(st.parts1);
  for (keyfiles::RecordRef r = 1; r < slots; ++r) {
    PartRecord p{};
    files.readRecord(st.parts1, r, &p);
    if (files.fileServiceOk() && p.RecordHeader == 0) ++n;
  }
  return n;
}

std::string PartsScreens::atRestDefects(const std::string& table) {
  keyfiles::CheckReport report = keyfiles::checkFileblockFiles(dir.file(table));
  std::string out;
  if (report.inUseMark != 0) out += "in-use mark set; ";
  for (const std::string& d : report.defects) out += d + "; ";
  return out;
}

void PartsScreens::play(const std::function<void()>& screen) {
  try {
    screen();
  } catch (const KeyScriptEnded&) {
    ADD_FAILURE() << "the screen waited for a key the script did not give; next step: "
                  << term.nextStep() << "\n"
                  << head.screenText();
    return;
  }
  EXPECT_EQ(term.stepsLeft(), 0u) << "next step: " << term.nextStep() << "\n" << head.screenText();
}

}  // namespace ferrolin::parts::testing
