// What "cmake --install" lays out, used the way an installed system is: the
// station run from the install tree on the simulated card, a display program
// built with "pkg-config zephrin" against the installed library, the service
// unit checked by systemd-analyze, and the manual pages rendered by man.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/loopback.h"
#include "tests/support/temp_home.h"

namespace orvan::testing {
namespace {

using Stream = ChildProcess::Stream;

// Runs a shell command line; its exit status, with output kept in *output.
int Shell(const std::string& command, std::string* output = nullptr) {
  // The scratch directory is fresh for each call; stdout and stderr both go to one file, read back
  // only when output is wanted. A shell that did not exit normally, for example one killed by a
  // signal, gives -1.
  TempHome scratch;
  const std::string log = scratch.root() + "/output";
  const int status = std::system((command + " > " + log + " 2>&1").c_str());
  if (output != nullptr) *output = ReadWholeFile(log);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One install into a DESTDIR under a temporary home serves every test. SetUp asserts on its
// status, so if the install failed each test stops with the install log instead of reporting
// missing files.
class InstalledSystem : public ::testing::Test {
 protected:
  // One installation for every test of this program.
  static void SetUpTestSuite() {
    // home_ is created with new and deleted in TearDownTestSuite, so the install tree stays on
    // disk across all tests of the suite.
    home_ = new TempHome;
    root_ = home_->root() + "/root";
    // DESTDIR puts every installed path under root_, which Installed undoes; CMAKE_COMMAND and
    // ORVAN_BINARY_DIR are string literals joined to the text at compile time.
    install_status_ = Shell("DESTDIR=" + root_ + " " CMAKE_COMMAND " --install " ORVAN_BINARY_DIR, &install_log_);
  }
  static void TearDownTestSuite() {
    delete home_;
    home_ = nullptr;
  }
  void SetUp() override { ASSERT_EQ(install_status_, 0) << install_log_; }

  // Maps a path as the package would install it into the install tree, for example "/usr/bin/x" to
  // root_ followed by "/usr/bin/x".
  static std::string Installed(const std::string& absolute_path) { return root_ + absolute_path; }

  static inline TempHome* home_ = nullptr;
  static inline std::string root_;
  static inline int install_status_ = -1;
  static inline std::string install_log_;
};

TEST_F(InstalledSystem, LaysOutACompleteSystem) {
  struct Entry {
    std::string path;
    unsigned mode;  // permission bits expected
  } entries[] = {
      {BINDIR "/orvanwatch", 0755},
      {BINDIR "/orvan-central-processor", 0755},
      {BINDIR "/zephrin_display", 0755},
      {LIBDIR "/libzephrin.so.1", 0644},  // Debian keeps shared libraries not executable
      {LIBDIR "/libzephrin.so", 0644},
      {LIBDIR "/pkgconfig/zephrin.pc", 0644},
      {INCLUDEDIR "/zephrin.h", 0644},
      {SYSCONFDIR "/orvan/installation.ini", 0644},
      {SYSCONFDIR "/xdg/autostart/orvanwatch.desktop", 0644},
      {PREFIX "/lib/systemd/system/orvanwatch.service", 0644},
      {PREFIX "/lib/udev/rules.d/60-orvan-skyrana.rules", 0644},
      {PREFIX "/lib/sysusers.d/orvan.conf", 0644},
      {DATADIR "/applications/orvanwatch.desktop", 0644},
      {DATADIR "/icons/hicolor/scalable/apps/orvanwatch.svg", 0644},
      {DATADIR "/icons/hicolor/16x16/apps/orvanwatch.png", 0644},
      {DATADIR "/icons/hicolor/48x48/apps/orvanwatch.png", 0644},
      {DATADIR "/icons/hicolor/256x256/apps/orvanwatch.png", 0644},
      {MANDIR "/man1/orvanwatch.1.gz", 0644},
      {MANDIR "/man1/orvan-central-processor.1.gz", 0644},
      {MANDIR "/man1/zephrin_display.1.gz", 0644},
      {MANDIR "/man3/libzephrin.3.gz", 0644},
  };
  // stat follows symbolic links, so an unversioned library name that is a link is checked by its
  // target's mode; masking with 0777 compares only the permission bits, leaving out the file type
  // and setuid, setgid and sticky bits.
  for (const auto& entry : entries) {
    struct stat info {};
    ASSERT_EQ(::stat(Installed(entry.path).c_str(), &info), 0) << entry.path << " missing\n" << install_log_;
    EXPECT_EQ(info.st_mode & 0777, entry.mode) << entry.path;
  }

  const std::string unit = ReadWholeFile(Installed(PREFIX "/lib/systemd/system/orvanwatch.service"));
  // The leading and trailing line feeds make the whole ExecStart line match, arguments included.
  EXPECT_NE(unit.find("\nExecStart=" BINDIR "/orvanwatch --headless\n"), std::string::npos) << unit;
  const std::string autostart = ReadWholeFile(Installed(SYSCONFDIR "/xdg/autostart/orvanwatch.desktop"));
  EXPECT_NE(autostart.find("\nHidden=true\n"), std::string::npos) << "off until a user opts in";
  const std::string png = ReadWholeFile(Installed(DATADIR "/icons/hicolor/48x48/apps/orvanwatch.png"));
  // A PNG file starts with one non-text byte and then "PNG", so bytes 1 to 3 tell a real image
  // from a text placeholder.
  EXPECT_EQ(png.substr(1, 3), "PNG");
  // The validator is optional, and its output must also be empty, so a warning fails even when the
  // exit status is 0.
  if (Shell("command -v desktop-file-validate") == 0) {
    for (const std::string entry : {DATADIR "/applications/orvanwatch.desktop", SYSCONFDIR "/xdg/autostart/orvanwatch.desktop"}) {
      std::string output;
      EXPECT_EQ(Shell("desktop-file-validate " + Installed(entry), &output), 0) << entry << "\n" << output;
      EXPECT_EQ(output, "") << entry;
    }
  }
}

// The installed unit names the program by its packaged path, which does not exist on the build
// host, so a copy with ExecStart pointing into the install tree is verified instead.
TEST_F(InstalledSystem, ServiceUnitPassesSystemdAnalyzeVerify) {
  if (Shell("command -v systemd-analyze") != 0) GTEST_SKIP() << "no systemd-analyze here";
  // The unit names the program where the package puts it; point it into the
  // install tree, and man at the installed pages for its Documentation=.
  const std::string unit = home_->root() + "/orvanwatch.service";
  std::string text = ReadWholeFile(Installed(PREFIX "/lib/systemd/system/orvanwatch.service"));
  const std::string exec = "\nExecStart=" BINDIR "/";
  ASSERT_NE(text.find(exec), std::string::npos) << text;
  text.replace(text.find(exec), exec.size(), "\nExecStart=" + Installed(BINDIR) + "/");
  home_->WriteFile("orvanwatch.service", text);
  std::string output;
  EXPECT_EQ(Shell("MANPATH=" + Installed(MANDIR) + " systemd-analyze verify " + unit, &output), 0) << output;
  EXPECT_EQ(output, "") << "no warnings";

  // A faulty unit is caught, so the check above means something.
  std::string faulty_output;
  // 12 is the length of "\nType=notify"; the misspelt type must make verify name the service type.
  // Its exit status is not checked, only its message.
  text.replace(text.find("\nType=notify"), 12, "\nType=notfy");
  home_->WriteFile("orvanwatch.service", text);
  Shell("MANPATH=" + Installed(MANDIR) + " systemd-analyze verify " + unit, &faulty_output);
  EXPECT_NE(faulty_output.find("service type"), std::string::npos) << faulty_output;
}

// Each page is rendered twice: once only to collect warnings, once to check that it has NAME and
// SEE ALSO sections.
TEST_F(InstalledSystem, ManualPagesRenderWithoutWarnings) {
  for (const char* page : {"/man1/orvanwatch.1.gz", "/man1/orvan-central-processor.1.gz",
                           "/man1/zephrin_display.1.gz", "/man3/libzephrin.3.gz"}) {
    const std::string path = Installed(std::string(MANDIR) + page);
    std::string warnings;
    // Inside the parentheses the rendered page goes to /dev/null, so Shell captures only what man
    // writes to stderr.
    EXPECT_EQ(Shell("(MANWIDTH=80 man --warnings=all -l " + path + " > /dev/null)", &warnings), 0) << page;
    EXPECT_EQ(warnings, "") << page;
    std::string text;
    EXPECT_EQ(Shell("MANWIDTH=80 man -l " + path, &text), 0) << page;
    EXPECT_NE(text.find("NAME"), std::string::npos) << page << "\n" << text;
    EXPECT_NE(text.find("SEE ALSO"), std::string::npos) << page << "\n" << text;
  }
  // Every export of the library is in its page.
  std::string library;
  // A width of 200 keeps each prototype on one line, so the search for the name and its "(" can
  // match.
  Shell("MANWIDTH=200 man -l " + Installed(std::string(MANDIR) + "/man3/libzephrin.3.gz"), &library);
  const std::string header = ReadWholeFile(Installed(INCLUDEDIR "/zephrin.h"));
  int exports = 0;
  // Every "ZEPHRIN_API " is followed to the next "Zephrin_" and the name runs up to "(", for
  // example "ZEPHRIN_API int Zephrin_Open(" gives "Zephrin_Open"; searching again from at + 1
  // moves past the current match.
  for (std::size_t at = header.find("ZEPHRIN_API "); at != std::string::npos; at = header.find("ZEPHRIN_API ", at + 1)) {
    const std::size_t name = header.find("Zephrin_", at);
    const std::string export_name = header.substr(name, header.find('(', name) - name);
    if (export_name.find(' ') != std::string::npos) continue;  // the macro's own definition
    ++exports;
    EXPECT_NE(library.find(export_name + "("), std::string::npos) << export_name;
  }
  // Adding or removing an export means updating this count as well as the manual page.
  EXPECT_EQ(exports, 11);
}

TEST_F(InstalledSystem, InstalledStationServesAProgramBuiltOnTheInstalledLibrary) {
  TempHome home;
  const std::string address = UniqueLoopbackAddress();
  // The station reads its settings from the temporary home through home.Environment(), and the
  // unique loopback address keeps it apart from other tests running at the same time.
  home.WriteFile("config/orvan/orvan.ini", "[ORVAN]\nBindToIPAddress=" + address + "\nServerCount=0\n");
  const std::string profile = home.WriteFile("card.ini", "[SimulatedCard]\nStrikeIntervalMs=150\n");
  ChildProcess station({Installed(BINDIR "/orvanwatch"), "--headless", "--simulated-card=" + profile},
                       home.Environment());
  ASSERT_TRUE(station.WaitForLine(Stream::Out, "Listening for display clients on " + address))
      << station.Transcript();
  // The client starts only after the station is listening (stdout) and has reported its detector
  // (stderr).
  ASSERT_TRUE(station.WaitForLine(Stream::Err, "Detector Number: 1")) << station.Transcript();

  // The skip comes after the station checks, so a sanitized build still proves the installed
  // station starts.
  if (ORVAN_SANITIZED) GTEST_SKIP() << "a program outside this build has no sanitizer runtime";
  const std::string program = home.root() + "/installed_client";
  // Only what pkg-config says of the installed library: no path of the tree.
  std::string compile_log;
  // The compile uses only the flags pkg-config reports for the installed zephrin.pc; the $( ) is
  // expanded by the shell that Shell starts.
  ASSERT_EQ(Shell("export PKG_CONFIG_PATH=" + Installed(LIBDIR "/pkgconfig") + "; " CXX_COMPILER " -std=c++17 -o " + program +
                    " " INSTALLED_CLIENT_SOURCE " $(" PKG_CONFIG " --cflags --libs zephrin)",
                &compile_log),
            0)
      << compile_log;
  // LD_LIBRARY_PATH lets the client load the installed shared library at run time; 9736 is passed
  // as its second argument.
  ChildProcess client({program, address, "9736"}, home.Environment({"LD_LIBRARY_PATH=" + Installed(LIBDIR)}));
  EXPECT_TRUE(client.WaitForLine(Stream::Out, "open 1")) << client.Transcript();
  // A strike line is expected within 30 s while the simulated card strikes every 150 ms.
  EXPECT_TRUE(client.WaitForLine(Stream::Out, "strike ", 30s)) << client.Transcript();
  EXPECT_EQ(client.Wait(30s), 0) << client.Transcript();
  std::string linked;
  // ldd must resolve the library to the copy in the install tree, not to any other copy on the
  // system.
  Shell("LD_LIBRARY_PATH=" + Installed(LIBDIR) + " ldd " + program, &linked);
  EXPECT_NE(linked.find(Installed(LIBDIR "/libzephrin.so.1")), std::string::npos) << linked;

  // SIGTERM must end the station with status 0 within 15 s.
  station.Signal(SIGTERM);
  EXPECT_EQ(station.Wait(15s), 0) << station.Transcript();
}

}  // namespace
}  // namespace orvan::testing
