// The texts the searches of all requests have read, kept while the
// catalogue is unchanged (its generation, page_cache.h), so that a text
// is matched where it is kept rather than copied out of the database by
// every request that reads it.  Bounded in bytes; the least recently used
// go first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "skdisk/catalog/search.h"

namespace skdisk::serve {

class TextCache {
 public:
  explicit TextCache(size_t max_bytes) : max_bytes_(max_bytes) {}

  // The texts of one generation, for one search: what another generation
  // kept is not found (the cache is emptied for a new one; an older one
  // finds and keeps nothing), and an empty generation keeps nothing.
  class Generation : public catalog::KeptTexts {
   public:
    Generation(TextCache& cache, std::string generation) : cache_(cache), generation_(std::move(generation)) {}
    std::shared_ptr<const std::string> find(int64_t text_id) override;
    void keep(int64_t text_id, std::shared_ptr<const std::string> body) override;

   private:
    TextCache& cache_;
    std::string generation_;
  };

 private:
  // Under the lock: whether texts of generation may be kept, emptying
  // the cache of another.
  bool at(const std::string& generation);

  struct Entry {
    int64_t text_id;
    std::shared_ptr<const std::string> body;
  };
  // The generations before the present one remembered as past.
  static constexpr size_t kRetiredKept = 16;
  size_t max_bytes_;
  std::mutex mutex_;
  std::string generation_;
  std::deque<std::string> retired_;
  std::list<Entry> order_;  // most recent first
  std::unordered_map<int64_t, std::list<Entry>::iterator> index_;
  size_t bytes_ = 0;
};

}  // namespace skdisk::serve
