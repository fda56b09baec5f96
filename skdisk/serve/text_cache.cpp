/*
 * Keeps text bodies by id for one catalogue generation at a time. find and keep both hold the
 * mutex while they pass through at, which empties the cache when a new generation arrives. The
 * list orders the bodies by use, the map finds their places in it, and bytes_ has to stay the sum
 * of their sizes.
 */
#include "skdisk/serve/text_cache.h"

#include <algorithm>

namespace skdisk::serve {

bool TextCache::at(const std::string& generation) {
  if (generation.empty()) return false;  // changing: nothing is kept
  if (generation == generation_) return true;
  // A search begun before the catalogue changed finds and keeps nothing,
  // rather than empty the cache of the newer generation again.
  if (std::find(retired_.begin(), retired_.end(), generation) != retired_.end()) return false;
  if (!generation_.empty()) retired_.push_back(generation_);
  if (retired_.size() > kRetiredKept) retired_.pop_front();
  order_.clear();
  index_.clear();
  bytes_ = 0;
  generation_ = generation;
  return true;
}

std::shared_ptr<const std::string> TextCache::Generation::find(int64_t text_id) {
  std::lock_guard<std::mutex> hold(cache_.mutex_);
  if (!cache_.at(generation_)) return nullptr;
  const auto it = cache_.index_.find(text_id);
  if (it == cache_.index_.end()) return nullptr;
  // splice moves the node without copying it, so the iterator stored in index_ stays valid.
  cache_.order_.splice(cache_.order_.begin(), cache_.order_, it->second);
  return it->second->body;
}

void TextCache::Generation::keep(int64_t text_id, std::shared_ptr<const std::string> body) {
  // One text may take an eighth of the budget at most: with max_bytes_ at 800, 100 bytes are kept
  // and 101 are not.
  if (body->size() > cache_.max_bytes_ / 8) return;
  std::lock_guard<std::mutex> hold(cache_.mutex_);
  if (!cache_.at(generation_) || cache_.index_.count(text_id) != 0) return;
  cache_.bytes_ += body->size();
  cache_.order_.push_front({text_id, std::move(body)});
  cache_.index_.emplace(text_id, cache_.order_.begin());
  while (cache_.bytes_ > cache_.max_bytes_ && !cache_.order_.empty()) {
    cache_.bytes_ -= cache_.order_.back().body->size();
    cache_.index_.erase(cache_.order_.back().text_id);
    cache_.order_.pop_back();
  }
}

}  // namespace skdisk::serve
