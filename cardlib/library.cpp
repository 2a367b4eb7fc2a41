#include "cardlib/library.h"

#include <cstdio>

#include "cardlib/board_conversion.h"
#include "platform/pci/card_access.h"

namespace orvan::zephrin {

Library::Library(LibraryParts parts) : parts_(std::move(parts)), speaker_(parts_.open_speaker_ports) {
  if (!parts_.messages) parts_.messages = std::make_shared<StandardErrorMessages>();
}

Library::~Library() {
  if (network_) network_->Stop();
}

void Library::SetStationAddress(const char* host, int port) { address_.Set(host, port); }

int Library::OpenCard() {
  // A second open keeps the first one's mode, ring, thread or card as they are.
  if (IsOpen()) return 1;
  squelch_ = 0;
  if (!ProbeStation()) {
    mode_ = Mode::Local;
    return OpenLocal();
  }
  auto session = std::make_unique<NetworkSession>(address_, commands_, *parts_.messages, clock_);
  mode_ = Mode::Network;
  int error = 0;
  if (!session->Start(error)) {
    std::printf("SCM:Error in Creating thread%u\n", static_cast<unsigned>(error));
    std::fflush(stdout);
    return 0;
  }
  network_ = std::move(session);
  return 1;
}

bool Library::ProbeStation() {
  // The probe only shows that a station listens; the receive thread makes its own connection.
  StationClient probe;
  return probe.Connect(address_.Host(), address_.Port()) == 0;
}

int Library::OpenLocal() {
  if (parts_.open_card) card_ = parts_.open_card(clock_);
  if (!card_) return 0;
  pci::WriteStart(*card_);
  return 1;
}

void Library::CloseCard() {
  if (mode_ == Mode::Network) {
    // The thread ends before the ring it fills goes away.
    if (network_) network_->Stop();
    network_.reset();
    return;
  }
  card_.reset();
}

bool Library::CardMissing() {
  if (card_) return false;
  parts_.messages->Show(kIllegalCallCaption, kIllegalCallText);
  return true;
}

bool Library::StrikeReady() {
  if (mode_ == Mode::Network) return network_ != nullptr && network_->Ring().HasRecord();
  if (CardMissing()) return false;
  return pci::IsCaptureWaiting(*card_);
}

void Library::GetBoardData(Zephrin_BoardData* board_data) {
  if (mode_ == Mode::Network) {
    if (network_ == nullptr || board_data == nullptr) return;
    RecordRing::Slot record;
    // Converted outside the ring lock; an empty ring leaves the caller's record as it was.
    if (network_->Ring().Take(record)) ConvertRecord(record.data(), *board_data);
    return;
  }
  if (CardMissing() || board_data == nullptr) return;
  ReadBoardData(*card_, *board_data);
}

void Library::ForceTrigger() {
  if (mode_ == Mode::Network) {
    commands_.Post(FormatForceTriggerCommand());
    return;
  }
  if (CardMissing()) return;
  pci::WriteForceTrigger(*card_);
}

void Library::RestartBoard() {
  if (mode_ == Mode::Network) return;  // the station re-arms its card itself
  if (CardMissing()) return;
  // The level's 8 bits as unsigned, upper byte 0: -1 is written as 0x00FF.
  pci::RunRearmSequence(*card_, static_cast<std::uint8_t>(squelch_));
}

void Library::SetSquelch(char level) {
  squelch_ = static_cast<signed char>(level);
  if (mode_ == Mode::Network) commands_.Post(FormatSquelchCommand(level));
}

bool Library::SpeakerOpen() { return speaker_.Open(); }

void Library::SpeakerToneOn(unsigned long hertz) { speaker_.ToneOn(hertz); }

void Library::SpeakerToneOff() { speaker_.ToneOff(); }

}  // namespace orvan::zephrin
