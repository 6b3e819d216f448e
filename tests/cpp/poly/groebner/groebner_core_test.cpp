// The Gröbner kernels below the Python surface: term orders, the cyclic
// divisor search and the shared division loop, S-polynomials, pair order
// and pruning, the FGLM walk, the Gröbner walk, and the solver's exact views.
#include <flint/flint.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/groebner/division.hpp"
#include "core/poly/groebner/groebner.hpp"
#include "core/poly/groebner/mod_poly.hpp"
#include "core/poly/groebner/modular_internal.hpp"
#include "core/poly/groebner/packed.hpp"
#include "core/poly/groebner/walk.hpp"
#include "core/poly/groebner/gb_read.hpp"
#include "core/solver/mod.hpp"
#include "core/solver/regular_chains.hpp"
#include "core/solver/views.hpp"

using namespace vortanix;

namespace {

BigRat q(long n, long d = 1) { return BigRat::from_i64_pair(n, d); }

// A polynomial from (coefficient, exponents) rows.
GbPoly poly(std::initializer_list<std::pair<long, Exponents>> rows, std::uint64_t n = 2) {
  GbPoly p = GbPoly::constant(BigRat(), n);
  for (const auto& [c, e] : rows) p = GbPoly::add(p, GbPoly::from_term(e, q(c)));
  p.n_vars = n;
  return p;
}

// The cyclic-n system: the elementary symmetric sums of degrees 1 … n − 1 of
// cyclically consecutive variables, and x₁·…·xₙ − 1.
std::vector<GbPoly> cyclic(std::uint64_t n) {
  std::vector<GbPoly> out;
  for (std::uint64_t k = 1; k < n; ++k) {
    GbPoly s = GbPoly::constant(BigRat(), n);
    for (std::uint64_t i = 0; i < n; ++i) {
      Exponents e(n, 0);
      for (std::uint64_t j = 0; j < k; ++j) e[(i + j) % n] = 1;
      s = GbPoly::add(s, GbPoly::from_term(e, q(1)));
    }
    out.push_back(s);
  }
  out.push_back(GbPoly::add(GbPoly::from_term(Exponents(n, 1), q(1)), GbPoly::constant(q(-1), n)));
  return out;
}

TEST(GroebnerOrders, CompareTable) {
  using O = MonomialOrder;
  struct Case {
    Exponents a, b;
    int lex, grlex, grevlex;
  } cases[] = {
      {{1, 0, 1}, {0, 2, 0}, 1, 1, -1},
      {{0, 0, 2}, {1, 1, 0}, -1, -1, -1},
      {{2, 0}, {0, 3}, 1, -1, -1},
      {{1, 2, 3}, {1, 2, 3}, 0, 0, 0},
  };
  auto sign = [](std::strong_ordering o) { return o < 0 ? -1 : o > 0 ? 1 : 0; };
  for (const Case& c : cases) {
    EXPECT_EQ(sign(monomial_order::compare(O::Lex, c.a, c.b)), c.lex);
    EXPECT_EQ(sign(monomial_order::compare(O::GrLex, c.a, c.b)), c.grlex);
    EXPECT_EQ(sign(monomial_order::compare(O::GRevLex, c.a, c.b)), c.grevlex);
  }
  EXPECT_EQ(monomial_order::parse("DegRevLex"), O::GRevLex);
  EXPECT_FALSE(monomial_order::parse("lex "));
  EXPECT_FALSE(monomial_order::parse("grevlx"));
}

TEST(GroebnerDivision, CyclicSearchFromLastDivisor) {
  // x^3 by [x^2 y^2 - 1, x + y^2]: the search restarts at x + y^2 each time,
  // so the first divisor is never used and the remainder is -y^6.
  const GbPoly x3 = poly({{1, {3, 0}}});
  const std::vector<GbPoly> divs = {poly({{1, {2, 2}}, {-1, {0, 0}}}),
                                    poly({{1, {1, 0}}, {1, {0, 2}}})};
  EXPECT_EQ(groebner::reduce(x3, divs, MonomialOrder::Lex), poly({{-1, {0, 6}}}));
  // x^2 y + x y^2 + y^2 by [xy - 1, y^2 - 1] leaves x + y + 1.
  const GbPoly f = poly({{1, {2, 1}}, {1, {1, 2}}, {1, {0, 2}}});
  const std::vector<GbPoly> d2 = {poly({{1, {1, 1}}, {-1, {0, 0}}}),
                                  poly({{1, {0, 2}}, {-1, {0, 0}}})};
  EXPECT_EQ(groebner::reduce(f, d2, MonomialOrder::Lex),
            poly({{1, {1, 0}}, {1, {0, 1}}, {1, {0, 0}}}));
  // x + y by [x, x + y]: x acts first and leaves y.
  const std::vector<GbPoly> d3 = {poly({{1, {1, 0}}}), poly({{1, {1, 0}}, {1, {0, 1}}})};
  EXPECT_EQ(groebner::reduce(poly({{1, {1, 0}}, {1, {0, 1}}}), d3, MonomialOrder::Lex),
            poly({{1, {0, 1}}}));
  // A divisor over another slot count never divides.
  const std::vector<GbPoly> d4 = {poly({{1, {1, 0, 0}}}, 3)};
  EXPECT_EQ(groebner::reduce(poly({{1, {1, 0}}}), d4, MonomialOrder::Lex), poly({{1, {1, 0}}}));
}

// A toy division over a list of "terms" (integers, taken from the back):
// divisor j divides a term t when t is a multiple of d[j]; a refused divisor
// (one of `refuse`) is passed over; cancelling replaces t by t / d[j] - 1
// when that is positive. It logs every divisor asked, every cancel and every poll, so
// that the search order, the start policy and the poll schedule of
// division::run are seen directly.
template <groebner::division::Start S, std::uint32_t Every>
struct ToyDivision {
  struct Lead {
    int t = 0;
  };
  static constexpr std::uint32_t kPollEvery = Every;
  static constexpr groebner::division::Start kStart = S;
  std::vector<int> left;  // the terms, the next one last
  std::vector<int> d, refuse;
  int stop_at;  // a term at which lead() answers Stop
  std::vector<int> rem;
  std::string log;

  ToyDivision(std::vector<int> terms, std::vector<int> divs, std::vector<int> refused = {},
              int stop = -1)
      : left(std::move(terms)), d(std::move(divs)), refuse(std::move(refused)), stop_at(stop) {}

