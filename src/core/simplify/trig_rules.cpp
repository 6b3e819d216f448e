#include "core/simplify/trig_rules.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vortanix::rules {
namespace {

using Ids = std::vector<ExprId>;
using Span = std::span<const ExprId>;

// Adapts a stateless rewrite to the rule interface. A rewrite that gives the
// node back is no firing: the engines restart the list after every firing.
template <class R>
class Rule final : public SimplifyRule {
 public:
  std::string_view name() const override { return R::kName; }
  std::optional<RuleFiring> apply(ExprId id, const ExprPool& pool) const override {
    const std::optional<ExprId> out = R::rewrite(id, pool);
    if (!out || *out == id) return std::nullopt;
    return fired(R::kName, id, *out);
  }
};

struct Heads {
  FunctionId sin = fn::sin();
  FunctionId cos = fn::cos();
  FunctionId tan{"tan"};
  FunctionId sinh{"sinh"};
  FunctionId cosh{"cosh"};
};
const Heads& heads() {
  static const Heads h;
  return h;
}

// ---- matching -------------------------------------------------------------

bool is_int(const ExprPool& pool, ExprId id, long k) {
  const BigInt* v = pool.integer_view(id);
  return v != nullptr && *v == k;
}
bool is_minus_one(const ExprPool& pool, ExprId id) { return is_int(pool, id, -1); }

// u when `id` is head(u) with exactly one argument.
std::optional<ExprId> unary_arg(const ExprPool& pool, ExprId id, FunctionId head) {
  const auto f = pool.func_view(id);
  if (!f || f->head != head || f->args.size() != 1) return std::nullopt;
  return f->args[0];
}

// u when `id` is head(u)^2 with the Integer 2 as exponent.
std::optional<ExprId> square_arg(const ExprPool& pool, ExprId id, FunctionId head) {
  const auto p = pool.as_pow(id);
  if (!p || !is_int(pool, p->second, 2)) return std::nullopt;
  return unary_arg(pool, p->first, head);
}

// A product's factors, or the term alone. `term` must be stored in the pool
// (an operand of a node), so that the one-element span stays valid.
Span factor_list(const ExprPool& pool, const ExprId& term) {
  if (const auto m = pool.as_mul(term)) return *m;
  return Span(&term, 1);
}

Ids without(Span ids, std::initializer_list<std::size_t> skip) {
  Ids out;
  out.reserve(ids.size());
  for (std::size_t k = 0; k < ids.size(); ++k)
    if (std::find(skip.begin(), skip.end(), k) == skip.end()) out.push_back(ids[k]);
  return out;
}

bool has_minus_one(const ExprPool& pool, const Ids& ids) {
  return std::any_of(ids.begin(), ids.end(), [&](ExprId e) { return is_minus_one(pool, e); });
}

// Removes the first Integer -1; false when there is none.
bool drop_first_minus_one(const ExprPool& pool, Ids& ids) {
  const auto it =
      std::find_if(ids.begin(), ids.end(), [&](ExprId e) { return is_minus_one(pool, e); });
  if (it == ids.end()) return false;
  ids.erase(it);
  return true;
}

// A coefficient list compared with others as a multiset, except that
// non-commutative factors must also keep their relative order: A·B·t and
// B·A·t are different coefficients when A and B do not commute.
class TrigCoefficient {
 public:
  TrigCoefficient(const ExprPool& pool, const Ids& c) : sorted_(c) {
    std::sort(sorted_.begin(), sorted_.end());
    for (const ExprId e : c)
      if (!pool.is_commutative(e)) noncommutative_.push_back(e);
  }
  bool matches(const ExprPool& pool, Ids d) const {
    if (d.size() != sorted_.size()) return false;
    std::size_t k = 0;
    for (const ExprId e : d) {
      if (pool.is_commutative(e)) continue;
      if (k == noncommutative_.size() || noncommutative_[k] != e) return false;
      ++k;
    }
    if (k != noncommutative_.size()) return false;
    std::sort(d.begin(), d.end());
    return d == sorted_;
  }

