// Figures for the station's delivery, measured on the real orvanwatch
// (headless, simulated card) with real sockets, beside a bare 2 KiB loopback
// send measured in the same run. Prints figures; never fails on time.
//
//   bench_station_io [seconds per measure] [clients for the crowd]
//
// Run inside a network namespace of its own:
//   unshare -n -- sh -c 'ip link set lo up && build/release/tests/bench_display/bench_station_io'
//
// The simulated card stamps each capture with the UTC time at which the poll
// read it (the GPS block's time fields, nanoseconds included), so the time
// from poll to a consumer's last byte is the arrival time less that stamp.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/strike_record.h"
#include "platform/net/event_loop.h"
#include "sim/capture_stamp.h"
#include "station/display/display_client_service.h"
#include "station/uplink/central_processor_uplink.h"
#include "tests/support/fake_front_end.h"
#include "tests/support/station_process.h"

namespace orvan::testing {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
using UtcClock = std::chrono::system_clock;

constexpr std::size_t kLoginSize = 64;
constexpr std::size_t kGpsBlockStart = 1045;

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * values.size()))];
}

// The capture's UTC time from the GPS block of the record.
UtcClock::time_point CaptureUtc(const std::uint8_t* record) {
  auto byte = [&](std::size_t i) { return record[kGpsBlockStart + 2 * i]; };
  std::tm utc{};
  utc.tm_mon = byte(4) - 1;
  utc.tm_mday = byte(5);
  utc.tm_year = ((byte(6) << 8) | byte(7)) - 1900;
  utc.tm_hour = byte(8);
  utc.tm_min = byte(9);
  utc.tm_sec = byte(10);
  const std::uint32_t nanoseconds =
      (std::uint32_t{byte(11)} << 24) | (std::uint32_t{byte(12)} << 16) | (std::uint32_t{byte(13)} << 8) | byte(14);
  return UtcClock::from_time_t(timegm(&utc)) + std::chrono::nanoseconds(nanoseconds);
}

// Reads many consumers on one epoll thread: display clients (records only)
// and central processors (a login block, then records). Notes, per consumer,
// each complete record's serial, kind and poll-to-last-byte time.
class Consumers {
 public:
  struct Consumer {
    int fd = -1;
    std::size_t skip = 0;  // login bytes still to come
    std::vector<std::uint8_t> partial;
    std::vector<std::uint32_t> serials;
    std::vector<double> latencies_ms;  // spontaneous captures only
    bool closed = false;
    bool central = false;
  };

  Consumers() : epoll_(::epoll_create1(EPOLL_CLOEXEC)) {}
  ~Consumers() {
    Stop();
    for (auto& consumer : consumers_) ::close(consumer->fd);
    ::close(epoll_);
  }

  // Also while reading: the reading thread only meets a consumer through
  // its epoll entry, and the list is read only after Stop.
  void Add(int fd, bool central_processor) {
    auto consumer = std::make_unique<Consumer>();
    consumer->fd = fd;
    consumer->skip = central_processor ? kLoginSize : 0;
    consumer->central = central_processor;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = consumer.get();
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
    consumers_.push_back(std::move(consumer));
  }
  void Start() {
    running_ = true;
    thread_ = std::thread([this] { Run(); });
  }
  void Stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  // After Stop.
  const std::vector<std::unique_ptr<Consumer>>& all() const { return consumers_; }
  std::size_t records_seen() const { return records_.load(); }

 private:
  void Run() {
    std::vector<epoll_event> events(256);
    std::vector<std::uint8_t> buffer(1 << 16);
    while (running_) {
      const int ready = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 100);
      for (int i = 0; i < ready; ++i) {
        auto* consumer = static_cast<Consumer*>(events[i].data.ptr);
        const ssize_t got = ::recv(consumer->fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got <= 0) {
          if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            consumer->closed = true;
            ::epoll_ctl(epoll_, EPOLL_CTL_DEL, consumer->fd, nullptr);
          }
          continue;
        }
        const auto now = UtcClock::now();
        std::size_t at = 0;
        const std::size_t size = static_cast<std::size_t>(got);
        if (consumer->skip > 0) {
          at = std::min(consumer->skip, size);
          consumer->skip -= at;
        }
        while (at < size) {
          const std::size_t take = std::min(kStrikeRecordSize - consumer->partial.size(), size - at);
          consumer->partial.insert(consumer->partial.end(), buffer.begin() + at, buffer.begin() + at + take);
          at += take;
          if (consumer->partial.size() < kStrikeRecordSize) break;
          StrikeRecord record;
          std::memcpy(record.bytes.data(), consumer->partial.data(), kStrikeRecordSize);
          consumer->partial.clear();
          consumer->serials.push_back(sim::CaptureSerial(record));
          if (sim::CaptureTriggerKind(record) == sim::TriggerKind::Spontaneous) {
            consumer->latencies_ms.push_back(
                std::chrono::duration<double, std::milli>(now - CaptureUtc(record.bytes.data())).count());
          }
          ++records_;
        }
      }
    }
  }

  int epoll_;
  std::vector<std::unique_ptr<Consumer>> consumers_;
  std::atomic<bool> running_{false};
  std::atomic<std::size_t> records_{0};
  std::thread thread_;
};

