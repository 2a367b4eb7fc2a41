/*
 * Tests how the station finds and repairs its configuration. LocateConfiguration derives the
 * orvan.ini path from the DataDir value in the hive file. CheckConfiguration reads or creates that
 * file, fills missing keys and returns the address to bind to. CheckRegistryFile tidies and
 * reports on the hive, and LoadInstallationSettings supplies the default server. Each test runs in
 * a fresh TempHome applied in SetUp, with fake log and prompter objects recording what the
 * operator would see.
 */
#include "station/base/configuration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include <filesystem>
#include <functional>

#include "platform/profile/profile.h"
#include "platform/registry/hive_format.h"
#include "platform/registry/registry_settings.h"
#include "tests/support/fake_front_end.h"
#include "tests/support/temp_home.h"

namespace orvan {
namespace {

using testing::FakePrompter;
using testing::FakeSessionLog;
using testing::TempHome;

// Found settings with a server entry and password, written as the defaults into any newly created
// file.
const InstallationSettings kInstallation{"central.example.invalid:9734", "elevenchars", true};

// Answers <missing> when the key is absent, so tests can tell an absent key from an empty one.
std::string Key(const std::string& file, const char* key) {
  return profile::GetString(file, kConfigurationSection, key, "<missing>", 128);
}

class Configuration : public ::testing::Test {
 protected:
  // Applies the temporary home before each test so relative names like orvan.ini resolve inside
  // home_'s config folder.
  void SetUp() override { home_.ApplyToThisProcess(); }
  std::string Hive() const { return home_.orvan_config() + "/registry.reg"; }
  // Overwrites the whole hive with REGEDIT4 text holding only DataDir under the station key, so
  // each call replaces the previous value.
  void SetDataDir(const std::string& data_dir) {
    home_.WriteFile("config/orvan/registry.reg",
                    "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Kestrane Corp\\Orvan\\Orvanwatch]\n\"DataDir\"=\"" +
                        data_dir + "\"\n");
  }

