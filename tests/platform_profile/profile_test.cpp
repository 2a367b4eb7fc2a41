/*
 * Pins the behaviour of the profile (INI) reader and writer. GetString and GetInt find a key by
 * section. WriteString and RewriteSection change a file while keeping its other lines, mode and
 * owner, and they refuse input or paths that would change the file's structure, write through a
 * link or part hard links. Writes go through a temporary file beside the target, so the tests
 * check that a failed or killed write leaves the old file, and that RemoveStaleTemporaryFiles
 * clears such leftovers. Each test runs in a ScratchFolder that also points HOME and
 * XDG_CONFIG_HOME into itself, which ResolvePath relies on.
 */
#include "platform/profile/profile.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "platform/profile/config_files.h"
#include "tests/platform_profile/file_test_support.h"

namespace orvan::profile {
namespace {

using orvan::testing::FileMode;
using orvan::testing::FolderEntries;
using orvan::testing::ReadFile;
using orvan::testing::ScratchFolder;
using orvan::testing::WriteFile;

// scratch_ is declared before ini_ because ini_'s initializer uses it, and members are initialized
// in declaration order.
class ProfileTest : public ::testing::Test {
 protected:
  ScratchFolder scratch_;
  std::string ini_ = scratch_ / "orvan.ini";
};

// buffer_size behaves like a C buffer that keeps room for the terminator. A result holds at most
// buffer_size - 1 characters, and none for a size of 0 or 1.
struct ReadCase {
  const char* label;
  std::string file;
  std::string section;
  std::string key;
  std::string default_text;
  std::size_t buffer_size;
  std::string expected;
};

// Section and key names match without regard to case or surrounding blanks, and only one outer
// pair of quotes is stripped from a value. The first matching key wins, and a section header seen
// again continues that section, which is why "section given twice" finds 3 in the [s] block. A
// header line without its closing bracket is no header, so the keys after it stay in the section
// before it.
TEST_F(ProfileTest, GetStringFollowsProfileRules) {
  const ReadCase cases[] = {
      {"exact names", "[ORVAN]\nServerCount=2\n", "ORVAN", "ServerCount", "d", 64, "2"},
      {"section and key without case", "[Orvan]\nservercount=2\n", "ORVAN", "SERVERCOUNT", "d", 64, "2"},
      {"blanks around name and value", "  [ ORVAN ]  \n  ServerCount  =   7  \t\n", "ORVAN", "ServerCount", "d", 64,
       "7"},
      {"one pair of quotes removed", "[S]\nk=\"  spaced value \"\n", "S", "k", "d", 64, "  spaced value "},
      {"only the outer pair", "[S]\nk=\"\"x\"\"\n", "S", "k", "d", 64, "\"x\""},
      {"lone quote kept", "[S]\nk=\"open\n", "S", "k", "d", 64, "\"open"},
      {"equals inside the value", "[S]\nk=a=b=c\n", "S", "k", "d", 64, "a=b=c"},
      {"empty value is not the default", "[S]\nk=\n", "S", "k", "d", 64, ""},
      {"cut to buffer size - 1", "[S]\nk=abcdefgh\n", "S", "k", "d", 5, "abcd"},
      {"buffer of one holds nothing", "[S]\nk=abc\n", "S", "k", "d", 1, ""},
      {"buffer of zero holds nothing", "[S]\nk=abc\n", "S", "k", "d", 0, ""},
      {"missing key gives default", "[S]\nother=1\n", "S", "k", "default", 64, "default"},
      {"missing section gives default", "[T]\nk=1\n", "S", "k", "default", 64, "default"},
      {"default cut to buffer too", "[T]\n", "S", "k", "default", 4, "def"},
      {"comment is no key", "[S]\n;k=commented\n  ; k=also\n", "S", "k", "d", 64, "d"},
      {"key before any section belongs to none", "k=1\n[S]\n", "S", "k", "d", 64, "d"},
      {"key of another section", "[S]\na=1\n[T]\nk=2\n", "S", "k", "d", 64, "d"},
      {"first of two keys", "[S]\nk=1\nk=2\n", "S", "k", "d", 64, "1"},
      {"section given twice", "[S]\na=1\n[T]\nk=2\n[s]\nk=3\n", "S", "k", "d", 64, "3"},
      {"header without bracket opens nothing", "[S]\nk=1\n[T\nk2=2\n", "T", "k2", "d", 64, "d"},
      {"header without bracket keeps section", "[S]\nk=1\n[T\nk2=2\n", "S", "k2", "d", 64, "2"},
      {"windows line ends", "[S]\r\nk=crlf\r\n", "S", "k", "d", 64, "crlf"},
      {"no final newline", "[S]\nk=last", "S", "k", "d", 64, "last"},
      {"byte order mark", "\xEF\xBB\xBF[S]\nk=bom\n", "S", "k", "d", 64, "bom"},
      {"value stops at NUL", std::string("[S]\nk=ab\0cd\n", 12), "S", "k", "d", 64, "ab"},
  };
  // One file is rewritten for every case. The NUL case builds its string with an explicit length,
  // so the byte after "ab" really reaches the file.
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFile(ini_, c.file);
    EXPECT_EQ(GetString(ini_, c.section, c.key, c.default_text, c.buffer_size), c.expected);
  }
}

// A missing file, a folder in its place and a file without read rights all behave like a file
// without the key, and IsReadable is false for each. Root can read a mode-0 file, so that case
// runs only for other users.
TEST_F(ProfileTest, MissingOrUnreadableFileReadsAsMissing) {
  EXPECT_EQ(GetString(ini_, "S", "k", "default", 64), "default");
  EXPECT_EQ(GetInt(ini_, "S", "k", 17), 17);
  EXPECT_FALSE(IsReadable(ini_));

  // A folder where the file should be.
  std::filesystem::create_directory(ini_);
  EXPECT_EQ(GetString(ini_, "S", "k", "default", 64), "default");
  EXPECT_FALSE(IsReadable(ini_));

  if (!orvan::testing::RunningAsRoot()) {
    const std::string locked = scratch_ / "locked.ini";
    WriteFile(locked, "[S]\nk=secret\n");
    ::chmod(locked.c_str(), 0);
    EXPECT_EQ(GetString(locked, "S", "k", "default", 64), "default");
    EXPECT_FALSE(IsReadable(locked));
  }
}

TEST_F(ProfileTest, IsReadableForARegularFile) {
  WriteFile(ini_, "");
  EXPECT_TRUE(IsReadable(ini_));
}

// Digits are taken after an optional sign, as with strtol, but out-of-range values clamp to
// INT_MAX or INT_MIN. A present key with no digits gives 0, not the default; only a missing key
// gives 99. Quotes are stripped before parsing, and lower-case "s" and upper-case "K" still match
// [S] and k.
TEST_F(ProfileTest, GetIntTakesLeadingDigits) {
  const struct {
    const char* label;
    const char* line;
    int expected;
  } cases[] = {
      {"plain", "k=42", 42},
      {"negative", "k=-7", -7},
      {"plus sign", "k=+5", 5},
      {"stops at the first other character", "k=12abc", 12},
      {"no digits", "k=abc", 0},
      {"empty", "k=", 0},
      {"quoted", "k=\"3\"", 3},
      {"blank between sign and digits", "k=- 3", 0},
      {"too large saturates", "k=99999999999", INT_MAX},
      {"too small saturates", "k=-99999999999", INT_MIN},
      {"missing key", "other=1", 99},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFile(ini_, std::string("[S]\n") + c.line + "\n");
    EXPECT_EQ(GetInt(ini_, "s", "K", 99), c.expected);
  }
}

// Missing folders are made with mode 0700 and the new file with 0600. A second key is appended
// after the first one in the same section.
TEST_F(ProfileTest, WriteCreatesFileAndFolderPrivately) {
  const std::string ini = scratch_ / "new/data/orvan.ini";
  ASSERT_TRUE(WriteString(ini, "ORVAN", "BindToIPAddress", "localhost"));
  EXPECT_EQ(ReadFile(ini), "[ORVAN]\nBindToIPAddress=localhost\n");
  EXPECT_EQ(FileMode(ini), 0600u);
  EXPECT_EQ(FileMode(scratch_ / "new"), 0700u);
  EXPECT_EQ(FileMode(scratch_ / "new/data"), 0700u);

  ASSERT_TRUE(WriteString(ini, "ORVAN", "ServerCount", "1"));
  EXPECT_EQ(ReadFile(ini), "[ORVAN]\nBindToIPAddress=localhost\nServerCount=1\n");
  EXPECT_EQ(GetString(ini, "ORVAN", "BindToIPAddress", "", 64), "localhost");
  EXPECT_EQ(GetInt(ini, "ORVAN", "ServerCount", -1), 1);
}

// Only the touched line changes. Comments, blank lines, spacing in other sections and a line
// without "=" all survive byte for byte.
TEST_F(ProfileTest, WriteKeepsEveryOtherLine) {
  const std::string original =
      "; station settings\n"
      "[Other]\n"
      "Name = kept as is \n"
      "\n"
      "[ORVAN]\n"
      "BindToIPAddress=127.0.0.1\n"
      "; a note about servers\n"
      "ServerCount=1\n"
      "\n"
      "[Last]\n"
      "junk line without equals\n";
  WriteFile(ini_, original);

  // Replaced in place, with the key as the file spells it.
  ASSERT_TRUE(WriteString(ini_, "orvan", "servercount", "2"));
  std::string expected = original;
  // 13 is the length of "ServerCount=1", so exactly that key line is swapped.
  expected.replace(expected.find("ServerCount=1"), 13, "ServerCount=2");
  EXPECT_EQ(ReadFile(ini_), expected);

  // A new key goes after the last key of its section.
  ASSERT_TRUE(WriteString(ini_, "ORVAN", "ServerEntry1", "host:9734"));
  // 14 is the length of "ServerCount=2\n", so the new key lands after the last key of [ORVAN] and
  // before the blank line that ends it.
  expected.insert(expected.find("ServerCount=2\n") + 14, "ServerEntry1=host:9734\n");
  EXPECT_EQ(ReadFile(ini_), expected);

  // A new section goes at the end, after a blank line.
  ASSERT_TRUE(WriteString(ini_, "New", "k", "v"));
  // The file already ended with a newline, so the new section follows exactly one blank line.
  expected += "\n[New]\nk=v\n";
  EXPECT_EQ(ReadFile(ini_), expected);
}

// In an empty section, the new key goes right after its header, before the blank line, and uses
// the file's CRLF line ends.
TEST_F(ProfileTest, WriteIntoEmptySectionAndKeepsWindowsLineEnds) {
  WriteFile(ini_, "[ORVAN]\r\n\r\n[Other]\r\nx=1\r\n");
  ASSERT_TRUE(WriteString(ini_, "ORVAN", "ServerCount", "0"));
  EXPECT_EQ(ReadFile(ini_), "[ORVAN]\r\nServerCount=0\r\n\r\n[Other]\r\nx=1\r\n");
}

TEST_F(ProfileTest, WriteKeepsTheModeOfAnExistingFile) {
  WriteFile(ini_, "[S]\nk=1\n");
  ::chmod(ini_.c_str(), 0640);
  ASSERT_TRUE(WriteString(ini_, "S", "k", "2"));
  EXPECT_EQ(FileMode(ini_), 0640u);
}

// Each case would add a line, a section or a comment, or would leave an empty name. Both writers
// must refuse it and leave the file unchanged byte for byte.
TEST_F(ProfileTest, WritesThatWouldChangeTheStructureAreRefused) {
  const std::string original = "[ORVAN]\nServerCount=1\nServerPassword0=secret\n";
  const struct {
    const char* label;
    std::string section;
    std::string key;
    std::string value;
  } cases[] = {
      {"newline in value", "ORVAN", "ServerEntry0", "host:1\n[Evil]\nServerCount=8"},
      {"carriage return in value", "ORVAN", "ServerEntry0", "host:1\rServerCount=8"},
      {"NUL in value", "ORVAN", "ServerEntry0", std::string("host\0x", 6)},
      {"newline in key", "ORVAN", "a\nServerCount", "8"},
      {"equals in key", "ORVAN", "ServerCount=8;x", "1"},
      {"key reads as section", "ORVAN", "[Evil]", "1"},
      {"key reads as comment", "ORVAN", ";ServerCount", "1"},
      {"empty key", "ORVAN", "", "1"},
      {"bracket in section", "ORVAN]\n[Evil", "k", "1"},
      {"empty section", "", "k", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFile(ini_, original);
    EXPECT_FALSE(WriteString(ini_, c.section, c.key, c.value));
    EXPECT_FALSE(RewriteSection(ini_, c.section, {{c.key, c.value}}));
    EXPECT_EQ(ReadFile(ini_), original);
  }
}

// Neither writer may succeed where the folder is a file, where the path is a folder, or where the
// folder takes no new files, and the folder path must not be replaced by a file. The read-only
// folder only stops non-root users, so root skips that case.
TEST_F(ProfileTest, WriteFailsWhereNothingCanBeWritten) {
  WriteFile(scratch_ / "plain-file", "x");
  std::filesystem::create_directory(scratch_ / "a-folder");
  std::vector<std::string> unwritable = {
      scratch_ / "plain-file/orvan.ini",  // the folder is a file
      scratch_ / "a-folder",              // the path is a folder
      "/proc/self/orvan.ini",             // a folder that takes no new files, even for root
  };
  if (!orvan::testing::RunningAsRoot()) {
    std::filesystem::create_directory(scratch_ / "read-only");
    ::chmod((scratch_ / "read-only").c_str(), 0500);
    unwritable.push_back(scratch_ / "read-only/orvan.ini");
  }
  for (const std::string& path : unwritable) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(WriteString(path, "ORVAN", "k", "v"));
    EXPECT_FALSE(RewriteSection(path, "ORVAN", {{"k", "v"}}));
  }
  EXPECT_TRUE(std::filesystem::is_directory(scratch_ / "a-folder"));
}

// The size limit lets the old content fit but not the new content with its 200 extra bytes, so the
// write fails with EFBIG part way. The old file is intact and the folder holds the same entries,
// so the unfinished temporary file was removed.
TEST_F(ProfileTest, FailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  const std::string original = "[ORVAN]\nServerCount=1\n";
  WriteFile(ini_, original);
  const std::vector<std::string> before = FolderEntries(scratch_.path());
  // Room for the old size but not for the new one.
  const bool written = orvan::testing::WithFileSizeLimit(original.size() + 8, [&] {
    return WriteString(ini_, "ORVAN", "ServerEntry0", std::string(200, 'h'));
  });
  EXPECT_FALSE(written);
  EXPECT_EQ(ReadFile(ini_), original);
  EXPECT_EQ(FolderEntries(scratch_.path()), before);
}

TEST_F(ProfileTest, CrashInTheMiddleOfAWriteLeavesTheOldFile) {
  const std::string original = "[ORVAN]\nServerCount=1\n";
  WriteFile(ini_, original);
  // The child is killed by SIGXFSZ during the write, so no cleanup runs in it, yet the old file
  // must still read as before.
  const int signal = orvan::testing::CrashWhileWriting(original.size() + 8, [&] {
    WriteString(ini_, "ORVAN", "ServerEntry0", std::string(200, 'h'));
  });
  EXPECT_EQ(signal, SIGXFSZ);
  EXPECT_EQ(ReadFile(ini_), original);
  EXPECT_EQ(GetInt(ini_, "ORVAN", "ServerCount", -1), 1);
  // The next write is unaffected by the temporary file the crash left.
  EXPECT_TRUE(WriteString(ini_, "ORVAN", "ServerCount", "2"));
  EXPECT_EQ(GetInt(ini_, "ORVAN", "ServerCount", -1), 2);
}

// Every other section, comment and old key goes. The file holds just the section header and the
// given pairs, in their order. The folder listing shows that no temporary file remains.
TEST_F(ProfileTest, RewriteSectionReplacesTheWholeFile) {
  WriteFile(ini_, "; old\n[Other]\nx=1\n[ORVAN]\nServerCount=3\nServerEntry2=gone:1\n");
  ::chmod(ini_.c_str(), 0600);
  ASSERT_TRUE(RewriteSection(ini_, "ORVAN",
                             {{"BindToIPAddress", "localhost"}, {"ServerCount", "1"}, {"ServerEntry0", "a:9734"}}));
  EXPECT_EQ(ReadFile(ini_), "[ORVAN]\nBindToIPAddress=localhost\nServerCount=1\nServerEntry0=a:9734\n");
  EXPECT_EQ(FolderEntries(scratch_.path()), std::vector<std::string>({"home", "orvan.ini"}));

  const std::string fresh = scratch_ / "fresh/orvan.ini";
  // With no pairs, the file is only the header. A new file and its folder are made as WriteString
  // makes them, and the file gets mode 0600.
  ASSERT_TRUE(RewriteSection(fresh, "ORVAN", {}));
  EXPECT_EQ(ReadFile(fresh), "[ORVAN]\n");
  EXPECT_EQ(FileMode(fresh), 0600u);
}

// The file mixes binary bytes, a header without its bracket, a key-less line, a 100000-character
// line, NUL bytes, and lines "[" and "]" that do not end [ORVAN]. Reading still finds both keys in
// [ORVAN].
TEST_F(ProfileTest, DamagedFileReadsWhatItCanAndSurvivesAWrite) {
  const char junk[] = "\x7f" "ELF\x01\x01\0\0garbage\xff\xfe\n";
  std::string damaged(junk, sizeof junk - 1);
  damaged += "[ORVAN\n";                           // header without its bracket
  damaged += "[ORVAN]\n";
  damaged += "=value without key\n";
  damaged += std::string(100000, 'x') + "\n";       // one very long line
  damaged += "BindToIPAddress=127.0.0.9\n";
  damaged += std::string("\0\0\0\n", 4);
  damaged += "[\n]\n";
  damaged += "ServerCount=4";                      // no final newline
  WriteFile(ini_, damaged);

  EXPECT_EQ(GetString(ini_, "ORVAN", "BindToIPAddress", "", 64), "127.0.0.9");
  EXPECT_EQ(GetString(ini_, "ORVAN", "ServerCount", "", 64), "4");
  EXPECT_EQ(GetInt(ini_, "ORVAN", "Missing", 5), 5);

  ASSERT_TRUE(WriteString(ini_, "ORVAN", "BindToIPAddress", "localhost"));
  std::string expected = damaged;
  expected.replace(expected.find("BindToIPAddress=127.0.0.9"), 25, "BindToIPAddress=localhost");
  EXPECT_EQ(ReadFile(ini_), expected + "\n");
}

// Both writers refuse a link to a file and a dangling link, with a problem text naming the
// symbolic link. The link, the target and the folder listing stay as they were, and the dangling
// target's folder is not made.
TEST_F(ProfileTest, SymbolicLinkIsReadButNeverReplacedByACopyOfItsTarget) {
  // What a link could point at: another file (a secret), and nothing at all.
  const std::string secret = scratch_ / "secret";
  WriteFile(secret, "root:$6$hash:19000::::::\n[ORVAN]\nBindToIPAddress=10.9.9.9\n");
  ::chmod(secret.c_str(), 0600);
  const struct {
    const char* label;
    std::string target;
  } cases[] = {{"link to a file", secret}, {"dangling link", scratch_ / "nowhere/orvan.ini"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string before = ReadFile(secret);
    std::filesystem::remove(ini_);
    ASSERT_EQ(::symlink(c.target.c_str(), ini_.c_str()), 0);

    EXPECT_FALSE(WriteString(ini_, "ORVAN", "ServerCount", "1"));
    EXPECT_NE(LastWriteProblem().find("symbolic link"), std::string::npos) << LastWriteProblem();
    EXPECT_FALSE(RewriteSection(ini_, "ORVAN", {{"ServerCount", "1"}}));
    EXPECT_NE(LastWriteProblem().find("symbolic link"), std::string::npos) << LastWriteProblem();

    EXPECT_TRUE(std::filesystem::is_symlink(ini_)) << "the link itself stays";
    EXPECT_EQ(std::filesystem::read_symlink(ini_).string(), c.target);
    EXPECT_EQ(ReadFile(secret), before) << "the target is not written either";
    EXPECT_FALSE(std::filesystem::exists(scratch_ / "nowhere"));
    EXPECT_EQ(FolderEntries(scratch_.path()), std::vector<std::string>({"home", "orvan.ini", "secret"}));
  }
  // Reading through a link still works, as for any program.
  std::filesystem::remove(ini_);
  ASSERT_EQ(::symlink(secret.c_str(), ini_.c_str()), 0);
  // Reading follows the link, as an ordinary open would. The write that succeeds afterwards clears
  // LastWriteProblem.
  EXPECT_EQ(GetString(ini_, "ORVAN", "BindToIPAddress", "", 64), "10.9.9.9");
  EXPECT_TRUE(WriteString(scratch_ / "plain.ini", "ORVAN", "k", "v")) << "a plain file is still written";
  EXPECT_EQ(LastWriteProblem(), "");
}

// Replacing one name of a hard-linked file would part the two names, so both writers refuse. The
// link count stays 2 and the other name keeps the old text.
TEST_F(ProfileTest, HardLinkedFileIsNeverParted) {
  WriteFile(ini_, "[ORVAN]\nServerCount=1\n");
  const std::string other_name = scratch_ / "other-name.ini";
  ASSERT_EQ(::link(ini_.c_str(), other_name.c_str()), 0);
  EXPECT_FALSE(WriteString(ini_, "ORVAN", "ServerCount", "2"));
  EXPECT_NE(LastWriteProblem().find("hard links"), std::string::npos) << LastWriteProblem();
  EXPECT_FALSE(RewriteSection(ini_, "ORVAN", {{"ServerCount", "2"}}));
  struct stat info {};
  ASSERT_EQ(::stat(ini_.c_str(), &info), 0);
  EXPECT_EQ(info.st_nlink, 2u) << "both names still share one file";
  EXPECT_EQ(ReadFile(other_name), "[ORVAN]\nServerCount=1\n");
}

// Only root can hand the file to another user and group, so the test is skipped otherwise. After
// either writer replaces the file, its owner, group and mode 0640 are those of the file it
// replaced.
TEST_F(ProfileTest, RewriteKeepsOwnerGroupAndModeOfTheReplacedFile) {
  if (!orvan::testing::RunningAsRoot()) GTEST_SKIP() << "giving a file to another user needs root";
  constexpr uid_t kOther = 65534;
  constexpr gid_t kOtherGroup = 65533;
  const struct {
    const char* label;
    std::function<bool()> write;
  } cases[] = {
      {"write one key", [&] { return WriteString(ini_, "ORVAN", "ServerCount", "2"); }},
      {"rewrite the section", [&] { return RewriteSection(ini_, "ORVAN", {{"ServerCount", "2"}}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFile(ini_, "[ORVAN]\nServerCount=1\n");
    ASSERT_EQ(::chown(ini_.c_str(), kOther, kOtherGroup), 0);
    ASSERT_EQ(::chmod(ini_.c_str(), 0640), 0);
    ASSERT_TRUE(c.write()) << LastWriteProblem();
    struct stat info {};
    ASSERT_EQ(::stat(ini_.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kOther);
    EXPECT_EQ(info.st_gid, kOtherGroup);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(GetInt(ini_, "ORVAN", "ServerCount", -1), 2);
  }
}

// Only hidden regular files of this user are removed, named "." + the file's name + "." + six
// letters or digits. That covers the crash leftover and .orvan.ini.Ab12Zz, hence 2. Kept are names
// of another length, with other characters, for another file or not hidden, as well as a folder, a
// link (its target untouched) and, under root, another user's file. A folder that does not exist
// gives 0.
TEST_F(ProfileTest, StaleTemporaryFilesOfOurOwnAreRemovedAndNothingElse) {
  // The crash below uses a 40-byte limit, which is under the size of the new content, so the child
  // dies mid-write and leaves its temporary file behind.
  WriteFile(ini_, "[ORVAN]\nServerCount=1\n");
  // A real leftover: a writer killed in the middle of its rewrite.
  orvan::testing::CrashWhileWriting(40, [&] { WriteString(ini_, "ORVAN", "ServerEntry0", std::string(200, 'h')); });
  WriteFile(scratch_ / ".orvan.ini.Ab12Zz", "left by a crash");
  const std::vector<std::string> kept = {
      ".orvan.ini.abc",       // not six characters
      ".orvan.ini.Ab12Zz9",   // seven
      ".orvan.ini.Ab-2Zz",    // not letters and digits
      ".other.ini.Ab12Zz",    // another file's
      "orvan.ini.Ab12Zz",     // not hidden
  };
  for (const std::string& name : kept) WriteFile(scratch_ / name, "not ours");
  std::filesystem::create_directory(scratch_ / ".orvan.ini.Folder");
  WriteFile(scratch_ / "target", "the link's target");
  ASSERT_EQ(::symlink((scratch_ / "target").c_str(), (scratch_ / ".orvan.ini.Link01").c_str()), 0);
  std::vector<std::string> expected = kept;
  expected.insert(expected.end(), {".orvan.ini.Folder", ".orvan.ini.Link01", "home", "orvan.ini", "target"});
  if (orvan::testing::RunningAsRoot()) {
    WriteFile(scratch_ / ".orvan.ini.Other1", "another user's");
    ASSERT_EQ(::chown((scratch_ / ".orvan.ini.Other1").c_str(), 65534, 65534), 0);
    expected.push_back(".orvan.ini.Other1");
  }
  std::sort(expected.begin(), expected.end());

  EXPECT_EQ(RemoveStaleTemporaryFiles(ini_), 2);
  EXPECT_EQ(FolderEntries(scratch_.path()), expected);
  EXPECT_EQ(ReadFile(scratch_ / "target"), "the link's target");
  EXPECT_EQ(GetInt(ini_, "ORVAN", "ServerCount", -1), 1);
  EXPECT_EQ(RemoveStaleTemporaryFiles(scratch_ / "missing-folder/orvan.ini"), 0);
}

// A name without a slash goes into an orvan folder under XDG_CONFIG_HOME when that is absolute,
// otherwise under HOME/.config. Any path with a slash is used as given. HOME points into the
// scratch folder, which gives the expected paths.
TEST_F(ProfileTest, ResolvePathPlacesBareNamesInTheConfigFolder) {
  ::setenv("XDG_CONFIG_HOME", "/xdg/config", 1);
  EXPECT_EQ(ResolvePath("orvan.ini"), "/xdg/config/orvan/orvan.ini");
  EXPECT_EQ(ResolvePath("/data/orvan.ini"), "/data/orvan.ini");
  EXPECT_EQ(ResolvePath("data/orvan.ini"), "data/orvan.ini");

  ::setenv("XDG_CONFIG_HOME", "relative/config", 1);  // not absolute: ignored
  EXPECT_EQ(ResolvePath("orvan.ini"), scratch_.path() + "/home/.config/orvan/orvan.ini");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(ResolvePath("orvan.ini"), scratch_.path() + "/home/.config/orvan/orvan.ini");

  // Bare names are read and written there.
  ASSERT_TRUE(WriteString("orvan.ini", "ORVAN", "ServerCount", "0"));
  // WriteString resolved the bare name to this path and made the missing .config/orvan folders;
  // GetInt and IsReadable resolve it the same way.
  EXPECT_EQ(ReadFile(scratch_.path() + "/home/.config/orvan/orvan.ini"), "[ORVAN]\nServerCount=0\n");
  EXPECT_EQ(GetInt("orvan.ini", "ORVAN", "ServerCount", -1), 0);
  EXPECT_TRUE(IsReadable("orvan.ini"));
}

}  // namespace
}  // namespace orvan::profile
