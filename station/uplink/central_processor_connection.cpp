/*
 * Keeps one TCP session to a central processor, run entirely as tasks on a net::EventLoop that is
 * either its own or shared. Start posts BeginSession, and a session moves through LookingUp (or a
 * literal address), Connecting and LoggingIn to Connected. Any failure leads back through Attempt
 * at once or through RetryAfterWait after a pause. While connected, QueueRecord publishes to the
 * ring and Pump sends from next_record_ onward, counting sent and dropped records; received bytes
 * pass through the framer into the inbox that TakeMessage empties. Session numbers and the weak
 * alive_ token keep late lookup answers out of newer sessions.
 */
#include "station/uplink/central_processor_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "station/base/front_end.h"
#include "station/uplink/central_processor_command.h"

namespace orvan {
namespace {

using Clock = std::chrono::steady_clock;

// EPOLLRDHUP reports the peer's half-close, which ReadAll then sees as the end.
constexpr std::uint32_t kReadEvents = EPOLLIN | EPOLLRDHUP;
// Read at most this much per readiness event; the rest on the next turn.
constexpr std::size_t kReadPerEvent = 64 * 1024;

}  // namespace

// The loop, resolver and ring of a slot that has no shared ones.
struct CentralProcessorConnection::OwnIo {
  // The loop runs from construction on, so Start's IsRunning check passes for a slot with its own
  // loop.
  explicit OwnIo(std::size_t ring_capacity) : ring(ring_capacity) { loop.Start(); }
  net::EventLoop loop;
  net::Resolver resolver;
  UplinkRecordRing ring;
};

CentralProcessorConnection::CentralProcessorConnection(UplinkTimings timings)
    : timings_(timings),
      own_(std::make_unique<OwnIo>(timings.ring_capacity)),
      loop_(own_->loop),
      resolver_(own_->resolver),
      ring_(own_->ring),
      log_(nullptr),
      framer_(kCentralProcessorCommandMaxBytes) {}

CentralProcessorConnection::CentralProcessorConnection(UplinkTimings timings, const UplinkIo& io)
    : timings_(timings),
      loop_(io.loop),
      resolver_(io.resolver),
      ring_(io.ring),
      log_(io.log),
      framer_(kCentralProcessorCommandMaxBytes) {}

CentralProcessorConnection::~CentralProcessorConnection() {
  Stop();
  // Lookups still under way answer into a session that no longer exists.
  loop_.RunAndWait([this] { alive_.reset(); });
  // Only a loop of its own is stopped; a shared loop is left running.
  if (own_) own_->loop.Stop();
}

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
  // A second Start while running is refused, and so is a Start on a loop that is not running.
  if (running_.load() || !loop_.IsRunning()) return false;
  running_.store(true);
  {
    // Nothing runs on the loop for this slot now, so the counters are still.
    const std::string name = host_ + ":" + std::to_string(port_);
    std::lock_guard<std::mutex> guard(delivery_lock_);
    // The counters reset only for a new host:port, so restarting toward the same server keeps its
    // totals.
    if (name != delivery_name_) {
      delivery_name_ = name;
      sent_records_.store(0);
      dropped_records_.store(0);
    }
  }
  // Session numbers start at 1, because 0 means no session, as EndSession sets it.
  const std::uint64_t session = sessions_.fetch_add(1) + 1;
  // Host and port are copied now, so a later Clear does not reach the posted task. The port keeps
  // its low 16 bits, so 65536 becomes 0 and BeginSession refuses it.
  loop_.Post([this, session, host = host_, port = static_cast<std::uint16_t>(port_ & 0xFFFF)] {
    BeginSession(session, host, port);
  });
  return true;
}

void CentralProcessorConnection::Stop() {
  // Every step of a session is a short turn of the loop, so this returns as
  // soon as the loop reaches it, well within the stop bound.
  loop_.RunAndWait([this] { EndSession(); });
  // Cleared only after the loop has run EndSession, which RunAndWait waits for.
  running_.store(false);
}

bool CentralProcessorConnection::QueueRecord(const StrikeRecord& record) {
  if (!own_ || !connected_.load()) return false;
  ring_.Publish(record);
  loop_.Post([this] { OnRecords(); });
  return true;
}

std::size_t CentralProcessorConnection::QueuedRecords() const {
  if (!connected_.load()) return 0;
  const std::uint64_t head = ring_.Head();
  const std::uint64_t next = next_record_.load();
  // Zero once next_record_ has reached the head; head 105 and next 100 give 5.
  return head > next ? static_cast<std::size_t>(head - next) : 0;
}

