#include "platform/profile/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <optional>

#include "platform/profile/config_files.h"
#include "platform/profile/profile_document.h"

namespace orvan::profile {
namespace {

thread_local std::string last_write_problem;

// The document at the path; nullopt when the file exists but cannot be read,
// so that a writer never replaces a file it could not see, nor one that a link
// shares with another name.
std::optional<ProfileDocument> LoadForUpdate(const std::string& path) {
  std::string text;
  switch (ReadWholeFile(path, &text, Links::Refuse, &last_write_problem)) {
    case FileRead::Read:
      return ProfileDocument::Parse(text);
    case FileRead::Missing:
      return ProfileDocument{};
    case FileRead::Failed:
      break;
  }
  return std::nullopt;
}

std::optional<std::string> FindValue(const std::string& file, const std::string& section, const std::string& key) {
  std::string text;
  // A file that cannot be read reads as missing.
  if (ReadWholeFile(ResolvePath(file), &text) != FileRead::Read) return std::nullopt;
  return ProfileDocument::Parse(text).Find(section, key);
}

std::string CutToBuffer(std::string text, std::size_t buffer_size) {
  // The caller sees a C string: nothing after a NUL, room for the terminator.
  const std::size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  const std::size_t room = buffer_size == 0 ? 0 : buffer_size - 1;
  if (text.size() > room) text.resize(room);
  return text;
}

// Optional sign, then decimal digits up to the first other character; 0 when
// there are none. Out-of-range values saturate rather than wrap.
int ParseLeadingInt(const std::string& text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::int64_t magnitude = 0;
  const std::int64_t limit = negative ? -static_cast<std::int64_t>(INT_MIN) : INT_MAX;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > limit) magnitude = limit;
  }
  return static_cast<int>(negative ? -magnitude : magnitude);
}

}  // namespace

std::string ResolvePath(const std::string& file) {
  if (file.find('/') != std::string::npos) return file;
  return ConfigFolder() + "/" + file;
}

std::string GetString(const std::string& file, const std::string& section, const std::string& key,
                      const std::string& default_text, std::size_t buffer_size) {
  std::optional<std::string> value = FindValue(file, section, key);
  return CutToBuffer(value ? std::move(*value) : default_text, buffer_size);
}

int GetInt(const std::string& file, const std::string& section, const std::string& key, int default_value) {
  const std::optional<std::string> value = FindValue(file, section, key);
  if (!value) return default_value;
  return ParseLeadingInt(*value);
}

bool WriteString(const std::string& file, const std::string& section, const std::string& key,
                 const std::string& value) {
  // A line break or NUL in any part would let the caller's text add keys or
  // sections of its own: refused, nothing is written.
  last_write_problem.clear();
  if (!IsWritableSection(section) || !IsWritableKey(key) || !IsWritableValue(value)) {
    last_write_problem = "the text holds a line break, a NUL or a name the file cannot carry";
    return false;
  }
  const std::string path = ResolvePath(file);
  std::optional<ProfileDocument> document = LoadForUpdate(path);
  if (!document) return false;
  document->Set(section, key, value);
  return WriteFileAtomically(path, document->Text(), &last_write_problem);
}

bool RewriteSection(const std::string& file, const std::string& section,
                    const std::vector<std::pair<std::string, std::string>>& keys) {
  last_write_problem = "the text holds a line break, a NUL or a name the file cannot carry";
  if (!IsWritableSection(section)) return false;
  ProfileDocument document;
  for (const auto& [key, value] : keys) {
    if (!IsWritableKey(key) || !IsWritableValue(value)) return false;
    document.Set(section, key, value);
  }
  last_write_problem.clear();
  if (keys.empty()) document = ProfileDocument::Parse("[" + section + "]\n");
  return WriteFileAtomically(ResolvePath(file), document.Text(), &last_write_problem);
}

const std::string& LastWriteProblem() { return last_write_problem; }

FileState CheckFile(const std::string& file, std::string* why) {
  std::string text;
  switch (ReadWholeFile(ResolvePath(file), &text, Links::Follow, why)) {
    case FileRead::Read:
      return FileState::Readable;
    case FileRead::Missing:
      return FileState::Missing;
    case FileRead::Failed:
      break;
  }
  return FileState::Unreadable;
}

bool IsReadable(const std::string& file) {
  const std::string path = ResolvePath(file);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  ::close(fd);
  return regular;
}

}  // namespace orvan::profile
