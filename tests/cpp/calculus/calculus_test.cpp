#include <flint/flint.h>
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>
#include <thread>

#include "core/budget/budget.hpp"
#include "core/calculus/branch_cut.hpp"
#include "core/calculus/fps.hpp"
#include "core/calculus/gruntz.hpp"
#include "core/calculus/numeric_check.hpp"
#include "core/calculus/series.hpp"
#include "core/calculus/walk_tests.hpp"
#include "core/flint/thread.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/fault.hpp"
#include "core/kernel/pool.hpp"
#include "core/kernel/walk.hpp"
#include "support/fault.hpp"

namespace vortanix {
namespace {

// Where a point lies on a function's cut: strictly inside (On, with the
// stretch that picks the one-sided form), off it or at a branch point (Off),
// or too close to tell (Undecided).
TEST(BranchCut, LocateDecidesOnBallsOnly) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real), i = pool.imaginary_unit();
  auto f = [&](std::string_view name) { return pool.func(name, {x}); };
  auto q = [&](int n, int d = 1) { return d == 1 ? pool.integer(n) : pool.rational(n, d); };
  const ExprId two = pool.integer(2);
  // √2·√2 − 2 is zero, but no ball shows it exactly.
  const ExprId fuzzy_zero = pool.add(
      {pool.mul({pool.func("sqrt", {two}), pool.func("sqrt", {two})}), pool.integer(-2)});
  struct Case {
    ExprId node, point;
    calc::CutVerdict verdict;
    int stretch;
  };
  using V = calc::CutVerdict;
  const Case cases[] = {
      {f("log"), q(-1), V::On, 0},
      {f("log"), q(0), V::Off, 0},  // the branch point
      {f("log"), pool.add({q(-1), i}), V::Off, 0},
      {f("log"), pool.add({q(-1), pool.mul({fuzzy_zero, i})}), V::Undecided, 0},
      {pool.pow(x, q(1, 3)), q(-5, 2), V::On, 0},
      {pool.pow(x, q(3)), q(-5, 2), V::Off, 0},  // an integer power has no cut
      {f("asin"), q(2), V::On, 0},
      {f("asin"), q(-2), V::On, 1},
      {f("asin"), q(1), V::Off, 0},
      {f("acosh"), q(-1), V::On, 1},
      {f("acosh"), q(1, 2), V::On, 0},
      {f("acosh"), q(1), V::Off, 0},
      {f("atan"), pool.mul({q(2), i}), V::On, 0},
      {f("atan"), i, V::Off, 0},
      {f("acot"), q(0), V::On, 0},
      {f("acot"), pool.mul({q(1, 2), i}), V::On, 0},
      {f("log"), pool.symbol("y", Domain::Real), V::Off, 0},  // generic parameter
  };
  for (const Case& c : cases) {
    const calc::CutSite site = calc::locate(pool, c.node, c.point);
    EXPECT_EQ(site.verdict, c.verdict)
        << plain_text(pool, c.node) << " at " << plain_text(pool, c.point);
    if (site.verdict == V::On) {
      EXPECT_EQ(site.stretch, c.stretch) << plain_text(pool, c.node);
    }
  }
  EXPECT_EQ(calc::crossing_sign(pool, pool.mul({q(-3), i}), calc::CutAxis::Real), -1);
  EXPECT_EQ(calc::crossing_sign(pool, q(-3), calc::CutAxis::Real), 0);
  EXPECT_EQ(calc::crossing_sign(pool, q(-3), calc::CutAxis::Imaginary), -1);
  EXPECT_FALSE(calc::crossing_sign(pool, pool.mul({fuzzy_zero, i}), calc::CutAxis::Real));
}

