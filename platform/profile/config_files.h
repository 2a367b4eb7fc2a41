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

// Whether a read may go through a link. A read whose contents will be written
// back refuses links: a rewrite replaces the name it was given, so content
// read through a symbolic link (or shared with other names by a hard link)
// would end up copied, owned by whoever writes it.
enum class Links { Follow, Refuse };

// Reads a whole regular file. Missing when nothing is there; Failed when the
// path is not a regular file or cannot be read (why in *problem, when given).
FileRead ReadWholeFile(const std::string& path, std::string* contents, Links links = Links::Follow,
                       std::string* problem = nullptr);

// Creates the folder and any missing parents with mode 0700.
bool MakeFolders(const std::string& folder);

// Writes all of data to fd, going on after interrupted writes.
bool WriteAll(int fd, std::string_view data);

// Replaces the file with the contents: a temporary file in the same folder,
// written and fsynced, renamed over the target, then the folder fsynced. A
// failure at any step leaves the old file as it was and no temporary file
// behind. A new file gets mode 0600; an existing one keeps its owner, group
// and mode (a rewrite that could not keep them is refused). A symbolic link or
// a file with more than one hard link is never replaced: the rewrite is
// refused and the link and what it points at stay as they were. The folder is
// created when missing. On failure *problem, when given, says why.
bool WriteFileAtomically(const std::string& path, std::string_view contents, std::string* problem = nullptr);

// Removes the temporary files that WriteFileAtomically leaves beside the file
// when the process dies in the middle of a rewrite (".<name>.XXXXXX"): only
// regular files with that name pattern that belong to this user. Call it only
// while no other writer of the file can be at work. Returns how many went.
int RemoveStaleTemporaryFiles(const std::string& path);

}  // namespace orvan
