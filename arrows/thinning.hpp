#pragma once

#include <cstdint>

// The kit's own pseudo-random sequence; it always starts from the same state,
// so a fraction always keeps the same samples. No other generator will do.
class lcg_rand {
 public:
  int operator()() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 32767);
  }

 private:
  std::uint32_t state_ = 1;
};

// The keep test of thinarrows: one draw per call, kept when draw / 32768 is at
// most the fraction (so a negative fraction keeps none, 1 or more keeps all).
class keep_by_fraction {
 public:
  explicit keep_by_fraction(double fraction) : fraction_(fraction) {}
  bool operator()() { return !(rand_() / 32768.0 > fraction_); }

 private:
  double fraction_;
  lcg_rand rand_;
};
