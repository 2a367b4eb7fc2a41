// orvan-central-processor: a small central processor for trying out and
// testing stations. It listens for stations, checks each login block, checks
// and counts the records that follow, and passes commands typed on its
// standard input to every logged-in station.
//
// Output, one line per event on standard output, flushed at once, fields
// stable for scripts and tests:
//   listening ADDRESS:PORT
//   connection ID from ADDRESS:PORT
//   login ID detector=N checksum=ok|bad password=matched|mismatched|unchecked
//   record ID count=K detector=N gps_checksum=ok|bad serial=S trigger=spontaneous|forced|T
//   sent ID TEXT
//   reset ID
//   closed ID records=K
// The password is never printed; only whether it matched.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/strike_record.h"
#include "platform/net/net.h"
#include "station/uplink/login_block.h"

namespace {

using namespace std::chrono_literals;

// This variable is read before the arguments, so a later --password-file replaces it.
constexpr const char* kPasswordEnvironment = "ORVAN_CP_PASSWORD";

struct Options {
  std::string listen = "127.0.0.1:9734";
  std::optional<std::string> password;  // nothing: logins are not checked
  std::vector<std::string> commands;    // sent to each station after its login
  long reset_after_records = 0;         // 0: never
};

void Usage() {
  std::fprintf(stderr,
               "usage: orvan-central-processor [--listen HOST:PORT] [--password-file FILE]\n"
               "                               [--command TEXT]... [--reset-after-records N]\n"
               "  The expected password comes from FILE (its first line) or from the\n"
               "  environment variable %s; without either, logins are not checked.\n"
               "  Lines typed on standard input are sent to every logged-in station.\n",
               kPasswordEnvironment);
}

std::optional<std::string> ReadPasswordFile(const std::string& path) {
  std::ifstream file(path);
  if (!file) return std::nullopt;
  std::string line;
  std::getline(file, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return line;
}

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  if (const char* env = std::getenv(kPasswordEnvironment)) options.password = env;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option given last with no value falls through to Usage and rejects the command line.
    const bool has_value = i + 1 < argc;
    if (arg == "--listen" && has_value) {
      options.listen = argv[++i];
    } else if (arg == "--password-file" && has_value) {
      options.password = ReadPasswordFile(argv[++i]);
      if (!options.password) {
        std::fprintf(stderr, "cannot read the password file %s\n", argv[i]);
        return std::nullopt;
      }
    } else if (arg == "--command" && has_value) {
      options.commands.push_back(argv[++i]);
    } else if (arg == "--reset-after-records" && has_value) {
      // The number is not validated: text that is not a number gives 0, and a negative value never
      // equals a positive count, so neither one ever resets.
      options.reset_after_records = std::strtol(argv[++i], nullptr, 10);
    } else {
      Usage();
      return std::nullopt;
    }
  }
  return options;
}