  void poll() { log += "p "; }
  std::size_t divisors() const { return d.size(); }
  bool more() const { return !left.empty(); }
  groebner::division::Settle lead(Lead& l) {
    l.t = left.back();
    left.pop_back();
    if (l.t == stop_at) return groebner::division::Settle::Stop;
    if (l.t == 0) return groebner::division::Settle::Zero;
    return groebner::division::Settle::Term;
  }
  bool accepts(std::size_t j, const Lead& l) {
    log += "a" + std::to_string(j) + " ";
    return l.t % d[j] == 0 && std::find(refuse.begin(), refuse.end(), int(j)) == refuse.end();
  }
  bool remainder(Lead& l) {
    rem.push_back(l.t);
    return true;
  }
  bool cancel(std::size_t j, Lead& l) {
    log += "c" + std::to_string(j) + " ";
    const int q = l.t / d[j] - 1;
    if (q > 0) left.push_back(q);
    return true;
  }
  std::vector<int> result() { return rem; }
};

TEST(GroebnerDivision, SharedLoopSearchOrderRefusalsAndPolls) {
  using groebner::division::Start;
  // The search from the last divisor used starts at it and wraps around;
  // from the first it starts at 0. 12 by [3, 2, 5]: 3 takes 12 (to 3) and 3.
  {
    ToyDivision<Start::LastUsed, 1> t{{12}, {3, 2, 5}, {}};
    EXPECT_EQ(groebner::division::run(t), std::vector<int>{});
    EXPECT_EQ(t.log, "p a0 c0 p a0 c0 ");
  }
  {
    // 10 by [3, 2, 5]: 10: a0 no, a1 yes -> 4; 4: from 1: a1 yes -> 1;
    // 1: a1 a2 a0, a remainder.
    ToyDivision<Start::LastUsed, 1> t{{10}, {3, 2, 5}, {}};
    EXPECT_EQ(groebner::division::run(t), std::vector<int>{1});
    EXPECT_EQ(t.log, "p a0 a1 c1 p a1 c1 p a1 a2 a0 ");
  }
  {
    ToyDivision<Start::First, 1> t{{10}, {3, 2, 5}, {}};
    EXPECT_EQ(groebner::division::run(t), std::vector<int>{1});
    EXPECT_EQ(t.log, "p a0 a1 c1 p a0 a1 c1 p a0 a1 a2 ");
  }
  {
    // A refused divisor is passed over for the next that divides: 10 by
    // [2, 5] with 2 refused goes to 5 (10/5-1 = 1), and 1 stays.
    ToyDivision<Start::LastUsed, 1> t{{10}, {2, 5}, {0}};
    EXPECT_EQ(groebner::division::run(t), std::vector<int>{1});
    EXPECT_EQ(t.log, "p a0 a1 c1 p a1 a0 ");
  }
  {
    // Polls once per three steps, zero terms counted; a Stop ends the run
    // with what the remainder holds, terms after it untouched.
    ToyDivision<Start::LastUsed, 3> t{{9, 7, 0, 0, 7, 0}, {2}, {}, 9};
    EXPECT_EQ(groebner::division::run(t), (std::vector<int>{7, 7}));
    EXPECT_EQ(t.log, "a0 p a0 p ");
    EXPECT_EQ(t.left, std::vector<int>{});
  }
  {
    ToyDivision<Start::First, 2> t{{11, 9, 1}, {4}, {}, 9};
    EXPECT_EQ(groebner::division::run(t), std::vector<int>{1});
    EXPECT_EQ(t.left, std::vector<int>{11});
    EXPECT_EQ(t.log, "a0 p ");
  }
}

TEST(GroebnerDivision, SPolynomial) {
  const GbPoly f = poly({{1, {2, 1}}, {-1, {0, 0}}});
  const GbPoly g = poly({{1, {1, 2}}, {-1, {1, 0}}});
  EXPECT_EQ(groebner::s_polynomial(f, g, MonomialOrder::Lex), poly({{1, {2, 0}}, {-1, {0, 1}}}));
  EXPECT_TRUE(groebner::s_polynomial(f, f, MonomialOrder::Lex).is_zero());
  EXPECT_EQ(groebner::s_polynomial(GbPoly::constant(BigRat(), 2), f, MonomialOrder::Lex).n_vars,
            2u);
}

// The merge under packed::sub_mul (and F5's integer form of it) against the
// map arithmetic, in each order: terms of a alone, of the multiple alone,
// and of both, cancelling or not, with either side empty.
TEST(GroebnerDivision, PackedSubMulIsTheDifference) {
  struct Case {
    GbPoly a;
    BigRat c;
    Exponents shift;
    GbPoly b;
  } cases[] = {
      {poly({{1, {2, 0}}, {1, {0, 1}}}), q(1), {1, 0}, poly({{1, {1, 0}}, {1, {0, 0}}})},
      {poly({{2, {2, 1}}, {4, {0, 1}}}), q(2), {0, 1}, poly({{1, {2, 0}}, {2, {0, 0}}})},
      {poly({{1, {3, 0}}, {1, {1, 2}}, {-3, {0, 0}}}),
       q(-2, 3),
       {1, 1},
       poly({{1, {2, 0}}, {1, {0, 1}}, {-1, {0, 2}}})},
      {poly({{5, {1, 3}}, {-1, {4, 0}}, {7, {0, 0}}}),
       q(3, 5),
       {0, 0},
       poly({{1, {4, 0}}, {2, {1, 3}}, {1, {2, 2}}})},
      {GbPoly::constant(BigRat(), 2), q(-1), {2, 1}, poly({{3, {0, 2}}, {-1, {1, 0}}})},
      {poly({{3, {0, 2}}, {-1, {1, 0}}}), q(4), {1, 1}, GbPoly::constant(BigRat(), 2)},
  };
  for (const MonomialOrder o : {MonomialOrder::Lex, MonomialOrder::GrLex, MonomialOrder::GRevLex})
    for (const Case& c : cases) {
      const groebner::packed::Ring r{2, o};
      const auto shift = groebner::packed::pack(c.shift);
      const groebner::packed::Poly d =
          groebner::packed::sub_mul(r, groebner::packed::from_gb(c.a, r), c.c, shift.data(),
                                    groebner::packed::from_gb(c.b, r));
      EXPECT_EQ(groebner::packed::to_gb(d, r),
                GbPoly::sub(c.a, GbPoly::mul_term(c.b, c.shift, c.c)));
      ASSERT_EQ(d.exps.size(), d.size() * r.words());
      for (std::size_t i = 0; i < d.size(); ++i) {
        EXPECT_FALSE(d.coefs[i].is_zero());
        if (i > 0) {
          EXPECT_GT(r.cmp(d.mono(r, i - 1), d.mono(r, i)), 0);
        }
      }
    }
}

TEST(GroebnerPairs, QueueOrderAndPruning) {
  CriticalPair a{{1, 1}, 0, 2, 2, 2}, b{{1, 1}, 1, 2, 2, 2}, c{{1, 1}, 1, 3, 2, 2};
  EXPECT_TRUE(pairs::before(b, a));  // larger first wins on equal sugar and degree
  EXPECT_TRUE(pairs::before(c, b));  // then larger second
  CriticalPair low{{1, 0}, 0, 1, 1, 1};
  EXPECT_TRUE(pairs::before(low, c));
  auto run = [](std::vector<Exponents> lms, std::vector<std::uint32_t> sugars) {
    std::vector<CriticalPair> pending;
    for (std::size_t row = 0; row < lms.size(); ++row)
      pairs::update(std::span(lms).first(row + 1), std::span(sugars).first(row + 1), pending, row);
    return pending;
  };
  // x^2 y, x y^2, then x y: the old pair (lcm x^2 y^2) goes, since x y divides
  // it and both new lcms differ from it; the new pairs do not chain.
  EXPECT_EQ(run({{2, 1}, {1, 2}, {1, 1}}, {3, 3, 2}),
            (std::vector<CriticalPair>{{{2, 1}, 0, 2, 3, 3}, {{1, 2}, 1, 2, 3, 3}}));
  // x y, y z, then x z: lcm(x y, x z) equals the old pair's x y z, so it
  // stays, and the two new pairs with equal lcms survive together.
  EXPECT_EQ(run({{1, 1, 0}, {0, 1, 1}, {1, 0, 1}}, {2, 2, 2}),
            (std::vector<CriticalPair>{
                {{1, 1, 1}, 0, 1, 3, 3}, {{1, 1, 1}, 0, 2, 3, 3}, {{1, 1, 1}, 1, 2, 3, 3}}));
  // Coprime leading monomials form no pair; a lex excess raises the sugar.
  EXPECT_TRUE(run({{1, 0}, {0, 1}}, {1, 1}).empty());
  EXPECT_EQ(run({{1, 0}, {1, 1}}, {3, 2}), (std::vector<CriticalPair>{{{1, 1}, 0, 1, 4, 2}}));
}

// The packed pair update against the criteria written out plainly: no pair
// for coprime leading monomials; a new pair goes when another new pair's
// lcm divides its own and differs from it; an old pair goes when the new
// leading monomial divides its lcm and that lcm differs from both lcms with
// the new one. Random monomials in few variables give many chains and ties.
TEST(GroebnerPairs, PackedUpdateMatchesThePlainCriteria) {
  using groebner::packed::Pair;
  using Mono = std::vector<std::uint32_t>;
  auto lcm = [](const Mono& a, const Mono& b) {
    Mono l(a.size());
    l[0] = 0;
    for (std::size_t v = 1; v < a.size(); ++v) l[0] += (l[v] = std::max(a[v], b[v]));
    return l;
  };
  auto divides = [](const Mono& a, const Mono& b) {
    for (std::size_t v = 1; v < a.size(); ++v)
      if (a[v] > b[v]) return false;
    return true;
  };
  auto plain = [&](const std::vector<Mono>& lms, const std::vector<std::uint32_t>& sugars,
                   std::vector<Pair>& pending, std::size_t row) {
    const Mono& lnew = lms[row];
    auto excess = [&](std::size_t i) { return sugars[i] > lms[i][0] ? sugars[i] - lms[i][0] : 0; };
    std::vector<std::size_t> cands;
    for (std::size_t i = 0; i < row; ++i) {
      bool coprime = true;
      for (std::size_t v = 1; v < lnew.size(); ++v) coprime = coprime && !(lms[i][v] && lnew[v]);
      if (!coprime) cands.push_back(i);
    }
    std::vector<Pair> fresh;
    for (std::size_t a : cands) {
      const Mono la = lcm(lms[a], lnew);
      bool chained = false;
      for (std::size_t b : cands) {
        const Mono lb = lcm(lms[b], lnew);
        chained = chained || (b != a && divides(lb, la) && lb != la);
      }
      if (!chained)
        fresh.push_back(Pair{la, a, row, la[0] + std::max(excess(a), excess(row)), la[0]});
    }
    std::erase_if(pending, [&](const Pair& p) {
      return divides(lnew, p.lcm) && lcm(lms[p.first], lnew) != p.lcm &&
             lcm(lms[p.second], lnew) != p.lcm;
    });
    pending.insert(pending.end(), fresh.begin(), fresh.end());
  };
  std::mt19937 rng(7);
  std::size_t compared = 0;
  // One scratch for every trial: what an earlier update left in its buffers
  // must not leak into a later one.
  groebner::packed::PairScratch scratch;
  for (int trial = 0; trial < 300; ++trial) {
    const std::size_t n = 2 + trial % 4;
    std::vector<Mono> lms;
    std::vector<std::uint32_t> sugars;
    std::vector<Pair> packed_pending, plain_pending;
    for (std::size_t row = 0; row < 25; ++row) {
      Mono m(n + 1, 0);
      for (std::size_t v = 1; v <= n; ++v) m[0] += (m[v] = rng() % 4);
      lms.push_back(m);
      sugars.push_back(m[0] + rng() % 2);
      groebner::packed::update_pairs(lms, sugars, packed_pending, row, n, scratch);
      plain(lms, sugars, plain_pending, row);
      ASSERT_EQ(packed_pending.size(), plain_pending.size()) << trial << " " << row;
      for (std::size_t k = 0; k < plain_pending.size(); ++k) {
        const Pair& a = packed_pending[k];
        const Pair& b = plain_pending[k];
        ASSERT_TRUE(a.lcm == b.lcm && a.first == b.first && a.second == b.second &&
                    a.sugar == b.sugar && a.degree == b.degree)
            << trial << " " << row << " " << k;
      }
      compared += plain_pending.size();
    }
  }
  EXPECT_GT(compared, 10000u);
}

TEST(GroebnerBuchberger, DefinedCases) {
  EXPECT_TRUE(buchberger::groebner_basis({}, MonomialOrder::Lex).empty());
  // {1, x} gives [1].
  auto one =
      buchberger::groebner_basis({poly({{3, {0, 0}}}), poly({{1, {1, 0}}})}, MonomialOrder::Lex);
  EXPECT_EQ(one, (std::vector<GbPoly>{poly({{1, {0, 0}}})}));
  // {x^2 - y, x - y} under lex: [x - y, y^2 - y], in that order.
  auto b = buchberger::groebner_basis(
      {poly({{1, {2, 0}}, {-1, {0, 1}}}), poly({{1, {1, 0}}, {-1, {0, 1}}})}, MonomialOrder::Lex);
  EXPECT_EQ(b, (std::vector<GbPoly>{poly({{1, {1, 0}}, {-1, {0, 1}}}),
                                    poly({{1, {0, 2}}, {-1, {0, 1}}})}));
}

TEST(GroebnerBuchberger, ModularLiftFollowsTheRationalRun) {
  // The lifted basis of homogeneous input must be the rational run's,
  // generators in the same order, for every order and for coefficients with
  // large denominators.
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> coef(-9, 9), degree(1, 3), count(2, 4);
  for (MonomialOrder order : {MonomialOrder::Lex, MonomialOrder::GrLex, MonomialOrder::GRevLex}) {
    const groebner::packed::Ring r{3, order};
    for (int trial = 0; trial < 12; ++trial) {
      std::vector<groebner::packed::Poly> inputs;
      for (int k = count(rng); k > 0; --k) {
        const int d = degree(rng);
        std::uniform_int_distribution<int> part(0, d);
        GbPoly p = GbPoly::constant(BigRat(), 3);
        for (int t = count(rng); t > 0; --t) {
          const int a = part(rng);
          const int b = std::uniform_int_distribution<int>(0, d - a)(rng);
          p = GbPoly::add(
              p, GbPoly::from_term({static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b),
                                    static_cast<std::uint32_t>(d - a - b)},
                                   q(coef(rng) * 1000003L, 7 + trial)));
        }
        p.n_vars = 3;
        inputs.push_back(groebner::packed::from_gb(p, r));
      }
      auto lifted = groebner::packed::modular_basis(inputs, r);
      ASSERT_TRUE(lifted);
      auto exact = groebner::packed::buchberger_rational(inputs, r);
      ASSERT_EQ(lifted->size(), exact.size());
      for (std::size_t i = 0; i < exact.size(); ++i) {
        EXPECT_EQ((*lifted)[i].exps, exact[i].exps);
        EXPECT_EQ((*lifted)[i].coefs, exact[i].coefs);
      }
    }
  }
}

