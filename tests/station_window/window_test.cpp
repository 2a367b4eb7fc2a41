// The main window, its version data, tray, About box, prompter and timers, off screen.
#include <gtest/gtest.h>

#include <QFrame>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <thread>

#include "station/core/station.h"
#include "station/window/about_dialog.h"
#include "station/window/activity_page.h"
#include "station/window/artwork.h"
#include "station/window/connections_page.h"
#include "station/window/dialog_units.h"
#include "station/window/gps_page.h"
#include "station/window/session_log_page.h"
#include "station/window/qt_front_end.h"
#include "station/window/station_dialog.h"
#include "station/window/tray_icon.h"
#include "station/window/version_info.h"
#include "tests/station_window/qt_environment.h"
#include "tests/support/fake_front_end.h"
#include "tests/support/temp_home.h"

namespace orvan::testing {
namespace {

// Reads the version data built into the test program, since no path is given; a failed Read puts
// its error text into the assertion message. DisplayVersion is expected to turn "1, 0, 6, 64" into
// dotted form but to leave "2,1" exactly as it is.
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
  // Each case names a version file, whether Read should succeed, and the exact error text
  // expected; the files are written under a temporary home directory that the TempHome object
  // owns.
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
  // FailureText is expected to put a fixed sentence and a blank line in front of the text it is
  // given.
  EXPECT_EQ(CVersionInfo::FailureText("bad allocation"),
            "There was an error getting the version information.\n\nbad allocation");
}

// A 100-character tip is expected to come back as 63 characters, while a short tip comes back
// unchanged.
TEST(TrayIcon, TipIsCutTo63CharactersAndTheMenuHasItsItems) {
  TestApplication();
  EXPECT_EQ(CTrayIcon::Tip(QString(100, 'x')).size(), 63);
  EXPECT_EQ(CTrayIcon::Tip("Orvanwatch"), "Orvanwatch");

  int shows = 0, hides = 0, stops = 0;
  // The three callbacks are given in the order show, hide, stop; the counters check that each menu
  // action calls its own callback exactly once.
  CTrayIcon tray({[&] { ++shows; }, [&] { ++hides; }, [&] { ++stops; }});
  const auto actions = tray.menu().actions();
  ASSERT_EQ(actions.size(), 4);
  EXPECT_EQ(actions[0]->text(), "Show");
  EXPECT_TRUE(actions[0]->font().bold());
  EXPECT_EQ(tray.menu().defaultAction(), actions[0]);
  EXPECT_EQ(actions[1]->text(), "Hide");
  EXPECT_TRUE(actions[2]->isSeparator());
  EXPECT_EQ(actions[3]->text(), "Stop Detection and Exit");
  // Index 2 is skipped because it is the separator and has no callback.
  for (int i : {0, 1, 3}) actions[i]->trigger();
  EXPECT_EQ(shows, 1);
  EXPECT_EQ(hides, 1);
  EXPECT_EQ(stops, 1);
}

// Setting kPoll twice must leave one timer with the later 10 ms interval. Every tick collected
// must carry the kPoll id, and at least three must arrive while events are processed.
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
  // The work is posted from another thread and joined at once; the test expects it to run only
  // once this thread processes events.
  std::thread([&] { dispatcher.Post([&] { ran = true; }); }).join();
  EXPECT_TRUE(ProcessEventsUntil([&] { return ran; }));
}

// Answers the next message box with the given button, after noting what it showed.
struct SeenBox {
  QString caption, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  bool yes_no = false;
};
// The zero-delay timer fires inside the message box's own event loop, because the prompter call
// that shows the box blocks until it is answered. If no QMessageBox is the active modal widget,
// the callback does nothing and seen keeps its old values.
void AnswerNextBox(QMessageBox::StandardButton answer, SeenBox& seen) {
  QTimer::singleShot(0, [answer, &seen] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    // yes_no is true only when the box has exactly the Yes and No buttons.
    seen = {box->windowTitle(), box->text(), box->icon(),
            box->standardButtons() == (QMessageBox::Yes | QMessageBox::No)};
    box->button(answer)->click();
  });
}

// Clicking No makes AskYesNo return false. The box must use the given caption and text, no icon,
// and exactly Yes and No buttons.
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
  // The Error icon is expected to show as QMessageBox::Critical.
  prompter.ShowMessage("Timestamp Option is not installed!", "Orvan Detector", Prompter::Icon::Error);
  EXPECT_EQ(seen.caption, "Orvan Detector");
  EXPECT_EQ(seen.icon, QMessageBox::Critical);

  // A stop signal answers an open question with Yes, and every later one.
  QTimer::singleShot(0, [&] { prompter.ConfirmAll(); });
  // The first question is answered by ConfirmAll firing while the box is open. The second one has
  // no AnswerNextBox behind it, so its true shows the confirmation stays in force.
  EXPECT_TRUE(prompter.AskYesNo("Are you sure you want to stop your Orvan Detector?", kStationCaption));
  EXPECT_TRUE(prompter.AskYesNo("Are you sure you want to stop your Orvan Detector?", kStationCaption));
}

