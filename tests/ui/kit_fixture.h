// A headless screen for the screen-kit tests: virtual clock, scripted keys, and the hooks
// a program installs (help, error routine) recorded as they are called.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/exit.h"
#include "platform/keys.h"
#include "platform/terminal.h"
#include "ui/console.h"
#include "ui/kit.h"

namespace ferrolin::ui::testing {

class KitTest : public ::testing::Test {
 protected:
  KitTest() : term(clock), con(term, clock) {}

  void keys(std::initializer_list<KeyCode> ks) {
    for (KeyCode k : ks) term.pushKey(k);
  }
  void type(const std::string& text) { term.type(text); }

  // The screen as drawn (whether or not it was presented yet).
  std::string row(int r) { return con.screen().rowText(r); }
  std::uint8_t attr(int col, int r) { return con.screen().cellAt(col, r).attr; }
  std::uint8_t ch(int col, int r) { return con.screen().cellAt(col, r).ch; }
  std::string text(int col, int r, int len) {
    return row(r).substr(static_cast<std::size_t>(col - 1), static_cast<std::size_t>(len));
  }

  HelpHook helpRecorder() {
    return [this](int topic) { helpTopics.push_back(topic); };
  }
  FormErrorHook errorRecorder() {
    return [this](const std::string& m, int code, bool) { errors.emplace_back(m, code); };
  }

  platform::VirtualClock clock;
  platform::HeadlessTerminal term;
  Console con;
  std::vector<int> helpTopics;
  std::vector<std::pair<std::string, int>> errors;
};

}  // namespace ferrolin::ui::testing