TEST(SeriesCells, ExpansionPastTheCeilingIsAStopNotAShorterSeries) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId e = pool.func("exp", {pool.func("sin", {x})});
  auto r = series::expand(pool, e, x, pool.integer(0), 12, pool.len());
  ASSERT_FALSE(r);
  const auto* stopped = r.error().get_if<series_error::Stopped>();
  ASSERT_NE(stopped, nullptr);
  EXPECT_FALSE(stopped->stop.budget);
  EXPECT_EQ(r.error().code(), "E-SERIES-003");
  // The ceiling belongs to that one expansion: the same call without it, on
  // this thread and on another, runs to the order.
  for (bool other_thread : {false, true}) {
    std::expected<series::SeriesCoefficients, SeriesError> free = r;
    auto run = [&] { free = series::expand(pool, e, x, pool.integer(0), 12); };
    if (other_thread)
      std::thread(run).join();
    else
      run();
    ASSERT_TRUE(free) << free.error().message();
    EXPECT_EQ(free->coefficients.size(), 12u);
  }
}

TEST(LimitCells, ABudgetStopLeavesNothingForTheNextCall) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId ex = pool.func("exp", {x});
  const ExprId e =
      pool.mul({pool.func("exp", {ex}),
                pool.pow(pool.func("exp", {pool.add({ex, pool.mul({pool.integer(-1), x})})}),
                         pool.integer(-1))});
  Budget b;
  b.max_steps = 5;
  {
    budget::Guard guard(b);
    auto r = gruntz::limit(pool, e, x, pool.pos_infinity(), LimitDirection::TwoSided);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is<limit_error::Budget>());
  }
  // Without the budget the same limit is found: e^x.
  auto r = gruntz::limit(pool, e, x, pool.pos_infinity(), LimitDirection::TwoSided);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, pool.pos_infinity());
}

// A candidate the rules did not find, put in place of theirs: the exit
// checks refuse every wrong one and keep the right one.
ExprId g_injected = 0;
ExprId inject(const ExprPool&, ExprId) { return g_injected; }

TEST(LimitNet, AWrongCandidateIsDeclined) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId a = pool.symbol("a", Domain::Positive);
  const ExprId inv = pool.integer(-1);
  const ExprId zero = pool.integer(0), inf = pool.pos_infinity();
  // (sin x)/x at 0 is 1; (1 + a/x)^x at +oo is exp(a); x^2 at +oo is +oo
  const ExprId sinc = pool.mul({pool.func("sin", {x}), pool.pow(x, inv)});
  const ExprId compound = pool.pow(pool.add({pool.integer(1), pool.mul({a, pool.pow(x, inv)})}), x);
  const ExprId square = pool.pow(x, pool.integer(2));
  struct Case {
    ExprId e, point, wrong, right;
    LimitDirection dir;
  };
  const Case cases[] = {
      {sinc, zero, pool.rational(99, 100), pool.integer(1), LimitDirection::TwoSided},
      {sinc, zero, pool.integer(0), pool.integer(1), LimitDirection::Plus},
      {compound, inf, pool.func("exp", {pool.mul({pool.integer(2), a})}), pool.func("exp", {a}),
       LimitDirection::TwoSided},
      {square, inf, pool.integer(1000), inf, LimitDirection::TwoSided},
      {pool.pow(x, inv), zero, pool.integer(0), inf, LimitDirection::Plus},
  };
  for (const Case& c : cases) {
    g_injected = c.wrong;
    auto r = gruntz::limit_checked(pool, c.e, x, c.point, c.dir, &inject);
    ASSERT_FALSE(r) << plain_text(pool, c.e);
    EXPECT_TRUE(r.error().is<limit_error::NotComputable>());
    EXPECT_EQ(r.error().code(), "E-LIMIT-005");
    g_injected = c.right;
    auto ok = gruntz::limit_checked(pool, c.e, x, c.point, c.dir, &inject);
    ASSERT_TRUE(ok) << plain_text(pool, c.e) << ": " << ok.error().message();
    EXPECT_EQ(ok->value, c.right);
  }
  // The wrong value's refusal names the check.
  g_injected = pool.integer(3);
  auto r = gruntz::limit_checked(pool, sinc, x, zero, LimitDirection::TwoSided, &inject);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("numeric check"), std::string::npos) << r.error().message();
}

