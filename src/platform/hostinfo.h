// Figures about the host that the program shows or sizes itself by: available memory, the
// "DOS version" (the kernel release), free disk space, and the page-buffer budget of the
// record-file service.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ferrolin::platform {

// The host's available memory in bytes (MemAvailable of /proc/meminfo).
std::optional<std::int64_t> memoryAvailableBytes();
// The MemAvailable figure of a /proc/meminfo text, in bytes.
std::optional<std::int64_t> parseMemAvailable(std::string_view meminfo);

struct HostVersion {
  int major = 0, minor = 0;
};
// The kernel release, major and minor ("6.1.0-18-amd64" gives 6 and 1).
std::optional<HostVersion> hostVersion();
std::optional<HostVersion> parseKernelRelease(std::string_view release);

// Free space in bytes, for an unprivileged writer, of the file system holding path.
std::optional<std::int64_t> freeSpaceBytes(const std::string& path);

// The page-buffer budget of the record-file service: FERROLIN_CACHE_MB megabytes (1 to
// 65536), or 32 MiB when it is not set or not such a number.
inline constexpr std::int64_t kDefaultCacheMb = 32;
inline constexpr std::int64_t kMaxCacheMb = 65536;
std::int64_t pageBufferBudgetBytes();
// The budget a setting gives (nullptr: not set).
std::int64_t cacheBudgetFromSetting(const char* value);

}  // namespace ferrolin::platform