TEST(GroebnerBuchberger, InhomogeneousLiftIsTheRationalBasis) {
  // Grevlex through the homogenized system, grlex in two variables the same
  // way (there it is grevlex) and in three by its own lift checked against
  // that: the same reduced basis, in the same order.
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> coef(-9, 9), expo(0, 2), count(2, 4);
  for (int trial = 0; trial < 24; ++trial) {
    const std::uint64_t n = trial < 12 ? 2 : 3;
    const groebner::packed::Ring r{n, trial % 2 == 0 ? MonomialOrder::GRevLex
                                                     : MonomialOrder::GrLex};
    std::vector<groebner::packed::Poly> inputs;
    for (int k = count(rng); k > 0; --k) {
      GbPoly p = GbPoly::constant(BigRat(), n);
      for (int t = count(rng); t > 0; --t) {
        Exponents e(n);
        for (auto& x : e) x = static_cast<std::uint32_t>(expo(rng));
        p = GbPoly::add(p, GbPoly::from_term(e, q(coef(rng) * (trial % 3 == 0 ? 1000003L : 1),
                                                  7 + trial)));
      }
      p.n_vars = n;
      inputs.push_back(groebner::packed::from_gb(p, r));
    }
    auto lifted = groebner::packed::modular_basis(inputs, r);
    ASSERT_TRUE(lifted);
    auto exact = groebner::packed::buchberger_rational(inputs, r);
    ASSERT_EQ(lifted->size(), exact.size());
    for (std::size_t i = 0; i < exact.size(); ++i) {
      EXPECT_EQ((*lifted)[i].exps, exact[i].exps);
      EXPECT_EQ((*lifted)[i].coefs, exact[i].coefs);
    }
  }
}

namespace {

std::vector<groebner::packed::Poly> packed_system(const std::vector<GbPoly>& polys,
                                                  const groebner::packed::Ring& r) {
  std::vector<groebner::packed::Poly> out;
  for (const GbPoly& p : polys) out.push_back(groebner::packed::from_gb(p, r));
  return out;
}
// katsura-n (n + 1 unknowns) as packed polynomials of `r`.
std::vector<groebner::packed::Poly> katsura_system(const groebner::packed::Ring& r) {
  const long m = static_cast<long>(r.n) - 1;
  auto unit = [&](long i, long j) {
    Exponents e(r.n, 0);
    ++e[static_cast<std::size_t>(std::abs(i))];
    if (j >= 0) ++e[static_cast<std::size_t>(std::abs(j))];
    return e;
  };
  std::vector<groebner::packed::Poly> out;
  for (long k = 0; k < m; ++k) {
    GbPoly p = GbPoly::from_term(unit(k, -1), q(-1));
    for (long i = -m; i <= m; ++i)
      if (std::abs(k - i) <= m) p = GbPoly::add(p, GbPoly::from_term(unit(i, k - i), q(1)));
    out.push_back(groebner::packed::from_gb(p, r));
  }
  GbPoly last = GbPoly::constant(q(-1), r.n);
  for (long i = -m; i <= m; ++i) last = GbPoly::add(last, GbPoly::from_term(unit(i, -1), q(1)));
  out.push_back(groebner::packed::from_gb(last, r));
  return out;
}

}  // namespace

TEST(GroebnerBuchberger, OrderRunKeepsTheRationalRunsSteps) {
  // The modular run that orders the generators divides several pairs at
  // once and skips pairs that the known basis shows to reduce to zero; its
  // leading monomials, in order, are still those of the rational run, with
  // the basis given or not (cyclic-5: long runs of zero remainders between
  // bursts of new elements; katsura-4 in grlex: most pairs skipped).
  const std::uint64_t p = groebner::packed::prime_below(std::uint64_t{1} << 31);
  for (const auto& [r, inputs] :
       {std::pair{groebner::packed::Ring{5, MonomialOrder::GRevLex},
                  packed_system(cyclic(5), {5, MonomialOrder::GRevLex})},
        std::pair{groebner::packed::Ring{5, MonomialOrder::GrLex},
                  katsura_system({5, MonomialOrder::GrLex})}}) {
    const auto exact = groebner::packed::buchberger_rational(inputs, r);
    ASSERT_GT(exact.size(), 10u);
    const groebner::packed::detail::Goal known{&exact};
    const groebner::packed::detail::Goal* const none = nullptr;
    for (const groebner::packed::detail::Goal* goal : {&known, none}) {
      const auto run = groebner::packed::detail::run_mod(inputs, r, p, goal);
      ASSERT_TRUE(run);
      ASSERT_EQ(run->size(), exact.size());
      for (std::size_t i = 0; i < exact.size(); ++i)
        EXPECT_TRUE(std::equal(exact[i].lm(), exact[i].lm() + r.words(), (*run)[i].lm()))
            << "generator " << i << (goal ? " with" : " without") << " the basis";
    }
  }
}

TEST(GroebnerBuchberger, RoutesRunningSideBySideGiveTheRationalBasis) {
  // More routes at once than cores to spare: each keeps its order run and
  // its proof on its own thread, and every result is still the rational
  // run's basis in its order.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> coef(-9, 9), expo(0, 2), count(2, 4);
  const groebner::packed::Ring r{3, MonomialOrder::GRevLex};
  std::vector<std::vector<groebner::packed::Poly>> systems;
  std::vector<std::vector<groebner::packed::Poly>> exact;
  for (int trial = 0; trial < 6; ++trial) {
    std::vector<groebner::packed::Poly> inputs;
    for (int k = count(rng); k > 0; --k) {
      GbPoly p = GbPoly::constant(q(coef(rng)), 3);
      for (int t = count(rng); t > 0; --t)
        p = GbPoly::add(p, GbPoly::from_term({static_cast<std::uint32_t>(expo(rng)),
                                              static_cast<std::uint32_t>(expo(rng)),
                                              static_cast<std::uint32_t>(expo(rng))},
                                             q(coef(rng), 1 + trial)));
      p.n_vars = 3;
      inputs.push_back(groebner::packed::from_gb(p, r));
    }
    exact.push_back(groebner::packed::buchberger_rational(inputs, r));
    systems.push_back(std::move(inputs));
  }
  const std::size_t threads = 2 * std::max(2u, std::thread::hardware_concurrency());
  std::vector<std::optional<std::vector<groebner::packed::Poly>>> got(threads * systems.size());
  std::atomic<std::size_t> waiting{threads};
  std::vector<std::thread> pool;
  for (std::size_t t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      waiting.fetch_sub(1);
      while (waiting.load() != 0) std::this_thread::yield();
      for (std::size_t s = 0; s < systems.size(); ++s)
        got[t * systems.size() + s] = groebner::packed::modular_basis(systems[s], r);
      // FLINT keeps a per-thread pool of big integers until the thread hands it back.
      flint_cleanup();
    });
  for (std::thread& t : pool) t.join();
  for (std::size_t k = 0; k < got.size(); ++k) {
    const auto& want = exact[k % systems.size()];
    ASSERT_TRUE(got[k]);
    ASSERT_EQ(got[k]->size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ((*got[k])[i].exps, want[i].exps);
      EXPECT_EQ((*got[k])[i].coefs, want[i].coefs);
    }
  }
}

// Every monomial of degree d (or up to d) in n variables with a random
// coefficient: dense rows, the worst case of the matrix reduction.
groebner::packed::Poly dense_poly(std::mt19937& rng, const groebner::packed::Ring& r,
                                  std::uint32_t d, bool homogeneous) {
  std::uniform_int_distribution<int> coef(-9, 9);
  GbPoly p = GbPoly::constant(BigRat(), r.n);
  Exponents e(r.n, 0);
  auto walk = [&](auto&& self, std::size_t slot, std::uint32_t left) -> void {
    if (slot + 1 == r.n) {
      for (std::uint32_t last = homogeneous ? left : 0; last <= left; ++last) {
        e[slot] = last;
        if (const int c = coef(rng); c != 0) p = GbPoly::add(p, GbPoly::from_term(e, q(c, 3)));
      }
      return;
    }
    for (std::uint32_t k = 0; k <= left; ++k) {
      e[slot] = k;
      self(self, slot + 1, left - k);
    }
  };
  walk(walk, 0, d);
  p.n_vars = r.n;
  return groebner::packed::from_gb(p, r);
}

