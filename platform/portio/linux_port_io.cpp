/*
 * OpenSpeakerPorts picks a speaker backend: raw /dev/port first, else an input event device that
 * supports EV_SND with SND_TONE. DevPortIo uses each port number as a file offset.
 * PcSpeakerDevicePortIo passes every access to a SpeakerPortModel, and that model's tone callback
 * writes a tone event followed by a sync report.
 */
#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/portio/port_io.h"
#include "platform/portio/speaker_port_model.h"

namespace orvan::portio {
namespace {

// Raw ports through /dev/port (needs CAP_SYS_RAWIO). Unlike ioperm, which
// grants the calling thread only, the file works from every thread.
class DevPortIo final : public PortIo {
 public:
  explicit DevPortIo(int fd) : fd_(fd) {}
  ~DevPortIo() override { ::close(fd_); }
  std::uint8_t Read8(std::uint16_t port) override {
    std::uint8_t value = 0;
    // The port number is the file offset; a failed or short read yields 0.
    if (::pread(fd_, &value, 1, port) != 1) return 0;
    return value;
  }
  void Write8(std::uint16_t port, std::uint8_t value) override { (void)::pwrite(fd_, &value, 1, port); }

 private:
  int fd_;
};

// The kernel's pcspkr input device: the port writes go into a model of the
// ports, and the tone it computes is played with EV_SND/SND_TONE events.
class PcSpeakerDevicePortIo final : public PortIo {
 public:
  // The sink captures this, so each tone change the model computes is written to this object's
  // device.
  explicit PcSpeakerDevicePortIo(int fd) : fd_(fd), model_([this](unsigned hertz) { PlayTone(hertz); }) {}
  ~PcSpeakerDevicePortIo() override {
    // A zero tone first, so the speaker is left silent when the backend goes away.
    PlayTone(0);
    ::close(fd_);
  }
  std::uint8_t Read8(std::uint16_t port) override { return model_.Read8(port); }
  void Write8(std::uint16_t port, std::uint8_t value) override { model_.Write8(port, value); }

 private:
  void PlayTone(unsigned hertz) {
    // The trailing EV_SYN/SYN_REPORT closes the event packet; write errors are ignored.
    input_event events[2] = {};
    events[0].type = EV_SND;
    events[0].code = SND_TONE;
    events[0].value = static_cast<int>(hertz);
    events[1].type = EV_SYN;
    events[1].code = SYN_REPORT;
    (void)::write(fd_, events, sizeof(events));
  }

  int fd_;
  SpeakerPortModel model_;
};

bool CanPlayTones(int fd) {
  unsigned long types = 0;
  unsigned long sounds = 0;
  // Only one unsigned long of each bitmask is read, enough to hold the EV_SND type bit and the
  // SND_TONE code bit.
  if (::ioctl(fd, EVIOCGBIT(0, sizeof(types)), &types) < 0) return false;
  if ((types & (1ul << EV_SND)) == 0) return false;
  if (::ioctl(fd, EVIOCGBIT(EV_SND, sizeof(sounds)), &sounds) < 0) return false;
  return (sounds & (1ul << SND_TONE)) != 0;
}

int OpenToneDevice(const std::string& path) {
  // O_NONBLOCK so that writing tone events never stalls the caller.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  if (CanPlayTones(fd)) return fd;
  ::close(fd);
  return -1;
}

int FindToneDevice() {
  // The pcspkr device's by-path name is tried first. After it, each eventN node is tried in
  // directory order, and the first that can play tones is kept.
  if (int fd = OpenToneDevice("/dev/input/by-path/platform-pcspkr-event-spkr"); fd >= 0) return fd;
  DIR* dir = ::opendir("/dev/input");
  if (dir == nullptr) return -1;
  int found = -1;
  while (dirent* entry = ::readdir(dir)) {
    if (std::strncmp(entry->d_name, "event", 5) != 0) continue;
    found = OpenToneDevice(std::string("/dev/input/") + entry->d_name);
    if (found >= 0) break;
  }
  ::closedir(dir);
  return found;
}

}  // namespace

std::unique_ptr<PortIo> OpenSpeakerPorts() {
  if (const int fd = ::open("/dev/port", O_RDWR | O_CLOEXEC); fd >= 0) return std::make_unique<DevPortIo>(fd);
  if (const int fd = FindToneDevice(); fd >= 0) return std::make_unique<PcSpeakerDevicePortIo>(fd);
  return nullptr;
}

}  // namespace orvan::portio
