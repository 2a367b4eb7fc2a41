#pragma once

#include <string>
#include <vector>

namespace orvan::pci {

// Why a card on the bus cannot be mapped, said so that an administrator can
// act on it: the first of the device's sysfs resource files (under
// device_folder, e.g. /sys/bus/pci/devices/0000:03:00.0) that cannot be opened
// for reading and writing, the reason, who owns it, and what to do. Empty when
// every file opens.
std::string ExplainUnopenableResources(const std::string& device_folder, const std::vector<int>& bars);

}  // namespace orvan::pci
