#include "station/base/configuration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "platform/profile/profile.h"
#include "platform/registry/registry_settings.h"
#include "tests/support/fake_front_end.h"
#include "tests/support/temp_home.h"

namespace orvan {
namespace {

using testing::FakePrompter;
using testing::FakeSessionLog;
using testing::TempHome;

const InstallationSettings kInstallation{"central.example.invalid:9734", "elevenchars", true};

std::string Key(const std::string& file, const char* key) {
  return profile::GetString(file, kConfigurationSection, key, "<missing>", 128);
}

class Configuration : public ::testing::Test {
 protected:
  void SetUp() override { home_.ApplyToThisProcess(); }
  std::string Hive() const { return home_.orvan_config() + "/registry.reg"; }
  void SetDataDir(const std::string& data_dir) {
    home_.WriteFile("config/orvan/registry.reg",
                    "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Kestrane Corp\\Orvan\\Orvanwatch]\n\"DataDir\"=\"" +
                        data_dir + "\"\n");
  }

  TempHome home_;
  FakeSessionLog log_;
  FakePrompter prompter_;
};

TEST_F(Configuration, FirstStartCreatesTheKeyAndAPrivateDefaultFile) {
  const std::string path = LocateConfiguration(Hive());
  EXPECT_EQ(path, "orvan.ini");
  RegistrySettings registry(Hive());
  EXPECT_TRUE(registry.OpenKey(kStationKey, false)) << "the station key is created";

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
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_TRUE(log_.lines().empty());

  // The second start finds it and asks nothing.
  EXPECT_EQ(CheckConfiguration(path, log_, prompter_, kInstallation), "localhost");
  EXPECT_EQ(prompter_.messages.size(), 1u);
}

TEST_F(Configuration, MissingBindAddressIsLoggedAndSetToLocalhost) {
  const std::string file = home_.WriteFile("config/orvan/orvan.ini", "[ORVAN]\nServerCount=0\n");
  EXPECT_EQ(CheckConfiguration("orvan.ini", log_, prompter_, kInstallation), "localhost");
  EXPECT_TRUE(prompter_.messages.empty());
  EXPECT_EQ(log_.lines(), std::vector<std::string>{"Interface to bind to wasn't found, setting to localhost."});
  EXPECT_EQ(Key(file, "BindToIPAddress"), "localhost");
  EXPECT_EQ(Key(file, "ServerCount"), "0");
}

TEST_F(Configuration, MissingServerCountBecomesZeroAndTheBindAddressIsKept) {
  const std::string file = home_.WriteFile("config/orvan/orvan.ini", "[orvan]\nbindtoipaddress = 127.0.0.9\n");
  EXPECT_EQ(CheckConfiguration("orvan.ini", log_, prompter_, kInstallation), "127.0.0.9");
  EXPECT_EQ(Key(file, "ServerCount"), "0");
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(Configuration, DataDirIsJoinedWithoutASeparator) {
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
  EXPECT_EQ(CheckConfiguration(path, log_, prompter_, kInstallation), "");
  EXPECT_EQ(prompter_.messages.size(), 1u);
  EXPECT_TRUE(log_.Contains("Interface to bind to wasn't found, setting to localhost."));
}

TEST_F(Configuration, WithoutInstallationSettingsNoServerIsConfigured) {
  EXPECT_EQ(CheckConfiguration("orvan.ini", log_, prompter_, InstallationSettings{}), "localhost");
  const std::string file = home_.orvan_config() + "/orvan.ini";
  EXPECT_EQ(Key(file, "ServerCount"), "0");
  EXPECT_EQ(Key(file, "ServerEntry0"), "<missing>");
  EXPECT_TRUE(log_.Contains("Installation settings not found; no default central processor configured."));
}

TEST_F(Configuration, InstallationSettingsComeFromTheUsersFolderFirst) {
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
    const InstallationSettings settings = LoadInstallationSettings(home_.root() + "/program", &unreadable);
    EXPECT_FALSE(settings.found) << c.label;
    EXPECT_EQ(unreadable, users) << c.label;
    EXPECT_EQ(settings.default_server_entry, "") << c.label;
  }
  std::filesystem::remove_all(users);
  std::string unreadable;
  const InstallationSettings settings = LoadInstallationSettings(home_.root() + "/program", &unreadable);
  EXPECT_TRUE(settings.found);
  EXPECT_EQ(unreadable, "");
  EXPECT_EQ(settings.default_server_entry, "other:9734");
}

}  // namespace
}  // namespace orvan
