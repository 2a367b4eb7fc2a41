// The main window, its version data, tray, About box, prompter and timers, off screen.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <thread>

#include "station/core/station.h"
#include "station/window/about_dialog.h"
#include "station/window/qt_front_end.h"
#include "station/window/station_dialog.h"
#include "station/window/tray_icon.h"
#include "station/window/version_info.h"
#include "tests/station_window/qt_environment.h"
#include "tests/support/fake_front_end.h"
#include "tests/support/temp_home.h"

namespace orvan::testing {
namespace {

TEST(VersionInfo, ReadsTheEmbeddedData) {
  TestApplication();
  CVersionInfo version;
  ASSERT_TRUE(version.Read()) << version.error();
  EXPECT_EQ(version.product_name(), "Orvanwatch");
  EXPECT_EQ(version.product_version(), "1, 0, 0, 0");
  EXPECT_NE(version.legal_copyright().find("Copyright"), std::string::npos);
  EXPECT_EQ(CVersionInfo::DisplayVersion("1, 0, 6, 64"), "1.0.6.64");
  EXPECT_EQ(CVersionInfo::DisplayVersion("2,1"), "2,1");
}

TEST(VersionInfo, FailuresAndMissingStrings) {
  TempHome home;
  struct Case {
    const char* label;
    std::string path;
    bool ok;
    std::string error;
  } cases[] = {
      {"no data", home.root() + "/missing.txt", false, "No version information found (Windows error: 2)"},
      {"no translation", home.WriteFile("a.txt", "StringFileInfo\\040904b0\\ProductName=X\n"), false,
       "Requested localized version information not available"},
      {"no copyright",
       home.WriteFile("b.txt", "Translation=0409 04b0\nStringFileInfo\\040904b0\\ProductName=X\n"
                               "StringFileInfo\\040904b0\\ProductVersion=1, 2, 3, 4\n"),
       true, ""},
  };
  for (const auto& c : cases) {
    CVersionInfo version;
    EXPECT_EQ(version.Read(c.path), c.ok) << c.label;
    EXPECT_EQ(version.error(), c.error) << c.label;
    if (c.ok) {
      EXPECT_EQ(version.product_name(), "X") << c.label;
      EXPECT_EQ(version.legal_copyright(), "") << c.label;
    }
  }
  EXPECT_EQ(CVersionInfo::FailureText("bad allocation"),
            "There was an error getting the version information.\n\nbad allocation");
}

TEST(TrayIcon, TipIsCutTo63CharactersAndTheMenuHasItsItems) {
  TestApplication();
  EXPECT_EQ(CTrayIcon::Tip(QString(100, 'x')).size(), 63);
  EXPECT_EQ(CTrayIcon::Tip("Orvanwatch"), "Orvanwatch");

  int shows = 0, hides = 0, stops = 0;
  CTrayIcon tray({[&] { ++shows; }, [&] { ++hides; }, [&] { ++stops; }});
  const auto actions = tray.menu().actions();
  ASSERT_EQ(actions.size(), 4);
  EXPECT_EQ(actions[0]->text(), "Show");
  EXPECT_TRUE(actions[0]->font().bold());
  EXPECT_EQ(tray.menu().defaultAction(), actions[0]);
  EXPECT_EQ(actions[1]->text(), "Hide");
  EXPECT_TRUE(actions[2]->isSeparator());
  EXPECT_EQ(actions[3]->text(), "Stop Detection and Exit");
  for (int i : {0, 1, 3}) actions[i]->trigger();
  EXPECT_EQ(shows, 1);
  EXPECT_EQ(hides, 1);
  EXPECT_EQ(stops, 1);
}

TEST(QtTimerHost, OneTimerPerIdDeliveredOnTheUiThread) {
  TestApplication();
  QtTimerHost timers;
  std::vector<int> ticks;
  timers.set_handler([&](int id) { ticks.push_back(id); });
  timers.SetTimer(timer_id::kPoll, 50);
  timers.SetTimer(timer_id::kPoll, 10);  // restarts the same timer
  EXPECT_EQ(timers.Interval(timer_id::kPoll), 10);
  ASSERT_TRUE(ProcessEventsUntil([&] { return ticks.size() >= 3; }));
  for (int id : ticks) EXPECT_EQ(id, timer_id::kPoll);
  timers.KillTimer(timer_id::kPoll);
  timers.KillTimer(timer_id::kInbox);  // never set: nothing happens
  EXPECT_FALSE(timers.IsRunning(timer_id::kPoll));

  QtDispatcher dispatcher;
  bool ran = false;
  std::thread([&] { dispatcher.Post([&] { ran = true; }); }).join();
  EXPECT_TRUE(ProcessEventsUntil([&] { return ran; }));
}

// Answers the next message box with the given button, after noting what it showed.
struct SeenBox {
  QString caption, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  bool yes_no = false;
};
void AnswerNextBox(QMessageBox::StandardButton answer, SeenBox& seen) {
  QTimer::singleShot(0, [answer, &seen] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    seen = {box->windowTitle(), box->text(), box->icon(),
            box->standardButtons() == (QMessageBox::Yes | QMessageBox::No)};
    box->button(answer)->click();
  });
}

TEST(QtPrompter, QuestionsAndMessagesWithTheirCaptions) {
  TestApplication();
  QtPrompter prompter;
  SeenBox seen;
  AnswerNextBox(QMessageBox::No, seen);
  EXPECT_FALSE(prompter.AskYesNo("Are you sure you want to stop your Orvan Detector?", kStationCaption));
  EXPECT_EQ(seen.caption, "Kestrane Orvan Detector");
  EXPECT_EQ(seen.text, "Are you sure you want to stop your Orvan Detector?");
  EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
  EXPECT_TRUE(seen.yes_no);

  AnswerNextBox(QMessageBox::Yes, seen);
  EXPECT_TRUE(prompter.AskYesNo("Question?", "Caption"));

  AnswerNextBox(QMessageBox::Ok, seen);
  prompter.ShowMessage("Timestamp Option is not installed!", "Orvan Detector", Prompter::Icon::Error);
  EXPECT_EQ(seen.caption, "Orvan Detector");
  EXPECT_EQ(seen.icon, QMessageBox::Critical);

  // A stop signal answers an open question with Yes, and every later one.
  QTimer::singleShot(0, [&] { prompter.ConfirmAll(); });
  EXPECT_TRUE(prompter.AskYesNo("Are you sure you want to stop your Orvan Detector?", kStationCaption));
  EXPECT_TRUE(prompter.AskYesNo("Are you sure you want to stop your Orvan Detector?", kStationCaption));
}

TEST(StationDialog, LayoutProductLineAndDetectorNumber) {
  TestApplication();
  QtPrompter prompter;
  QtTimerHost timers;
  CStationDialog dialog(prompter, timers, [] {});
  EXPECT_EQ(dialog.ProductLine(), "Orvanwatch v1.0.0.0");
  EXPECT_EQ(dialog.product_name(), "Orvanwatch");
  ASSERT_EQ(dialog.tabs().count(), 4);
  const char* const tabs[] = {"Activity History", "GPS Information", "Connections", "Session Log"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(dialog.tabs().tabText(i), tabs[i]);
  EXPECT_EQ(dialog.tabs().currentIndex(), CStationDialog::kActivityPage);
  EXPECT_TRUE(dialog.minimize_button().isDefault());
  EXPECT_EQ(dialog.minimize_button().text(), "Minimize To Tray");
  EXPECT_EQ(dialog.stop_button().text(), "Stop Detection and Exit");

  EXPECT_EQ(dialog.DetectorNumberText(), "");
  dialog.SetDetectorNumber(-5);
  EXPECT_EQ(dialog.DetectorNumberText(), "-5");

  // The GPS refresh runs only while its tab is selected.
  dialog.show();
  EXPECT_FALSE(timers.IsRunning(timer_id::kGpsRefresh));
  dialog.tabs().setCurrentIndex(CStationDialog::kGpsPage);
  EXPECT_TRUE(timers.IsRunning(timer_id::kGpsRefresh));
  EXPECT_EQ(timers.Interval(timer_id::kGpsRefresh), 3000);
  dialog.tabs().setCurrentIndex(CStationDialog::kSessionLogPage);
  EXPECT_FALSE(timers.IsRunning(timer_id::kGpsRefresh));
}

TEST(StationDialog, EscAndCloseNeverEndItAndStopAsksThroughTheStation) {
  TestApplication();
  QtPrompter prompter;
  QtTimerHost timers;
  int stops = 0;
  CStationDialog dialog(prompter, timers, [&] { ++stops; });
  dialog.show();
  ASSERT_TRUE(ProcessEventsUntil([&] { return dialog.isVisible(); }));

  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&dialog, &escape);
  dialog.reject();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), 0);

  EXPECT_FALSE(dialog.close()) << "the close box does not close the window";
  if (dialog.tray().shown()) {
    EXPECT_FALSE(dialog.isVisible());
  } else {
    // Without a notification area the window stays reachable: minimised, not hidden.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.isMinimized());
  }
  dialog.RestoreFromTray();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_FALSE(dialog.isMinimized());

  dialog.stop_button().click();
  dialog.tray().menu().actions()[3]->trigger();
  EXPECT_EQ(stops, 2);
}

TEST(AboutDialog, ShowsNameVersionAndCopyright) {
  TestApplication();
  FakePrompter prompter;
  CAboutDialog about(prompter);
  EXPECT_EQ(about.windowTitle(), "About Orvan Detector");
  EXPECT_EQ(about.Line(0), "Orvanwatch");
  EXPECT_EQ(about.Line(1), "Version 1.0.0.0");
  EXPECT_TRUE(about.Line(2).startsWith("Copyright"));
  EXPECT_TRUE(prompter.messages.empty());
}

}  // namespace
}  // namespace orvan::testing
