// The status page under load: a real orvanwatch on the simulated card with a
// strike about every 50 ms, measured with the page turned off, with the page
// on and nobody watching, and with 50 open pages (event streams). Prints the
// station's CPU, its worst poll tick gap and how long a capture takes to
// reach the pages. Never fails on time.
//
//   bench_status [seconds per run] [pages]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/e2e_status/status_http.h"
#include "tests/support/station_process.h"

namespace orvan::testing {
namespace {

// One port serves both the StatusAddress written into the station's config and every reader's
// event stream and metrics request.
constexpr std::uint16_t kStatusPort = 9780;

// Returns the CPU time the given process has used so far, in seconds, from its /proc stat line.
double StationCpuSeconds(pid_t pid) {
  std::istringstream stat(ReadWholeFile("/proc/" + std::to_string(pid) + "/stat"));
  std::string field;
  std::vector<std::string> fields;
  // The command name may hold blanks; fields are counted after its ')'.
  std::string text = stat.str();
  // rfind takes the last ')', so a ')' inside the command name cannot end it early; the +2 skips
  // the ')' and the following blank.
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  while (rest >> field) fields.push_back(field);
  // utime and stime are fields 14 and 15 of the whole line, 12 and 13 here.
  const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  // User plus system clock ticks over ticks per second; for example 150 and 50 ticks at 100 ticks
  // per second give 2.0 s.
  return (std::stod(fields.at(11)) + std::stod(fields.at(12))) / ticks;
}

std::int64_t NowUnixMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // Wall-clock time is used because it is compared with the station's unix_ms and GPS timestamps,
  // which are also since 1970.
  return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// "2026-12-16T02:04:42.132418883Z" as microseconds since 1970.
std::int64_t GpsTimeMicroseconds(const std::string& text) {
  std::tm tm{};
  unsigned nanoseconds = 0;
  // Any of the seven fields failing to parse gives 0, which the caller treats as no usable time.
  if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d.%9uZ", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &tm.tm_sec, &nanoseconds) != 7) {
    return 0;
  }
  // std::tm counts years from 1900 and months from 0; timegm reads the fields as UTC, matching the
  // trailing Z.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return static_cast<std::int64_t>(timegm(&tm)) * 1000000 + nanoseconds / 1000;
}

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * values.size()))];
}

double MetricValue(const std::string& metrics, const std::string& name) {
  // Searching for a newline, the name and a blank matches only a line that starts with exactly
  // this name, so a longer name with the same prefix is not taken; atof then parses the value
  // after the blank. Absent gives -1.
  const auto at = metrics.find("\n" + name + " ");
  return at == std::string::npos ? -1 : std::atof(metrics.c_str() + at + name.size() + 2);
}

struct RunResult {
  double cpu_percent = 0;
  // The poll figures stay at -1 when not measured, which Print uses to leave them out.
  double worst_gap_ms = -1;
  double lag_over_10ms = -1;
  std::vector<double> from_handling_ms;  // station read the capture -> page got it
  std::vector<double> from_strike_ms;    // the card took it (GPS time) -> page got it
  std::size_t events = 0;
};

