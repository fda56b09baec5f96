/*
 * Keeps finished answers in memory and gives them out again for as long as a fingerprint of the
 * database files stays the same. The caller takes a generation, looks the page up with find, and
 * after a miss makes the page and hands it to put. The generation must be read before the page is
 * made, or an old page could be filed under a newer state. One mutex guards the list, the index
 * and the byte count, which change together.
 */
#include "skdisk/serve/page_cache.h"

#include <sys/stat.h>

#include <ctime>

namespace skdisk::serve {

namespace {

// File times advance by the kernel's clock tick: a file changed within
// this of now could change again under the same time stamp.
constexpr int64_t kSettledNanoseconds = 50'000'000;

int64_t nanoseconds(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

}  // namespace

std::string catalogue_generation(const std::string& db_path) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::string out;
  for (const std::string& path : {db_path, db_path + "-wal"}) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      // A missing file is a state of its own, so the log's appearing or vanishing changes the
      // generation.
      out += "-|";
      continue;
    }
    // A time stamp in the future gives a negative difference and counts as unsettled too.
    if (nanoseconds(now) - nanoseconds(st.st_mtim) < kSettledNanoseconds ||
        nanoseconds(now) - nanoseconds(st.st_ctim) < kSettledNanoseconds)
      return {};
    out += std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
           std::to_string(nanoseconds(st.st_mtim)) + ":" + std::to_string(nanoseconds(st.st_ctim)) + "|";
  }
  return out;
}

std::shared_ptr<const Response> PageCache::find(const std::string& key, const std::string& generation) {
  if (generation.empty()) return nullptr;
  std::lock_guard<std::mutex> hold(mutex_);
  if (generation != generation_) return nullptr;
  const auto it = index_.find(key);
  if (it == index_.end()) return nullptr;
  // Splicing moves the entry to the front without invalidating the iterator kept in index_.
  order_.splice(order_.begin(), order_, it->second);
  return it->second->response;
}

void PageCache::put(const std::string& key, const std::string& generation, std::shared_ptr<const Response> response) {
  const size_t size = key.size() + response->body.size();
  // One page may take at most an eighth of the budget, so a single large answer cannot push out
  // nearly all the others.
  if (generation.empty() || size > max_bytes_ / 8) return;
  std::lock_guard<std::mutex> hold(mutex_);
  // A new generation makes every kept page stale at once, so all are dropped together.
  if (generation != generation_) {
    order_.clear();
    index_.clear();
    bytes_ = 0;
    generation_ = generation;
  }
  // Two threads can miss on the same key and both make the page; the first one stays, and the
  // bytes are not counted twice.
  if (index_.count(key) != 0) return;
  order_.push_front({key, std::move(response)});
  index_.emplace(key, order_.begin());
  bytes_ += size;
  while (bytes_ > max_bytes_ && !order_.empty()) {
    // Must be the same sum that was added on insertion, or bytes_ would drift.
    bytes_ -= order_.back().key.size() + order_.back().response->body.size();
    index_.erase(order_.back().key);
    order_.pop_back();
  }
}

std::string page_key(const Request& request) {
  std::string key = page_language(request) + " " + request.path;
  for (const auto& [k, v] : request.params) {
    // The language is already at the front of the key, and switch_link leaves the old lang out of
    // the page, so addresses differing only there share an entry.
    if (k == "lang") continue;
    key += '\0' + k + '=' + v;
  }
  return key;
}

}  // namespace skdisk::serve
