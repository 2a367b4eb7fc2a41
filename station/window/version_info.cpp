/*
 * Read parses a text resource of name=value lines into a map, takes the language and code page
 * from Translation, and looks up ProductName, ProductVersion and LegalCopyright under the block
 * they form. It clears all four strings first, so after any failure the getters are empty and
 * error() holds the one message.
 */
#include "station/window/version_info.h"

#include <QFile>
#include <QString>
#include <cstdio>
#include <map>
#include <sstream>

namespace orvan {
namespace {

// The data is "name=value" lines: "Translation=LLLL CCCC" (language and code
// page in hexadecimal) and "StringFileInfo\llllcccc\Name=value" strings, as a
// version resource's tables hold them.
std::map<std::string, std::string> ParseLines(const std::string& text) {
  std::map<std::string, std::string> values;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Drops a trailing carriage return so CRLF data parses like LF data.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto equals = line.find('=');
    // Emplace keeps the first value of a repeated name.
    if (equals == std::string::npos || line.empty() || line[0] == '#') continue;
    values.emplace(line.substr(0, equals), line.substr(equals + 1));
  }
  return values;
}

}  // namespace

bool CVersionInfo::Read(const std::string& path) {
  product_name_.clear();
  product_version_.clear();
  legal_copyright_.clear();
  error_.clear();

  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) {
    // 2 is "file not found", the same number the system gives for a missing resource.
    error_ = "No version information found (Windows error: " + std::to_string(file.exists() ? 5 : 2) + ")";
    return false;
  }
  const QByteArray bytes = file.readAll();
  if (bytes.isEmpty()) {
    error_ = "No version information found (Windows error: 1813)";
    return false;
  }
  const auto values = ParseLines(bytes.toStdString());

  unsigned language = 0, code_page = 0;
  const auto translation = values.find("Translation");
  if (translation == values.end() ||
      std::sscanf(translation->second.c_str(), "%x %x", &language, &code_page) != 2) {
    error_ = "Requested localized version information not available";
    return false;
  }
  char block[16];
  // Masking keeps each field to four digits, so the text fits the buffer: language 0x409 and code
  // page 0x4B0 give "040904b0".
  std::snprintf(block, sizeof block, "%04x%04x", language & 0xFFFFu, code_page & 0xFFFFu);
  const auto query = [&](const char* name) {
    const auto found = values.find(std::string("StringFileInfo\\") + block + "\\" + name);
    // A missing string is left empty rather than failing the read.
    return found == values.end() ? std::string() : found->second;
  };
  product_name_ = query("ProductName");
  product_version_ = query("ProductVersion");
  legal_copyright_ = query("LegalCopyright");
  return true;
}

std::string CVersionInfo::DisplayVersion(const std::string& product_version) {
  std::string shown;
  for (std::size_t i = 0; i < product_version.size(); ++i) {
    // Each ", " becomes one '.', with ++i skipping the space; a lone comma is kept.
    if (product_version.compare(i, 2, ", ") == 0) {
      shown += '.';
      ++i;
    } else {
      shown += product_version[i];
    }
  }
  return shown;
}

std::string CVersionInfo::FailureText(const std::string& description) {
  return "There was an error getting the version information.\n\n" + description;
}

}  // namespace orvan