  // Counts log lines containing part, so a message can be required exactly once.
  std::size_t LinesWith(const std::string& part) const {
    std::size_t count = 0;
    for (const std::string& line : log_.lines()) count += line.find(part) != std::string::npos ? 1 : 0;
    return count;
  }
  // Lists the config folder sorted by name, so leftovers such as temporary files show up whatever
  // the directory order.
  std::vector<std::string> testing_entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(home_.orvan_config())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempHome home_;
  FakeSessionLog log_;
  FakePrompter prompter_;
};

TEST_F(Configuration, FirstStartCreatesTheKeyAndAPrivateDefaultFile) {
  // With no DataDir in the hive the path is the bare file name, and the lookup creates the station
  // key.
  const std::string path = LocateConfiguration(Hive());
  EXPECT_EQ(path, "orvan.ini");
  RegistrySettings registry(Hive());
  EXPECT_TRUE(registry.OpenKey(kStationKey, false)) << "the station key is created";

  // A missing file prompts once with an error and is created with the installation defaults, bound
  // to localhost.
  EXPECT_EQ(CheckConfiguration(path, log_, prompter_, kInstallation), "localhost");
  ASSERT_EQ(prompter_.messages.size(), 1u);
  EXPECT_EQ(prompter_.messages[0].text,
            "Unable to locate the Orvan Detector configuration file.  A new default one will be created.");
  EXPECT_EQ(prompter_.messages[0].caption, "Kestrane Orvan Detector");
  EXPECT_EQ(prompter_.messages[0].icon, Prompter::Icon::Error);

  const std::string file = home_.orvan_config() + "/orvan.ini";
  EXPECT_EQ(Key(file, "BindToIPAddress"), "localhost");
  EXPECT_EQ(Key(file, "ServerCount"), "1");
  EXPECT_EQ(Key(file, "ServerEntry0"), "central.example.invalid:9734");
  EXPECT_EQ(Key(file, "ServerPassword0"), "elevenchars");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // Only the owner may read and write, since the file holds the server password.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_TRUE(log_.lines().empty());

  // The second start finds it and asks nothing.
  EXPECT_EQ(CheckConfiguration(path, log_, prompter_, kInstallation), "localhost");
  EXPECT_EQ(prompter_.messages.size(), 1u);
}

TEST_F(Configuration, MissingBindAddressIsLoggedAndSetToLocalhost) {
  // The missing bind address is logged and written as localhost, while existing keys keep their
  // values.
  const std::string file = home_.WriteFile("config/orvan/orvan.ini", "[ORVAN]\nServerCount=0\n");
  EXPECT_EQ(CheckConfiguration("orvan.ini", log_, prompter_, kInstallation), "localhost");
  EXPECT_TRUE(prompter_.messages.empty());
  EXPECT_EQ(log_.lines(), std::vector<std::string>{"Interface to bind to wasn't found, setting to localhost."});
  EXPECT_EQ(Key(file, "BindToIPAddress"), "localhost");
  EXPECT_EQ(Key(file, "ServerCount"), "0");
}

TEST_F(Configuration, MissingServerCountBecomesZeroAndTheBindAddressIsKept) {
  // A lower-case section and key with spaces around = are still found, so lookups ignore case and
  // surrounding spaces.
  const std::string file = home_.WriteFile("config/orvan/orvan.ini", "[orvan]\nbindtoipaddress = 127.0.0.9\n");
  EXPECT_EQ(CheckConfiguration("orvan.ini", log_, prompter_, kInstallation), "127.0.0.9");
  EXPECT_EQ(Key(file, "ServerCount"), "0");
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(Configuration, DataDirIsJoinedWithoutASeparator) {
  // DataDir and the file name are concatenated as they stand, so /Data gives /Dataorvan.ini.
  struct Case {
    const char* label;
    std::string data_dir;
    std::string expected;
  } cases[] = {
      {"a folder with its slash", home_.root() + "/data/", home_.root() + "/data/orvan.ini"},
      {"no trailing slash runs on", home_.root() + "/Data", home_.root() + "/Dataorvan.ini"},
  };
  for (const auto& c : cases) {
    SetDataDir(c.data_dir);
    EXPECT_EQ(LocateConfiguration(Hive()), c.expected) << c.label;
  }
}

TEST_F(Configuration, DataDirThatPointsNowhereGivesAnEmptyBindAddressNotACrash) {
  // Below a regular file no folder can be made, not even by root.
  home_.WriteFile("blocker", "x");
  SetDataDir(home_.root() + "/blocker/");
  const std::string path = LocateConfiguration(Hive());
  // The file cannot be created below the blocker, so after one prompt the bind address comes back
  // empty.
  EXPECT_EQ(CheckConfiguration(path, log_, prompter_, kInstallation), "");
  EXPECT_EQ(prompter_.messages.size(), 1u);
  EXPECT_TRUE(log_.Contains("Interface to bind to wasn't found, setting to localhost."));
  // The failed write is told, once, with its reason.
  EXPECT_EQ(LinesWith("Unable to write the configuration file " + path + ": "), 1u);
}

// An orvan.ini that is there but cannot be read is never taken for a missing
// one: nothing is written over it and the operator learns why.
TEST_F(Configuration, ExistingFileThatCannotBeReadIsKeptAndTheReasonTold) {
  // Each case turns orvan.ini into something other than a readable file: a folder, a pipe, or a
  // link to a folder.
  const std::string file = home_.orvan_config() + "/orvan.ini";
  const struct {
    const char* label;
    std::function<void()> make;
    const char* reason;
    std::filesystem::file_type left;
  } cases[] = {
      {"a folder", [&] { ::mkdir(file.c_str(), 0700); }, "it is a folder", std::filesystem::file_type::directory},
      {"a pipe", [&] { ::mkfifo(file.c_str(), 0600); }, "it is not a regular file", std::filesystem::file_type::fifo},
      {"a link to a folder", [&] { (void)!::symlink(home_.root().c_str(), file.c_str()); }, "it is a folder",
       std::filesystem::file_type::symlink},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Removes what the previous case left; each case also gets its own log and prompter, so
    // message counts start at zero.
    std::filesystem::remove(file);
    c.make();
    FakeSessionLog log;
    FakePrompter prompter;
    EXPECT_EQ(CheckConfiguration("orvan.ini", log, prompter, kInstallation), "localhost");
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text.find("A new default one will be created."), std::string::npos);
    EXPECT_NE(prompter.messages[0].text.find(c.reason), std::string::npos) << prompter.messages[0].text;
    EXPECT_NE(prompter.messages[0].text.find("kept as it is"), std::string::npos);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Unable to read the configuration file " + file + " (" +
                                                    c.reason + "); it is kept as it is. Display clients are "
                                                    "served on localhost."});
    // symlink_status does not follow links, so the link case checks that the link itself survived.
    EXPECT_EQ(std::filesystem::symlink_status(file).type(), c.left) << "left as it was";
    // No temporary file may be left beside the kept entry.
    EXPECT_EQ(testing_entries(), std::vector<std::string>({"orvan.ini"}));
  }
}

TEST_F(Configuration, StaleTemporaryFilesAreRemovedAtStartAndTold) {
  const std::string file = home_.WriteFile("config/orvan/orvan.ini", "[ORVAN]\nBindToIPAddress=127.0.0.9\nServerCount=0\n");
  // The two leftovers with six-character suffixes are removed and counted; .notours is kept.
  home_.WriteFile("config/orvan/.orvan.ini.k3Jd9Q", "[ORVAN]\nBindToIPAddress=half");
  home_.WriteFile("config/orvan/.orvan.ini.Pq81zz", "");
  home_.WriteFile("config/orvan/.orvan.ini.notours", "kept");
  EXPECT_EQ(CheckConfiguration("orvan.ini", log_, prompter_, kInstallation), "127.0.0.9");
  EXPECT_EQ(log_.lines(), std::vector<std::string>{"Removed 2 temporary files left beside " + file +
                                                   " by an earlier run."});
  EXPECT_EQ(testing_entries(), std::vector<std::string>({".orvan.ini.notours", "orvan.ini"}));
}

TEST_F(Configuration, SymbolicLinkIsNeitherReplacedNorWrittenThrough) {
  // The link target stands for a file the station must never touch; its content is checked
  // unchanged at the end.
  const std::string target = home_.WriteFile("elsewhere/secret", "root:x:0:0::/root:/bin/sh\n");
  const std::string file = home_.orvan_config() + "/orvan.ini";
  ASSERT_EQ(::symlink(target.c_str(), file.c_str()), 0);
  // The target is readable, so no prompt appears; it holds no bind address, and the write is
  // refused because of the link, leaving the result empty.
  EXPECT_EQ(CheckConfiguration("orvan.ini", log_, prompter_, kInstallation), "");
  EXPECT_TRUE(prompter_.messages.empty()) << "the file is there and readable";
  EXPECT_EQ(LinesWith("Unable to write the configuration file " + file +
                      ": it is a symbolic link, which the station never replaces."),
            1u);
  EXPECT_TRUE(std::filesystem::is_symlink(file));
  EXPECT_EQ(testing::ReadWholeFile(target), "root:x:0:0::/root:/bin/sh\n");
}

TEST_F(Configuration, DamagedRegistryFileIsKeptAsideAndTold) {
  const std::string hive = Hive();
  // The hive is written as UTF-16LE with a byte order mark, which cannot be read whole, yet its
  // one DataDir value is still recovered.
  const std::string utf16 =
      "\xff\xfe" + Utf8ToUtf16Le("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\" + std::string(kStationKey) +
                                 "]\r\n\"DataDir\"=\"" + home_.root() + "/data/\"\r\n");
  home_.WriteFile("config/orvan/registry.reg", utf16);
  // A leftover temporary file beside the hive is removed and counted in the first line.
  home_.WriteFile("config/orvan/.registry.reg.a1B2c3", "left by a crash");
  const std::vector<std::string> lines = CheckRegistryFile(hive);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Removed 1 temporary file left beside " + hive + " by an earlier run.");
  const std::string start = "The registry file " + hive + " could not be read whole (UTF-16 text); it is kept as " +
                            hive + ".damaged-";
  EXPECT_EQ(lines[1].rfind(start, 0), 0u) << lines[1];
  EXPECT_NE(lines[1].find("; the 1 value that could be read is in use."), std::string::npos) << lines[1];
  // "kept as " is 8 characters, so kept_at points at the saved path, which runs up to "; the".
  const std::size_t kept_at = lines[1].find("kept as ") + 8;
  const std::string kept = lines[1].substr(kept_at, lines[1].find("; the") - kept_at);
  EXPECT_EQ(testing::ReadWholeFile(kept), utf16);
  // After the check the hive reads cleanly and DataDir still yields the data folder path.
  EXPECT_EQ(LocateConfiguration(hive), home_.root() + "/data/orvan.ini") << "DataDir is not lost";
  EXPECT_TRUE(CheckRegistryFile(hive).empty()) << "told once: the file is sound now";
}

TEST_F(Configuration, WithoutInstallationSettingsNoServerIsConfigured) {
  // Default-constructed settings are not found, so the new file gets ServerCount 0 and the log
  // says so.
  EXPECT_EQ(CheckConfiguration("orvan.ini", log_, prompter_, InstallationSettings{}), "localhost");
  const std::string file = home_.orvan_config() + "/orvan.ini";
  EXPECT_EQ(Key(file, "ServerCount"), "0");
  EXPECT_EQ(Key(file, "ServerEntry0"), "<missing>");
  EXPECT_TRUE(log_.Contains("Installation settings not found; no default central processor configured."));
}

TEST_F(Configuration, InstallationSettingsComeFromTheUsersFolderFirst) {
  // Both the user's config folder and the program folder hold a file; the user's values win.
  home_.WriteFile("config/orvan/installation.ini",
                  "[Installation]\nDefaultServerEntry=cp.example.invalid:9734\nDefaultServerPassword=abcdefghijk\n");
  home_.WriteFile("program/installation.ini",
                  "[Installation]\nDefaultServerEntry=other:9734\nDefaultServerPassword=zzzzzzzzzzz\n");
  const InstallationSettings settings = LoadInstallationSettings(home_.root() + "/program");
  EXPECT_TRUE(settings.found);
  EXPECT_EQ(settings.default_server_entry, "cp.example.invalid:9734");
  EXPECT_EQ(settings.default_server_password, "abcdefghijk");
}

TEST_F(Configuration, AnInstallationFileThatCannotBeReadStopsTheSearch) {
  home_.WriteFile("program/installation.ini",
                  "[Installation]\nDefaultServerEntry=other:9734\nDefaultServerPassword=zzzzzzzzzzz\n");
  const std::string users = home_.orvan_config() + "/installation.ini";
  struct Case {
    const char* label;
    std::function<void()> spoil;
  } cases[] = {
      // A folder and a dangling link stand in for a file without read rights,
      // which root (who runs these tests in CI) could read all the same.
      {"a folder", [&] { std::filesystem::create_directories(users); }},
      {"a dangling link", [&] { std::filesystem::create_symlink(home_.root() + "/nowhere.ini", users); }},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(users);
    c.spoil();
    std::string unreadable;
    // A user file that exists but cannot be read ends the search without falling back to the
    // program folder, and its path is reported through unreadable.
    const InstallationSettings settings = LoadInstallationSettings(home_.root() + "/program", &unreadable);
    EXPECT_FALSE(settings.found) << c.label;
    EXPECT_EQ(unreadable, users) << c.label;
    EXPECT_EQ(settings.default_server_entry, "") << c.label;
  }
  // With the user file gone, the program folder's settings are used and nothing is reported.
  std::filesystem::remove_all(users);
  std::string unreadable;
  const InstallationSettings settings = LoadInstallationSettings(home_.root() + "/program", &unreadable);
  EXPECT_TRUE(settings.found);
  EXPECT_EQ(unreadable, "");
  EXPECT_EQ(settings.default_server_entry, "other:9734");
}

}  // namespace
}  // namespace orvan
