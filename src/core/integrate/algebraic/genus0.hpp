#pragma once
// The genus-0 routes of the algebraic integrator (rational parametrisation,
// arcsine route, Euler substitutions) and their shared pieces: the radical
// scan, the substitution walkers, the call's substitution context and
// the candidate check.
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "core/integrate/exact/outcome.hpp"
#include "core/integrate/exact/poly_rde.hpp"
#include "core/integrate/risch/integrator.hpp"
#include "core/kernel/derivation.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix::parametrize {

struct Radical {
  std::uint64_t index;
  ExprId radicand;
  friend bool operator==(const Radical&, const Radical&) = default;
};

void collect_radicals(ExprId e, ExprId x, const ExprPool& pool, std::vector<Radical>& out);
// The one distinct radical of f, if there is exactly one.
std::optional<Radical> single_radical(ExprId f, ExprId x, const ExprPool& pool);
// b is the non-constant rational function N/D of x.
bool same_radicand(ExprId b, const QList& N, const QList& D, ExprId x, const ExprPool& pool);
// e with x ↦ X and √P^k ↦ Y^k.
std::optional<ExprId> substitute_sqrt(ExprId e, ExprId x, const QList& Pnum, ExprId Y, ExprId X,
                                      const ExprPool& pool);
// e with x ↦ X and √P^k ↦ r^k·W^k, the powers of r kept as separate factors.
std::optional<ExprId> substitute_sqrt_split(ExprId e, ExprId x, const QList& Pnum, ExprId r,
                                            ExprId W, ExprId X, const ExprPool& pool);
ExprId distribute_power(ExprId e, std::int64_t n, const ExprPool& pool);
// f with each product L1^r·L2^s of two linear radicands, r + s an integer,
// written (L1/L2)^r·L2^(r+s) (equal where L1, L2 > 0); nothing when no
// product was rewritten.
std::optional<ExprId> merge_linear_radicals(ExprId f, ExprId x, const ExprPool& pool);
ExprId cbrt_as_power(ExprId e, const ExprPool& pool);

// While alive, rational integration in the call under way gives a RootSum
// log part only when its roots can be written out; the previous setting
// comes back on every exit, an unwinding fault included.
class SubstitutionContext {
 public:
  explicit SubstitutionContext(const integrate::Integrator& in)
      : scope_(in, RootSumPolicy::ExpandableOnly) {}

 private:
  integrate::RootSumPolicyScope scope_;
};

// Accepts F for the integrand f with radicand P: no placeholder symbol is
// left and F′ = f at sampled points where P > 0.
bool verify_candidate(ExprId F, ExprId f, ExprId P, ExprId x, const ExprPool& pool);

// ---- routes (each an answer or a decline)
integrate::Outcome<Derivation> genus0_parametrize(const integrate::Integrator& in, ExprId f,
                                                  ExprId x, const ExprPool& pool);
integrate::Outcome<Derivation> arcsin_quadratic(ExprId f, ExprId x, const ExprPool& pool);
integrate::Outcome<Derivation> euler_rational(const integrate::Integrator& in, ExprId f, ExprId x,
                                              const ExprPool& pool);
integrate::Outcome<Derivation> euler_general(const integrate::Integrator& in, ExprId f, ExprId x,
                                             const ExprPool& pool);
integrate::Outcome<Derivation> euler_conic_point(const integrate::Integrator& in, ExprId f,
                                                 ExprId x, const ExprPool& pool);

// ---- pieces of the routes
// e with x ↦ X and each power (N/D)^(p/q) of the radicand ↦ s^(p·n/q)
// (genus0_support.cpp, with the walker of substitute_sqrt).
std::optional<ExprId> substitute_parameter(ExprId e, ExprId x, const QList& N, const QList& D,
                                           std::uint64_t n, ExprId s, ExprId X,
                                           const ExprPool& pool);
ExprId reduce_even_powers(ExprId e, ExprId s, ExprId q, const ExprPool& pool);
using CoefficientMap = std::map<std::uint64_t, ExprId>;
// Powers of a base above this are declined rather than multiplied out.
inline constexpr std::int64_t kMaxMapPower = 64;
std::optional<CoefficientMap> coefficient_map(ExprId e, ExprId w, const ExprPool& pool);
CoefficientMap mul_coefficient_maps(const CoefficientMap& a, const CoefficientMap& b,
                                    const ExprPool& pool);
ExprId arcsin_moments(const CoefficientMap& M, ExprId w, ExprId s, const BigRat& R2,
                      const ExprPool& pool);
std::optional<BigRat> rational_sqrt(const BigRat& q);
std::optional<std::pair<BigRat, BigRat>> conic_rational_point(const BigRat& a, const BigRat& b,
                                                              const BigRat& c, const BigRat& D);
std::optional<ExprId> integrate_termwise(const integrate::Integrator& in, ExprId h, ExprId t,
                                         const ExprPool& pool);
std::pair<bool, ExprId> finish_candidate(ExprId F0, ExprId f, ExprId P, ExprId x,
                                         const ExprPool& pool);

}  // namespace vortanix::parametrize

namespace vortanix::genus0 {

// (A + B·S)/D over Q(x), S the square root of P.
struct SqrtTriple {
  QList A, B, D;
  static SqrtTriple one();
  static SqrtTriple mul(const SqrtTriple& a, const SqrtTriple& b, const QList& P);
  static std::optional<SqrtTriple> pow(const SqrtTriple& t, std::int64_t n, const QList& P);
  static SqrtTriple normalize(SqrtTriple t);
};

// F with its parts rational in x and √P brought to (A + B·√P)/D.
ExprId rewrite_helper(ExprId F, ExprId P, ExprId x, const ExprPool& pool);
ExprId canonical_sqrt(ExprId e, const QList& Pq, ExprId x, ExprId S, const ExprPool& pool);
ExprId rewrite_in_sqrt(ExprId e, ExprId S, const QList& Pq, ExprId x, const ExprPool& pool);
std::optional<SqrtTriple> as_sqrt_triple(ExprId e, ExprId S, const QList& Pq, ExprId x,
                                         const ExprPool& pool);

// e with every operand of a sum, product or function mapped by f, rebuilt;
// nothing for the other node kinds. The rewriting walkers share it for the
// nodes they only pass through.
template <class F>
std::optional<ExprId> map_operands(ExprId e, const ExprPool& pool, const F& f) {
  if (!pool.as_add(e) && !pool.as_mul(e) && !pool.func_view(e)) return std::nullopt;
  std::vector<ExprId> v;
  for (ExprId o : pool.operands(e)) v.push_back(f(o));
  if (pool.as_add(e)) return pool.add(std::move(v));
  if (pool.as_mul(e)) return pool.mul(std::move(v));
  return pool.func(pool.func_view(e)->head, std::move(v));
}

}  // namespace vortanix::genus0