 private:
  Ids sorted_;
  Ids noncommutative_;
};

// Whether the matched factors of a term may be taken out of it, the other
// factors keeping their order: each matched factor must commute with each
// other factor.
bool can_pull_out(const ExprPool& pool, Span f, std::initializer_list<std::size_t> matched) {
  bool matched_nc = false, rest_nc = false;
  for (std::size_t k = 0; k < f.size(); ++k) {
    const bool nc = !pool.is_commutative(f[k]);
    (std::find(matched.begin(), matched.end(), k) != matched.end() ? matched_nc : rest_nc) |= nc;
  }
  return !(matched_nc && rest_nc);
}

// The addition formulas hold only for commuting angles.
bool commute(const ExprPool& pool, ExprId a, ExprId b) {
  return a == b || pool.is_commutative(a) || pool.is_commutative(b);
}

// The one factor that is head(·)^2, with its argument and position; nothing
// when none or several factors are.
struct SquareSplit {
  ExprId arg;
  std::size_t at;
};
std::optional<SquareSplit> square_split(const ExprPool& pool, Span f, FunctionId head) {
  std::optional<SquareSplit> found;
  for (std::size_t k = 0; k < f.size(); ++k) {
    const auto u = square_arg(pool, f[k], head);
    if (!u) continue;
    if (found) return std::nullopt;
    found = SquareSplit{*u, k};
  }
  return found;
}

// The position of the one factor head(u)^2 for this u; squares of other
// arguments stay in the coefficient.
std::optional<std::size_t> square_split_at(const ExprPool& pool, Span f, FunctionId head,
                                           ExprId u) {
  std::optional<std::size_t> found;
  for (std::size_t k = 0; k < f.size(); ++k) {
    if (square_arg(pool, f[k], head) != u) continue;
    if (found) return std::nullopt;
    found = k;
  }
  return found;
}

// One f(x) and one g(y) factor (for f = g: exactly two, in factor order).
struct PairSplit {
  ExprId x;
  ExprId y;
  std::size_t at_x;
  std::size_t at_y;
};
std::optional<PairSplit> pair_split(const ExprPool& pool, Span f, FunctionId fh, FunctionId gh) {
  std::optional<std::size_t> at_x, at_y;
  for (std::size_t k = 0; k < f.size(); ++k) {
    const auto view = pool.func_view(f[k]);
    if (!view || view->args.size() != 1) continue;
    if (fh == gh) {
      if (view->head != fh) continue;
      if (at_y) return std::nullopt;
      (at_x ? at_y : at_x) = k;
    } else if (view->head == fh) {
      if (at_x) return std::nullopt;
      at_x = k;
    } else if (view->head == gh) {
      if (at_y) return std::nullopt;
      at_y = k;
    }
  }
  if (!at_x || !at_y) return std::nullopt;
  return PairSplit{pool.func_view(f[*at_x])->args[0], pool.func_view(f[*at_y])->args[0], *at_x,
                   *at_y};
}

std::uint64_t mix(std::uint64_t v) {
  v ^= v >> 30;
  v *= 0xbf58476d1ce4e5b9u;
  v ^= v >> 27;
  v *= 0x94d049bb133111ebu;
  return v ^ (v >> 31);
}

// An order-free fingerprint of a factor multiset (the factors other than
// those at `skip`): equal multisets give equal fingerprints.
std::uint64_t fingerprint(Span f, std::initializer_list<std::size_t> skip) {
  std::uint64_t h = 0;
  for (std::size_t k = 0; k < f.size(); ++k)
    if (std::find(skip.begin(), skip.end(), k) == skip.end()) h += mix(std::uint64_t{f[k]} + 1);
  return h;
}
std::uint64_t fingerprint(const Ids& c) { return fingerprint(c, {}); }

// The position of the first Integer -1 factor.
std::optional<std::size_t> first_minus_one(const ExprPool& pool, Span f) {
  for (std::size_t k = 0; k < f.size(); ++k)
    if (is_minus_one(pool, f[k])) return k;
  return std::nullopt;
}

// Positions of a sum's terms by their matched arguments and the fingerprint
// of their coefficient, so that a rule pairing two terms looks only at the
// partners that can match instead of rescanning the whole sum for every first
// term. Every candidate is still checked exactly; positions come out
// ascending within a key, which keeps the first-match order of a plain double
// loop.
class CandidateIndex {
 public:
  using Entry = std::pair<std::uint64_t, std::size_t>;
  static std::uint64_t args(ExprId a, ExprId b = 0) {
    return (std::uint64_t{a} << 32) | std::uint64_t{b};
  }
  static std::uint64_t unordered_args(ExprId a, ExprId b) {
    return a < b ? args(a, b) : args(b, a);
  }
  static std::uint64_t key(std::uint64_t matched_args, std::uint64_t coefficient) {
    return mix(matched_args + mix(coefficient));
  }
  void reserve(std::size_t n) { entries_.reserve(n); }
  void add(std::uint64_t k, std::size_t pos) { entries_.emplace_back(k, pos); }
  void seal() { std::sort(entries_.begin(), entries_.end()); }
  std::span<const Entry> find(std::uint64_t k) const {
    const auto lo = std::lower_bound(entries_.begin(), entries_.end(), Entry{k, 0});
    auto hi = lo;
    while (hi != entries_.end() && hi->first == k) ++hi;
    return {lo, hi};
  }

