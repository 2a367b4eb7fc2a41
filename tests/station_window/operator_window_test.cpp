// The station under its window: when the window appears and when it goes.
#include "station/window/operator_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "sim/simulated_card.h"
#include "station/core/station.h"
#include "station/window/session_log_page.h"
#include "station/window/station_dialog.h"
#include "tests/station_window/qt_environment.h"
#include "tests/support/temp_home.h"

namespace orvan::testing {
namespace {

// The operator window over a station on a simulated card, in a home of its
// own. The application object is the test program's.
class WindowedStation {
 public:
  explicit WindowedStation(sim::SimulatedCardSettings card) : card_(card) {
    TestApplication();
    home_.ApplyToThisProcess();
    home_.WriteFile("config/orvan/orvan.ini", "[ORVAN]\nBindToIPAddress=127.0.0.1\nServerCount=0\n");
    card_.strike_interval_ms = 0;
    window_ = std::make_unique<OperatorWindow>(argc_, argv_);
    FrontEnd& front_end = window_->Open();
    window_->dialog()->session_log_page().set_echo_to_stdout(false);
    StationOptions options;
    options.open_card = [this]() -> std::unique_ptr<pci::Bridge> {
      if (!card_.present) return nullptr;
      return std::make_unique<sim::SimulatedCard>(card_, clock_);
    };
    options.hive_path = home_.orvan_config() + "/registry.reg";
    options.installation = {"central.example.invalid:9734", "elevenchars", true};
    options.display_port = 0;
    station_ = std::make_unique<Station>(front_end, clock_, std::move(options));
  }
  ~WindowedStation() { station_->Shutdown(); }

  OperatorWindow& window() { return *window_; }
  CStationDialog& dialog() { return *window_->dialog(); }
  Station& station() { return *station_; }

 private:
  int argc_ = 1;
  char name_[16] = "orvanwatch";
  char* argv_[2] = {name_, nullptr};
  TempHome home_;
  sim::SimulatedCardSettings card_;
  ManualTickClock clock_{1000};
  std::unique_ptr<OperatorWindow> window_;
  std::unique_ptr<Station> station_;
};

// What the next message box showed, and whether the main window was on
// screen while it did; the box is answered with the given button.
struct SeenBox {
  QString text;
  bool window_visible = true;
  bool seen = false;
};
void AnswerNextBox(QMessageBox::StandardButton answer, CStationDialog& dialog, SeenBox& seen) {
  QTimer::singleShot(0, [answer, &dialog, &seen] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    seen = {box->text(), dialog.isVisible(), true};
    box->button(answer)->click();
  });
}

TEST(OperatorWindow, AStartUpFailureIsShownWithoutTheWindow) {
  struct Case {
    const char* label;
    bool present;
    bool timestamp_option;
    Station::StartResult result;
    const char* message;
  } cases[] = {
      {"no card", false, true, Station::StartResult::NoCard, "Error opening Skyrana card"},
      {"no timestamp option", true, false, Station::StartResult::NoTimestampOption,
       "Timestamp Option is not installed!"},
  };
  for (const auto& c : cases) {
    sim::SimulatedCardSettings card;
    card.present = c.present;
    card.timestamp_option = c.timestamp_option;
    WindowedStation bench(card);
    SeenBox seen;
    AnswerNextBox(QMessageBox::Ok, bench.dialog(), seen);
    EXPECT_EQ(bench.station().Start(), c.result) << c.label;
    ASSERT_TRUE(seen.seen) << c.label;
    EXPECT_EQ(seen.text, c.message) << c.label;
    EXPECT_FALSE(seen.window_visible) << c.label << ": the message stands alone";
    QApplication::processEvents();
    EXPECT_FALSE(bench.dialog().isVisible()) << c.label << ": the program ends without the window";
  }
}

TEST(OperatorWindow, ShownOnceStartedAndGoneAsSoonAsTheStopIsConfirmed) {
  WindowedStation bench({});
  ASSERT_EQ(bench.station().Start(), Station::StartResult::Running);
  EXPECT_FALSE(bench.dialog().isVisible()) << "not before its loop runs";

  bool visible_while_running = false;
  SeenBox no, yes;
  QTimer::singleShot(0, [&] {
    visible_while_running = bench.dialog().isVisible();
    AnswerNextBox(QMessageBox::No, bench.dialog(), no);
    bench.dialog().stop_button().click();
    // "No": detection goes on with the window where it was.
    AnswerNextBox(QMessageBox::Yes, bench.dialog(), yes);
    bench.dialog().stop_button().click();
  });
  bench.window().Run(bench.station());

  EXPECT_TRUE(visible_while_running);
  ASSERT_TRUE(no.seen);
  EXPECT_EQ(no.text, "Are you sure you want to stop your Orvan Detector?");
  EXPECT_TRUE(no.window_visible);
  ASSERT_TRUE(yes.seen);
  EXPECT_TRUE(yes.window_visible) << "the question is asked over the window";
  // The loop has ended; the shutdown work comes next, with the window gone.
  EXPECT_FALSE(bench.dialog().isVisible());
  EXPECT_FALSE(bench.dialog().tray().shown());
}

}  // namespace
}  // namespace orvan::testing