// The product line is expected as the product name, " v", and the dotted version. The four tabs
// must appear in this order, with the Activity page current and Minimize To Tray as the default
// button.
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

  // The detector number text is empty until a number is set, and a negative number keeps its sign.
  EXPECT_EQ(dialog.DetectorNumberText(), "");
  dialog.SetDetectorNumber(-5);
  EXPECT_EQ(dialog.DetectorNumberText(), "-5");

  // The GPS refresh runs only while its tab is selected.
  dialog.show();
  // Showing the dialog on the Activity page leaves the GPS timer off. Selecting the GPS tab starts
  // it at 3000 ms, and leaving that tab kills it.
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
  // Waits until the window is actually visible before sending keys, so that the visibility checks
  // below mean something.
  ASSERT_TRUE(ProcessEventsUntil([&] { return dialog.isVisible(); }));

  // Both an Escape key press and a direct reject() must leave the dialog visible, with result 0.
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&dialog, &escape);
  dialog.reject();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), 0);

  // close() is expected to return false. What happens next depends on whether a tray icon could be
  // shown.
  EXPECT_FALSE(dialog.close()) << "the close box does not close the window";
  if (dialog.tray().shown()) {
    EXPECT_FALSE(dialog.isVisible());
  } else {
    // Without a notification area the window stays reachable: minimised, not hidden.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.isMinimized());
  }
  // RestoreFromTray must bring the window back both visible and not minimised, whichever branch
  // ran above.
  dialog.RestoreFromTray();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_FALSE(dialog.isMinimized());

  // The Stop button and the tray's fourth menu item must reach the same stop callback, once each.
  dialog.stop_button().click();
  dialog.tray().menu().actions()[3]->trigger();
  EXPECT_EQ(stops, 2);
}

// The FakePrompter records any message; the test expects none to be shown while the About box
// reads its version data.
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

TEST(DialogUnits, FromTheBaseUnitsOfTheDialogFont) {
  TestApplication();
  // A font 6 pixels wide on average and 13 high, as the template font is.
  const DialogUnits units(6, 13);
  // With base width 6 and height 13, x becomes x*6/4 and y becomes y*13/8, rounded to the nearest
  // pixel. For example, 318 gives 477, 254 gives 412.75 and so 413, and 1 gives 1.5 and so 2.
  struct Case {
    const char* label;
    QRect shown, expected;
  } cases[] = {
      {"the main window", QRect(QPoint(0, 0), units.Size(318, 254)), QRect(0, 0, 477, 413)},
      {"the product frame", units.Rect(6, 29, 306, 25), QRect(9, 47, 459, 41)},
      {"a one-unit axis line, rounded", units.Rect(48, 73, 1, 43), QRect(72, 119, 2, 70)},
      {"the About box", QRect(QPoint(0, 0), units.Size(179, 147)), QRect(0, 0, 269, 239)},
  };
  // Each converted rectangle must equal its expected pixel rectangle exactly.
  for (const auto& c : cases) EXPECT_EQ(c.shown, c.expected) << c.label;

  // Measured on the font: a font twice the size gives twice the pixels.
  QFont small = DialogFont();
  QFont large = DialogFont();
  large.setPointSize(16);
  const DialogUnits from_small(small), from_large(large);
  EXPECT_GT(from_small.base_width(), 2);
  EXPECT_GT(from_small.base_height(), 6);
  EXPECT_NEAR(from_large.X(318), 2.0 * from_small.X(318), 0.2 * from_small.X(318));
  EXPECT_NEAR(from_large.Y(254), 2.0 * from_small.Y(254), 0.2 * from_small.Y(254));
  EXPECT_EQ(DialogFont().pointSize(), 8);
}

// Expects the frame's four sides drawn black in the picture of the widget
// that holds it.
void ExpectOutlined(QWidget& holder, const QWidget& frame, const std::string& label) {
  // grab() renders the holder without showing it on screen. The frame's rectangle is mapped into
  // the holder's coordinates so that it can be found in that picture.
  const QImage image = holder.grab().toImage();
  const QRect at(frame.mapTo(&holder, QPoint(0, 0)), frame.size());
  ASSERT_TRUE(image.rect().contains(at)) << label;
  // Takes the middle of each edge. QRect's bottom() and right() are the last pixels inside the
  // rectangle, so each point lies on the border line itself.
  const QPoint sides[] = {{at.center().x(), at.top()},
                          {at.center().x(), at.bottom()},
                          {at.left(), at.center().y()},
                          {at.right(), at.center().y()}};
  for (const QPoint& side : sides) {
    EXPECT_EQ(image.pixelColor(side), QColor(Qt::black)) << label << " at " << side.x() << ", " << side.y();
  }
}

