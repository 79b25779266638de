// shop-bench: what the service writer and the parts clerk feel at a busy shop. A data
// directory of N repair orders and M parts is made through the program's own data layer;
// the real screens are driven through a Program on the headless terminal, each step timed
// from its last key to its screen being ready; the same data is loaded into SQLite with an
// index for each of our keys and each step's data work done there as SQL, in the same run.
//
//   shop-bench [--orders N] [--parts M] [--seed S] [--keep DIR] [--reps R]
//
// The data is synced before anything is timed. The screens run as a station printing to
// LPT1.PRN (the program's defaults, on which the goals are judged), alone on the directory,
// and as a station printing to /dev/null; then two stations run at once in real time (the
// two-station probe). Generation, the screens and SQLite each run in a child process of their
// own, so that the peak memory of each is its own. Prints a table, then one JSON line with
// every figure.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "data_peer.h"
#include "keyfiles/keyfiles.h"
#include "parts/inventory_printouts.h"
#include "parts/reorder_list.h"
#include "platform/files.h"
#include "prompts/prompts.h"
#include "shop_data.h"
#include "sqlite_peer.h"
#include "station_probe.h"
#include "steps.h"

namespace fs = std::filesystem;
using namespace shopbench;

namespace {

#ifndef SHOP_BENCH_HELP_DIR
#define SHOP_BENCH_HELP_DIR "."
#endif

constexpr int kProbeReps = 10;

struct Options {
  long orders = 100000;
  long parts = 20000;
  std::uint32_t seed = 1;
  std::string keep;
  Repeats repeats;
};

int usage() {
  std::fprintf(stderr,
               "usage: shop-bench [--orders N] [--parts M] [--seed S] [--keep DIR] [--reps R] "
               "[--only LIST]\n"
               "  --orders N  repair orders to make (default 100000)\n"
               "  --parts M   parts in the inventory (default 20000)\n"
               "  --seed S    the seed of the data and the probes (default 1)\n"
               "  --keep DIR  make the data in DIR and keep it (DIR must be empty or new)\n"
               "  --reps R    repetitions of each interactive step (default 200)\n"
               "  --only LIST only these steps, by their JSON names, comma-separated (for "
               "profiling)\n");
  return 2;
}

bool number(const char* text, long lo, long hi, long& out) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi) return false;
  out = v;
  return true;
}

bool onlySteps(const std::string& list, std::vector<bool>& only) {
  only.assign(kStepCount, false);
  std::size_t pos = 0;
  while (pos <= list.size()) {
    std::size_t end = list.find(',', pos);
    if (end == std::string::npos) end = list.size();
    const std::string id = list.substr(pos, end - pos);
    bool known = false;
    for (int s = 0; s < kStepCount; ++s)
      if (id == stepInfo(s).id) only[static_cast<std::size_t>(s)] = known = true;
    if (!known) return false;
    pos = end + 1;
  }
  return true;
}

// Runs fn in a child; what it writes to the pipe comes back, with its peak memory.
struct ChildResult {
  bool ok = false;
  std::string text;
  long peakKib = 0;
};

ChildResult inChild(const std::function<bool(std::string&)>& fn) {
  int fds[2];
  ChildResult r;
  if (::pipe(fds) != 0) return r;
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string out;
    const bool ok = fn(out);
    struct rusage ru {};
    ::getrusage(RUSAGE_SELF, &ru);
    const std::string head = std::string(ok ? "ok " : "no ") + std::to_string(ru.ru_maxrss) + "\n";
    const std::string all = head + out;
    std::size_t done = 0;
    while (done < all.size()) {
      const ssize_t n = ::write(fds[1], all.data() + done, all.size() - done);
      if (n <= 0) std::_Exit(4);
      done += static_cast<std::size_t>(n);
    }
    std::_Exit(0);
  }
  ::close(fds[1]);
  std::string all;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    all.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  const std::size_t nl = all.find('\n');
  if (nl == std::string::npos || all.size() < 3) {
    r.text = "the child ended without a result (status " + std::to_string(status) + ")";
    return r;
  }
  r.ok = all.compare(0, 3, "ok ") == 0;
  r.peakKib = std::atol(all.c_str() + 3);
  r.text = all.substr(nl + 1);
  return r;
}

