#pragma once
// Bounds the native recursion of the evaluators. Entry points check inputs
// against the nesting limit; results built from them (a substitution result,
// an evaluator called from engine code) may nest somewhat deeper, so the cap
// sits well above the limit yet far below what the native stack holds.
#include <cstdint>

#include "core/kernel/fault.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix {

class RecursionGuard {
 public:
  static constexpr std::uint32_t kCap = 4 * kMaxDepth;

  class Level {
   public:
    explicit Level(RecursionGuard& g) : g_(g) {
      if (++g_.depth_ > kCap) {
        --g_.depth_;
        internal_fault("expression nesting too deep to evaluate");
      }
    }
    ~Level() { --g_.depth_; }
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

   private:
    RecursionGuard& g_;
  };

 private:
  std::uint32_t depth_ = 0;
};

}  // namespace vortanix
