#include "station/uplink/central_processor_uplink.h"

#include <utility>

#include "station/uplink/central_processor_command.h"

namespace orvan {
namespace {

constexpr const char* kConnected = "Connected";
constexpr const char* kNotConnected = "Not Connected";

// Text that would end up in the configuration file as a line of its own, or
// forge lines in the log, has no place in a server entry or password.
bool HasControlBytes(const std::string& text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

}  // namespace

CentralProcessorUplink::CentralProcessorUplink(SessionLog& log, ConnectionsView& connections, TimerHost& timers,
                                               std::string config_path, std::mutex& config_lock,
                                               std::function<void()> force_trigger, UplinkTimings timings,
                                               net::EventLoop* loop)
    : log_(log),
      connections_(connections),
      timers_(timers),
      servers_(std::move(config_path), config_lock),
      force_trigger_(std::move(force_trigger)),
      own_loop_(loop ? nullptr : std::make_unique<net::EventLoop>()),
      loop_(loop ? *loop : *own_loop_),
      ring_(timings.ring_capacity) {
  if (own_loop_) {
    own_loop_->SetErrorReporter([&log](const std::string& what) { log.AppendLine("Uplink error: " + what); });
    std::string reason;
    if (!own_loop_->Start(&reason)) log_.AppendLine("Unable to start the central processor connections: " + reason);
  }
  const UplinkIo io{loop_, resolver_, ring_, &log_};
  for (auto& slot : slots_) slot = std::make_unique<CentralProcessorConnection>(timings, io);
}

CentralProcessorUplink::~CentralProcessorUplink() {
  for (auto& slot : slots_) slot->Stop();
  // The delivery task may still be queued; it must not outlive the slots.
  loop_.RunAndWait([] {});
  for (auto& slot : slots_) slot.reset();
  if (own_loop_) own_loop_->Stop();
}

void CentralProcessorUplink::SetDetectorNumber(std::int16_t number) {
  for (auto& slot : slots_) slot->SetDetectorNumber(number);
}

void CentralProcessorUplink::StartConnections() {
  const std::vector<ConfiguredServer> servers = servers_.ReadForStart();
  for (std::size_t n = 0; n < servers.size() && n < slots_.size(); ++n) {
    ConfigureAndStart(*slots_[n], SplitServerEntry(servers[n].entry), servers[n].password);
  }
  timers_.SetTimer(timer_id::kInbox, kInboxIntervalMs);
}

void CentralProcessorUplink::ConfigureAndStart(CentralProcessorConnection& slot, const ServerEntry& entry,
                                               const std::string& password) {
  connections_.AddServer(entry.host, entry.port_text);
  connections_.SetServerStatus(entry.host, kNotConnected);
  slot.SetHost(entry.host);
  slot.SetPort(AtoiSaturating(entry.port_text));
  slot.SetPassword(password);
  slot.Start();
}

void CentralProcessorUplink::TakeInboxMessages() {
  for (int i = 0; i < kMaxCentralProcessors; ++i) {
    while (slots_[static_cast<std::size_t>(i)]->IsConnected()) {
      const std::optional<CommandMessage> message = slots_[static_cast<std::size_t>(i)]->TakeMessage();
      if (!message) break;
      CarryOutCommand(i, *message);
    }
  }
}

void CentralProcessorUplink::StopConnections() {
  timers_.KillTimer(timer_id::kInbox);
  for (auto& slot : slots_) slot->Stop();
}

void CentralProcessorUplink::RefreshStatuses() {
  for (auto& slot : slots_) {
    connections_.SetServerStatus(slot->Host(), slot->IsConnected() ? kConnected : kNotConnected);
  }
}

void CentralProcessorUplink::QueueRecord(const StrikeRecord& record) {
  ring_.Publish(record);
  // One wake-up for however many records arrive before the loop gets to them.
  if (!delivery_posted_.exchange(true)) {
    loop_.Post([this] {
      delivery_posted_.store(false);
      for (auto& slot : slots_) slot->OnRecords();
    });
  }
}

std::vector<ConsumerDelivery> CentralProcessorUplink::DeliverySnapshot() const {
  std::vector<ConsumerDelivery> all;
  for (const auto& slot : slots_) {
    if (std::optional<ConsumerDelivery> delivery = slot->Delivery()) all.push_back(std::move(*delivery));
  }
  return all;
}

void CentralProcessorUplink::CarryOutCommand(int slot, const CommandMessage& message) {
  if (EqualsIgnoringCase(message.command, "SA")) {
    AddCentralProcessor(message);
  } else if (EqualsIgnoringCase(message.command, "SD")) {
    RemoveCentralProcessor(message);
  } else if (EqualsIgnoringCase(message.command, "FT")) {
    ForceTrigger(slot);
  }
}

std::string CentralProcessorUplink::Masked(const std::string& password) {
  return password.empty() ? std::string() : std::string(kPasswordMask);
}

void CentralProcessorUplink::AddCentralProcessor(const CommandMessage& message) {
  const std::string& entry_text = message.first_argument;
  const std::string& password = message.second_argument;
  const std::string shown = PrintableText(entry_text);
  // A password the login block cannot carry whole is refused rather than cut.
  if (entry_text.empty() || password.empty() || password.size() > LoginBlock::kMaxPasswordLength ||
      HasControlBytes(entry_text) || HasControlBytes(password)) {
    log_.AppendLine("Received bad Server Add command.  Ignoring... (" + shown + "," + Masked(password) + ")");
    return;
  }
  const ServerEntry entry = SplitServerEntry(entry_text);
  // A server that is running already, from the file or from an earlier
  // command, would get every record twice.
  const bool running = FindSlot([&](const CentralProcessorConnection& slot) {
                         return SameServer(ServerEntry{slot.Host(), std::to_string(slot.Port())}, entry);
                       }) != nullptr;
  const AddServerResult added = running ? AddServerResult::AlreadyConfigured : servers_.Add(entry, password);
  switch (added) {
    case AddServerResult::AlreadyConfigured:
      log_.AppendLine("Unable to add central processor - already configured. (" + shown + ")");
      return;
    case AddServerResult::Full:
      log_.AppendLine("Unable to add central processor - maximum number of connections exceeded. (" + shown + ")");
      return;
    case AddServerResult::WriteFailed:
      log_.AppendLine("Unable to add central processor - the configuration file could not be written. (" + shown +
                      ")");
      return;
    case AddServerResult::Added:
      break;
  }
  for (auto& slot : slots_) {
    if (slot->IsFree() && !slot->IsRunning()) {
      ConfigureAndStart(*slot, entry, password);
      log_.AppendLine("Central processor added. (" + shown + ")");
      return;
    }
  }
  // Only when the file was edited by hand while the station ran: the pair is
  // configured and starts with the next start.
  log_.AppendLine("Central processor added; no free connection until the next start. (" + shown + ")");
}

void CentralProcessorUplink::RemoveCentralProcessor(const CommandMessage& message) {
  const std::string& entry_text = message.first_argument;
  const std::string& password = message.second_argument;
  const std::string shown = PrintableText(entry_text);
  const ServerEntry entry = SplitServerEntry(entry_text);
  // Host (without regard to case) and port, as the file is matched, so the
  // slot stopped is always the server the file loses.
  CentralProcessorConnection* found = FindSlot([&](const CentralProcessorConnection& slot) {
    return SameServer(ServerEntry{slot.Host(), std::to_string(slot.Port())}, entry) &&
           EqualsIgnoringCase(slot.Password(), password);
  });
  if (found == nullptr) {
    log_.AppendLine("Unable to remove central processor - not found or bad password. (" + shown + "," +
                    Masked(password) + ")");
    return;
  }
  // The file first: when it cannot be changed the server would come back at
  // the next start, so it stays connected and the failure is said.
  if (servers_.Remove(entry, password) == RemoveServerResult::WriteFailed) {
    log_.AppendLine("Unable to remove central processor - the configuration file could not be written. (" + shown +
                    ")");
    return;
  }
  found->Stop();
  const std::string host = found->Host();
  found->Clear();
  // Servers on one host share a row; it goes with the last of them.
  const bool host_still_used = FindSlot([&](const CentralProcessorConnection& slot) {
                                 return EqualsIgnoringCase(slot.Host(), host);
                               }) != nullptr;
  if (!host_still_used) connections_.RemoveServer(host);
  log_.AppendLine("Central processor removed. (" + shown + ")");
}

CentralProcessorConnection* CentralProcessorUplink::FindSlot(
    const std::function<bool(const CentralProcessorConnection&)>& wanted) {
  // A free slot (empty host) never matches, whatever the command says.
  for (auto& slot : slots_) {
    if (!slot->IsFree() && wanted(*slot)) return slot.get();
  }
  return nullptr;
}

void CentralProcessorUplink::ForceTrigger(int slot) {
  log_.AppendLine("Central processor forced trigger. (" +
                  PrintableText(slots_[static_cast<std::size_t>(slot)]->Host()) + ")");
  if (force_trigger_) force_trigger_();
}

}  // namespace orvan
