#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/strike_record.h"
#include "station/base/command_message.h"
#include "station/base/front_end.h"
#include "station/uplink/central_processor_connection.h"
#include "station/uplink/server_list.h"

namespace orvan {

// The station's eight central processor slots, the server list in the
// configuration file and the commands central processors give ("SA", "SD",
// "FT"). Everything here runs on the window thread.
class CentralProcessorUplink {
 public:
  // Shown in log lines in place of a non-empty password.
  static constexpr const char* kPasswordMask = "********";

  CentralProcessorUplink(SessionLog& log, ConnectionsView& connections, TimerHost& timers, std::string config_path,
                         std::mutex& config_lock, std::function<void()> force_trigger,
                         UplinkTimings timings = {}, net::EventLoop* loop = nullptr);
  ~CentralProcessorUplink();
  CentralProcessorUplink(const CentralProcessorUplink&) = delete;
  CentralProcessorUplink& operator=(const CentralProcessorUplink&) = delete;

  // Into all eight login blocks, so also servers added later log in with it.
  void SetDetectorNumber(std::int16_t number);
  // Reads the server list, configures and starts a slot per server, then sets
  // the inbox timer (108, 500 ms).
  void StartConnections();
  // The inbox timer's action: every waiting command of every connected slot,
  // slot by slot, oldest first.
  void TakeInboxMessages();
  // Kills the inbox timer and stops every running slot.
  void StopConnections();
  // "Connected" or "Not Connected" for each slot's host.
  void RefreshStatuses();
  // The record for every connected slot: stored once in the ring the slots
  // share, then the loop is woken. Never waits for a send.
  void QueueRecord(const StrikeRecord& record);

  // Records sent and dropped per configured slot, in slot order. Callable
  // from any thread, unlike the rest.
  std::vector<ConsumerDelivery> DeliverySnapshot() const;

  // Acts on one command received on a slot.
  void CarryOutCommand(int slot, const CommandMessage& message);

  CentralProcessorConnection& Slot(int index) { return *slots_[static_cast<std::size_t>(index)]; }
  static constexpr int kInboxIntervalMs = 500;

 private:
  void AddCentralProcessor(const CommandMessage& message);
  void RemoveCentralProcessor(const CommandMessage& message);
  void ForceTrigger(int slot);
  void ConfigureAndStart(CentralProcessorConnection& slot, const ServerEntry& entry, const std::string& password);
  static std::string Masked(const std::string& password);
  // The first configured slot, in slot order, that is wanted.
  CentralProcessorConnection* FindSlot(const std::function<bool(const CentralProcessorConnection&)>& wanted);

  SessionLog& log_;
  ConnectionsView& connections_;
  TimerHost& timers_;
  ServerList servers_;
  std::function<void()> force_trigger_;
  // The connections' loop (the station's, or one of its own), their name
  // look-ups and their records; declared before the slots, which use them.
  std::unique_ptr<net::EventLoop> own_loop_;
  net::EventLoop& loop_;
  net::Resolver resolver_;
  UplinkRecordRing ring_;
  std::atomic<bool> delivery_posted_{false};
  std::array<std::unique_ptr<CentralProcessorConnection>, kMaxCentralProcessors> slots_;
};

}  // namespace orvan
