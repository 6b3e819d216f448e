/*
 * Reads expressions as rational functions of a tower level t, an exp or log term, with
 * coefficients in Q(x), and writes them back. The scans under tower find the exp and log terms
 * that depend on x and take an expression apart by powers of t as expression nodes. For exact
 * arithmetic, expr_to_texpr first builds an unreduced fraction of polynomials in t and normalises
 * it once through TExpr::make, and tower_field differentiates the result by the rule of the
 * level's kind. Expressions that do not fit are answered with nullopt, while a zero denominator
 * handed to TExpr::make is an internal fault. Walk state (seen sets and memos) belongs to one
 * query, except where a caller passes its own degree memo.
 */
#include "core/integrate/risch/tower.hpp"

#include <cmath>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "core/budget/budget.hpp"
#include "core/diff/diff.hpp"
#include "core/integrate/exact/modular_coprime.hpp"
#include "core/integrate/exact/number_field_poly.hpp"
#include "core/integrate/exact/poly_rde.hpp"
#include "core/kernel/fault.hpp"
#include "core/kernel/node_memo.hpp"
#include "core/kernel/post_order.hpp"
#include "core/kernel/visit.hpp"
#include "core/poly/dense/fraction_impl.hpp"
#include "core/poly/dense/qx_read.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix {

namespace {
std::optional<std::int64_t> small_int(ExprId e, const ExprPool& pool) {
  return exp_case::eval_small_integer(e, pool, 8);
}
bool is_integer_node(ExprId e, const ExprPool& pool, long v) {
  const BigInt* i = pool.integer_view(e);
  return i != nullptr && *i == v;
}
std::optional<std::string_view> unary_func(ExprId e, const ExprPool& pool) {
  auto fn = pool.func_view(e);
  if (!fn || fn->args.size() != 1) return std::nullopt;
  return fn->head.name();
}
}  // namespace