// The dialog's size and its controls are compared with template rectangles converted through the
// units of the dialog's own font. Equal minimum and maximum sizes mean the window cannot be
// resized.
TEST(StationDialog, LaidOutInDialogUnitsWithTheLogoAndTheFrames) {
  TestApplication();
  QtPrompter prompter;
  QtTimerHost timers;
  CStationDialog dialog(prompter, timers, [] {});
  const DialogUnits units(dialog.font());
  EXPECT_EQ(dialog.font().pointSize(), 8);
  EXPECT_EQ(dialog.size(), units.Size(318, 254));
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize()) << "a modal frame does not resize";
  struct Case {
    const char* label;
    const QWidget& control;
    QRect expected;
  } cases[] = {
      {"Stop Detection and Exit", dialog.stop_button(), units.Rect(6, 229, 83, 19)},
      {"Minimize To Tray", dialog.minimize_button(), units.Rect(229, 229, 83, 19)},
      {"the tab control", dialog.tabs(), units.Rect(6, 59, 306, 164)},
      {"the product frame", dialog.product_frame(), units.Rect(6, 29, 306, 25)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.control.geometry(), c.expected) << c.label;

  // The logo at its place in its own size, as a bitmap static shows it.
  EXPECT_EQ(dialog.logo().pixmap().size(), QSize(205, 32));
  EXPECT_EQ(dialog.logo().geometry(), QRect(units.Rect(90, 6, 137, 20).topLeft(), QSize(205, 32)));
  // The resource image loaded directly must be 8-bit indexed. Its pixels are compared with the
  // shown pixmap after both are converted to RGB32, so a difference in format alone does not fail
  // the test.
  const QImage logo(kLogoResource);
  EXPECT_EQ(logo.size(), QSize(205, 32));
  EXPECT_EQ(logo.format(), QImage::Format_Indexed8) << "a 256-colour bitmap";
  EXPECT_EQ(dialog.logo().pixmap().toImage().convertToFormat(QImage::Format_RGB32),
            logo.convertToFormat(QImage::Format_RGB32));

  ExpectOutlined(dialog, dialog.product_frame(), "the product line");
  // Every page outlined by a black frame of the page template's size.
  CTemplatePage* const pages[] = {&dialog.activity_page(), &dialog.gps_page(), &dialog.connections_page(),
                                  &dialog.session_log_page()};
  // Each page is made current before its picture is taken. Its outline must fill the page
  // template's 297x143 units, measured in that page's own units.
  for (int i = 0; i < 4; ++i) {
    dialog.tabs().setCurrentIndex(i);
    const std::string label = dialog.tabs().tabText(i).toStdString();
    EXPECT_EQ(pages[i]->outline().geometry(), pages[i]->units().Rect(0, 0, 297, 143)) << label;
    ExpectOutlined(*pages[i], pages[i]->outline(), label);
  }
}

// A manual clock and timer host stand in for real timers. The check expects each axis line, one
// unit thick, to be black at its top-left corner, centre and bottom-right corner.
TEST(GpsPage, TheDiagramHasItsAxisLines) {
  TestApplication();
  ManualTickClock clock;
  ManualTimerHost timers(clock);
  CGpsPage page(timers);
  const DialogUnits& units = page.units();
  EXPECT_EQ(page.vertical_axis().geometry(), units.Rect(48, 73, 1, 43));
  EXPECT_EQ(page.horizontal_axis().geometry(), units.Rect(48, 116, 215, 1));
  const QImage image = page.grab().toImage();
  for (const QFrame* axis : {&page.vertical_axis(), &page.horizontal_axis()}) {
    const QRect at(axis->mapTo(&page, QPoint(0, 0)), axis->size());
    for (const QPoint& point : {at.topLeft(), at.center(), at.bottomRight()}) {
      EXPECT_EQ(image.pixelColor(point), QColor(Qt::black)) << point.x() << ", " << point.y();
    }
  }
}

// Only the logo's top-left corner is taken from the template; its size stays at the bitmap's
// 205x32 pixels.
TEST(AboutDialog, LaidOutInDialogUnitsWithTheLogoAndTheNoticeFrame) {
  TestApplication();
  FakePrompter prompter;
  CAboutDialog about(prompter);
  const DialogUnits units(about.font());
  EXPECT_EQ(about.size(), units.Size(179, 147));
  EXPECT_EQ(about.logo().pixmap().size(), QSize(205, 32));
  EXPECT_EQ(about.logo().geometry().topLeft(), units.Rect(21, 7, 137, 20).topLeft());
  EXPECT_EQ(about.notice_frame().geometry(), units.Rect(7, 101, 165, 15));
  ExpectOutlined(about, about.notice_frame(), "the notice");
}

}  // namespace
}  // namespace orvan::testing
