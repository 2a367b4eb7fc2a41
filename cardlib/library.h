#pragma once

#include <functional>
#include <memory>

#include <zephrin.h>

#include "cardlib/command_queue.h"
#include "cardlib/message_sink.h"
#include "cardlib/network_session.h"
#include "cardlib/speaker.h"
#include "cardlib/station_address.h"
#include "platform/pci/bridge.h"
#include "platform/sync/tick_clock.h"

namespace orvan::zephrin {

// What the library reaches outside itself; tests put fakes at these seams.
struct LibraryParts {
  std::shared_ptr<MessageSink> messages;
  // The card for local mode (with its advisory lock held); empty when there is none.
  std::function<std::unique_ptr<pci::Bridge>(const TickClock&)> open_card;
  Speaker::PortOpener open_speaker_ports;
};

// The parts of the shipped library: message boxes on standard error, the
// card (or the simulated card SKYRANA_SIMULATED_CARD names), the speaker ports.
LibraryParts DefaultLibraryParts();

// The library's module state and the work of its eleven exports. The
// exports use one instance that lives as long as the library is loaded;
// tests make their own.
class Library {
 public:
  explicit Library(LibraryParts parts);
  // Stops a running receive thread, so that unloading never leaves it running.
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  void SetStationAddress(const char* host, int port);
  int OpenCard();
  void CloseCard();
  bool StrikeReady();
  void GetBoardData(Zephrin_BoardData* board_data);
  void ForceTrigger();
  void RestartBoard();
  void SetSquelch(char level);
  bool SpeakerOpen();
  void SpeakerToneOn(unsigned long hertz);
  void SpeakerToneOff();

  // For tests: the ring of the current network-mode open, if any.
  RecordRing* NetworkRing() { return network_ ? &network_->Ring() : nullptr; }

 private:
  enum class Mode { Local, Network };

  bool IsOpen() const { return network_ != nullptr || card_ != nullptr; }
  bool ProbeStation();
  int OpenLocal();
  // Local mode without an open card: the illegal-call message.
  bool CardMissing();

  LibraryParts parts_;
  SteadyTickClock clock_;
  StationAddress address_;
  Mode mode_ = Mode::Local;
  signed char squelch_ = 0;
  std::unique_ptr<pci::Bridge> card_;
  CommandQueue commands_;
  std::unique_ptr<NetworkSession> network_;
  Speaker speaker_;
};

// The instance behind the exports.
Library& TheLibrary();

}  // namespace orvan::zephrin