// Runs one stage of the benchmark in a child: its figures as text, or why it failed.
template <class Stage, class Text>
ChildResult stageInChild(const Stage& stage, const Text& text) {
  return inChild([&](std::string& out) {
    const auto r = stage();
    if (!r.failure.empty()) {
      out = r.failure;
      return false;
    }
    out = text(r);
    return true;
  });
}

// Samples as text: one line per step, "step n v1 v2 ...".
std::string samplesText(const ScreenRun& run) {
  std::string out;
  for (int s = 0; s < kStepCount; ++s) {
    const auto at = static_cast<std::size_t>(s);
    out += sampleLine("", s, run.available[at] ? "1" : "0", run.samples[at], " %.6f");
    out += sampleLine("W", s, "", run.waits[at], " %.1f");
  }
  return out;
}

struct Figures {
  std::vector<std::vector<double>> samples = std::vector<std::vector<double>>(kStepCount);
  std::vector<std::vector<double>> waits = std::vector<std::vector<double>>(kStepCount);
  std::vector<bool> available = std::vector<bool>(kStepCount, false);
};

Figures parseSamples(const std::string& text) {
  Figures f;
  for (const SampleLine& l : sampleLines(text)) {
    const auto at = static_cast<std::size_t>(l.step);
    if (l.waits) {
      f.waits[at].insert(f.waits[at].end(), l.numbers.begin(), l.numbers.end());
      continue;
    }
    if (l.numbers.empty()) continue;
    // The first number says whether the step could be measured at all.
    f.available[at] = l.numbers.front() == 1;
    f.samples[at].insert(f.samples[at].end(), l.numbers.begin() + 1, l.numbers.end());
  }
  return f;
}

struct Stats {
  std::size_t n = 0;
  double p50 = 0, p99 = 0, max = 0;
};

Stats statsOf(std::vector<double> v) {
  Stats s;
  s.n = v.size();
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  auto rank = [&](double q) {
    const std::size_t i = static_cast<std::size_t>(std::ceil(q * static_cast<double>(v.size())));
    return v[std::min(v.size() - 1, i == 0 ? 0 : i - 1)];
  };
  s.p50 = rank(0.50);
  s.p99 = rank(0.99);
  s.max = v.back();
  return s;
}

// A file's size in bytes; -1 when it is missing.
long long fileSize(const std::string& path) {
  return ferrolin::platform::fileSize(path).value_or(-1);
}

// The time to read the files once, whole, from the page cache: every byte of each file
// with plain reads of 1 MiB into one buffer (read once before to fill the cache; the best
// of three).
double pageCacheReadMs(const std::vector<std::string>& paths) {
  std::vector<char> buf(1 << 20);
  auto readAll = [&] {
    for (const std::string& p : paths) {
      const int fd = ::open(p.c_str(), O_RDONLY);
      if (fd < 0) continue;
      while (::read(fd, buf.data(), buf.size()) > 0) {
      }
      ::close(fd);
    }
  };
  readAll();
  double best = 1e300;
  for (int i = 0; i < 3; ++i) {
    const auto t = std::chrono::steady_clock::now();
    readAll();
    best = std::min(
        best,
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count());
  }
  return best;
}

// The formatting the lists need, alone: every live record of a table turned into its printed
// line by the program's own function, best of three (the records read beforehand).
template <typename Record, typename Format>
double formattingMs(const std::string& base, Format format) {
  ferrolin::keyfiles::FileService files(ferrolin::keyfiles::FileServiceOptions{nullptr, 0, false});
  files.startFileService(false, 100000, 10);
  ferrolin::keyfiles::FileblockHandle h = nullptr;
  files.openFileblock(h, base, true, false, false, false);
  std::vector<Record> records;
  for (ferrolin::keyfiles::RecordRef r = 1; files.fileServiceOk(); ++r) {
    Record rec{};
    files.readRecord(h, r, &rec);
    if (files.fileServiceOk() && rec.RecordHeader == 0) records.push_back(rec);
  }
  files.stopFileService();
  double best = 1e300;
  std::size_t sink = 0;
  for (int i = 0; i < 3; ++i) {
    const auto t = std::chrono::steady_clock::now();
    for (const Record& rec : records) sink += format(rec).size();
    best = std::min(
        best,
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count());
  }
  return sink > 0 ? best : 0;
}

