#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "common/card_registers.h"
#include "platform/pci/card_source.h"
#include "platform/pci/resource_check.h"

// The header closes its own extern "C" block before the I/O functions.
extern "C" {
#include <pciaccess.h>
}

namespace orvan::pci {
namespace {

// libpciaccess keeps one process-wide device list that pci_system_init
// replaces and pci_system_cleanup frees, so every user shares one
// initialisation, counted.
class PciSystem {
 public:
  static bool Acquire() {
    std::lock_guard<std::mutex> hold(Mutex());
    if (Users() == 0 && pci_system_init() != 0) return false;
    ++Users();
    return true;
  }
  static void Release() {
    std::lock_guard<std::mutex> hold(Mutex());
    if (Users() > 0 && --Users() == 0) pci_system_cleanup();
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static int& Users() {
    static int users = 0;
    return users;
  }
};

// Holds one initialisation of the PCI system for as long as it lives.
class PciSystemUse {
 public:
  PciSystemUse() : ok_(PciSystem::Acquire()) {}
  ~PciSystemUse() {
    if (ok_) PciSystem::Release();
  }
  PciSystemUse(const PciSystemUse&) = delete;
  PciSystemUse& operator=(const PciSystemUse&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

// One BAR, either mapped memory or an I/O port range. Accesses outside it
// read as all ones and are dropped, as on a bus with nothing behind the address.
class BarWindow {
 public:
  BarWindow() = default;
  BarWindow(const BarWindow&) = delete;
  BarWindow& operator=(const BarWindow&) = delete;
  ~BarWindow() {
    if (io_ != nullptr) pci_device_close_io(device_, io_);
    if (memory_ != nullptr) pci_device_unmap_range(device_, const_cast<std::uint8_t*>(memory_), size_);
  }

  bool Open(pci_device* device, int bar) {
    const pci_mem_region& region = device->regions[bar];
    if (region.size == 0 || region.size > UINT32_MAX) return false;
    device_ = device;
    if (region.is_IO) {
      io_ = pci_device_open_io(device, region.base_addr, region.size);
      if (io_ == nullptr) return false;
    } else {
      void* memory = nullptr;
      if (pci_device_map_range(device, region.base_addr, region.size, PCI_DEV_MAP_FLAG_WRITABLE, &memory) != 0) {
        return false;
      }
      memory_ = static_cast<volatile std::uint8_t*>(memory);
    }
    size_ = static_cast<std::uint32_t>(region.size);
    return true;
  }

  std::uint32_t size() const { return size_; }

  std::uint32_t Read32(std::uint32_t offset) const {
    if (!Fits(offset, 4)) return 0xFFFFFFFFu;
    if (io_ != nullptr) return pci_io_read32(io_, offset);
    return *reinterpret_cast<volatile const std::uint32_t*>(memory_ + offset);
  }
  void Write32(std::uint32_t offset, std::uint32_t value) {
    if (!Fits(offset, 4)) return;
    if (io_ != nullptr) {
      pci_io_write32(io_, offset, value);
    } else {
      *reinterpret_cast<volatile std::uint32_t*>(memory_ + offset) = value;
    }
  }
  std::uint16_t Read16(std::uint32_t offset) const {
    if (!Fits(offset, 2)) return 0xFFFF;
    if (io_ != nullptr) return pci_io_read16(io_, offset);
    return *reinterpret_cast<volatile const std::uint16_t*>(memory_ + offset);
  }
  void Write16(std::uint32_t offset, std::uint16_t value) {
    if (!Fits(offset, 2)) return;
    if (io_ != nullptr) {
      pci_io_write16(io_, offset, value);
    } else {
      *reinterpret_cast<volatile std::uint16_t*>(memory_ + offset) = value;
    }
  }

 private:
  bool Fits(std::uint32_t offset, std::uint32_t width) const {
    return offset % width == 0 && offset < size_ && size_ - offset >= width;
  }

  pci_device* device_ = nullptr;
  volatile std::uint8_t* memory_ = nullptr;
  pci_io_handle* io_ = nullptr;
  std::uint32_t size_ = 0;
};

// A line on standard error; an error in the journal when that is where it
// goes (JOURNAL_STREAM names standard error's device and inode).
[[gnu::format(printf, 1, 2)]] void ReportError(const char* format, ...) {
  bool journal = false;
  struct stat info {};
  unsigned long long device = 0;
  unsigned long long inode = 0;
  if (const char* stream = std::getenv("JOURNAL_STREAM");
      stream != nullptr && std::sscanf(stream, "%llu:%llu", &device, &inode) == 2 && ::fstat(2, &info) == 0) {
    journal = info.st_dev == device && info.st_ino == inode;
  }
  char line[2048];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  std::fprintf(stderr, "%s%s\n", journal ? "<3>" : "", line);
}

pci_device* FirstCard() {
  const pci_id_match match = {card::kVendorId, card::kDeviceId, PCI_MATCH_ANY, PCI_MATCH_ANY, 0, 0, 0};
  pci_device_iterator* iterator = pci_id_match_iterator_create(&match);
  if (iterator == nullptr) return nullptr;
  pci_device* device = pci_device_next(iterator);
  pci_iterator_destroy(iterator);
  return device;
}

// The card on the bus: BAR0 holds the bridge's registers, BAR2 the card's
// local space. Holds the card's lock for as long as it is open.
class BusBridge final : public Bridge {
 public:
  BusBridge() = default;

  // Finds, locks and maps the first card; false when any step fails. No card
  // at all is the common case and goes unsaid; a card that is there but
  // cannot be used is reported on standard error.
  bool Open() {
    if (!system_.ok()) return false;
    pci_device* device = FirstCard();
    if (device == nullptr) return false;
    char address[32];
    std::snprintf(address, sizeof address, "%04x:%02x:%02x.%x", device->domain, device->bus, device->dev,
                  device->func);
    if (pci_device_probe(device) != 0) {
      ReportError("skyrana card %s: cannot read its resources from /sys/bus/pci/devices/%s", address, address);
      return false;
    }
    const std::string lock_path = BusCardLockPath(device->domain, device->bus, device->dev, device->func);
    CardLock::LockFailure failure{};
    lock_ = CardLock::Take(lock_path, failure);
    if (lock_ == nullptr) {
      if (failure == CardLock::LockFailure::HeldElsewhere) {
        ReportError("skyrana card %s: in use by another program (lock %s); stop that program first", address,
                    lock_path.c_str());
      } else {
        ReportError("skyrana card %s: cannot create the lock %s (its folder must be writable)", address,
                    lock_path.c_str());
      }
      return false;
    }
    if (!bridge_registers_.Open(device, 0) || !card_registers_.Open(device, 2)) {
      std::string why = ExplainUnopenableResources(std::string("/sys/bus/pci/devices/") + address, {0, 2});
      if (why.empty()) why = "cannot map its registers (BAR0 and BAR2)";
      ReportError("skyrana card %s: %s", address, why.c_str());
      return false;
    }
    return true;
  }

  std::uint32_t Read32(std::uint32_t space, std::uint32_t offset) override {
    if (BarWindow* window = Window(space)) return window->Read32(offset);
    return 0xFFFFFFFFu;
  }
  void Write32(std::uint32_t space, std::uint32_t offset, std::uint32_t value) override {
    if (BarWindow* window = Window(space)) window->Write32(offset, value);
  }
  std::uint16_t Read16(std::uint32_t space, std::uint32_t offset) override {
    if (BarWindow* window = Window(space)) return window->Read16(offset);
    return 0xFFFF;
  }
  void Write16(std::uint32_t space, std::uint32_t offset, std::uint16_t value) override {
    if (BarWindow* window = Window(space)) window->Write16(offset, value);
  }
  std::uint32_t SpaceSize(std::uint32_t space) const override {
    if (space == card::kBridgeSpace) return bridge_registers_.size();
    if (space == card::kCardSpace) return card_registers_.size();
    return 0;
  }

 private:
  BarWindow* Window(std::uint32_t space) {
    if (space == card::kBridgeSpace) return &bridge_registers_;
    if (space == card::kCardSpace) return &card_registers_;
    return nullptr;
  }

  // Declared first so that it is released last, after the windows are closed.
  PciSystemUse system_;
  std::unique_ptr<CardLock> lock_;
  BarWindow bridge_registers_;
  BarWindow card_registers_;
};

}  // namespace

std::string BusCardLockPath(unsigned domain, unsigned bus, unsigned dev, unsigned func) {
  char name[64];
  std::snprintf(name, sizeof name, "skyrana-%04x:%02x:%02x.%x.lock", domain, bus, dev, func);
  const char* folder = ::access("/run/lock", W_OK) == 0 ? "/run/lock" : "/tmp";
  return std::string(folder) + "/" + name;
}

std::unique_ptr<Bridge> OpenBusCard() {
  auto bridge = std::make_unique<BusBridge>();
  if (!bridge->Open()) return nullptr;
  return bridge;
}

}  // namespace orvan::pci
