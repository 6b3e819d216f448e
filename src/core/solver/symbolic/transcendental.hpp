#pragma once
// One equation in one variable that the variable enters through a single
// sin/cos/tan, x·exp(x) or exp/log application of an affine argument, solved
// by inverting that application (principal values only). Nothing here
// simplifies: results are built with the pool's constructors.
#include <bitset>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/flint/qpoly.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix::transcendental {

namespace outcome {
// The values of the variable (possibly none: the recognised shape has no
// solution of the kind produced).
struct Solved {
  std::vector<ExprId> values;
};
struct NotHandled {};
// The equation vanishes for every value of the variable.
struct Identity {};
}  // namespace outcome
using Outcome = std::variant<outcome::Solved, outcome::NotHandled, outcome::Identity>;

Outcome solve(ExprId equation, ExprId var, const ExprPool& pool);

// ---- occurrence walks: past depth 256, and for every node kind they do not
// look into, they answer "occurs".
inline constexpr std::uint64_t kMaxDepth = 256;
bool is_zero_number(const ExprPool& pool, ExprId id);
bool is_one_number(const ExprPool& pool, ExprId id);
bool occurs_in_depth(const ExprPool& pool, ExprId expr, ExprId var, std::uint64_t depth);
bool contains_var(ExprId expr, ExprId var, const ExprPool& pool, std::uint64_t depth);
bool has_exp_log_of_var(const ExprPool& pool, ExprId expr, ExprId var, std::uint64_t depth);
bool has_invertible_of_var(const ExprPool& pool, ExprId expr, ExprId var, std::uint64_t depth);
bool is_invertible_name(std::string_view name);

// ---- kernels, substitution and affine forms
struct TrigOccurrence {
  ExprId node;
  std::uint8_t kind;  // 0 sin, 1 cos, 2 tan
  ExprId argument;
};
struct KernelOccurrence {
  ExprId node;
  ExprId argument;
  bool is_log;
};
// coefficient·s + rest.
struct Affine {
  ExprId coefficient;
  ExprId rest;
};
enum class DomainAnswer : std::uint8_t { Outside, Inside, Undecided };

bool collect_trig_kernels(ExprId expr, ExprId var, const ExprPool& pool, std::uint64_t depth,
                          std::vector<TrigOccurrence>& out);
bool collect_exp_kernels(ExprId expr, ExprId var, const ExprPool& pool, std::uint64_t depth,
                         std::vector<KernelOccurrence>& out);
bool collect_exp_log_kernels(ExprId expr, ExprId var, const ExprPool& pool, std::uint64_t depth,
                             std::vector<KernelOccurrence>& out);
std::optional<ExprId> replace_node(ExprId expr, ExprId target, ExprId replacement,
                                   const ExprPool& pool, std::uint64_t depth);
std::optional<Affine> linear_split(ExprId expr, ExprId var, const ExprPool& pool);
std::optional<Affine> affine_in_symbol(ExprId expr, ExprId u, const ExprPool& pool,
                                       std::uint64_t depth);
bool is_independent_of(ExprId expr, ExprId var, const ExprPool& pool);
std::optional<ExprId> proportionality_factor(ExprId p, ExprId argument, ExprId var,
                                             const ExprPool& pool);
ExprId solve_affine(ExprId a, ExprId b, ExprId c, const ExprPool& pool);
ExprId sum_of_terms(const std::vector<ExprId>& terms, const ExprPool& pool);
ExprId rational_to_expr(const BigRat& q, const ExprPool& pool);
DomainAnswer trig_value_in_domain(std::uint8_t kind, ExprId v, const ExprPool& pool);
// Decided exactly: f against an enclosure of -1/e refined until they part.
DomainAnswer lambert_argument_in_domain(ExprId f, const ExprPool& pool);

// ---- polynomials in a kernel symbol
inline constexpr std::uint32_t kMaxKernelDegree = 64;
// Exact coefficients over Q with the degrees a term was written at, a
// cancelled one included: the degree cap and the budget's size estimate of a
// product count those, not only the nonzero ones.
struct UPoly {
  FlintQPoly coeffs;
  std::bitset<kMaxKernelDegree + 1> written;
  friend bool operator==(const UPoly&, const UPoly&) = default;
};
bool poly_coefficients(ExprId expr, ExprId u, const ExprPool& pool, BigRat multiplier,
                       std::uint64_t depth, UPoly& map);
std::optional<UPoly> poly_mul(const UPoly& a, const UPoly& b);

}  // namespace vortanix::transcendental
