/*
 * Checks RegistrySettings, a registry-style settings API kept in a REGEDIT4 text hive file, and
 * HiveFile::Check. A RegistrySettings object holds a root, a key path and a last error. SetRoot
 * and OpenKey choose where later ValueType, ReadText, ReadNumber, WriteNumber and WriteFlag act,
 * and those calls see the file as it is now: tests rewrite the file between calls and the next
 * call sees the change. Writes take a lock file beside the hive, rewrite it through a temporary
 * file, keep its mode and owner and refuse to replace a link. Tests cover two writing processes, a
 * full disk, a crash mid-write, and damaged hives, which are kept aside whole before a rewrite.
 */
#include "platform/registry/registry_settings.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/registry/hive_file.h"
#include "platform/registry/hive_format.h"
#include "tests/platform_profile/file_test_support.h"

namespace orvan {
namespace {

using orvan::testing::FileMode;
using orvan::testing::FolderEntries;
using orvan::testing::ReadFile;
using orvan::testing::ScratchFolder;
using orvan::testing::WriteFile;

// Key paths without the root, as OpenKey takes them; the root comes from SetRoot.
constexpr char kStationKey[] = "Software\\Kestrane Corp\\Orvan\\Orvanwatch";
constexpr char kStrikeKey[] = "Software\\Kestrane Corp\\SkyranaPCI\\StrikeProcessing";
// Root codes as SetRoot takes and root() returns them.
constexpr std::uint32_t kCurrentUser = static_cast<std::uint32_t>(RegistryRoot::CurrentUser);
constexpr std::uint32_t kLocalMachine = static_cast<std::uint32_t>(RegistryRoot::LocalMachine);

// Each test gets a fresh scratch folder and a hive path inside its config subfolder.
class RegistrySettingsTest : public ::testing::Test {
 protected:
  ScratchFolder scratch_;
  // Initialized from scratch_, so scratch_ must stay declared first: members are built in
  // declaration order.
  std::string hive_ = scratch_ / "config/orvan/registry.reg";
};

TEST_F(RegistrySettingsTest, DefaultHiveFollowsTheConfigFolder) {
  ::setenv("XDG_CONFIG_HOME", "/xdg", 1);
  // DefaultHivePath reads the environment on each call, so setting and unsetting the variable
  // changes its answer at once.
  EXPECT_EQ(DefaultHivePath(), "/xdg/orvan/registry.reg");
  ::unsetenv("XDG_CONFIG_HOME");
  // With no XDG_CONFIG_HOME the hive goes under .config in the home folder, which the scratch
  // folder places at its home subfolder.
  EXPECT_EQ(DefaultHivePath(), scratch_.path() + "/home/.config/orvan/registry.reg");
}

// A fresh object is on the current user's root, at the root key itself (empty path), with no
// error.
TEST_F(RegistrySettingsTest, StartsOnCurrentUserWithNoKey) {
  RegistrySettings settings(hive_);
  EXPECT_EQ(settings.root(), kCurrentUser);
  EXPECT_EQ(settings.key_path(), "");
  EXPECT_EQ(settings.last_error(), kErrorSuccess);
}

// The first block creates the key under the local machine root only and closes its writer. Four
// root codes are accepted; every other code is refused and the previous root stays. The last two
// opens show the root is part of every key lookup.
TEST_F(RegistrySettingsTest, InvalidRootIsRefusedAndThePreviousRootStays) {
  {
    RegistrySettings writer(hive_);
    ASSERT_TRUE(writer.SetRoot(kLocalMachine));
    ASSERT_TRUE(writer.OpenKey(kStrikeKey, true));
  }
  RegistrySettings settings(hive_);
  for (std::uint32_t root : {0x80000000u, 0x80000001u, 0x80000002u, 0x80000003u}) {
    EXPECT_TRUE(settings.SetRoot(root));
    EXPECT_EQ(settings.root(), root);
  }
  ASSERT_TRUE(settings.SetRoot(kLocalMachine));
  for (std::uint32_t bad : {0u, 1u, 0x80000004u /* current config */, 0x80000005u, 0x7fffffffu, 0xffffffffu}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(settings.SetRoot(bad));
    EXPECT_EQ(settings.root(), kLocalMachine);
  }
  EXPECT_TRUE(settings.OpenKey(kStrikeKey, false));

  ASSERT_TRUE(settings.SetRoot(kCurrentUser));
  EXPECT_FALSE(settings.OpenKey(kStrikeKey, false)) << "the key exists only under HKEY_LOCAL_MACHINE";
}

// Opening without create fails with kErrorFileNotFound, keeps the previous key path and leaves the
// disk untouched; with create the key line is written to the hive at once.
TEST_F(RegistrySettingsTest, OpenKeyWithoutCreateFailsOnAMissingKey) {
  RegistrySettings settings(hive_);
  EXPECT_FALSE(settings.OpenKey(kStationKey, false));
  EXPECT_EQ(settings.last_error(), kErrorFileNotFound);
  EXPECT_EQ(settings.key_path(), "");
  EXPECT_FALSE(std::filesystem::exists(hive_)) << "a failed open must not create the hive";

  ASSERT_TRUE(settings.OpenKey(kStationKey, true));
  EXPECT_EQ(settings.last_error(), kErrorSuccess);
  EXPECT_EQ(settings.key_path(), kStationKey);
  EXPECT_NE(ReadFile(hive_).find("[HKEY_CURRENT_USER\\Software\\Kestrane Corp\\Orvan\\Orvanwatch]\n"),
            std::string::npos);

  RegistrySettings other(hive_);
  // Key lookups ignore case and accept whole-segment parents of a listed key, but not a path
  // ending inside a segment.
  EXPECT_TRUE(other.OpenKey("software\\KESTRANE CORP\\orvan\\orvanwatch", false));
  EXPECT_TRUE(other.OpenKey("Software\\Kestrane Corp", false)) << "parents of a key exist";
  EXPECT_FALSE(other.OpenKey("Software\\Kestrane", false));
  EXPECT_EQ(other.last_error(), kErrorFileNotFound);
  EXPECT_EQ(other.key_path(), "Software\\Kestrane Corp") << "a failed open keeps the previous key";

  // The empty path opens the root key itself and succeeds without any key line for it.
  EXPECT_TRUE(other.OpenKey("", false));
  EXPECT_EQ(other.key_path(), "");
  // An empty segment is refused even when creating.
  EXPECT_FALSE(other.OpenKey("Software\\\\Kestrane Corp", true));
  EXPECT_NE(other.last_error(), kErrorSuccess);
}

// Creating the hive creates the missing folders private to the owner (0700), makes the hive and
// its lock file 0600, and starts the file with the REGEDIT4 header.
TEST_F(RegistrySettingsTest, CreatedHiveIsPrivate) {
  RegistrySettings settings(hive_);
  ASSERT_TRUE(settings.OpenKey(kStationKey, true));
  EXPECT_EQ(FileMode(hive_), 0600u);
  EXPECT_EQ(FileMode(scratch_ / "config"), 0700u);
  EXPECT_EQ(FileMode(scratch_ / "config/orvan"), 0700u);
  EXPECT_EQ(FileMode(hive_ + ".lock"), 0600u);
  EXPECT_EQ(ReadFile(hive_).rfind("REGEDIT4\n", 0), 0u);
}

// Reads of each stored form, as a 255-byte text buffer and a 4-byte number see them.
TEST_F(RegistrySettingsTest, ReadsFollowTheValueType) {
  // 254 characters plus a terminator fill a 255-byte buffer exactly; 255 do not fit.
  const std::string text254(254, 't');
  const std::string text255(255, 't');
  std::filesystem::create_directories(scratch_ / "config/orvan");
  // Expand is written as UTF-16 data, which the parser turns into single-byte text.
  WriteFile(hive_, std::string("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Kestrane Corp\\Orvan\\Orvanwatch]\n") +
                       "\"Text\"=\"abc\"\n"
                       "\"Escaped\"=\"C:\\\\Orvan\\\\\"\n"
                       "\"Expand\"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,2f,00,00,00\n"
                       "\"Dword\"=dword:0000000a\n"
                       "\"Binary4\"=hex:05,01,00,80\n"
                       "\"Binary2\"=hex:34,12\n"
                       "\"Binary6\"=hex:01,02,03,04,05,06\n"
                       "\"Empty\"=hex:\n"
                       "\"Multi\"=hex(7):61,00,00\n"
                       "\"Long254\"=\"" + text254 + "\"\n"
                       "\"Long255\"=\"" + text255 + "\"\n");
  // ReadText returns text only for types 1 and 2, without the terminator and unexpanded; anything
  // else gives the default. ReadNumber reads up to four stored bytes little-endian, zero-extended:
  // "abc" plus NUL is 61 62 63 00, so 0x00636261; 05,01,00,80 gives 0x80000105; hex(7) 61,00,00
  // gives 0x61; no bytes give 0. More than four bytes, as in the 10-byte Escaped text, give the
  // default. ValueType is 0 for a missing value.
  const struct {
    const char* name;
    std::uint32_t type;
    std::string text;  // "default" when ReadText must give the default
    std::uint32_t number;  // 0xdefa017 when ReadNumber must give the default
  } cases[] = {
      {"Text", 1, "abc", 0x00636261},  // four bytes: "abc" and its terminator
      {"Escaped", 1, "C:\\Orvan\\", 0xdefa017},
      {"Expand", 2, "%HOME%/", 0xdefa017},  // as stored, not expanded
      {"Dword", 4, "default", 10},
      {"Binary4", 3, "default", 0x80000105},
      {"Binary2", 3, "default", 0x1234},  // zero-extended
      {"Binary6", 3, "default", 0xdefa017},  // more than four bytes
      {"Empty", 3, "default", 0},
      {"Multi", 7, "default", 0x61},
      {"Long254", 1, text254, 0xdefa017},
      {"Long255", 1, "default", 0xdefa017},  // does not fit the buffer with its terminator
      {"Missing", 0, "default", 0xdefa017},
      {"DWORD", 4, "default", 10},  // names compare without case
  };
  RegistrySettings settings(hive_);
  ASSERT_TRUE(settings.OpenKey(kStationKey, false));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(settings.ValueType(c.name), c.type);
    EXPECT_EQ(settings.ReadText(c.name, "default"), c.text);
    EXPECT_EQ(settings.ReadNumber(c.name, 0xdefa017), c.number);
  }
  // A missing value also sets the last error.
  EXPECT_EQ(settings.ReadNumber("Missing", 1), 1u);
  EXPECT_EQ(settings.last_error(), kErrorFileNotFound);

