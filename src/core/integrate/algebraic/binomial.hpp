#pragma once
// Binomial differentials c·x^m·(a + b·x^n)^p, m, n, p rational, through
// the substitution that makes them rational in the three integrable cases.
#include <optional>

#include "core/integrate/exact/outcome.hpp"
#include "core/integrate/risch/integrator.hpp"
#include "core/kernel/derivation.hpp"
#include "core/kernel/pool.hpp"
#include "support/bignum.hpp"

namespace vortanix::binomial {

struct Binomial {
  ExprId c;  // the factor free of x
  BigRat m;
  BigRat a, b, n;
  BigRat p;
  ExprId base;  // the node a + b·x^n of the integrand
};

// f as c·x^m·(a + b·x^n)^p with a, b ≠ 0 rational numbers and p ≠ 0; nothing
// for any other shape.
std::optional<Binomial> match(ExprId f, ExprId x, const ExprPool& pool);

struct Substitution {
  ExprId integrand;  // rational in t
  ExprId back;       // what t stands for, in x
  int integrable_case;
};

// The rational integrand in t of the first integrable case that holds;
// nothing when none holds or the exponents are beyond the size bounds.
std::optional<Substitution> rationalize(const Binomial& b, ExprId x, ExprId t,
                                        const ExprPool& pool);

// An answer with the step "alg_binomial_chebyshev", a decline otherwise; a
// budget stop is thrown on.
integrate::Outcome<Derivation> integrate(const integrate::Integrator& in, ExprId f, ExprId x,
                                         const ExprPool& pool);

// p is a half-integer: the square-root routes come first for these.
bool square_root_only(const Binomial& b);

}  // namespace vortanix::binomial
