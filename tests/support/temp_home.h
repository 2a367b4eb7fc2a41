#pragma once

#include <string>
#include <vector>

namespace orvan::testing {

// A temporary folder standing in for a user's home: home/, config/ (as
// XDG_CONFIG_HOME, holding orvan/) and runtime/ (as XDG_RUNTIME_DIR). Removed
// with everything in it when the object goes.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::string& root() const { return root_; }
  std::string home() const { return root_ + "/home"; }
  std::string config() const { return root_ + "/config"; }
  std::string orvan_config() const { return root_ + "/config/orvan"; }  // orvan.ini, registry.reg
  std::string runtime() const { return root_ + "/runtime"; }

  // This process's environment with HOME and the XDG folders pointed here,
  // SKYRANA_SIMULATED_CARD removed, and the extra NAME=VALUE entries added.
  std::vector<std::string> Environment(const std::vector<std::string>& extra = {}) const;
  // Points this process's own HOME and XDG folders here (for in-process tests).
  void ApplyToThisProcess() const;

  // Writes a file below root (folders created), returns its path.
  std::string WriteFile(const std::string& relative_path, const std::string& content) const;

 private:
  std::string root_;
};

std::string ReadWholeFile(const std::string& path);

}  // namespace orvan::testing
