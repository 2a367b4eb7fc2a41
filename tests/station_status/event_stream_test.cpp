// The event stream shared by every open page.
#include "station/status/event_stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace orvan {
namespace {

// Reads everything there is now; counts the suspends and wakes it saw.
struct Page {
  // Comes from EventStream::Subscribe; suspends counts calls of the callback that Read is given.
  std::unique_ptr<EventStream::Reader> reader;
  int suspends = 0;

  // Calls Read until it returns something other than Data and joins the pieces. The default chunk
  // of 7 bytes forces events to be split across reads. The chunk must not exceed the 64-byte
  // buffer.
  std::string ReadAll(EventStream::Reader::Result* last = nullptr, std::size_t chunk = 7) {
    std::string text;
    for (;;) {
      char buffer[64];
      std::size_t bytes = 0;
      // Read calls the suspend callback when it has nothing more to give and the page starts
      // waiting.
      const auto result = reader->Read(buffer, chunk, bytes, [this] { ++suspends; });
      text.append(buffer, bytes);
      if (result != EventStream::Reader::Result::Data) {
        if (last) *last = result;
        return text;
      }
    }
  }
};

// The first text is sent before any event; the wake callback counts into wakes, which must outlive
// the reader.
Page Open(EventStream& stream, std::string first, std::atomic<int>& wakes) {
  Page page;
  page.reader = stream.Subscribe(std::move(first), [&wakes] { ++wakes; });
  return page;
}

// Events published before Subscribe are not replayed. Each later event is framed as "event:
// name\ndata: payload\n\n" after the first text. Publish wakes a page only when it is waiting, and
// only once per wait.
TEST(EventStream, APageGetsItsFirstTextThenEveryLaterEventInOrderAcrossSmallReads) {
  EventStream stream(8);
  stream.Publish("log", "\"before\"");  // published before the page opened: not sent
  std::atomic<int> wakes = 0;
  Page page = Open(stream, "STATE\n\n", wakes);
  stream.Publish("log", "\"one\"");
  stream.Publish("gps", "{\"a\":1}");
  EventStream::Reader::Result last{};
  EXPECT_EQ(page.ReadAll(&last), "STATE\n\nevent: log\ndata: \"one\"\n\nevent: gps\ndata: {\"a\":1}\n\n");
  EXPECT_EQ(last, EventStream::Reader::Result::Waiting);
  EXPECT_EQ(page.suspends, 1);
  EXPECT_EQ(wakes, 0);

  stream.Publish("log", "\"two\"");
  EXPECT_EQ(wakes, 1) << "a waiting page is woken once";
  stream.Publish("log", "\"three\"");
  EXPECT_EQ(wakes, 1) << "no longer waiting: nothing to wake";
  EXPECT_EQ(page.ReadAll(), "event: log\ndata: \"two\"\n\nevent: log\ndata: \"three\"\n\n");
}

// The ring holds 4 events, so the slow page falls 10 behind and gets Dropped with no text. The
// quick page keeps reading every event.
TEST(EventStream, APageThatStopsReadingIsDroppedOnceTheRingPassesItAndOthersGoOn) {
  EventStream stream(4);
  std::atomic<int> wakes = 0;
  Page slow = Open(stream, "S\n\n", wakes);
  Page quick = Open(stream, "Q\n\n", wakes);
  EXPECT_EQ(slow.ReadAll(), "S\n\n");
  for (int i = 0; i < 10; ++i) {
    stream.Publish("n", std::to_string(i));
    EXPECT_NE(quick.ReadAll(), "");
  }
  EventStream::Reader::Result last{};
  EXPECT_EQ(slow.ReadAll(&last), "");
  EXPECT_EQ(last, EventStream::Reader::Result::Dropped);
  EXPECT_EQ(stream.capacity(), 4u) << "memory stays the ring's, however far a page falls behind";

  // Exactly a ring's worth behind is still whole.
  Page edge = Open(stream, "", wakes);
  // Exactly the ring's capacity is published after edge opened, so its oldest event must still be
  // readable.
  for (int i = 0; i < 4; ++i) stream.Publish("n", std::to_string(i));
  // The first 17 bytes are the oldest event's name and data lines.
  EXPECT_EQ(edge.ReadAll(&last, 64).substr(0, 17), "event: n\ndata: 0\n");
  EXPECT_EQ(last, EventStream::Reader::Result::Waiting);
}

// Close wakes a waiting page once, and that page's next Read ends with Closed.
TEST(EventStream, CloseWakesWaitingPagesAndEndsEveryStream) {
  EventStream stream;
  std::atomic<int> wakes = 0;
  Page page = Open(stream, "S", wakes);
  page.ReadAll();
  EXPECT_TRUE(stream.HasReaders());
  stream.Close();
  EXPECT_EQ(wakes, 1);
  EventStream::Reader::Result last{};
  page.ReadAll(&last);
  EXPECT_EQ(last, EventStream::Reader::Result::Closed);
  // HasReaders turns false only when the Reader object itself is destroyed, not when Close runs.
  page.reader.reset();
  EXPECT_FALSE(stream.HasReaders());
}

// The ring of 100000 is larger than all 4000 events, so no reader is dropped and every byte must
// arrive whatever the interleaving of threads.
TEST(EventStream, PublishersAndReadersOnManyThreadsLoseNothing) {
  EventStream stream(100000);
  std::atomic<int> wakes = 0;
  Page page = Open(stream, "", wakes);
  std::vector<std::thread> publishers;
  for (int t = 0; t < 4; ++t) {
    publishers.emplace_back([&stream] {
      for (int i = 0; i < 1000; ++i) stream.Publish("n", "1");
    });
  }
  std::string text;
  // ReadAll returns on Waiting, so this loop keeps calling it until the byte count of 4000
  // identical events is reached.
  std::thread reader([&] {
    while (text.size() < 4000 * std::string("event: n\ndata: 1\n\n").size()) text += page.ReadAll(nullptr, 64);
  });
  for (auto& p : publishers) p.join();
  reader.join();
  EXPECT_EQ(text.size(), 4000 * std::string("event: n\ndata: 1\n\n").size());
}

}  // namespace
}  // namespace orvan
