/*
 * Checks DisplayRecordQueue, the bounded list of StrikeRecords kept for one display client. Append
 * accepts records until the capacity is reached and reports false after that. TakeAll hands back
 * everything queued, oldest first, and leaves the queue empty. Once a record has been refused, the
 * queue stays marked as overflowed and refuses every later record.
 */
#include "station/display/display_record_queue.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvan {
namespace {

// Every byte holds n, so two records compare equal only when they were made from the same number.
StrikeRecord NumberedRecord(std::uint8_t n) {
  StrikeRecord record;
  record.bytes.fill(n);
  return record;
}

TEST(DisplayRecordQueue, TakesRecordsOutOldestFirst) {
  DisplayRecordQueue queue(4);
  for (std::uint8_t n = 1; n <= 3; ++n) EXPECT_TRUE(queue.Append(NumberedRecord(n)));
  // The stale record in out shows that TakeAll replaces the vector's contents rather than adding
  // to them.
  std::vector<StrikeRecord> out{NumberedRecord(99)};
  queue.TakeAll(out);
  ASSERT_EQ(out.size(), 3u);
  for (std::uint8_t n = 1; n <= 3; ++n) EXPECT_EQ(out[n - 1], NumberedRecord(n));
  EXPECT_EQ(queue.size(), 0u);
  queue.TakeAll(out);
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(queue.overflowed());
}

TEST(DisplayRecordQueue, OverflowDropsTheRecordAndStaysMarked) {
  DisplayRecordQueue queue(2);
  EXPECT_TRUE(queue.Append(NumberedRecord(1)));
  EXPECT_TRUE(queue.Append(NumberedRecord(2)));
  EXPECT_FALSE(queue.Append(NumberedRecord(3)));
  EXPECT_TRUE(queue.overflowed());
  std::vector<StrikeRecord> out;
  queue.TakeAll(out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1], NumberedRecord(2));
  // An overflowed client is on its way out; nothing more is kept for it.
  EXPECT_FALSE(queue.Append(NumberedRecord(4)));
  EXPECT_EQ(queue.size(), 0u);
}

TEST(DisplayRecordQueue, DefaultCapacityIsAbout256KiB) {
  DisplayRecordQueue queue;
  // ASSERT stops at the first refused record, so the refusal after the loop is known to happen
  // exactly at kDisplayQueueCapacity.
  for (std::size_t i = 0; i < kDisplayQueueCapacity; ++i) ASSERT_TRUE(queue.Append(StrikeRecord{}));
  EXPECT_FALSE(queue.Append(StrikeRecord{}));
  // For example, 256 KiB is 262144 bytes; the product of capacity and record size must come to
  // exactly that.
  EXPECT_EQ(kDisplayQueueCapacity * kStrikeRecordSize, 256u * 1024u);
}

}  // namespace
}  // namespace orvan
