#pragma once

#include <string>
#include <utility>
#include <vector>

// Profile (INI) files with the Windows profile semantics the station relies
// on: section and key names compared without case, defaults, results cut to
// the buffer size, writes that create the file and section and keep every
// other line. Files are rewritten atomically (temp file, fsync, rename),
// keeping owner, group and mode; files we create get mode 0600. A symbolic
// link or hard-linked file is read but never rewritten (the write fails and
// LastWriteProblem says so). A bare file name (no '/') resolves to
// $XDG_CONFIG_HOME/orvan/ (default ~/.config/orvan/).
namespace orvan::profile {

std::string ResolvePath(const std::string& file);

// Like GetPrivateProfileString: the value (surrounding blanks and one pair of
// quotes removed) or the default, cut to buffer_size - 1 characters.
std::string GetString(const std::string& file, const std::string& section, const std::string& key,
                      const std::string& default_text, std::size_t buffer_size);

// Like GetPrivateProfileInt: leading decimal digits with an optional sign;
// the default when the key is missing; 0 when it holds no digits.
int GetInt(const std::string& file, const std::string& section, const std::string& key, int default_value);

// Like WritePrivateProfileString: creates the file and the section when
// missing, replaces or appends the key. False when the file cannot be written.
bool WriteString(const std::string& file, const std::string& section, const std::string& key,
                 const std::string& value);

// Replaces the whole file with one section holding these keys in order, in
// one atomic rewrite.
bool RewriteSection(const std::string& file, const std::string& section,
                    const std::vector<std::pair<std::string, std::string>>& keys);

// Why the last write or rewrite of this thread failed ("it is a symbolic
// link, ...", "Permission denied"); empty after one that worked.
const std::string& LastWriteProblem();

enum class FileState { Readable, Missing, Unreadable };
// Whether the file is there and can be read; for one that is there but cannot
// be read, *why says what stands in the way.
FileState CheckFile(const std::string& file, std::string* why);

// Whether the file exists and can be opened for reading.
bool IsReadable(const std::string& file);

}  // namespace orvan::profile
