// Sines and cosines of integer multiples of one angle as polynomials in
// the sine and cosine of that angle (tan as sin/cos).
#include "core/integrate/heuristics/rewrite/rewrite.hpp"

#include <algorithm>
#include <vector>

#include "core/modular/number_theory.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::engine::rewrite {

namespace {

constexpr std::int64_t kMaxMultiple = 12;

// ---- sines and cosines of multiples k·θ of one angle θ = r·x
struct TrigArg {
  BigRat ratio;  // the argument is ratio·x
};

std::optional<BigRat> linear_ratio(const ExprPool& pool, ExprId arg, ExprId x) {
  auto lin = as_linear(arg, x, pool);
  if (!lin) return std::nullopt;
  auto b = pool.as_rational(lin->second);
  auto a = pool.as_rational(lin->first);
  if (!a || !b || !b->is_zero()) return std::nullopt;
  return *a;
}

}  // namespace

// The common angle θ of every sin, cos and tan in f, and whether a rewrite
// is worth it: two different multiples occur, or tan occurs beside sin/cos.
std::optional<BigRat> common_angle(ExprId f, ExprId x, const ExprPool& pool) {
  std::vector<BigRat> ratios;
  bool has_tan = false, has_sin_cos = false, ok = true;
  walk_x_dependent(f, x, pool, [&](ExprId t) {
    if (auto u = unary(pool, t); u && is_trig_name(u->first)) {
      auto r = linear_ratio(pool, u->second, x);
      if (!r) {
        ok = false;
        return Step::Stop;
      }
      (u->first == "tan" ? has_tan : has_sin_cos) = true;
      if (std::find(ratios.begin(), ratios.end(), *r) == ratios.end()) ratios.push_back(*r);
    }
    return has_operands(t, pool) ? Step::Descend : Step::Pass;
  });
  if (!ok) return std::nullopt;
  if (ratios.empty() || (ratios.size() == 1 && !(has_tan && has_sin_cos))) return std::nullopt;
  BigInt g = ratios[0].num().abs(), l = ratios[0].den();
  for (const BigRat& r : ratios) {
    g = BigInt::gcd(g, r.num().abs());
    number_theory::lcm_assign_den(l, r);
  }
  BigRat theta(g, l);
  for (const BigRat& r : ratios) {
    const BigRat k = r / theta;
    if (!k.is_integer() || k.num().abs() > BigInt(static_cast<long>(kMaxMultiple)))
      return std::nullopt;
  }
  return theta;
}

namespace {

// (cos kθ, sin kθ) in s = sin θ and c = cos θ, by the addition formulas.
std::pair<ExprId, ExprId> multiple_angle(const ExprPool& pool, std::int64_t k, ExprId s, ExprId c) {
  ExprId ck = c, sk = s;
  for (std::int64_t i = 1; i < k; ++i) {
    const ExprId cn = pool.add({pool.mul({c, ck}), neg(pool, pool.mul({s, sk}))});
    const ExprId sn = pool.add({pool.mul({s, ck}), pool.mul({c, sk})});
    ck = simplify::simplify_expanded(cn, pool).value;
    sk = simplify::simplify_expanded(sn, pool).value;
  }
  return {ck, sk};
}

}  // namespace

std::optional<ExprId> trig_in_base_angle(const ExprPool& pool, ExprId e, ExprId x,
                                         const BigRat& theta) {
  auto u = unary(pool, e);
  if (!u || !is_trig_name(u->first)) return std::nullopt;
  auto r = linear_ratio(pool, u->second, x);
  if (!r) return std::nullopt;
  const BigRat kq = *r / theta;
  const std::int64_t k = kq.num().to_i64();
  const ExprId angle = pool.mul({pool.number(theta), x});
  const ExprId s = pool.func("sin", {angle}), c = pool.func("cos", {angle});
  auto [ck, sk] = multiple_angle(pool, k < 0 ? -k : k, s, c);
  if (k < 0) sk = neg(pool, sk);
  if (u->first == "sin") return sk;
  if (u->first == "cos") return ck;
  return pool.mul({sk, inv(pool, ck)});
}

}  // namespace vortanix::engine::rewrite
