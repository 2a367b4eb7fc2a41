// The Debian packages CPack builds from this tree: how they are split, what
// each holds, and the dependencies dpkg-shlibdeps and the components give them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/temp_home.h"

namespace orvan::testing {
namespace {

// Runs the command through the shell with stdout and stderr sent to a file in a fresh scratch
// folder, then reads that file into output. It returns the exit code, or -1 when the shell did not
// exit normally, for example on a signal.
int Shell(const std::string& command, std::string* output = nullptr) {
  TempHome scratch;
  const std::string log = scratch.root() + "/output";
  const int status = std::system((command + " > " + log + " 2>&1").c_str());
  if (output != nullptr) *output = ReadWholeFile(log);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Package(const std::string& name) {
  // Builds the Debian file name name_version_arch.deb. ORVAN_VERSION is joined as an adjacent
  // string literal, so it must be one.
  return name + "_" ORVAN_VERSION "_" + std::string(ARCHITECTURE) + ".deb";
}

class DebianPackages : public ::testing::Test {
 protected:
  // Builds the packages once for the whole suite; every test reads the same .deb files from
  // folder_.
  static void SetUpTestSuite() {
    home_ = new TempHome;
    folder_ = home_->root() + "/packages";
    // The build status and log are kept here instead of asserted, so each test fails on its own in
    // SetUp and shows the build log.
    build_status_ = Shell("cd " ORVAN_BINARY_DIR " && " CPACK_COMMAND " -G DEB -B " + folder_, &build_log_);
  }
  static void TearDownTestSuite() {
    delete home_;
    home_ = nullptr;
  }
  void SetUp() override { ASSERT_EQ(build_status_, 0) << build_log_; }

  // Asks dpkg-deb for one control field. Trailing newlines are stripped so the value compares as a
  // plain string.
  static std::string Field(const std::string& package, const std::string& field) {
    std::string value;
    Shell("dpkg-deb -f " + folder_ + "/" + Package(package) + " " + field, &value);
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }
  // Lists the archive entries, one line each with owner and path, for the substring checks below.
  static std::string Contents(const std::string& package) {
    std::string listing;
    Shell("dpkg-deb -c " + folder_ + "/" + Package(package), &listing);
    return listing;
  }
  // Prints one member of the control archive, such as conffiles or postinst.
  static std::string ControlFile(const std::string& package, const std::string& file) {
    std::string text;
    Shell("dpkg-deb -I " + folder_ + "/" + Package(package) + " " + file, &text);
    return text;
  }

  static inline TempHome* home_ = nullptr;
  static inline std::string folder_;
  static inline int build_status_ = -1;
  static inline std::string build_log_;
};

// Each case names what one package must hold and what belongs to its neighbours. The checks are
// substring searches, so "libc6 (>= " accepts any version, and "./usr/bin/" in not_files rules out
// every program.
TEST_F(DebianPackages, SplitTheDebianWayWithTheirDependencies) {
  struct Case {
    std::string package;
    std::string section;
    std::vector<std::string> files;      // paths in the archive
    std::vector<std::string> depends;    // texts the Depends line holds
    std::vector<std::string> not_files;  // what belongs to another package
  } cases[] = {
      {"orvanwatch",
       "science",
       {"./usr/bin/orvanwatch", "./etc/orvan/installation.ini", "./usr/lib/systemd/system/orvanwatch.service",
        "./usr/lib/udev/rules.d/60-orvan-skyrana.rules", "./usr/lib/sysusers.d/orvan.conf",
        "./usr/share/applications/orvanwatch.desktop", "./etc/xdg/autostart/orvanwatch.desktop",
        "./usr/share/icons/hicolor/scalable/apps/orvanwatch.svg",
        "./usr/share/icons/hicolor/32x32/apps/orvanwatch.png", "./usr/share/man/man1/orvanwatch.1.gz"},
       {"libc6 (>= ", "libpciaccess0", "libsystemd0"},
       {"libzephrin", "zephrin.h", "orvan-central-processor"}},
      {"libzephrin1",
       "libs",
       {"./usr/lib/" MULTIARCH "/libzephrin.so.1." ORVAN_VERSION_MINOR_PATCH, "./usr/lib/" MULTIARCH "/libzephrin.so.1 -> "},
       {"libc6 (>= ", "libpciaccess0"},
       {"zephrin.h", "zephrin.pc", "libzephrin.so ->", "./usr/bin/"}},
      {"libzephrin-dev",
       "libdevel",
       {"./usr/include/zephrin.h", "./usr/lib/" MULTIARCH "/libzephrin.so -> libzephrin.so.1",
        "./usr/lib/" MULTIARCH "/pkgconfig/zephrin.pc", "./usr/share/man/man3/libzephrin.3.gz"},
       {"libzephrin1 (= " ORVAN_VERSION ")"},
       {"libzephrin.so.1.", "./usr/bin/"}},
      {"orvan-tools",
       "science",
       {"./usr/bin/orvan-central-processor", "./usr/bin/zephrin_display",
        "./usr/share/man/man1/orvan-central-processor.1.gz", "./usr/share/man/man1/zephrin_display.1.gz"},
       {"libzephrin1 (= " ORVAN_VERSION ")", "libc6 (>= "},
       {"./usr/bin/orvanwatch", "zephrin.h"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Field(c.package, "Package"), c.package);
    EXPECT_EQ(Field(c.package, "Version"), ORVAN_VERSION);
    EXPECT_EQ(Field(c.package, "Section"), c.section) << c.package;
    const std::string listing = Contents(c.package);
    for (const auto& file : c.files) EXPECT_NE(listing.find(file), std::string::npos) << c.package << ": " << file;
    for (const auto& file : c.not_files) EXPECT_EQ(listing.find(file), std::string::npos) << c.package << ": " << file;
    std::size_t start = 0;
    // Walks the listing line by line so each entry's owner can be checked.
    for (std::size_t end; (end = listing.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = listing.substr(start, end - start);
      // Every entry in the archive must be owned by root/root.
      EXPECT_NE(line.find(" root/root "), std::string::npos) << c.package << ": " << line;
    }
    // No file may land under /usr/local, which is left to the local administrator, not to
    // packages.
    EXPECT_EQ(listing.find("/usr/local"), std::string::npos) << c.package;
    const std::string depends = Field(c.package, "Depends");
    for (const auto& dependency : c.depends) {
      EXPECT_NE(depends.find(dependency), std::string::npos) << c.package << " depends: " << depends;
    }
  }
  // The whole Depends line is searched, so no package whose name contains libzephrin may appear in
  // it.
  EXPECT_EQ(Field("orvanwatch", "Depends").find("libzephrin"), std::string::npos) << "the station does not load the library";
}

TEST_F(DebianPackages, TheStationSetsUpItsUserAndKeepsItsConfiguration) {
  // dpkg keeps files listed in conffiles on upgrade when the administrator has changed them.
  const std::string conffiles = ControlFile("orvanwatch", "conffiles");
  EXPECT_NE(conffiles.find("/etc/orvan/installation.ini"), std::string::npos) << conffiles;
  EXPECT_NE(conffiles.find("/etc/xdg/autostart/orvanwatch.desktop"), std::string::npos) << conffiles;
  // The install script must create the station's user from its sysusers file and make udev replay
  // its rules for devices already present.
  const std::string postinst = ControlFile("orvanwatch", "postinst");
  EXPECT_NE(postinst.find("systemd-sysusers orvan.conf"), std::string::npos) << postinst;
  EXPECT_NE(postinst.find("udevadm trigger"), std::string::npos) << postinst;
  // Removing the package stops the service before its files go.
  EXPECT_NE(ControlFile("orvanwatch", "prerm").find("systemctl stop orvanwatch.service"), std::string::npos);
  // The library tells packages built on it what to depend on.
  EXPECT_NE(ControlFile("libzephrin1", "shlibs").find("libzephrin 1 libzephrin1 (>= " ORVAN_VERSION ")"),
            std::string::npos);
  // Maintainer scripts are shell scripts that at least parse.
  for (const char* script : {"postinst", "prerm", "postrm"}) {
    const std::string path = home_->root() + "/" + script;
    ASSERT_EQ(Shell("dpkg-deb -I " + folder_ + "/" + Package("orvanwatch") + " " + script + " > " + path), 0);
    std::string output;
    EXPECT_EQ(Shell("sh -n " + path, &output), 0) << script << ": " << output;
  }
}

}  // namespace
}  // namespace orvan::testing
