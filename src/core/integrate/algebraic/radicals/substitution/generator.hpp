#pragma once
// One substitution t = T(g) of the generator search, g = a x + b: the
// integrand f dx rewritten as h(t) dt with no x left, its square-root
// radicand normalised, and T' h(T) checked against f at the grid points
// before the driver sees h. Declining is silent.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/kernel/number.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix::generator_subst {

enum class GeneratorKind : std::uint8_t {
  Tan = 0,
  Cot = 1,
  Sin = 2,
  Csc = 3,
  Cos = 4,
  Sec = 5,
  Tanh = 6,
  Coth = 7,
  Sinh = 8,
  Csch = 9,
  Cosh = 10,
  Sech = 11,
  Exp = 12,
};

struct Reduction {
  bool radical_rewritten = false;
  ExprId radical_ratio = 0;  // rewritten radical / sqrt(P), when rewritten
  ExprId sign_base = 0;      // S(t) D(t), when rewritten
  ExprId h = 0;
  ExprId generator = 0;  // T(g) in x
};

std::optional<Reduction> reduce(ExprId f1, ExprId f, ExprId x, ExprId g, const BigRat& a,
                                GeneratorKind kind, ExprId t, const ExprPool& pool);

// T(g) in x (reciprocal kinds as a power -1 of the function).
ExprId generator_expr(GeneratorKind kind, ExprId g, const ExprPool& pool);
// (dT/dx)^s, s = +1 or -1.
ExprId generator_derivative(GeneratorKind kind, ExprId g, const BigRat& a, int s,
                            const ExprPool& pool);
// C(g)^2 written in t; nothing for Exp.
std::optional<ExprId> complement_square(GeneratorKind kind, ExprId t, const ExprPool& pool);
// exp(a1 x + a0) as exp(c0) exp(g)^k for integral k = a1/a.
ExprId normalize_exp(ExprId e, ExprId x, ExprId g, const BigRat& a, const BigRat& b,
                     const ExprPool& pool);
std::optional<ExprId> express_in_t(ExprId e, ExprId x, ExprId g, GeneratorKind kind, ExprId t,
                                   const ExprPool& pool);
std::vector<ExprId> collect_sqrt_radicands(ExprId e, ExprId v, const ExprPool& pool);
ExprId replace_sqrt(ExprId e, ExprId P, ExprId r, const ExprPool& pool);

// --- walkers of the search ---
ExprId back_substitute(ExprId t, ExprId T, ExprId e, const ExprPool& pool);
bool has_non_polynomial_radical(ExprId f, ExprId x, const ExprPool& pool);
ExprId split_tan(ExprId f, ExprId x, const ExprPool& pool);
std::vector<ExprId> collect_generators(ExprId f, ExprId x, const ExprPool& pool);
std::set<std::string> collect_generator_functions(ExprId f, ExprId g, const ExprPool& pool);

}  // namespace vortanix::generator_subst
