#pragma once

#include <string>

namespace orvan {

// The product name, version and legal notice embedded in the program when it
// was built, read back the way the window and the About box need them.
class CVersionInfo {
 public:
  // The version data built into this program.
  static constexpr char kEmbeddedPath[] = ":/orvan/version.txt";

  // Reads the data; false with error() describing the first failure.
  bool Read(const std::string& path = kEmbeddedPath);

  const std::string& product_name() const { return product_name_; }
  const std::string& product_version() const { return product_version_; }
  const std::string& legal_copyright() const { return legal_copyright_; }
  const std::string& error() const { return error_; }

  // "1, 0, 6, 64" -> "1.0.6.64".
  static std::string DisplayVersion(const std::string& product_version);
  // The text of the message box that reports a failed read.
  static std::string FailureText(const std::string& description);

 private:
  std::string product_name_;
  std::string product_version_;
  std::string legal_copyright_;
  std::string error_;
};

}  // namespace orvan