TEST(SeriesNet, AnExpansionMissingATermFailsItsCheck) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId a = pool.symbol("a", Domain::Positive);
  const ExprId zero = pool.integer(0);
  const ExprId sin_x = pool.func("sin", {x});
  using calc::numeric_check::SeriesTerm;
  using calc::numeric_check::Verdict;
  using Terms = std::vector<SeriesTerm>;
  const ExprId inv_x = pool.pow(x, pool.integer(-1)), inv_x2 = pool.pow(x, pool.integer(-2));
  const ExprId f = pool.pow(pool.add({x, pool.integer(1)}), pool.integer(-1));
  const ExprId g = pool.pow(pool.add({x, pool.integer(-1)}), pool.integer(-1));
  // exp(a·x) about 1: e^a·(1 + a·u + a²u²/2 + …), u = x − 1
  const ExprId one = pool.integer(1);
  const ExprId eax = pool.func("exp", {pool.mul({a, x})});
  const ExprId ea = pool.func("exp", {a});
  const ExprId a2 = pool.pow(a, pool.integer(2));
  const Terms eax_right{{0, ea}, {1, pool.mul({a, ea})}, {2, pool.mul({pool.rational(1, 2), a2, ea})}};
  Terms eax_wrong = eax_right;
  eax_wrong[2].coefficient = pool.mul({a2, ea});
  // 1/sin x = 1/x + x/6 + 7x³/360 + O(x⁵), a Laurent expansion
  const ExprId csc = pool.pow(sin_x, pool.integer(-1));
  const Terms csc_right{{-1, one}, {1, pool.rational(1, 6)}, {3, pool.rational(7, 360)}};
  const Terms csc_wrong{{-1, one}, {1, pool.rational(1, 6)}, {3, pool.rational(7, 300)}};
  // sin x to order 23, past where doubles can read the remainder
  Terms sin_long, sin_long_wrong;
  BigRat c(1);
  for (std::int64_t n = 1; n < 23; n += 2) {
    sin_long.push_back({n, pool.number(c)});
    // the x¹⁹ term with its sign turned
    sin_long_wrong.push_back({n, pool.number(n == 19 ? -c : c)});
    c = c / BigRat(BigInt(-(n + 1) * (n + 2)));
  }
  // 2^80 + sin x to the same order: f − S is far below f, so the first
  // precision cannot read it and the full margin decides
  const ExprId big = pool.number(BigRat(BigInt(2).pow(80)));
  Terms big_long{{0, big}}, big_long_wrong{{0, big}};
  big_long.insert(big_long.end(), sin_long.begin(), sin_long.end());
  big_long_wrong.insert(big_long_wrong.end(), sin_long_wrong.begin(), sin_long_wrong.end());
  const ExprId big_sin = pool.add({big, sin_x});
  // x + 2^-60/3·x^12 to order 12 (right) and x + 2^-60/3·x^11 (the x^11 term
  // missing): a remainder 2^-60 below the last coefficient, which only the
  // full margin reads
  const ExprId tiny = pool.number(BigRat(BigInt(1), BigInt(3) * BigInt(2).pow(60)));
  const ExprId x_tiny12 = pool.add({x, pool.mul({tiny, pool.pow(x, pool.integer(12))})});
  const ExprId x_tiny11 = pool.add({x, pool.mul({tiny, pool.pow(x, pool.integer(11))})});
  // sin(πx) = πx − π³x³/6 + O(x⁵): coefficients in pi, read in doubles
  const ExprId pi = walk::pi(pool);
  const ExprId sin_pi_x = pool.func("sin", {pool.mul({pi, x})});
  const ExprId pi3 = pool.pow(pi, pool.integer(3));
  const Terms sin_pi_right{{1, pi}, {3, pool.mul({pool.rational(-1, 6), pi3})}};
  const Terms sin_pi_wrong{{1, pi}, {3, pool.mul({pool.rational(-1, 5), pi3})}};
  struct Case {
    ExprId f, point;
    Terms terms;
    std::int64_t order;
    Verdict want;
  };
  const std::vector<Case> cases = {
      {big_sin, zero, big_long, 23, Verdict::Agree},
      {big_sin, zero, big_long_wrong, 23, Verdict::Disagree},
      {x_tiny12, zero, {{1, one}}, 12, Verdict::Agree},
      {x_tiny11, zero, {{1, one}}, 12, Verdict::Disagree},
      {sin_pi_x, zero, sin_pi_right, 5, Verdict::Agree},
      {sin_pi_x, zero, sin_pi_wrong, 5, Verdict::Disagree},
      // sin x = x − x³/6 + O(x⁵)
      {sin_x, zero, {{1, one}, {3, pool.rational(-1, 6)}}, 5, Verdict::Agree},
      {sin_x, zero, {{1, one}, {3, pool.rational(-1, 5)}}, 5, Verdict::Disagree},
      {sin_x, zero, {{1, one}}, 2, Verdict::Agree},
      {sin_x, zero, sin_long, 23, Verdict::Agree},
      {sin_x, zero, sin_long_wrong, 23, Verdict::Disagree},
      {csc, zero, csc_right, 5, Verdict::Agree},
      {csc, zero, csc_wrong, 5, Verdict::Disagree},
      {eax, one, eax_right, 3, Verdict::Agree},
      {eax, one, eax_wrong, 3, Verdict::Disagree},
      // 1/(x + 1) at +oo: 1/x − 1/x² + O(x⁻³); 1/(x − 1) at −oo: 1/x + 1/x² + O(x⁻³)
      {f, pool.pos_infinity(), {{1, one}, {2, pool.integer(-1)}}, 3, Verdict::Agree},
      {f, pool.pos_infinity(), {{1, one}, {2, one}}, 3, Verdict::Disagree},
      {g, calc::neg_infinity(pool), {{1, one}, {2, one}}, 3, Verdict::Agree},
      {g, calc::neg_infinity(pool), {{1, one}, {2, pool.integer(-1)}}, 3, Verdict::Disagree},
      {g, calc::neg_infinity(pool), {{1, pool.integer(-1)}, {2, one}}, 3, Verdict::Disagree},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& t = cases[i];
    EXPECT_EQ(calc::numeric_check::series(pool, t.f, x, t.point, t.terms, t.order), t.want)
        << "case " << i;
  }
  const ExprId terms_good[] = {inv_x, pool.mul({pool.integer(-1), inv_x2})};
  const ExprId terms_bad[] = {inv_x, pool.mul({pool.integer(-2), inv_x2})};
  EXPECT_EQ(calc::numeric_check::asymptotic(pool, f, x, terms_good), Verdict::Agree);
  EXPECT_EQ(calc::numeric_check::asymptotic(pool, f, x, terms_bad), Verdict::Disagree);
  // No terms: nothing to compare.
  EXPECT_EQ(calc::numeric_check::asymptotic(pool, f, x, {}), Verdict::Unchecked);
}