std::optional<ConsumerDelivery> CentralProcessorConnection::Delivery() const {
  std::lock_guard<std::mutex> guard(delivery_lock_);
  // There is no name until a Start sets one, or after Clear.
  if (delivery_name_.empty()) return std::nullopt;
  return ConsumerDelivery{ConsumerDelivery::Kind::CentralProcessor, delivery_name_,
                          sent_records_.load(std::memory_order_relaxed),
                          dropped_records_.load(std::memory_order_relaxed)};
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
    // The password bytes are zeroed in place under the lock the other threads use to read the
    // login block.
    login_block_.password.fill(0);
  }
  {
    std::lock_guard<std::mutex> guard(delivery_lock_);
    delivery_name_.clear();
    sent_records_.store(0);
    dropped_records_.store(0);
  }
  ClearInbox();
}

void CentralProcessorConnection::SetConnected(bool connected) { connected_.store(connected); }

void CentralProcessorConnection::BeginSession(std::uint64_t session, std::string host, std::uint16_t port) {
  // Ends any earlier session first, so its socket and timers never outlive it.
  EndSession();
  // An empty host or port 0 ends the run without an attempt.
  if (host.empty() || port == 0) {
    running_.store(false);
    return;
  }
  session_ = session;
  session_host_ = std::move(host);
  session_port_ = port;
  Attempt();
}

void CentralProcessorConnection::EndSession() {
  CloseSocket();
  loop_.Cancel(wait_timer_);
  wait_timer_ = 0;
  session_ = 0;
  phase_ = Phase::Idle;
}

void CentralProcessorConnection::CloseSocket() {
  SetConnected(false);
  // Only a logged-in session had records owed to it.
  if (phase_ == Phase::Connected) CountUnsentAsDropped();
  loop_.Cancel(stall_timer_);
  loop_.Cancel(partial_timer_);
  stall_timer_ = partial_timer_ = 0;
  if (socket_.IsOpen()) {
    // Unwatched before closing, so the loop holds no callback for a descriptor number the system
    // may reuse.
    loop_.Unwatch(socket_.fd());
    socket_.Close();
  }
  sending_.reset();
  waiting_for_room_ = watching_output_ = false;
  framer_.Reset();
}

void CentralProcessorConnection::CountUnsentAsDropped() {
  // The record in flight, what it skipped for falling a ring behind and what
  // it has not sent yet: a reconnection starts from the ring's head, so none
  // of it is ever sent.
  const std::uint64_t head = ring_.Head();
  const std::uint64_t next = next_record_.load();
  // With head 105 and next 100, five records count as dropped and next_record_ jumps to 105.
  if (head > next) dropped_records_.fetch_add(head - next, std::memory_order_relaxed);
  next_record_.store(head);
}

void CentralProcessorConnection::Attempt() {
  CloseSocket();
  loop_.Cancel(wait_timer_);
  wait_timer_ = 0;
  // A literal address skips the resolver; if it does not parse, OnAddress gets nothing and waits
  // to retry.
  if (!net::IsHostName(session_host_)) {
    OnAddress(net::ParseIpv4(session_host_));
    return;
  }
  // A name is looked up off the loop; the answer comes back as a task, and
  // is ignored when the session it was asked for is over.
  phase_ = Phase::LookingUp;
  const std::uint64_t session = session_;
  std::weak_ptr<int> alive = alive_;
  const bool asked = resolver_.LookUp(session_host_, [this, session, alive](std::optional<std::uint32_t> address) {
    loop_.Post([this, session, alive, address] {
      // The answer is ignored if the connection is gone, a newer session began or the phase moved
      // on.
      if (alive.expired() || session_ != session || phase_ != Phase::LookingUp) return;
      OnAddress(address);
    });
  });
  if (!asked) {
    if (log_) log_->AppendLine("Central processor look-up refused: no thread to be had. (" + session_host_ + ")");
    OnAddress(std::nullopt);
  }
}

void CentralProcessorConnection::OnAddress(std::optional<std::uint32_t> address) {
  if (!address) {
    RetryAfterWait();  // a failed lookup counts as a failed connect
    return;
  }
  peer_ = net::Endpoint{*address, session_port_};
  // The socket is non-blocking, so connect and send never hold up the loop.
  socket_ = net::Socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket_.IsOpen()) {
    if (log_) {
      log_->AppendLine("Central processor connection refused: " + std::string(std::strerror(errno)) + ". (" +
                       session_host_ + ")");
    }
    RetryAfterWait();
    return;
  }
  net::LimitSendBuffer(socket_.fd(), timings_.send_buffer_bytes);
  net::SendWithoutDelay(socket_.fd());
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(peer_.port);
  target.sin_addr.s_addr = peer_.address;
  int result;
  do {
    result = ::connect(socket_.fd(), reinterpret_cast<const sockaddr*>(&target), sizeof target);
  } while (result != 0 && errno == EINTR);
  // EINPROGRESS is the normal answer of a non-blocking connect; the result arrives later as
  // writability.
  if (result != 0 && errno != EINPROGRESS) {
    RetryAfterWait();
    return;
  }
  phase_ = Phase::Connecting;
  if (!loop_.Watch(socket_.fd(), EPOLLOUT, [this](std::uint32_t events) { OnEvents(events); })) {
    RetryAfterWait();
    return;
  }
  wait_timer_ = loop_.After(timings_.connect_bound, [this] {
    wait_timer_ = 0;
    RetryAfterWait();  // no answer within the bound: a failed connect
  });
}

