/*
 * Gives each TempHome its own temporary folder tree and deletes it when the object is destroyed.
 * Environment builds a child's environment, and ApplyToThisProcess changes this process's
 * environment, so that HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR point inside that tree. WriteFile
 * places files below the root, and ReadWholeFile reads any file back whole.
 */
#include "tests/support/temp_home.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace orvan::testing {

TempHome::TempHome() {
  const char* tmp = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp. mkdtemp rewrites the six X characters in place,
  // so it needs a writable NUL-terminated copy.
  std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/orvan-test-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // If the root cannot be created, no later step can work, so the test process aborts.
  if (::mkdtemp(buffer.data()) == nullptr) std::abort();
  root_ = buffer.data();
  // mkdir creates one level and its errors are ignored, so config() must come before
  // orvan_config(), which lies inside it.
  for (const auto& folder : {home(), config(), orvan_config(), runtime()}) ::mkdir(folder.c_str(), 0700);
}

TempHome::~TempHome() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(root_, ignored);
}

std::vector<std::string> TempHome::Environment(const std::vector<std::string>& extra) const {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string item = *entry;
    // An entry with no '=' makes find return npos, so the whole entry is taken as its name.
    const std::string name = item.substr(0, item.find('='));
    if (name == "HOME" || name == "XDG_CONFIG_HOME" || name == "XDG_RUNTIME_DIR" ||
        name == "SKYRANA_SIMULATED_CARD") {
      continue;
    }
    env.push_back(item);
  }
  env.push_back("HOME=" + home());
  env.push_back("XDG_CONFIG_HOME=" + config());
  env.push_back("XDG_RUNTIME_DIR=" + runtime());
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

void TempHome::ApplyToThisProcess() const {
  ::setenv("HOME", home().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", config().c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", runtime().c_str(), 1);
  ::unsetenv("SKYRANA_SIMULATED_CARD");
}

std::string TempHome::WriteFile(const std::string& relative_path, const std::string& content) const {
  const std::filesystem::path path = std::filesystem::path(root_) / relative_path;
  std::filesystem::create_directories(path.parent_path());
  // The ofstream is a temporary, so the file is closed by the end of this statement; binary mode
  // writes the bytes unchanged.
  std::ofstream(path, std::ios::binary) << content;
  return path.string();
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  // A missing or unreadable file gives an empty string, because nothing is extracted.
  return content.str();
}

}  // namespace orvan::testing