namespace tower {

bool is_free_of(ExprId e, ExprId x, const ExprPool& pool) { return !pool.occurs(e, x); }

namespace {

// The walks below visit each distinct node once (a node met again below
// another parent gives nothing new), so they follow the DAG and not its
// tree, and poll the budget as they go.
void poll_every(std::size_t& visited) {
  // The callers pass a local copy of the size of their set or memo, so the increment is lost on
  // purpose: the container itself is the running count, and a poll falls due as it grows past each
  // multiple of kPollEvery.
  if (++visited % walk::kPollEvery == 0) budget::poll();
}

// Lists an atom before the atoms inside its argument, so exp(x + log(x)) gives the exp first and
// then log(x). Base and exponent of a power are both searched. A call with more than one argument
// is not entered, so atoms below it are not listed.
void collect_atoms_seen(ExprId e, ExprId x, const ExprPool& pool, std::vector<TowerLevel>& out,
                        std::unordered_set<ExprId>& seen) {
  if (!seen.insert(e).second) return;
  // The node is already in the set here, so one is taken off to make the increment in poll_every
  // land on the true count.
  std::size_t visited = seen.size() - 1;
  poll_every(visited);
  if (auto a = pool.as_add(e)) {
    for (ExprId c : *a) collect_atoms_seen(c, x, pool, out, seen);
    return;
  }
  if (auto m = pool.as_mul(e)) {
    for (ExprId c : *m) collect_atoms_seen(c, x, pool, out, seen);
    return;
  }
  if (auto p = pool.as_pow(e)) {
    collect_atoms_seen(p->first, x, pool, out, seen);
    collect_atoms_seen(p->second, x, pool, out, seen);
    return;
  }
  auto fn = pool.func_view(e);
  if (!fn || fn->args.size() != 1) return;
  const std::string_view name = fn->head.name();
  const ExprId a = fn->args[0];
  if ((name == "exp" || name == "log") && !is_free_of(a, x, pool)) {
    bool listed = false;
    // The seen set is new for each collect_atoms call, but out may already hold levels from an
    // earlier call, so the term is looked up in the list as well.
    for (const TowerLevel& l : out) listed = listed || l.term == e;
    if (!listed) out.push_back({name == "exp" ? TowerLevel::Exp : TowerLevel::Log, a, e});
  }
  collect_atoms_seen(a, x, pool, out, seen);
}

}  // namespace

// Appends to out and keeps what is there, so the atoms of several expressions can be gathered into
// one list without duplicates.
void collect_atoms(ExprId e, ExprId x, const ExprPool& pool, std::vector<TowerLevel>& out) {
  std::unordered_set<ExprId> seen;
  collect_atoms_seen(e, x, pool, out, seen);
}

std::vector<TowerLevel> atoms(ExprId e, ExprId x, const ExprPool& pool) {
  std::vector<TowerLevel> out;
  collect_atoms(e, x, pool, out);
  return out;
}

// Note the argument order: x comes before e here, unlike in the neighbouring functions. The
// occurrence test comes first and spares the walk for an expression without x.
bool has_tower_atom(ExprId x, ExprId e, const ExprPool& pool) {
  return !is_free_of(e, x, pool) && !atoms(e, x, pool).empty();
}

namespace {

// Nodes known free of t; a walk stops at the first node that is not.
bool free_of_seen(ExprId e, ExprId t, const ExprPool& pool, std::unordered_set<ExprId>& free) {
  // Compares with t before looking inside, so t may itself be a compound node such as exp(x). Only
  // positive answers are stored: a negative one travels straight up through all_free and the &&
  // below and ends the whole walk, so it is never asked for again.
  if (e == t) return false;
  if (free.contains(e)) return true;
  std::size_t visited = free.size();
  poll_every(visited);
  const auto all_free = [&](std::span<const ExprId> ops) {
    for (ExprId c : ops)
      if (!free_of_seen(c, t, pool, free)) return false;
    return true;
  };
  bool ok = true;
  if (auto a = pool.as_add(e)) {
    ok = all_free(*a);
  } else if (auto m = pool.as_mul(e)) {
    ok = all_free(*m);
  } else if (auto p = pool.as_pow(e)) {
    ok = free_of_seen(p->first, t, pool, free) && free_of_seen(p->second, t, pool, free);
  } else if (auto fn = pool.func_view(e)) {
    ok = all_free(fn->args);
  }
  if (ok) free.insert(e);
  return ok;
}

}  // namespace

// The set of free nodes holds for one t only, which is why it is created per call and not shared.
bool free_of_node(ExprId e, ExprId t, const ExprPool& pool) {
  std::unordered_set<ExprId> free;
  return free_of_seen(e, t, pool, free);
}

// Raises a to the n and folds a power of a power when the inner exponent is a small integer: y^3
// with n = 2 becomes y^6, and y^-1 with n = -1 gives m = 1 and so y itself. If the product of the
// exponents overflows, the power is built around a unchanged.
ExprId pow_small(ExprId a, std::int64_t n, const ExprPool& pool) {
  if (n == 1) return a;
  if (auto p = pool.as_pow(a)) {
    std::int64_t m = 0;
    if (auto j = small_int(p->second, pool); j && !__builtin_mul_overflow(n, *j, &m))
      return m == 1 ? p->first : pool.pow(p->first, pool.integer_i64(m));
  }
  return n == 0 ? pool.integer(1) : pool.pow(a, pool.integer_i64(n));
}

// Writes e as c·t^k and returns (c, k), or nullopt where it is not of that form. In a product, a
// factor that is neither t nor a small integer power of t goes into c unexamined.
std::optional<TermPair> monomial_in(ExprId e, ExprId t, const ExprPool& pool) {
  if (e == t) return TermPair{pool.integer(1), 1};
  if (auto p = pool.as_pow(e)) {
    auto w = small_int(p->second, pool);
    if (!w) return std::nullopt;
    if (p->first == t) return TermPair{pool.integer(1), *w};
    // A power of a product or of a power is read from the inside out: (x·t^2)^3 has the inner pair
    // (x, 2), and with w = 3 this gives (x^3, 6). An overflow of the new exponent falls through to
    // nullopt.
    if (pool.as_mul(p->first) || pool.as_pow(p->first)) {
      auto inner = monomial_in(p->first, t, pool);
      std::int64_t g = 0;
      if (inner && !__builtin_mul_overflow(inner->second, *w, &g))
        return TermPair{pow_small(inner->first, *w, pool), g};
    }
    return std::nullopt;
  }
  if (auto m = pool.as_mul(e)) {
    std::int64_t k = 0;
    std::vector<ExprId> rest;
    for (ExprId f : *m) {
      std::int64_t add = 0;
      if (f == t) {
        add = 1;
      } else if (auto p = pool.as_pow(f); p && p->first == t) {
        auto j = small_int(p->second, pool);
        // A power of t whose exponent is not a small integer, such as t^(1/2), counts as part of
        // the cofactor and adds nothing to k.
        if (!j) {
          rest.push_back(f);
          continue;
        }
        add = *j;
      } else {
        rest.push_back(f);
        continue;
      }
      if (__builtin_add_overflow(k, add, &k)) return std::nullopt;
    }
    // Covers a product without a power of t as well as one whose powers cancel, such as t·t^-1.
    // Both are left to the caller, which in split_by_powers keeps the summand whole in the rest.
    if (k == 0) return std::nullopt;
    const ExprId c = rest.empty()       ? pool.integer(1)
                     : rest.size() == 1 ? rest[0]
                                        : pool.mul(std::move(rest));
    return TermPair{c, k};
  }
  return std::nullopt;
}

// Returns (rest, terms) with e = rest + Σ c·t^k, the terms in ascending k with one entry per
// exponent. For x·t^2 + t + 3·t^2 + 5 the rest is 5 and the terms are (1, 1) and (x + 3, 2).
// Summands that monomial_in declines go to the rest even if they contain t, as 1/(t + 1) does, so
// a caller that needs a rest free of t has to test it.
std::pair<ExprId, std::vector<TermPair>> split_by_powers(ExprId e, ExprId t, const ExprPool& pool) {
  const ExprId zero = pool.integer(0);
  auto a = pool.as_add(e);
  if (!a) {
    if (auto m = monomial_in(e, t, pool)) return {zero, {*m}};
    return {e, {}};
  }
  std::vector<ExprId> rest;
  std::vector<std::pair<std::int64_t, std::vector<ExprId>>> groups;
  for (ExprId s : *a) {
    auto m = monomial_in(s, t, pool);
    if (!m) {
      rest.push_back(s);
      continue;
    }
    // The search stops at the first exponent not below the new one. Inserting there keeps the
    // groups sorted, and an equal exponent joins the existing group, so negative powers come
    // first.
    auto it = groups.begin();
    while (it != groups.end() && it->first < m->second) ++it;
    if (it != groups.end() && it->first == m->second)
      it->second.push_back(m->first);
    else
      groups.insert(it, {m->second, {m->first}});
  }
  std::vector<TermPair> terms;
  for (auto& [k, cs] : groups) terms.push_back({cs.size() == 1 ? cs[0] : pool.add(cs), k});
  const ExprId r = rest.empty() ? zero : rest.size() == 1 ? rest[0] : pool.add(std::move(rest));
  return {r, std::move(terms)};
}

namespace {
// Pads the list with zero nodes up to index i. The growth is put to the budget before the resize,
// so a large exponent in the input stops the computation there and not in the allocation. The
// answer is true whenever the call returns.
bool ensure_coeff_len(std::vector<ExprId>& list, std::uint64_t i, const ExprPool& pool) {
  if (i < list.size()) return true;
  if (auto c = budget::check_size(i - list.size() + 1); !c) budget::stop(c.error());
  list.resize(i + 1, pool.integer(0));
  return true;
}
// The slot must exist already: slot 0 is created at the start of collect, and higher ones by
// ensure_coeff_len just before the call.
void add_to(std::vector<ExprId>& list, std::size_t i, ExprId c, const ExprPool& pool) {
  list[i] = pool.add({list[i], c});
}
// Adds c·a to the dense list, where list[i] is the coefficient of t^i. On false the list may hold
// the summands read so far, so the caller has to discard it, as poly_coeffs does.
bool collect(ExprId a, ExprId c, int depth, ExprId t, const ExprPool& pool,
             std::vector<ExprId>& list) {
  // The recursion goes through sums alone, so depth limits how deeply sums may be nested and not
  // the size of the expression.
  if (depth == 0) return false;
  if (list.empty()) list.push_back(pool.integer(0));
  const bool c_one = is_integer_node(c, pool, 1);
  if (a == t) {
    if (!ensure_coeff_len(list, 1, pool)) return false;
    add_to(list, 1, c, pool);
    return true;
  }
  // Anything without t belongs to the constant slot, whatever functions it contains; the
  // coefficients are plain expressions here and need not lie in Q(x).
  if (free_of_node(a, t, pool)) {
    add_to(list, 0, c_one ? a : pool.mul({c, a}), pool);
    return true;
  }
  if (auto s = pool.as_add(a)) {
    for (ExprId o : *s)
      if (!collect(o, c, depth - 1, t, pool, list)) return false;
    return true;
  }
  if (auto m = pool.as_mul(a)) {
    std::int64_t k = 0;
    std::vector<ExprId> rest;
    for (ExprId f : *m) {
      std::int64_t add = 0;
      if (f == t) {
        add = 1;
      } else if (auto p = pool.as_pow(f); p && p->first == t && pool.integer_view(p->second)) {
        const BigInt* v = pool.integer_view(p->second);
        if (!v->fits_i64()) return false;
        add = v->to_i64();
      } else {
        rest.push_back(f);
        continue;
      }
      if (__builtin_add_overflow(k, add, &k)) return false;
    }
    // The sign is tested on the net exponent, so t^-1·t^3 is accepted as t^2, while a product with
    // a net negative power is not a polynomial.
    if (k < 0) return false;
    if (k == 0) {
      add_to(list, 0, c_one ? a : pool.mul({c, a}), pool);
      return true;
    }
    ExprId cof = c;
    if (!rest.empty()) {
      if (c_one)
        cof = rest.size() == 1 ? rest[0] : pool.mul(rest);
      else {
        rest.push_back(c);
        cof = pool.mul(rest);
      }
    }
    if (!ensure_coeff_len(list, static_cast<std::uint64_t>(k), pool)) return false;
    add_to(list, static_cast<std::size_t>(k), cof, pool);
    return true;
  }
  // A bare power of t needs a nonnegative integer exponent that fits 32 bits; the width test comes
  // before the conversion, which would otherwise meet values too large for it.
  if (auto p = pool.as_pow(a); p && p->first == t) {
    const BigInt* v = pool.integer_view(p->second);
    if (v == nullptr || v->sign() < 0 || !v->fits_u32()) return false;
    const auto w = static_cast<std::uint64_t>(v->to_i64());
    if (!ensure_coeff_len(list, w, pool)) return false;
    add_to(list, static_cast<std::size_t>(w), c, pool);
    return true;
  }
  return false;
}
}  // namespace

// Coefficients of e in t, lowest power first: 3 + x·t^2 gives slots that add up to 3, 0 and x. The
// list has at least one entry, also for zero, and it is not trimmed, so a top coefficient that
// cancels still holds its place.
std::optional<std::vector<ExprId>> poly_coeffs(ExprId e, ExprId t, const ExprPool& pool) {
  std::vector<ExprId> list{pool.integer(0)};
  if (!collect(e, pool.integer(1), 20, t, pool, list)) return std::nullopt;
  return list;
}

namespace {

std::optional<std::uint32_t> poly_degree_memo(ExprId e, ExprId b, const ExprPool& pool,
                                              DegreeMemo& memo);

// Reads the degree off the structure: products add degrees, sums take the largest, so x·b^2·(b +
// 1) gives 3. Nothing is expanded or cancelled, which makes the answer for a sum an upper bound:
// the leading terms may add up to zero. A power of a compound base that contains b, such as (b +
// 1)^2, is declined.
std::optional<std::uint32_t> poly_degree_at(ExprId e, ExprId b, const ExprPool& pool,
                                            DegreeMemo& memo) {
  if (e == b) return 1;
  if (is_free_of(e, b, pool)) return 0;
  if (auto p = pool.as_pow(e)) {
    if (p->first == b) {
      const BigInt* v = pool.integer_view(p->second);
      if (v == nullptr || v->sign() < 0 || !v->fits_u32()) return std::nullopt;
      return static_cast<std::uint32_t>(v->to_i64());
    }
    if (is_free_of(p->first, b, pool)) return 0;
    return std::nullopt;
  }
  if (auto m = pool.as_mul(e)) {
    // Summed in 64 bits and tested after each factor, so the total cannot wrap before the check
    // against the 32-bit result.
    std::uint64_t sum = 0;
    for (ExprId f : *m) {
      auto d = poly_degree_memo(f, b, pool, memo);
      if (!d) return std::nullopt;
      sum += *d;
      if (sum > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(sum);
  }
  if (auto a = pool.as_add(e)) {
    std::uint32_t best = 0;
    for (ExprId f : *a) {
      auto d = poly_degree_memo(f, b, pool, memo);
      if (!d) return std::nullopt;
      best = std::max(best, *d);
    }
    return best;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> poly_degree_memo(ExprId e, ExprId b, const ExprPool& pool,
                                              DegreeMemo& memo) {
  if (const auto it = memo.find(e); it != memo.end()) return it->second;
  std::size_t visited = memo.size();
  poll_every(visited);
  const auto d = poly_degree_at(e, b, pool, memo);
  // A nullopt is stored too, so a shared subterm that was declined is not walked again.
  memo.emplace(e, d);
  return d;
}

}  // namespace

std::optional<std::uint32_t> poly_degree(ExprId e, ExprId b, const ExprPool& pool) {
  DegreeMemo memo;
  return poly_degree_memo(e, b, pool, memo);
}

// The memo is keyed by the node alone, not by b. A caller that shares one across calls must keep
// to the same b and the same pool, or it reads degrees in another variable.
std::optional<std::uint32_t> poly_degree(ExprId e, ExprId b, const ExprPool& pool,
                                         DegreeMemo& memo) {
  return poly_degree_memo(e, b, pool, memo);
}

namespace {

using ValueMemo = std::unordered_map<ExprId, std::optional<double>>;

std::optional<double> eval_f64_memo(ExprId e, ExprId x, double v, const ExprPool& pool,
                                    ValueMemo& memo);

// Evaluates e at x = v in doubles. A symbol other than x or a function not listed below gives
// nullopt, but a value outside the real domain, such as log(-1), comes back as a non-finite
// number, which the caller has to test for.
std::optional<double> eval_f64_at(ExprId e, ExprId x, double v, const ExprPool& pool,
                                  ValueMemo& memo) {
  if (e == x) return v;
  if (const BigInt* i = pool.integer_view(e)) return i->to_double();
  if (const BigRat* q = pool.rational_view(e)) return q->to_double();
  if (auto a = pool.as_add(e)) {
    double s = 0.0;
    for (ExprId c : *a) {
      auto cv = eval_f64_memo(c, x, v, pool, memo);
      if (!cv) return std::nullopt;
      s += *cv;
    }
    return s;
  }
  if (auto m = pool.as_mul(e)) {
    double s = 1.0;
    for (ExprId c : *m) {
      auto cv = eval_f64_memo(c, x, v, pool, memo);
      if (!cv) return std::nullopt;
      s *= *cv;
    }
    return s;
  }
  if (auto p = pool.as_pow(e)) {
    auto b = eval_f64_memo(p->first, x, v, pool, memo);
    auto w = eval_f64_memo(p->second, x, v, pool, memo);
    if (!b || !w) return std::nullopt;
    // std::pow gives NaN for a negative base with a non-integer exponent, so (-8)^(1/3) has no
    // finite value here, while a cbrt call on -8 gives -2.
    return std::pow(*b, *w);
  }
  if (auto name = unary_func(e, pool)) {
    auto a = eval_f64_memo(pool.func_view(e)->args[0], x, v, pool, memo);
    if (!a) return std::nullopt;
    if (*name == "exp") return std::exp(*a);
    if (*name == "log") return std::log(*a);
    if (*name == "sqrt") return std::sqrt(*a);
    if (*name == "cbrt") return std::cbrt(*a);
  }
  return std::nullopt;
}

// The stored values hold for one x and one v, so eval_f64 starts a new memo for each point.
std::optional<double> eval_f64_memo(ExprId e, ExprId x, double v, const ExprPool& pool,
                                    ValueMemo& memo) {
  if (const auto it = memo.find(e); it != memo.end()) return it->second;
  std::size_t visited = memo.size();
  poll_every(visited);
  const auto r = eval_f64_at(e, x, v, pool, memo);
  memo.emplace(e, r);
  return r;
}

}  // namespace

std::optional<double> eval_f64(ExprId e, ExprId x, double v, const ExprPool& pool) {
  ValueMemo memo;
  return eval_f64_memo(e, x, v, pool, memo);
}

// Compares F' with f at three sample points. Agreement is numerical evidence and no proof. A
// failed derivative, or a node that eval_f64 cannot read, counts as a failed check.
bool numeric_check(ExprId F, ExprId f, ExprId x, const ExprPool& pool) {
  // The derivative is only evaluated: its unsimplified form has the same
  // values and saves two passes of the simplifier.
  auto d = diff::diff_unsimplified(F, x, pool);
  if (!d) return false;
  const ExprId D = d->value;
  int finite = 0;
  for (double p : {0.55, 1.3, 2.1}) {
    auto dv = eval_f64(D, x, p, pool), fv = eval_f64(f, x, p, pool);
    if (!dv || !fv) return false;
    // A point where either side is not finite says nothing about the other points and is skipped;
    // the count at the end decides whether enough of them remain.
    if (!std::isfinite(*dv) || !std::isfinite(*fv)) continue;
    // The tolerance is absolute near zero and relative for large values: 1e-6 where f is 0, and
    // 1e-3 where f is 999.
    if (std::abs(*dv - *fv) > (std::abs(*fv) + 1.0) * 1e-6) return false;
    ++finite;
  }
  // One agreeing point could be chance, so at least two of the three must have been compared.
  return finite >= 2;
}

}  // namespace tower

namespace exp_case {

namespace {

// Finds a sqrt call or a power whose exponent is a rational number node, such as x^(1/2). The
// exponent of a power is not searched, only its base. The memo gives each shared node one visit.
bool contains_radical_at(ExprId e, const ExprPool& pool, walk::NodeMemo<bool>& memo) {
  return memo.get(e, [&] {
    const auto any_of = [&](std::span<const ExprId> ops) {
      for (ExprId c : ops)
        if (contains_radical_at(c, pool, memo)) return true;
      return false;
    };
    return visit(
        pool, e, [&](const view::Add& a) { return any_of(a.terms); },
        [&](const view::Mul& m) { return any_of(m.factors); },
        [&](const view::Func& f) { return f.head.name() == "sqrt" || any_of(f.args); },
        [&](const view::Pow& p) {
          return pool.kind(p.exp) == NodeKind::Rational || contains_radical_at(p.base, pool, memo);
        },
        [](const auto&) { return false; });
  });
}

}  // namespace

bool contains_radical(ExprId e, const ExprPool& pool) {
  walk::NodeMemo<bool> memo(&budget::poll);
  return contains_radical_at(e, pool, memo);
}

// Builds num/den as num·den^-1, or num alone when it is zero or the denominator is exactly 1. The
// denominator is not tested for zero, so that is for the caller to ensure.
ExprId ratfn_to_expr(const QList& num, const QList& den, ExprId x, const ExprPool& pool) {
  const QList n = poly_rde::trim(num), d = poly_rde::trim(den);
  const ExprId ne = poly_rde::to_expr(n, x, pool);
  if (n.empty() || (d.size() == 1 && d[0] == BigRat(BigInt(1)))) return ne;
  return pool.mul({ne, pool.pow(poly_rde::to_expr(d, x, pool), pool.integer(-1))});
}

}  // namespace exp_case

// ------------------------------------------------------------ TExpr

namespace {
using number_field::RatFnPoly;
using number_field::RationalFunctions;
// Stateless value that tells the generic polynomial templates to take their coefficients from
// Q(x).
constexpr RationalFunctions kQx{};

RatFnPoly rscale(const RatFnPoly& p, const RatFn& c) { return number_field::poly_scale(kQx, p, c); }
}  // namespace

TowerRing::Poly TowerRing::trim(Poly p) { return number_field::poly_trim(kQx, std::move(p)); }
// A zero coefficient here means that an untrimmed polynomial reached a division, which is a bug in
// the caller and not a property of the input, hence the fault instead of an empty answer.
RatFn TowerRing::scalar_inv(const Scalar& c) {
  auto inv = RatFn::recip(c);
  if (!inv) internal_fault("nonzero ℚ(x) leading coeff is invertible");
  return std::move(*inv);
}
TowerRing::Poly TowerRing::scale(const Poly& p, const Scalar& c) { return rscale(p, c); }
TowerRing::Poly TowerRing::mul(const Poly& a, const Poly& b) {
  return number_field::poly_mul(kQx, a, b);
}
TowerRing::Poly TowerRing::add(const Poly& a, const Poly& b) {
  return number_field::poly_add(kQx, a, b);
}
TowerRing::Poly TowerRing::neg(const Poly& p) { return rscale(p, RatFn::from_int(-1)); }

void TowerRing::cancel(Poly& num, Poly& den) {
  // A common power of t is part of the gcd and costs only a shift.
  std::size_t lo = 0;
  while (lo + 1 < num.size() && lo + 1 < den.size() && num[lo].is_zero() && den[lo].is_zero()) ++lo;
  // The loop leaves at least one coefficient on each side. For (t^3 + t^2)/t^2 the lists are 0, 0,
  // 1, 1 and 0, 0, 1, so lo is 2 and what remains is t + 1 over 1, which needs no gcd at all.
  if (lo > 0) {
    num.erase(num.begin(), num.begin() + static_cast<std::ptrdiff_t>(lo));
    den.erase(den.begin(), den.begin() + static_cast<std::ptrdiff_t>(lo));
  }
  // A side constant in t leaves no common factor to divide out, and most
  // other pairs are shown coprime modulo a prime without a gcd.
  if (num.size() > 1 && den.size() > 1 && !modular_coprime::certified(num, den)) {
    const RatFnPoly g = tower_field::poly_gcd(num, den);
    // A gcd of length 1 is a constant and leaves nothing to divide out. Otherwise both divisions
    // are exact, so their remainders are dropped.
    if (g.size() > 1) {
      num = number_field::poly_divrem(kQx, num, g).first;
      den = number_field::poly_divrem(kQx, den, g).first;
    }
  }
}

// The degree test sees through zero coefficients at the top, so a list of zeros counts as a zero
// denominator too. Callers whose denominator comes from input must test it first, as expr_to_texpr
// does.
TExpr TExpr::make(RatFnPoly num, RatFnPoly den) {
  if (number_field::poly_degree(kQx, den) < 0) internal_fault("TExpr: zero denominator");
  return TExpr{Fraction::make(std::move(num), std::move(den))};
}

TExpr TExpr::from_ratfn(const RatFn& r) { return make({r}, {RatFn::one()}); }
TExpr TExpr::generator() { return make({RatFn::from_int(0), RatFn::one()}, {RatFn::one()}); }
TExpr TExpr::add(const TExpr& a, const TExpr& b) { return TExpr{add_reduce(a, b)}; }
// −num over den is again in normal form.
TExpr TExpr::neg(const TExpr& a) { return TExpr{Fraction::neg(a)}; }
TExpr TExpr::mul(const TExpr& a, const TExpr& b) { return TExpr{mul_reduce_lean(a, b)}; }
std::optional<TExpr> TExpr::inverse(const TExpr& a) {
  auto r = Fraction::inv(a);
  if (!r) return std::nullopt;
  return TExpr{std::move(*r)};
}

// Estimates the size of the power with exponent mag before it is computed, as (dt·mag + 1)·(dx·mag
// + 1)·(words·mag + 1), from the degrees in t and x and the longest coefficient. For t + x and mag
// = 10 all three factors are 11, which makes 1331.
std::uint64_t TExpr::power_words(std::uint64_t mag) const {
  std::uint64_t dt = 0, dx = 0, bits = 1;
  for (const RatFnPoly* side : {&num, &den}) {
    dt = std::max<std::uint64_t>(dt, side->empty() ? 0 : side->size() - 1);
    for (const RatFn& c : *side)
      for (const QList* l : {&c.num, &c.den}) {
        dx = std::max<std::uint64_t>(dx, l->empty() ? 0 : l->size() - 1);
        for (const BigRat& r : *l) bits = std::max(bits, r.bit_length());
      }
  }
  std::uint64_t w = 1;
  for (std::uint64_t f : {dt, dx, bits / 64 + 1}) {
    std::uint64_t g = 0;
    // An overflow answers the largest value, so that an enormous power reads as too large and does
    // not wrap round to a small estimate.
    if (__builtin_mul_overflow(f, mag, &g) || __builtin_add_overflow(g, 1, &g) ||
        __builtin_mul_overflow(w, g, &w))
      return UINT64_MAX;
  }
  return w;
}

// Answers nullopt for a negative power of zero and for a power whose estimated size is above
// kMaxPowerWords. An exponent of 0 gives 1, also for a = 0, because it is tested first.
std::optional<TExpr> TExpr::pow(const TExpr& a, std::int64_t e) {
  if (e == 0) return one();
  if (a.is_zero()) return e < 0 ? std::nullopt : std::optional<TExpr>(zero());
  // |e| without negating INT64_MIN.
  std::uint64_t mag =
      e < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(e) : static_cast<std::uint64_t>(e);
  // A negative exponent swaps the two sides; a is nonzero at this point, so the new denominator is
  // valid, and make restores the normal form.
  TExpr base = e < 0 ? make(a.den, a.num) : a;
  // Powers of 1 and -1 do not grow, but the estimate still rises with the exponent, so these two
  // bases are exempt from the cap.
  const bool unit = base == one() || base == from_int(-1);
  if (!unit && base.power_words(mag) > kMaxPowerWords) return std::nullopt;
  // The generator's kind plays no part in the arithmetic.
  return dense::list::power(number_field::ExpTower{}, std::move(base), mag);
}

namespace tower_field {
RatFnPoly poly_gcd(const RatFnPoly& a, const RatFnPoly& b) {
  // No polls: the callers' normalisations keep their own step accounting.
  auto g = dense::list::gcd(kQx, a, b, dense::list::Polls{});
  if (!g) internal_fault("nonzero ℚ(x) leading coeff is invertible");
  return std::move(*g);
}

// Here w is the derivative of the argument for an exp level, where t' = w·t, and t' itself for a
// log level. So p_i·t^i gives p_i'·t^i plus i·w·p_i at t^i for exp, or at t^(i-1) for log. With w
// = 1/x, x·t^2 in a log level becomes t^2 + 2·t; with w = 1, in an exp level, it becomes (1 +
// 2x)·t^2.
RatFnPoly poly_derivative(TowerLevel::Kind kind, const RatFnPoly& p, const RatFn& w) {
  RatFnPoly out(p.size(), RatFn::from_int(0));
  for (std::size_t i = 0; i < p.size(); ++i) {
    out[i] = RatFn::add(out[i], RatFn::derivative(p[i]));
    if (i == 0) continue;
    const RatFn iw = RatFn::mul(RatFn::from_int(static_cast<std::int64_t>(i)), w);
    if (kind == TowerLevel::Exp)
      out[i] = RatFn::add(out[i], RatFn::mul(iw, p[i]));
    else
      out[i - 1] = RatFn::add(out[i - 1], RatFn::mul(iw, p[i]));
  }
  // In a log level a constant leading coefficient differentiates to zero and the degree drops, so
  // the list has to be trimmed.
  return number_field::poly_trim(kQx, std::move(out));
}
TExpr derivative(TowerLevel::Kind kind, const RatFn& w, const TExpr& a) {
  // Quotient rule: (n'·d - n·d')/d^2. The square of the denominator usually shares factors with
  // the numerator, which is left to make.
  const RatFnPoly dn = poly_derivative(kind, a.num, w), dd = poly_derivative(kind, a.den, w);
  return TExpr::make(
      number_field::poly_add(kQx, number_field::poly_mul(kQx, dn, a.den),
                             rscale(number_field::poly_mul(kQx, a.num, dd), RatFn::from_int(-1))),
      number_field::poly_mul(kQx, a.den, a.den));
}
}  // namespace tower_field

namespace tower {
namespace {
// num/den in Q(x)[t], not reduced: the one normalisation happens at the end.
struct RawFraction {
  RatFnPoly num;
  RatFnPoly den;
};
// Reads sums and products by recursion and hands parts free of t to the Q(x) reader. Answers
// nullopt where t occurs in any other way, for example inside another function or in an exponent,
// and where a part free of t is not in Q(x).
std::optional<RawFraction> raw_texpr(ExprId e, ExprId x, ExprId t, const ExprPool& pool) {
  const RatFnPoly one{RatFn::one()};
  if (e == t) return RawFraction{{RatFn::from_int(0), RatFn::one()}, one};
  if (auto a = pool.as_add(e)) {
    RawFraction s{{}, one};
    for (ExprId c : *a) {
      auto v = raw_texpr(c, x, t, pool);
      if (!v) return std::nullopt;
      // Cross-multiplies without looking for a common denominator; the growth is accepted in
      // exchange for not computing a gcd at each step.
      s = RawFraction{number_field::poly_add(kQx, number_field::poly_mul(kQx, s.num, v->den),
                                             number_field::poly_mul(kQx, v->num, s.den)),
                      number_field::poly_mul(kQx, s.den, v->den)};
    }
    return s;
  }
  if (auto m = pool.as_mul(e)) {
    RawFraction s{one, one};
    for (ExprId c : *m) {
      auto v = raw_texpr(c, x, t, pool);
      if (!v) return std::nullopt;
      s = RawFraction{number_field::poly_mul(kQx, s.num, v->num),
                      number_field::poly_mul(kQx, s.den, v->den)};
    }
    return s;
  }
  // A power whose base is free of t goes on to the tests below: x^-1 is read as an element of
  // Q(x), while 2^t still contains t and is declined.
  if (auto p = pool.as_pow(e); p && !free_of_node(p->first, t, pool)) {
    auto n = small_int(p->second, pool);
    if (!n || *n < -64 || *n > 64) return std::nullopt;
    auto b = raw_texpr(p->first, x, t, pool);
    // The denominator is tested before make, which treats zero as an internal fault, whereas here
    // it can come from the expression itself. The base is normalised before it is raised, so
    // common factors are not multiplied up.
    if (!b || number_field::poly_trim(kQx, b->den).empty()) return std::nullopt;
    auto r = TExpr::pow(TExpr::make(std::move(b->num), std::move(b->den)), *n);
    if (!r) return std::nullopt;
    return RawFraction{std::move(r->num), std::move(r->den)};
  }
  if (!free_of_node(e, t, pool)) return std::nullopt;
  auto r = RatFn::from_expr(e, x, pool);
  if (!r || poly_rde::trim(r->den).empty()) return std::nullopt;
  return RawFraction{{RatFn::make(r->num, r->den)}, one};
}
}  // namespace

ExprId poly_to_expr(const RatFnPoly& p, ExprId x, ExprId t, const ExprPool& pool) {
  std::vector<ExprId> terms;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i].is_zero()) continue;
    const ExprId c = exp_case::ratfn_to_expr(p[i].num, p[i].den, x, pool);
    if (i == 0) {
      terms.push_back(c);
      continue;
    }
    const ExprId ti = pool.pow(t, pool.integer_i64(static_cast<std::int64_t>(i)));
    terms.push_back(is_integer_node(c, pool, 1) ? ti : pool.mul({c, ti}));
  }
  if (terms.empty()) return pool.integer(0);
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

ExprId texpr_poly_to_expr(const TExpr& a, ExprId x, ExprId t, const ExprPool& pool) {
  const ExprId n = poly_to_expr(a.num, x, t, pool);
  if (a.den.size() == 1 && a.den[0] == RatFn::one()) return n;
  return pool.mul({n, pool.pow(poly_to_expr(a.den, x, t, pool), pool.integer(-1))});
}

// u'/u for a polynomial u, which is the derivative of log(u): x^2 + 1 gives 2x/(x^2 + 1). The zero
// polynomial has no such quotient and gives nullopt.
std::optional<RatFn> log_derivative_poly(const QList& u) {
  const QList v = poly_rde::trim(u);
  if (v.empty()) return std::nullopt;
  return RatFn::make(dense::derivative(v), v);
}

namespace {
// Only x, rational numbers, sums, products and integer powers (each node once).
bool qx_walk(ExprId e, ExprId x, const ExprPool& pool, bool word_integers,
             std::unordered_set<ExprId>& seen) {
  // A node met again can be passed as good: had it failed the first time, the walk would have
  // ended there.
  if (!seen.insert(e).second) return true;
  if (const BigInt* i = pool.integer_view(e)) return !word_integers || i->fits_i64();
  if (e == x || pool.rational_view(e) != nullptr) return true;
  if (auto p = pool.as_pow(e)) {
    const BigInt* k = pool.integer_view(p->second);
    return k != nullptr && k->fits_i64() && qx_walk(p->first, x, pool, word_integers, seen);
  }
  if (pool.as_add(e) || pool.as_mul(e)) {
    for (ExprId o : pool.operands(e))
      if (!qx_walk(o, x, pool, word_integers, seen)) return false;
    return true;
  }
  return false;
}
}  // namespace

bool written_in_qx(ExprId e, ExprId x, const ExprPool& pool, bool word_integers) {
  // Leaves without the walk's set: most coefficients are numbers.
  if (const BigInt* i = pool.integer_view(e)) return !word_integers || i->fits_i64();
  if (e == x || pool.rational_view(e) != nullptr) return true;
  // The test for x came before this one, so a symbol that reaches this line is a different one and
  // lies outside Q(x), as does a function call.
  if (pool.func_view(e) || pool.symbol_view(e)) return false;
  // RatFn::from_expr's own depth bound, checked before the walk recurses.
  if (pool.depth(e) > 512) return false;
  std::unordered_set<ExprId> seen;
  return qx_walk(e, x, pool, word_integers, seen);
}

std::optional<RatFn> qx_read_polynomial(ExprId e, ExprId x, const ExprPool& pool,
                                        bool word_integers) {
  // The dense reader's Written form, without polls (a poll is a step, and
  // the step counts of budget stops stay as they were).
  auto p = dense::read_qx_polynomial(
      e, x, pool, {.form = dense::QxPolyForm::Written, .word_integers = word_integers});
  if (!p) return std::nullopt;
  // A trimmed list over the denominator 1 is in normal form already.
  RatFn r = RatFn::from_int(0);
  r.num = std::move(*p);
  return r;
}

std::optional<RatFn> qx_read(ExprId e, ExprId x, const ExprPool& pool) {
  // Polynomials written as sums of c·x^k directly, without the general
  // reader (which would build every x^k by products).
  if (auto p = qx_read_polynomial(e, x, pool)) return p;
  // The general reader polls.
  auto r = RatFn::from_expr(e, x, pool);
  if (!r || poly_rde::trim(r->den).empty()) return std::nullopt;
  return RatFn::make(std::move(r->num), std::move(r->den));
}

// Accepts only what is visibly written in Q(x), and checks this before reading; qx_read alone
// takes whatever the general reader can convert.
std::optional<RatFn> qx_value(ExprId e, ExprId x, const ExprPool& pool) {
  if (!written_in_qx(e, x, pool)) return std::nullopt;
  return qx_read(e, x, pool);
}

// Treats t as an independent variable over Q(x). For (t^2 - 1)·(t - 1)^-1 the raw fraction is t^2
// - 1 over t - 1, and the one make at the end divides out the gcd and leaves t + 1.
std::optional<TExpr> expr_to_texpr(ExprId e, ExprId x, ExprId t, const ExprPool& pool) {
  auto r = raw_texpr(e, x, t, pool);
  if (!r || number_field::poly_trim(kQx, r->den).empty()) return std::nullopt;
  return TExpr::make(std::move(r->num), std::move(r->den));
}
}  // namespace tower

namespace number_field {
// Explicit instantiations of the polynomial layer with TExpr coefficients. Both kinds of tower
// take the same list, so a function added to it is emitted for exp and log levels alike.
#define VX_TOWER_POLY_LAYER(F)                                                                 \
  template TExprPoly poly_trim(F, TExprPoly);                                                  \
  template std::int64_t poly_degree(F, const TExprPoly&);                                      \
  template TExprPoly poly_add(F, const TExprPoly&, const TExprPoly&);                          \
  template TExprPoly poly_sub(F, const TExprPoly&, const TExprPoly&);                          \
  template TExprPoly poly_mul(F, const TExprPoly&, const TExprPoly&);                          \
  template TExprPoly poly_scale(F, const TExprPoly&, const TExpr&);                            \
  template std::pair<TExprPoly, TExprPoly> poly_divrem(F, const TExprPoly&, const TExprPoly&); \
  template dense::Xgcd<TExprPoly> poly_xgcd(F, const TExprPoly&, const TExprPoly&); \
  template std::optional<TExprPoly> inverse_mod(F, const TExprPoly&, const TExprPoly&);        \
  template bool poly_eq(F, const TExprPoly&, const TExprPoly&);
VX_TOWER_POLY_LAYER(ExpTower)
VX_TOWER_POLY_LAYER(LogTower)
#undef VX_TOWER_POLY_LAYER
}  // namespace number_field

}  // namespace vortanix
