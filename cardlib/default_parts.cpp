#include "cardlib/library.h"
#include "platform/pci/card_source.h"
#include "platform/portio/port_io.h"
#include "sim/card_opener.h"

namespace orvan::zephrin {

LibraryParts DefaultLibraryParts() {
  LibraryParts parts;
  parts.messages = std::make_shared<StandardErrorMessages>();
  // The card on the bus, or the simulated card when SKYRANA_SIMULATED_CARD is set; the opener
  // also takes the card's advisory lock, so a station and a display program never share it.
  parts.open_card = [](const TickClock& clock) { return sim::OpenCard(pci::CardSourceFromEnvironment(), clock); };
  parts.open_speaker_ports = [] { return portio::OpenSpeakerPorts(); };
  return parts;
}

}  // namespace orvan::zephrin
