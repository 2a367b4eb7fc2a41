// Figures of the card library: converting one record (from a received
// StrikeRecord and while reading the card), how many records per second
// network mode takes from a fast local sender while the program drains the
// ring, with any loss counted; what an idle network-mode client costs, how
// long a command takes from the queue to the wire and a record from the wire
// to the ring (beside a bare loopback send measured the same way), what it
// costs while the station is away, and how often the library reconnects to a
// station that misbehaves.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "cardlib/board_conversion.h"
#include "cardlib/library.h"
#include "common/card_registers.h"
#include "test_station.h"

namespace orvan::zephrin {
namespace {

StrikeRecord RandomRecord() {
  std::mt19937 random(1);
  StrikeRecord record;
  for (auto& byte : record.bytes) byte = static_cast<std::uint8_t>(random());
  return record;
}

void BM_ConvertRecord(benchmark::State& state) {
  const StrikeRecord record = RandomRecord();
  Zephrin_BoardData board;
  for (auto _ : state) {
    ConvertRecord(record, board);
    benchmark::DoNotOptimize(board);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConvertRecord);

// A card whose registers cost nothing, so the figure is the library's own work per read.
class InstantBridge final : public pci::Bridge {
 public:
  std::uint32_t Read32(std::uint32_t, std::uint32_t) override { return 0; }
  void Write32(std::uint32_t, std::uint32_t, std::uint32_t value) override { benchmark::DoNotOptimize(value); }
  std::uint16_t Read16(std::uint32_t, std::uint32_t offset) override { return static_cast<std::uint16_t>(++n_ + offset); }
  void Write16(std::uint32_t, std::uint32_t, std::uint16_t) override {}
  std::uint32_t SpaceSize(std::uint32_t) const override { return 16; }

 private:
  std::uint16_t n_ = 0;
};

void BM_LocalReadAndConvert(benchmark::State& state) {
  InstantBridge card;
  Zephrin_BoardData board;
  for (auto _ : state) {
    ReadBoardData(card, board);
    benchmark::DoNotOptimize(board);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LocalReadAndConvert);

StrikeRecord SequencedRecord(std::uint32_t sequence) {
  StrikeRecord record = testing::NumberedRecord(static_cast<int>(sequence));
  // Channel 1 samples 0 to 3 carry the sequence number.
  for (std::size_t i = 0; i < 4; ++i) {
    record.SetFirstPortWord(i, static_cast<std::uint16_t>((sequence >> (8 * i)) & 0xFF));
  }
  return record;
}

std::uint32_t SequenceOf(const Zephrin_BoardData& board) {
  std::uint32_t sequence = 0;
  for (int i = 3; i >= 0; --i) sequence = (sequence << 8) | static_cast<std::uint32_t>(board.Channel1[i]);
  return sequence;
}

void BM_NetworkIngest(benchmark::State& state) {
  const auto records = static_cast<std::uint32_t>(state.range(0));
  // Records per second the sender keeps to; 0 sends as fast as the connection takes them.
  const auto rate = static_cast<std::uint32_t>(state.range(1));
  constexpr std::uint32_t kChunk = 64;
  // Pre-built stream, so the sender does nothing but send.
  std::string stream;
  stream.reserve(static_cast<std::size_t>(records) * kStrikeRecordSize);
  for (std::uint32_t n = 1; n <= 4096; ++n) {
    const StrikeRecord record = SequencedRecord(n);
    stream.append(reinterpret_cast<const char*>(record.bytes.data()), record.bytes.size());
  }
  std::uint64_t lost_total = 0;
  std::uint64_t received_total = 0;
  for (auto _ : state) {
    testing::TestStation station;
    LibraryParts parts;
    parts.messages = std::make_shared<RecordedMessages>();
    Library library(std::move(parts));
    std::string host = "127.0.0.1";
    library.SetStationAddress(host.data(), station.Port());
    if (library.OpenCard() != 1) {
      state.SkipWithError("open failed");
      break;
    }
    testing::Socket probe = station.AcceptWithin(5000);
    testing::Socket connection = station.AcceptWithin(5000);
    if (!connection.valid()) {
      state.SkipWithError("no connection");
      break;
    }
    std::thread sender([&] {
      // The pre-built block holds sequence numbers 1 to 4096; later blocks are renumbered in place.
      std::string block = stream;
      const auto start = std::chrono::steady_clock::now();
      for (std::uint32_t sent = 0; sent < records;) {
        const std::uint32_t count = std::min<std::uint32_t>(rate == 0 ? 4096 : kChunk, records - sent);
        if (rate != 0) {
          std::this_thread::sleep_until(start + std::chrono::microseconds(1000000ull * sent / rate));
        }
        for (std::uint32_t k = 0; k < count; ++k) {
          const std::uint32_t sequence = sent + k + 1;
          for (std::size_t i = 0; i < 4; ++i) {
            block[k * kStrikeRecordSize + 2 * i] = static_cast<char>((sequence >> (8 * i)) & 0xFF);
          }
        }
        connection.SendAll(block.data(), count * kStrikeRecordSize);
        sent += count;
      }
    });
    std::uint32_t expected = 1;
    std::uint64_t lost = 0;
    Zephrin_BoardData board;
    while (expected <= records) {
      if (!library.StrikeReady()) continue;
      library.GetBoardData(&board);
      const std::uint32_t sequence = SequenceOf(board);
      lost += sequence - expected;
      expected = sequence + 1;
    }
    sender.join();
    library.CloseCard();
    lost_total += lost;
    received_total += records - lost;
  }
  state.counters["records_per_s"] = benchmark::Counter(static_cast<double>(received_total),
                                                       benchmark::Counter::kIsRate);
  state.counters["lost"] = static_cast<double>(lost_total);
}
BENCHMARK(BM_NetworkIngest)
    ->ArgNames({"records", "paced_rate"})
    ->Args({20000, 10000})
    ->Args({40000, 20000})
    ->Args({100000, 50000})
    ->Args({100000, 0})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A library opened in network mode on a local stand-in station, with the
// receive thread's connection accepted.
struct ConnectedLibrary {
  testing::TestStation station;
  std::shared_ptr<RecordedMessages> messages = std::make_shared<RecordedMessages>();
  std::unique_ptr<Library> library;
  testing::Socket connection;

  bool Open() {
    LibraryParts parts;
    parts.messages = messages;
    library = std::make_unique<Library>(std::move(parts));
    std::string host = "127.0.0.1";
    library->SetStationAddress(host.data(), station.Port());
    if (library->OpenCard() != 1) return false;
    testing::Socket probe = station.AcceptWithin(5000);
    connection = station.AcceptWithin(5000);
    return connection.valid();
  }
};

double ProcessCpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

using Micros = std::chrono::duration<double, std::micro>;

void ReportPercentiles(benchmark::State& state, std::vector<double> samples_us) {
  if (samples_us.empty()) return;
  std::sort(samples_us.begin(), samples_us.end());
  const auto at = [&](double fraction) {
    return samples_us[std::min(samples_us.size() - 1, static_cast<std::size_t>(fraction * samples_us.size()))];
  };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
  state.counters["max_us"] = samples_us.back();
}

// A random pause between samples, so that no sample lines up with any pace of the library.
void RandomPause(std::mt19937& random) {
  std::this_thread::sleep_for(std::chrono::microseconds(1000 + random() % 4000));
}

// CPU of the whole process while the display program waits and nothing arrives.
void BM_IdleNetworkClientCpu(benchmark::State& state) {
  const auto seconds = static_cast<int>(state.range(0));
  for (auto _ : state) {
    ConnectedLibrary client;
    if (!client.Open()) {
      state.SkipWithError("open failed");
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double cpu_before = ProcessCpuSeconds();
    const auto wall_before = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double cpu = ProcessCpuSeconds() - cpu_before;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
    state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
    client.library->CloseCard();
  }
}
BENCHMARK(BM_IdleNetworkClientCpu)->ArgName("seconds")->Arg(3)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// CPU of the whole process while the station is away: the library tries to connect again and again.
void BM_StationAwayCpu(benchmark::State& state) {
  const auto seconds = static_cast<int>(state.range(0));
  for (auto _ : state) {
    ConnectedLibrary client;
    if (!client.Open()) {
      state.SkipWithError("open failed");
      break;
    }
    client.station.StopListening();
    client.connection.Close();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double cpu_before = ProcessCpuSeconds();
    const auto wall_before = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double cpu = ProcessCpuSeconds() - cpu_before;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
    state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
    client.library->CloseCard();
  }
}
BENCHMARK(BM_StationAwayCpu)->ArgName("seconds")->Arg(3)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// From Zephrin_ForceTrigger until the station has read "FT\n".
void BM_CommandLatency(benchmark::State& state) {
  const auto samples = static_cast<int>(state.range(0));
  std::vector<double> latencies;
  std::mt19937 random(7);
  for (auto _ : state) {
    ConnectedLibrary client;
    if (!client.Open()) {
      state.SkipWithError("open failed");
      break;
    }
    for (int i = 0; i < samples; ++i) {
      RandomPause(random);
      const auto start = std::chrono::steady_clock::now();
      client.library->ForceTrigger();
      if (client.connection.ReadUpTo(3, 1000) != "FT\n") {
        state.SkipWithError("command lost");
        break;
      }
      latencies.push_back(Micros(std::chrono::steady_clock::now() - start).count());
    }
    client.library->CloseCard();
  }
  ReportPercentiles(state, latencies);
}
BENCHMARK(BM_CommandLatency)->ArgName("samples")->Arg(300)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// From the station's send of a record until Zephrin_StrikeReady reports it.
void BM_RecordLatency(benchmark::State& state) {
  const auto samples = static_cast<int>(state.range(0));
  const StrikeRecord record = testing::NumberedRecord(1);
  std::vector<double> latencies;
  std::mt19937 random(8);
  for (auto _ : state) {
    ConnectedLibrary client;
    if (!client.Open()) {
      state.SkipWithError("open failed");
      break;
    }
    Zephrin_BoardData board;
    for (int i = 0; i < samples; ++i) {
      RandomPause(random);
      const auto start = std::chrono::steady_clock::now();
      client.connection.Send(record);
      while (!client.library->StrikeReady()) {
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(2)) break;
        std::this_thread::yield();
      }
      latencies.push_back(Micros(std::chrono::steady_clock::now() - start).count());
      client.library->GetBoardData(&board);
    }
    client.library->CloseCard();
  }
  ReportPercentiles(state, latencies);
}
BENCHMARK(BM_RecordLatency)->ArgName("samples")->Arg(300)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The floor for both latencies: 2048 bytes over a bare loopback connection to
// a thread that waits in poll(), measured the same way.
void BM_LoopbackFloor(benchmark::State& state) {
  const auto samples = static_cast<int>(state.range(0));
  std::vector<double> latencies;
  std::mt19937 random(9);
  for (auto _ : state) {
    testing::TestStation listener;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    peer.sin_port = htons(static_cast<std::uint16_t>(listener.Port()));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof(peer)) != 0) {
      ::close(fd);
      state.SkipWithError("connect failed");
      break;
    }
    testing::Socket sender(fd);
    testing::Socket receiver = listener.AcceptWithin(5000);
    std::atomic<int> arrived{0};
    std::thread reader([&] {
      std::uint8_t buffer[kStrikeRecordSize];
      std::size_t have = 0;
      for (;;) {
        pollfd entry{receiver.fd(), POLLIN, 0};
        if (::poll(&entry, 1, -1) <= 0) return;
        const ssize_t n = ::recv(receiver.fd(), buffer + have, sizeof(buffer) - have, 0);
        if (n <= 0) return;
        have += static_cast<std::size_t>(n);
        if (have == sizeof(buffer)) {
          have = 0;
          arrived.fetch_add(1, std::memory_order_release);
        }
      }
    });
    const StrikeRecord record = testing::NumberedRecord(1);
    for (int i = 0; i < samples; ++i) {
      RandomPause(random);
      const auto start = std::chrono::steady_clock::now();
      sender.Send(record);
      while (arrived.load(std::memory_order_acquire) <= i) std::this_thread::yield();
      latencies.push_back(Micros(std::chrono::steady_clock::now() - start).count());
    }
    ::shutdown(sender.fd(), SHUT_RDWR);
    reader.join();
  }
  ReportPercentiles(state, latencies);
}
BENCHMARK(BM_LoopbackFloor)->ArgName("samples")->Arg(300)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// A station that misbehaves for a few seconds: it accepts and closes at once
// (bytes = 0) or sends a short record and closes. Counts the library's
// connections per second and its message lines.
void BM_MisbehavingStation(benchmark::State& state) {
  const auto short_bytes = static_cast<std::size_t>(state.range(0));
  const auto seconds = static_cast<int>(state.range(1));
  for (auto _ : state) {
    ConnectedLibrary client;
    if (!client.Open()) {
      state.SkipWithError("open failed");
      break;
    }
    std::string garbage(short_bytes, 'x');
    int connections = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (short_bytes > 0) client.connection.SendAll(garbage.data(), garbage.size());
      client.connection.Close();
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      client.connection = client.station.AcceptWithin(static_cast<int>(left.count()));
      if (!client.connection.valid()) break;
      ++connections;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["connects_per_s"] = connections / wall;
    state.counters["messages"] = static_cast<double>(client.messages->Messages().size());
    client.library->CloseCard();
  }
}
BENCHMARK(BM_MisbehavingStation)
    ->ArgNames({"short_bytes", "seconds"})
    ->Args({0, 4})
    ->Args({100, 4})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvan::zephrin

BENCHMARK_MAIN();