  // A key that went missing after the open reads as missing.
  RegistrySettings elsewhere(hive_);
  // The parent key opens because it is a prefix of a listed key, but it holds no values of its
  // own, so Dword there has type 0 and reads as the default.
  ASSERT_TRUE(elsewhere.OpenKey("Software\\Kestrane Corp", false));
  EXPECT_EQ(elsewhere.ValueType("Dword"), 0u);
  EXPECT_EQ(elsewhere.ReadNumber("Dword", 3), 3u);
}

// With no hive file every read gives its default and type 0.
TEST_F(RegistrySettingsTest, WithoutAHiveEveryReadGivesTheDefault) {
  RegistrySettings settings(hive_);
  EXPECT_EQ(settings.ValueType("DataDir"), 0u);
  EXPECT_EQ(settings.ReadText("DataDir", ""), "");
  EXPECT_EQ(settings.ReadNumber("ReceiverSquelch", 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(hive_)) << "reads never create the hive";
}

// WriteNumber and WriteFlag both store four little-endian bytes as binary, written to the file at
// once, in call order, under the key line.
TEST_F(RegistrySettingsTest, WriteNumberStoresFourBinaryBytes) {
  RegistrySettings settings(hive_);
  ASSERT_TRUE(settings.OpenKey(kStrikeKey, true));
  ASSERT_TRUE(settings.WriteNumber("ReceiverSquelch", 5));
  ASSERT_TRUE(settings.WriteFlag("DisableReceiver", 0));
  const std::string text = ReadFile(hive_);
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Kestrane Corp\\SkyranaPCI\\StrikeProcessing]\n"
                      "\"ReceiverSquelch\"=hex:05,00,00,00\n"
                      "\"DisableReceiver\"=hex:00,00,00,00\n"),
            std::string::npos)
      << text;

  RegistrySettings reader(hive_);
  ASSERT_TRUE(reader.OpenKey(kStrikeKey, false));
  EXPECT_EQ(reader.ValueType("ReceiverSquelch"), static_cast<std::uint32_t>(RegistryType::Binary));
  EXPECT_EQ(reader.ReadNumber("ReceiverSquelch", 99), 5u);

  // A stored value of another type is replaced by the binary one.
  WriteFile(hive_, "REGEDIT4\n[HKEY_CURRENT_USER\\" + std::string(kStrikeKey) + "]\n\"receiversquelch\"=dword:00000009\n");
  ASSERT_TRUE(settings.WriteNumber("ReceiverSquelch", 0xa1b2c3d4));
  EXPECT_EQ(reader.ValueType("ReceiverSquelch"), static_cast<std::uint32_t>(RegistryType::Binary));
  EXPECT_EQ(reader.ReadNumber("ReceiverSquelch", 99), 0xa1b2c3d4u);
  // The stored value matched without case keeps its spelling "receiversquelch", and its dword type
  // becomes binary.
  EXPECT_NE(ReadFile(hive_).find("\"receiversquelch\"=hex:d4,c3,b2,a1\n"), std::string::npos) << ReadFile(hive_);
}

