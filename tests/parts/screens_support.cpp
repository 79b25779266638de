/*
 * Builds the world a parts screen runs in and judges how its key script was played. The
 * constructor starts the file service before the parts unit and binds the browser keys; the tables
 * are opened separately, by openTables. The lookups use the same file service as the screen, so
 * they see its writes.
 */
#include "screens_support.h"

#include "keyfiles/checker.h"
#include "parts/partsfiles.h"
#include "platform/exit.h"
#include "platform/keys.h"

namespace ferrolin::parts::testing {

std::vector<KeyCode> typed(const std::string& text, std::vector<KeyCode> then) {
  std::vector<KeyCode> ks = testing_support::typed(text);
  ks.insert(ks.end(), then.begin(), then.end());
  return ks;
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

// The body runs before the members are destroyed, so the file service is still there to close
// whatever was opened.
PartsScreens::~PartsScreens() {
  if (st.parts1) files.closeFileblock(st.parts1);
  if (st.reorder1) files.closeFileblock(st.reorder1);
}

void PartsScreens::openTables() {
  // These answers go straight to the headless terminal, outside the script, so they do not count
  // as script steps in play.
  head.pushKey(platform::keyForChar('Y'), 10);
  head.pushKey(platform::keyForChar('Y'), 50);
  ASSERT_TRUE(openPartsFiles(cx));
}

keyfiles::RecordRef PartsScreens::findIn(int index, const std::string& key) {
  keyfiles::RecordRef r = 0;
  files.findKey(st.parts1, index, r, key);
  return files.fileServiceOk() ? r : 0;
}

int PartsScreens::liveParts() {
  int n = 0;
  const std::int32_t slots = files.recordSlotCount(st.parts1);
  // Slot 0 is no part record. A slot counts as live only when it can be read and its header is 0.
  for (keyfiles::RecordRef r = 1; r < slots; ++r) {
    PartRecord p{};
    files.readRecord(st.parts1, r, &p);
    if (files.fileServiceOk() && p.RecordHeader == 0) ++n;
  }
  return n;
}

void PartsScreens::play(const std::function<void()>& screen) {
  try {
    screen();
  } catch (const KeyScriptEnded&) {
    ADD_FAILURE() << "the screen waited for a key the script did not give; next step: "
                  << term.nextStep() << "\n"
                  << head.screenText();
    // Returning here keeps a script that was too short from also being reported as one with steps
    // left over.
    return;
  }
  EXPECT_EQ(term.stepsLeft(), 0u) << "next step: " << term.nextStep() << "\n" << head.screenText();
}

}  // namespace ferrolin::parts::testing
