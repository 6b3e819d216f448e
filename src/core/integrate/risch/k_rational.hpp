#pragma once
// Rational functions over a number field K: Hermite reduction and the
// integral N/D + Σ c·log(x − α) when the squarefree denominator left over
// has degree 1 or 2 and splits over K.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/integrate/exact/kpoly.hpp"
#include "core/integrate/risch/algebraic.hpp"

namespace vortanix {

namespace exp_case {
// √q in Q, if it is rational.
std::optional<BigRat> rational_sqrt(const BigRat& q);
}  // namespace exp_case

namespace k_rational_integrate {

struct HermiteTerm {
  KPoly num;
  KPoly den;  // V^e
  std::uint64_t e;
};
struct Hermite {
  std::vector<HermiteTerm> terms;
  KPoly L;
  KPoly R;
};
struct LogTerm {
  QList c;
  QList alpha;
};
struct Integral {
  KPoly N;
  KPoly D;
  std::vector<LogTerm> logs;
};

// A/D = Σ (B/V^e)' + L/R with R squarefree; D monic, deg A < deg D.
// Nothing when an operation has no answer (a budget stop is thrown).
std::optional<Hermite> hermite_reduce(const NumberField& k, const KPoly& A, const KPoly& D);
QList eval_at(const NumberField& k, const KPoly& v, const QList& a);
// Roots of a monic V of degree 1 or 2 in K (degree 2 only over Q(√m)).
std::optional<std::vector<QList>> roots_in_field(
    const NumberField& k, const KPoly& v, const std::optional<exp_case::RadicalGenerator>& g);
std::optional<Integral> integrate(const NumberField& k,
                                  const std::optional<exp_case::RadicalGenerator>& g,
                                  const KPoly& P, const KPoly& Q);

}  // namespace k_rational_integrate
}  // namespace vortanix
