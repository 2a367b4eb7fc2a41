// zephrin_display: shows every strike the card access library delivers.
//
// Output, one line each (other programs read these lines):
//   "Card open."  /  "Card open failed." (standard error, exit status 1)
//   "MM/DD/YYYY HH:MM:SS strike: channel 1 peak P1, channel 2 peak P2, markers M"
//   "Squelch set to N."
//   "Forced trigger requested."
//   "Card closed."
// Keys: q quits, f forces a capture, s followed by a number and Enter sets the squelch.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <zephrin.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

namespace {

// Written only by the signal handler and read on each pass of the main loop.
volatile std::sig_atomic_t stop_requested = 0;

void RequestStop(int) { stop_requested = 1; }

struct Options {
  std::optional<std::string> host;
  int port = 9736;
  std::optional<int> squelch;
  double force_every_s = 0;
  long strikes = 0;  // stop after this many; 0 runs until told to stop
  bool beep = false;
};

void PrintUsage(std::FILE* out) {
  std::fputs(
      "usage: zephrin_display [--host HOST] [--port N] [--squelch N] [--force-every S] [--strikes N] [--beep]\n"
      "  --host, --port   where the station is looked for (default localhost 9736)\n"
      "  --squelch N      squelch level -128 to 255 to set after opening\n"
      "  --force-every S  force a capture every S seconds\n"
      "  --strikes N      end after N strikes\n"
      "  --beep           a short tone on the PC speaker for every strike\n"
      "keys: q quit, f force a capture, s<number><Enter> set the squelch\n",
      out);
}

bool ParseLong(const char* text, long low, long high, long& value) {
  char* end = nullptr;
  errno = 0;
  const long parsed = std::strtol(text, &end, 10);
  // Resetting errno first lets an out-of-range strtol result be detected. The whole text must be a
  // number within low..high inclusive; on failure, value is left unchanged.
  if (errno != 0 || end == text || *end != '\0' || parsed < low || parsed > high) return false;
  value = parsed;
  return true;
}

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    // --help prints usage and exits at once, whatever options came before it.
    if (name == "--help") {
      PrintUsage(stdout);
      std::exit(0);
    }
    if (name == "--beep") {
      options.beep = true;
      continue;
    }
    // Every option except --help and --beep takes a value, so a missing value rejects the command
    // line.
    if (i + 1 >= argc) return std::nullopt;
    const char* value = argv[++i];
    long number = 0;
    if (name == "--host") {
      options.host = value;
    } else if (name == "--port" && ParseLong(value, 1, 65535, number)) {
      options.port = static_cast<int>(number);
    } else if (name == "--squelch" && ParseLong(value, -128, 255, number)) {
      options.squelch = static_cast<int>(number);
    } else if (name == "--strikes" && ParseLong(value, 1, 1000000000, number)) {
      options.strikes = number;
    } else if (name == "--force-every") {
      char* end = nullptr;
      options.force_every_s = std::strtod(value, &end);
      // !(x > 0) rejects zero, negative numbers and NaN.
      if (end == value || *end != '\0' || !(options.force_every_s > 0)) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  return options;
}

void PrintLine(const char* text) {
  std::fputs(text, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void PrintStrike(const Zephrin_BoardData& board) {
  const int peak1 = *std::max_element(std::begin(board.Channel1), std::end(board.Channel1));
  const int peak2 = *std::max_element(std::begin(board.Channel2), std::end(board.Channel2));
  int markers = 0;
  // Markers are summed by value, not counted as nonzero entries.
  for (unsigned char marker : board.Marker) markers += marker;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof(stamp), "%m/%d/%Y %H:%M:%S", &local);
  std::printf("%s strike: channel 1 peak %d, channel 2 peak %d, markers %d\n", stamp, peak1, peak2, markers);
  std::fflush(stdout);
}

void SetSquelch(int level) {
  Zephrin_SetSquelch(static_cast<char>(level));
  // In local mode the level reaches the card with the next re-arm; in network mode this does nothing.
  Zephrin_RestartBoard();
  std::printf("Squelch set to %d.\n", level);
  std::fflush(stdout);
}

void ForceTrigger() {
  Zephrin_ForceTrigger();
  PrintLine("Forced trigger requested.");
}

// The keyboard: single keys on a terminal, the same characters from a pipe.
class Keyboard {
 public:
  Keyboard() {
    // Only a terminal is switched to raw input; from a pipe, restore_ stays false and the settings
    // are left alone.
    if (::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved_) == 0) {
      termios raw = saved_;
      // With ICANON and ECHO off and VMIN 1, VTIME 0, each read returns one key as soon as it is
      // pressed, without waiting for Enter.
      raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      restore_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
  }
  ~Keyboard() {
    if (restore_) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }

  // Waits up to `wait_ms` for a key; false when the program is to end.
  bool Poll(int wait_ms) {
    if (closed_) {
      ::poll(nullptr, 0, wait_ms);
      return true;
    }
    pollfd entry{STDIN_FILENO, POLLIN, 0};
    // A timeout or a poll error counts as no key.
    if (::poll(&entry, 1, wait_ms) <= 0) return true;
    char key = 0;
    if (::read(STDIN_FILENO, &key, 1) != 1) {
      closed_ = true;  // no keyboard: keep showing strikes until a signal or --strikes ends it
      return true;
    }
    return Handle(key);
  }

 private:
  bool Handle(char key) {
    // During squelch entry, every key goes into the text until Enter, so q and f do not act. For
    // example, "s -5" then Enter sets the level to -5.
    if (squelch_entry_) {
      if (key == '\n' || key == '\r') {
        squelch_entry_ = false;
        long level = 0;
        if (ParseLong(squelch_text_.c_str(), -128, 255, level)) {
          SetSquelch(static_cast<int>(level));
        } else {
          std::fprintf(stderr, "squelch must be a number from -128 to 255\n");
        }
      } else if (key != ' ' || !squelch_text_.empty()) {
        if (squelch_text_.size() < 16) squelch_text_ += key;
      }
      return true;
    }
    switch (key) {
      case 'q':
      case 'Q':
        return false;
      case 'f':
      case 'F':
        ForceTrigger();
        return true;
      case 's':
      case 'S':
        squelch_entry_ = true;
        squelch_text_.clear();
        return true;
      default:
        return true;
    }
  }

  termios saved_{};
  bool restore_ = false;
  bool closed_ = false;
  bool squelch_entry_ = false;
  std::string squelch_text_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = ParseOptions(argc, argv);
  if (!options) {
    PrintUsage(stderr);
    return 2;
  }
  std::signal(SIGINT, RequestStop);
  std::signal(SIGTERM, RequestStop);

  // An address is set only when a host is given or the port differs from 9736; a port alone is
  // paired with localhost.
  if (options->host) {
    std::string host = *options->host;
    Zephrin_SetOrvanDetectorAddress(host.data(), options->port);
  } else if (options->port != 9736) {
    std::string host = "localhost";
    Zephrin_SetOrvanDetectorAddress(host.data(), options->port);
  }
  // A return of 0 means the card did not open.
  if (Zephrin_OpenPciCard() == 0) {
    std::fputs("Card open failed.\n", stderr);
    return 1;
  }
  PrintLine("Card open.");
  if (options->squelch) SetSquelch(*options->squelch);
  // If the speaker does not open, strikes are still shown, just without a tone.
  const bool beep = options->beep && Zephrin_SpeakerOpen();

  using Clock = std::chrono::steady_clock;
  // Fractional seconds become clock ticks; for example, 0.5 becomes 500 ms.
  const auto force_period = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(options->force_every_s));
  // Adding the period to the previous due time, rather than to now, keeps forced captures on a
  // fixed schedule. After a delay, several forces come on successive passes until the schedule
  // catches up.
  auto next_force = Clock::now() + force_period;

  Keyboard keyboard;
  long strikes = 0;
  while (stop_requested == 0) {
    // Strikes are checked before keys, and continue comes straight back here, so the keyboard is
    // polled only when no strike is waiting.
    if (Zephrin_StrikeReady()) {
      Zephrin_BoardData board;
      Zephrin_GetBoardData(&board);
      // The card is re-armed right after its data is copied, before printing and the tone.
      Zephrin_RestartBoard();
      PrintStrike(board);
      if (beep) {
        Zephrin_SpeakerToneOn(880);
        ::usleep(30000);
        Zephrin_SpeakerToneOff();
      }
      // Strikes are counted only when --strikes is given.
      if (options->strikes != 0 && ++strikes >= options->strikes) break;
      continue;
    }
    if (options->force_every_s > 0 && Clock::now() >= next_force) {
      ForceTrigger();
      next_force += force_period;
    }
    // Waiting 10 ms for a key also paces the loop while no strike is waiting.
    if (!keyboard.Poll(10)) break;
  }
  // Reached after q, a signal, or the strike limit; the card is closed on each of these paths.
  Zephrin_ClosePciCard();
  PrintLine("Card closed.");
  return 0;
}