TEST(GroebnerMatrixReduction, DenseLiftIsTheRationalRun) {
  // Dense homogeneous systems through the lift (every order), and dense
  // inhomogeneous ones through the homogenized route: the rational run's
  // reduced basis, generators in its order.
  std::mt19937 rng(23);
  struct Case {
    MonomialOrder order;
    std::size_t n;
    std::vector<std::uint32_t> degrees;
    bool homogeneous;
  } cases[] = {
      {MonomialOrder::GRevLex, 4, {2, 2, 2, 2}, true},
      {MonomialOrder::GRevLex, 3, {2, 3, 3}, true},
      {MonomialOrder::GrLex, 3, {2, 2, 3}, true},
      {MonomialOrder::Lex, 3, {2, 2, 2}, true},
      {MonomialOrder::GRevLex, 3, {2, 2, 2}, false},
      {MonomialOrder::GRevLex, 4, {1, 2, 2}, false},
  };
  for (const Case& c : cases) {
    const groebner::packed::Ring r{c.n, c.order};
    for (int trial = 0; trial < 2; ++trial) {
      std::vector<groebner::packed::Poly> inputs;
      for (std::uint32_t d : c.degrees) inputs.push_back(dense_poly(rng, r, d, c.homogeneous));
      auto lifted = groebner::packed::modular_basis(inputs, r);
      ASSERT_TRUE(lifted);
      auto exact = groebner::packed::buchberger_rational(inputs, r);
      ASSERT_EQ(lifted->size(), exact.size());
      for (std::size_t i = 0; i < exact.size(); ++i) {
        EXPECT_EQ((*lifted)[i].exps, exact[i].exps);
        EXPECT_EQ((*lifted)[i].coefs, exact[i].coefs);
      }
    }
  }
}

TEST(GroebnerMatrixReduction, BasisModPrimeIsTheRationalBasisModPrime) {
  // The matrix kernel at one prime, homogeneous or not, against the rational
  // reduced basis (of the inputs without the repeated one) taken modulo the
  // same prime.
  std::mt19937 rng(29);
  const std::uint64_t p = groebner::packed::prime_below(std::uint64_t{1} << 31);
  for (MonomialOrder order : {MonomialOrder::Lex, MonomialOrder::GrLex, MonomialOrder::GRevLex}) {
    for (bool homogeneous : {true, false}) {
      const groebner::packed::Ring r{3, order};
      std::vector<groebner::packed::Poly> inputs;
      for (std::uint32_t d : {2u, 2u, 2u}) inputs.push_back(dense_poly(rng, r, d, homogeneous));
      auto exact = groebner::packed::buchberger_rational(inputs, r);
      std::sort(exact.begin(), exact.end(),
                [&](const auto& a, const auto& b) { return r.cmp(a.lm(), b.lm()) > 0; });
      // A scalar multiple of an input repeats a leading monomial, which the
      // reduced basis holds once.
      groebner::packed::Poly twice = inputs[0];
      for (BigRat& c : twice.coefs) c *= q(-3, 7);
      inputs.push_back(std::move(twice));
      auto f4 = groebner::packed::f4_mod(inputs, r, p);
      ASSERT_TRUE(f4);
      ASSERT_EQ(f4->size(), exact.size());
      for (std::size_t i = 0; i < exact.size(); ++i) {
        EXPECT_EQ((*f4)[i].exps, exact[i].exps);
        std::vector<std::uint64_t> want;
        for (const BigRat& c : exact[i].coefs) {
          const std::uint64_t num = mpz_fdiv_ui(mpq_numref(c.raw()), p);
          const std::uint64_t den = mpz_fdiv_ui(mpq_denref(c.raw()), p);
          want.push_back(groebner::packed::mul_mod(num, groebner::packed::inv_mod(den, p), p));
        }
        EXPECT_EQ((*f4)[i].coefs, want);
      }
    }
  }
}

TEST(GroebnerProof, SPairCheckAgreesWithRationalDivision) {
  // S-pairs and normal forms. Random monic sets (most are no Gröbner bases, so both answers occur)
  // and their reduced bases (every pair vanishes), with coefficients beyond
  // a machine word too: the check against the rational heap division.
  std::mt19937 rng(37);
  std::uniform_int_distribution<int> coef(-9, 9), expo(0, 2), count(2, 4);
  std::size_t vanished = 0, remained = 0;
  for (MonomialOrder order : {MonomialOrder::Lex, MonomialOrder::GRevLex}) {
    const groebner::packed::Ring r{3, order};
    for (int trial = 0; trial < 8; ++trial) {
      std::vector<groebner::packed::Poly> set;
      for (int k = count(rng); k > 0; --k) {
        GbPoly p = GbPoly::constant(BigRat(), 3);
        for (int t = count(rng); t > 0; --t) {
          BigRat c = q(coef(rng), 1 + trial);
          if (trial % 2 == 1) c *= BigRat(*BigInt::parse("18446744073709551629"));
          p = GbPoly::add(p, GbPoly::from_term({static_cast<std::uint32_t>(expo(rng)),
                                                static_cast<std::uint32_t>(expo(rng)),
                                                static_cast<std::uint32_t>(expo(rng))},
                                               c));
        }
        p.n_vars = 3;
        if (p.is_zero()) continue;
        auto packed = groebner::packed::from_gb(p, r);
        groebner::packed::make_monic(packed);
        set.push_back(std::move(packed));
      }
      // Reduced bases only of the small-coefficient sets: the rational run
      // on the others takes long.
      std::vector<std::vector<groebner::packed::Poly>> bases{set};
      if (trial % 2 == 0) bases.push_back(groebner::packed::buchberger_rational(set, r));
      for (const auto& basis : bases) {
        const groebner::packed::SPairCheck check(basis, r);
        std::vector<const groebner::packed::Poly*> divs;
        for (const auto& g : basis) divs.push_back(&g);
        for (std::size_t i = 0; i < basis.size(); ++i)
          for (std::size_t j = i + 1; j < basis.size(); ++j) {
            std::vector<std::uint32_t> lcm(r.words()), u(r.words()), v(r.words());
            groebner::packed::mono_lcm(basis[i].lm(), basis[j].lm(), lcm.data(), r.n);
            groebner::packed::mono_div(lcm.data(), basis[i].lm(), u.data(), r.words());
            groebner::packed::mono_div(lcm.data(), basis[j].lm(), v.data(), r.words());
            std::vector<groebner::packed::Summand> s;
            s.push_back({&basis[i], 1, u, q(1)});
            s.push_back({&basis[j], 1, v, q(-1)});
            const bool zero = groebner::packed::reduce(r, std::move(s), divs).empty();
            EXPECT_EQ(check.vanishes(i, j, lcm.data()), zero);
            ++(zero ? vanished : remained);
            // The normal form of the lcm: the remainder of the heap division.
            const groebner::packed::Poly unit{std::vector<std::uint32_t>(r.words(), 0), {q(1)}};
            std::vector<groebner::packed::Summand> m;
            m.push_back({&unit, 0, lcm, q(1)});
            const auto want = groebner::packed::reduce(r, std::move(m), divs);
            const auto got = check.normal_form(lcm.data());
            EXPECT_EQ(got.exps, want.exps);
            EXPECT_EQ(got.coefs, want.coefs);
          }
      }
    }
  }
  EXPECT_GT(vanished, 0U);
  EXPECT_GT(remained, 0U);
}

TEST(GroebnerProof, SPairCheckOnCoefficientsOfHundredsOfBits) {
  // Reduced bases of three quadrics in three unknowns with coefficients
  // beyond a machine word, whose own coefficients run to hundreds of bits
  // (the divisions leave the word path at once): every pair vanishes; with
  // one tail coefficient moved by one, the answers follow the rational heap
  // division pair by pair. Membership: the inputs reduce to zero, the inputs
  // plus one do not.
  std::mt19937 rng(53);
  std::uniform_int_distribution<int> coef(-9, 9);
  const BigRat big(*BigInt::parse("18446744073709551629"));
  std::size_t vanished = 0, remained = 0, wide = 0;
  for (MonomialOrder order : {MonomialOrder::GRevLex, MonomialOrder::Lex}) {
    const groebner::packed::Ring r{3, order};
    for (int trial = 0; trial < 3; ++trial) {
      std::vector<groebner::packed::Poly> inputs;
      for (int k = 0; k < 3; ++k) {
        GbPoly p = GbPoly::constant(q(coef(rng)) * big, 3);
        for (std::uint32_t a = 0; a <= 2; ++a)
          for (std::uint32_t b = 0; a + b <= 2; ++b)
            for (std::uint32_t c = 0; a + b + c <= 2; ++c)
              if (a + b + c > 0)
                p = GbPoly::add(p, GbPoly::from_term({a, b, c}, q(coef(rng), 1 + trial)));
        p.n_vars = 3;
        inputs.push_back(groebner::packed::from_gb(p, r));
      }
      const auto basis = groebner::packed::buchberger_rational(inputs, r);
      ASSERT_GT(basis.size(), 1U);
      for (const auto& g : basis)
        for (const BigRat& c : g.coefs)
          wide += mpz_sizeinbase(mpq_numref(c.raw()), 2) > 128 ? 1 : 0;
      auto moved = basis;
      moved.back().coefs.back() += q(1);
      const std::vector<groebner::packed::Poly>* sets[] = {&basis, &moved};
      for (const std::vector<groebner::packed::Poly>* set : sets) {
        const groebner::packed::SPairCheck check(*set, r);
        std::vector<const groebner::packed::Poly*> divs;
        for (const auto& g : *set) divs.push_back(&g);
        for (std::size_t i = 0; i < set->size(); ++i)
          for (std::size_t j = i + 1; j < set->size(); ++j) {
            const auto& f = (*set)[i];
            const auto& g = (*set)[j];
            std::vector<std::uint32_t> lcm(r.words()), u(r.words()), v(r.words());
            groebner::packed::mono_lcm(f.lm(), g.lm(), lcm.data(), r.n);
            groebner::packed::mono_div(lcm.data(), f.lm(), u.data(), r.words());
            groebner::packed::mono_div(lcm.data(), g.lm(), v.data(), r.words());
            std::vector<groebner::packed::Summand> s;
            s.push_back({&f, 1, u, q(1)});
            s.push_back({&g, 1, v, q(-1)});
            const bool zero = groebner::packed::reduce(r, std::move(s), divs).empty();
            EXPECT_EQ(check.vanishes(i, j, lcm.data()), zero) << i << " " << j;
            if (set == &basis) {
              EXPECT_TRUE(zero);
            }
            ++(zero ? vanished : remained);
          }
        if (set != &basis) continue;
        for (const auto& f : inputs) {
          EXPECT_TRUE(check.reduces_to_zero(f));
          auto off = f;
          off.coefs.back() += q(1);  // the constant term: the ideal holds no constant
          EXPECT_FALSE(check.reduces_to_zero(off));
        }
      }
    }
  }
  EXPECT_GT(wide, 0U);
  EXPECT_GT(vanished, 0U);
  EXPECT_GT(remained, 0U);
}

