// The by-parts rewriters of integer powers and square roots: powers of roots
// split, roots merged, single-root denominators rationalised, square factors
// taken out of roots, and roots of fractions split with signs chosen by
// numeric agreement.
#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <unordered_map>

#include "core/budget/budget.hpp"
#include "core/integrate/heuristics/by_parts/by_parts.hpp"
#include "core/integrate/heuristics/by_parts/rebuild.hpp"
#include "core/jit/sampler.hpp"
#include "core/kernel/visit.hpp"
#include "core/kernel/walk.hpp"
#include "core/poly/cancel.hpp"
#include "core/poly/uni_poly.hpp"
#include "core/simplify/simplified.hpp"

namespace vortanix::by_parts {

namespace {

using simplify::simplified;

// Rewrites powers and square roots into forms that are easier to compare, cancel and integrate.
// sqrt_arg decides what counts as a root for all of them, and new nodes come from the pool, so the
// input expression is not edited. normalize_powers is the usual first step, since the others look
// for roots as bare factors. integrand_forms then chains merging, square extraction and fraction
// splitting in that order, and compares the outcome numerically with its integrand before
// accepting it. Memos last for one top-level call.
std::optional<ExprId> sqrt_arg(ExprId e, const ExprPool& pool) {
  auto fn = pool.func_view(e);
  if (!fn || fn->head.name() != "sqrt" || fn->args.size() != 1) return std::nullopt;
  return fn->args[0];
}

ExprId sqrt_of(ExprId e, const ExprPool& pool) { return pool.func("sqrt", {e}); }

// The empty sum is 0. rationalized relies on this when no term is free of the root, as in 1/√x,
// where A becomes 0.
ExprId sum_or_single(std::vector<ExprId> terms, const ExprPool& pool) {
  if (terms.empty()) return pool.integer(0);
  if (terms.size() == 1) return terms[0];
  return pool.add(std::move(terms));
}

// Each of xs through f, in order.
template <class F>
std::vector<ExprId> each_of(std::span<const ExprId> xs, F&& f) {
  std::vector<ExprId> out;
  for (ExprId c : xs) out.push_back(f(c));
  return out;
}

// Sums, products and calls rebuilt over f of their operands, powers handed
// to `power`, every other node kept.
template <class F, class P>
ExprId map_operands(ExprId e, const ExprPool& pool, F&& f, P&& power) {
  return visit(
      pool, e, [&](const view::Add& a) { return pool.add(each_of(a.terms, f)); },
      [&](const view::Mul& m) { return pool.mul(each_of(m.factors, f)); },
      [&](const view::Func& fn) { return pool.func(fn.head, each_of(fn.args, f)); },
      [&](const view::Pow& p) -> ExprId { return power(p.base, p.exp); },
      [&](const auto&) { return e; });
}

// Points come in pairs of opposite sign, because a split root can match on one side of zero and
// have no real value on the other.
constexpr double kSqrtPoints[] = {0.1237, -0.1237, 0.3719, -0.3719, 0.6113,
                                  -0.6113, 1.4231, -1.4231, 2.8123, -2.8123};

}  // namespace

namespace {

// normalize_powers over one expression: each node is rewritten once (the
// rewrite is a function of the node alone; a power of a product rewrites the
// product's factors again, so without the memo shared and nested powers are
// walked once per path), and the clock and cancellation are polled per
// rewritten node (no steps are counted: step limits fall where they did).
class PowerNormalizer {
 public:
  explicit PowerNormalizer(const ExprPool& pool) : pool_(pool) {}

  ExprId operator()(ExprId e) {
    if (auto it = done_.find(e); it != done_.end()) return it->second;
    // Only nodes missing from the memo are counted, and the clock is read on every 64th of them.
    if (++visited_ % 64 == 0) budget::poll_clock();
    const ExprId r = map_operands(
        e, pool_, [&](ExprId c) { return (*this)(c); },
        [&](ExprId b, ExprId g) { return power(b, g); });
    // The entry is added after the recursion, which inserts into the same map and may rehash it,
    // so the earlier lookup iterator is not reused.
    done_.emplace(e, r);
    return r;
  }