// Every file of the directory on disk before anything is timed, so that no timed step pays
// for writing back what the generator left in the page cache.
void syncDirectory(const std::string& dir) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    const int fd = ::open(entry.path().c_str(), O_RDONLY);
    if (fd < 0) continue;
    ::fsync(fd);
    ::close(fd);
  }
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

std::string jsonText(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    long v = 0;
    if (i + 1 >= argc) return usage();
    const char* value = argv[++i];
    if (a == "--orders" && number(value, 1, 899999, v))
      o.orders = v;
    else if (a == "--parts" && number(value, 1, 1000000, v))
      o.parts = v;
    else if (a == "--seed" && number(value, 0, 4294967295L, v))
      o.seed = static_cast<std::uint32_t>(v);
    else if (a == "--reps" && number(value, 1, 100000, v))
      o.repeats.interactive = static_cast<int>(v);
    else if (a == "--keep" && *value)
      o.keep = value;
    else if (a == "--only" && onlySteps(value, o.repeats.only))
      ;
    else
      return usage();
  }

  // The data directory: --keep's, or one of our own; the database always in one of our own.
  auto scratch = [](const char* name) {
    std::string t = (fs::temp_directory_path() / name).string();
    return ::mkdtemp(t.data()) ? t : std::string();
  };
  std::string dataDir = o.keep;
  if (dataDir.empty()) {
    dataDir = scratch("shopbench-XXXXXX");
  } else {
    std::error_code ec;
    fs::create_directories(dataDir, ec);
    if (!fs::is_directory(dataDir) || !fs::is_empty(dataDir)) {
      std::fprintf(stderr, "shop-bench: %s must be an empty or new directory\n", dataDir.c_str());
      return 2;
    }
    dataDir = fs::absolute(dataDir).string();
  }
  const std::string sqliteDir = scratch("shopbench-sqlite-XXXXXX");
  if (dataDir.empty() || sqliteDir.empty()) {
    std::fprintf(stderr, "shop-bench: cannot make a scratch directory\n");
    return 3;
  }
  auto cleanUp = [&] {
    if (o.keep.empty()) fs::remove_all(dataDir);
    fs::remove_all(sqliteDir);
  };
  // A stage that failed: its reason shown, the scratch files removed.
  auto failed = [&](const ChildResult& r, const char* what) {
    if (r.ok) return false;
    std::fprintf(stderr, "shop-bench: %s: %s\n", what, r.text.c_str());
    cleanUp();
    return true;
  };

  std::printf("shop-bench: %ld repair orders, %ld parts, seed %u, data in %s\n", o.orders, o.parts,
              o.seed, dataDir.c_str());
  std::fflush(stdout);

  // 1. The shop's data.
  ShopPlan plan{dataDir, o.orders, o.parts, o.seed};
  const ChildResult gen = inChild([&](std::string& out) {
    ShopFacts facts;
    std::string why;
    if (!generateShop(plan, facts, why)) {
      out = why;
      return false;
    }
    out = facts.serialise();
    return true;
  });
  if (failed(gen, "the data could not be made")) return 1;
  const ShopFacts facts = ShopFacts::parse(gen.text);
  // The files as made, before the screens change them.
  const char* names[] = {"RO_File.DAT", "RO_File.IX", "RO_Nfile.DAT", "RO_Nfile.IX",
                         "PARTS1.DAT",  "PARTS1.IX",  "REORDER1.DAT", "REORDER1.IX"};
  std::vector<long long> sizes;
  for (const char* n : names) sizes.push_back(fileSize(dataDir + "/" + n));
  const Probes probes = Probes::from(facts, o.seed);
  std::printf(
      "made in %.1f s: RO %s..%s, most common name %s (%ld orders), %zu rare names, "
      "%ld parts on the reorder list\n",
      facts.seconds, facts.firstRoNumber.c_str(), facts.lastRoNumber.c_str(),
      facts.commonName.c_str(), facts.commonCount, facts.rareNames.size(), facts.reorderListed);
  std::fflush(stdout);

  syncDirectory(dataDir);

  // 2. SQLite: the same data loaded, each step's data work as SQL (before the screens, which
  // change the data: both see the shop as it was made).
  const ChildResult lite = stageInChild(
      [&] { return runSqlite(dataDir, sqliteDir + "/shop.db", probes, o.repeats); }, sqliteText);
  if (failed(lite, "SQLite")) return 1;
  const SqliteRun sql = parseSqliteText(lite.text);
  const long long sqliteBytes = fileSize(sqliteDir + "/shop.db");
  fs::remove_all(sqliteDir);

  // 3. Our own data work of the look-ups alone, without the screens (on the data as made).
  const ChildResult dataWork =
      stageInChild([&] { return runDataWork(dataDir, probes, o.repeats); }, dataText);
  if (failed(dataWork, "the data work")) return 1;
  const DataRun data = parseDataText(dataWork.text);

  // 4. The screens: as a station printing to LPT1.PRN (the program's defaults), alone on the
  // directory, and as a station printing to a null device. Each run goes on from the data
  // the one before changed (a few hundred orders and sales more).
  // Each run changes the orders to licences of its own, so that every change is one.
  const RunMode modes[] = {{true, false, 0}, {false, false, 1}, {true, true, 2}};
  constexpr std::size_t kModes = std::size(modes);
  std::vector<Figures> ours;
  long screensPeakKib = 0;
  for (const RunMode& mode : modes) {
    syncDirectory(dataDir);
    const ChildResult scr = stageInChild(
        [&] { return runScreens(dataDir, SHOP_BENCH_HELP_DIR, probes, o.repeats, mode); },
        samplesText);
    if (failed(scr, ("the screens (" + mode.name() + ")").c_str())) return 1;
    ours.push_back(parseSamples(scr.text));
    screensPeakKib = std::max(screensPeakKib, scr.peakKib);
  }

  // The two-station probe: a store at one station while another waits for the same order.
  syncDirectory(dataDir);
  const ProbeRun probe = runStationProbe(dataDir, SHOP_BENCH_HELP_DIR, probes,
                                         std::min(kProbeReps, o.repeats.interactive));
  if (!probe.failure.empty()) {
    std::fprintf(stderr, "shop-bench: the two-station probe: %s\n", probe.failure.c_str());
    cleanUp();
    return 1;
  }

  // 5. The files as read once from the page cache: the bound of the full scans, each the
  // data file it reads.
  const double roReadMs = pageCacheReadMs({dataDir + "/RO_File.DAT"});
  const double partsReadMs = pageCacheReadMs({dataDir + "/PARTS1.DAT"});
  const double reorderReadMs = pageCacheReadMs({dataDir + "/REORDER1.DAT"});
  // The bound of each list: its file read once for each printout of the step (the inventory
  // of every part is sixteen printouts, one for each class) and its lines formatted.
  const double reorderFormatMs = formattingMs<ferrolin::parts::ReorderRecord>(
      dataDir + "/REORDER1", [](const auto& r) { return ferrolin::parts::reorderListLine(r); });
  const double partsFormatMs = formattingMs<ferrolin::parts::PartRecord>(
      dataDir + "/PARTS1", [](const auto& p) { return ferrolin::parts::inventoryLineText(p); });

  // ---- the table -----------------------------------------------------------------------
  // The goals are judged on the first run, the program as a shop runs it.
  std::printf("\n%-40s %5s %27s %27s %9s\n", "", "", "-------- station ---------",
              "------ single-user -------", "null prn");
  std::printf("%-40s %5s %9s %9s %9s %9s %9s %9s %9s %10s %8s %9s %9s  %s\n", "step (ms)", "n",
              "p50", "p99", "max", "p50", "p99", "max", "p50", "sqlite p50", "ratio", "data p50",
              "waits p50", "goal");
  std::string json = "{\"orders\":" + std::to_string(o.orders) +
                     ",\"parts\":" + std::to_string(o.parts) +
                     ",\"seed\":" + std::to_string(o.seed) + ",\"steps\":{";
  bool first = true;
  int missed = 0;
  for (int s = 0; s < kStepCount; ++s) {
    const StepInfo& info = stepInfo(s);
    const auto at = static_cast<std::size_t>(s);
    Stats runs[kModes];
    for (std::size_t m = 0; m < kModes; ++m) runs[m] = statsOf(ours[m].samples[at]);
    const Stats& st = runs[0];
    const Stats q = statsOf(sql.samples[at]);
    if (!ours[0].available[at] || st.n == 0) {
      std::printf("%-40s %s\n", info.title, "not measured: the screen is not in the program");
      json += std::string(first ? "" : ",") + "\"" + info.id + "\":null";
      first = false;
      continue;
    }
    const double ratio = q.n > 0 && q.p50 > 0 ? st.p50 / q.p50 : 0;
    std::string goal;
    bool met = true;
    char b[160];
    switch (info.kind) {
      case StepKind::startUp:
        met = st.p99 < 50;
        goal = std::string(met ? "met" : "MISSED") + ": p99 < 50 ms";
        break;
      case StepKind::interactive: {
        const bool quick = st.p99 <= 5;
        const bool asFast = q.n == 0 || st.p50 <= q.p50;
        met = quick && asFast;
        goal = std::string(quick ? "met" : "MISSED") + ": p99 <= 5 ms; " +
               (asFast ? "met" : "MISSED") + ": p50 <= sqlite's";
        break;
      }
      case StepKind::fullScan: {
        const double bound = s == kSequentialSearch ? roReadMs
                             : s == kReorderList    ? reorderReadMs + reorderFormatMs
                                                    : 16 * partsReadMs + partsFormatMs;
        met = st.p50 <= 2 * bound;
        std::snprintf(b, sizeof b, ": p50 <= 2 x %.2f ms (%s)", bound,
                      s == kSequentialSearch ? "its file read once"
                      : s == kReorderList    ? "its file read once, its lines formatted"
                                             : "its file read for each class, its lines formatted");
        goal = std::string(met ? "met" : "MISSED") + b;
        break;
      }
    }
    if (!met) ++missed;
    const Stats w = statsOf(ours[0].waits[at]);
    const Stats d = statsOf(data.samples[at]);
    char dataP50[16] = "-";
    if (d.n > 0) std::snprintf(dataP50, sizeof dataP50, "%.4f", d.p50);
    std::printf(
        "%-40s %5zu %9.3f %9.3f %9.3f %9.3f %9.3f %9.3f %9.3f %10.3f %7.2fx %9s %9.0f  %s\n",
        info.title, st.n, st.p50, st.p99, st.max, runs[1].p50, runs[1].p99, runs[1].max,
        runs[2].p50, q.p50, ratio, dataP50, w.p50, goal.c_str());
    std::snprintf(b, sizeof b, "{\"n\":%zu,\"p50_ms\":%.4f,\"p99_ms\":%.4f,\"max_ms\":%.4f,", st.n,
                  st.p50, st.p99, st.max);
    json += std::string(first ? "" : ",") + "\"" + info.id + "\":" + b;
    std::snprintf(b, sizeof b,
                  "\"single_user\":{\"p50_ms\":%.4f,\"p99_ms\":%.4f,\"max_ms\":%.4f},"
                  "\"null_printer_p50_ms\":%.4f,",
                  runs[1].p50, runs[1].p99, runs[1].max, runs[2].p50);
    json += b;
    std::snprintf(b, sizeof b, "\"sqlite_p50_ms\":%.4f,\"sqlite_p99_ms\":%.4f,\"ratio\":%.3f,",
                  q.p50, q.p99, ratio);
    json += b;
    std::snprintf(b, sizeof b, "\"waits_ms_p50\":%.1f,", w.p50);
    json += b;
    if (d.n > 0) {
      std::snprintf(b, sizeof b, "\"data_work_p50_ms\":%.4f,", d.p50);
      json += b;
    }
    json += std::string("\"goal_met\":") + (met ? "true" : "false") + "}";
    first = false;
  }
  json += "}";

  {
    const Stats held = statsOf(probe.heldMs), goOn = statsOf(probe.goOnMs),
                waited = statsOf(probe.bWaitedMs);
    std::printf(
        "\ntwo stations, %zu stores of an order another station asks for meanwhile: the store "
        "holds RO_File p50 %.3f ms (max %.3f); from its unlock to the other station's screen "
        "p50 %.3f ms (max %.3f); the other station's search took p50 %.3f ms (max %.3f); it was "
        "asked \"%s\" %d times (%d stores it did not meet locked, not counted)\n",
        held.n, held.p50, held.max, goOn.p50, goOn.max, waited.p50, waited.max,
        ferrolin::prompts::Prompts::kLockQuestion, probe.questions, probe.missed);
    char b[320];
    std::snprintf(
        b, sizeof b,
        ",\"two_stations\":{\"n\":%zu,\"lock_held_p50_ms\":%.4f,\"lock_held_max_ms\":%.4f,"
        "\"unlock_to_other_station_p50_ms\":%.4f,\"unlock_to_other_station_max_ms\":%.4f,"
        "\"other_station_search_p50_ms\":%.4f,\"lock_questions\":%d}",
        held.n, held.p50, held.max, goOn.p50, goOn.max, waited.p50, probe.questions);
    json += b;
  }
  std::printf("\nfiles as made:");
  json += ",\"files\":{";
  long long total = 0;
  for (std::size_t i = 0; i < std::size(names); ++i) {
    const long long n = sizes[i];
    total += std::max(0LL, n);
    std::printf(" %s %lld", names[i], n);
    json += std::string(i ? "," : "") + "\"" + names[i] + "\":" + std::to_string(n);
  }
  json += "},\"files_total_bytes\":" + std::to_string(total) +
          ",\"sqlite_db_bytes\":" + std::to_string(sqliteBytes);
  std::printf("\n  together %lld bytes; the SQLite database %lld bytes\n", total, sqliteBytes);
  std::printf(
      "files read once from the page cache: RO_File.DAT %.2f ms, PARTS1.DAT %.2f ms, "
      "REORDER1.DAT %.2f ms; the lines of every part formatted %.2f ms, of the reorder list "
      "%.2f ms\n",
      roReadMs, partsReadMs, reorderReadMs, partsFormatMs, reorderFormatMs);
  const bool memoryMet = screensPeakKib <= 64 * 1024;
  if (!memoryMet) ++missed;
  std::printf(
      "peak resident memory: the program's screens %ld KiB (%s: at most 65536 KiB), "
      "SQLite %ld KiB, generation %ld KiB\n",
      screensPeakKib, memoryMet ? "met" : "MISSED", lite.peakKib, gen.peakKib);
  std::printf("SQLite: %s\n", sql.setting.c_str());
  char b[384];
  std::snprintf(b, sizeof b,
                ",\"page_cache_read_ms\":{\"RO_File\":%.4f,\"PARTS1\":%.4f,\"REORDER1\":%.4f}"
                ",\"formatting_ms\":{\"PARTS1\":%.4f,\"REORDER1\":%.4f}"
                ",\"peak_rss_kib\":{\"screens\":%ld,\"sqlite\":%ld,\"generation\":%ld}"
                ",\"generation_s\":%.3f,\"goals_missed\":%d}",
                roReadMs, partsReadMs, reorderReadMs, partsFormatMs, reorderFormatMs,
                screensPeakKib, lite.peakKib, gen.peakKib, facts.seconds, missed);
  json += b;
  if (!o.keep.empty())
    std::printf("data kept in %s (ferrolin-files check %s/RO_File)\n", dataDir.c_str(),
                dataDir.c_str());
  std::printf("%s\n", json.c_str());
  (void)jsonText;
  cleanUp();
  return 0;
}
