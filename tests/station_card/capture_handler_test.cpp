/*
 * Drives a CaptureHandler on a simulated card through HandlerBench, where Strike moves the manual
 * clock to the card's next spontaneous capture, card.ForceTrigger requests a capture carrying
 * display and central flags, and Poll passes a ready capture to HandleCapture. RecordingRoutes
 * keeps each capture's serial number by destination, so routing is checked by comparing serial
 * lists. The tests cover routing by flags, re-arming after every read, the first-capture detector
 * number, the GPS page, and the simulated GPS message contents.
 */
#include "station/card/capture_handler.h"

#include <gtest/gtest.h>

#include "sim/capture_stamp.h"
#include "station/card/gps_decoder.h"
#include "tests/station_card/handler_bench.h"

namespace orvan {
namespace {

using testing::HandlerBench;

TEST(CaptureHandler, RoutesEachKindOfCaptureByItsFlags) {
  HandlerBench b;
  b.Strike();  // serial 1: the card's own
  b.Poll();
  b.card.ForceTrigger(false, true);  // serial 2: start-up, periodic, "FT"
  b.Poll();
  b.card.ForceTrigger(false, false);  // serial 3: GPS page refresh
  b.Poll();
  b.Strike();  // serial 4: the card's own again
  b.Poll();

  // Displays get only the card's own captures (1 and 4). Central processors also get the forced
  // capture whose central flag was set (2). The GPS refresh, with both flags false (3), reaches
  // neither, and the meter is expected to count three of the four captures.
  EXPECT_EQ(b.routes.to_displays, (std::vector<std::uint32_t>{1, 4}));
  EXPECT_EQ(b.routes.to_central, (std::vector<std::uint32_t>{1, 2, 4}));
  EXPECT_EQ(b.meter.Total(), 3);
  // The last capture was the card's own, and both forwarding flags are expected to read true again
  // afterwards.
  EXPECT_TRUE(b.card.forward_to_displays());
  EXPECT_TRUE(b.card.forward_to_central());
  // ExpectFirstCapture was never called, so no capture is reported as the first.
  EXPECT_TRUE(b.routes.first_captures.empty());
}

TEST(CaptureHandler, ForcedFlagsRouteTheNextCaptureWhateverTriggeredIt) {
  HandlerBench b;
  b.Strike();
  // The request comes while the card's own capture waits: the forced trigger
  // is lost on the card, but its flags route the waiting capture.
  b.card.ForceTrigger(false, false);
  b.Poll();
  // The false, false flags of the lost request outrank the strike, so the waiting capture goes to
  // no route and the meter stays at zero.
  EXPECT_TRUE(b.routes.to_displays.empty());
  EXPECT_TRUE(b.routes.to_central.empty());
  EXPECT_EQ(b.meter.Total(), 0);
}

TEST(CaptureHandler, EveryCaptureIsReadWholeAndRearmedWithTheRegistryLevel) {
  HandlerBench b;
  for (int i = 0; i < 3; ++i) {
    b.card.ForceTrigger(false, true);
    b.Poll();
    EXPECT_FALSE(b.card.IsCaptureReady()) << "the card must be armed again";
  }
  const auto lines = b.bench.TraceLines();
  std::size_t first_port = 0, second_port = 0;
  for (const auto& line : lines) {
    // rfind with position 0 tests for a prefix, here 16-bit reads at offsets 0x0 and 0x2 of the
    // trace.
    if (line.rfind("R16 2 0x0 ", 0) == 0) ++first_port;
    if (line.rfind("R16 2 0x2 ", 0) == 0) ++second_port;
  }
  // Every capture reads 512 words from each port, so three captures give 1536 reads per port.
  EXPECT_EQ(first_port, 3u * 512);
  EXPECT_EQ(second_port, 3u * 512);
  // Start-up's re-arm and one after each capture, all from the registry (0).
  EXPECT_EQ(b.bench.SquelchWrites(), (std::vector<std::string>{"0x0", "0x0", "0x0", "0x0"}));
}

TEST(CaptureHandler, FirstCaptureTakesTheDetectorNumberEvenWithABadChecksum) {
  sim::SimulatedCardSettings settings;
  settings.detector_number = -2;
  settings.bad_checksum = true;
  HandlerBench b(settings);
  // Arming before any capture makes the next handled one, the forced capture, report its detector
  // number even though its GPS checksum fails.
  b.handler.ExpectFirstCapture();
  b.card.ForceTrigger(false, true);
  b.Poll();
  b.Strike();
  b.Poll();
  EXPECT_EQ(b.routes.first_captures, std::vector<std::int16_t>{-2});
  EXPECT_FALSE(b.handler.first_capture_pending());
  // The strike that follows is serial 2 and reaches displays, and the first-capture report is not
  // repeated.
  EXPECT_EQ(b.routes.to_displays, std::vector<std::uint32_t>{2});
}

TEST(CaptureHandler, GpsPageGetsOnlyValidStatusesWhileShown) {
  struct Case {
    const char* label;
    bool visible;
    bool bad_checksum;
    std::size_t shown;
  } cases[] = {{"shown, good checksum", true, false, 1},
               {"shown, bad checksum", true, true, 0},
               {"hidden", false, false, 0}};
  for (const auto& c : cases) {
    sim::SimulatedCardSettings settings;
    settings.bad_checksum = c.bad_checksum;
    settings.detector_number = 77;
    HandlerBench b(settings);
    b.pages.gps_visible = c.visible;
    b.card.ForceTrigger(false, false);
    b.Poll();
    // A status reaches the page only when the page is visible and the checksum is good. ASSERT
    // stops the case before an empty list is indexed.
    ASSERT_EQ(b.pages.gps_shown.size(), c.shown) << c.label;
    if (c.shown == 1) {
      EXPECT_EQ(b.pages.gps_shown[0].detector_number, 77) << c.label;
    }
  }
}

}  // namespace
}  // namespace orvan

namespace orvan {
namespace {

TEST(CaptureHandler, SimulatedCardMessagesDecodeToItsSettingsAndTheCurrentUtcDate) {
  sim::SimulatedCardSettings settings;
  settings.latitude_mas = -120600000;
  settings.longitude_mas = 351000000;
  settings.height_cm = -500;
  settings.detector_number = 258;
  HandlerBench b(settings);
  b.card.ForceTrigger(false, false);
  // The time is read before the poll and compared only by year and month with the date in the
  // simulated message.
  const std::time_t before = std::time(nullptr);
  b.Poll();
  const GpsStatus s = DecodeGps(b.handler.capture_buffer());
  std::tm utc{};
  gmtime_r(&before, &utc);
  EXPECT_TRUE(s.valid);
  EXPECT_EQ(s.year, utc.tm_year + 1900);
  EXPECT_EQ(s.month, utc.tm_mon + 1);
  // A signed coordinate comes back as a hemisphere letter plus an unsigned magnitude, so
  // -120600000 becomes 'S' and 120600000.
  EXPECT_EQ(s.latitude_hemisphere, 'S');
  EXPECT_EQ(s.latitude_mas, 120600000u);
  EXPECT_EQ(s.longitude_hemisphere, 'E');
  EXPECT_EQ(s.longitude_mas, 351000000u);
  EXPECT_EQ(s.height_cm, -500);
  EXPECT_EQ(s.detector_number, 258);
}

}  // namespace
}  // namespace orvan
