// Figures of the card library: converting one record (from a received
// StrikeRecord and while reading the card), and how many records per second
// network mode takes from a fast local sender while the program drains the
// ring, with any loss counted.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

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

}  // namespace
}  // namespace orvan::zephrin

BENCHMARK_MAIN();