// A key removed after the open is not recreated by a write: it fails with kErrorFileNotFound and
// leaves the file as it was.
TEST_F(RegistrySettingsTest, WriteNumberNeedsAnExistingKey) {
  RegistrySettings settings(hive_);
  ASSERT_TRUE(settings.OpenKey(kStrikeKey, true));
  WriteFile(hive_, "REGEDIT4\n");  // the key went away after the open
  EXPECT_FALSE(settings.WriteNumber("ReceiverSquelch", 5));
  EXPECT_EQ(settings.last_error(), kErrorFileNotFound);
  EXPECT_EQ(ReadFile(hive_), "REGEDIT4\n");

  // A name with a newline could not be written as one line, so the write fails with
  // kErrorInvalidParameter.
  EXPECT_FALSE(settings.WriteNumber("Bad\nName", 5));
  EXPECT_EQ(settings.last_error(), kErrorInvalidParameter);
}

// Each write merges into the file as it is now rather than writing back an older copy, so the two
// objects' writes interleave without loss.
TEST_F(RegistrySettingsTest, WritesOfTwoObjectsKeepEachOther) {
  RegistrySettings first(hive_);
  RegistrySettings second(hive_);
  ASSERT_TRUE(first.OpenKey(kStrikeKey, true));
  ASSERT_TRUE(second.OpenKey(kStrikeKey, false));
  ASSERT_TRUE(first.WriteNumber("ReceiverSquelch", 7));
  ASSERT_TRUE(second.WriteNumber("DisableReceiver", 1));
  ASSERT_TRUE(first.WriteNumber("Third", 3));
  EXPECT_EQ(second.ReadNumber("ReceiverSquelch", 0), 7u);
  EXPECT_EQ(first.ReadNumber("DisableReceiver", 0), 1u);
  EXPECT_EQ(first.ReadNumber("Third", 0), 3u);
}

