#include "base/random.h"

#include <chrono>
#include <mutex>
#include <random>

namespace orvane {
namespace {

struct Generator {
  std::mutex mu;
  std::mt19937_64 engine{
      static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count())};
};

Generator& generator() {
  static Generator* g = new Generator();  // lives for the whole process
  return *g;
}

// A uniform integer in [0, n) without modulo bias; caller holds the lock.
uint64_t UniformBelow(std::mt19937_64& engine, uint64_t n) {
  uint64_t limit = UINT64_MAX - UINT64_MAX % n;
  for (;;) {
    uint64_t v = engine();
    if (v < limit) return v % n;
  }
}

}  // namespace

double RandomFloat64() {
  Generator& g = generator();
  std::lock_guard<std::mutex> lock(g.mu);
  return static_cast<double>(g.engine() >> 11) * 0x1.0p-53;
}

uint64_t RandomIntn(uint64_t n) {
  if (n == 0) return 0;
  Generator& g = generator();
  std::lock_guard<std::mutex> lock(g.mu);
  return UniformBelow(g.engine, n);
}

void RandomShuffle(size_t n, const std::function<void(size_t, size_t)>& swap) {
  for (size_t i = n; i > 1; --i) swap(i - 1, static_cast<size_t>(RandomIntn(i)));
}

void SeedRandom(uint64_t seed) {
  Generator& g = generator();
  std::lock_guard<std::mutex> lock(g.mu);
  g.engine.seed(seed);
}

}  // namespace orvane