// Starts its own station with a strike about every 50 ms, with StatusAddress empty when the page
// is off, then measures station CPU over the given seconds while the page readers collect capture
// latencies.
RunResult Run(bool status_page, int pages, int seconds) {
  RunResult result;
  StationProcess station("StrikeIntervalMs=50\n");
  station.home().WriteFile("config/orvan/orvan.ini",
                           "[ORVAN]\nBindToIPAddress=" + station.address() + "\nServerCount=0\nStatusAddress=" +
                               (status_page ? station.address() + ":" + std::to_string(kStatusPort) : "") + "\n");
  if (!station.Start()) {
    std::printf("the station did not start\n%s\n", station.process().Transcript().c_str());
    // On a failed start the default result is returned, so Print shows 0 % CPU and no other
    // figures.
    return result;
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));

  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::vector<std::thread> readers;
  for (int i = 0; i < pages; ++i) {
    // Each reader keeps its latencies in local vectors and merges them under the mutex only once,
    // after stop, so no lock is taken per event.
    readers.emplace_back([&] {
      EventStreamClient events(station.address(), kStatusPort);
      std::vector<double> handled, struck;
      while (!stop) {
        // The 500 ms wait lets the loop notice stop within about half a second even when no
        // capture arrives.
        const auto event = events.NextNamed("capture", std::chrono::milliseconds(500));
        if (!event) continue;
        const std::int64_t now = NowUnixMicroseconds();
        const auto handled_at = event->data.find("\"unix_ms\":");
        if (handled_at != std::string::npos) {
          // The offset 10 skips the "unix_ms": key; its milliseconds are turned into microseconds
          // to subtract from now, then the difference back into milliseconds.
          handled.push_back((now - std::atoll(event->data.c_str() + handled_at + 10) * 1000) / 1000.0);
        }
        const auto gps_at = event->data.find("\"gps_time\":\"");
        if (gps_at != std::string::npos) {
          // The offset 12 skips the gps_time key and its opening quote; the next 30 characters
          // hold the timestamp with its Z.
          const std::int64_t strike = GpsTimeMicroseconds(event->data.substr(gps_at + 12, 30));
          if (strike > 0) struck.push_back((now - strike) / 1000.0);
        }
      }
      std::lock_guard lock(mutex);
      result.from_handling_ms.insert(result.from_handling_ms.end(), handled.begin(), handled.end());
      result.from_strike_ms.insert(result.from_strike_ms.end(), struck.begin(), struck.end());
    });
  }
  // The readers get a second to open their streams before the CPU window starts.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double cpu_before = StationCpuSeconds(station.process().pid());
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  // CPU seconds used during the window over its length; for example 0.3 s over 15 s gives 2.0 %.
  result.cpu_percent = (StationCpuSeconds(station.process().pid()) - cpu_before) / seconds * 100.0;
  // Stop is set only after the second CPU sample, so the pages load the station for the whole
  // window; joining before returning ensures every reader has merged its figures.
  stop = true;
  for (auto& reader : readers) reader.join();
  if (status_page) {
    const std::string metrics = HttpGet(station.address(), kStatusPort, "/metrics").body;
    result.worst_gap_ms = MetricValue(metrics, "orvan_poll_gap_max_seconds") * 1000.0;
    const double count = MetricValue(metrics, "orvan_poll_lag_seconds_count");
    std::smatch match;
    if (std::regex_search(metrics, match, std::regex(R"(orvan_poll_lag_seconds_bucket\{le="0.01"\} (\d+))"))) {
      // The histogram's 0.01 bucket is cumulative, so the total count minus it gives the ticks
      // later than 10 ms; for example a count of 300 and a bucket of 295 give 5.
      result.lag_over_10ms = count - std::stod(match[1]);
    }
  }
  // The station is stopped only after its metrics have been read from its own status page.
  station.Stop();
  return result;
}

void Print(const char* label, const RunResult& r) {
  std::printf("%-34s station CPU %5.1f %%", label, r.cpu_percent);
  // Poll figures are printed only when the status page was on and the gap metric was found.
  if (r.worst_gap_ms >= 0) std::printf("   worst poll gap %6.1f ms (ticks > 10 ms late: %.0f)", r.worst_gap_ms, r.lag_over_10ms);
  std::printf("\n");
  // Latency lines appear only when capture events reached a page, so only in the run with pages
  // open.
  if (!r.from_handling_ms.empty()) {
    std::printf("%-34s %zu capture events; handled -> page p50 %.1f ms, p99 %.1f ms, max %.1f ms\n", "",
                r.from_handling_ms.size(), Percentile(r.from_handling_ms, 0.5), Percentile(r.from_handling_ms, 0.99),
                Percentile(r.from_handling_ms, 1.0));
    std::printf("%-34s strike (GPS time) -> page p50 %.1f ms, p99 %.1f ms, max %.1f ms\n", "",
                Percentile(r.from_strike_ms, 0.5), Percentile(r.from_strike_ms, 0.99),
                Percentile(r.from_strike_ms, 1.0));
  }
}

}  // namespace
}  // namespace orvan::testing

int main(int argc, char** argv) {
  using namespace orvan::testing;
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 15;
  const int pages = argc > 2 ? std::atoi(argv[2]) : 50;
  std::printf("orvanwatch, simulated card, a strike about every 50 ms, %d s per run\n", seconds);
  // Each run starts and stops its own station, so the three figures do not share state.
  Print("status page off (before):", Run(false, 0, seconds));
  Print("status page on, no page open:", Run(true, 0, seconds));
  const std::string label = "status page on, " + std::to_string(pages) + " pages open:";
  Print(label.c_str(), Run(true, pages, seconds));
  return 0;
}
