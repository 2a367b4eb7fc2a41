#include "station/display/display_client_connection.h"

#include <sys/epoll.h>
#include <sys/socket.h>

#include <cerrno>

#include "station/base/front_end.h"
#include "station/display/display_command.h"

namespace orvan {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kBaseEvents = EPOLLIN | EPOLLRDHUP;
// Read at most this much per readiness event, so one client pouring junk in
// cannot keep the loop from the others; the rest is read on the next turn.
constexpr std::size_t kReadPerEvent = 64 * 1024;

}  // namespace

DisplayClientConnection::DisplayClientConnection(DisplayClientContext& context, net::Socket socket,
                                                 std::string peer_address, std::uint64_t first_record)
    : context_(context),
      socket_(std::move(socket)),
      peer_address_(std::move(peer_address)),
      tag_(NewDisplayClientTag(peer_address_)),
      next_record_(first_record),
      framer_(kDisplayCommandMaxBytes) {}

DisplayClientConnection::~DisplayClientConnection() { Close(); }

bool DisplayClientConnection::Begin() {
  return context_.loop.Watch(socket_.fd(), kBaseEvents, [this](std::uint32_t events) { OnEvents(events); });
}

void DisplayClientConnection::Close() {
  ended_ = true;
  if (!socket_.IsOpen()) return;
  context_.loop.Cancel(stall_timer_);
  context_.loop.Cancel(partial_timer_);
  stall_timer_ = partial_timer_ = 0;
  context_.loop.Unwatch(socket_.fd());
  socket_.Close();
  // The record in flight, whatever it skipped for falling a ring behind, and
  // whatever it has not read yet: none of it will reach this client now.
  const std::uint64_t head = context_.ring.Head();
  if (head > next_record_) dropped_records_.fetch_add(head - next_record_, std::memory_order_relaxed);
  next_record_ = head;
  sending_.reset();
}

void DisplayClientConnection::End(DisplayClientEnd why) {
  if (ended_) return;
  Close();
  context_.on_end(*this, why);  // may destroy this object later, never now
}

void DisplayClientConnection::OnRecords() {
  if (ended_) return;
  if (waiting_for_room_) {
    // Blocked: nothing to send now, but it may have fallen a ring behind.
    if (context_.ring.Head() - next_record_ > context_.ring.capacity()) End(DisplayClientEnd::Behind);
    return;
  }
  Pump();
}

bool DisplayClientConnection::Pump() {
  for (;;) {
    if (!sending_) {
      if (next_record_ == context_.ring.Head()) break;
      sending_ = context_.ring.At(next_record_);
      if (!sending_) {
        End(DisplayClientEnd::Behind);
        return false;
      }
      sent_bytes_ = 0;
    }
    const ssize_t sent = ::send(socket_.fd(), sending_->bytes.data() + sent_bytes_,
                                sending_->bytes.size() - sent_bytes_, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      last_progress_ = Clock::now();
      sent_bytes_ += static_cast<std::size_t>(sent);
      if (sent_bytes_ == sending_->bytes.size()) {
        sending_.reset();
        ++next_record_;
        sent_records_.fetch_add(1, std::memory_order_relaxed);
      }
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waiting_for_room_) {
        waiting_for_room_ = true;
        last_progress_ = Clock::now();
      }
      UpdateInterest();
      if (stall_timer_ == 0) {
        stall_timer_ = context_.loop.After(context_.options.no_progress_bound, [this] { OnStallCheck(); });
      }
      return true;
    }
    End(DisplayClientEnd::Closed);
    return false;
  }
  waiting_for_room_ = false;
  UpdateInterest();
  return true;
}

void DisplayClientConnection::UpdateInterest() {
  if (watching_output_ == waiting_for_room_) return;
  watching_output_ = waiting_for_room_;
  context_.loop.Modify(socket_.fd(), kBaseEvents | (watching_output_ ? EPOLLOUT : 0u));
}

void DisplayClientConnection::OnStallCheck() {
  stall_timer_ = 0;
  if (ended_ || !waiting_for_room_) return;
  const auto quiet = Clock::now() - last_progress_;
  if (quiet >= context_.options.no_progress_bound) {
    End(DisplayClientEnd::Stalled);
    return;
  }
  stall_timer_ = context_.loop.After(context_.options.no_progress_bound - quiet, [this] { OnStallCheck(); });
}

void DisplayClientConnection::OnEvents(std::uint32_t events) {
  if ((events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0) {
    if (!ReadAll()) return;
  }
  if ((events & EPOLLOUT) != 0 && waiting_for_room_) {
    waiting_for_room_ = false;
    Pump();
  }
}

bool DisplayClientConnection::ReadAll() {
  const net::ReadState state = net::ReadAvailable(socket_.fd(), kReadPerEvent, [this](const char* data, std::size_t size) {
    framer_.Feed(data, size, [this](std::string_view line) { TakeLine(line); });
  });
  if (state == net::ReadState::Ended) {
    // End of stream or a reset: what came before it still counts.
    framer_.Flush([this](std::string_view line) { TakeLine(line); });
    End(DisplayClientEnd::Closed);
    return false;
  }
  context_.loop.Cancel(partial_timer_);
  partial_timer_ = 0;
  if (framer_.HasPartial()) {
    partial_timer_ = context_.loop.After(context_.options.partial_line_wait, [this] { OnPartialLineWait(); });
  }
  return true;
}

void DisplayClientConnection::OnPartialLineWait() {
  partial_timer_ = 0;
  if (ended_) return;
  framer_.Flush([this](std::string_view line) { TakeLine(line); });
}

void DisplayClientConnection::TakeLine(std::string_view line) {
  std::string text = ReceivedCommandText(line.data(), line.size());
  if (text.empty()) return;
  // Carried out on the UI thread, in the order received; the work holds what
  // it needs by value, so it stays valid whatever happens to this client.
  context_.dispatcher.Post(
      [message = SplitDisplayCommand(text), client = tag_, log = &context_.log, commands = context_.commands] {
        CarryOutDisplayCommand(message, client, *log, *commands);
      });
}

}  // namespace orvan
