// orvanwatch: the Orvan lightning detector station.
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/pci/card_source.h"
#include "platform/registry/registry_settings.h"
#include "platform/sync/instance_lock.h"
#include "platform/sync/tick_clock.h"
#include "sim/card_opener.h"
#include "station/console/console_front_end.h"
#include "station/console/exit_status.h"
#include "station/console/journal.h"
#include "station/console/service_notifier.h"
#include "station/core/station.h"
#include "station/status/forwarding_front_end.h"
#include "station/status/status_page.h"
#ifdef ORVAN_WINDOW
#include "station/window/operator_window.h"
#endif

namespace {

// The same text serves --help on standard output and a usage error on standard error. The exit
// statuses it lists must agree with exit_status.h.
constexpr char kUsage[] =
    "Usage: orvanwatch [--headless] [--verbose] [--simulated-card[=PROFILE]]\n"
    "\n"
    "The Orvan lightning detector station: polls the detector card, streams\n"
    "its captures to the central processors and to local display programs\n"
    "(TCP 9736).\n"
    "\n"
    "  --headless                 no window: Session Log lines on standard output,\n"
    "                             other page changes and messages on standard error;\n"
    "                             SIGINT or SIGTERM stops the station. Without it the\n"
    "                             operator window opens where there is a display\n"
    "  --verbose                  headless, also show activity points and server\n"
    "                             status changes on standard error\n"
    "  --simulated-card[=PROFILE] use the simulated card, set up by the [SimulatedCard]\n"
    "                             section of PROFILE (defaults without one)\n"
    "  --help                     this text\n"
    "  --version                  the version\n"
    "\n"
    "SKYRANA_SIMULATED_CARD=PROFILE also selects the simulated card.\n"
    "Settings: the registry file $XDG_CONFIG_HOME/orvan/registry.reg and orvan.ini.\n"
    "Exit status: 0 stopped, 1 failure, 2 usage, 3 already running, 4 no card,\n"
    "5 no timestamp option, 6 installation settings unreadable (see orvanwatch(1)).\n";

struct Arguments {
  bool headless = false;
  bool verbose = false;
  bool help = false;
  bool version = false;
  bool simulated = false;
  std::string profile;
  std::string error;
};

// Later options overwrite earlier errors, so only the last bad option is reported. Any error takes
// precedence over --help and --version in main.
Arguments ParseArguments(int argc, char** argv) {
  Arguments args;
  const std::string simulated = "--simulated-card";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--headless") {
      args.headless = true;
    } else if (arg == "--verbose") {
      args.verbose = true;
    } else if (arg == "--help" || arg == "-h") {
      args.help = true;
    } else if (arg == "--version") {
      args.version = true;
    } else if (arg == simulated) {
      args.simulated = true;
    } else if (arg.rfind(simulated + "=", 0) == 0) {
      args.simulated = true;
      args.profile = arg.substr(simulated.size() + 1);
      // "--simulated-card=" with nothing after the sign is a usage error, unlike the bare option.
      if (args.profile.empty()) args.error = "--simulated-card= needs a profile file";
    } else {
      args.error = "unknown option: " + arg;
    }
  }
  return args;
}

// The folder of the running executable, found through /proc/self/exe, without the trailing slash.
// It is empty when the link cannot be read.
std::string ProgramFolder() {
  char path[PATH_MAX];
  // Leaves one byte of room. readlink does not terminate the text, so the string is built from
  // length alone.
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "";
  std::string program(path, static_cast<std::size_t>(length));
  return program.substr(0, program.find_last_of('/'));
}

#ifdef ORVAN_WINDOW
// A window needs a display: a chosen Qt platform, an X server or a Wayland
// compositor.
bool DisplayAvailable() {
  // Any one of the three, set and non-empty, is enough; a variable set to "" counts as absent.
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}
#endif

// A start-up failure's closing line, an error in the journal.
int StartUpFailed(int status, const std::string& why) {
  // Written with Error priority, so under the journal the line shows in "journalctl -p err". The
  // status is passed through so callers can return this call directly.
  orvan::LineWriter(stderr).Write(orvan::Priority::Error, "orvanwatch: %s; exit status %d", why.c_str(), status);
  return status;
}

