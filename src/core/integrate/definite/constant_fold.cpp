// Exact folding of the constant subterms of a definite value: powers of
// rationals, integer powers of rational radicals and of products of
// constants, sin/cos/tan at multiples of π/2, and sign/abs of rationals.
// Every rule is an identity; the folded value must also meet the old one in
// balls wherever both have one, or the old value is kept.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/integrate/definite/definite.hpp"
#include "core/kernel/walk.hpp"
#include "core/validated/interval_eval.hpp"

namespace vortanix::engine {

// k for e = k·π with k rational.
std::optional<BigRat> rational_multiple_of_pi(ExprId e, const ExprPool& pool) {
  if (walk::is_pi_symbol(pool, e)) return BigRat(1);
  if (pool.kind(e) != NodeKind::Mul) return std::nullopt;
  const auto ops = pool.operands(e);
  if (ops.size() != 2) return std::nullopt;
  for (int i = 0; i < 2; ++i)
    if (walk::is_pi_symbol(pool, ops[i]))
      if (auto k = pool.as_rational(ops[1 - i])) return k;
  return std::nullopt;
}

// A function at a point where it is infinite: log(0), Ci(0), li(1),
// gamma(-2), tan(π/2), anywhere below e. A difference of antiderivative values holds
// one when the limit that cancels it (log x − Ci x at 0) was not taken, and
// doubles do not always show it (Ci has no double evaluation).
namespace {

bool function_at_its_pole(ExprId e, const ExprPool& pool) {
  auto f = pool.func_view(e);
  if (!f || f->args.empty()) return false;
  const std::string_view name = f->head.name();
  // tan and sec at odd multiples of π/2, cot and csc at multiples of π.
  if (f->args.size() == 1 && (name == "tan" || name == "sec" || name == "cot" || name == "csc"))
    if (auto k = rational_multiple_of_pi(f->args[0], pool)) {
      const bool half_turn = name == "cot" || name == "csc";
      const BigRat turns = half_turn ? *k : *k * BigRat(BigInt(2));
      if (turns.is_integer() && (half_turn || turns.num().mod4() % 2 == 1)) return true;
    }
  auto q = pool.as_rational(f->args.back());
  if (!q) return false;
  const BigRat one(BigInt(1));
  if ((name == "log" || name == "Ci" || name == "Chi" || name == "Ei") && q->is_zero()) return true;
  if ((name == "li" && *q == one) || (name == "atanh" && (*q == one || *q == -one))) return true;
  return (name == "gamma" || name == "digamma" || name == "trigamma" || name == "polygamma") &&
         q->is_integer() && q->sign() <= 0;
}

}  // namespace

bool holds_function_at_its_pole(ExprId e, const ExprPool& pool) {
  std::vector<ExprId> stack{e}, kids;
  std::unordered_set<ExprId> seen;
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    if (!seen.insert(id).second) continue;
    if (function_at_its_pole(id, pool)) return true;
    kids.clear();
    expr::append_all_children(pool, id, kids);
    stack.insert(stack.end(), kids.begin(), kids.end());
  }
  return false;
}

namespace {

// Exponents and sizes past these are left as they are: a power of a large
// rational is no simpler written out.
constexpr std::int64_t kMaxExponent = 64;
constexpr std::uint64_t kMaxBits = 2048;

std::optional<BigRat> rational_power(const BigRat& q, std::int64_t n) {
  if (q.is_zero()) return n > 0 ? std::optional<BigRat>(BigRat(0)) : std::nullopt;
  const std::int64_t m = n < 0 ? -n : n;
  if (m > kMaxExponent || q.bit_length() * static_cast<std::uint64_t>(m) > kMaxBits)
    return std::nullopt;
  const auto e = static_cast<std::uint32_t>(m);
  const BigRat r(q.num().pow(e), q.den().pow(e));
  return n < 0 ? BigRat(1) / r : r;
}

// The exact q-th root of a nonnegative integer, when it is a perfect q-th
// power.
std::optional<BigInt> exact_root(const BigInt& n, std::uint32_t q) {
  if (n.sign() < 0 || q == 0) return std::nullopt;
  BigInt r;
  if (mpz_root(r.raw(), n.raw(), q) == 0) return std::nullopt;
  return r;
}

// r^(p/q) for a positive rational r that is a perfect q-th power.
std::optional<BigRat> rational_root_power(const BigRat& r, const BigRat& pq) {
  if (r.sign() <= 0 || !pq.den().fits_i64() || !pq.num().fits_i64()) return std::nullopt;
  const std::int64_t q = pq.den().to_i64(), p = pq.num().to_i64();
  if (q < 2 || q > kMaxExponent || p > kMaxExponent || p < -kMaxExponent) return std::nullopt;
  auto a = exact_root(r.num(), static_cast<std::uint32_t>(q));
  auto b = exact_root(r.den(), static_cast<std::uint32_t>(q));
  if (!a || !b) return std::nullopt;
  return rational_power(BigRat(std::move(*a), std::move(*b)), p);
}

// The small integer an exponent node holds.
std::optional<std::int64_t> small_integer(ExprId e, const ExprPool& pool) {
  auto z = pool.as_integer(e);
  if (!z || !z->fits_i64()) return std::nullopt;
  const std::int64_t n = z->to_i64();
  if (n > kMaxExponent || n < -kMaxExponent) return std::nullopt;
  return n;
}


// No symbol below e but π.
bool is_constant(ExprId e, const ExprPool& pool) {
  std::vector<ExprId> stack{e}, kids;
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    if (pool.symbol_view(id) && !walk::is_pi_symbol(pool, id)) return false;
    kids.clear();
    expr::append_all_children(pool, id, kids);
    stack.insert(stack.end(), kids.begin(), kids.end());
  }
  return true;
}