// The key is created first so both children can open it without create. Each child then writes 30
// distinct names; if a rewrite read the file while the other child was rewriting it, some names
// would be lost, so all 60 must be present.
TEST_F(RegistrySettingsTest, ConcurrentWritersInTwoProcessesLoseNothing) {
  constexpr int kWritesEach = 30;
  {
    RegistrySettings settings(hive_);
    ASSERT_TRUE(settings.OpenKey(kStrikeKey, true));
  }
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = ::fork();
    if (children[c] == 0) {
      RegistrySettings settings(hive_);
      bool ok = settings.OpenKey(kStrikeKey, false);
      // A child stops at its first failed write and exits with status 1.
      for (int i = 0; i < kWritesEach && ok; ++i) {
        ok = settings.WriteNumber("P" + std::to_string(c) + "_" + std::to_string(i), static_cast<std::uint32_t>(i));
      }
      ::_exit(ok ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  RegistrySettings reader(hive_);
  ASSERT_TRUE(reader.OpenKey(kStrikeKey, false));
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < kWritesEach; ++i) {
      const std::string name = "P" + std::to_string(c) + "_" + std::to_string(i);
      // The default 0xffffffff differs from every written i, so a lost write cannot pass as a
      // read.
      EXPECT_EQ(reader.ReadNumber(name, 0xffffffff), static_cast<std::uint32_t>(i)) << name;
    }
  }
}

