/*
 * Reads memory, kernel version, disk space and the cache setting from the host and turns them into
 * plain numbers. The functions that ask the system are kept apart from the parsers, which work on
 * text alone and so can be tested with any input. A host figure that cannot be had comes back as
 * an empty optional, whereas the cache budget falls back to its default.
 */
#include "platform/hostinfo.h"

#include <sys/statvfs.h>
#include <sys/utsname.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace ferrolin::platform {

namespace {

// A whole unsigned decimal number, nothing else.
std::optional<std::int64_t> parseCount(std::string_view s) {
  std::int64_t v = 0;
  if (s.empty()) return std::nullopt;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars stops quietly at the first non-digit and accepts a minus sign, so both the end
  // position and the sign are checked: "64MB" and "-5" are refused.
  if (ec != std::errc() || p != s.data() + s.size() || v < 0) return std::nullopt;
  return v;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<std::int64_t> parseMemAvailable(std::string_view meminfo) {
  constexpr std::string_view kKey = "MemAvailable:";
  while (!meminfo.empty()) {
    auto nl = meminfo.find('\n');
    std::string_view line = meminfo.substr(0, nl);
    meminfo = nl == std::string_view::npos ? std::string_view{} : meminfo.substr(nl + 1);
    if (line.substr(0, kKey.size()) != kKey) continue;
    line = trim(line.substr(kKey.size()));
    std::int64_t unit = 1;
    // The kernel's kB means 1024 bytes, so "2048 kB" gives 2097152. A figure without the suffix is
    // taken as bytes.
    if (line.size() >= 2 && line.substr(line.size() - 2) == "kB") {
      unit = 1024;
      line = trim(line.substr(0, line.size() - 2));
    }
    auto v = parseCount(line);
    // Dividing the limit tests for overflow before the multiplication can happen. A bad figure
    // ends the search; later lines are not tried.
    if (!v || *v > INT64_MAX / unit) return std::nullopt;
    return *v * unit;
  }
  return std::nullopt;
}

std::optional<std::int64_t> memoryAvailableBytes() {
  std::ifstream in("/proc/meminfo");
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return parseMemAvailable(ss.str());
}

std::optional<HostVersion> parseKernelRelease(std::string_view release) {
  HostVersion v;
  auto [p, ec] = std::from_chars(release.data(), release.data() + release.size(), v.major);
  // The end test must come before *p, since the view need not have a terminator. "6" alone is
  // refused for lack of a dot.
  if (ec != std::errc() || p == release.data() + release.size() || *p != '.') return std::nullopt;
  ++p;
  // Parsing stops after the minor digits and the rest is ignored, so "5.15-rc1" gives 5 and 15.
  auto [q, ec2] = std::from_chars(p, release.data() + release.size(), v.minor);
  if (ec2 != std::errc() || v.major < 0 || v.minor < 0) return std::nullopt;
  (void)q;
  return v;
}

std::optional<HostVersion> hostVersion() {
  utsname u{};
  if (::uname(&u) != 0) return std::nullopt;
  return parseKernelRelease(u.release);
}

std::optional<std::int64_t> freeSpaceBytes(const std::string& path) {
  struct statvfs s {};
  if (::statvfs(path.empty() ? "." : path.c_str(), &s) != 0) return std::nullopt;
  // Block counts are in f_frsize units; f_bsize serves only when that is zero.
  const auto unit = static_cast<std::int64_t>(s.f_frsize ? s.f_frsize : s.f_bsize);
  const auto blocks = static_cast<std::int64_t>(s.f_bavail);
  // A product too large for the type is reported as the largest value instead of wrapping.
  if (unit > 0 && blocks > INT64_MAX / unit) return INT64_MAX;
  return blocks * unit;
}

std::int64_t cacheBudgetFromSetting(const char* value) {
  std::int64_t mb = kDefaultCacheMb;
  if (value) {
    auto v = parseCount(trim(value));
    // "64" gives 67108864 bytes, while "0", "65537" and "abc" all leave the default. The upper
    // bound also keeps the multiplication below at 2^36 or less.
    if (v && *v >= 1 && *v <= kMaxCacheMb) mb = *v;
  }
  return mb * 1024 * 1024;
}

std::int64_t pageBufferBudgetBytes() {
  return cacheBudgetFromSetting(std::getenv("FERROLIN_CACHE_MB"));
}

}  // namespace ferrolin::platform
