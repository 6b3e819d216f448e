#pragma once
// The limit engine's internal forms, shared by its gruntz*.cpp files and their
// tests only (never include elsewhere): the Engine of one limit computation,
// whose steps are declared here by the file that holds them, and the exit
// checks limit_checked runs on the Engine's candidate.
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/calculus/branch_cut.hpp"
#include "core/calculus/calculus_error.hpp"
#include "core/calculus/gruntz.hpp"
#include "core/calculus/series.hpp"
#include "core/calculus/walk_tests.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix::gruntz::detail {

// Nodes one limit computation may add to the pool, the depth of its
// recursion, and the growth comparisons that may be in progress at once.
inline constexpr std::uint64_t kLimitCeiling = 100'000;
inline constexpr std::uint32_t kMaxDepth = 48;
inline constexpr std::uint32_t kMaxNesting = 10;

using Result = std::expected<ExprId, LimitError>;

inline Result not_computable() { return std::unexpected(limit_error::NotComputable{}); }

// Whether `hit` holds at some node below `root`, looking below only the nodes
// `enter` admits.
inline bool found_below(const ExprPool& pool, ExprId root, calc::NodeTest enter,
                        calc::NodeTest hit) {
  return calc::any_below(pool, root, enter, hit);
}

// A set of most rapidly varying subexpressions at +∞.
struct Mrv {
  std::vector<ExprId> items;  // x itself, or exp(g) with g → ±∞
};

// One limit computation: the pool's node count when it began, which bounds
// the nodes it may create (kLimitCeiling, also for its expansions), the
// growth comparisons in progress, and what it found on the way. Each step is
// callable on its own (the tests do); `depth` counts the recursion.
class Engine {
 public:
  explicit Engine(const ExprPool& pool)
      : pool_(pool),
        zero_(pool.integer(0)),
        one_(pool.integer(1)),
        inf_(pool.pos_infinity()),
        ninf_(calc::neg_infinity(pool)),
        base_(pool.len()),
        ceiling_(base_ > std::numeric_limits<std::uint64_t>::max() - kLimitCeiling
                     ? std::numeric_limits<std::uint64_t>::max()
                     : base_ + kLimitCeiling) {}

  // --- dispatch and shared helpers (gruntz.cpp) ---
  Result limit(ExprId e, ExprId x, ExprId point, LimitDirection dir, std::uint32_t depth);
  ExprId simp(ExprId e) const;
  ExprId neg(ExprId e) const;
  bool is_integer_zero(ExprId e) const;
  bool is_inf(ExprId v) const;
  ExprId signed_inf(int s) const;
  std::expected<void, LimitError> work_check() const;
  ExprId fold_zero_roots(ExprId e) const;
  Result constant_value(ExprId e) const;
  bool has_singular_value(ExprId v) const;
  bool real_path(ExprId e, ExprId x) const;

  // --- root sums (gruntz_root_sums.cpp) ---
  std::vector<ExprId> terms_of(ExprId e) const;
  std::optional<ExprId> root_sum_main_part(ExprId node, ExprId x) const;
  template <class Replace>
  std::optional<ExprId> replace_root_sum_terms(ExprId e, ExprId x, Replace&& replace) const;
  std::optional<ExprId> without_root_sums(ExprId e, ExprId x) const;
  std::optional<ExprId> root_sums_at(ExprId e, ExprId x, ExprId point) const;

  // --- finite points (gruntz_point.cpp) ---
  std::optional<ExprId> direct_substitution(ExprId e, ExprId x, ExprId point) const;
  bool complex_samples_agree(ExprId e, ExprId x, ExprId point, ExprId v,
                             const std::unordered_map<ExprId, double>& at) const;
  std::unordered_map<ExprId, double> sample_parameters(ExprId e, ExprId x) const;
  std::optional<std::pair<std::int32_t, ExprId>> leading_at(ExprId e, ExprId x, ExprId point,
                                                            int side) const;
  Result from_leading(std::int32_t v, ExprId c, LimitDirection dir) const;
  Result one_sided(ExprId e, ExprId x, ExprId point, int side, std::uint32_t depth);
  bool real_side(ExprId e, ExprId x, ExprId point, int side) const;
  std::pair<ExprId, ExprId> split_numer_denom(ExprId e) const;
  bool vanishes_at(ExprId e, ExprId x, ExprId point) const;
  std::optional<Result> lhopital(ExprId e, ExprId x, ExprId point, LimitDirection dir,
                                 std::uint32_t depth);
  Result across_cut(ExprId e, ExprId x, ExprId point, std::uint32_t depth);
  Result at_point(ExprId e, ExprId x, ExprId point, LimitDirection dir, std::uint32_t depth);
  Result at_point_by_series(ExprId e, ExprId x, ExprId point, LimitDirection dir,
                            std::uint32_t depth);

  // --- branch cuts (gruntz_cuts.cpp) ---
  std::optional<int> approach(ExprId g, ExprId x, ExprId point, int side, calc::CutAxis axis);
  std::optional<int> far_side(ExprId g, ExprId x, ExprId point, int side);
  std::expected<ExprId, LimitError> resolve_cuts(ExprId e, ExprId x, ExprId point, int side,
                                                 std::uint32_t depth);
  std::expected<ExprId, LimitError> resolve_node(ExprId r, ExprId x, ExprId point, int side,
                                                 std::uint32_t depth);
  bool has_parameter(ExprId e) const;

