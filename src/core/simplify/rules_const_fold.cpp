// const_fold: exact arithmetic on Integer and Rational operands, powers of
// the imaginary unit, integer powers, and a few elementary functions at
// points where their value is an exact constant. Floats are opaque here.
// Every power computed is bounded in size first: no input reaches a GMP
// abort.
#include <algorithm>
#include <vector>

#include "core/kernel/visit.hpp"
#include "core/simplify/builtin_rules.hpp"
#include "core/simplify/rule_util.hpp"
#include "core/kernel/walk.hpp"

namespace vortanix::rules {
namespace {

// Floats answer false here, so the sums and products below carry them along as ordinary operands
// instead of folding them.
bool is_number(ExprId id, const ExprPool& pool) {
  const NodeKind k = pool.kind(id);
  return k == NodeKind::Integer || k == NodeKind::Rational;
}

// The same test as imaginary_exponent, but without copying the exponent. The two must accept the
// same nodes: has_two_of_a_kind counts with this one to decide whether fold_mul goes on, and
// fold_mul then collects with the other.
bool has_imaginary_exponent(ExprId id, const ExprPool& pool) {
  if (pool.is_imaginary_unit(id)) return true;
  const auto p = pool.as_pow(id);
  return p && pool.is_imaginary_unit(p->first) && pool.kind(p->second) == NodeKind::Integer;
}

// 1 for I, k for I^k with an Integer k; nothing otherwise.
std::optional<BigInt> imaginary_exponent(ExprId id, const ExprPool& pool) {
  if (pool.is_imaginary_unit(id)) return BigInt(1);
  if (const auto p = pool.as_pow(id); p && pool.is_imaginary_unit(p->first))
    if (const BigInt* k = pool.integer_view(p->second)) return *k;
  return std::nullopt;
}

ExprId minus_i(const ExprPool& pool) { return pool.mul({pool.integer(-1), pool.imaginary_unit()}); }

// Matches a product of exactly the two factors -1 and I, in either order, so the answer does not
// depend on how the pool sorts them.
bool is_minus_i(ExprId id, const ExprPool& pool) {
  const auto f = pool.as_mul(id);
  if (!f || f->size() != 2) return false;
  const ExprId x = (*f)[0], y = (*f)[1];
  auto neg_one = [&](ExprId e) {
    const BigInt* n = pool.integer_view(e);
    return n != nullptr && *n == -1L;
  };
  return (neg_one(x) && pool.is_imaginary_unit(y)) || (neg_one(y) && pool.is_imaginary_unit(x));
}

// Adds up the Integer and Rational terms and keeps the others in their order: 2 + x + 1/2 becomes
// 5/2 and x. A sum with fewer than two numbers is declined, since there is nothing to combine.
std::optional<ExprId> fold_add(ExprId id, std::span<const ExprId> terms, const ExprPool& pool) {
  std::size_t numeric = 0;
  if (terms.size() >= kSumShapeMinTerms) {
    numeric = sum_shape(id, terms, pool).numbers;
  } else {
    // Only "fewer than two" matters, so the scan stops at the second number.
    for (std::size_t i = 0; i < terms.size() && numeric < 2; ++i)
      numeric += is_number(terms[i], pool) ? 1 : 0;
  }
  if (numeric < 2) return std::nullopt;
  BigRat sum;
  std::vector<ExprId> others;
  others.reserve(terms.size());
  bool nested = false;
  for (const ExprId t : terms) {
    visit(
        pool, t, [&](const view::Integer& n) { sum += BigRat(n.value); },
        [&](const view::Rational& q) { sum += q.value; },
        [&](const view::Add&) {
          // A nested sum is kept whole as an operand, and the flag sends the rebuild through
          // pool.add, because add_unnested does not flatten.
          nested = true;
          others.push_back(t);
        },
        [&](const auto&) { others.push_back(t); });
  }
  if (others.empty()) return number_node(sum, pool);
  // A wide sum is rebuilt without pool.add's flattening scan and sort.
  const auto rebuild = [&](std::vector<ExprId> ops) {
    return nested ? pool.add(std::move(ops)) : add_unnested(std::move(ops), pool);
  };
  // A zero total is dropped, as in 1 + x - 1, which gives x. `others` is not empty here, so a
  // single survivor can stand for the whole sum.
  if (sum.is_zero()) return others.size() == 1 ? others[0] : rebuild(std::move(others));
  const ExprId c = number_node(sum, pool);
  // The new number goes in at its place by id, because add_unnested does not sort: the list handed
  // to it must already be in ascending order.
  others.insert(std::lower_bound(others.begin(), others.end(), c), c);
  return rebuild(std::move(others));
}

// Whether a product holds two numbers or two imaginary factors, reading
// each factor's node once: most products hold neither.
bool has_two_of_a_kind(std::span<const ExprId> factors, const ExprPool& pool) {
  std::size_t numeric = 0, imaginary = 0;
  for (const ExprId f : factors) {
    visit(
        pool, f, [&](const view::Integer&) { ++numeric; },
        [&](const view::Rational&) { ++numeric; },
        [&](const view::Symbol&) { imaginary += pool.is_imaginary_unit(f) ? 1 : 0; },
        [&](const view::Pow&) { imaginary += has_imaginary_exponent(f, pool) ? 1 : 0; },
        [](const auto&) {});
    if ((numeric | imaginary) > 1) return true;
  }
  return false;
}

// A product of Integer and Rational nodes, on machine words while the
// factors and the product stay within them (support::SmallRat).
class SmallProduct {
 public:
  // Times the number node f; false, unchanged, past the machine words.
  bool multiply(ExprId f, const ExprPool& pool) {
    const auto q = small_rational(f, pool);
    return q && support::small_rat_mul(value_, *q, value_);
  }
  BigRat value() const { return small_rat_value(value_); }

