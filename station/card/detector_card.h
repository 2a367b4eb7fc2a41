#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/strike_record.h"
#include "platform/pci/bridge.h"

namespace orvan {

// Where the card's squelch settings live below HKEY_CURRENT_USER.
inline constexpr char kCardSettingsKey[] = "Software\\Kestrane Corp\\SkyranaPCI";
inline constexpr char kStrikeProcessingKey[] = "Software\\Kestrane Corp\\SkyranaPCI\\StrikeProcessing";
inline constexpr char kReceiverSquelchValue[] = "ReceiverSquelch";
inline constexpr char kDisableReceiverValue[] = "DisableReceiver";

// A Rearm level whose low 16 bits are this takes the registry level instead.
inline constexpr std::uint16_t kRegistrySquelch = 20;

// The station's one card controller. All operations run on the UI thread:
// every card access is two bus operations and the re-arm is a pair of
// read-modify-writes, so they must never interleave.
class DetectorCard {
 public:
  using Opener = std::function<std::unique_ptr<pci::Bridge>()>;

  // opener finds and opens the first card; hive_path is the registry file
  // holding the card settings.
  DetectorCard(Opener opener, std::string hive_path);
  virtual ~DetectorCard();

  bool Open();
  void Close();
  bool IsCaptureReady();
  bool HasTimestampOption();
  void ReadCapture(StrikeRecord& buffer);
  void Rearm(std::int32_t level);
  void ForceTrigger(bool to_displays, bool to_central);
  void Start();

  // Set by start-up after a successful open; the shutdown closes the card
  // only while it is set.
  bool opened() const { return opened_; }
  void set_opened(bool opened) { opened_ = opened; }

  bool forward_to_displays() const { return forward_to_displays_; }
  bool forward_to_central() const { return forward_to_central_; }
  void ResetForwardFlags() { forward_to_displays_ = forward_to_central_ = true; }

 private:
  std::uint16_t RegistrySquelchLevel();

  Opener opener_;
  std::string hive_path_;
  std::unique_ptr<pci::Bridge> device_;
  bool opened_ = false;
  bool forward_to_displays_ = true;
  bool forward_to_central_ = true;
};

}  // namespace orvan