  // --- +∞ (gruntz_infinity.cpp) ---
  ExprId normalize(ExprId e, ExprId x) const;
  ExprId normalize_rec(ExprId e, ExprId x, std::unordered_map<ExprId, ExprId>& memo) const;
  ExprId normalize_func(const view::Func& f, std::vector<ExprId> args, ExprId x,
                        std::unordered_map<ExprId, ExprId>& memo) const;
  bool positive_at_infinity(ExprId b, ExprId x) const;
  bool has_exp_or_log(ExprId e, ExprId x) const;
  Result at_infinity(ExprId e, ExprId x, std::uint32_t depth);
  bool has_special(ExprId e, ExprId x) const;
  Result at_infinity_uncached(ExprId e, ExprId x, std::uint32_t depth);
  std::optional<Result> termwise(ExprId e, ExprId x, std::uint32_t depth);
  Result at_infinity_once(ExprId e, ExprId x, std::uint32_t depth);
  std::expected<ExprId, LimitError> unfold_at_infinity(ExprId e, ExprId x, std::uint32_t depth);
  bool bounded(ExprId e, ExprId x) const;
  bool real_form(ExprId e) const;
  bool has_trig(ExprId e, ExprId x) const;
  std::optional<Result> bounded_part(ExprId e, ExprId x, std::uint32_t depth);
  std::expected<int, LimitError> sign_at_infinity(ExprId c, ExprId x, std::uint32_t depth);

  // --- the most rapidly varying set (gruntz_mrv.cpp) ---
  ExprId log_of(ExprId item, ExprId x) const;
  std::expected<int, LimitError> compare(ExprId a, ExprId b, ExprId x, std::uint32_t depth);
  std::expected<Mrv, LimitError> max_of(Mrv a, Mrv b, ExprId x, std::uint32_t depth);
  static Mrv merged(Mrv a, const Mrv& b);
  std::expected<Mrv, LimitError> mrv(ExprId e, ExprId x, std::uint32_t depth);

  // --- the rewrite in ω and its leading term (gruntz_rewrite.cpp) ---
  std::expected<std::pair<std::int32_t, ExprId>, LimitError> mrv_leading(ExprId e, ExprId x,
                                                                         std::uint32_t depth);
  std::expected<std::pair<std::int32_t, ExprId>, LimitError> rewrite_leading(
      ExprId e, ExprId x, std::vector<ExprId> items, std::uint32_t depth);

 private:
  const ExprPool& pool_;
  ExprId zero_, one_, inf_, ninf_;
  std::uint64_t base_;
  std::uint64_t ceiling_;
  std::uint32_t nesting_ = 0;

  // The recursion simplifies the same subexpressions (leading coefficients,
  // logarithms of the most rapidly varying terms) many times over.
  mutable std::unordered_map<ExprId, ExprId> simp_memo_;
  // Functions at branch cuts already resolved, by (e, x, point, side).
  std::map<std::tuple<ExprId, ExprId, ExprId, int>, ExprId> cut_memo_;
  // Limits at +∞ already found in this run, by expression: the comparisons of
  // growth classes ask for the limits of the same exponents again and again.
  // Only values are kept; an error is found again, as budget stops must be.
  std::unordered_map<ExprId, std::pair<ExprId, ExprId>> at_inf_memo_;  // e → (x, value)
  // erf, erfc and Γ of a growing argument are first taken as they stand (erf
  // as a bounded coefficient, which reads differences of erf at nearby
  // arguments); when that finds nothing, once more in the forms of
  // unfold_at_infinity, for the whole nested computation.
  bool unfold_special_ = false;

  // An expansion in t under this computation's node ceiling.
  series::Expander expander(ExprId t, std::optional<ExprId> log_t = std::nullopt) const {
    return series::Expander(pool_, t, log_t, ceiling_);
  }
};

// --- forms and exit checks (gruntz_checks.cpp) ---

// Real for real x and real symbols: such an argument runs along a cut on
// the real axis (or stays off it), where the principal values are the limit.
bool real_path(const ExprPool& pool, ExprId e, ExprId x);
// A function at a point where it has no value (log at 0, a pole of Γ, a
// negative power of a base that is zero or may be).
bool has_singular_value(const ExprPool& pool, ExprId v);
// False when samples on the requested side contradict the value.
bool numeric_check(const ExprPool& pool, ExprId e, ExprId x, ExprId point, ExprId value,
                   LimitDirection dir);
// False when samples show an imaginary part that stays as e grows.
bool real_near(const ExprPool& pool, ExprId e, ExprId x, ExprId point, LimitDirection dir);
// A power of zero with a symbolic exponent in v that expr does not hold.
bool has_new_symbolic_zero_power(const ExprPool& pool, ExprId v, ExprId expr);
bool has_float(const ExprPool& pool, ExprId e);
// Integer powers of rationals as the rationals they are, when small.
ExprId fold_number_powers(const ExprPool& pool, ExprId e);
// A part of e free of var that has no value.
bool has_undefined_constant(const ExprPool& pool, ExprId e, ExprId var);
// Whether v has a number (at a few sample values of its parameters).
bool has_number(const ExprPool& pool, ExprId v);

}  // namespace vortanix::gruntz::detail