void CentralProcessorConnection::OnConnectReady() {
  loop_.Cancel(wait_timer_);
  wait_timer_ = 0;
  int error = 0;
  socklen_t length = sizeof error;
  // Writability alone does not mean success; SO_ERROR tells whether the connect failed.
  if (::getsockopt(socket_.fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
    RetryAfterWait();
    return;
  }
  {
    // The checksum and bytes are taken under the lock because SetPassword and SetDetectorNumber
    // may change the block from other threads.
    std::lock_guard<std::mutex> guard(login_lock_);
    login_block_.FillChecksum();
    login_bytes_ = login_block_.Bytes();
  }
  login_sent_ = 0;
  phase_ = Phase::LoggingIn;
  SendLogin();
}

void CentralProcessorConnection::SendLogin() {
  while (login_sent_ < login_bytes_.size()) {
    const ssize_t sent = ::send(socket_.fd(), login_bytes_.data() + login_sent_, login_bytes_.size() - login_sent_,
                                MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      login_sent_ += static_cast<std::size_t>(sent);
      last_progress_ = Clock::now();
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    // The EPOLLOUT watch from the connect is still in place, so the next writable event resumes
    // SendLogin through OnEvents.
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      waiting_for_room_ = true;
      ArmStallTimer();
      return;  // still watching for room
    }
    Attempt();  // a failed login send: a new attempt at once
    return;
  }
  OnLoggedIn();
}

void CentralProcessorConnection::OnLoggedIn() {
  loop_.Cancel(stall_timer_);
  stall_timer_ = 0;
  waiting_for_room_ = false;
  // From the ring's head on: records handed over before this moment were
  // never this connection's.
  next_record_.store(ring_.Head());
  phase_ = Phase::Connected;
  watching_output_ = false;
  // From here on only reads are watched; WatchOutput adds EPOLLOUT back when the send buffer
  // fills.
  loop_.Modify(socket_.fd(), kReadEvents);
  // Set only after next_record_ is fixed, so QueueRecord accepts records only from that point.
  SetConnected(true);
  Pump();
}

void CentralProcessorConnection::OnRecords() {
  if (phase_ != Phase::Connected) return;
  if (waiting_for_room_) {
    // While blocked nothing is sent, but a backlog beyond the ring's capacity means records were
    // overwritten. With capacity 1024, head 2100 and next 1000 differ by 1100, so the session is
    // dropped and tried again at once.
    if (ring_.Head() - next_record_.load() > ring_.capacity()) {
      Drop(Outcome::Failed, "it fell " + std::to_string(ring_.capacity()) + " records behind");
    }
    return;
  }
  Pump();
}

bool CentralProcessorConnection::Pump() {
  for (;;) {
    if (!sending_) {
      const std::uint64_t next = next_record_.load();
      if (next == ring_.Head()) break;
      // An empty result means the record at next has already been overwritten in the ring.
      sending_ = ring_.At(next);
      if (!sending_) {
        Drop(Outcome::Failed, "it fell " + std::to_string(ring_.capacity()) + " records behind");
        return false;
      }
      sent_bytes_ = 0;
    }
    const ssize_t sent = ::send(socket_.fd(), sending_->bytes.data() + sent_bytes_,
                                sending_->bytes.size() - sent_bytes_, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      last_progress_ = Clock::now();
      sent_bytes_ += static_cast<std::size_t>(sent);
      // A partly sent record stays in sending_ with its offset, and the rest goes on the next
      // pass.
      if (sent_bytes_ == sending_->bytes.size()) {
        // Counted as sent only now that all of it went.
        sending_.reset();
        next_record_.fetch_add(1);
        sent_records_.fetch_add(1, std::memory_order_relaxed);
      }
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // last_progress_ is stamped only when the wait begins, so the stall bound counts from when
      // room ran out.
      if (!waiting_for_room_) {
        waiting_for_room_ = true;
        last_progress_ = Clock::now();
      }
      WatchOutput(true);
      ArmStallTimer();
      return true;
    }
    Drop(Outcome::Failed);
    return false;
  }
  // Once everything is sent, writable events and the stall timer are no longer needed.
  waiting_for_room_ = false;
  WatchOutput(false);
  loop_.Cancel(stall_timer_);
  stall_timer_ = 0;
  return true;
}

void CentralProcessorConnection::WatchOutput(bool on) {
  // Skips the epoll change when the watch already matches.
  if (watching_output_ == on) return;
  watching_output_ = on;
  loop_.Modify(socket_.fd(), kReadEvents | (on ? EPOLLOUT : 0u));
}

void CentralProcessorConnection::ArmStallTimer() {
  // At most one stall timer runs, and a running one keeps its deadline.
  if (stall_timer_ != 0) return;
  stall_timer_ = loop_.After(timings_.send_bound, [this] { OnStallCheck(); });
}

void CentralProcessorConnection::OnStallCheck() {
  stall_timer_ = 0;
  if (!waiting_for_room_ || !socket_.IsOpen()) return;
  const auto quiet = Clock::now() - last_progress_;
  // Progress during the wait re-arms the timer for the rest: with a 5000 ms bound and 3000 ms
  // quiet, the next check comes in 2000 ms.
  if (quiet < timings_.send_bound) {
    stall_timer_ = loop_.After(timings_.send_bound - quiet, [this] { OnStallCheck(); });
    return;
  }
  // A stalled login gets a new attempt without a log line; a stalled connected session is dropped
  // with one.
  if (phase_ == Phase::LoggingIn) {
    Attempt();
    return;
  }
  Drop(Outcome::Failed, "no send progress for " + std::to_string(timings_.send_bound.count()) + " ms");
}

void CentralProcessorConnection::OnEvents(std::uint32_t events) {
  switch (phase_) {
    case Phase::Connecting:
      // Any event on a connecting socket, an error included, is judged through SO_ERROR in
      // OnConnectReady.
      OnConnectReady();
      return;
    case Phase::LoggingIn:
      if ((events & (EPOLLERR | EPOLLHUP)) != 0) {
        Attempt();
        return;
      }
      waiting_for_room_ = false;
      SendLogin();
      return;
    case Phase::Connected:
      // A false ReadAll means the session was dropped, so the socket is not touched again in this
      // turn.
      if ((events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0 && !ReadAll()) return;
      if ((events & EPOLLOUT) != 0 && waiting_for_room_) {
        waiting_for_room_ = false;
        Pump();
      }
      return;
    default:
      return;
  }
}

bool CentralProcessorConnection::ReadAll() {
  if (net::ReadAvailable(socket_.fd(), kReadPerEvent, [this](const char* data, std::size_t size) { Feed(data, size); }) ==
      net::ReadState::Ended) {
    // Closed or reset by the peer: what came before still counts.
    Drop(Outcome::Dead);
    return false;
  }
  loop_.Cancel(partial_timer_);
  partial_timer_ = 0;
  // A line without its end restarts its timer on every read and is taken as a whole line after
  // partial_line_wait without more data.
  if (framer_.HasPartial()) {
    partial_timer_ = loop_.After(timings_.partial_line_wait, [this] {
      partial_timer_ = 0;
      framer_.Flush([this](std::string_view line) { TakeLine(line); });
    });
  }
  return true;
}

void CentralProcessorConnection::Feed(const char* data, std::size_t size) {
  framer_.Feed(data, size, [this](std::string_view line) { TakeLine(line); });
}

void CentralProcessorConnection::TakeLine(std::string_view line) {
  const std::string text = ReceivedCommandText(line.data(), line.size());
  // Text that comes out empty yields no message.
  if (text.empty()) return;
  CommandMessage message = SplitCentralProcessorCommand(text);
  std::lock_guard<std::mutex> guard(inbox_lock_);
  inbox_.push_back(std::move(message));
}

void CentralProcessorConnection::Drop(Outcome outcome, const std::string& why) {
  SetConnected(false);
  // Commands that arrived before the end are still carried out, also when
  // a send failed in the same turn.
  if (outcome == Outcome::Failed && socket_.IsOpen()) {
    net::ReadAvailable(socket_.fd(), kReadPerEvent, [this](const char* data, std::size_t size) { Feed(data, size); });
  }
  framer_.Flush([this](std::string_view line) { TakeLine(line); });
  if (!why.empty() && log_) {
    log_->AppendLine("Central processor dropped: " + why + ". (" + PrintableText(session_host_) + ")");
  }
  // A failed send or a stall reconnects at once; a peer that closed is tried again after
  // retry_wait.
  if (outcome == Outcome::Failed) {
    Attempt();  // at once
  } else {
    RetryAfterWait();
  }
}

void CentralProcessorConnection::RetryAfterWait() {
  CloseSocket();
  // Only one wait timer exists at a time, so a pending retry is replaced.
  loop_.Cancel(wait_timer_);
  phase_ = Phase::Waiting;
  wait_timer_ = loop_.After(timings_.retry_wait, [this] {
    wait_timer_ = 0;
    Attempt();
  });
}

}  // namespace orvan
