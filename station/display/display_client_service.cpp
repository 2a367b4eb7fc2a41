/*
 * Runs the display port on one event loop. StartListener resolves the bind address and opens the
 * listener on the loop. Adopt turns each accepted socket into a connection keyed by its own
 * address, and QueueRecord publishes to the shared ring and posts a single DeliverRecords task
 * that lets each client send. A client's end goes through Ended or CloseAllOnLoop into Retire,
 * which logs it and folds its counts into one entry, while freeing happens later on the loop.
 * clients_ is touched only on the loop; listed_ and disconnected_ sit under listed_lock_ for
 * DeliverySnapshot.
 */
#include "station/display/display_client_service.h"

#include <algorithm>
#include <new>
#include <vector>

#include "station/base/front_end.h"

namespace orvan {

DisplayClientService::DisplayClientService(SessionLog& log, UiDispatcher& dispatcher, DisplayCommands commands,
                                           std::uint16_t port, DisplayServiceOptions options, net::EventLoop* loop)
    : log_(log),
      port_(port),
      own_loop_(loop ? nullptr : std::make_unique<net::EventLoop>()),
      loop_(loop ? *loop : *own_loop_),
      ring_(options.queue_capacity),
      context_{log,   dispatcher, std::make_shared<const DisplayCommands>(std::move(commands)),
               loop_, ring_,      options,
               [this](DisplayClientConnection& connection, DisplayClientEnd why) { Ended(connection, why); }},
      resolver_(std::make_unique<net::Resolver>()),
      listener_(
          loop_, [this](net::Socket socket, const net::Endpoint& peer) { Adopt(std::move(socket), peer); },
          [this](const std::string& reason, const std::string& peer) { Refuse(reason, peer); }) {
  if (own_loop_) {
    own_loop_->SetErrorReporter(
        [&log](const std::string& what) { log.AppendLine("Display client service error: " + what); });
    std::string reason;
    // A loop that fails to start is only logged; StartListener then reports the failure when it
    // finds the loop not running.
    if (!own_loop_->Start(&reason)) log_.AppendLine("Unable to start the display client service: " + reason);
  }
}

DisplayClientService::~DisplayClientService() {
  // The listener goes first so no client joins, then a bounded wait for the clients; the task
  // below repeats both closes for anything still open after that wait.
  StopListener();
  StopAllClients();
  // No lookup answer arrives after this, so the task below is the last one
  // that concerns this service.
  resolver_.reset();
  loop_.RunAndWait([this] {
    listener_.Close();
    CloseAllOnLoop();
  });
  if (own_loop_) own_loop_->Stop();
}

void DisplayClientService::StartListener(const std::string& bind_address) {
  if (!loop_.IsRunning()) {
    ListenFailed(bind_address, "no thread to serve display clients");
    return;
  }
  if (net::IsHostName(bind_address)) {
    const bool asked = resolver_->LookUp(bind_address, [this, bind_address](std::optional<std::uint32_t> address) {
      // The lookup answers off the loop, so its result is posted back and the listener is only
      // touched on the loop.
      loop_.Post([this, bind_address, address] {
        OpenListener(bind_address, address, "the name cannot be looked up");
      });
    });
    if (!asked) ListenFailed(bind_address, "no thread to look the name up");
    return;
  }
  const std::optional<std::uint32_t> address = net::ParseIpv4(bind_address);
  loop_.Post([this, bind_address, address] {
    // The failure text is used only when the address could not be parsed; an empty string is
    // reported as no address given.
    OpenListener(bind_address, address, bind_address.empty() ? "no address given" : "not an IPv4 address");
  });
}

void DisplayClientService::OpenListener(const std::string& bind_address, std::optional<std::uint32_t> address,
                                        const std::string& failure) {
  // StopListener already ran: the listener stays shut and the waiter is released with no port.
  if (!accepting_.load()) {
    settled_.Set();
    return;
  }
  if (!address) {
    ListenFailed(bind_address, failure);
    return;
  }
  std::string reason;
  if (!listener_.Open(net::Endpoint{*address, port_}, context_.options.listen_backlog, reason)) {
    ListenFailed(bind_address, reason);
    return;
  }
  // Stored before settled_ is set, so a WaitUntilListening woken by it reads the port.
  bound_port_.store(listener_.port());
  settled_.Set();
}

void DisplayClientService::ListenFailed(const std::string& bind_address, const std::string& reason) {
  log_.AppendLine("Unable to listen for display clients on " + bind_address + " @ " + std::to_string(port_) + ": " +
                  reason);
  settled_.Set();
}

std::optional<std::uint16_t> DisplayClientService::WaitUntilListening(std::chrono::milliseconds timeout) const {
  if (!settled_.WaitFor(timeout)) return std::nullopt;
  const std::uint16_t port = bound_port_.load();
  // A zero port means listening failed, was stopped, or the bound port could not be read back.
  if (port == 0) return std::nullopt;
  return port;
}

void DisplayClientService::StopListener() {
  // The flag changes at once, so an OpenListener or Adopt already queued on the loop sees it.
  accepting_.store(false);
  loop_.Post([this] { listener_.Close(); });
}

void DisplayClientService::StopAllClients() {
  loop_.RunAndWait([this] { CloseAllOnLoop(); }, context_.options.stop_wait);
}

void DisplayClientService::QueueRecord(const StrikeRecord& record) {
  ring_.Publish(record);
  // One wake-up for however many records arrive before the loop gets to them.
  if (!delivery_posted_.exchange(true)) loop_.Post([this] { DeliverRecords(); });
}

void DisplayClientService::DeliverRecords() {
  // Cleared before the walk, so a record published meanwhile posts a new delivery instead of
  // waiting on a task that already ran.
  delivery_posted_.store(false);
  std::vector<DisplayClientConnection*> all;
  all.reserve(clients_.size());
  for (const auto& entry : clients_) all.push_back(entry.first);
  // A client that ends here is freed by a later task, never during this walk.
  for (DisplayClientConnection* connection : all) connection->OnRecords();
}

std::vector<ConsumerDelivery> DisplayClientService::DeliverySnapshot() const {
  std::lock_guard<std::mutex> guard(listed_lock_);
  std::vector<ConsumerDelivery> all;
  all.reserve(listed_.size());
  for (const Listed& listed : listed_) {
    all.push_back({ConsumerDelivery::Kind::DisplayClient, listed.name, listed.client->SentRecords(),
                   listed.client->DroppedRecords()});
  }
  // The entry for gone clients comes last and exists only once some client has retired.
  if (disconnected_) all.push_back(*disconnected_);
  return all;
}

void DisplayClientService::Adopt(net::Socket socket, const net::Endpoint& peer) {
  const std::string address = peer.AddressText();
  if (!accepting_.load()) return;  // the socket closes here
  // clients_ still holds a connection that ended until its posted erase runs, so it counts toward
  // the limit until then; with max_clients of 4 and four entries, the next client is refused.
  if (clients_.size() >= context_.options.max_clients) {
    Refuse("the limit of " + std::to_string(context_.options.max_clients) + " display clients is reached",
           address);
    return;
  }
  net::LimitSendBuffer(socket.fd(), context_.options.send_buffer_bytes);
  net::SendWithoutDelay(socket.fd());
  try {
    // From the ring's head on: every record queued from now on is the
    // client's, nothing from before.
    auto connection =
        std::make_unique<DisplayClientConnection>(context_, std::move(socket), address, ring_.Head());
    // On failure the connection is freed when this block leaves, before it was ever listed.
    if (!connection->Begin()) {
      Refuse("the event loop cannot watch another connection", address);
      return;
    }
    DisplayClientConnection* key = connection.get();
    // Named with the port too: two clients on one host are two consumers.
    Listed listed{key, peer.ToString()};
    // The lock guards listed_ and is held until the block ends, so the log line below is written
    // after its release.
    std::lock_guard<std::mutex> guard(listed_lock_);
    listed_.reserve(listed_.size() + 1);  // so nothing can throw once it is a client
    clients_.emplace(key, std::move(connection));
    listed_.push_back(std::move(listed));
  } catch (const std::bad_alloc&) {
    Refuse("out of memory", address);
    return;
  }
  client_count_.fetch_add(1);
  log_.AppendLine("Display client connection. (" + address + ")");
}

void DisplayClientService::Refuse(const std::string& reason, const std::string& peer) {
  log_.AppendLine("Display client refused: " + reason + "." + (peer.empty() ? "" : " (" + peer + ")"));
}

void DisplayClientService::Ended(DisplayClientConnection& connection, DisplayClientEnd why) {
  // Counted out and logged at once; freed only once this turn of the loop
  // has left the connection, which is still on the call stack here.
  Retire(connection, why);
  // Keyed by address: if CloseAllOnLoop cleared the map first, this erase finds nothing and does
  // nothing.
  loop_.Post([this, key = &connection] { clients_.erase(key); });
}

void DisplayClientService::CloseAllOnLoop() {
  std::vector<DisplayClientConnection*> live;
  for (const auto& [key, connection] : clients_) {
    // A connection that ended by itself was already retired through Ended, so only live ones are
    // closed and retired here; clear then frees both kinds.
    if (!connection->ended()) live.push_back(key);
  }
  for (DisplayClientConnection* connection : live) {
    // Close does not call back, so Retire is called here to count the client out and log its
    // disconnect.
    connection->Close();
    Retire(*connection, DisplayClientEnd::Stopped);
  }
  clients_.clear();
}

void DisplayClientService::Retire(DisplayClientConnection& connection, DisplayClientEnd why) {
  client_count_.fetch_sub(1);
  const std::string& address = connection.peer_address();
  log_.AppendLine("Display client disconnect. (" + address + ")");
  switch (why) {
    case DisplayClientEnd::Behind:
      log_.AppendLine("Display client dropped: it fell " + std::to_string(context_.options.queue_capacity) +
                      " records behind. (" + address + ")");
      break;
    case DisplayClientEnd::Stalled:
      log_.AppendLine("Display client dropped: no send progress for " +
                      std::to_string(context_.options.no_progress_bound.count()) + " ms. (" + address + ")");
      break;
    case DisplayClientEnd::Stopped:
    case DisplayClientEnd::Closed:
      break;
  }
  std::lock_guard<std::mutex> guard(listed_lock_);
  if (!disconnected_) disconnected_ = ConsumerDelivery{ConsumerDelivery::Kind::DisplayClient, kDisconnectedClients};
  // The counts are read after the connection ended, so the summed entry keeps its final totals
  // after the client leaves listed_.
  disconnected_->sent += connection.SentRecords();
  disconnected_->dropped += connection.DroppedRecords();
  listed_.erase(std::remove_if(listed_.begin(), listed_.end(),
                               [&connection](const Listed& listed) { return listed.client == &connection; }),
                listed_.end());
}

}  // namespace orvan
