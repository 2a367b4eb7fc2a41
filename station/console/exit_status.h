#pragma once

namespace orvan {

// orvanwatch's exit statuses. Those from kExitUsage on mean a start-up that a
// restart cannot mend; the service unit lists them in RestartPreventExitStatus
// and the manual page documents them.
inline constexpr int kExitStopped = 0;             // stopped by SIGINT/SIGTERM or "Stop Detection and Exit"
inline constexpr int kExitFailure = 1;             // anything else, e.g. the instance lock cannot be made
inline constexpr int kExitUsage = 2;               // unknown option or option without its value
inline constexpr int kExitAlreadyRunning = 3;      // another station of this user runs
inline constexpr int kExitNoCard = 4;              // no card, or it cannot be opened, mapped or locked
inline constexpr int kExitNoTimestampOption = 5;   // the card has no timestamp option
inline constexpr int kExitInstallationSettings = 6;  // an installation settings file exists but cannot be read

}  // namespace orvan
