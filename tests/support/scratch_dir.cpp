/*
 * Creates a uniquely named directory and removes it on destruction.
 */
#include "support/scratch_dir.h"

#include <stdlib.h>

#include <stdexcept>

namespace ferrolin::testing_support {

ScratchDir::ScratchDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "ferrolin-test-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("no scratch directory: " + tmpl);
  // mkdtemp has replaced the X's in place, so tmpl now holds the real name.
  path_ = tmpl;
}

ScratchDir::~ScratchDir() {
  // With an error code, a failed removal does not throw from the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace ferrolin::testing_support
