#include "cardlib/network_session.h"

#include <poll.h>

#include <cerrno>
#include <system_error>

namespace orvan::zephrin {
namespace {

// Without an event to wake on (the system gave no descriptor), posted
// commands are looked for at the old pace instead.
constexpr int kCommandLookMs = 10;

}  // namespace

NetworkSession::NetworkSession(const StationAddress& address, CommandQueue& commands, MessageSink& messages,
                               const TickClock& clock)
    : address_(address), commands_(commands), messages_(messages), back_off_(clock) {}

bool NetworkSession::Start(int& error) {
  // Without its stop event the thread could never be ended.
  if (!stop_.Usable()) {
    error = stop_.CreationError();
    return false;
  }
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error& failure) {
    error = failure.code().value();
    return false;
  }
  return true;
}

void NetworkSession::Stop() {
  stop_.Signal();
  if (thread_.joinable()) thread_.join();
  client_.CloseConnection();
  connected_ = false;
}

void NetworkSession::Run() {
  while (!Stopping()) {
    if (!connected_) {
      ConnectWhenDue();
      continue;
    }
    // Taken back before the queue is looked at: a command posted after the
    // look signals again and ends the wait below.
    commands_.Posted().Clear();
    ReceiveWaitingRecords();
    if (!connected_ || Stopping()) continue;
    // A station that closed the connection (or restarted) while nothing was
    // being read would otherwise leave us deaf for good: reconnect instead.
    // A quiet connection that is still open stays as it is.
    if (!client_.DataWaiting() && client_.PeerClosed()) {
      EndConnection(Ending::ClosedWhileIdle);
      continue;
    }
    SendQueuedCommands();
    if (!connected_ || Stopping()) continue;
    WaitForWork(commands_.Posted().Usable() ? -1 : kCommandLookMs);
  }
  client_.CloseConnection();
  connected_ = false;
}

void NetworkSession::WaitForWork(int timeout_ms) {
  pollfd entries[] = {
      {stop_.Fd(), POLLIN, 0},
      {nudge_.Fd(), POLLIN, 0},
      {connected_ ? commands_.Posted().Fd() : -1, POLLIN, 0},
      {connected_ ? client_.Fd() : -1, POLLIN, 0},
  };
  while (::poll(entries, 4, timeout_ms) < 0 && errno == EINTR) {
  }
  if (entries[1].revents != 0) nudge_.Clear();
}

void NetworkSession::ConnectWhenDue() {
  const std::uint32_t wait_ms = back_off_.WaitMs();
  if (wait_ms > 0) {
    // Commands posted meanwhile wait in the queue until the connection is made.
    WaitForWork(static_cast<int>(wait_ms));
    return;
  }
  // The address may have changed since the last attempt.
  if (client_.Connect(address_.Host(), address_.Port(), &stop_) != 0) {
    if (!Stopping()) back_off_.ConnectRefused();
    return;
  }
  back_off_.Connected();
  connected_ = true;
}

void NetworkSession::ReceiveWaitingRecords() {
  // Records already waiting are read back to back.
  while (connected_ && client_.DataWaiting()) {
    const std::size_t received = client_.Receive(receive_buffer_.data(), receive_buffer_.size(), &stop_);
    if (Stopping()) return;
    if (received < receive_buffer_.size()) {
      // The partial record is dropped and the connection made afresh.
      EndConnection(Ending::ShortRecord);
      return;
    }
    back_off_.RecordReceived();
    ring_.Store(receive_buffer_.data());
  }
}

void NetworkSession::SendQueuedCommands() {
  // Only while no record waits, so that commands follow the records already sent to us.
  while (connected_ && !Stopping() && !client_.DataWaiting()) {
    std::optional<std::string> command = commands_.TakeOldest();
    if (!command) return;
    client_.Send(*command, &stop_);
  }
}

void NetworkSession::EndConnection(Ending ending) {
  const int error = client_.LastError();
  // Counted before the socket goes, so that whoever sees it close finds the back-off already running.
  const std::uint32_t in_a_row = back_off_.ConnectionFailed();
  client_.CloseConnection();
  connected_ = false;
  // The first failure after good data is said as always; a second in a row
  // begins an episode of backing off, said once, then nothing until a whole
  // record arrives.
  if (ending == Ending::ShortRecord && in_a_row <= 2) {
    messages_.Show(kShortReceiveCaption, ShortReceiveText(error));
  } else if (ending == Ending::ClosedWhileIdle && in_a_row == 2) {
    messages_.Show(kShortReceiveCaption, kClosedWithoutDataText);
  }
}

}  // namespace orvan::zephrin
