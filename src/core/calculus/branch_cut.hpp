#pragma once
// Branch cuts of the principal branches, for one-sided limits: where the limit
// a of a function's argument lies relative to the function's cut, and, for an
// argument coming to a from one side of the cut, a form analytic at a that
// agrees with the function on that side. Decisions about a are made on balls,
// so they are proofs or undecided, never guesses.
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/kernel/pool.hpp"

namespace vortanix::calc {

// The cut lies on the real axis (log, powers, asin …) or on the imaginary
// axis (atan, acot, asinh); the side of approach is then the sign of the
// imaginary or of the real part of the argument's motion.
enum class CutAxis : std::uint8_t { Real, Imaginary };

enum class CutVerdict : std::uint8_t { Off, On, Undecided };

struct CutSite {
  CutVerdict verdict = CutVerdict::Off;
  CutAxis axis = CutAxis::Real;
  // Which stretch of the cut: picks the one-sided form (0 when the cut is a
  // single stretch or both stretches share one form).
  int stretch = 0;
  // False for functions whose one-sided values have no form here (Ei, Ci,
  // lambert_w …): only an approach along the cut itself can be answered.
  bool has_form = true;
};

// The node's cut, for a function application of one argument or a power
// whose exponent is not an integer: nullopt when the node has no cut that
// this table knows of (and needs none: entire and meromorphic functions).
std::optional<CutAxis> cut_axis(const ExprPool& pool, ExprId node);

// Where the constant a (the argument's limit, or the base's for a power)
// lies: strictly inside the cut (On), off it or at a branch point (Off), or
// not decidable (a holds a parameter the balls cannot reach, or lies too
// close to a cut's end to tell).
CutSite locate(const ExprPool& pool, ExprId node, ExprId a);

// The sign of the real (axis Imaginary) or imaginary (axis Real) part of the
// constant c, which is the part that moves the argument off the cut: +1, −1,
// 0 when it is exactly zero, nullopt when undecided.
std::optional<int> crossing_sign(const ExprPool& pool, ExprId c, CutAxis axis);

// The form of `node` (its argument replaced by nothing else) valid where the
// argument lies on side s (+1: positive imaginary or real part) of the cut
// near a, analytic at a itself. Nothing when the site has no form.
std::optional<ExprId> one_side_form(const ExprPool& pool, ExprId node, const CutSite& site, int s);

}  // namespace vortanix::calc
