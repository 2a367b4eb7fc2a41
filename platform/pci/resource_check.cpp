/*
 * Checks each listed BAR's sysfs resource file by opening it for reading and writing and closing
 * it at once. The first file that fails becomes a message for an administrator: the errno text,
 * the owner, group and mode from OwnerText, and what to do.
 */
#include "platform/pci/resource_check.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvan::pci {
namespace {

std::string OwnerText(const std::string& path) {
  struct stat info {};
  // An empty suffix when even stat fails, so the message still reads whole.
  if (::stat(path.c_str(), &info) != 0) return "";
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
  const passwd* user = ::getpwuid(info.st_uid);
  const group* grp = ::getgrgid(info.st_gid);
  return std::string(" (owner ") + (user != nullptr ? user->pw_name : std::to_string(info.st_uid)) + ", group " +
         (grp != nullptr ? grp->gr_name : std::to_string(info.st_gid)) + ", mode " + mode + ")";
}

}  // namespace

std::string ExplainUnopenableResources(const std::string& device_folder, const std::vector<int>& bars) {
  for (int bar : bars) {
    const std::string path = device_folder + "/resource" + std::to_string(bar);
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      continue;
    }
    // errno is saved first, because OwnerText's stat and user and group lookups may overwrite it.
    const int error = errno;
    return "cannot open " + path + " for reading and writing: " + std::strerror(error) + OwnerText(path) +
           ". Run the station as a member of group orvan with the udev rule 60-orvan-skyrana.rules installed "
           "(then: udevadm trigger --subsystem-match=pci --attr-match=vendor=0x10b5), or as root";
  }
  return "";
}

}  // namespace orvan::pci
