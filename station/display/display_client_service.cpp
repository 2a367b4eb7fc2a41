#include "station/display/display_client_service.h"

#include <algorithm>
#include <iterator>

namespace orvan {

DisplayClientService::DisplayClientService(SessionLog& log, UiDispatcher& dispatcher, DisplayCommands commands,
                                           std::uint16_t port, DisplayServiceOptions options)
    : port_(port),
      context_{log, dispatcher, std::make_shared<const DisplayCommands>(std::move(commands)), list_, options},
      listener_([this](net::StreamSocket socket) { Adopt(std::move(socket)); }) {}

DisplayClientService::~DisplayClientService() {
  StopListener();
  listener_.Join();
  StopAllClients();
  std::vector<std::shared_ptr<DisplayClientConnection>> remaining;
  {
    std::lock_guard lock(started_mutex_);
    remaining.swap(started_);
  }
  // Whatever did not end within its stop bound still ends soon: every wait of
  // a client thread is bounded and watches its stop event.
  for (const auto& connection : remaining) {
    connection->SignalStop();
    connection->Join();
  }
}

void DisplayClientService::StartListener(const std::string& bind_address) {
  listener_.Start(bind_address, port_);
}

void DisplayClientService::StopListener() {
  list_.Close();
  listener_.Stop();
}

void DisplayClientService::StopAllClients() {
  const auto clients = list_.Snapshot();
  // Signal all first, then wait for each: the clients wind down together.
  for (const auto& connection : clients) connection->SignalStop();
  for (const auto& connection : clients) connection->WaitFinished(context_.options.stop_wait);
  ReapFinished();
}

void DisplayClientService::QueueRecord(const StrikeRecord& record) { list_.QueueRecord(record); }

void DisplayClientService::Adopt(net::StreamSocket socket) {
  ReapFinished();
  auto connection = std::make_shared<DisplayClientConnection>(std::move(socket), context_.options.queue_capacity);
  // In the list before its thread starts, so no record queued from now on
  // is missed; refused once the listener was stopped.
  if (!list_.Add(connection)) return;
  {
    std::lock_guard lock(started_mutex_);
    started_.push_back(connection);
  }
  connection->Start(context_);
}

void DisplayClientService::ReapFinished() {
  std::vector<std::shared_ptr<DisplayClientConnection>> finished;
  {
    std::lock_guard lock(started_mutex_);
    auto ended = std::stable_partition(started_.begin(), started_.end(),
                                       [](const auto& connection) { return !connection->IsFinished(); });
    std::move(ended, started_.end(), std::back_inserter(finished));
    started_.erase(ended, started_.end());
  }
  for (const auto& connection : finished) connection->Join();
}

}  // namespace orvan
