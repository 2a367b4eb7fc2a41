#pragma once

#include <span>
#include <string_view>

namespace orvan {

// A file of the status page, compiled into the program.
struct PageFile {
  std::string_view path;          // the URL path that serves it
  std::string_view content_type;  // NUL-terminated
  std::string_view body;
};

std::span<const PageFile> PageFiles();

}  // namespace orvan