void Emit(const std::string& line) {
  // Flushing each line lets a script reading a pipe see every event as it happens.
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string RecordLine(int id, long count, const orvan::StrikeRecord& record) {
  const std::uint8_t hi = record.GpsBlockByte(155);
  const std::uint8_t lo = record.GpsBlockByte(156);
  // Bytes 155 and 156 form a big-endian signed 16-bit value; for example, hi 0xFF and lo 0xFE give
  // detector -2.
  const auto detector = static_cast<std::int16_t>(static_cast<std::uint16_t>((hi << 8) | lo));
  std::uint8_t checksum = 0;
  // The XOR of bytes 2 to 150 must equal byte 151.
  for (std::size_t i = 2; i <= 150; ++i) checksum ^= record.GpsBlockByte(i);
  const bool gps_ok = checksum == record.GpsBlockByte(151);
  std::uint32_t serial = 0;
  // The serial takes every second byte from 1025 to 1031, least significant first; for example,
  // 0x01, 0x00, 0x00, 0x00 gives 1.
  for (int i = 0; i < 4; ++i) serial |= std::uint32_t{record.bytes[1025 + 2 * i]} << (8 * i);
  const std::uint8_t kind = record.bytes[1033];
  const std::string trigger = kind == 0 ? "spontaneous" : kind == 1 ? "forced" : std::to_string(kind);
  return "record " + std::to_string(id) + " count=" + std::to_string(count) + " detector=" + std::to_string(detector) +
         " gps_checksum=" + (gps_ok ? "ok" : "bad") + " serial=" + std::to_string(serial) + " trigger=" + trigger;
}

// One station's connection: the login block first, then whole records.
struct Station {
  int id = 0;
  orvan::net::StreamSocket stream;
  // Holds bytes already received but not yet used as the login block or as a whole record. A
  // partial record waits here for the next read.
  std::vector<std::uint8_t> pending;
  bool logged_in = false;
  long records = 0;
};

class CentralProcessor {
 public:
  explicit CentralProcessor(Options options) : options_(std::move(options)) {}

  int Run() {
    const auto colon = options_.listen.rfind(':');
    if (colon == std::string::npos) {
      Usage();
      return 2;
    }
    const std::string host = options_.listen.substr(0, colon);
    const long port = std::strtol(options_.listen.c_str() + colon + 1, nullptr, 10);
    const auto local = orvan::net::ResolveEndpoint(host, static_cast<std::uint16_t>(port));
    // The range test rejects ports such as 70000 whatever ResolveEndpoint made of the truncated
    // value.
    if (!local || port < 0 || port > 65535 || !listener_.Open(*local)) {
      std::fprintf(stderr, "cannot listen on %s: %s\n", options_.listen.c_str(), std::strerror(errno));
      return 1;
    }
    Emit("listening " + listener_.LocalEndpoint()->ToString());
    bool stdin_open = true;
    for (;;) {
      // The poll set is rebuilt every pass because stations come and go. Index 0 is the listener,
      // 1 is stdin, and index i from 2 upward is stations_[i - 2].
      std::vector<pollfd> entries;
      entries.push_back({listener_.fd(), POLLIN, 0});
      // A negative fd makes poll skip the entry once stdin has ended.
      entries.push_back({stdin_open ? STDIN_FILENO : -1, POLLIN, 0});
      for (const auto& station : stations_) entries.push_back({station->stream.fd(), POLLIN, 0});
      // With a 500 ms timeout, EINTR just starts another pass; any other poll error ends Run with
      // status 1.
      if (::poll(entries.data(), entries.size(), 500) < 0 && errno != EINTR) return 1;
      if (entries[0].revents != 0) AcceptStation();
      if (entries[1].revents != 0) stdin_open = ReadStdin();
      for (std::size_t i = 2; i < entries.size(); ++i) {
        // Indices still match here: AcceptStation only appends, and removal waits until after this
        // loop.
        if (entries[i].revents != 0) ReadFrom(*stations_[i - 2]);
      }
      // Closed stations are removed only at this point, after every entry of the pass has been
      // handled.
      std::erase_if(stations_, [](const std::unique_ptr<Station>& station) { return !station->stream.IsOpen(); });
    }
  }

 private:
  void AcceptStation() {
    // A zero wait is enough because poll has already reported the listener ready.
    auto accepted = listener_.AcceptWithin(0ms);
    if (!accepted) return;
    auto station = std::make_unique<Station>();
    station->id = ++last_id_;
    station->stream = std::move(*accepted);
    Emit("connection " + std::to_string(station->id) + " from " + station->stream.peer().ToString());
    stations_.push_back(std::move(station));
  }

  void ReadFrom(Station& station) {
    std::uint8_t buffer[8192];
    const orvan::net::ReadResult read = station.stream.Read(buffer, sizeof buffer);
    if (read.status == orvan::net::ReadStatus::WouldBlock) return;
    // End of stream and read errors both close the station and print its "closed" line.
    if (read.status != orvan::net::ReadStatus::Data) {
      Close(station);
      return;
    }
    station.pending.insert(station.pending.end(), buffer, buffer + read.size);
    // Only the first kSize bytes form the login block; any bytes after them stay in pending as
    // record data.
    if (!station.logged_in && station.pending.size() >= orvan::LoginBlock::kSize) {
      std::array<std::uint8_t, orvan::LoginBlock::kSize> bytes{};
      std::copy_n(station.pending.begin(), bytes.size(), bytes.begin());
      station.pending.erase(station.pending.begin(), station.pending.begin() + bytes.size());
      const orvan::LoginBlock login = orvan::LoginBlock::FromBytes(bytes);
      const std::string matched = !options_.password                   ? "unchecked"
                                  : login.Password() == *options_.password ? "matched"
                                                                           : "mismatched";
      Emit("login " + std::to_string(station.id) + " detector=" + std::to_string(login.DetectorNumber()) +
           " checksum=" + (login.checksum == login.ComputeChecksum() ? "ok" : "bad") + " password=" + matched);
      station.logged_in = true;
      // Commands go out before the records of the same read are counted.
      for (const auto& command : options_.commands) SendTo(station, command);
    }
    // One read can hold several records; a trailing partial record stays in pending.
    while (station.logged_in && station.pending.size() >= orvan::kStrikeRecordSize) {
      orvan::StrikeRecord record;
      std::copy_n(station.pending.begin(), orvan::kStrikeRecordSize, record.bytes.begin());
      station.pending.erase(station.pending.begin(), station.pending.begin() + orvan::kStrikeRecordSize);
      ++station.records;
      Emit(RecordLine(station.id, station.records, record));
      if (options_.reset_after_records > 0 && station.records == options_.reset_after_records) {
        // SO_LINGER with a zero timeout makes the close send a reset instead of an orderly
        // shutdown. This path prints "reset" but no "closed" line, and bytes still in pending are
        // dropped with the station.
        const linger abortive{1, 0};
        ::setsockopt(station.stream.fd(), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        Emit("reset " + std::to_string(station.id));
        station.stream.Close();
        return;
      }
    }
  }

  void Close(Station& station) {
    Emit("closed " + std::to_string(station.id) + " records=" + std::to_string(station.records));
    station.stream.Close();
  }

  // Each line is sent as typed, line feed included: one command per line.
  bool ReadStdin() {
    char buffer[512];
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    // Both end of input (0) and errors return false, so stdin is no longer polled; EINTR returns
    // true and keeps it open.
    if (got <= 0) return got < 0 && errno == EINTR;
    typed_.append(buffer, static_cast<std::size_t>(got));
    // A partial line stays in typed_ until its line feed arrives; for example, "sq" then "uelch\n"
    // is sent once as "squelch\n".
    for (auto end = typed_.find('\n'); end != std::string::npos; end = typed_.find('\n')) {
      const std::string line = typed_.substr(0, end + 1);
      typed_.erase(0, end + 1);
      for (const auto& station : stations_) {
        if (station->logged_in && station->stream.IsOpen()) SendTo(*station, line);
      }
    }
    return true;
  }

  void SendTo(Station& station, const std::string& text) {
    // A send that does not finish within 2000 ms prints no "sent" line. The printed text drops
    // trailing CR and LF characters.
    if (station.stream.SendAll(text.data(), text.size(), 2000ms) == orvan::net::SendStatus::Sent) {
      std::string shown = text;
      while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
      Emit("sent " + std::to_string(station.id) + " " + shown);
    }
  }

  Options options_;
  orvan::net::Listener listener_;
  std::vector<std::unique_ptr<Station>> stations_;
  std::string typed_;
  // IDs start at 1 and are never reused, even after a station is removed.
  int last_id_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const auto options = ParseOptions(argc, argv);
  if (!options) return 2;
  CentralProcessor processor(*options);
  // Run returns only when listening fails or poll fails.
  return processor.Run();
}
