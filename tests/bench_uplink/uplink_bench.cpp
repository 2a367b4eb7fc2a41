// Figures for the central processor uplink with the station's own timings:
// - the time from queueing a record on 8 connected slots until its last byte
//   has arrived at all 8 local central processors;
// - the CPU time the station's side uses for 8 idle connections.
// Usage: bench_uplink [records] [idle_seconds]
#include <arpa/inet.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "station/uplink/central_processor_connection.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A local central processor that reads everything and counts the bytes.
class CountingServer {
 public:
  // Port 0 lets the system pick a free loopback port, which is read back before the reader thread
  // starts so port() is valid once construction ends.
  CountingServer() {
    listener_.Open(orvan::net::Endpoint{htonl(INADDR_LOOPBACK), 0});
    port_ = listener_.LocalEndpoint()->port;
    reader_ = std::thread([this] { Read(); });
  }
  // Stopping the listener lets a pending Accept return so the reader thread can be joined.
  ~CountingServer() {
    stop_ = true;
    listener_.Stop();
    reader_.join();
  }
  std::uint16_t port() const { return port_; }
  std::uint64_t bytes() const { return bytes_.load(); }

  // The lock and condition variable are shared by all servers, so main can wait on one condition
  // for the bytes at every server.
  static std::mutex lock;
  static std::condition_variable arrived;

 private:
  // Accepts one connection only and counts its bytes until stop is set or a read reports neither
  // data nor WouldBlock.
  void Read() {
    auto stream = listener_.Accept();
    if (!stream) return;
    std::vector<std::uint8_t> buffer(65536);
    while (!stop_) {
      if (!stream->PollReadable(500ms)) continue;  // rarely awake: the idle figure is the station's
      const auto read = stream->Read(buffer.data(), buffer.size());
      if (read.status != orvan::net::ReadStatus::Data) {
        if (read.status == orvan::net::ReadStatus::WouldBlock) continue;
        return;
      }
      {
        // The count grows under the shared lock, so a waiter checking its predicate under that
        // lock cannot miss this update between its check and its wait.
        std::lock_guard<std::mutex> guard(lock);
        bytes_ += read.size;
      }
      arrived.notify_all();
    }
  }

  orvan::net::Listener listener_;
  std::uint16_t port_ = 0;
  std::atomic<std::uint64_t> bytes_{0};
  std::atomic<bool> stop_{false};
  std::thread reader_;
};
std::mutex CountingServer::lock;
std::condition_variable CountingServer::arrived;

// RUSAGE_SELF covers every thread of the process, the servers' reader threads included.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const int records = argc > 1 ? std::atoi(argv[1]) : 50;
  const int idle_seconds = argc > 2 ? std::atoi(argv[2]) : 5;
  constexpr int kSlots = 8;

  std::vector<std::unique_ptr<CountingServer>> servers;
  std::vector<std::unique_ptr<orvan::CentralProcessorConnection>> slots;
  // Each slot gets its own counting server, so every record arrives at eight separate local
  // central processors.
  for (int i = 0; i < kSlots; ++i) {
    servers.push_back(std::make_unique<CountingServer>());
    auto slot = std::make_unique<orvan::CentralProcessorConnection>();  // the station's timings
    slot->SetHost("127.0.0.1");
    slot->SetPort(servers.back()->port());
    slot->SetPassword("bench");
    slot->SetDetectorNumber(1);
    slot->Start();
    slots.push_back(std::move(slot));
  }
  const auto all_connected = [&] {
    return std::all_of(slots.begin(), slots.end(), [](const auto& slot) { return slot->IsConnected(); });
  };
  const auto connect_deadline = Clock::now() + 10s;
  while (!all_connected() && Clock::now() < connect_deadline) std::this_thread::sleep_for(1ms);
  if (!all_connected()) {
    std::fprintf(stderr, "the slots did not connect\n");
    return 1;
  }

  // Idle CPU first, before any record has moved.
  const double cpu_before = CpuSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
  const double idle_cpu = CpuSeconds() - cpu_before;

  orvan::StrikeRecord record;
  // Record bytes hold their index modulo 256.
  for (std::size_t i = 0; i < record.bytes.size(); ++i) record.bytes[i] = static_cast<std::uint8_t>(i);
  std::vector<double> latencies_ms;
  for (int n = 0; n < records; ++n) {
    // Spread the queueing over the worker's pass rhythm, as captures come.
    std::this_thread::sleep_for(std::chrono::milliseconds(37 + (n * 13) % 61));
    // After record n each server has received the login block plus n + 1 whole records, so
    // reaching this byte count means the last byte of this record arrived.
    const std::uint64_t target = orvan::LoginBlock::kSize + static_cast<std::uint64_t>(n + 1) * record.bytes.size();
    const auto queued = Clock::now();
    for (auto& slot : slots) slot->QueueRecord(record);
    std::unique_lock<std::mutex> guard(CountingServer::lock);
    // The predicate is rechecked under the lock after each notify and at the ten-second limit.
    const bool arrived = CountingServer::arrived.wait_for(guard, 10s, [&] {
      return std::all_of(servers.begin(), servers.end(), [&](const auto& server) { return server->bytes() >= target; });
    });
    if (!arrived) {
      std::fprintf(stderr, "record %d did not arrive\n", n);
      return 1;
    }
    latencies_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - queued).count());
  }
  std::sort(latencies_ms.begin(), latencies_ms.end());
  // Picks index q times (count - 1), rounded down; with 50 records, 0.5 gives index 24 and 0.9
  // gives index 44.
  const auto at = [&](double q) { return latencies_ms[static_cast<std::size_t>(q * (latencies_ms.size() - 1))]; };
  std::printf("queue to last byte at all %d local central processors, %d records (ms): "
              "min %.2f median %.2f p90 %.2f max %.2f\n",
              kSlots, records, at(0.0), at(0.5), at(0.9), at(1.0));
  std::printf("CPU time of %d idle connections over %d s: %.3f s (%.2f %% of one core)\n", kSlots, idle_seconds,
              idle_cpu, 100.0 * idle_cpu / idle_seconds);
  // Slots are stopped before returning; the servers are destroyed afterwards, when their vector
  // goes out of scope.
  for (auto& slot : slots) slot->Stop();
  return 0;
}
