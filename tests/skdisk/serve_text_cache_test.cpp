// The texts the server's searches keep: only for the generation of the
// catalogue they were read in, and within their bound.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "skdisk/serve/text_cache.h"

namespace {

using skdisk::serve::TextCache;

std::shared_ptr<const std::string> text(size_t bytes) { return std::make_shared<const std::string>(bytes, 'x'); }

TEST(ServeTextCache, KeepsTextsOfOneGenerationWithinItsBound) {
  TextCache cache(8000);
  TextCache::Generation first(cache, "g1");
  first.keep(1, text(100));
  ASSERT_NE(first.find(1), nullptr);
  // Another generation of the catalogue: what the first kept is gone, and
  // a search still reading the first finds nothing of the second.
  TextCache::Generation second(cache, "g2");
  EXPECT_EQ(second.find(1), nullptr);
  second.keep(2, text(100));
  EXPECT_EQ(first.find(2), nullptr);
  TextCache::Generation third(cache, "g2");
  EXPECT_NE(third.find(2), nullptr);
  // A catalogue changing just now: nothing kept.
  TextCache::Generation changing(cache, "");
  changing.keep(3, text(100));
  EXPECT_EQ(changing.find(3), nullptr);
  // The least recently used go first; one too large for the cache is not kept.
  TextCache::Generation bound(cache, "g3");
  for (int64_t id = 10; id < 20; ++id) bound.keep(id, text(900));
  EXPECT_EQ(bound.find(10), nullptr);
  EXPECT_NE(bound.find(19), nullptr);
  bound.keep(30, text(5000));
  EXPECT_EQ(bound.find(30), nullptr);
}

}  // namespace