// The fixture mixes readable values with damaged lines; the names listed as lost must read as
// missing, the rest keep their values.
TEST_F(RegistrySettingsTest, DamagedHiveLoadsWhatItCan) {
  std::filesystem::create_directories(scratch_ / "config/orvan");
  std::filesystem::copy_file(std::string(ORVAN_FIXTURES) + "/registry/damaged.reg", hive_);

  // Each check builds a new object, so it reads the file as it is at that moment.
  auto check = [this](const char* when) {
    SCOPED_TRACE(when);
    RegistrySettings settings(hive_);
    ASSERT_TRUE(settings.OpenKey(kStationKey, false));
    // The expected text holds a single backslash, as the C++ escape shows.
    EXPECT_EQ(settings.ReadText("DataDir", "none"), "/srv/orvan\\data/");
    for (const char* lost : {"Broken", "Truncated", "CutList", "Unfinished", "Orphan"}) {
      EXPECT_EQ(settings.ValueType(lost), 0u) << lost;
    }
    EXPECT_EQ(settings.ReadNumber("Wrapped", 0), 0x04030201u);
    EXPECT_EQ(settings.ReadNumber("Count", 0), 10u);

    ASSERT_TRUE(settings.OpenKey(kStrikeKey, false));
    EXPECT_EQ(settings.ReadNumber("ReceiverSquelch", 99), 7u);
    EXPECT_EQ(settings.ReadNumber("DisableReceiver", 99), 0u);
    for (const char* lost : {"BadDword", "TooLongDword", "Orphan", "Nowhere"}) {
      EXPECT_EQ(settings.ValueType(lost), 0u) << lost;
    }
    EXPECT_FALSE(settings.OpenKey("Software\\Lost Key", false));

    // The same key path under the local machine root holds another value, 12.
    ASSERT_TRUE(settings.SetRoot(kLocalMachine));
    ASSERT_TRUE(settings.OpenKey(kStrikeKey, false));
    EXPECT_EQ(settings.ReadNumber("ReceiverSquelch", 99), 12u);
    EXPECT_EQ(settings.ValueType("Nowhere"), 0u);
  };
  check("as found");

  // A write rewrites the hive cleanly and keeps everything that was readable.
  RegistrySettings writer(hive_);
  ASSERT_TRUE(writer.OpenKey(kStrikeKey, false));
  ASSERT_TRUE(writer.WriteNumber("ReceiverSquelch", 7));  // the same value: no rewrite needed
  // Adds a new name, so the hive is rewritten.
  ASSERT_TRUE(writer.WriteNumber("Added", 1));
  check("after a write");
  EXPECT_EQ(writer.ReadNumber("Added", 0), 1u);
  // The rewrite leaves out the unreadable lines.
  EXPECT_EQ(ReadFile(hive_).find("garbage"), std::string::npos);
  // What the rewrite dropped is kept beside it, byte for byte.
  std::vector<std::string> kept;
  // The dropped file is kept under the hive's name plus ".damaged-" and a suffix; exactly one must
  // exist and it must match the fixture.
  for (const std::string& name : FolderEntries(scratch_ / "config/orvan")) {
    if (name.rfind("registry.reg.damaged-", 0) == 0) kept.push_back(name);
  }
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(ReadFile(scratch_ / ("config/orvan/" + kept[0])),
            ReadFile(std::string(ORVAN_FIXTURES) + "/registry/damaged.reg"));
}

