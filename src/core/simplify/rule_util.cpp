/*
 * Tests nodes and takes terms apart for the simplification rules. Numbers are read from Integer
 * and Rational nodes into machine or big rationals and turned back into nodes; split_coefficient
 * and build_term use this to separate a term's numeric factor and put it back. Two thread-local
 * caches save repeated interning and scanning, each valid for one pool at a time. is_real and
 * is_nonnegative call each other to prove properties from structure and symbol domains, and their
 * false means only that no proof was found.
 */
#include "core/simplify/rule_util.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/kernel/visit.hpp"

namespace vortanix::rules {

bool is_minus_one(ExprId id, const ExprPool& pool) {
  if (const BigInt* n = pool.integer_view(id)) return *n == -1L;
  if (const BigRat* q = pool.rational_view(id)) return *q == BigRat(BigInt(-1));
  return false;
}

bool is_one_half(ExprId id, const ExprPool& pool) {
  // Compares the stored numerator and denominator, so it relies on the Rational being in lowest
  // terms.
  const BigRat* q = pool.rational_view(id);
  return q != nullptr && q->num() == 1L && q->den() == 2L;
}

bool is_negative_number(ExprId id, const ExprPool& pool) {
  if (const BigInt* n = pool.integer_view(id)) return n->sign() < 0;
  if (const BigRat* q = pool.rational_view(id)) return q->sign() < 0;
  return false;
}

bool is_zero_to_negative_power(ExprId id, const ExprPool& pool) {
  const auto p = pool.as_pow(id);
  return p && is_integer_zero(p->first, pool) && is_negative_number(p->second, pool);
}

std::optional<support::SmallRat> small_rational(ExprId id, const ExprPool& pool) {
  auto word = [](mpz_srcptr z) -> std::optional<std::int64_t> {
    // The size counts the bits of the magnitude and ignores the sign, so 62 bits or fewer means a
    // value strictly between -2^62 and 2^62.
    if (mpz_sizeinbase(z, 2) > 62) return std::nullopt;
    return mpz_get_si(z);
  };
  if (const auto n = small_integer(id, pool)) {
    // An Integer can fit one machine word and still exceed the SmallRat bound, so it needs this
    // second check.
    if (*n > support::kSmallRatBound || *n < -support::kSmallRatBound) return std::nullopt;
    return support::SmallRat{*n, 1};
  }
  const BigRat* q = pool.rational_view(id);
  if (q == nullptr) return std::nullopt;
  const auto n = word(mpq_numref(q->raw())), d = word(mpq_denref(q->raw()));
  if (!n || !d) return std::nullopt;
  return support::SmallRat{*n, *d};
}

BigRat small_rat_value(support::SmallRat q) {
  BigRat r;
  // mpq_set_si does not reduce, so q must already be in lowest terms with a positive denominator;
  // GMP's rational arithmetic and comparison expect canonical operands.
  mpq_set_si(r.raw(), q.num, static_cast<unsigned long>(q.den));
  return r;
}

namespace {

struct SmallIntegers {
  const ExprPool* pool = nullptr;
  std::pair<std::uint64_t, std::uint64_t> keys{};
  ExprId node[2] = {0, 0};
  bool known[2] = {false, false};
};

ExprId small_integer_node(const ExprPool& pool, int v) {
  thread_local SmallIntegers cache;
  // The address alone is not enough, since a new pool may be placed where a destroyed one stood;
  // the hash keys are compared as well. A mismatch resets both entries, because node ids mean
  // nothing in another pool.
  if (cache.pool != &pool || cache.keys != pool.hash_keys()) cache = {&pool, pool.hash_keys()};
  // v indexes two-element arrays, so it must be 0 or 1.
  if (!cache.known[v]) {
    cache.node[v] = pool.integer(v);
    cache.known[v] = true;
  }
  return cache.node[v];
}

}  // namespace

ExprId integer_zero_node(const ExprPool& pool) { return small_integer_node(pool, 0); }
ExprId integer_one_node(const ExprPool& pool) { return small_integer_node(pool, 1); }

SumShape sum_shape(ExprId id, std::span<const ExprId> terms, const ExprPool& pool) {
  struct Last {
    const ExprPool* pool = nullptr;
    std::pair<std::uint64_t, std::uint64_t> keys{};
    ExprId id = 0;
    SumShape shape;
  };
  thread_local Last last;
  // The terms are not compared on a hit, so callers must pass the operands of id itself. The
  // initial null pool never equals a real address, so the default id 0 cannot give a false hit.
  if (last.pool == &pool && last.keys == pool.hash_keys() && last.id == id) return last.shape;
  SumShape s;
  for (const ExprId t : terms) {
    visit(
        pool, t, [&](const view::Add&) { s.nested = true; },
        [&](const view::Integer& n) {
          s.zero = s.zero || n.value.is_zero();
          // Saturates at 2, so a sum with thousands of numbers cannot wrap the 8-bit counter back
          // to 0.
          s.numbers = static_cast<std::uint8_t>(std::min(2, s.numbers + 1));
        },
        [&](const view::Rational&) {
          s.numbers = static_cast<std::uint8_t>(std::min(2, s.numbers + 1));
        },
        [](const auto&) {});
  }
  last = Last{&pool, pool.hash_keys(), id, s};
  return s;
}

ExprId add_unnested(std::vector<ExprId> terms, const ExprPool& pool) {
  return pool.add_unnested(std::move(terms));
}

ExprId mul_unnested(std::vector<ExprId> factors, bool commutative, const ExprPool& pool) {
  return pool.mul_unnested(std::move(factors), commutative);
}

ExprId make_power(ExprId base, const BigInt& exponent, const ExprPool& pool) {
  if (exponent == 1L) return base;
  return pool.pow(base, pool.integer_big(exponent));
}

std::optional<BigRat> numeric_value(ExprId id, const ExprPool& pool) {
  if (const BigInt* n = pool.integer_view(id)) return BigRat(*n);
  if (const BigRat* q = pool.rational_view(id)) return *q;
  return std::nullopt;
}

ExprId number_node(const BigRat& value, const ExprPool& pool) {
  if (value.is_integer()) return pool.integer_big(value.num());
  return pool.rational_big(value.num(), value.den());
}

TermSplit split_coefficient(ExprId id, const ExprPool& pool, bool admit_rationals) {
  if (const BigInt* n = pool.integer_view(id)) return {BigRat(*n), pool.integer(1)};
  if (const BigRat* q = pool.rational_view(id)) {
    if (admit_rationals) return {*q, pool.integer(1)};
    // With rationals not admitted, a lone 1/2 is all rest and carries no coefficient.
    return {std::nullopt, id};
  }
  const auto factors = pool.as_mul(id);
  if (!factors) return {std::nullopt, id};
  std::optional<BigRat> coefficient;
  std::vector<ExprId> rest;
  // Collects every admitted number, not just a leading one: 2·x·3 yields coefficient 6 and rest x.
  // The other factors keep their order, which matters when they do not commute. Without
  // admit_rationals, 2·(1/2)·x yields coefficient 2 and rest (1/2)·x.
  for (const ExprId f : *factors) {
    const BigInt* n = pool.integer_view(f);
    const BigRat* q = admit_rationals ? pool.rational_view(f) : nullptr;
    if (n == nullptr && q == nullptr) {
      rest.push_back(f);
      continue;
    }
    BigRat v = n != nullptr ? BigRat(*n) : *q;
    if (coefficient)
      *coefficient *= v;
    else
      coefficient = std::move(v);
  }
  // Hands back the original id, so a product without numbers is not rebuilt.
  if (!coefficient) return {std::nullopt, id};
  if (rest.empty()) return {std::move(coefficient), pool.integer(1)};
  if (rest.size() == 1) return {std::move(coefficient), rest[0]};
  return {std::move(coefficient), pool.mul(std::move(rest))};
}

ExprId build_term(const BigRat& coefficient, ExprId rest, const ExprPool& pool) {
  // A rest of 1 is how split_coefficient marks a pure number, so the number alone is the term.
  if (is_integer_one(rest, pool)) return number_node(coefficient, pool);
  if (coefficient == BigRat(BigInt(1))) return rest;
  return pool.mul({number_node(coefficient, pool), rest});
}

namespace {

bool one_arg_named(const view::Func& f, std::initializer_list<std::string_view> names) {
  if (f.args.size() != 1) return false;
  const std::string_view n = f.head.name();
  for (std::string_view m : names)
    if (n == m) return true;
  return false;
}

template <class Pred>
bool all_operands(std::span<const ExprId> ops, Pred&& p) {
  for (const ExprId o : ops)
    if (!p(o)) return false;
  return true;
}

}  // namespace

bool is_real(ExprId id, const ExprPool& pool, unsigned depth) {
  // Each level of nesting costs one unit: for a real symbol x, x + 1 is not proved at depth 1,
  // because its operands are asked at 0, but is proved at depth 2.
  if (depth == 0) return false;
  const unsigned d = depth - 1;
  auto all_real = [&](std::span<const ExprId> ops) {
    return all_operands(ops, [&](ExprId o) { return is_real(o, pool, d); });
  };
  return visit(
      pool, id, [](const view::Integer&) { return true; },
      [](const view::Rational&) { return true; }, [](const view::Float&) { return true; },
      [](const view::Symbol& s) {
        return s.domain == Domain::Real || s.domain == Domain::Integer ||
               s.domain == Domain::Positive || s.domain == Domain::NonNegative;
      },
      [&](const view::Add& a) { return all_real(a.terms); },
      [&](const view::Mul& m) { return all_real(m.factors); },
      [&](const view::Pow& p) {
        if (!is_real(p.base, pool, d)) return false;
        if (pool.kind(p.exp) == NodeKind::Integer) return true;
        // A fractional power of a negative base can leave the real line, as (-1)^(1/2) = i does,
        // so the base must also be proved non-negative.
        return pool.kind(p.exp) == NodeKind::Rational && is_nonnegative(p.base, pool, d);
      },
      [&](const view::Func& f) {
        return one_arg_named(
                   f, {"abs", "sin", "cos", "tan", "exp", "erf", "sinh", "cosh", "tanh", "atan"}) &&
               is_real(f.args[0], pool, d);
      },
      [](const auto&) { return false; });
}

bool is_nonnegative(ExprId id, const ExprPool& pool, unsigned depth) {
  if (depth == 0) return false;
  const unsigned d = depth - 1;
  // Requires every operand to be non-negative, which is sufficient but not necessary: (-2)·(-3) is
  // not proved although its value is 6.
  auto all_nonnegative = [&](std::span<const ExprId> ops) {
    return all_operands(ops, [&](ExprId o) { return is_nonnegative(o, pool, d); });
  };
  // Float has no arm here and falls to the last one, so 2.0 counts as real but is not proved
  // non-negative.
  return visit(
      pool, id, [](const view::Integer& n) { return n.value.sign() >= 0; },
      [](const view::Rational& q) { return q.value.sign() >= 0; },
      [](const view::Symbol& s) {
        return s.domain == Domain::Positive || s.domain == Domain::NonNegative;
      },
      [&](const view::Add& a) { return all_nonnegative(a.terms); },
      [&](const view::Mul& m) { return all_nonnegative(m.factors); },
      [&](const view::Pow& p) {
        if (is_nonnegative(p.base, pool, d) && is_real(p.exp, pool, d)) return true;
        const BigInt* k = pool.integer_view(p.exp);
        // An even Integer exponent removes the sign of a real base, as in (-3)^2 = 9. The base
        // must be real, since i^2 = -1.
        return k != nullptr && k->mod4() % 2 == 0 && is_real(p.base, pool, d);
      },
      [&](const view::Func& f) {
        if (f.args.size() != 1) return false;
        const std::string_view n = f.head.name();
        if (n == "abs") return true;
        // Unlike abs, these need a real argument: exp(i·π) is -1 and cosh(i·π) is -1.
        if (n == "exp" || n == "cosh") return is_real(f.args[0], pool, d);
        if (n == "sqrt") return is_nonnegative(f.args[0], pool, d);
        return false;
      },
      [](const auto&) { return false; });
}

std::uint64_t max_number_bits() { return support::kMaxBits; }

}  // namespace vortanix::rules