TEST(LimitNet, AWrongValueFailsItsCheck) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId zero = pool.integer(0);
  using calc::numeric_check::Verdict;
  // x^x → 1 at 0+, which the doubles near 0 do not yet show: the balls decide
  const ExprId x_x = pool.pow(x, x);
  // (e^x − 1 − x)/x² → 1/2: the nearest sample cancels about 40 digits, more
  // than the first 128 bits hold
  const ExprId x2 = pool.pow(x, pool.integer(2));
  const ExprId e_rest = pool.mul(
      {pool.add({pool.func("exp", {x}), pool.integer(-1), pool.mul({pool.integer(-1), x})}),
       pool.pow(x2, pool.integer(-1))});
  const ExprId inv_x = pool.pow(x, pool.integer(-1));
  struct Case {
    ExprId f;
    LimitDirection dir;
    ExprId value;
    Verdict want;
  };
  const std::vector<Case> cases = {
      {x_x, LimitDirection::Plus, pool.integer(1), Verdict::Agree},
      {x_x, LimitDirection::Plus, pool.rational(999, 1000), Verdict::Disagree},
      {e_rest, LimitDirection::TwoSided, pool.rational(1, 2), Verdict::Agree},
      {e_rest, LimitDirection::TwoSided, pool.rational(1, 3), Verdict::Disagree},
      {inv_x, LimitDirection::Plus, pool.pos_infinity(), Verdict::Agree},
      {inv_x, LimitDirection::Plus, calc::neg_infinity(pool), Verdict::Disagree},
      {inv_x, LimitDirection::Plus, pool.integer(3), Verdict::Disagree},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& t = cases[i];
    EXPECT_EQ(calc::numeric_check::limit(pool, t.f, x, zero, t.dir, t.value), t.want) << "case " << i;
  }
}

