// The program's termination paths (fatal abort, help-file load failure, a fatal record-file
// error) unwind to main -- or to a test -- with this one exception type, so that destructors
// still close the record files on the way out.
#pragma once

#include <stdexcept>
#include <string>

namespace ferrolin {

// Exit codes of the program.
inline constexpr int kExitOk = 0;
inline constexpr int kExitHelpFile = 1;
inline constexpr int kExitFatal = 2;

class ProgramExit : public std::runtime_error {
 public:
  ProgramExit(int code, const std::string& why) : std::runtime_error(why), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// Thrown by the headless terminal when a test's key script has run out while the program
// still waits for a key, so a screen test can never hang.
class KeyScriptEnded : public std::runtime_error {
 public:
  KeyScriptEnded() : std::runtime_error("key script ended") {}
};

}  // namespace ferrolin
