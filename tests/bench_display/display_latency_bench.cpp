// How long a queued record takes to reach every display client, and what the
// service costs while nothing happens. Prints figures; never fails on time.
//
//   bench_display [records per run]
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "station/display/display_client_service.h"
#include "tests/station_display/display_test_support.h"

namespace orvan {
namespace {

using namespace display_test;

// User plus system CPU of this whole process, service and test clients alike; only differences
// between two calls are used.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Sorts a copy; empty input gives 0, and clamping makes fraction 1.0 the maximum. With 300 values,
// 0.99 picks index 297.
double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(fraction * values.size()));
  return values[at];
}

void RunWithClients(int client_count, std::uint32_t records) {
  CollectingLog log;
  ManualDispatcher dispatcher;
  DisplayClientService service(log, dispatcher, DisplayCommands{}, 0);
  service.StartListener("127.0.0.1");
  const auto port = service.WaitUntilListening(10s);
  // Without a port this client count prints a line and is skipped.
  if (!port) {
    std::printf("%3d clients: could not listen\n", client_count);
    return;
  }
  std::vector<std::unique_ptr<TestClient>> clients;
  for (int i = 0; i < client_count; ++i) clients.push_back(std::make_unique<TestClient>("127.0.0.1", *port));
  // The idle measure starts only once the service counts every client.
  WaitUntil([&] { return service.ClientCount() == static_cast<std::size_t>(client_count); });

  // Idle: every client connected, nothing to send.
  const double idle_seconds = 3.0;
  const double cpu_before = CpuSeconds();
  std::this_thread::sleep_for(std::chrono::duration<double>(idle_seconds));
  // CPU seconds per wall second, as a percentage of one core.
  const double idle_cpu_percent = (CpuSeconds() - cpu_before) / idle_seconds * 100.0;

  // Records at a lively strike rate, one every 7 ms, so each finds the
  // clients' threads somewhere in their 10 ms pass.
  std::vector<Clock::time_point> queued_at(records);
  // Default time points mark records not yet arrived.
  std::vector<std::vector<Clock::time_point>> arrived_at(client_count, std::vector<Clock::time_point>(records));
  std::vector<std::thread> readers;
  for (int i = 0; i < client_count; ++i) {
    readers.emplace_back([&, i] {
      StrikeRecord record;
      for (std::uint32_t n = 0; n < records; ++n) {
        // A reader stops at its first failed receive, leaving the rest of its slots empty.
        if (!clients[i]->ReceiveRecord(record, 30s)) return;
        // Indexed by the number in the record, not by n.
        arrived_at[i][RecordNumber(record.bytes.data())] = Clock::now();
      }
    });
  }
  for (std::uint32_t n = 0; n < records; ++n) {
    // Taken before QueueRecord, so each latency includes the queuing call itself.
    queued_at[n] = Clock::now();
    service.QueueRecord(NumberedRecord(n));
    std::this_thread::sleep_for(7ms);
  }
  // Joining waits until every reader has its records or has given up.
  for (auto& reader : readers) reader.join();

  std::vector<double> latencies_ms;
  std::size_t missing = 0;
  for (int i = 0; i < client_count; ++i) {
    for (std::uint32_t n = 0; n < records; ++n) {
      // Empty slots count as missing, not as latencies.
      if (arrived_at[i][n] == Clock::time_point{}) {
        ++missing;
        continue;
      }
      // Latency runs from just before queuing to the moment ReceiveRecord returned that record for
      // this client.
      latencies_ms.push_back(std::chrono::duration<double, std::milli>(arrived_at[i][n] - queued_at[n]).count());
    }
  }
  std::printf("%3d clients: queue to last byte median %6.2f ms, p99 %6.2f ms (%zu deliveries, %zu missing); "
              "idle CPU %5.2f %% of one core\n",
              client_count, Percentile(latencies_ms, 0.5), Percentile(latencies_ms, 0.99), latencies_ms.size(),
              missing, idle_cpu_percent);
}

}  // namespace
}  // namespace orvan

int main(int argc, char** argv) {
  // The optional argument sets records per run, default 300; each run uses 1, 10 and then 50
  // clients.
  const std::uint32_t records = argc > 1 ? static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 300;
  for (const int clients : {1, 10, 50}) orvan::RunWithClients(clients, records);
  return 0;
}