// What both front ends share: the single-instance guard, the card source, and
// the station's life from start to shutdown. open_front_end builds the front
// end once this is the only instance; run_loop returns on a confirmed stop.
int RunStation(const Arguments& args, orvan::Prompter& guard_prompter,
               const std::function<orvan::FrontEnd&()>& open_front_end,
               const std::function<void(orvan::Station&)>& run_loop) {
  // The lock lives until RunStation returns, so it covers the whole run. It also covers every
  // failed start-up after this point.
  orvan::InstanceLock instance(orvan::kInstanceMutexName);
  if (instance.result() == orvan::InstanceLock::Result::AlreadyHeld) {
    guard_prompter.ShowMessage(orvan::kAlreadyRunningText, orvan::kStationCaption, orvan::Prompter::Icon::None);
    return StartUpFailed(orvan::kExitAlreadyRunning,
                         "the instance lock " + instance.path() + " is held by " + instance.detail());
  }
  if (instance.result() == orvan::InstanceLock::Result::Failed) {
    return StartUpFailed(orvan::kExitFailure,
                         "cannot create the instance lock " + instance.path() + ": " + instance.detail());
  }

  orvan::SteadyTickClock clock;
  // The environment chooses the card source first. --simulated-card then replaces it, together
  // with its profile, which is empty when none was given.
  orvan::pci::CardSource source = orvan::pci::CardSourceFromEnvironment();
  if (args.simulated) source = {orvan::pci::CardSource::Kind::Simulated, args.profile};
  // A profile named on the command line is relative to where the user is,
  // not to the configuration folder.
  if (!source.profile_path.empty()) {
    std::error_code ignored;
    // The error_code overload keeps a failing conversion from throwing.
    source.profile_path = std::filesystem::absolute(source.profile_path, ignored).string();
  }

  orvan::StationOptions options;
  // The source is captured by value. The clock is captured by reference; it is declared above the
  // station and so outlives it.
  options.open_card = [source, &clock] { return orvan::sim::OpenCard(source, clock); };
  options.hive_path = orvan::DefaultHivePath();
  std::string unreadable;
  // unreadable is filled only when a settings file exists but cannot be read. An empty string
  // means the settings loaded or there were none.
  options.installation = orvan::LoadInstallationSettings(ProgramFolder(), &unreadable);
  if (!unreadable.empty()) {
    // Going on would give a new orvan.ini other defaults than this installation's.
    const std::string why = "cannot read the installation settings " + unreadable +
                            " (it must be a file the station's user can read)";
    return StartUpFailed(orvan::kExitInstallationSettings, why);
  }

  // The status page sees every page call through a forwarding front end.
  orvan::StatusModel status_model({ORVAN_PRODUCT_LINE, ORVAN_VERSION});
  // open_front_end runs only here, after the lock is won. A second instance therefore never opens
  // a window or console front end.
  orvan::ForwardingFrontEnd front_end(open_front_end(), status_model);
  options.observer = &status_model;

  // The station is built on the forwarding front end, so every page call also reaches the status
  // model.
  orvan::Station station(front_end.front_end(), clock, std::move(options));
  switch (station.Start()) {
    case orvan::Station::StartResult::Running:
      break;
    case orvan::Station::StartResult::NoCard:
      return StartUpFailed(orvan::kExitNoCard, "no detector card could be opened");
    case orvan::Station::StartResult::NoTimestampOption:
      return StartUpFailed(orvan::kExitNoTimestampOption, "the detector card has no timestamp option");
  }
  // The counter and statistics point at the station. They are set only once it runs.
  status_model.SetDisplayClientCounter([&station] { return station.DisplayClientCount(); });
  status_model.SetDeliveryStatistics(&station);
  auto status_page = orvan::StartStatusPage(station.configuration_path(), status_model,
                                            front_end.front_end().session_log, clock);
  // Returns only after the operator confirms the stop.
  run_loop(station);
  // The status page is released before the station shuts down, while the station its model reads
  // from is still intact.
  status_page.reset();
  station.Shutdown();
  return orvan::kExitStopped;
}

}  // namespace

int main(int argc, char** argv) {
  const Arguments args = ParseArguments(argc, argv);
  // A usage error prints the reason and the full usage, then exits with status 2.
  if (!args.error.empty()) {
    std::fprintf(stderr, "orvanwatch: %s\n%s", args.error.c_str(), kUsage);
    return orvan::kExitUsage;
  }
  if (args.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (args.version) {
    std::printf("orvanwatch %s\n", ORVAN_VERSION);
    return 0;
  }
  // Marked maybe_unused because builds without the window never read it.
  [[maybe_unused]] bool window = false;
  if (!args.headless) {
#ifdef ORVAN_WINDOW
    // Without --headless the window is chosen only when a display is found; otherwise the station
    // falls back to headless and says so.
    window = DisplayAvailable();
    if (!window) std::fputs("orvanwatch: no display; running headless.\n", stderr);
#else
    std::fputs("orvanwatch: this build has no operator window; running headless.\n", stderr);
#endif
  }
  // A display client or central processor that goes away must not end the
  // station; sockets report it as an error instead.
  std::signal(SIGPIPE, SIG_IGN);

#ifdef ORVAN_WINDOW
  if (window) {
    orvan::OperatorWindow operator_window(argc, argv);
    return RunStation(
        args, operator_window.prompter(), [&operator_window]() -> orvan::FrontEnd& { return operator_window.Open(); },
        [&operator_window](orvan::Station& station) { operator_window.Run(station); });
  }
#endif

  // The headless front end; verbose adds activity points and server status changes.
  orvan::ConsoleFrontEnd console(args.verbose);
  auto& loop = console.loop();
  orvan::ServiceNotifier service;
  return RunStation(
      args, console.front_end().prompter, [&console]() -> orvan::FrontEnd& { return console.front_end(); },
      [&loop, &service](orvan::Station& station) {
        // Ready is sent once start-up has succeeded, just before the loop. A failed start
        // therefore never reports readiness.
        service.Ready();
        loop.Run(
            [&station, &service](int id) {
              // Every timer id goes to the station; only the poll timer also feeds the watchdog.
              station.OnTimer(id);
              // Fed only once the poll cycle has come back, so a hung one starves the watchdog.
              if (id == orvan::timer_id::kPoll) service.PollCycleDone();
            },
            [&station, &loop] {
              // The stop request asks the operator. A No keeps the loop running, and a Yes quits
              // it so RunStation can shut the station down.
              if (station.StopAndExit()) loop.Quit();
            });
        // Sent as the loop ends, before RunStation releases the status page and shuts down the
        // station.
        service.Stopping();
      });
}