TEST(GroebnerProof, CriterionPairsDecideAsEveryPairDoes) {
  // The proof's pair set (one pair per new lcm) against Buchberger's
  // criterion on every pair: the reduced grevlex bases of cyclic-4 and
  // cyclic-5 (many equal lcms), each of them less one element, and random
  // monic sets in both orders, whose leading monomials of degree at most 2
  // in three variables often share lcms and coprime classes.
  std::size_t groebner = 0, not_groebner = 0;
  auto decide = [&](const std::vector<groebner::packed::Poly>& basis,
                    const groebner::packed::Ring& r) {
    const groebner::packed::SPairCheck check(basis, r);
    bool every = true;
    for (std::size_t i = 0; i < basis.size() && every; ++i)
      for (std::size_t j = i + 1; j < basis.size() && every; ++j) {
        std::vector<std::uint32_t> lcm(r.words());
        groebner::packed::mono_lcm(basis[i].lm(), basis[j].lm(), lcm.data(), r.n);
        every = check.vanishes(i, j, lcm.data());
      }
    EXPECT_EQ(groebner::packed::detail::is_groebner(basis, r, check), every) << basis.size();
    ++(every ? groebner : not_groebner);
  };
  for (std::uint64_t n : {4u, 5u}) {
    const groebner::packed::Ring r{n, MonomialOrder::GRevLex};
    std::vector<groebner::packed::Poly> inputs;
    for (const GbPoly& p : cyclic(n)) inputs.push_back(groebner::packed::from_gb(p, r));
    auto reduced = groebner::packed::modular_basis(inputs, r);
    ASSERT_TRUE(reduced.has_value());
    decide(*reduced, r);
    for (std::size_t drop = 0; drop < reduced->size(); ++drop) {
      auto less = *reduced;
      less.erase(less.begin() + static_cast<std::ptrdiff_t>(drop));
      decide(less, r);
    }
  }
  std::mt19937 rng(41);
  std::uniform_int_distribution<int> coef(-5, 5), expo(0, 2), count(1, 3), size(3, 7);
  for (MonomialOrder order : {MonomialOrder::Lex, MonomialOrder::GRevLex}) {
    const groebner::packed::Ring r{3, order};
    for (int trial = 0; trial < 60; ++trial) {
      std::vector<groebner::packed::Poly> set;
      for (int k = size(rng); k > 0; --k) {
        GbPoly p = GbPoly::constant(BigRat(), 3);
        for (int t = count(rng); t > 0; --t)
          p = GbPoly::add(p, GbPoly::from_term({static_cast<std::uint32_t>(expo(rng)),
                                                static_cast<std::uint32_t>(expo(rng)),
                                                static_cast<std::uint32_t>(expo(rng))},
                                               q(coef(rng), 1 + trial % 3)));
        p.n_vars = 3;
        if (p.is_zero()) continue;
        auto packed = groebner::packed::from_gb(p, r);
        groebner::packed::make_monic(packed);
        set.push_back(std::move(packed));
      }
      if (!set.empty()) decide(set, r);
    }
  }
  EXPECT_GT(groebner, 2U);
  EXPECT_GT(not_groebner, 30U);
}

TEST(GroebnerProof, WordDivisionAgreesWithRationalDivision) {
  // Integer monic sets, whose divisions run on machine words: with small
  // coefficients throughout, and with coefficients near 2^61, where the sums
  // outgrow a word partway and the division continues over the rationals.
  // Both the S-pair answer and the reduction of a polynomial of the ideal
  // (or off it) against the rational heap division.
  std::mt19937 rng(41);
  std::uniform_int_distribution<int> coef(-9, 9), expo(0, 2), count(2, 4);
  std::size_t vanished = 0, remained = 0;
  for (const long scale : {1L, 1L << 20, (1L << 61) / 9}) {
    for (MonomialOrder order : {MonomialOrder::Lex, MonomialOrder::GRevLex}) {
      const groebner::packed::Ring r{3, order};
      for (int trial = 0; trial < 6; ++trial) {
        std::vector<groebner::packed::Poly> set;
        for (int k = count(rng); k > 0; --k) {
          GbPoly p = GbPoly::from_term({static_cast<std::uint32_t>(expo(rng)) + 1,
                                        static_cast<std::uint32_t>(expo(rng)),
                                        static_cast<std::uint32_t>(expo(rng))},
                                       q(1));
          for (int t = count(rng); t > 0; --t)
            p = GbPoly::add(p, GbPoly::from_term({0, static_cast<std::uint32_t>(expo(rng)),
                                                  static_cast<std::uint32_t>(expo(rng))},
                                                 q(coef(rng) * scale)));
          p.n_vars = 3;
          auto packed = groebner::packed::from_gb(p, r);
          if (packed.coefs.front() != q(1)) continue;  // a tail term overtook the lead
          set.push_back(std::move(packed));
        }
        if (set.empty()) continue;
        // Two multiples of one monic h by factors with coprime leads: their
        // S-pair vanishes, its sums cancelling term by term.
        GbPoly h = GbPoly::from_term({0, 0, 2}, q(1));
        for (std::uint32_t e : {0u, 1u})
          h = GbPoly::add(h, GbPoly::from_term({0, 0, e}, q(coef(rng) * scale)));
        h.n_vars = 3;
        const std::vector<groebner::packed::Poly> multiples = {
            groebner::packed::from_gb(
                GbPoly::mul(GbPoly::add(GbPoly::from_term({1, 0, 0}, q(1)),
                                        GbPoly::from_term({0, 0, 1}, q(coef(rng)))),
                            h),
                r),
            groebner::packed::from_gb(
                GbPoly::mul(GbPoly::add(GbPoly::from_term({0, 1, 0}, q(1)),
                                        GbPoly::from_term({0, 0, 0}, q(coef(rng)))),
                            h),
                r)};
        {
          const std::size_t i = 0, j = 1;
          const groebner::packed::SPairCheck pair_check(multiples, r);
          std::vector<const groebner::packed::Poly*> pair_divs{&multiples[0], &multiples[1]};
          std::vector<std::uint32_t> lcm(r.words()), u(r.words()), v(r.words());
          groebner::packed::mono_lcm(multiples[i].lm(), multiples[j].lm(), lcm.data(), r.n);
          groebner::packed::mono_div(lcm.data(), multiples[i].lm(), u.data(), r.words());
          groebner::packed::mono_div(lcm.data(), multiples[j].lm(), v.data(), r.words());
          std::vector<groebner::packed::Summand> s;
          s.push_back({&multiples[i], 1, u, q(1)});
          s.push_back({&multiples[j], 1, v, q(-1)});
          const bool zero = groebner::packed::reduce(r, std::move(s), pair_divs).empty();
          EXPECT_EQ(pair_check.vanishes(i, j, lcm.data()), zero);
          ++(zero ? vanished : remained);
        }
        const groebner::packed::SPairCheck check(set, r);
        std::vector<const groebner::packed::Poly*> divs;
        for (const auto& g : set) divs.push_back(&g);
        auto rational = [&](std::vector<groebner::packed::Summand> s) {
          return groebner::packed::reduce(r, std::move(s), divs).empty();
        };
        for (std::size_t i = 0; i < set.size(); ++i)
          for (std::size_t j = i + 1; j < set.size(); ++j) {
            std::vector<std::uint32_t> lcm(r.words()), u(r.words()), v(r.words());
            groebner::packed::mono_lcm(set[i].lm(), set[j].lm(), lcm.data(), r.n);
            groebner::packed::mono_div(lcm.data(), set[i].lm(), u.data(), r.words());
            groebner::packed::mono_div(lcm.data(), set[j].lm(), v.data(), r.words());
            std::vector<groebner::packed::Summand> s;
            s.push_back({&set[i], 1, u, q(1)});
            s.push_back({&set[j], 1, v, q(-1)});
            const bool zero = rational(std::move(s));
            EXPECT_EQ(check.vanishes(i, j, lcm.data()), zero);
            ++(zero ? vanished : remained);
            // u·set[i] + 3·v·set[j] lies in the ideal; adding 1 puts it off
            // (for a set without a constant) or keeps it in.
            for (const bool shifted : {false, true}) {
              groebner::packed::Poly f = groebner::packed::sub_mul(
                  r, groebner::packed::sub_mul(r, {}, q(-1), u.data(), set[i]), q(-3), v.data(),
                  set[j]);
              if (shifted)
                f = groebner::packed::sub_mul(r, f, q(-1),
                                              std::vector<std::uint32_t>(r.words(), 0).data(),
                                              {std::vector<std::uint32_t>(r.words(), 0), {q(1)}});
              std::vector<groebner::packed::Summand> whole;
              whole.push_back({&f, 0, std::vector<std::uint32_t>(r.words(), 0), q(1)});
              EXPECT_EQ(check.reduces_to_zero(f), rational(std::move(whole)));
            }
          }
      }
    }
  }
  EXPECT_GT(vanished, 0U);
  EXPECT_GT(remained, 0U);
}

TEST(GroebnerMatrixReduction, StepLimitStopsTheKernel) {
  std::mt19937 rng(31);
  const groebner::packed::Ring r{4, MonomialOrder::GRevLex};
  std::vector<groebner::packed::Poly> inputs;
  for (std::uint32_t d : {3u, 3u, 3u, 3u}) inputs.push_back(dense_poly(rng, r, d, true));
  budget::Guard guard(Budget{std::nullopt, 50, std::nullopt});
  auto stopped = budget::catch_stop([&] { return groebner::packed::f4_mod(inputs, r, 65521); });
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(std::holds_alternative<BudgetError::StepLimit>(stopped.error().variant()));
}

// The two largest primes below 2^31, the first ones the modular route takes.
long first_primes_product() {
  auto prime = [](long n) {
    for (long d = 2; d * d <= n; ++d)
      if (n % d == 0) return false;
    return true;
  };
  long p = (1L << 31) - 1, product = 1;
  for (int found = 0; found < 2;) {
    --p;
    if (prime(p)) {
      product *= p;
      ++found;
    }
  }
  return product;
}