std::size_t node_count(ExprId e, const ExprPool& pool, std::size_t cap = 4096) {
  std::size_t n = 0;
  std::vector<ExprId> stack{e};
  std::vector<ExprId> kids;
  while (!stack.empty() && n < cap) {
    const ExprId id = stack.back();
    stack.pop_back();
    ++n;
    kids.clear();
    expr::append_all_children(pool, id, kids);
    stack.insert(stack.end(), kids.begin(), kids.end());
  }
  return n;
}

class Folder {
 public:
  explicit Folder(const ExprPool& pool) : pool_(pool) {}

  ExprId fold(ExprId e) {
    if (auto it = memo_.find(e); it != memo_.end()) return it->second;
    const ExprId out = fold_node(e);
    memo_.emplace(e, out);
    return out;
  }
  // Whether a rule past rational arithmetic fired (radicals, π, sign, abs).
  bool beyond_arithmetic() const { return beyond_; }

 private:
  ExprId fold_node(ExprId e) {
    switch (pool_.kind(e)) {
      case NodeKind::Add:
      case NodeKind::Mul: return fold_sum_or_product(e, pool_.kind(e) == NodeKind::Add);
      case NodeKind::Pow: return fold_pow(e);
      case NodeKind::Func: return fold_func(e);
      default: return e;
    }
  }

  // Operands folded; the rational ones merged into one number (a product
  // that is 0 only when every factor is a number, so 0·∞ is never made).
  ExprId fold_sum_or_product(ExprId e, bool sum) {
    const auto ops = pool_.operands(e);
    std::vector<ExprId> rest;
    BigRat number = sum ? BigRat(0) : BigRat(1);
    std::size_t numbers = 0;
    bool changed = false;
    for (ExprId op : ops) {
      const ExprId f = fold(op);
      changed = changed || f != op;
      if (auto q = pool_.as_rational(f)) {
        number = sum ? number + *q : number * *q;
        ++numbers;
      } else {
        rest.push_back(f);
      }
    }
    if (rest.empty()) return pool_.number(number);
    const bool neutral = number == (sum ? BigRat(0) : BigRat(1));
    if (!changed && numbers <= 1 && !(numbers == 1 && neutral)) return e;
    // 0 times constants of finite value is 0; beside an infinity or a
    // parameter the product is left.
    if (!sum && number.is_zero()) {
      // Finite by a ball, not by doubles: a quotient by a zero in disguise
      // ((√2·√2 − 2)⁻¹) reads as a large finite double.
      const bool finite = std::ranges::all_of(rest, [&](ExprId r) {
        if (!is_constant(r, pool_)) return false;
        interval_eval::Context ctx(128);
        ctx.bind(walk::pi(pool_), ArbBall::pi(128));
        auto b = interval_eval::eval(ctx, r, pool_);
        return b && b->is_finite();
      });
      if (finite) {
        beyond_ = true;
        return pool_.integer(0);
      }
      return changed ? pool_.mul(rebuilt(ops)) : e;
    }
    if (!neutral) rest.insert(rest.begin(), pool_.number(number));
    if (rest.size() == 1) return rest.front();
    return sum ? pool_.add(std::move(rest)) : pool_.mul(std::move(rest));
  }

  std::vector<ExprId> rebuilt(std::span<const ExprId> ops) {
    std::vector<ExprId> out;
    for (ExprId op : ops) out.push_back(fold(op));
    return out;
  }

