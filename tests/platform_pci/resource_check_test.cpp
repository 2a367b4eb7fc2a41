// What the station says about a card whose resource files it cannot open.
#include "platform/pci/resource_check.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace orvan::pci {
namespace {

// Each test gets a folder named after the process id and the test name. Any leftover folder of
// that name is removed before it is made again.
class ResourceCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("orvan-resources-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  // Writes an empty file, which is enough for a resource file that opens.
  void MakeFile(const std::string& name) { std::ofstream(folder_ / name) << ""; }

  std::filesystem::path folder_;
};

// The message names the path, the system error text, the group orvan and the rules file
// 60-orvan-skyrana.rules. For the folder it adds the owner and an octal mode. Files are checked in
// the given order, so once resource0 is gone it is the one named, not resource2.
TEST_F(ResourceCheck, NamesTheFirstFileThatCannotBeOpenedAndWhatToDo) {
  MakeFile("resource0");
  // resource2 missing: root could open a file without rights, so a missing
  // one and a folder stand in for a file of another group.
  const std::string missing = ExplainUnopenableResources(folder_.string(), {0, 2});
  EXPECT_NE(missing.find("cannot open " + (folder_ / "resource2").string() + " for reading and writing: "),
            std::string::npos)
      << missing;
  EXPECT_NE(missing.find("No such file or directory"), std::string::npos) << missing;
  EXPECT_NE(missing.find("group orvan"), std::string::npos) << missing;
  EXPECT_NE(missing.find("60-orvan-skyrana.rules"), std::string::npos) << missing;

  std::filesystem::create_directory(folder_ / "resource2");
  const std::string folder = ExplainUnopenableResources(folder_.string(), {0, 2});
  EXPECT_NE(folder.find("resource2 for reading and writing: Is a directory (owner "), std::string::npos) << folder;
  EXPECT_NE(folder.find(", mode 0"), std::string::npos) << folder;

  std::filesystem::remove(folder_ / "resource0");
  EXPECT_NE(ExplainUnopenableResources(folder_.string(), {0, 2}).find("resource0 for"), std::string::npos)
      << "the first failing file is named";
}

// An empty string means that every listed resource file opened for reading and writing.
TEST_F(ResourceCheck, SaysNothingWhenEveryFileOpens) {
  MakeFile("resource0");
  MakeFile("resource2");
  EXPECT_EQ(ExplainUnopenableResources(folder_.string(), {0, 2}), "");
}

}  // namespace
}  // namespace orvan::pci
