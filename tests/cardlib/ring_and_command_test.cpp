/*
 * Checks the card library's building blocks one at a time: the record ring, the squelch and
 * force-trigger command texts, the first-in first-out command queue, and the station address with
 * its defaults and host cut. The ring holds a thousand records and overwrites the oldest when
 * full. Records come from NumberedRecord, so each record taken back can be matched to the one
 * stored.
 */
#include <gtest/gtest.h>

#include "cardlib/command_queue.h"
#include "cardlib/record_ring.h"
#include "cardlib/station_address.h"
#include "test_station.h"

namespace orvan::zephrin {
namespace {

using testing::NumberedRecord;

TEST(RecordRing, KeepsAThousandAndDropsTheOldestWhenFull) {
  RecordRing ring;
  for (int n = 1; n <= 1000; ++n) ring.Store(NumberedRecord(n).bytes.data());
  EXPECT_EQ(ring.Count(), 1000u);

  RecordRing::Slot out;
  ASSERT_TRUE(ring.Take(out));
  EXPECT_EQ(out, NumberedRecord(1).bytes) << "1000 records: nothing dropped";

  ring.Store(NumberedRecord(1001).bytes.data());
  ring.Store(NumberedRecord(1002).bytes.data());
  EXPECT_EQ(ring.Count(), 1000u);
  ASSERT_TRUE(ring.Take(out));
  // Taking record 1 left 999 records. Storing 1001 fills the ring to 1000 again, so storing 1002
  // drops the then-oldest record 2, and record 3 comes out next.
  EXPECT_EQ(out, NumberedRecord(3).bytes) << "the 1002nd store dropped record 2";
}

TEST(RecordRing, TheThousandAndFirstReplacesTheOldest) {
  RecordRing ring;
  for (int n = 1; n <= 1001; ++n) ring.Store(NumberedRecord(n).bytes.data());
  EXPECT_EQ(ring.Count(), 1000u);
  RecordRing::Slot out;
  for (int n = 2; n <= 1001; ++n) {
    ASSERT_TRUE(ring.Take(out));
    // Records 2 to 1001 come out in store order; record 1 was the one overwritten.
    ASSERT_EQ(out, NumberedRecord(n).bytes) << n;
  }
  EXPECT_FALSE(ring.HasRecord());
}

TEST(RecordRing, LookingNeverConsumesAndEmptyTakeCopiesNothing) {
  RecordRing ring;
  RecordRing::Slot out;
  // A marker byte that a Take on an empty ring must leave untouched.
  out.fill(0x77);
  EXPECT_FALSE(ring.HasRecord());
  EXPECT_FALSE(ring.Take(out));
  EXPECT_EQ(out[0], 0x77);

  ring.Store(NumberedRecord(1).bytes.data());
  ring.Store(NumberedRecord(2).bytes.data());
  for (int look = 0; look < 5; ++look) EXPECT_TRUE(ring.HasRecord());
  ASSERT_TRUE(ring.Take(out));
  EXPECT_TRUE(ring.HasRecord());
  ASSERT_TRUE(ring.Take(out));
  EXPECT_EQ(out, NumberedRecord(2).bytes);
  EXPECT_FALSE(ring.HasRecord());
}

TEST(Commands, AreFormattedAsTheStationReadsThem) {
  struct Case {
    const char* label;
    char level;
    const char* text;
  };
  // The level is a char, so 0xC8 (200) reads as -56, and the command text carries the sign.
  const Case cases[] = {
      {"minus one", static_cast<char>(-1), "SQ -1\n"},
      {"level byte 0xC8 widens with its sign", static_cast<char>(0xC8), "SQ -56\n"},
      {"zero", 0, "SQ 0\n"},
      {"twenty, the station's own level", 20, "SQ 20\n"},
      {"largest", 127, "SQ 127\n"},
      {"smallest", static_cast<char>(-128), "SQ -128\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatSquelchCommand(c.level), c.text) << c.label;
  EXPECT_EQ(FormatForceTriggerCommand(), "FT\n");
}

TEST(Commands, QueueKeepsPostingOrder) {
  CommandQueue queue;
  EXPECT_TRUE(queue.Empty());
  EXPECT_FALSE(queue.TakeOldest().has_value());
  queue.Post("SQ 5\n");
  queue.Post("FT\n");
  EXPECT_EQ(queue.TakeOldest().value(), "SQ 5\n");
  EXPECT_EQ(queue.TakeOldest().value(), "FT\n");
  EXPECT_TRUE(queue.Empty());
}

TEST(StationAddress, DefaultsAndCutsALongHostTo79Characters) {
  StationAddress address;
  EXPECT_EQ(address.Host(), "localhost");
  EXPECT_EQ(address.Port(), 9736);

  std::string long_host(300, 'h');
  address.Set(long_host.data(), 1234);
  // Of 300 characters, only the first 79 are kept.
  EXPECT_EQ(address.Host(), std::string(79, 'h'));
  EXPECT_EQ(address.Port(), 1234);

  address.Set("127.0.0.5", 9736);
  EXPECT_EQ(address.Host(), "127.0.0.5");
  // A null host leaves an empty host, not the previous one.
  address.Set(nullptr, 1);
  EXPECT_EQ(address.Host(), "");
}

}  // namespace
}  // namespace orvan::zephrin