TEST(GroebnerBuchberger, UnluckyPrimesDoNotReachTheResult) {
  // x - y, x^2 + (N-1) y^2 - (N+1) y + 1 with N the product of the first two
  // primes: modulo both the ideal reads <x - 1, y - 1>, which agrees at the
  // second prime and contains both inputs over Q, yet the ideal has the two
  // points y = 1 and y = 1/N.
  const long n = first_primes_product();
  GbPoly f1 = poly({{1, {1, 0}}, {-1, {0, 1}}});
  GbPoly f2 = poly({{1, {2, 0}}, {1, {0, 0}}});
  f2 = GbPoly::add(f2, GbPoly::from_term({0, 2}, q(n - 1)));
  f2 = GbPoly::add(f2, GbPoly::from_term({0, 1}, -q(n + 1)));
  f2.n_vars = 2;
  const std::vector<GbPoly> wrong = {poly({{1, {1, 0}}, {-1, {0, 0}}}),
                                     poly({{1, {0, 1}}, {-1, {0, 0}}})};
  ASSERT_TRUE(groebner::reduce(f1, wrong, MonomialOrder::Lex).is_zero());
  ASSERT_TRUE(groebner::reduce(f2, wrong, MonomialOrder::Lex).is_zero());
  for (MonomialOrder order : {MonomialOrder::Lex, MonomialOrder::GRevLex}) {
    const groebner::packed::Ring r{2, order};
    // Lex refuses the lift; grevlex lifts the homogenized system.
    auto lifted = groebner::packed::modular_basis(
        {groebner::packed::from_gb(f1, r), groebner::packed::from_gb(f2, r)}, r);
    EXPECT_EQ(lifted.has_value(), order == MonomialOrder::GRevLex);
    if (lifted) {
      ASSERT_EQ(lifted->size(), 2U);
      EXPECT_EQ(groebner::packed::to_gb((*lifted)[1], r).terms.size(), 3U);
    }
    auto b = buchberger::groebner_basis({f1, f2}, order);
    GbPoly univariate = poly({{1, {0, 2}}}), nx = poly({{1, {1, 0}}});
    univariate = GbPoly::add(univariate, GbPoly::from_term({0, 1}, -q(n + 1) / q(n)));
    univariate = GbPoly::add(univariate, GbPoly::from_term({0, 0}, q(1) / q(n)));
    univariate.n_vars = 2;
    // x - y and (y - 1)(y - 1/N), in x and y for grevlex as well.
    ASSERT_EQ(b.size(), 2U);
    EXPECT_EQ(b[0], f1);
    EXPECT_EQ(b[1], univariate);
  }
  // In grlex over three variables (z - 1 added) the lift <x - 1, y - 1, z - 1>
  // passes its own proof but not the membership check by the grevlex basis:
  // the route declines and the rational run keeps both points.
  {
    const groebner::packed::Ring r{3, MonomialOrder::GrLex};
    auto widen = [](GbPoly p) {
      GbPoly out = GbPoly::constant(BigRat(), 3);
      for (const auto& [e, c] : p.terms) out.terms.emplace(Exponents{e[0], e[1], 0}, c);
      out.n_vars = 3;
      return out;
    };
    const GbPoly f3 = poly({{1, {0, 0, 1}}, {-1, {0, 0, 0}}}, 3);
    const std::vector<GbPoly> in = {widen(f1), widen(f2), f3};
    std::vector<groebner::packed::Poly> packed_in;
    for (const GbPoly& p : in) packed_in.push_back(groebner::packed::from_gb(p, r));
    EXPECT_FALSE(groebner::packed::modular_basis(packed_in, r).has_value());
    auto b = buchberger::groebner_basis(in, MonomialOrder::GrLex);
    auto exact = groebner::packed::buchberger_rational(packed_in, r);
    ASSERT_EQ(b.size(), 3U);
    ASSERT_EQ(exact.size(), 3U);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(groebner::packed::from_gb(b[i], r).coefs, exact[i].coefs);
    EXPECT_EQ(b[2].terms.size(), 3U);  // (y - 1)(y - 1/N)
  }
  // The homogenized system goes through the modular route and keeps both
  // points at infinity apart: its basis is the rational run's.
  const groebner::packed::Ring r3{3, MonomialOrder::GRevLex};
  GbPoly h2 = GbPoly::add(poly({{1, {2, 0, 0}}, {1, {0, 0, 2}}}, 3),
                          GbPoly::from_term({0, 2, 0}, q(n - 1)));
  h2 = GbPoly::add(h2, GbPoly::from_term({0, 1, 1}, -q(n + 1)));
  h2.n_vars = 3;
  const std::vector<groebner::packed::Poly> hom = {
      groebner::packed::from_gb(poly({{1, {1, 0, 0}}, {-1, {0, 1, 0}}}, 3), r3),
      groebner::packed::from_gb(h2, r3)};
  auto lifted = groebner::packed::modular_basis(hom, r3);
  auto exact = groebner::packed::buchberger_rational(hom, r3);
  ASSERT_TRUE(lifted);
  ASSERT_EQ(lifted->size(), exact.size());
  for (std::size_t i = 0; i < exact.size(); ++i) EXPECT_EQ((*lifted)[i].coefs, exact[i].coefs);
}

TEST(GroebnerDivision, ExponentMaskPassesEveryDivisor) {
  // The divisor searches skip d for m when d's exponent mask is not within
  // m's: that must never skip a divisor, and with several bits per variable
  // it skips a non-divisor that divmask lets through. Random monomials in
  // rings of 1 to 70 variables (one bit per variable past 64).
  std::mt19937 rng(7);
  for (std::size_t n : {1, 2, 5, 6, 16, 17, 64, 65, 70}) {
    std::uniform_int_distribution<std::uint32_t> exp(0, n > 8 ? 3 : 40);
    auto mono = [&] {
      std::vector<std::uint32_t> m(n + 1, 0);
      for (std::size_t i = 1; i <= n; ++i) m[0] += (m[i] = exp(rng));
      return m;
    };
    for (int k = 0; k < 400; ++k) {
      auto d = mono(), u = mono(), m = mono();
      std::vector<std::uint32_t> du(n + 1);
      groebner::packed::mono_mul(d.data(), u.data(), du.data(), n + 1);
      for (const auto& multiple : {du, m}) {
        const bool divides = groebner::packed::Ring::divides(d.data(), multiple.data(), n);
        const bool passes = (groebner::packed::exp_mask(d.data(), n) &
                             ~groebner::packed::exp_mask(multiple.data(), n)) == 0;
        if (divides) {
          EXPECT_TRUE(passes) << n;
        }
      }
    }
  }
  // x² does not divide x·y, which divmask cannot tell.
  const std::uint32_t x2[] = {2, 2, 0}, xy[] = {2, 1, 1};
  EXPECT_EQ(groebner::packed::divmask(x2, 2) & ~groebner::packed::divmask(xy, 2), 0u);
  EXPECT_NE(groebner::packed::exp_mask(x2, 2) & ~groebner::packed::exp_mask(xy, 2), 0u);
}

TEST(GroebnerLift, ReciprocalReductionIsTheRemainder) {
  // Reducer(p)(a) is a mod p for every a below 2^62, and inv_mod inverts,
  // for primes from the smallest to the largest the runs take.
  std::mt19937_64 rng(11);
  for (std::uint64_t p : {std::uint64_t{2}, std::uint64_t{3}, std::uint64_t{65521},
                          groebner::packed::prime_below(std::uint64_t{1} << 31)}) {
    const groebner::packed::Reducer mod(p);
    const std::uint64_t edges[] = {0, 1, p - 1, p, p + 1, p * p - 1, p * p,
                                   (std::uint64_t{1} << 62) - 1};
    for (std::uint64_t a : edges) EXPECT_EQ(mod(a), a % p) << a << " mod " << p;
    for (int k = 0; k < 2000; ++k) {
      const std::uint64_t a = rng() >> 2;
      ASSERT_EQ(mod(a), a % p) << a << " mod " << p;
      const std::uint64_t b = a % p;
      if (b != 0) {
        ASSERT_EQ(b * groebner::packed::inv_mod(b, p) % p, 1u) << b << " mod " << p;
      }
    }
  }
}

TEST(GroebnerLift, RationalReconstructionAgainstSearch) {
  // m = 1009·1013, bound ⌊√((m − 1)/2)⌋ = 714: every residue in a stretch is
  // checked against the search over all denominators up to the bound.
  const long m = 1009L * 1013L, bound = 714;
  const BigInt mb(m);
  for (long a = 0; a < m; a += 97) {
    std::optional<std::pair<long, long>> want;
    for (long d = 1; d <= bound && !want; ++d) {
      long n = a * d % m;
      if (n > m / 2) n -= m;
      if (std::abs(n) <= bound && std::gcd(n, d) == 1) want = {n, d};
    }
    auto got = groebner::packed::rational_reconstruct(BigInt(a), mb);
    ASSERT_EQ(got.has_value(), want.has_value()) << a;
    if (want) {
      EXPECT_EQ(*got, q(want->first, want->second)) << a;
    }
  }
  // A product of large primes: fractions at the bound come back, one past it
  // does not; residues out of [0, m) are read modulo m.
  BigInt big(1);
  for (std::uint64_t p = groebner::packed::prime_below(std::uint64_t{1} << 31), k = 0; k < 40;
       p = groebner::packed::prime_below(p), ++k)
    big = big * BigInt(static_cast<long>(p));
  BigInt half, root;
  mpz_fdiv_q_2exp(half.raw(), big.raw(), 1);
  mpz_sqrt(root.raw(), half.raw());
  auto residue = [&](const BigInt& n, const BigInt& d) {
    BigInt inv, a;
    mpz_invert(inv.raw(), d.raw(), big.raw());
    mpz_mul(a.raw(), n.raw(), inv.raw());
    mpz_mod(a.raw(), a.raw(), big.raw());
    return a;
  };
  const BigInt d = root - BigInt(1), n = -root;
  ASSERT_EQ(BigRat(n, d).den(), d);  // coprime: consecutive integers
  auto at_bound = groebner::packed::rational_reconstruct(residue(n, d), big);
  ASSERT_TRUE(at_bound);
  EXPECT_EQ(*at_bound, BigRat(n, d));
  const BigInt over = root + BigInt(1);
  auto past = groebner::packed::rational_reconstruct(residue(over, BigInt(1)), big);
  EXPECT_FALSE(past);
  auto shifted = groebner::packed::rational_reconstruct(residue(n, d) + big, big);
  ASSERT_TRUE(shifted);
  EXPECT_EQ(*shifted, BigRat(n, d));
}

