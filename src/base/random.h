// The shared pseudo-random generator: one per process, seeded with the
// current time in nanoseconds on first use. Uniform doubles in [0, 1),
// integers below a bound and shuffles. Thread-safe (one lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace orvane {

// A uniform double in [0, 1).
double RandomFloat64();
// A uniform integer in [0, n); n must be positive.
uint64_t RandomIntn(uint64_t n);
// Reorders n elements at random through `swap(i, j)` (Fisher-Yates).
void RandomShuffle(size_t n, const std::function<void(size_t, size_t)>& swap);
// Restarts the sequence from `seed` (tests).
void SeedRandom(uint64_t seed);

template <typename T>
void Shuffle(std::vector<T>* v) {
  RandomShuffle(v->size(), [v](size_t i, size_t j) { std::swap((*v)[i], (*v)[j]); });
}

}  // namespace orvane