int ConnectTo(const std::string& address, std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  ::inet_pton(AF_INET, address.c_str(), &target.sin_addr);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Central processors the station connects to: listeners on 127.0.0.1 whose
// accepted sockets go to the consumers.
class CentralProcessors {
 public:
  explicit CentralProcessors(int count) {
    for (int i = 0; i < count; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in local{};
      local.sin_family = AF_INET;
      local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
      ::listen(fd, 4);
      socklen_t length = sizeof local;
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
      listeners_.push_back(fd);
      entries_.emplace_back("127.0.0.1:" + std::to_string(ntohs(local.sin_port)), "bench-pw");
    }
  }
  ~CentralProcessors() {
    for (int fd : listeners_) ::close(fd);
  }
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }
  // Accepts one connection per listener (the station connects after its
  // first capture).
  bool AcceptAll(Consumers& consumers) {
    for (int fd : listeners_) {
      const int accepted = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (accepted < 0) return false;
      consumers.Add(accepted, true);
    }
    return true;
  }

 private:
  std::vector<int> listeners_;
  std::vector<std::pair<std::string, std::string>> entries_;
};

// CPU seconds (user + system) and threads and resident memory of a process.
struct ProcessFigures {
  double cpu_seconds = 0;
  long threads = 0;
  long rss_kib = 0;
};

