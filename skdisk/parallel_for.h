// The one pool of skdisk's verbs over many images: each index of a range
// taken by the next free thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace skdisk {

// body(state, i) for every i below count, on up to jobs threads (the
// calling one among them); each thread has a State of its own, made by
// its default constructor (a volume to load images into, say).  Returns
// when every body has returned.
template <typename State, typename Body>
void parallel_for(size_t count, int jobs, Body body) {
  std::atomic<size_t> next{0};
  auto worker = [&] {
    State state{};
    for (size_t i = next++; i < count; i = next++) body(state, i);
  };
  const size_t threads =
      std::clamp<size_t>(static_cast<size_t>(std::clamp(jobs, 1, 64)), 1, std::max<size_t>(count, 1));
  std::vector<std::thread> others;
  others.reserve(threads - 1);
  for (size_t t = 1; t < threads; ++t) others.emplace_back(worker);
  worker();
  for (std::thread& t : others) t.join();
}

}  // namespace skdisk
