#include "station/uplink/central_processor_connection.h"

#include <memory>
#include <system_error>

#include "station/uplink/central_processor_command.h"

namespace orvan {
namespace {

// A name lookup can sit in the resolver for many seconds, and nothing can
// interrupt getaddrinfo. It runs on a helper thread that owns its own state,
// so the worker can walk away on stop and the helper may finish later
// without touching the connection.
std::optional<std::uint32_t> LookUpName(const std::string& host, const ManualResetEvent& stop) {
  struct Lookup {
    ManualResetEvent done;
    std::mutex lock;
    std::optional<std::uint32_t> address;
  };
  auto lookup = std::make_shared<Lookup>();
  try {
    std::thread([lookup, host] {
      const auto address = net::ResolveIpv4(host);
      {
        std::lock_guard<std::mutex> guard(lookup->lock);
        lookup->address = address;
      }
      lookup->done.Set();
    }).detach();
  } catch (const std::system_error&) {
    return net::ResolveIpv4(host);  // no thread to be had: look it up here
  }
  while (!lookup->done.WaitFor(net::kStopCheckSlice)) {
    if (stop.IsSet()) return std::nullopt;
  }
  std::lock_guard<std::mutex> guard(lookup->lock);
  return lookup->address;
}

}  // namespace

CentralProcessorConnection::CentralProcessorConnection(UplinkTimings timings) : timings_(timings) {}

CentralProcessorConnection::~CentralProcessorConnection() { Stop(); }

void CentralProcessorConnection::SetPassword(const std::string& password) {
  std::lock_guard<std::mutex> guard(login_lock_);
  login_block_.SetPassword(password);
}

std::string CentralProcessorConnection::Password() const {
  std::lock_guard<std::mutex> guard(login_lock_);
  return login_block_.Password();
}

void CentralProcessorConnection::SetDetectorNumber(std::int16_t number) {
  std::lock_guard<std::mutex> guard(login_lock_);
  login_block_.SetDetectorNumber(number);
}

LoginBlock CentralProcessorConnection::CurrentLoginBlock() const {
  std::lock_guard<std::mutex> guard(login_lock_);
  return login_block_;
}

bool CentralProcessorConnection::Start() {
  if (worker_.joinable()) {
    if (!finished_.IsSet()) return false;
    worker_.join();  // an earlier worker that ended by itself (no host or port)
  }
  // Only now, with no worker left, may the events be reset.
  stop_.Reset();
  finished_.Reset();
  try {
    worker_ = std::thread(&CentralProcessorConnection::Run, this, host_, port_);
  } catch (const std::system_error&) {
    finished_.Set();
    return false;
  }
  return true;
}

void CentralProcessorConnection::Stop() {
  if (!worker_.joinable()) return;
  stop_.Set();
  finished_.WaitFor(timings_.stop_bound);
  // Joined in every case: freeing the slot under a running worker is what must
  // never happen. The worker's lookups, connects, sends and waits all watch
  // the stop event, so it is gone or about to go.
  worker_.join();
}

bool CentralProcessorConnection::IsRunning() const { return worker_.joinable() && !finished_.IsSet(); }

bool CentralProcessorConnection::QueueRecord(const StrikeRecord& record) {
  std::lock_guard<std::mutex> guard(queue_lock_);
  if (!connected_.load()) return false;
  queue_.push_back(record);
  return true;
}

std::size_t CentralProcessorConnection::QueuedRecords() const {
  std::lock_guard<std::mutex> guard(queue_lock_);
  return queue_.size();
}

std::optional<CommandMessage> CentralProcessorConnection::TakeMessage() {
  std::lock_guard<std::mutex> guard(inbox_lock_);
  if (inbox_.empty()) return std::nullopt;
  CommandMessage message = std::move(inbox_.front());
  inbox_.pop_front();
  return message;
}

void CentralProcessorConnection::ClearInbox() {
  std::lock_guard<std::mutex> guard(inbox_lock_);
  inbox_.clear();
}

void CentralProcessorConnection::Clear() {
  host_.clear();
  port_ = 0;
  {
    std::lock_guard<std::mutex> guard(login_lock_);
    login_block_.password.fill(0);
  }
  ClearInbox();
}

void CentralProcessorConnection::SetConnected(bool connected) {
  // Under the queue lock, so that QueueRecord never appends to a queue whose
  // connection is already gone.
  std::lock_guard<std::mutex> guard(queue_lock_);
  connected_.store(connected);
}

void CentralProcessorConnection::DropQueuedRecords() {
  std::lock_guard<std::mutex> guard(queue_lock_);
  queue_.clear();
}

std::optional<net::Endpoint> CentralProcessorConnection::LookUp(const std::string& host, std::uint16_t port) {
  if (host.empty()) return std::nullopt;
  std::optional<std::uint32_t> address =
      net::IsHostName(host) ? LookUpName(host, stop_) : net::ResolveIpv4(host);
  if (!address) return std::nullopt;
  return net::Endpoint{*address, port};
}

void CentralProcessorConnection::Run(std::string host, std::int32_t port) {
  const auto port16 = static_cast<std::uint16_t>(port & 0xFFFF);
  if (host.empty() || port16 == 0) {
    finished_.Set();
    return;
  }
  // Counts on across reconnections, as the connection's own rhythm.
  int pass_counter = timings_.liveness_passes;
  for (;;) {
    // Records left from an earlier connection are never sent on a new one.
    DropQueuedRecords();
    const auto endpoint = LookUp(host, port16);
    if (stop_.IsSet()) break;
    net::StreamSocket socket;
    const net::ConnectStatus connect =
        endpoint ? net::StreamSocket::Connect(*endpoint, socket, &stop_, timings_.connect_bound)
                 : net::ConnectStatus::Failed;
    if (connect == net::ConnectStatus::Stopped) break;
    if (connect != net::ConnectStatus::Connected) {
      if (stop_.WaitFor(timings_.retry_wait)) break;
      continue;
    }

    LoginBlock login;
    {
      std::lock_guard<std::mutex> guard(login_lock_);
      login_block_.FillChecksum();
      login = login_block_;
    }
    const auto bytes = login.Bytes();
    const net::SendStatus sent = socket.SendAll(bytes.data(), bytes.size(), timings_.send_bound, &stop_);
    if (sent == net::SendStatus::Stopped) break;
    if (sent != net::SendStatus::Sent) continue;  // a new attempt at once

    SetConnected(true);
    const PassesEnd end = RunConnectedPasses(socket, pass_counter);
    SetConnected(false);
    socket.Close();
    if (end == PassesEnd::Stopped) break;
    if (end == PassesEnd::Dead && stop_.WaitFor(timings_.retry_wait)) break;
  }
  SetConnected(false);
  finished_.Set();
}

CentralProcessorConnection::PassesEnd CentralProcessorConnection::RunConnectedPasses(net::StreamSocket& socket,
                                                                                     int& pass_counter) {
  for (;;) {
    if (stop_.WaitFor(timings_.pass_wait)) return PassesEnd::Stopped;
    if (pass_counter <= 0) {
      pass_counter = timings_.liveness_passes;
      if (!socket.IsAlive()) return PassesEnd::Dead;
    }
    --pass_counter;
    const net::SendStatus sent = SendQueuedRecords(socket);
    if (sent == net::SendStatus::Stopped) return PassesEnd::Stopped;
    if (sent != net::SendStatus::Sent) {
      // Stop counting as connected at once; the rest of the queue is dropped
      // by the next attempt.
      SetConnected(false);
      return PassesEnd::Failed;
    }
    ReadCommand(socket);
  }
}

net::SendStatus CentralProcessorConnection::SendQueuedRecords(net::StreamSocket& socket) {
  for (;;) {
    StrikeRecord record;
    {
      std::lock_guard<std::mutex> guard(queue_lock_);
      if (queue_.empty()) return net::SendStatus::Sent;
      record = queue_.front();
    }
    const net::SendStatus sent =
        socket.SendAll(record.bytes.data(), record.bytes.size(), timings_.send_bound, &stop_);
    if (sent != net::SendStatus::Sent) return sent;
    std::lock_guard<std::mutex> guard(queue_lock_);
    // Only this thread removes records, so the front is still the one sent.
    queue_.pop_front();
  }
}

void CentralProcessorConnection::ReadCommand(net::StreamSocket& socket) {
  if (!socket.PollReadable()) return;
  std::uint8_t buffer[kCentralProcessorCommandMaxBytes] = {};
  const net::ReadResult read = socket.Read(buffer, sizeof buffer);
  if (read.status != net::ReadStatus::Data) return;  // no bytes, no command
  const std::string text = ReceivedCommandText(buffer, read.size);
  if (text.empty()) return;
  CommandMessage message = SplitCentralProcessorCommand(text);
  std::lock_guard<std::mutex> guard(inbox_lock_);
  inbox_.push_back(std::move(message));
}

}  // namespace orvan
