/*
 * Keeps one QApplication for the whole test program. TestApplication makes it on the first call,
 * and a global test environment calls it before the first test and destroys it after the last.
 * ProcessEventsUntil pumps events in slices of at most 10 ms until its condition holds or the
 * deadline passes.
 */
#include "tests/station_window/qt_environment.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <memory>

namespace orvan::testing {
namespace {

int g_argc = 1;
char g_name[] = "station_window_test";
char* g_argv[] = {g_name, nullptr};
std::unique_ptr<QApplication> g_application;

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { TestApplication(); }
  void TearDown() override { g_application.reset(); }
};

[[maybe_unused]] const auto* const kRegistered = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

QApplication& TestApplication() {
  if (!g_application) {
    g_application = std::make_unique<QApplication>(g_argc, g_argv);
    // Otherwise closing the last window a test opens could make the application quit.
    QApplication::setQuitOnLastWindowClosed(false);
  }
  return *g_application;
}

bool ProcessEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > deadline.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

}  // namespace orvan::testing
