// Facts about the running program that the host keeps for it: where its executable lies.
// The DOS program found its own directory in the environment block; here the kernel knows.
#pragma once

#include <filesystem>

namespace ferrolin::platform {

// The directory holding the running executable, or an empty path when it cannot be told.
std::filesystem::path executableDirectory();

}  // namespace ferrolin::platform