 private:
  // Rewrites b^g after normalizing the base. The cases below apply only to small integer
  // exponents; for any other exponent just the two operands are rewritten.
  ExprId power(ExprId b, ExprId g) {
    const ExprPool& pool = pool_;
    const ExprId nb = (*this)(b);
    auto P = pool.small_integer(g);
    if (!P) return pool.pow(nb, (*this)(g));
    // √h to the power P becomes h^(P/2) times what is left over. Division truncates towards zero,
    // so the remainder has the sign of P: P = 5 gives h^2·√h and P = -3 gives h^-1·(√h)^-1.
    // Exponents 1 and -1 are kept out because the leftover would be the same power again.
    if (auto h = sqrt_arg(nb, pool); h && (*P > 1 || *P < -1)) {
      std::vector<ExprId> f{pool.pow(*h, pool.integer_i64(*P / 2))};
      if (*P % 2 != 0) f.push_back(pool.pow(nb, pool.integer_i64(*P % 2)));
      return product_of(std::move(f), pool);
    }
    // The power is spread over the factors and the product is normalized again, so that roots
    // among them reach the case above: (x·√h)^2 becomes x^2·h.
    if (auto m = pool.as_mul(nb)) {
      std::vector<ExprId> f;
      for (ExprId t : *m) f.push_back(pool.pow(t, g));
      return (*this)(pool.mul(std::move(f)));
    }
    // Integer exponents multiply, so (u^2)^3 becomes u^6. If the product overflows 64 bits the
    // nested power is kept.
    if (auto inner = pool.as_pow(nb)) {
      std::int64_t pm = 0;
      if (auto m = pool.small_integer(inner->second); m && !__builtin_mul_overflow(*P, *m, &pm))
        return (*this)(pool.pow(inner->first, pool.integer_i64(pm)));
    }
    return pool.pow(nb, g);
  }

