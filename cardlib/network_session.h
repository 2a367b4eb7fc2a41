#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "cardlib/command_queue.h"
#include "cardlib/message_sink.h"
#include "cardlib/record_ring.h"
#include "cardlib/station_address.h"
#include "cardlib/station_client.h"

namespace orvan::zephrin {

// One network-mode open: the record ring and the receive thread that fills
// it from the station and sends the queued commands back.
class NetworkSession {
 public:
  NetworkSession(const StationAddress& address, CommandQueue& commands, MessageSink& messages);
  ~NetworkSession() { Stop(); }
  NetworkSession(const NetworkSession&) = delete;
  NetworkSession& operator=(const NetworkSession&) = delete;

  // False when the thread could not be created; `error` then holds the system's error number.
  bool Start(int& error);
  // Stops and joins the thread and closes the connection; safe at any point
  // of a pass, even half way through a record.
  void Stop();

  RecordRing& Ring() { return ring_; }

 private:
  static constexpr int kPassSleepMs = 10;

  void Run();
  // False when the thread is to end.
  bool SleepBetweenPasses();
  void ReceiveWaitingRecords();
  void SendQueuedCommands();

  const StationAddress& address_;
  CommandQueue& commands_;
  MessageSink& messages_;
  RecordRing ring_;
  StationClient client_;
  RecordRing::Slot receive_buffer_{};
  bool connected_ = false;

  std::atomic<bool> stop_{false};
  std::mutex wake_mutex_;
  std::condition_variable wake_;
  std::thread thread_;
};

}  // namespace orvan::zephrin
