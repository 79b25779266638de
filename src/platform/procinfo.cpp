/*
 * Finds the program's directory by resolving the link Linux keeps at /proc/self/exe and dropping
 * the file name.
 */
#include "platform/procinfo.h"

#include <system_error>

namespace ferrolin::platform {

std::filesystem::path executableDirectory() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.is_absolute()) return {};
  return exe.parent_path();
}

}  // namespace ferrolin::platform
