// Pages already made, sent again while the catalogue is unchanged: a page
// is a function of its address, its language and the catalogue's contents,
// so an answer is kept until the database or its write-ahead log changes
// on disk (their identity, size or time of change).  Bounded in bytes; the
// least recently used go first.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "skdisk/serve/pages.h"

namespace skdisk::serve {

// The catalogue's state now: the identity, size and times of change of
// the database and its write-ahead log; empty when it is changing so
// recently that a change could keep the same time stamp.
std::string catalogue_generation(const std::string& db_path);

class PageCache {
 public:
  PageCache(std::string db_path, size_t max_bytes) : db_path_(std::move(db_path)), max_bytes_(max_bytes) {}

  // The catalogue's state now; empty when it is changing so recently that
  // a change could keep the same time stamp (nothing is kept then).
  std::string generation() const { return catalogue_generation(db_path_); }
  std::shared_ptr<const Response> find(const std::string& key, const std::string& generation);
  void put(const std::string& key, const std::string& generation, std::shared_ptr<const Response> response);

 private:
  struct Entry {
    std::string key;
    std::shared_ptr<const Response> response;
  };
  std::string db_path_;
  size_t max_bytes_;
  std::mutex mutex_;
  std::string generation_;
  std::list<Entry> order_;  // most recent first
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
  size_t bytes_ = 0;
};

// The key of a request's page: its path, parameters and language.
std::string page_key(const Request& request);

}  // namespace skdisk::serve