TEST(GroebnerFglm, WalkAndGivingUp) {
  // grevlex [y^2 - 1, x - y] over (x, y): normal set [1, y], lex [y^2 - 1, x - y].
  const std::vector<GbPoly> gb = {poly({{1, {0, 2}}, {-1, {0, 0}}}),
                                  poly({{1, {1, 0}}, {-1, {0, 1}}})};
  EXPECT_EQ(fglm::normal_set(gb, 2), (std::vector<Exponents>{{0, 0}, {0, 1}}));
  auto lex = fglm::convert(gb, 2);
  ASSERT_TRUE(lex);
  EXPECT_EQ(*lex, gb);
  EXPECT_FALSE(groebner::is_zero_dimensional(
      std::vector<GbPoly>{poly({{1, {2, 0}}, {-1, {0, 0}}}), poly({{1, {1, 1}}})}, 2));
  EXPECT_FALSE(groebner::is_zero_dimensional({}, 2));
  EXPECT_TRUE(groebner::is_zero_dimensional({}, 0));
  // A standard monomial of degree 50 makes the conversion give up.
  const std::vector<GbPoly> deep = {poly({{1, {1, 0}}, {-1, {0, 1}}}), poly({{1, {0, 51}}})};
  EXPECT_FALSE(fglm::convert(deep, 2));
  // The whole ring: the single polynomial 1.
  EXPECT_EQ(fglm::convert(std::vector<GbPoly>{poly({{1, {0, 0}}})}, 2),
            (std::vector<GbPoly>{poly({{1, {0, 0}}})}));
}

TEST(GroebnerFglm, ModularWalkGivesTheLexBasis) {
  // Zero-dimensional systems whose lex bases carry large fractions; the lifted
  // walk must give the lex Buchberger basis, ascending by leading monomial as
  // the walk finds its elements.
  auto p3 = [](std::initializer_list<std::pair<long, Exponents>> rows) { return poly(rows, 3); };
  const std::vector<std::vector<GbPoly>> systems = {
      {p3({{1, {2, 0, 0}}, {3, {0, 1, 0}}, {-7, {0, 0, 1}}, {-1, {0, 0, 0}}}),
       p3({{5, {0, 2, 0}}, {-2, {1, 0, 0}}, {1, {0, 0, 0}}}),
       p3({{1, {0, 0, 3}}, {11, {1, 1, 0}}, {-4, {0, 0, 0}}})},
      {p3({{1, {1, 1, 0}}, {-13, {0, 0, 1}}, {2, {0, 0, 0}}}),
       p3({{3, {2, 0, 0}}, {1, {0, 1, 1}}, {-9, {0, 0, 0}}}),
       p3({{1, {0, 2, 0}}, {-1, {0, 0, 2}}, {5, {1, 0, 0}}})},
      // A double component: the lex basis is not in shape position, so the
      // walk multiplies by every variable and its staircase is no chain.
      {p3({{1, {2, 0, 0}}, {3, {0, 1, 0}}, {-7, {0, 0, 1}}}),
       p3({{1, {0, 2, 0}}, {-4, {0, 1, 1}}, {4, {0, 0, 2}}}),
       p3({{1, {0, 0, 3}}, {-5, {0, 0, 1}}, {1, {0, 0, 0}}})},
  };
  for (const auto& sys : systems) {
    const auto grevlex = buchberger::groebner_basis(sys, MonomialOrder::GRevLex);
    auto normal = fglm::normal_set(grevlex, 3);
    ASSERT_TRUE(normal);
    auto lifted = fglm::convert_modular(grevlex, *normal, 3);
    ASSERT_TRUE(lifted);
    auto want = buchberger::groebner_basis(sys, MonomialOrder::Lex);
    std::sort(want.begin(), want.end(), [](const GbPoly& a, const GbPoly& b) {
      return monomial_order::compare(MonomialOrder::Lex,
                                     *GbPoly::leading_monomial(a, MonomialOrder::Lex),
                                     *GbPoly::leading_monomial(b, MonomialOrder::Lex)) < 0;
    });
    EXPECT_EQ(*lifted, want);
  }
}

namespace {
std::vector<GbPoly> lex_sorted(std::vector<GbPoly> b) {
  std::sort(b.begin(), b.end(), [](const GbPoly& x, const GbPoly& y) {
    return monomial_order::compare(MonomialOrder::Lex,
                                   *GbPoly::leading_monomial(x, MonomialOrder::Lex),
                                   *GbPoly::leading_monomial(y, MonomialOrder::Lex)) < 0;
  });
  return b;
}
}  // namespace

TEST(GroebnerWalk, CurvesToLex) {
  auto p3 = [](std::initializer_list<std::pair<long, Exponents>> rows) { return poly(rows, 3); };
  auto p4 = [](std::initializer_list<std::pair<long, Exponents>> rows) { return poly(rows, 4); };
  // The twisted cubic (y - x^2, z - x^3) over x > y > z: grevlex
  // [x^2 - y, xy - z, y^2 - xz]; lex has y^3 - z^2 = y·(y^2 - xz) + z·(xy - z)
  // besides, and xz - y^2 now leads with xz.
  const std::vector<GbPoly> cubic = {p3({{1, {0, 1, 0}}, {-1, {2, 0, 0}}}),
                                     p3({{1, {0, 0, 1}}, {-1, {3, 0, 0}}})};
  const auto grevlex = buchberger::groebner_basis(cubic, MonomialOrder::GRevLex);
  EXPECT_FALSE(groebner::is_zero_dimensional(grevlex, 3));
  auto lex = walk::from_grevlex(grevlex, 3, MonomialOrder::Lex);
  ASSERT_TRUE(lex);
  EXPECT_EQ(*lex, (std::vector<GbPoly>{p3({{1, {0, 3, 0}}, {-1, {0, 0, 2}}}),
                                       p3({{1, {1, 0, 1}}, {-1, {0, 2, 0}}}),
                                       p3({{1, {1, 1, 0}}, {-1, {0, 0, 1}}}),
                                       p3({{1, {2, 0, 0}}, {-1, {0, 1, 0}}})}));
  // Curves and surfaces in four unknowns whose lex bases reach degree 19:
  // the walk gives lex Buchberger's basis, ascending by leading monomial.
  const std::vector<std::vector<GbPoly>> systems = {
      {p4({{1, {1, 1, 0, 0}}, {-1, {0, 0, 1, 1}}}),
       p4({{1, {3, 0, 0, 0}}, {-1, {0, 1, 0, 2}}, {1, {0, 0, 1, 0}}}),
       p4({{1, {0, 2, 1, 0}}, {-1, {1, 0, 0, 1}}})},
      {p4({{2, {2, 0, 0, 0}}, {3, {0, 1, 1, 0}}, {-1, {0, 0, 0, 0}}}),
       p4({{1, {1, 1, 1, 0}}, {-5, {0, 0, 0, 1}}})},
      {p4({{1, {0, 3, 0, 0}}, {-2, {1, 0, 1, 1}}, {7, {0, 0, 2, 0}}}),
       p4({{3, {1, 2, 0, 0}}, {1, {0, 0, 0, 3}}, {-1, {1, 0, 0, 0}}})},
  };
  for (const auto& sys : systems) {
    const auto start = buchberger::groebner_basis(sys, MonomialOrder::GRevLex);
    ASSERT_FALSE(groebner::is_zero_dimensional(start, 4));
    auto walked = walk::from_grevlex(start, 4, MonomialOrder::Lex);
    ASSERT_TRUE(walked);
    EXPECT_EQ(*walked, lex_sorted(buchberger::groebner_basis(sys, MonomialOrder::Lex)));
  }
  // The unit ideal and a single variable are left to the caller.
  EXPECT_FALSE(walk::from_grevlex(std::vector<GbPoly>{}, 3, MonomialOrder::Lex));
  EXPECT_FALSE(
      walk::from_grevlex(std::vector<GbPoly>{poly({{1, {1}}}, 1)}, 1, MonomialOrder::Lex));
}

TEST(GroebnerWalk, GrlexThroughGrevlexInGenerationOrder) {
  // Inhomogeneous grlex input goes through the grevlex basis and the walk;
  // the generators come in the rational run's order, with its coefficients.
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> coef(-9, 9), expo(0, 2), count(2, 4);
  const groebner::packed::Ring r{3, MonomialOrder::GrLex};
  for (int trial = 0; trial < 12; ++trial) {
    std::vector<GbPoly> sys;
    for (int k = count(rng); k > 0; --k) {
      GbPoly p = GbPoly::constant(q(coef(rng)), 3);
      for (int t = count(rng); t > 0; --t)
        p = GbPoly::add(p, GbPoly::from_term({static_cast<std::uint32_t>(expo(rng)),
                                              static_cast<std::uint32_t>(expo(rng)),
                                              static_cast<std::uint32_t>(expo(rng))},
                                             q(coef(rng), 1 + trial % 3)));
      p.n_vars = 3;
      sys.push_back(p);
    }
    std::vector<groebner::packed::Poly> packed;
    for (const GbPoly& p : sys) packed.push_back(groebner::packed::from_gb(p, r));
    std::vector<GbPoly> exact;
    for (const auto& p : groebner::packed::buchberger_rational(packed, r))
      exact.push_back(groebner::packed::to_gb(p, r));
    EXPECT_EQ(buchberger::groebner_basis(sys, MonomialOrder::GrLex), exact) << trial;
  }
  // Found by the fuzzer: the rational run chains pairs of falling sugar, each
  // new element from the last two, its coefficients doubling (past 10^5
  // digits before a minute is out); F5 gives the same basis at once.
  auto p4 = [](std::initializer_list<std::pair<long, Exponents>> rows) { return poly(rows, 4); };
  const std::vector<GbPoly> chain = {
      p4({{1, {0, 0, 0, 0}}, {-1, {0, 0, 0, 2}}, {3, {0, 0, 1, 1}}, {4, {0, 0, 2, 1}}}),
      p4({{-1, {0, 0, 0, 0}}, {-2, {0, 0, 0, 2}}, {-4, {0, 1, 0, 1}}, {-3, {1, 0, 0, 0}}}),
      p4({{-4, {0, 1, 1, 0}}, {1, {0, 2, 1, 0}}}),
      p4({{-4, {0, 0, 1, 1}}, {5, {0, 1, 1, 0}}, {1, {1, 0, 0, 1}}}),
      p4({{4, {0, 0, 2, 1}}, {4, {1, 1, 1, 0}}})};
  auto b = buchberger::groebner_basis(chain, MonomialOrder::GrLex);
  auto f = f5::groebner_basis(chain, MonomialOrder::GrLex);
  EXPECT_EQ(b.size(), 4u);
  std::sort(b.begin(), b.end(), [](const GbPoly& x, const GbPoly& y) { return x.terms < y.terms; });
  std::sort(f.begin(), f.end(), [](const GbPoly& x, const GbPoly& y) { return x.terms < y.terms; });
  EXPECT_EQ(b, f);
}