TEST(FpsMemo, LaterRequestsReuseEarlierOnesAndFailuresStick) {
  // 1/(1 - x - x²) reads its own earlier coefficients while making the next.
  auto fib = Fps::from_rational({BigRat(BigInt(1))},
                                {BigRat(BigInt(1)), BigRat(BigInt(-1)), BigRat(BigInt(-1))});
  ASSERT_TRUE(fib);
  EXPECT_EQ(*fib->coeff(60), BigRat(BigInt(2504730781961LL)));
  EXPECT_EQ(*fib->coeff(10), BigRat(BigInt(89)));
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  auto snap = Fps::from_expr(pool, pool.func("exp", {x}), x, 8);
  ASSERT_TRUE(snap);
  const Fps prod = snap->mul(*fib);
  EXPECT_TRUE(prod.coeff(7));
  EXPECT_FALSE(prod.coeff(8));
  EXPECT_FALSE(prod.coeff(9));  // sticky, never a false zero
  EXPECT_TRUE(prod.coeff(3));   // made before the failure
}

TEST(FpsMemo, UseFromAnotherThreadIsAFault) {
  const Fps e = Fps::exp();
  bool faulted = false;
  std::thread([&] {
    try {
      (void)e.coeff(2);
    } catch (const support::Fault&) {
      faulted = true;
    }
  }).join();
  EXPECT_TRUE(faulted);
  EXPECT_EQ(*e.coeff(2), BigRat(BigInt(1), BigInt(2)));
}

