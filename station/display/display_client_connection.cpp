#include "station/display/display_client_connection.h"

#include <array>

#include "station/base/front_end.h"
#include "station/display/display_client_list.h"
#include "station/display/display_command.h"

namespace orvan {
namespace {

// Passes are paced by a 10 ms wait; every 50th runs the liveness check, about
// twice a second.
constexpr std::chrono::milliseconds kPassWait{10};
constexpr int kPassesPerLivenessCheck = 50;

}  // namespace

DisplayClientConnection::DisplayClientConnection(net::StreamSocket socket, std::size_t queue_capacity)
    : socket_(std::move(socket)), peer_address_(socket_.PeerAddressText()),
      tag_(NewDisplayClientTag(peer_address_)),
      queue_(queue_capacity) {}

DisplayClientConnection::~DisplayClientConnection() {
  // The service joins every thread it started; this only guards against a
  // thread outliving its object if that ever changed.
  if (thread_.joinable()) {
    stop_.Set();
    thread_.join();
  }
}

void DisplayClientConnection::Start(DisplayClientContext& context) {
  thread_ = std::thread([this, &context] { Run(context); });
}

void DisplayClientConnection::QueueRecord(const StrikeRecord& record) {
  // An overflowing queue means the client stopped reading: end it (which
  // also wakes a send that waits on it) instead of growing without bound.
  if (!queue_.Append(record)) stop_.Set();
}

void DisplayClientConnection::Join() {
  if (thread_.joinable()) thread_.join();
}

void DisplayClientConnection::Run(DisplayClientContext& context) {
  context.log.AppendLine("Display client connection. (" + peer_address_ + ")");
  int passes = kPassesPerLivenessCheck;
  for (;;) {
    if (stop_.WaitFor(kPassWait)) break;
    if (passes <= 0) {
      if (!socket_.IsAlive()) break;
      passes = kPassesPerLivenessCheck;
    }
    --passes;
    const bool sent = SendQueued(context);
    ReadCommand(context);
    if (!sent) break;
  }
  socket_.Close();
  sending_.clear();
  sending_.shrink_to_fit();
  context.list.Remove(this);
  context.log.AppendLine("Display client disconnect. (" + peer_address_ + ")");
  finished_.Set();
}

bool DisplayClientConnection::SendQueued(DisplayClientContext& context) {
  // Taken out under the queue lock, sent without it, so a slow client never
  // holds up the capture handler.
  queue_.TakeAll(sending_);
  for (const StrikeRecord& record : sending_) {
    const net::SendStatus status =
        socket_.SendAll(record.bytes.data(), record.bytes.size(), context.options.no_progress_bound, &stop_);
    if (status != net::SendStatus::Sent) return false;  // the rest of this batch is dropped
  }
  return true;
}

void DisplayClientConnection::ReadCommand(DisplayClientContext& context) {
  if (!socket_.PollReadable()) return;
  std::array<char, kDisplayCommandMaxBytes> buffer{};
  const net::ReadResult result = socket_.Read(buffer.data(), buffer.size());
  if (result.status != net::ReadStatus::Data || result.size == 0) return;
  std::string text = ReceivedCommandText(buffer.data(), result.size);
  if (text.empty()) return;
  // Carried out on the UI thread, in the order received; the work holds what
  // it needs by value, so it stays valid whatever happens to this client.
  context.dispatcher.Post(
      [message = SplitDisplayCommand(text), client = tag_, log = &context.log, commands = context.commands] {
        CarryOutDisplayCommand(message, client, *log, *commands);
      });
}

}  // namespace orvan
