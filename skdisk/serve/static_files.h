// The files the pages load: the style sheet and the little script of
// search-as-you-type (the pages work without it).
#pragma once

#include <string>

namespace skdisk::serve {

struct StaticFile {
  const char* content_type;
  const char* body;
};

// The file of that name, nullptr when there is none.
const StaticFile* static_file(const std::string& name);

}  // namespace skdisk::serve
