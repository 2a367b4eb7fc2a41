#pragma once

#include <string>
#include <string_view>

// File helpers shared by the profile and registry layers: where the station's
// per-user configuration lives, whole-file reads, and atomic rewrites that a
// crash can never leave half written.
namespace orvan {

// $XDG_CONFIG_HOME/orvan when XDG_CONFIG_HOME is an absolute path, else
// ~/.config/orvan.
std::string ConfigFolder();

// The folder part of a path ("." for a bare name).
std::string ParentFolder(const std::string& path);

enum class FileRead { Read, Missing, Failed };

// Reads a whole regular file. Missing when nothing is there; Failed when the
// path is not a regular file or cannot be read.
FileRead ReadWholeFile(const std::string& path, std::string* contents);

// Creates the folder and any missing parents with mode 0700.
bool MakeFolders(const std::string& folder);

// Replaces the file with the contents: a temporary file in the same folder,
// written and fsynced, renamed over the target, then the folder fsynced. A
// failure at any step leaves the old file as it was and no temporary file
// behind. A new file gets mode 0600, an existing one keeps its mode. The
// folder is created when missing. False when the path exists but is not a
// regular file.
bool WriteFileAtomically(const std::string& path, std::string_view contents);

}  // namespace orvan
