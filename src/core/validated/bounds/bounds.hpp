#pragma once
// Guaranteed range bounds over boxes by best-first branch and bound on Taylor
// models, and the verified sign, root exclusion and integral built on them.
// Every ball returned contains the true range (or integral), however wide.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/validated/ball.hpp"
#include "core/validated/taylor_context.hpp"

namespace vortanix::bounds {

struct EnclosureConfig {
  std::uint64_t order = 6;
  double tol = 1e-9;
  std::uint64_t max_subdivisions = 2048;
  std::uint32_t prec = 128;
};

struct BoxTriple {
  ExprId variable;
  double lo;
  double hi;
};
using Box = std::vector<BoxEntry>;

struct SearchBound {
  BigFloat bound;
  std::uint64_t subdivisions = 0;
  bool exhausted = false;
};

struct RangeEnclosure {
  ArbBall ball;
  std::uint64_t subdivisions = 0;
  bool budget_exhausted = false;
};

enum class SignPredicate : std::uint8_t {
  Positive = 0,
  Negative = 1,
  NonNegative = 2,
  NonPositive = 3
};
enum class Verdict : std::uint8_t { True = 0, False = 1, Undecided = 2 };

// The box at `prec` bits, each lo rounded down and each hi rounded up, so a
// box entering a precision below 53 bits never shrinks.
Box to_box(std::span<const BoxTriple> triples, std::uint32_t prec);

// Every interval of the box is one number.
bool is_point_box(const Box& box);
// The enclosure of expr at a point box by ball arithmetic, where every
// function meets an argument strictly inside its Taylor rule's domain;
// nothing otherwise (the model then reports why it refuses).
std::optional<ArbBall> enclose_point(ExprId expr, const ExprPool& pool, const Box& box,
                                     std::uint32_t prec);
// One Taylor model over the box, reduced to a ball; a point box takes
// enclose_point when it can.
std::expected<ArbBall, EnclosureError> enclose(ExprId expr, const ExprPool& pool, const Box& box,
                                               std::uint64_t order, std::uint32_t prec);
std::expected<SearchBound, EnclosureError> best_first_search(ExprId expr, const ExprPool& pool,
                                                             const Box& box,
                                                             const EnclosureConfig& config,
                                                             bool maximize, bool sign_stop);
std::expected<RangeEnclosure, EnclosureError> enclosure_search(ExprId expr, const ExprPool& pool,
                                                               const Box& box,
                                                               const EnclosureConfig& config);
std::expected<RangeEnclosure, EnclosureError> enclose_on_box(ExprId expr, const ExprPool& pool,
                                                             std::span<const BoxTriple> triples,
                                                             const EnclosureConfig& config);

}  // namespace vortanix::bounds

namespace vortanix::taylor {

// The midpoint of the enclosure of expr over the one-point box var = x, at
// `prec` bits; nothing when the enclosure is refused or its midpoint is not
// finite. A point value for iterations, not a rigorous one.
std::optional<BigFloat> value_at(ExprId expr, const ExprPool& pool, ExprId var, const BigFloat& x,
                                 std::uint64_t order, std::uint32_t prec);

}  // namespace vortanix::taylor

namespace vortanix::bounds {

std::pair<Box, Box> bisect_widest(const Box& box, std::uint32_t prec);
double max_width(const Box& box, std::uint32_t prec);
BigFloat midpoint(const BigFloat& lo, const BigFloat& hi, std::uint32_t prec);

std::expected<Verdict, EnclosureError> verified_sign(ExprId expr, const ExprPool& pool,
                                                     std::span<const BoxTriple> triples,
                                                     SignPredicate predicate,
                                                     const EnclosureConfig& config);
std::expected<Verdict, EnclosureError> verified_no_roots(ExprId expr, const ExprPool& pool,
                                                         std::span<const BoxTriple> triples,
                                                         const EnclosureConfig& config);
std::expected<RangeEnclosure, EnclosureError> verified_integral(ExprId expr, const ExprPool& pool,
                                                                ExprId var, double a, double b,
                                                                const EnclosureConfig& config);

// Exact test: expr is 0 at the point box (every interval lo = hi).
bool vanishes_at_point(ExprId expr, const ExprPool& pool, const Box& box);

}  // namespace vortanix::bounds
