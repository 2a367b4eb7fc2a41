#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace orvan {

// The live feed of the status page as Server-Sent Events. Each event is
// formatted once into a bounded ring shared by every open page; a page reads
// from its own place in the ring, so a page that stops reading costs one
// place, and once the ring has moved past it the page is dropped.
class EventStream {
 public:
  using Sequence = std::uint64_t;

  // One open page's place in the ring.
  class Reader {
   public:
    enum class Result { Data, Waiting, Dropped, Closed };
    // Copies the next bytes of the stream into buffer (bytes set to their
    // number). With nothing to send, calls suspend while the stream's lock is
    // held, so that no event can slip between the check and the wait; the
    // next Publish then calls the reader's wake. Called by one thread at a time.
    Result Read(char* buffer, std::size_t size, std::size_t& bytes, const std::function<void()>& suspend);
    ~Reader();

   private:
    friend class EventStream;
    Reader(EventStream& stream, std::string first, std::function<void()> wake);
    EventStream& stream_;
    std::shared_ptr<const std::string> current_;
    std::size_t offset_ = 0;
    Sequence next_ = 0;
    std::function<void()> wake_;
    bool waiting_ = false;
  };

  explicit EventStream(std::size_t capacity = 512);
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;

  // "event: NAME\ndata: DATA\n\n"; data must hold no line break (JSON text).
  void Publish(std::string_view name, std::string_view data);
  // A comment line that keeps idle streams from timing out.
  void PublishKeepAlive();
  // A new reader whose stream begins with first (the whole current state)
  // and continues with every event published after this call. wake is called
  // without the stream's lock held, from the publishing thread.
  std::unique_ptr<Reader> Subscribe(std::string first, std::function<void()> wake);
  // Ends every stream: readers then get Closed, and waiting ones are woken.
  void Close();

  bool HasReaders() const { return readers_.load(std::memory_order_relaxed) > 0; }
  std::size_t capacity() const { return ring_.size(); }

 private:
  void Append(std::shared_ptr<const std::string> event);

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<const std::string>> ring_;
  Sequence head_ = 0;  // sequence of the next event to be published
  std::vector<Reader*> waiting_;
  bool closed_ = false;
  std::atomic<int> readers_{0};
};

}  // namespace orvan