 private:
  std::vector<Entry> entries_;
};

// ---- building -------------------------------------------------------------

ExprId product_of(const ExprPool& pool, const Ids& c) {
  if (c.empty()) return pool.integer(1);
  if (c.size() == 1) return c[0];
  return pool.mul(c);
}

ExprId times(const ExprPool& pool, Ids c, ExprId f) {
  if (c.empty()) return f;
  c.push_back(f);
  return pool.mul(std::move(c));
}

ExprId sum_of(const ExprPool& pool, Ids terms) {
  if (terms.empty()) return pool.integer(0);
  if (terms.size() == 1) return terms[0];
  return pool.add(std::move(terms));
}

// Integers and rationals of a term list added exactly into one number at the
// end; a zero total is dropped unless nothing else remains.
Ids fold_constants(const ExprPool& pool, const Ids& terms) {
  Ids out;
  out.reserve(terms.size());
  BigRat total;
  bool any = false;
  for (const ExprId t : terms) {
    if (const BigInt* n = pool.integer_view(t)) {
      total += BigRat(*n);
      any = true;
    } else if (const BigRat* q = pool.rational_view(t)) {
      total += *q;
      any = true;
    } else {
      out.push_back(t);
    }
  }
  if (!any || (total.is_zero() && !out.empty())) return out;
  out.push_back(pool.number(std::move(total)));
  return out;
}

// The sum's terms other than i and j, then t.
ExprId replace_two(const ExprPool& pool, Span terms, std::size_t i, std::size_t j, ExprId t) {
  Ids rest = without(terms, {i, j});
  rest.push_back(t);
  if (rest.size() == 1) return t;
  return pool.add(std::move(rest));
}

// The sum's terms other than i and j, then t, constants folded.
ExprId replace_two_folded(const ExprPool& pool, Span terms, std::size_t i, std::size_t j,
                          ExprId t) {
  Ids rest = without(terms, {i, j});
  rest.push_back(t);
  return sum_of(pool, fold_constants(pool, rest));
}

ExprId difference(const ExprPool& pool, ExprId x, ExprId y) {
  const ExprId minus_one = pool.integer(-1);
  const ExprId neg_y = pool.mul({minus_one, y});
  return pool.add({x, neg_y});
}

// The product without its first Integer -1.
std::optional<ExprId> strip_negation(const ExprPool& pool, ExprId a) {
  const auto m = pool.as_mul(a);
  if (!m) return std::nullopt;
  const auto it =
      std::find_if(m->begin(), m->end(), [&](ExprId e) { return is_minus_one(pool, e); });
  if (it == m->end()) return std::nullopt;
  Ids rest = without(*m, {static_cast<std::size_t>(it - m->begin())});
  if (rest.empty()) return pool.integer(1);
  if (rest.size() == 1) return rest[0];
  return pool.mul(std::move(rest));
}

// ---- the rules ------------------------------------------------------------

struct SinNeg {
  static constexpr std::string_view kName = "sin_neg";
  static std::optional<ExprId> rewrite(ExprId id, const ExprPool& pool) {
    const auto a = unary_arg(pool, id, heads().sin);
    if (!a) return std::nullopt;
    const auto u = strip_negation(pool, *a);
    if (!u) return std::nullopt;
    const ExprId s = pool.func(heads().sin, {*u});
    const ExprId minus_one = pool.integer(-1);
    return pool.mul({minus_one, s});
  }
};

struct CosNeg {
  static constexpr std::string_view kName = "cos_neg";
  static std::optional<ExprId> rewrite(ExprId id, const ExprPool& pool) {
    const auto a = unary_arg(pool, id, heads().cos);
    if (!a) return std::nullopt;
    const auto u = strip_negation(pool, *a);
    if (!u) return std::nullopt;
    return pool.func(heads().cos, {*u});
  }
};

struct TanExpand {
  static constexpr std::string_view kName = "tan_expand";
  static std::optional<ExprId> rewrite(ExprId id, const ExprPool& pool) {
    const auto u = unary_arg(pool, id, heads().tan);
    if (!u) return std::nullopt;
    const ExprId s = pool.func(heads().sin, {*u});
    const ExprId c = pool.func(heads().cos, {*u});
    const ExprId minus_one = pool.integer(-1);
    const ExprId inv_c = pool.pow(c, minus_one);
    return pool.mul({s, inv_c});
  }
};

struct SinSqPlusCosSq {
  static constexpr std::string_view kName = "sin_sq_plus_cos_sq";
  static std::optional<ExprId> rewrite(ExprId id, const ExprPool& pool) {
    const auto terms = pool.as_add(id);
    if (!terms) return std::nullopt;
    const Span t = *terms;
    // Only the first term with a squared sine is tried.
    std::size_t i = 0;
    std::optional<SquareSplit> s;
    for (; i < t.size() && !s; ++i) s = square_split(pool, factor_list(pool, t[i]), heads().sin);
    if (!s) return std::nullopt;
    --i;
    const Span f = factor_list(pool, t[i]);
    if (!can_pull_out(pool, f, {s->at})) return std::nullopt;
    const Ids c = without(f, {s->at});
    for (std::size_t j = 0; j < t.size(); ++j) {
      if (j == i) continue;
      const Span g = factor_list(pool, t[j]);
      const auto k = square_split(pool, g, heads().cos);
      if (!k || k->arg != s->arg || !can_pull_out(pool, g, {k->at}) || without(g, {k->at}) != c)
        continue;
      return replace_two_folded(pool, t, i, j, product_of(pool, c));
    }
    return std::nullopt;
  }
};

struct CoshSqMinusSinhSq {
  static constexpr std::string_view kName = "cosh_sq_minus_sinh_sq";
  static std::optional<ExprId> rewrite(ExprId id, const ExprPool& pool) {
    const auto terms = pool.as_add(id);
    if (!terms) return std::nullopt;
    const Span t = *terms;
    // Built once a first term is found: most sums hold none.
    std::vector<std::optional<SquareSplit>> sinh;
    std::optional<CandidateIndex> index;
    const auto partners = [&]() -> const CandidateIndex& {
      if (index) return *index;
      index.emplace();
      index->reserve(t.size());
      sinh.resize(t.size());
      for (std::size_t i = 0; i < t.size(); ++i) {
        const Span g = factor_list(pool, t[i]);
        sinh[i] = square_split(pool, g, heads().sinh);
        if (!sinh[i]) continue;
        if (const auto m = first_minus_one(pool, g))
          index->add(CandidateIndex::key(sinh[i]->arg, fingerprint(g, {sinh[i]->at, *m})), i);
      }
      index->seal();
      return *index;
    };
    for (std::size_t l = 0; l < t.size(); ++l) {
      const Span f = factor_list(pool, t[l]);
      const auto s = square_split(pool, f, heads().cosh);
      if (!s || !can_pull_out(pool, f, {s->at})) continue;
      const Ids c = without(f, {s->at});
      if (has_minus_one(pool, c)) continue;
      const TrigCoefficient coeff(pool, c);
      for (const auto& [key, i] : partners().find(CandidateIndex::key(s->arg, fingerprint(c)))) {
        const Span g = factor_list(pool, t[i]);
        if (i == l || !can_pull_out(pool, g, {sinh[i]->at})) continue;
        Ids d = without(g, {sinh[i]->at});
        if (!drop_first_minus_one(pool, d) || !coeff.matches(pool, std::move(d))) continue;
        return replace_two_folded(pool, t, l, i, product_of(pool, c));
      }
    }
    return std::nullopt;
  }
};

struct SinDoubleAngle {
  static constexpr std::string_view kName = "sin_double_angle";
  static std::optional<ExprId> rewrite(ExprId id, const ExprPool& pool) {
    const auto factors = pool.as_mul(id);
    if (!factors) return std::nullopt;
    const Span f = *factors;
    const auto first = [&](auto&& pred) -> std::optional<std::size_t> {
      for (std::size_t k = 0; k < f.size(); ++k)
        if (pred(k)) return k;
      return std::nullopt;
    };
    const auto i = first([&](std::size_t p) { return is_int(pool, f[p], 2); });
    if (!i) return std::nullopt;
    const auto j =
        first([&](std::size_t p) { return unary_arg(pool, f[p], heads().sin).has_value(); });
    if (!j) return std::nullopt;
    const ExprId u = *unary_arg(pool, f[*j], heads().sin);
    const auto k = first([&](std::size_t p) {
      return p != *j && unary_arg(pool, f[p], heads().cos) == u;
    });
    if (!k || !can_pull_out(pool, f, {*i, *j, *k})) return std::nullopt;
    const ExprId two = pool.integer(2);
    const ExprId m = pool.mul({two, u});
    const ExprId s = pool.func(heads().sin, {m});
    Ids rest = without(f, {*i, *j, *k});
    rest.push_back(s);
    if (rest.size() == 1) return s;
    return pool.mul(std::move(rest));
  }
};

struct CosDoubleAngle {
  static constexpr std::string_view kName = "cos_double_angle";
  static std::optional<ExprId> rewrite(ExprId id, const ExprPool& pool) {
    const auto terms = pool.as_add(id);
    if (!terms) return std::nullopt;
    const Span t = *terms;
    // The first term that is exactly cos(u)^2.
    std::size_t i = 0;
    std::optional<ExprId> u;
    for (; i < t.size() && !u; ++i) {
      const Span f = factor_list(pool, t[i]);
      if (f.size() == 1) u = square_arg(pool, f[0], heads().cos);
    }
    if (!u) return std::nullopt;
    --i;
    for (std::size_t j = 0; j < t.size(); ++j) {
      if (j == i) continue;
      const Span g = factor_list(pool, t[j]);
      const auto s = square_split(pool, g, heads().sin);
      if (!s || s->arg != *u || g.size() != 2 || !is_minus_one(pool, g[1 - s->at])) continue;
      const ExprId two = pool.integer(2);
      const ExprId m = pool.mul({two, *u});
      return replace_two(pool, t, i, j, pool.func(heads().cos, {m}));
    }
    return std::nullopt;
  }
};

// The angle-difference rules: a term c·f(x)·g(y) and a partner c·f'(x)·g'(y)
// (the partner also carrying an Integer -1 when `negated_partner`; its two
// arguments matched in either order when `symmetric_partner`) become
// c·h(x − y). The partners' splits and index are built once a first term is
// found.
struct AngleSub {
  FunctionId term_x, term_y, partner_x, partner_y, result;
  bool negated_partner, symmetric_partner;
};
std::optional<ExprId> angle_sub(ExprId id, const ExprPool& pool, const AngleSub& shape) {
  const auto terms = pool.as_add(id);
  if (!terms) return std::nullopt;
  const Span t = *terms;
  const auto key_args = [&](ExprId x, ExprId y) {
    return shape.symmetric_partner ? CandidateIndex::unordered_args(x, y)
                                   : CandidateIndex::args(x, y);
  };
  std::vector<std::optional<PairSplit>> splits;
  std::optional<CandidateIndex> index;
  const auto partners = [&]() -> const CandidateIndex& {
    if (index) return *index;
    index.emplace();
    index->reserve(t.size());
    splits.resize(t.size());
    for (std::size_t j = 0; j < t.size(); ++j) {
      const Span g = factor_list(pool, t[j]);
      splits[j] = pair_split(pool, g, shape.partner_x, shape.partner_y);
      if (!splits[j]) continue;
      const PairSplit& q = *splits[j];
      if (!shape.negated_partner) {
        index->add(CandidateIndex::key(key_args(q.x, q.y), fingerprint(g, {q.at_x, q.at_y})), j);
      } else if (const auto m = first_minus_one(pool, g)) {
        index->add(CandidateIndex::key(key_args(q.x, q.y), fingerprint(g, {q.at_x, q.at_y, *m})),
                   j);
      }
    }
    index->seal();
    return *index;
  };
  for (std::size_t i = 0; i < t.size(); ++i) {
    const Span f = factor_list(pool, t[i]);
    const auto p = pair_split(pool, f, shape.term_x, shape.term_y);
    if (!p || !commute(pool, p->x, p->y) || !can_pull_out(pool, f, {p->at_x, p->at_y})) continue;
    const Ids c = without(f, {p->at_x, p->at_y});
    if (has_minus_one(pool, c)) continue;
    const TrigCoefficient coeff(pool, c);
    const std::uint64_t k = CandidateIndex::key(key_args(p->x, p->y), fingerprint(c));
    for (const auto& [key, j] : partners().find(k)) {
      const Span g = factor_list(pool, t[j]);
      if (j == i || !can_pull_out(pool, g, {splits[j]->at_x, splits[j]->at_y})) continue;
      Ids d = without(g, {splits[j]->at_x, splits[j]->at_y});
      if (shape.negated_partner && !drop_first_minus_one(pool, d)) continue;
      if (!coeff.matches(pool, std::move(d))) continue;
      const ExprId r = difference(pool, p->x, p->y);
      const ExprId h = pool.func(shape.result, {r});
      return replace_two(pool, t, i, j, times(pool, c, h));
    }
  }
  return std::nullopt;
}

// sin(x)·cos(y) − cos(x)·sin(y) = sin(x − y).
struct SinAngleSub {
  static constexpr std::string_view kName = "sin_angle_sub";
  static std::optional<ExprId> rewrite(ExprId id, const ExprPool& pool) {
    const Heads& h = heads();
    return angle_sub(id, pool, {h.sin, h.cos, h.cos, h.sin, h.sin, true, false});
  }
};

// cos(x)·cos(y) + sin(x)·sin(y) = cos(x − y).
struct CosAngleSub {
  static constexpr std::string_view kName = "cos_angle_sub";
  static std::optional<ExprId> rewrite(ExprId id, const ExprPool& pool) {
    const Heads& h = heads();
    return angle_sub(id, pool, {h.cos, h.cos, h.sin, h.sin, h.cos, false, true});
  }
};

struct PythagoreanMultiAngle {
  static constexpr std::string_view kName = "pythagorean_multi_angle";
  static std::optional<ExprId> rewrite(ExprId id, const ExprPool& pool) {
    const auto terms = pool.as_add(id);
    if (!terms || terms->size() < 2) return std::nullopt;
    const Span t = *terms;
    // Terms holding exactly one cos(u)^2 factor, by u; built once a term
    // with a squared sine is found.
    std::optional<CandidateIndex> index;
    const auto partners = [&]() -> const CandidateIndex& {
      if (index) return *index;
      index.emplace();
      index->reserve(t.size());
      std::vector<std::pair<ExprId, std::size_t>> squares;  // (u, position of cos(u)^2)
      for (std::size_t i = 0; i < t.size(); ++i) {
        const Span g = factor_list(pool, t[i]);
        squares.clear();
        for (std::size_t k = 0; k < g.size(); ++k)
          if (const auto u = square_arg(pool, g[k], heads().cos)) squares.emplace_back(*u, k);
        std::sort(squares.begin(), squares.end());
        for (std::size_t k = 0; k < squares.size();) {
          std::size_t run = k;
          while (run < squares.size() && squares[run].first == squares[k].first) ++run;
          if (run - k == 1) {
            const auto [u, at] = squares[k];
            index->add(CandidateIndex::key(u, fingerprint(g, {at})), i);
          }
          k = run;
        }
      }
      index->seal();
      return *index;
    };
    for (std::size_t d = 0; d < t.size(); ++d) {
      const Span f = factor_list(pool, t[d]);
      Ids sines;  // distinct, in order of first appearance
      std::unordered_set<ExprId> seen;
      for (const ExprId e : f)
        if (const auto u = square_arg(pool, e, heads().sin); u && seen.insert(*u).second)
          sines.push_back(*u);
      for (const ExprId u : sines) {
        const auto at = square_split_at(pool, f, heads().sin, u);
        if (!at || !can_pull_out(pool, f, {*at})) continue;
        const Ids c = without(f, {*at});
        const TrigCoefficient coeff(pool, c);
        for (const auto& [key, i] : partners().find(CandidateIndex::key(u, fingerprint(c)))) {
          if (i == d) continue;
          const Span g = factor_list(pool, t[i]);
          const std::size_t at_e = *square_split_at(pool, g, heads().cos, u);
          if (!can_pull_out(pool, g, {at_e}) || !coeff.matches(pool, without(g, {at_e}))) continue;
          return replace_two_folded(pool, t, d, i, product_of(pool, c));
        }
      }
    }
    return std::nullopt;
  }
};

template <class R>
RulePtr make() {
  return std::make_unique<const Rule<R>>();
}

}  // namespace

RulePtr make_sin_neg() { return make<SinNeg>(); }
RulePtr make_cos_neg() { return make<CosNeg>(); }
RulePtr make_tan_expand() { return make<TanExpand>(); }
RulePtr make_sin_sq_plus_cos_sq() { return make<SinSqPlusCosSq>(); }
RulePtr make_cosh_sq_minus_sinh_sq() { return make<CoshSqMinusSinhSq>(); }
RulePtr make_sin_double_angle() { return make<SinDoubleAngle>(); }
RulePtr make_cos_double_angle() { return make<CosDoubleAngle>(); }
RulePtr make_sin_angle_sub() { return make<SinAngleSub>(); }
RulePtr make_cos_angle_sub() { return make<CosAngleSub>(); }
RulePtr make_pythagorean_multi_angle() { return make<PythagoreanMultiAngle>(); }

}  // namespace vortanix::rules