 private:
  support::SmallRat value_{1, 1};
};

std::optional<ExprId> fold_mul(std::span<const ExprId> factors, const ExprPool& pool) {
  if (!has_two_of_a_kind(factors, pool)) return std::nullopt;
  SmallProduct small;
  bool big = false;
  BigRat coefficient(BigInt(1));
  BigInt i_sum;
  std::vector<ExprId> others;
  for (const ExprId f : factors) {
    if (is_number(f, pool)) {
      if (!big && small.multiply(f, pool)) continue;
      // The first factor that does not fit moves the machine-word product into `coefficient`,
      // once. The failed multiply left that product unchanged, so this factor is counted exactly
      // once, and `big` keeps all later factors on the exact path.
      if (!big) coefficient = small.value();
      big = true;
      coefficient *= *numeric_value(f, pool);
    } else if (auto k = imaginary_exponent(f, pool)) {
      i_sum += *k;
    } else {
      others.push_back(f);
    }
  }
  if (!big) coefficient = small.value();
  // I^2 is -1 and only flips the sign. I^3 is -I, so it flips the sign and also leaves one factor
  // I.
  switch (i_sum.mod4()) {
    case 1:
      others.push_back(pool.imaginary_unit());
      break;
    case 2:
      coefficient = -coefficient;
      break;
    case 3:
      coefficient = -coefficient;
      others.push_back(pool.imaginary_unit());
      break;
    default:
      break;
  }
  // Zero absorbs the other factors unless one of them is a division by zero: 0 * 2 * 0^(-1) stays
  // as it is rather than becoming 0.
  if (coefficient.is_zero()) {
    if (std::any_of(others.begin(), others.end(),
                    [&](ExprId f) { return is_zero_to_negative_power(f, pool); }))
      return std::nullopt;
    return pool.integer(0);
  }
  if (others.empty()) return number_node(coefficient, pool);
  if (coefficient == BigRat(BigInt(1)))
    return others.size() == 1 ? others[0] : pool.mul(std::move(others));
  others.insert(others.begin(), number_node(coefficient, pool));
  return pool.mul(std::move(others));
}

// m^n for |n| ≤ 2^32 − 1, or nothing when the result would exceed the size
// cap (a refusal, not a fault).
std::optional<BigInt> bounded_power(const BigInt& m, const BigInt& n) {
  if (n.sign() < 0 || !n.fits_u32()) return std::nullopt;
  const auto e = static_cast<std::uint32_t>(n.to_i64());
  // m is below 2^bit_length in size, so m^e needs at most e * bit_length bits; dividing the cap
  // instead avoids overflow in that product. Bases 0, 1 and -1 do not grow and skip the test,
  // which also keeps 0 away from the division.
  if (m.abs() > BigInt(1) && e > max_number_bits() / m.bit_length()) return std::nullopt;
  return m.pow(e);
}

// m^|n| on machine words, while it stays within ±2^62 (support::SmallRat);
// nothing past that. Far below the size cap, so bounded_power gives it too.
std::optional<std::int64_t> small_power(const BigInt& m, const BigInt& n) {
  if (!m.fits_i64() || !n.fits_i64()) return std::nullopt;
  const std::int64_t b = m.to_i64(), k = n.to_i64();
  // INT64_MIN has no positive counterpart in the type, so it must be refused before k is negated
  // below.
  if (k == INT64_MIN || b > support::kSmallRatBound || b < -support::kSmallRatBound)
    return std::nullopt;
  const std::int64_t e = k < 0 ? -k : k;
  // 0^0 counts as 1. For a negative n this yields 0, the value of 0^|n|, and the caller must not
  // invert it.
  if (b == 0) return e == 0 ? 1 : 0;
  // Any base of size 2 or more passes 2^62 by the 63rd power, so this also limits the loop to 62
  // steps. Bases 1 and -1 are exempt and would loop |n| times; fold_integer_power answers them
  // before calling.
  if (e > 62 && b != 1 && b != -1) return std::nullopt;
  std::int64_t r = 1;
  for (std::int64_t i = 0; i < e; ++i)
    if (__builtin_mul_overflow(r, b, &r) || r > support::kSmallRatBound ||
        r < -support::kSmallRatBound)
      return std::nullopt;
  return r;
}

std::optional<ExprId> fold_integer_power(const BigInt& m, const BigInt& n, const ExprPool& pool) {
  // Bases -1 and 1 come first because they need only the parity of n or nothing at all, so even a
  // huge exponent is answered without computing a power.
  if (m == -1L) return pool.integer(n.mod4() % 2 == 0 ? 1 : -1);
  if (m == 1L) return pool.integer(1);
  // A zero result with a negative n means a zero base; it skips this branch and is declined below.
  // Otherwise (-2)^(-3) gives r = -8 and then the fraction -1/8.
  if (const auto r = small_power(m, n); r && (n.sign() >= 0 || *r != 0)) {
    if (n.sign() >= 0) return pool.integer_i64(*r);
    // 1/r, canonical with the sign on the numerator.
    return number_node(small_rat_value({*r < 0 ? -1 : 1, *r < 0 ? -*r : *r}), pool);
  }
  if (n.sign() >= 0) {
    auto r = bounded_power(m, n);
    if (!r) return std::nullopt;
    return pool.integer_big(std::move(*r));
  }
  if (m.is_zero()) return std::nullopt;  // no division by zero
  auto r = bounded_power(m, -n);
  if (!r) return std::nullopt;
  return number_node(BigRat(BigInt(1), *r), pool);
}

// The cases of a power in order; each result equal to the node passes on.
std::optional<ExprId> fold_pow(ExprId id, ExprId b, ExprId e, const ExprPool& pool) {
  const BigInt* k = pool.integer_view(e);
  // Turns a result that is the node itself into no result. Where the caller tests it with `if`,
  // the later cases still get their turn; where it is returned directly, the search ends.
  auto differs = [&](std::optional<ExprId> r) -> std::optional<ExprId> {
    if (r && *r != id) return r;
    return std::nullopt;
  };
  if (pool.is_imaginary_unit(b) && k != nullptr) {
    switch (k->mod4()) {
      case 0:
        return differs(pool.integer(1));
      case 1:
        return differs(pool.imaginary_unit());
      case 2:
        return differs(pool.integer(-1));
      default:
        return differs(minus_i(pool));
    }
  }
  // Only a numeric exponent folds; 1^x with a symbolic x is left alone.
  if (is_integer_one(b, pool) && numeric_value(e, pool)) return differs(pool.integer(1));
  // An even power hides the sign, so one Integer factor -1 is removed from the base: (-1 * x)^2
  // becomes x^2. Exponent 0 is excluded.
  if (k != nullptr && !k->is_zero() && k->mod4() % 2 == 0) {
    if (const auto factors = pool.as_mul(b)) {
      auto it = std::find_if(factors->begin(), factors->end(), [&](ExprId f) {
        return is_minus_one(f, pool) && pool.integer_view(f);
      });
      if (it != factors->end()) {
        std::vector<ExprId> rest(factors->begin(), it);
        rest.insert(rest.end(), it + 1, factors->end());
        const ExprId base = rest.empty()       ? pool.integer(1)
                            : rest.size() == 1 ? rest[0]
                                               : pool.mul(std::move(rest));
        if (auto r = differs(pool.pow(base, e))) return r;
      }
    }
  }
  if (k != nullptr) {
    // (x^3)^4 becomes x^12. Both exponents must be Integer nodes, so (x^(1/2))^2 does not match. A
    // product has at most as many bits as its factors together, so the sum of lengths bounds it
    // before multiplying.
    if (const auto inner = pool.as_pow(b))
      if (const BigInt* f = pool.integer_view(inner->second);
          f != nullptr && f->bit_length() + k->bit_length() <= max_number_bits())
        if (auto r = differs(pool.pow(inner->first, pool.integer_big(*f * *k)))) return r;
  }
  if (k != nullptr && pool.kind(b) == NodeKind::Mul) {
    const TermSplit s = split_coefficient(b, pool, false);
    // (6*x)^2 becomes 6^2 * x^2. A numerator of size 1 is not worth splitting off, and a rest of 1
    // would leave nothing to separate.
    if (s.coefficient && s.coefficient->num().abs() > BigInt(1) && !is_integer_one(s.rest, pool)) {
      const ExprId c = number_node(*s.coefficient, pool);
      if (auto r = differs(pool.mul({pool.pow(c, e), pool.pow(s.rest, e)}))) return r;
    }
  }
  if (k != nullptr)
    if (const BigInt* m = pool.integer_view(b)) return differs(fold_integer_power(*m, *k, pool));
  // 0 to a positive number is 0 (0^(1/3) included); to a negative one it is
  // a division by zero and stays.
  if (is_integer_zero(b, pool))
    if (const auto v = numeric_value(e, pool); v && v->sign() > 0) return differs(pool.integer(0));
  return std::nullopt;
}

// Values at 0 of the odd elementary and special functions (0) and of erfc
// (1), beside the rows of fold_func's own table.
std::optional<ExprId> value_at_zero(std::string_view n, ExprId a, const ExprPool& pool) {
  static constexpr std::string_view kZeroAtZero[] = {"sqrt", "erf",      "erfi",     "tanh",
                                                     "asinh", "atanh",   "Si",       "Shi",
                                                     "fresnels", "fresnelc", "lambert_w"};
  if (!is_integer_zero(a, pool)) return std::nullopt;
  for (std::string_view z : kZeroAtZero)
    if (n == z) return pool.integer(0);
  if (n == "erfc") return pool.integer(1);
  return std::nullopt;
}

// `id` must be a function node, since the view is dereferenced unchecked. Heads are matched by
// name, and only calls with one argument are considered.
std::optional<ExprId> fold_func(ExprId id, const ExprPool& pool) {
  const auto f = *pool.func_view(id);
  if (f.args.size() != 1) return std::nullopt;
  const ExprId a = f.args[0];
  const std::string_view n = f.head.name();
  const bool number = is_number(a, pool);
  if (n == "re") return number ? std::optional(a) : std::nullopt;
  if (n == "im") return number ? std::optional(pool.integer(0)) : std::nullopt;
  if (n == "ln" || n == "log")
    return is_integer_one(a, pool) ? std::optional(pool.integer(0)) : std::nullopt;
  if (n == "exp" || n == "cos" || n == "cosh")
    return is_integer_zero(a, pool) ? std::optional(pool.integer(1)) : std::nullopt;
  if (n == "sin" || n == "tan" || n == "sinh" || n == "atan" || n == "asin")
    return is_integer_zero(a, pool) ? std::optional(pool.integer(0)) : std::nullopt;
  if (auto v = value_at_zero(n, a, pool)) return v;
  if (n == "arg") {
    const ExprId pi = walk::pi(pool);
    const ExprId half_pi = pool.mul({pool.rational(1, 2), pi});
    if (pool.is_imaginary_unit(a)) return half_pi;
    if (is_minus_i(a, pool)) return pool.mul({pool.integer(-1), half_pi});
    // Zero and negative numbers are not folded; only a positive number, or below it a symbol
    // declared positive, has argument 0 here.
    if (auto v = numeric_value(a, pool); v && v->sign() > 0) return pool.integer(0);
    if (const auto s = pool.symbol_view(a); s && s->domain == Domain::Positive)
      return pool.integer(0);
    return std::nullopt;
  }
  if (n == "conjugate") {
    if (pool.is_imaginary_unit(a)) return minus_i(pool);
    if (number) return a;
    if (const auto inner = pool.func_view(a);
        inner && inner->head.name() == "conjugate" && inner->args.size() == 1)
      return inner->args[0];
  }
  return std::nullopt;
}

}  // namespace

std::optional<RuleFiring> ConstFold::apply(ExprId id, const ExprPool& pool) const {
  using Folded = std::optional<ExprId>;
  const Folded r = visit(
      pool, id,
      [&](const view::Rational& q) -> Folded {
        // A Rational node holding a whole value is replaced by an Integer node, which the
        // integer_view tests in the other folds can recognise.
        if (q.value.is_integer()) return pool.integer_big(q.value.num());
        return std::nullopt;
      },
      [&](const view::Add& a) { return fold_add(id, a.terms, pool); },
      [&](const view::Mul& m) { return fold_mul(m.factors, pool); },
      [&](const view::Pow& p) { return fold_pow(id, p.base, p.exp, pool); },
      [&](const view::Func&) { return fold_func(id, pool); },
      [](const auto&) -> Folded { return std::nullopt; });
  // Returning the same node must not count as a firing, since nothing would have changed.
  if (!r || *r == id) return std::nullopt;
  return fired(name(), id, *r);
}

}  // namespace vortanix::rules