  const ExprPool& pool_;
  // Maps each node already seen to its normalized form.
  std::unordered_map<ExprId, ExprId> done_;
  std::uint64_t visited_ = 0;
};

}  // namespace

ExprId normalize_powers(ExprId e, const ExprPool& pool) { return PowerNormalizer(pool)(e); }

// Appends distinct roots to out and does not look inside a root: √(1+√x) yields one entry.
// Constant roots such as √2 are listed too.
void collect_sqrt_atoms(ExprId e, const ExprPool& pool, std::vector<ExprId>& out) {
  if (sqrt_arg(e, pool)) {
    if (std::ranges::find(out, e) == out.end()) out.push_back(e);
    return;
  }
  std::array<ExprId, 2> pair;
  for (ExprId c : walk::operands(pool, e, pair)) collect_sqrt_atoms(c, pool, out);
}

// Unlike collect_sqrt_atoms, this skips roots free of x and goes on inside the ones it lists.
// √(1+√x) yields two entries, outer root first, which is enough for wants_sqrt_rewriting to say
// yes.
void collect_var_sqrt_atoms(ExprId e, ExprId x, const ExprPool& pool, std::vector<ExprId>& out) {
  if (auto h = sqrt_arg(e, pool); h && !is_constant_in(*h, x, pool)) {
    if (std::ranges::find(out, e) == out.end()) out.push_back(e);
    collect_var_sqrt_atoms(*h, x, pool, out);
    return;
  }
  std::array<ExprId, 2> pair;
  for (ExprId c : walk::operands(pool, e, pair)) collect_var_sqrt_atoms(c, x, pool, out);
}

namespace {
// ((A − B·s)/(A² − B²·r))^(−n) for g = A + B·s with s = √r the only root.
std::optional<ExprId> rationalized(ExprId g, std::int64_t n, const ExprPool& pool) {
  std::vector<ExprId> roots;
  collect_sqrt_atoms(g, pool, roots);
  // The conjugate clears one root only. With two distinct roots, one product with a conjugate
  // would generally leave a root behind.
  if (roots.size() != 1) return std::nullopt;
  const ExprId s = roots[0];
  const ExprId r = *sqrt_arg(s, pool);
  std::vector<ExprId> terms;
  if (auto a = pool.as_add(g))
    terms.assign(a->begin(), a->end());
  else
    terms.push_back(g);
  std::vector<ExprId> as, bs;
  // Sorts terms into A and B·s. For g = 2 + 3·√x, as is {2} and bs is {3}, so N below is 4 − 9·x
  // and 1/g becomes (2 − 3·√x)/(4 − 9·x).
  for (ExprId t : terms) {
    if (!contains_subterm(t, s, pool)) {
      as.push_back(t);
      continue;
    }
    std::vector<ExprId> factors;
    if (auto m = pool.as_mul(t))
      factors.assign(m->begin(), m->end());
    else
      factors.push_back(t);
    std::size_t hits = 0;
    std::vector<ExprId> rest;
    for (ExprId f : factors) {
      // The term must be linear in s. A root buried in another factor, as in sin(√x), or appearing
      // twice as a factor, ends the attempt.
      if (f == s) {
        ++hits;
      } else if (contains_subterm(f, s, pool)) {
        return std::nullopt;
      } else {
        rest.push_back(f);
      }
    }
    if (hits != 1) return std::nullopt;
    bs.push_back(product_of(std::move(rest), pool));
  }
  if (bs.empty()) return std::nullopt;
  const ExprId A = sum_or_single(std::move(as), pool), B = sum_or_single(std::move(bs), pool);
  const ExprId m1 = pool.integer(-1);
  const ExprId N = simplified(
      normalize_powers(
          pool.add({pool.pow(A, pool.integer(2)), pool.mul({m1, pool.pow(B, pool.integer(2)), r})}),
          pool),
      pool);
  // A zero N would put a zero in the denominator, and an N that still holds s would leave the
  // denominator with its root.
  if (integrate::is_zero_number(N, pool) || contains_subterm(N, s, pool)) return std::nullopt;
  const ExprId conj = pool.add({A, pool.mul({m1, B, s})});
  return pool.pow(pool.mul({conj, pool.pow(N, m1)}), pool.integer_i64(-n));
}
}  // namespace

namespace {
// Each distinct node once: a subterm shared by several parents (the forms
// of by parts share many) is rationalized on its first visit only.
ExprId rationalize_memo(ExprId e, const ExprPool& pool, std::unordered_map<ExprId, ExprId>& memo) {
  if (auto it = memo.find(e); it != memo.end()) return it->second;
  auto rec = [&](ExprId c) { return rationalize_memo(c, pool, memo); };
  const ExprId out = map_operands(e, pool, rec, [&](ExprId b, ExprId g) {
    const ExprId nb = rec(b);
    const ExprId ng = rec(g);
    // Only negative integer powers are denominators. INT64_MIN is excluded because rationalized
    // negates n. The base was rebuilt first, so denominators nested in it have already been
    // handled.
    if (auto n = pool.small_integer(g); n && *n < 0 && *n != INT64_MIN)
      if (auto r = rationalized(nb, *n, pool)) return *r;
    return pool.pow(nb, ng);
  });
  memo.emplace(e, out);
  return out;
}
}  // namespace

ExprId rationalize_denominators(ExprId e, const ExprPool& pool) {
  std::unordered_map<ExprId, ExprId> memo;
  return rationalize_memo(e, pool, memo);
}

// Joins two or more root factors of a product under one root, then moves an even power of x out of
// it. Returns nothing when e is not a product, has fewer than two roots, or the cancellation
// declines.
std::optional<ExprId> merge_square_roots(ExprId e, ExprId x, const ExprPool& pool) {
  auto m = pool.as_mul(e);
  if (!m) return std::nullopt;
  // Radicand and exponent of each root factor. A bare √a is stored with 1 and (√b)^-1 with -1, so
  // √a/√b is merged as √(a/b).
  std::vector<std::pair<ExprId, std::int64_t>> entries;
  std::vector<ExprId> rest;
  for (ExprId f : *m) {
    if (auto h = sqrt_arg(f, pool)) {
      entries.emplace_back(*h, 1);
      continue;
    }
    if (auto p = pool.as_pow(f)) {
      auto h = sqrt_arg(p->first, pool);
      auto k = pool.small_integer(p->second);
      if (h && k) {
        entries.emplace_back(*h, *k);
        continue;
      }
    }
    rest.push_back(f);
  }
  if (entries.size() < 2) return std::nullopt;
  std::vector<ExprId> prod;
  for (auto [h, k] : entries) prod.push_back(pool.pow(h, pool.integer_i64(k)));
  const ExprId P = pool.mul(std::move(prod));
  // Large exponents are turned away before cancel has to work on them.
  if (!small_powers(P, pool)) return std::nullopt;
  const ExprId vars[] = {x};
  // A size refusal inside (steps left) declines; a spent budget goes on.
  auto c = budget::catch_refusal([&] { return cancel::cancel(P, vars, pool); });
  if (!c || !*c) return std::nullopt;
  ExprId R = simplified(**c, pool);
  ExprId outside = pool.integer(1);
  if (auto a = pool.as_add(R)) {
    // Finds the lowest net degree in x over the terms of the radicand. A factor that depends on x
    // without being an integer power of it, such as sin(x), makes the degree unknown and stops the
    // extraction.
    std::optional<std::int64_t> least;
    bool ok = true;
    for (ExprId t : *a) {
      std::vector<ExprId> fs;
      if (auto tm = pool.as_mul(t))
        fs.assign(tm->begin(), tm->end());
      else
        fs.push_back(t);
      std::int64_t deg = 0;
      for (ExprId f : fs) {
        if (f == x) {
          deg += 1;
        } else if (auto p = pool.as_pow(f); p && p->first == x && pool.small_integer(p->second)) {
          deg += *pool.small_integer(p->second);
        } else if (!is_constant_in(f, x, pool)) {
          ok = false;
        }
      }
      if (!ok) break;
      least = least ? std::min(*least, deg) : deg;
    }
    // Rounds down to whole pairs. For a radicand x^4 + x^3 the least degree is 3, so h is 1, the
    // terms are divided by x^2 and the result is x·√(x^2 + x).
    const std::int64_t h = ok && least && *least >= 2 ? *least / 2 : 0;
    if (h >= 1) {
      std::vector<ExprId> terms;
      for (ExprId t : *a)
        terms.push_back(simplified(pool.mul({t, pool.pow(x, pool.integer_i64(-2 * h))}), pool));
      R = simplified(pool.add(std::move(terms)), pool);
      outside = h == 1 ? x : pool.pow(x, pool.integer_i64(h));
    }
  }
  if (!integrate::is_integer_one(outside, pool)) rest.push_back(outside);
  rest.push_back(sqrt_of(R, pool));
  return simplified(product_of(std::move(rest), pool), pool);
}

ExprId merge_square_roots_deep(ExprId e, ExprId x, const ExprPool& pool) {
  return rebuild(e, pool, [&](ExprId node) { return merge_square_roots(node, x, pool).value_or(node); });
}

// Writes g as outside²·inside from its factorization. For x·(x+1)^2, outside is x+1 and inside is
// x; a factor cubed leaves one copy on each side. Returns nothing if g is not a polynomial in x or
// has no repeated factor.
std::optional<std::pair<ExprId, ExprId>> split_square_factor(ExprId g, ExprId x,
                                                             const ExprPool& pool) {
  auto up = UniPoly::from_symbolic(g, x, pool);
  if (!up || up->degree() < 2) return std::nullopt;
  auto fz = up->factor_z();
  if (!fz) return std::nullopt;
  if (std::ranges::none_of(fz->factors, [](const auto& f) { return f.second > 1; }))
    return std::nullopt;
  // The integer unit stays inside, which also keeps the sign of g under the root.
  std::vector<ExprId> outside, inside{pool.integer_big(fz->unit)};
  for (const auto& [p, e] : fz->factors) {
    const ExprId q = p.to_expr(pool);
    if (e >= 2) outside.push_back(pool.pow(q, pool.integer_i64(e / 2)));
    if (e % 2 == 1) inside.push_back(q);
  }
  return std::pair{simplified(product_of(std::move(outside), pool), pool),
                   simplified(product_of(std::move(inside), pool), pool)};
}

ExprId extract_square_factors(ExprId e, ExprId x, const ExprPool& pool) {
  return rebuild(e, pool, [&](ExprId node) {
    auto h = sqrt_arg(node, pool);
    if (!h) return node;
    if (auto ab = split_square_factor(*h, x, pool)) return pool.mul({ab->first, sqrt_of(ab->second, pool)});
    return node;
  });
}

ExprId negate_simplified(ExprId e, const ExprPool& pool) {
  return simplified(pool.mul({pool.integer(-1), e}), pool);
}

// Compares √a with √b/√c at the sample points. Points where either side has no finite value are
// skipped, so no_mismatch with a count of 0 means that nothing was compared; callers must check
// both fields.
SqrtAgreement sqrt_quotient_agreement(ExprId a, ExprId b, ExprId c, ExprId x,
                                      const ExprPool& pool) {
  const ExprId lhs = sqrt_of(a, pool);
  const ExprId q = pool.mul({sqrt_of(b, pool), pool.pow(sqrt_of(c, pool), pool.integer(-1))});
  std::uint32_t count = 0;
  const jit::sampler::PointEvaluator eval_lhs(lhs, pool), eval_q(q, pool);
  for (double p : kSqrtPoints) {
    jit::sampler::Bindings bind{{x, p}};
    auto u = eval_lhs(bind);
    auto v = eval_q(bind);
    if (!u || !v || !std::isfinite(*u) || !std::isfinite(*v)) continue;
    // The tolerance is close to absolute for small values and relative for large ones: about 1e-9
    // near 0 and about 1e-6 near 1000.
    if (std::abs(*u - *v) > (std::max(std::abs(*u), std::abs(*v)) + 1) * 1e-9) return {false, count};
    ++count;
  }
  return {true, count};
}

ExprId split_sqrt_fraction(ExprId e, ExprId x, const ExprPool& pool) {
  return rebuild(e, pool, [&](ExprId node) {
    auto h = sqrt_arg(node, pool);
    if (!h) return node;
    const ExprId g = simplified(normalize_powers(*h, pool), pool);
    if (!small_powers(g, pool)) return sqrt_of(g, pool);
    const ExprId vars[] = {x};
    // A size refusal inside (steps left) declines; a spent budget goes on.
    auto fr = budget::catch_refusal([&] { return cancel::to_fraction(g, vars, pool); });
    if (!fr || !*fr) return sqrt_of(g, pool);
    const ExprId I = simplified((*fr)->second, pool);
    if (integrate::is_integer_one(I, pool) || integrate::is_zero_number(I, pool)) return sqrt_of(g, pool);
    const ExprId J = simplified((*fr)->first, pool);
    // Both pairs have the same quotient but different real ranges. Counting real roots only, for
    // x/(x−1) the first is real at the two points above 1 and the second at the five negative
    // points, so the second is chosen.
    const std::pair<ExprId, ExprId> pairs[] = {{J, I},
                                               {negate_simplified(J, pool), negate_simplified(I, pool)}};
    std::optional<std::pair<std::uint32_t, std::pair<ExprId, ExprId>>> best;
    for (const auto& pr : pairs) {
      const SqrtAgreement s = sqrt_quotient_agreement(g, pr.first, pr.second, x, pool);
      if (!s.no_mismatch || s.agreeing == 0) continue;
      // On equal counts the later, negated pair wins.
      if (!best || s.agreeing >= best->first) best = {s.agreeing, pr};
    }
    if (!best) return sqrt_of(g, pool);
    return pool.mul({sqrt_of(best->second.first, pool),
                     pool.pow(sqrt_of(best->second.second, pool), pool.integer(-1))});
  });
}

}  // namespace vortanix::by_parts