// CPU seconds of one stat file (a process's or a thread's).
double StatCpuSeconds(const std::string& path) {
  std::ifstream stat(path);
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t end_of_name = text.rfind(')');
  if (end_of_name == std::string::npos) return 0;
  std::istringstream fields(text.substr(end_of_name + 2));
  std::vector<std::string> parts{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
  if (parts.size() <= 12) return 0;
  return (std::stod(parts[11]) + std::stod(parts[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// CPU seconds of every thread but the main one (the station's UI thread).
double ThreadsBesideMainCpuSeconds(pid_t pid) {
  double total = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    if (entry.path().filename().string() == std::to_string(pid)) continue;
    total += StatCpuSeconds(entry.path().string() + "/stat");
  }
  return total;
}

ProcessFigures ReadProcess(pid_t pid) {
  ProcessFigures figures;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t end_of_name = text.rfind(')');
  if (end_of_name != std::string::npos) {
    std::istringstream fields(text.substr(end_of_name + 2));
    std::vector<std::string> parts{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
    // Fields from 3 on: utime is field 14, stime 15 (1-based), so 11 and 12 here.
    if (parts.size() > 12) {
      figures.cpu_seconds =
          (std::stod(parts[11]) + std::stod(parts[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
  }
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) figures.threads = std::stol(line.substr(8));
    if (line.rfind("VmRSS:", 0) == 0) figures.rss_kib = std::stol(line.substr(6));
  }
  return figures;
}

// A bare 2 KiB send from one loopback socket to another, to the last byte
// read: the floor any delivery stands on.
void LoopbackFloor() {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener, reinterpret_cast<const sockaddr*>(&local), sizeof local);
  ::listen(listener, 1);
  socklen_t length = sizeof local;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&local), &length);
  const int sender = ConnectTo("127.0.0.1", ntohs(local.sin_port));
  const int receiver = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  const int on = 1;
  ::setsockopt(sender, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  std::vector<double> latencies_ms;
  std::atomic<SteadyClock::time_point> sent_at{};
  std::vector<std::uint8_t> record(kStrikeRecordSize, 0x5A);
  std::thread reader([&] {
    std::vector<std::uint8_t> buffer(kStrikeRecordSize);
    for (int n = 0; n < 400; ++n) {
      std::size_t got = 0;
      while (got < buffer.size()) {
        const ssize_t read = ::recv(receiver, buffer.data() + got, buffer.size() - got, 0);
        if (read <= 0) return;
        got += static_cast<std::size_t>(read);
      }
      latencies_ms.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - sent_at.load()).count());
    }
  });
  for (int n = 0; n < 400; ++n) {
    std::this_thread::sleep_for(5ms);
    sent_at = SteadyClock::now();
    ::send(sender, record.data(), record.size(), MSG_NOSIGNAL);
  }
  reader.join();
  std::printf("loopback floor, a bare 2 KiB send to its last byte read: p50 %.3f ms, p99 %.3f ms\n",
              Percentile(latencies_ms, 0.5), Percentile(latencies_ms, 0.99));
  ::close(sender);
  ::close(receiver);
  ::close(listener);
}

// Connects display clients until count are in, or the deadline.
std::vector<int> ConnectDisplayClients(StationProcess& station, int count, std::chrono::seconds deadline_after) {
  std::vector<int> fds;
  const auto deadline = SteadyClock::now() + deadline_after;
  while (static_cast<int>(fds.size()) < count && SteadyClock::now() < deadline) {
    const int fd = ConnectTo(station.address(), 9736);
    if (fd < 0) {
      std::this_thread::sleep_for(5ms);
      continue;
    }
    fds.push_back(fd);
  }
  return fds;
}

// The card's register trace costs the poll far more than delivery does; the
// figures are the station's, so the bench runs without it.
void StartStation(StationProcess& station, const CentralProcessors& central, const std::string& card_profile) {
  station.home().WriteFile("card.ini", "[SimulatedCard]\n" + card_profile);
  station.WriteConfiguration(central.entries());
  if (!station.Start()) {
    std::printf("the station did not start:\n%s\n", station.process().Transcript().c_str());
    std::exit(1);
  }
}

// Idle CPU with 10 display clients and 8 central processors, no strikes.
void Idle(int seconds) {
  StationProcess station;
  CentralProcessors central(8);
  StartStation(station, central, "StrikeIntervalMs=0\n");
  Consumers consumers;
  for (int fd : ConnectDisplayClients(station, 10, 10s)) consumers.Add(fd, false);
  if (!central.AcceptAll(consumers)) std::printf("a central processor was not connected\n");
  consumers.Start();
  std::this_thread::sleep_for(2s);  // the first capture, the logins
  const pid_t pid = station.process().pid();
  const ProcessFigures before = ReadProcess(pid);
  const double io_before = ThreadsBesideMainCpuSeconds(pid);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const ProcessFigures after = ReadProcess(pid);
  const double io_after = ThreadsBesideMainCpuSeconds(pid);
  std::printf("idle, 10 display clients + 8 central processors, %d s: %.3f %% of one core (the connection "
              "thread %.3f %%, the rest the UI thread's 50 ms poll of the card); %ld threads, RSS %.1f MB\n",
              seconds, 100.0 * (after.cpu_seconds - before.cpu_seconds) / seconds,
              100.0 * (io_after - io_before) / seconds, after.threads, after.rss_kib / 1024.0);
  consumers.Stop();
  station.Stop();
}

void ReportLatencies(const char* label, const Consumers& consumers) {
  std::vector<double> latencies;
  for (const auto& consumer : consumers.all()) {
    latencies.insert(latencies.end(), consumer->latencies_ms.begin(), consumer->latencies_ms.end());
  }
  const auto late = std::count_if(latencies.begin(), latencies.end(), [](double ms) { return ms > 40.0; });
  std::printf("%s: poll to last byte p50 %.3f ms, p90 %.3f ms, p99 %.3f ms, max %.3f ms (%zu deliveries, %zu over "
              "40 ms)\n",
              label, Percentile(latencies, 0.5), Percentile(latencies, 0.9), Percentile(latencies, 0.99),
              Percentile(latencies, 1.0), latencies.size(), static_cast<std::size_t>(late));
}

// Whether every consumer got the same serials, none twice, none missing
// between its first and last.
std::string GapReport(const std::vector<std::uint32_t>& serials) {
  std::size_t gaps = 0, repeats = 0;
  for (std::size_t i = 1; i < serials.size(); ++i) {
    if (serials[i] == serials[i - 1]) ++repeats;
    else if (serials[i] != serials[i - 1] + 1) ++gaps;
  }
  char text[96];
  std::snprintf(text, sizeof text, "%zu records, %zu gaps, %zu repeats", serials.size(), gaps, repeats);
  return text;
}

// Poll-to-consumer latency at a strike every 50 ms (mean), for 10 display
// clients and for 8 central processors, measured separately so each runs
// as it would alone.
void Latency(int seconds) {
  for (const bool central_processors : {false, true}) {
    StationProcess station;
    CentralProcessors central(central_processors ? 8 : 0);
    StartStation(station, central, "StrikeIntervalMs=50\nSeed=7\n");
    Consumers consumers;
    if (central_processors) {
      if (!central.AcceptAll(consumers)) std::printf("a central processor was not connected\n");
    } else {
      for (int fd : ConnectDisplayClients(station, 10, 10s)) consumers.Add(fd, false);
    }
    consumers.Start();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    consumers.Stop();
    station.Stop();
    ReportLatencies(central_processors ? "8 central processors, a strike every 50 ms"
                                       : "10 display clients, a strike every 50 ms",
                    consumers);
  }
}

// Writes the capture's UTC time into the GPS block as the card would.
void StampUtc(StrikeRecord& record, UtcClock::time_point utc) {
  auto put = [&](std::size_t i, std::uint8_t value) { record.bytes[kGpsBlockStart + 2 * i] = value; };
  const std::time_t seconds = UtcClock::to_time_t(std::chrono::floor<std::chrono::seconds>(utc));
  std::tm fields{};
  gmtime_r(&seconds, &fields);
  const auto nanoseconds = static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(utc - std::chrono::floor<std::chrono::seconds>(utc))
          .count());
  put(4, static_cast<std::uint8_t>(fields.tm_mon + 1));
  put(5, static_cast<std::uint8_t>(fields.tm_mday));
  put(6, static_cast<std::uint8_t>((fields.tm_year + 1900) >> 8));
  put(7, static_cast<std::uint8_t>(fields.tm_year + 1900));
  put(8, static_cast<std::uint8_t>(fields.tm_hour));
  put(9, static_cast<std::uint8_t>(fields.tm_min));
  put(10, static_cast<std::uint8_t>(fields.tm_sec));
  for (int i = 0; i < 4; ++i) put(11 + i, static_cast<std::uint8_t>(nanoseconds >> (24 - 8 * i)));
}

class NoDispatcher final : public UiDispatcher {
 public:
  void Post(std::function<void()>) override {}
};

// The hand-over alone, in this process: the station's display service and
// uplink on one shared event loop, a record handed to both every 50 ms, timed
// from the hand-over to each consumer's last byte. The station-level figure
// above also holds the card read and any capture the card kept for the next
// poll; this one is what the delivery itself costs.
void HandOver(int seconds) {
  FakeSessionLog log;
  NoDispatcher dispatcher;
  FakeConnectionsView connections;
  ManualTickClock clock;
  ManualTimerHost timers(clock);
  net::EventLoop loop;
  loop.Start();
  CentralProcessors central(8);
  TempHome home;
  std::string ini = "[ORVAN]\nBindToIPAddress=127.0.0.1\nServerCount=8\n";
  for (std::size_t n = 0; n < central.entries().size(); ++n) {
    ini += "ServerEntry" + std::to_string(n) + "=" + central.entries()[n].first + "\n";
    ini += "ServerPassword" + std::to_string(n) + "=" + central.entries()[n].second + "\n";
  }
  const std::string ini_path = home.WriteFile("orvan.ini", ini);
  std::mutex config_lock;
  {
    DisplayClientService display(log, dispatcher, DisplayCommands{}, 0, {}, &loop);
    CentralProcessorUplink uplink(log, connections, timers, ini_path, config_lock, [] {}, {}, &loop);
    display.StartListener("127.0.0.1");
    const auto port = display.WaitUntilListening(10s);
    uplink.SetDetectorNumber(1);
    uplink.StartConnections();
    Consumers consumers;
    central.AcceptAll(consumers);
    for (int i = 0; i < 10 && port; ++i) consumers.Add(ConnectTo("127.0.0.1", *port), false);
    consumers.Start();
    while (display.ClientCount() < 10) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(200ms);  // the logins
    StrikeRecord record{};
    for (int n = 1; n <= seconds * 20; ++n) {
      std::this_thread::sleep_for(50ms);
      sim::StampCapture(record, static_cast<std::uint32_t>(n), sim::TriggerKind::Spontaneous);
      StampUtc(record, UtcClock::now());
      display.QueueRecord(record);
      uplink.QueueRecord(record);
    }
    std::this_thread::sleep_for(200ms);
    consumers.Stop();
    for (const bool is_central : {false, true}) {
      std::vector<double> latencies;
      for (const auto& consumer : consumers.all()) {
        if (consumer->central == is_central) {
          latencies.insert(latencies.end(), consumer->latencies_ms.begin(), consumer->latencies_ms.end());
        }
      }
      std::printf("hand-over to last byte, %s, a record every 50 ms: p50 %.3f ms, p99 %.3f ms (%zu deliveries)\n",
                  is_central ? "8 central processors beside 10 display clients" : "10 display clients beside 8 central processors",
                  Percentile(latencies, 0.5), Percentile(latencies, 0.99), latencies.size());
    }
    uplink.StopConnections();
  }
  loop.Stop();
}

// A crowd of display clients and one central processor beside them.
void Crowd(int clients, int seconds) {
  StationProcess station;
  CentralProcessors central(1);
  StartStation(station, central, "StrikeIntervalMs=50\nSeed=11\n");
  Consumers consumers;
  consumers.Start();
  const auto started = SteadyClock::now();
  std::vector<int> fds;
  const auto deadline = SteadyClock::now() + 20s;
  while (static_cast<int>(fds.size()) < clients && SteadyClock::now() < deadline) {
    const int fd = ConnectTo(station.address(), 9736);
    if (fd < 0) continue;
    fds.push_back(fd);
    consumers.Add(fd, false);
  }
  const double handshake_seconds = std::chrono::duration<double>(SteadyClock::now() - started).count();
  // Connected means the station has taken each one in: its log says so.
  const bool all_in = station.process().WaitForCount(ChildProcess::Stream::Out, "Display client connection.",
                                                     static_cast<std::size_t>(clients), 20s);
  const double connect_seconds = std::chrono::duration<double>(SteadyClock::now() - started).count();
  if (!central.AcceptAll(consumers)) std::printf("the central processor was not connected\n");
  const std::size_t central_index = fds.size();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const ProcessFigures figures = ReadProcess(station.process().pid());
  consumers.Stop();
  station.Stop();

  // Every client must have every record from its first on, none twice, up
  // to the last one captured.
  std::uint32_t last = 0;
  for (const auto& consumer : consumers.all()) {
    if (!consumer->serials.empty()) last = std::max(last, consumer->serials.back());
  }
  std::size_t complete = 0, short_of = 0;
  std::vector<double> display_latencies;
  std::string central_report = "none";
  for (std::size_t i = 0; i < consumers.all().size(); ++i) {
    const auto& consumer = consumers.all()[i];
    if (i == central_index) {
      central_report = GapReport(consumer->serials) + ", last " + std::to_string(
          consumer->serials.empty() ? 0 : consumer->serials.back()) + " of " + std::to_string(last);
      continue;
    }
    display_latencies.insert(display_latencies.end(), consumer->latencies_ms.begin(), consumer->latencies_ms.end());
    const std::string gaps = GapReport(consumer->serials);
    const bool whole = gaps.find(" 0 gaps, 0 repeats") != std::string::npos && !consumer->serials.empty() &&
                       consumer->serials.back() + 1 >= last;
    (whole ? complete : short_of)++;
  }
  std::printf("%d display clients: %zu connected one after the other in %.2f s, %s by the station at %.2f s; "
              "%ld station threads, RSS %.1f MB\n",
              clients, fds.size(), handshake_seconds, all_in ? "all taken in" : "NOT all taken in", connect_seconds,
              figures.threads, figures.rss_kib / 1024.0);
  std::printf("  over %d s: %zu clients received every record without gap (%zu did not); "
              "poll to last byte p50 %.3f ms, p99 %.3f ms\n",
              seconds, complete, short_of, Percentile(display_latencies, 0.5), Percentile(display_latencies, 0.99));
  std::printf("  the central processor beside them: %s\n", central_report.c_str());
}

}  // namespace
}  // namespace orvan::testing

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  const int crowd = argc > 2 ? std::atoi(argv[2]) : 1000;
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  orvan::testing::LoopbackFloor();
  orvan::testing::Idle(2 * seconds);
  orvan::testing::Latency(seconds);
  orvan::testing::HandOver(seconds);
  orvan::testing::Crowd(crowd, seconds);
  orvan::testing::LoopbackFloor();
  return 0;
}
