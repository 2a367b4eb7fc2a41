#include "cardlib/network_session.h"

#include <chrono>
#include <system_error>

namespace orvan::zephrin {

NetworkSession::NetworkSession(const StationAddress& address, CommandQueue& commands, MessageSink& messages)
    : address_(address), commands_(commands), messages_(messages) {}

bool NetworkSession::Start(int& error) {
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error& failure) {
    error = failure.code().value();
    return false;
  }
  return true;
}

void NetworkSession::Stop() {
  {
    std::lock_guard lock(wake_mutex_);
    stop_.store(true);
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  client_.CloseConnection();
  connected_ = false;
}

bool NetworkSession::SleepBetweenPasses() {
  std::unique_lock lock(wake_mutex_);
  wake_.wait_for(lock, std::chrono::milliseconds(kPassSleepMs), [this] { return stop_.load(); });
  return !stop_.load();
}

void NetworkSession::Run() {
  while (SleepBetweenPasses()) {
    if (!connected_) {
      // The address may have changed since the last attempt.
      if (client_.Connect(address_.Host(), address_.Port(), &stop_) != 0) continue;
      connected_ = true;
    }
    ReceiveWaitingRecords();
    if (!connected_ || stop_.load()) continue;
    // A station that closed the connection (or restarted) while nothing was
    // being read would otherwise leave us deaf for good: reconnect instead.
    // A quiet connection that is still open stays as it is.
    if (!client_.DataWaiting() && client_.PeerClosed()) {
      client_.CloseConnection();
      connected_ = false;
      continue;
    }
    SendQueuedCommands();
  }
  client_.CloseConnection();
  connected_ = false;
}

void NetworkSession::ReceiveWaitingRecords() {
  // Records already waiting are read back to back, without sleeping.
  while (connected_ && client_.DataWaiting()) {
    const std::size_t received = client_.Receive(receive_buffer_.data(), receive_buffer_.size(), &stop_);
    if (stop_.load()) return;
    if (received < receive_buffer_.size()) {
      // The partial record is dropped and the connection made afresh.
      messages_.Show(kShortReceiveCaption, ShortReceiveText(client_.LastError()));
      client_.CloseConnection();
      connected_ = false;
      return;
    }
    ring_.Store(receive_buffer_.data());
  }
}

void NetworkSession::SendQueuedCommands() {
  // Only while no record waits, so that commands follow the records already sent to us.
  while (connected_ && !stop_.load() && !client_.DataWaiting()) {
    std::optional<std::string> command = commands_.TakeOldest();
    if (!command) return;
    client_.Send(*command);
  }
}

}  // namespace orvan::zephrin