TEST(GroebnerF5, SignatureOrderAndResult) {
  using f5::Signature;
  EXPECT_TRUE(f5::compare(Signature{{0, 1}, 5}, Signature{{1, 0}, 0}) < 0);
  EXPECT_TRUE(f5::compare(Signature{{1, 0}, 0}, Signature{{1, 0}, 1}) < 0);
  // [x y - 1, y^2 - 1] under lex, zero polynomials between them shifting
  // only the signature indices: [y^2 - 1, x - y].
  auto b = f5::groebner_basis({poly({{1, {1, 1}}, {-1, {0, 0}}}), GbPoly::constant(BigRat(), 2),
                               poly({{1, {0, 2}}, {-1, {0, 0}}})},
                              MonomialOrder::Lex);
  EXPECT_EQ(b, (std::vector<GbPoly>{poly({{1, {0, 2}}, {-1, {0, 0}}}),
                                    poly({{1, {1, 0}}, {-1, {0, 1}}})}));
}

TEST(GroebnerBudget, StepLimitStopsBuchberger) {
  // cyclic-5 needs far more than ten polls.
  const std::vector<GbPoly> cyc = cyclic(5);
  budget::Guard guard(Budget{std::nullopt, 10, std::nullopt});
  auto r =
      budget::catch_stop([&] { return buchberger::groebner_basis(cyc, MonomialOrder::GRevLex); });
  ASSERT_FALSE(r);
  EXPECT_TRUE(std::holds_alternative<BudgetError::StepLimit>(r.error().variant()));
}

TEST(GroebnerBudget, StoppedRoutesLeaveTheSpareCoreHelperServing) {
  // cyclic-5 is inhomogeneous: its grevlex route may hand the run that gives
  // the generation order to the spare-core helper, here at once rather than
  // past the route's first 20 ms, which cyclic-5 does not reach. Routes
  // stopped at many points (before, during and after that run) must leave
  // the helper able to serve the next route, whose result is still the
  // rational run's.
  struct OfferAtOnce {
    std::chrono::nanoseconds before =
        groebner::packed::set_spare_core_offer_after(std::chrono::nanoseconds(0));
    ~OfferAtOnce() { groebner::packed::set_spare_core_offer_after(before); }
  } offer_at_once;
  const std::uint64_t n = 5;
  const groebner::packed::Ring r{n, MonomialOrder::GRevLex};
  std::vector<groebner::packed::Poly> cyc;
  for (const GbPoly& f : cyclic(n)) cyc.push_back(groebner::packed::from_gb(f, r));
  const auto exact = groebner::packed::buchberger_rational(cyc, r);
  auto expect_exact = [&](const std::vector<groebner::packed::Poly>& got) {
    ASSERT_EQ(got.size(), exact.size());
    for (std::size_t i = 0; i < exact.size(); ++i) {
      EXPECT_EQ(got[i].exps, exact[i].exps);
      EXPECT_EQ(got[i].coefs, exact[i].coefs);
    }
  };
  int stopped = 0;
  for (std::uint64_t steps : {3, 30, 100, 300, 1000, 3000, 10000, 30000, 100000}) {
    {
      budget::Guard guard(Budget{std::nullopt, steps, std::nullopt});
      auto got = budget::catch_stop([&] { return groebner::packed::modular_basis(cyc, r); });
      if (!got) ++stopped;
      else if (*got) expect_exact(**got);
    }
    auto after = groebner::packed::modular_basis(cyc, r);
    ASSERT_TRUE(after);
    expect_exact(*after);
  }
  EXPECT_GT(stopped, 0);
}

TEST(GroebnerBudget, RoutesStoppedMidWayLeaveNoWorkBehind) {
  // cyclic-6 is inhomogeneous and long enough for its grevlex route to hand
  // its generation-order run to the pool (at once here) and to be stopped
  // while that run may be queued, running or done: by cancellation from
  // another thread after a while, or by a step limit. Every stop reaches the
  // caller as a stop, and the process ends right after the last one, so
  // that a task of a stopped route still queued or running at exit shows
  // (as a leak or a race in the sanitizer builds).
  struct OfferAtOnce {
    std::chrono::nanoseconds before =
        groebner::packed::set_spare_core_offer_after(std::chrono::nanoseconds(0));
    ~OfferAtOnce() { groebner::packed::set_spare_core_offer_after(before); }
  } offer_at_once;
  const std::uint64_t n = 6;
  const groebner::packed::Ring r{n, MonomialOrder::GRevLex};
  std::vector<groebner::packed::Poly> cyc;
  for (const GbPoly& f : cyclic(n)) cyc.push_back(groebner::packed::from_gb(f, r));
  auto route = [&] { return groebner::packed::modular_basis(cyc, r); };
  int cancelled = 0, limited = 0;
  for (int after_us : {200, 1000, 3000, 10000, 30000}) {
    std::thread watchdog([after_us] {
      std::this_thread::sleep_for(std::chrono::microseconds(after_us));
      budget::request_cancel();
    });
    auto got = budget::catch_stop(route);
    watchdog.join();
    budget::clear_cancel();
    if (!got) {
      EXPECT_TRUE(std::holds_alternative<BudgetError::Cancelled>(got.error().variant()));
      ++cancelled;
    }
  }
  for (std::uint64_t steps : {2000, 20000, 200000}) {
    budget::Guard guard(Budget{std::nullopt, steps, std::nullopt});
    auto got = budget::catch_stop(route);
    if (!got) {
      EXPECT_TRUE(std::holds_alternative<BudgetError::StepLimit>(got.error().variant()));
      ++limited;
    }
  }
  EXPECT_GT(cancelled, 0);
  EXPECT_GT(limited, 0);
}

TEST(SolverViews, ExactConversions) {
  ExprPool pool;
  auto pw = [&](long b, long e) { return pool.pow(pool.integer_i64(b), pool.integer_i64(e)); };
  EXPECT_FALSE(solver::expr_to_rational(pw(0, -1), pool));
  EXPECT_EQ(solver::expr_to_rational(pw(2, -2), pool), q(1, 4));
  EXPECT_EQ(solver::expr_to_rational(pw(-2, -1), pool), q(-1, 2));
  EXPECT_FALSE(solver::expr_to_rational(pw(2, std::int64_t{1} << 31), pool));
  EXPECT_FALSE(solver::expr_to_rational(pool.add({pool.integer(1), pool.float_(1.0, 53)}), pool));
  // A power whose size passes the cap stops on the budget, not in GMP.
  auto big = budget::catch_stop([&] { return solver::expr_to_rational(pw(3, 2000000000), pool); });
  EXPECT_FALSE(big);
  EXPECT_TRUE(solver::is_syntactic_zero(pool.add({pool.integer(0), pw(0, 3)}), pool));
  EXPECT_FALSE(solver::is_syntactic_zero(pw(0, 0), pool));
  EXPECT_EQ(solver::rational_to_expr(q(6, 3), pool), pool.integer(2));
  using P = std::pair<BigInt, BigInt>;
  EXPECT_EQ(solver::div_rem_euclid(BigInt(7), BigInt(-2)), (P{BigInt(-3), BigInt(1)}));
  EXPECT_EQ(solver::div_rem_euclid(BigInt(-7), BigInt(2)), (P{BigInt(-4), BigInt(1)}));
  EXPECT_EQ(solver::div_rem_euclid(BigInt(-7), BigInt(-2)), (P{BigInt(4), BigInt(1)}));
}

TEST(SolverViews, ReaderRoundTrip) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real);
  const std::vector<ExprId> xy = {x, y}, yx = {y, x};
  const ExprId e =
      pool.add({pool.pow(x, pool.integer(2)), pool.pow(y, pool.integer(2)), pool.integer(-1)});
  auto p = groebner::read_gb_poly(e, xy, pool, groebner::GbRead::Equations);
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, poly({{1, {2, 0}}, {1, {0, 2}}, {-1, {0, 0}}}));
  auto mirrored = groebner::read_gb_poly(e, yx, pool, groebner::GbRead::Equations);
  ASSERT_TRUE(mirrored);
  EXPECT_EQ(mirrored->terms, p->terms);  // symmetric in x and y
  EXPECT_EQ(solver::to_expr(GbPoly::constant(BigRat(), 2), xy, pool), pool.integer(0));
  EXPECT_EQ(solver::to_expr(poly({{1, {1, 0}}}), xy, pool), x);
  EXPECT_FALSE(solver::to_expr(poly({{1, {0, 1}}}), std::vector<ExprId>{x}, pool));
}

}  // namespace

namespace {

// The refusal carries its sizes in the error itself; an inconsistent system
// is no failure.
TEST(RegularChains, RefusalTravelsInTheError) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real);
  const std::vector<ExprId> vars = {x, y};
  const std::vector<ExprId> eqs = {pool.pow(x, pool.integer(2)), pool.mul({x, y}),
                                   pool.pow(y, pool.integer(2))};
  auto r = regular_chains::triangularize(eqs, vars, pool);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), "E-SOLVE-004");
  const auto* refusal = r.error().get_if<poly_system_error::TriangularRefusal>();
  ASSERT_NE(refusal, nullptr);
  EXPECT_EQ(refusal->generators, 3u);
  EXPECT_EQ(refusal->chain_len, 2u);
  auto none = regular_chains::triangularize(
      std::vector<ExprId>{pool.add({x, pool.integer(-1)}), pool.add({x, pool.integer(-2)})},
      std::vector<ExprId>{x}, pool);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

}  // namespace
