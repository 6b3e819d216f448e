#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

#include "core/flint/poly.hpp"
#include "core/flint/poly_factor.hpp"

namespace vortanix {
namespace {

FlintPoly poly(std::vector<std::int64_t> c) { return FlintPoly::from_coefficients(c); }

FlintPoly random_poly(std::mt19937_64& rng, int degree, std::int64_t bound) {
  std::uniform_int_distribution<std::int64_t> coeff(-bound, bound);
  std::vector<std::int64_t> c(static_cast<std::size_t>(degree + 1));
  for (auto& v : c) v = coeff(rng);
  if (c.back() == 0) c.back() = 1;
  return poly(c);
}

// The stepwise run must give FLINT's factorisation exactly: content, factors,
// multiplicities and their order.
void expect_same(const FlintPoly& p, const std::optional<FlintPolyFactors>& mine,
                 const std::optional<FlintPolyFactors>& flint) {
  ASSERT_EQ(mine.has_value(), flint.has_value()) << p.to_string();
  if (!mine) return;
  EXPECT_EQ(mine->content, flint->content) << p.to_string();
  ASSERT_EQ(mine->factors.size(), flint->factors.size()) << p.to_string();
  for (std::size_t i = 0; i < mine->factors.size(); ++i) {
    EXPECT_EQ(mine->factors[i].first, flint->factors[i].first) << p.to_string() << " #" << i;
    EXPECT_EQ(mine->factors[i].second, flint->factors[i].second) << p.to_string() << " #" << i;
  }
}

std::vector<FlintPoly> cases() {
  std::vector<FlintPoly> out;
  std::mt19937_64 rng(52);
  out.push_back(poly({0, 0, -3, -3}));
  out.push_back(poly({-6, 1, 1}));
  out.push_back(poly({4, 0, 0, 0, 0, 1}));
  for (int k = 0; k < 40; ++k) {
    FlintPoly p = poly({1});
    const int parts = 1 + static_cast<int>(rng() % 5);
    for (int i = 0; i < parts; ++i) {
      FlintPoly q = random_poly(rng, 1 + static_cast<int>(rng() % 8), k % 3 == 0 ? 1000000 : 9);
      p = p * q.pow(1 + static_cast<std::uint32_t>(rng() % 3 == 0));
    }
    if (k % 7 == 0) p = p * poly({0, 0, 1});
    out.push_back(std::move(p));
  }
  for (std::uint64_t n = 3; n <= 6; ++n) out.push_back(FlintPoly::swinnerton_dyer(n));
  out.push_back(FlintPoly::swinnerton_dyer(4) * FlintPoly::swinnerton_dyer(3));
  // (x^j + j) for j = 2..N: many local factors, the lattice route.
  for (int top : {10, 16, 21}) {
    FlintPoly p = poly({1});
    for (int j = 2; j < top; ++j) {
      std::vector<std::int64_t> c(static_cast<std::size_t>(j + 1));
      c[0] = j;
      c.back() = 1;
      p = p * poly(c);
    }
    out.push_back(std::move(p));
  }
  // Cyclotomic products, deflatable inputs, and large degrees for the stepped
  // modular factorisation.
  out.push_back(FlintPoly::cyclotomic(15) * FlintPoly::cyclotomic(21) * FlintPoly::cyclotomic(35));
  out.push_back(poly({-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}) * poly({2, 0, 0, 1}));
  {
    FlintPoly p = random_poly(rng, 150, 20) * random_poly(rng, 130, 20);
    out.push_back(p.clone());
    out.push_back(p * random_poly(rng, 3, 5));
  }
  out.push_back(random_poly(rng, 300, 3));
  // From degree 768 on the modular factorisations run in polled steps.
  out.push_back(random_poly(rng, 420, 3) * random_poly(rng, 380, 3) * poly({-1, 0, 1}));
  // g(x^2) of degree 800: each factor of g comes back as h(x^2), whose
  // modular images FLINT deflates before splitting.
  {
    const FlintPoly g = random_poly(rng, 400, 3);
    std::vector<std::int64_t> c(801, 0);
    for (std::int64_t i = 0; i <= 400; ++i) c[static_cast<std::size_t>(2 * i)] = g.coeff_i64(i);
    out.push_back(poly(c));
  }
  return out;
}

TEST(FactorStepwise, AgreesWithFlintExactly) {
  for (const FlintPoly& p : cases()) expect_same(p, factor_stepwise(p, nullptr), p.factor());
  EXPECT_FALSE(factor_stepwise(FlintPoly(), nullptr).has_value());
}

TEST(FactorStepwise, SquarefreePrimitiveAgreesWithFlint) {
  // Squarefreeness is the caller's to ensure: without it no prime is good.
  for (const FlintPoly& p : cases())
    if (p.degree() >= 1 && FlintPoly::gcd(p, p.derivative()).degree() == 0)
      expect_same(p, factor_squarefree_primitive_stepwise(p, nullptr),
                  p.factor_squarefree_primitive());
}

// The polled modular factorisation lists FLINT's factors in FLINT's order,
// the part its baby-step giant-step split leaves over first.
TEST(FactorStepwise, ModularFactorsInFlintsOrder) {
  std::mt19937_64 rng(7);
  int checked = 0;
  for (std::uint64_t p : {3u, 5u, 7u, 11u, 13u, 101u}) {
    for (int degree : {800, 1000}) {
      // The largest as s(x^2), which nmod_poly_factor deflates first.
      const int step = degree == 1000 ? 2 : 1;
      NmodPoly t(p);
      for (int i = 0; i < degree; i += step) t.set_coeff(i, rng() % p);
      t.set_coeff(degree, 1);
      NmodPoly d(p), g(p);
      NmodPoly::derivative(d, t);
      NmodPoly::gcd(g, t, d);
      if (!g.is_one() || t.get_coeff(0) == 0) continue;
      NmodPolyFactor want;
      want.factor(t);
      const auto mine = factor_mod_stepwise(t, nullptr);
      ASSERT_EQ(static_cast<std::int64_t>(mine.size()), want.count()) << p;
      for (std::size_t i = 0; i < mine.size(); ++i)
        EXPECT_TRUE(mine[i] == want.factor_at(static_cast<std::int64_t>(i))) << p << " #" << i;
      ++checked;
    }
  }
  EXPECT_GE(checked, 4);
}

int g_polls = 0;
int g_stop_at = 0;
void counting_poll(std::uint64_t) {
  if (++g_polls == g_stop_at) throw std::runtime_error("stop");
}

// A poll that throws abandons the run at any step and leaves nothing behind
// (the sanitizer builds check the release). The lattice reduction runs on a
// helper thread while the caller polls, so how many polls a run makes depends
// on timing: a run that finishes before its stop-th poll must have polled
// fewer times.
TEST(FactorStepwise, StopsAtEveryPoll) {
  FlintPoly p = poly({1});
  for (int j = 2; j < 14; ++j) {
    std::vector<std::int64_t> c(static_cast<std::size_t>(j + 1));
    c[0] = j;
    c.back() = 1;
    p = p * poly(c);
  }
  g_polls = 0;
  g_stop_at = 0;
  ASSERT_TRUE(factor_stepwise(p, &counting_poll).has_value());
  const int total = g_polls;
  ASSERT_GT(total, 10);
  for (int stop = 1; stop <= total; stop += 1 + total / 40) {
    g_polls = 0;
    g_stop_at = stop;
    bool stopped = false;
    try {
      EXPECT_TRUE(factor_stepwise(p, &counting_poll).has_value()) << stop;
    } catch (const std::runtime_error&) {
      stopped = true;
    }
    if (!stopped) EXPECT_LT(g_polls, stop);
    else EXPECT_EQ(g_polls, stop);
  }
}

}  // namespace
}  // namespace vortanix