TEST(FpsMemo, ThreadsComputeTheirOwnSeriesAtOnceAndStopOnTheirBudgets) {
  // Each thread builds and reads series of its own: nothing is shared.
  const std::vector<BigRat> x_plus_x2{BigRat(), BigRat(BigInt(1)), BigRat(BigInt(1))};
  const auto build = [&] {
    auto fib = Fps::from_rational({BigRat(BigInt(1))},
                                  {BigRat(BigInt(1)), BigRat(BigInt(-1)), BigRat(BigInt(-1))});
    return fib->mul(Fps::exp()).add(*Fps::sin().compose(Fps::from_poly(x_plus_x2)));
  };
  const std::vector<BigRat> alone = *build().coeffs(300);
  std::vector<BigRat> a, b;
  // FLINT keeps a per-thread pool of big integers until the thread hands it back.
  std::thread ta([&] {
    a = *build().coeffs(300);
    flint_cleanup();
  });
  std::thread tb([&] {
    b = *build().coeffs(300);
    flint_cleanup();
  });
  ta.join();
  tb.join();
  EXPECT_EQ(a, alone);
  EXPECT_EQ(b, alone);

  // A cancel from another thread stops a long run of long sums (1/(1 − x)²).
  const Fps ones = *Fps::from_rational({BigRat(BigInt(1))}, {BigRat(BigInt(1)), BigRat(BigInt(-1))});
  const Fps square = ones.mul(ones);
  std::thread watchdog([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    budget::request_cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  try {
    (void)square.coeff(1u << 20);
    ADD_FAILURE() << "not cancelled";
  } catch (const budget::Stop& s) {
    EXPECT_EQ(s.error().code(), "E-BUDGET-003");
  }
  watchdog.join();
  budget::clear_cancel();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

  // One long FLINT call is refused before it starts when the wall clock would pass.
  const Fps sin_g = *Fps::sin().compose(Fps::from_poly(x_plus_x2));
  budget::push(Budget{.wall_clock = BudgetDuration::from_nanos(100'000'000)});
  const auto again = std::chrono::steady_clock::now();
  try {
    (void)sin_g.coeff(40000);
    ADD_FAILURE() << "not stopped";
  } catch (const budget::Stop& s) {
    EXPECT_EQ(s.error().code(), "E-BUDGET-001");
  }
  budget::pop();
  EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::seconds(2));

  // A cancel during one long FLINT call (it runs on a helper thread): the
  // caller stops at once, and the series answers afterwards; the reversion
  // of x + x² has the signed Catalan numbers (-1)^(n+1)·C(2n-2, n-1)/n.
  const Fps rev = *Fps::from_poly(x_plus_x2).revert();
  std::thread canceller([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    budget::request_cancel();
  });
  const auto third = std::chrono::steady_clock::now();
  try {
    (void)rev.coeff(1000);  // about 4 s alone
    ADD_FAILURE() << "not cancelled";
  } catch (const budget::Stop& s) {
    EXPECT_EQ(s.error().code(), "E-BUDGET-003");
  }
  canceller.join();
  budget::clear_cancel();
  EXPECT_LT(std::chrono::steady_clock::now() - third, std::chrono::seconds(2));
  for (unsigned long n : {1ul, 2ul, 7ul, 150ul}) {
    BigInt c;
    mpz_bin_uiui(c.raw(), 2 * n - 2, n - 1);
    mpz_divexact_ui(c.raw(), c.raw(), n);
    if (n % 2 == 0) mpz_neg(c.raw(), c.raw());
    EXPECT_EQ(*rev.coeff(n), BigRat(c)) << n;
  }
  // The abandoned helper still holds FLINT's memory of its thread until its
  // call ends: wait for it, or the leak check at exit sees that memory.
  const auto waiting = std::chrono::steady_clock::now();
  while (flint::abandoned_helpers() != 0 &&
         std::chrono::steady_clock::now() - waiting < std::chrono::seconds(180))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(flint::abandoned_helpers(), 0);
}

BigRat r(long n, long d = 1) { return BigRat(BigInt(n), BigInt(d)); }

std::vector<BigRat> first(const Fps& f, std::uint64_t n) {
  auto c = f.coeffs(n);
  EXPECT_TRUE(c);
  return c ? *c : std::vector<BigRat>{};
}

std::string error_text(const std::expected<Fps, FpsError>& f) {
  return f ? std::string("ok") : f.error().message();
}

TEST(FpsArithmetic, ShiftAndWeightedPolynomials) {
  const Fps e = Fps::exp();
  EXPECT_EQ(first(e.mul_x_pow(0), 5), first(e, 5));
  EXPECT_EQ(first(e.mul_x_pow(2), 5), (std::vector{r(0), r(0), r(1), r(1), r(1, 2)}));
  EXPECT_EQ(first(Fps::x().mul_x_pow(1u << 30), 3), (std::vector{r(0), r(0), r(0)}));
  EXPECT_EQ(first(Fps::theta_weighted({r(1), r(1)}, r(1, 2)), 4),
            (std::vector{r(1, 2), r(3, 2), r(0), r(0)}));
  EXPECT_EQ(first(Fps::theta2_weighted({r(1)}, r(0)), 3), (std::vector{r(0), r(0), r(0)}));
  EXPECT_EQ(first(Fps::theta2_dr_weighted({r(1)}, r(0)), 3), (std::vector{r(-1), r(0), r(0)}));
  // (n + r)(n + r − 1) at r = −1/3 on 3, 0, 5: 4/9·3, 0, (5/3)(2/3)·5.
  EXPECT_EQ(first(Fps::theta2_weighted({r(3), r(0), r(5)}, r(-1, 3)), 4),
            (std::vector{r(4, 3), r(0), r(50, 9), r(0)}));
}

TEST(FpsFunctions, ExpLogPowersAndRoots) {
  auto log1p = Fps::log1p();
  auto ex = Fps::exp(log1p);
  ASSERT_TRUE(ex);
  EXPECT_EQ(first(*ex, 6), (std::vector{r(1), r(1), r(0), r(0), r(0), r(0)}));
  auto lg = Fps::log(Fps::exp());
  ASSERT_TRUE(lg);
  EXPECT_EQ(first(*lg, 5), (std::vector{r(0), r(1), r(0), r(0), r(0)}));
  auto geo = Fps::from_rational({r(1)}, {r(1), r(-1)});
  ASSERT_TRUE(geo);
  auto lg2 = Fps::log(*geo);
  ASSERT_TRUE(lg2);
  EXPECT_EQ(first(*lg2, 5), (std::vector{r(0), r(1), r(1, 2), r(1, 3), r(1, 4)}));
  // exp(sin x): 1, 1, 1/2, 0, −1/8, −1/15.
  auto es = Fps::exp(Fps::sin());
  ASSERT_TRUE(es);
  EXPECT_EQ(first(*es, 6), (std::vector{r(1), r(1), r(1, 2), r(0), r(-1, 8), r(-1, 15)}));
  auto half = Fps::pow1p(Fps::x(), r(1, 2));
  ASSERT_TRUE(half);
  EXPECT_EQ(first(*half, 6), first(Fps::binomial(r(1, 2)), 6));
  EXPECT_EQ(first(*half, 6), (std::vector{r(1), r(1, 2), r(-1, 8), r(1, 16), r(-5, 128), r(7, 256)}));
  auto sq = Fps::nth_root(Fps::from_poly({r(1), r(2), r(1)}), 2);
  ASSERT_TRUE(sq);
  EXPECT_EQ(first(*sq, 5), (std::vector{r(1), r(1), r(0), r(0), r(0)}));
  auto cube = Fps::nth_root(Fps::exp(), 3);
  ASSERT_TRUE(cube);
  EXPECT_EQ(first(*cube, 3), (std::vector{r(1), r(1, 3), r(1, 18)}));
  // A root cubed is the series again, far out.
  auto c3 = cube->mul(*cube).mul(*cube);
  EXPECT_EQ(first(c3, 12), first(Fps::exp(), 12));
}

TEST(FpsFunctions, PreconditionsAndTheirTexts) {
  const std::string zero = "operation requires f(0) = 0", unit = "operation requires f(0) = 1";
  EXPECT_EQ(error_text(Fps::exp(Fps::exp())), zero);
  EXPECT_EQ(error_text(Fps::pow1p(Fps::constant(r(1)), r(1, 3))), zero);
  EXPECT_EQ(error_text(Fps::log(Fps::x())), unit);
  EXPECT_EQ(error_text(Fps::log(Fps::constant(r(2)))), unit);
  EXPECT_EQ(error_text(Fps::nth_root(Fps::exp(), 0)), unit);
  EXPECT_EQ(error_text(Fps::nth_root(Fps::x(), 2)), unit);
  EXPECT_EQ(error_text(Fps::nth_root(Fps::constant(r(4)), 2)), unit);
  // The check reads f(0) and leaves it memoised; a failing operand's own
  // error comes through unchanged.
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  auto past = Fps::from_expr(pool, pool.func("exp", {x}), x, 3);
  ASSERT_TRUE(past);
  auto ex = Fps::exp(past->sub(Fps::constant(r(1))));
  ASSERT_TRUE(ex);
  EXPECT_TRUE(ex->coeff(2));
  EXPECT_FALSE(ex->coeff(3));  // past the order the operand was taken to, never a 0
}

}  // namespace
}  // namespace vortanix
