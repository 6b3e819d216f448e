#pragma once
// Where q-Pochhammer factors vanish or have poles in the integer plane
// (n, k), as affine conditions; the support window and finiteness of a
// summand derived from them; and exact finite sums over that window.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/holonomic/qzeil/term.hpp"

namespace vortanix {

// t.n·n + t.k·k + t.c, read as the condition t ≤ 0.
struct RationalTriple {
  BigRat n, k, c;
  friend bool operator==(const RationalTriple&, const RationalTriple&) = default;
};
RationalTriple to_rationals(const AffineForm& f);
RationalTriple rational_triple_add(const RationalTriple& a, const RationalTriple& b);
RationalTriple rational_triple_sub(const RationalTriple& a, const RationalTriple& b);

struct CriticalSet {
  struct Never {};
  struct Conditions {
    std::vector<RationalTriple> list;
  };
  struct Undecided {};
  std::variant<Never, Conditions, Undecided> value;
};

// slope·n + intercept.
struct AffineBound {
  BigRat slope, intercept;
  friend bool operator==(const AffineBound&, const AffineBound&) = default;
};

struct SupportAnalysis {
  std::optional<std::string> reason;
  std::optional<AffineBound> upper;
  std::optional<AffineBound> lower;
  bool upper_established = false;
  bool lower_established = false;
  bool finite = false;
};

namespace qterm {
// 0: u/d is integer-affine; 1: u + d·j = 0 has no integer solution; 2: only
// on a sub-lattice.
int factor_zero_class(const QPochhammerFactor& f);
std::optional<RationalTriple> critical_index(const QPochhammerFactor& f);
CriticalSet zero_conditions(const QPochhammerFactor& f);
CriticalSet pole_conditions(const QPochhammerFactor& f);
// One Fourier–Motzkin step removing n (variable 0) or k (variable 1);
// absent past 64 resulting conditions.
std::optional<std::vector<RationalTriple>> eliminate(const std::vector<RationalTriple>& conds,
                                                     int variable);
std::optional<AffineBound> common_extreme(const std::vector<AffineBound>& pairs, bool want_max);
AffineBound merge_extreme(const std::optional<AffineBound>& acc, const AffineBound& pair,
                          bool want_max);
}  // namespace qterm

namespace qzeil {

template <class T>
using Result = std::expected<T, QHolonomicError>;

inline constexpr std::int64_t kMaxWindowSpan = 4096;

// F(n + i, k) for n ≥ n_min.
SupportAnalysis summand_support(const QHyperTerm& term, std::int64_t i, std::int64_t n_min);
Result<std::pair<std::int64_t, std::int64_t>> support_window(const QHyperTerm& term,
                                                             std::int64_t n0, std::int64_t n_min);
// S(n0) over the proved window, from the definition of the symbols.
Result<QFrac> sum_term(const QHyperTerm& term, std::int64_t n0, std::int64_t n_min);
// F(n0, k0); absent where it is not finite. An error where a power of q
// would pass the dense limit.
Result<std::optional<QFrac>> eval_summand_checked(const QHyperTerm& term, std::int64_t n0,
                                                  std::int64_t k0);
std::optional<QFrac> eval_summand(const QHyperTerm& term, std::int64_t n0, std::int64_t k0);
std::optional<QFrac> qfrac_power(const QFrac& base, std::int64_t e);
QFrac one_minus_q_power_frac(std::int64_t e);
// "0", "n - 1", "2*n + 1/2", "-n + 3".
std::string affine_bound_text(const AffineBound& b);

}  // namespace qzeil

}  // namespace vortanix
