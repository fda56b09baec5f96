// The archive's pages: a request (path, query parameters, the language the
// browser asks for) answered with HTML, JSON or CSV from the catalogue.
// Every address is stable: the same URL shows the same thing while the
// catalogue holds it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "codetable/code_table.h"
#include "skdisk/serve/catalog_reader.h"

namespace skdisk::serve {

struct Request {
  std::string path;
  std::map<std::string, std::string> params;  // decoded, UTF-8 checked
  std::string accept_language;
  std::string cookie_language;  // the lang cookie's value, if any
};

struct Response {
  int status = 200;
  std::string content_type = "text/html; charset=utf-8";
  std::string body;
  // A file sent as the body instead (the image download), by the path the
  // catalogue lists.
  std::string file_path;
  std::vector<std::pair<std::string, std::string>> headers;
  // Whether the answer follows from the address, language and catalogue
  // alone (not from an image file read now, nor from a passing failure).
  bool lasting = false;
};

// Longest query and other parameter accepted, in bytes.
inline constexpr size_t kMaxQueryBytes = 200;
inline constexpr size_t kMaxParamBytes = 256;
inline constexpr int kHitsPerPage = 50;
inline constexpr int kImagesPerPage = 200;
inline constexpr int kMaxPage = 1000;

Response answer(const Request& request, CatalogReader& reader, const CodeTable& table);

// The language a request's pages are in: "ja" or "en".
std::string page_language(const Request& request);

// An error page, for requests refused before they reach the catalogue.
Response error_page(int status, const std::string& why, const Request& request);

}  // namespace skdisk::serve
