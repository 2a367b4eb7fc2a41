/*
 * Checks the bus card opener on a machine without the card, and the lock file name built from a
 * card's bus address.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/pci/card_source.h"

namespace orvan::pci {
namespace {

// Reads the vendor and device ids of each PCI device folder under sysfs and looks for the pair
// this test treats as the card. If the folder cannot be listed, error is set, the loop runs zero
// times and the result is false.
bool CardOnTheBus() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/bus/pci/devices", error)) {
    std::ifstream vendor(entry.path() / "vendor");
    std::ifstream device(entry.path() / "device");
    std::string v, d;
    vendor >> v;
    device >> d;
    if (v == "0x10b5" && d == "0x9050") return true;
  }
  return false;
}

TEST(OpenBusCard, WithoutACardGivesNothingAndDoesNotCrash) {
  if (CardOnTheBus()) GTEST_SKIP() << "a detector card is on this machine's bus";
  EXPECT_EQ(OpenBusCard(), nullptr);
  // Opening again works the same: the PCI system is set up and torn down cleanly.
  EXPECT_EQ(OpenBusCard(), nullptr);
}

TEST(BusCardLockPath, NamesTheCardByItsBusAddress) {
  // The expected name shows domain 0 padded to four hex digits and bus 3 to two, so the address
  // reads 0000:03:1f.2.
  const std::string path = BusCardLockPath(0, 3, 0x1f, 2);
  const std::string name = "/skyrana-0000:03:1f.2.lock";
  ASSERT_GT(path.size(), name.size());
  EXPECT_EQ(path.substr(path.size() - name.size()), name);
  EXPECT_TRUE(path.starts_with("/run/lock/") || path.starts_with("/tmp/")) << path;
}

}  // namespace
}  // namespace orvan::pci