// Files a station could find in place of its hive, and what must come of them.
TEST_F(RegistrySettingsTest, DamagedHiveIsKeptAsideAndWhatCanBeReadStays) {
  const std::string station_key = std::string("[HKEY_CURRENT_USER\\") + kStationKey + "]";
  const std::string readable = "REGEDIT4\n\n" + station_key + "\n\"DataDir\"=\"/srv/orvan/\"\n";
  // A fixed seed makes the garbage identical on every run.
  std::mt19937 random(7);
  auto garbage = [&random](std::size_t size) {
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    return bytes;
  };
  const std::string version5 = "\xff\xfe" + Utf8ToUtf16Le("Windows Registry Editor Version 5.00\r\n\r\n" +
                                                         station_key + "\r\n\"DataDir\"=hex(2):2f,00,73,00,"
                                                         "72,00,76,00,2f,00,6f,00,72,00,76,00,61,00,6e,00,2f,00,00,00\r\n");
  // problem is matched as a substring of check.problem; data_dir is what a later read must find,
  // empty when nothing was readable.
  const struct {
    const char* label;
    std::string file;
    std::string problem;
    std::string data_dir;  // what can be read of it
  } cases[] = {
      {"random bytes", garbage(4096), "no REGEDIT4 header", ""},
      {"10 MB of garbage around a readable hive", garbage(10 << 20) + "\n" + readable + garbage(1000),
       "unreadable line", "/srv/orvan/"},
      {"UTF-16 file", version5, "UTF-16 text", "/srv/orvan/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts from an empty config folder, so only that case's kept file exists.
    std::filesystem::remove_all(scratch_ / "config");
    std::filesystem::create_directories(scratch_ / "config/orvan");
    WriteFile(hive_, c.file);

    // Check reports the damage and returns the path of the whole file kept aside, named after the
    // hive with ".damaged-", mode 0600.
    const HiveCheck check = HiveFile(hive_).Check();
    EXPECT_EQ(check.state, HiveCheck::State::Damaged);
    EXPECT_NE(check.problem.find(c.problem), std::string::npos) << check.problem;
    ASSERT_FALSE(check.kept_as.empty());
    EXPECT_EQ(check.kept_as.rfind(hive_ + ".damaged-", 0), 0u) << check.kept_as;
    EXPECT_EQ(ReadFile(check.kept_as), c.file) << "the damaged file is kept whole";
    EXPECT_EQ(FileMode(check.kept_as), 0600u);

    RegistrySettings settings(hive_);
    // Opening with create reads what could be read and writes the hive back, so the next Check
    // finds it Sound.
    ASSERT_TRUE(settings.OpenKey(kStationKey, true));
    EXPECT_EQ(settings.ReadText("DataDir", ""), c.data_dir);
    EXPECT_EQ(HiveFile(hive_).Check().state, HiveCheck::State::Sound) << "what was read is written back cleanly";
  }
}

TEST_F(RegistrySettingsTest, HiveCheckLeavesSoundMissingAndUnreadableFilesAlone) {
  // A missing hive is reported as Missing and nothing is created.
  EXPECT_EQ(HiveFile(hive_).Check().state, HiveCheck::State::Missing);
  EXPECT_FALSE(std::filesystem::exists(hive_)) << "a check creates nothing";

  RegistrySettings settings(hive_);
  ASSERT_TRUE(settings.OpenKey(kStrikeKey, true));
  ASSERT_TRUE(settings.WriteNumber("ReceiverSquelch", 5));
  const std::string sound = ReadFile(hive_);
  // A writer killed in the middle of a rewrite left its temporary file.
  orvan::testing::CrashWhileWriting(sound.size(), [&] { settings.WriteNumber("AnotherValueWithALongName", 1); });
  WriteFile(scratch_ / "config/orvan/.registry.reg.Zz09aB", "left by a crash");
  WriteFile(scratch_ / "config/orvan/.orvan.ini.Zz09aB", "another file's");
  // Check counts the two temporary files of this hive, the crashed one and the hand-made one, and
  // removes both; the other file's temporary, the hive and its lock remain.
  HiveCheck check = HiveFile(hive_).Check();
  EXPECT_EQ(check.state, HiveCheck::State::Sound);
  EXPECT_EQ(check.stale_temporary_files, 2);
  EXPECT_EQ(ReadFile(hive_), sound);
  EXPECT_EQ(FolderEntries(scratch_ / "config/orvan"),
            std::vector<std::string>({".orvan.ini.Zz09aB", "registry.reg", "registry.reg.lock"}));

  // A folder at the hive path is Unreadable and is left in place.
  std::filesystem::remove(hive_);
  std::filesystem::create_directory(hive_);
  check = HiveFile(hive_).Check();
  EXPECT_EQ(check.state, HiveCheck::State::Unreadable);
  EXPECT_EQ(check.problem, "it is a folder");
  EXPECT_TRUE(std::filesystem::is_directory(hive_));
}

// After chmod to 0640 and, when running as root, chown to another owner and group, the next
// rewrite must keep all three.
TEST_F(RegistrySettingsTest, RewriteKeepsOwnerAndModeAndNeverReplacesALink) {
  RegistrySettings settings(hive_);
  ASSERT_TRUE(settings.OpenKey(kStrikeKey, true));
  ASSERT_TRUE(settings.WriteNumber("ReceiverSquelch", 5));
  ::chmod(hive_.c_str(), 0640);
  if (orvan::testing::RunningAsRoot()) {
    // Changing the owner needs root, so the owner checks run only as root.
    ASSERT_EQ(::chown(hive_.c_str(), 65534, 65533), 0);
  }
  ASSERT_TRUE(settings.WriteNumber("ReceiverSquelch", 6));
  struct stat info {};
  ASSERT_EQ(::stat(hive_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  if (orvan::testing::RunningAsRoot()) {
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65533u);
  }

  // A hive that is a link to another file: read, never replaced by a copy.
  const std::string elsewhere = scratch_ / "elsewhere.reg";
  // The hive becomes a link to the moved file: reads follow it, but the write is refused and both
  // the link and its target stay unchanged.
  std::filesystem::rename(hive_, elsewhere);
  ASSERT_EQ(::symlink(elsewhere.c_str(), hive_.c_str()), 0);
  const std::string before = ReadFile(elsewhere);
  EXPECT_EQ(settings.ReadNumber("ReceiverSquelch", 0), 6u);
  EXPECT_FALSE(settings.WriteNumber("ReceiverSquelch", 7));
  EXPECT_TRUE(std::filesystem::is_symlink(hive_));
  EXPECT_EQ(ReadFile(elsewhere), before);
}

// The size limit equals the current hive, so the longer rewrite cannot be written, as on a full
// disk.
TEST_F(RegistrySettingsTest, FailedWriteLeavesTheOldHiveAndNoTemporaryFile) {
  RegistrySettings settings(hive_);
  ASSERT_TRUE(settings.OpenKey(kStrikeKey, true));
  ASSERT_TRUE(settings.WriteNumber("ReceiverSquelch", 5));
  const std::string before = ReadFile(hive_);
  const std::vector<std::string> entries = FolderEntries(scratch_ / "config/orvan");

  // No room for a hive larger than the old one, as on a full disk.
  const bool written = orvan::testing::WithFileSizeLimit(before.size(), [&] {
    return settings.WriteNumber("AnotherValueWithALongName", 1);
  });
  EXPECT_FALSE(written);
  // The failed write reports kErrorAccessDenied; the old hive, the folder entries and the readable
  // value are all unchanged.
  EXPECT_EQ(settings.last_error(), kErrorAccessDenied);
  EXPECT_EQ(ReadFile(hive_), before);
  EXPECT_EQ(FolderEntries(scratch_ / "config/orvan"), entries);
  EXPECT_EQ(settings.ReadNumber("ReceiverSquelch", 0), 5u);
}

TEST_F(RegistrySettingsTest, CrashInTheMiddleOfAWriteLeavesTheOldHive) {
  RegistrySettings settings(hive_);
  ASSERT_TRUE(settings.OpenKey(kStrikeKey, true));
  ASSERT_TRUE(settings.WriteNumber("ReceiverSquelch", 5));
  const std::string before = ReadFile(hive_);

  // The returned signal shows the writer was killed for exceeding the file size limit, not that it
  // failed and returned.
  const int signal = orvan::testing::CrashWhileWriting(before.size(), [&] {
    RegistrySettings doomed(hive_);
    doomed.OpenKey(kStrikeKey, false);
    doomed.WriteNumber("AnotherValueWithALongName", 1);
  });
  EXPECT_EQ(signal, SIGXFSZ);
  EXPECT_EQ(ReadFile(hive_), before);
  EXPECT_EQ(settings.ReadNumber("ReceiverSquelch", 0), 5u);
  // The lock died with the crashed writer: the next write goes through.
  EXPECT_TRUE(settings.WriteNumber("ReceiverSquelch", 6));
  EXPECT_EQ(settings.ReadNumber("ReceiverSquelch", 0), 6u);
}

// A folder at the hive path makes the creating open fail with kErrorAccessDenied; reads give
// defaults and the folder stays.
TEST_F(RegistrySettingsTest, HiveThatCannotBeWrittenFailsCleanly) {
  std::filesystem::create_directories(hive_);  // a folder where the hive should be
  RegistrySettings settings(hive_);
  EXPECT_FALSE(settings.OpenKey(kStationKey, true));
  EXPECT_EQ(settings.last_error(), kErrorAccessDenied);
  EXPECT_EQ(settings.ReadText("DataDir", "dflt"), "dflt");
  EXPECT_TRUE(std::filesystem::is_directory(hive_));

  // No hive can be created under /proc/self, so the open fails.
  RegistrySettings nowhere("/proc/self/registry.reg");
  EXPECT_FALSE(nowhere.OpenKey(kStationKey, true));
}

// Close puts the root back on the current user and the key path back on the root key itself.
TEST_F(RegistrySettingsTest, CloseResetsRootKeyAndLazyWrite) {
  RegistrySettings settings(hive_);
  ASSERT_TRUE(settings.SetRoot(kLocalMachine));
  ASSERT_TRUE(settings.OpenKey(kStrikeKey, true));
  settings.SetLazyWrite(false);
  ASSERT_TRUE(settings.WriteNumber("ReceiverSquelch", 4));  // written and flushed at once
  settings.Close();
  EXPECT_EQ(settings.root(), kCurrentUser);
  EXPECT_EQ(settings.key_path(), "");
  // Values at the root itself live in the root's own key.
  ASSERT_TRUE(settings.WriteNumber("AtRoot", 8));
  EXPECT_EQ(settings.ReadNumber("AtRoot", 0), 8u);
  EXPECT_NE(ReadFile(hive_).find("[HKEY_CURRENT_USER]\n\"AtRoot\"=hex:08,00,00,00\n"), std::string::npos);
}

}  // namespace
}  // namespace orvan
