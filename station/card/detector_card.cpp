/*
 * Wraps the opened bridge: every operation does nothing, or reports false, while no device is
 * held, and a re-arm at the registry level reads that level first.
 */
#include "station/card/detector_card.h"

#include "platform/pci/card_access.h"
#include "platform/registry/registry_settings.h"

namespace orvan {

DetectorCard::DetectorCard(Opener opener, std::string hive_path)
    : opener_(std::move(opener)), hive_path_(std::move(hive_path)) {}

DetectorCard::~DetectorCard() = default;

bool DetectorCard::Open() {
  // Without an opener there is nothing to open, and Open reports false.
  device_ = opener_ ? opener_() : nullptr;
  return device_ != nullptr;
}

void DetectorCard::Close() {
  // Releasing the bridge also releases the card's lock for the next program.
  device_.reset();
}

bool DetectorCard::IsCaptureReady() { return device_ && pci::IsCaptureWaiting(*device_); }

bool DetectorCard::HasTimestampOption() { return device_ && pci::HasTimestampOption(*device_); }

void DetectorCard::ReadCapture(StrikeRecord& buffer) {
  if (device_) pci::ReadCaptureWords(*device_, buffer);
}

void DetectorCard::Rearm(std::int32_t level) {
  if (!device_) return;
  // Only the low 16 bits count: 0x10014 has low bits 20 and so takes the registry level.
  auto low16 = static_cast<std::uint16_t>(static_cast<std::uint32_t>(level) & 0xFFFFu);
  if (low16 == kRegistrySquelch) low16 = RegistrySquelchLevel();
  pci::RunRearmSequence(*device_, low16);
}

std::uint16_t DetectorCard::RegistrySquelchLevel() {
  // The registry file is opened anew on each such re-arm, so a changed ReceiverSquelch applies
  // from the next re-arm.
  RegistrySettings registry(hive_path_);
  registry.SetRoot(static_cast<std::uint32_t>(RegistryRoot::CurrentUser));
  if (!registry.OpenKey(kStrikeProcessingKey, false)) {
    // A missing key is opened again with true and both values are written as 0; if it still cannot
    // be opened for reading, the level is 0.
    registry.OpenKey(kCardSettingsKey, true);
    registry.OpenKey(kStrikeProcessingKey, true);
    registry.WriteNumber(kReceiverSquelchValue, 0);
    registry.WriteNumber(kDisableReceiverValue, 0);
    if (!registry.OpenKey(kStrikeProcessingKey, false)) return 0;
  }
  return static_cast<std::uint16_t>(registry.ReadNumber(kReceiverSquelchValue, 0) & 0xFFFFu);
}

void DetectorCard::ForceTrigger(bool to_displays, bool to_central) {
  if (device_) pci::WriteForceTrigger(*device_);
  // These flags hold until the capture handler resets them after handling the forced capture.
  forward_to_displays_ = to_displays;
  forward_to_central_ = to_central;
}

void DetectorCard::Start() {
  if (device_) pci::WriteStart(*device_);
}

}  // namespace orvan