  ExprId fold_pow(ExprId e) {
    const auto [base0, exp0] = *pool_.as_pow(e);
    const ExprId base = fold(base0), ex = fold(exp0);
    if (auto n = small_integer(ex, pool_)) {
      if (auto q = pool_.as_rational(base))
        if (auto r = rational_power(*q, *n)) return pool_.number(std::move(*r));
      // (r^(p/q))^n = r^(pn/q) for r > 0; kept when it is a rational.
      if (auto inner = pool_.as_pow(base)) {
        auto r = pool_.as_rational(inner->first);
        auto pq = pool_.as_rational(inner->second);
        if (r && pq && r->sign() > 0) {
          const BigRat m = *pq * BigRat(*n);
          if (m.den() == BigInt(1) && m.num().fits_i64())
            if (auto v = rational_power(*r, m.num().to_i64())) {
              beyond_ = true;
              return pool_.number(std::move(*v));
            }
        }
      }
      if (auto fv = pool_.func_view(base); fv && fv->head.name() == "sqrt" && fv->args.size() == 1 &&
                                             *n % 2 == 0) {
        if (auto r = pool_.as_rational(fv->args[0]); r && r->sign() >= 0)
          if (auto v = rational_power(*r, *n / 2)) {
            beyond_ = true;
            return pool_.number(std::move(*v));
          }
      }
      // (a·b)^n = a^n·b^n for an integer n, kept when it is smaller.
      if (pool_.kind(base) == NodeKind::Mul && is_constant(base, pool_)) {
        std::vector<ExprId> factors;
        for (ExprId f : pool_.operands(base)) factors.push_back(fold(pool_.pow(f, ex)));
        const ExprId spread = fold(pool_.mul(std::move(factors)));
        const ExprId plain = pool_.pow(base, ex);
        if (node_count(spread, pool_) < node_count(plain, pool_)) return spread;
      }
    }
    // r^(p/q) = s^p when r = s^q: 1^(1/2) = 1, (4/9)^(3/2) = 8/27.
    if (auto r = pool_.as_rational(base))
      if (auto pq = pool_.as_rational(ex); pq && pq->den() != BigInt(1))
        if (auto v = rational_root_power(*r, *pq)) {
          beyond_ = true;
          return pool_.number(std::move(*v));
        }
    if (base == base0 && ex == exp0) return e;
    return pool_.pow(base, ex);
  }

  ExprId fold_func(ExprId e) {
    const auto fv = pool_.func_view(e);
    if (!fv) return e;
    std::vector<ExprId> args;
    bool changed = false;
    for (ExprId a : fv->args) {
      args.push_back(fold(a));
      changed = changed || args.back() != a;
    }
    const std::string_view name = fv->head.name();
    if (args.size() == 1) {
      if (auto k = rational_multiple_of_pi(args[0], pool_)) {
        const BigRat twice = *k * BigRat(2);
        if (twice.den() == BigInt(1)) {
          // 2k mod 4: the quarter turns
          const int quarter = static_cast<int>(twice.num().mod4());
          beyond_ = true;
          static constexpr int kSin[] = {0, 1, 0, -1}, kCos[] = {1, 0, -1, 0};
          if (name == "sin") return pool_.integer(kSin[quarter]);
          if (name == "cos") return pool_.integer(kCos[quarter]);
          if (name == "tan" && quarter % 2 == 0) return pool_.integer(0);
        }
      }
      // The functions' values at 0 (and log's at 1).
      if (auto q = pool_.as_rational(args[0]); q && q->is_zero()) {
        static constexpr std::string_view kZero[] = {"sin", "tan", "atan", "asin", "sinh", "tanh",
                                                     "asinh", "atanh", "erf"};
        static constexpr std::string_view kOne[] = {"cos", "cosh", "exp"};
        const bool zero = std::ranges::find(kZero, name) != std::end(kZero);
        if (zero || std::ranges::find(kOne, name) != std::end(kOne)) {
          beyond_ = true;
          return pool_.integer(zero ? 0 : 1);
        }
      }
      if (auto q = pool_.as_rational(args[0]); q && name == "log" && *q == BigRat(BigInt(1))) {
        beyond_ = true;
        return pool_.integer(0);
      }
      if (auto q = pool_.as_rational(args[0]); q && name == "sqrt")
        if (auto v = q->is_zero() ? std::optional<BigRat>(BigRat(0))
                                  : rational_root_power(*q, BigRat(BigInt(1), BigInt(2)))) {
          beyond_ = true;
          return pool_.number(std::move(*v));
        }
      if (auto q = pool_.as_rational(args[0]); q && (name == "sign" || name == "abs")) {
        beyond_ = true;
        if (name == "sign") return pool_.integer(q->sign());
        if (name == "abs") return pool_.number(q->sign() < 0 ? -*q : *q);
      }
    }
    return changed ? pool_.func(fv->head, std::move(args)) : e;
  }

  const ExprPool& pool_;
  std::unordered_map<ExprId, ExprId> memo_;
  bool beyond_ = false;
};

// Both values enclosed, at π and without parameters; nothing when either has
// no ball.
std::optional<bool> balls_meet(ExprId a, ExprId b, const ExprPool& pool) {
  interval_eval::Context ctx(128);
  ctx.bind(walk::pi(pool), ArbBall::pi(128));
  auto x = interval_eval::eval(ctx, a, pool), y = interval_eval::eval(ctx, b, pool);
  if (!x || !y || !x->is_finite() || !y->is_finite()) return std::nullopt;
  return ArbBall::sub(*x, *y).contains_zero();
}

}  // namespace

std::optional<RewriteStep> fold_constant_subterms(ExprId value, const ExprPool& pool) {
  Folder folder(pool);
  const ExprId folded = folder.fold(value);
  if (folded == value) return std::nullopt;
  // The rules are identities; a value the balls tell apart is kept as it was.
  if (auto meet = balls_meet(value, folded, pool); meet && !*meet) return std::nullopt;
  // Rational arithmetic is a ring identity; the other rules are not.
  return RewriteStep{{}, folder.beyond_arithmetic() ? "fold_exact_constants" : "const_fold", value,
                     folded};
}

}  // namespace vortanix::engine
