// Sparse interpolation over F_p and the sparse gcd: the prime-field toolkit,
// Ben-Or/Tiwari, Zippel, and gcds checked against FLINT's and by division.
#include "core/poly/interp/sparse_interp.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/modular/prime.hpp"

using namespace vortanix;
using namespace vortanix::interp;

namespace {

// ------------------------------------------------------------ toolkit

TEST(PrimeField, PolynomialEdgeCases) {
  // Exponent 0 gives the constant 1 at once: it is not reduced by the modulus {5}, although
  // dividing by a nonzero constant leaves remainder 0.
  EXPECT_EQ(poly_powmod({3, 1}, 0, {5}, 7), (DensePolyFp{1}));
  // Zero has two accepted spellings on input, {0} and the empty vector, but the result is expected
  // as {0}.
  EXPECT_EQ(poly_gcd({0}, {}, 7), (DensePolyFp{0}));
  EXPECT_EQ(poly_gcd({4, 2}, {0}, 7), (DensePolyFp{2, 1}));  // (2x + 4)/2
  // (x + 1)(x + 2) and (x + 1)(x + 3) over F_7.
  EXPECT_EQ(poly_gcd({2, 3, 1}, {3, 4, 1}, 7), (DensePolyFp{1, 1}));
  // x^2 + 3x + 2 = (x + 1)(x + 2), so the division is exact; the zero remainder must be {0}, not
  // an empty vector.
  auto qr = poly_divrem({2, 3, 1}, {1, 1}, 7);
  ASSERT_TRUE(qr);
  EXPECT_EQ(qr->quotient, (DensePolyFp{2, 1}));
  EXPECT_EQ(qr->remainder, (DensePolyFp{0}));
  // An empty divisor is the zero polynomial, so there is no quotient and the result is empty.
  EXPECT_FALSE(poly_divrem({1}, {}, 7));
}

TEST(PrimeField, Roots) {
  Xorshift64 rng(12345);
  // x + c has the single root -c. For c = 3 that is 4; for c = 0 the outer % 7 turns 7 into 0,
  // since roots are expected in reduced form.
  for (std::uint64_t c : {0u, 3u}) {
    std::vector<std::uint64_t> out;
    ASSERT_TRUE(find_roots({c, 1}, 7, rng, out));
    EXPECT_EQ(out, (std::vector<std::uint64_t>{(7 - c) % 7}));
  }
  // (x - 2)^2 (x - 5) = x^3 - 9x^2 + 24x - 20 over F_7.
  auto r = roots_of({(7 * 3 - 20) % 7 + 7, 24 % 7, 7 - 9 % 7, 1}, 7, rng);
  ASSERT_TRUE(r);
  // The double root 2 is listed once and the roots come in ascending order. The constant term went
  // in as 8, an unreduced form of -20 = 1 mod 7, so the input need not be reduced.
  EXPECT_EQ(*r, (std::vector<std::uint64_t>{2, 5}));
  // Ten distinct roots of a polynomial over a large prime.
  const std::uint64_t p = 1'000'000'007;
  DensePolyFp f{1};
  std::vector<std::uint64_t> want;
  for (std::uint64_t a = 1; a <= 10; ++a) {
    // The products run from 7919 to 79190, well below p, so the ten roots are distinct and
    // nonzero.
    const std::uint64_t root = a * 7919 % p;
    want.push_back(root);
    // Multiplies f by (x - root): each coefficient moves up one degree and is also subtracted,
    // times root, at its own degree. Starting from {1}, f stays monic and gains one degree per
    // pass.
    DensePolyFp g(f.size() + 1, 0);
    for (std::size_t i = 0; i < f.size(); ++i) {
      g[i + 1] = add_mod(g[i + 1], f[i], p);
      g[i] = sub_mod(g[i], mul_mod(f[i], root, p), p);
    }
    f = g;
  }
  std::sort(want.begin(), want.end());
  auto big = roots_of(f, p, rng);
  ASSERT_TRUE(big);
  EXPECT_EQ(*big, want);
}

TEST(PrimeField, PrimitiveRootsAndLogarithms) {
  EXPECT_EQ(primitive_root(7), 3u);
  // The multiplicative group mod 2 is {1}, so 1 generates it.
  EXPECT_EQ(primitive_root(2), 1u);
  EXPECT_EQ(primitive_root(997), 7u);
  // 0 is not a power of 3, so it has no logarithm, whereas 1 has logarithm 0.
  EXPECT_FALSE(discrete_log(3, 0, 7));
  EXPECT_EQ(discrete_log(3, 1, 7), 0u);
  // A smooth p - 1, and a safe prime whose p - 1 = 2q has q far beyond the
  // baby-step table: logarithms come back right either way.
  std::uint64_t q = (std::uint64_t{1} << 40) + 1;
  while (!(modular::is_prime_u64(q) && modular::is_prime_u64(2 * q + 1))) q += 2;
  for (const std::uint64_t p : {(std::uint64_t{1} << 61) - 1, 2 * q + 1}) {
    const std::uint64_t g = primitive_root(p);
    const DiscreteLog log(g, p);
    // g generates the whole group, so the exponents 0 to p - 2 give distinct powers and the
    // logarithm must equal e exactly. p - 2 is the largest of them.
    for (const std::uint64_t e : {std::uint64_t{1}, std::uint64_t{123456789}, p - 2}) {
      auto got = log(pow_mod(g, e, p));
      ASSERT_TRUE(got) << p << " " << e;
      EXPECT_EQ(*got, e) << p;
    }
  }
}

TEST(PrimeField, DenseInterpolationAndSpecialisation) {
  const std::uint64_t same[] = {3, 3, 3};
  // A result term is a coefficient followed by an exponent: the constant 3 is {3, 0}.
  EXPECT_EQ(interpolate_dense(same, 7), (std::vector<SparseTermFp>{{3, 0}}));
  // The nodes are x = 1, 2, 3 and so on, and the eighth, 8, equals 1 mod 7. Eight distinct nodes
  // do not exist in F_7, so the result is empty even though these values fit the polynomial x.
  const std::uint64_t eight[] = {1, 2, 3, 4, 5, 6, 0, 1};
  EXPECT_TRUE(interpolate_dense(eight, 7).empty());
  // 2 + 5x^3 at x = 1..4, values given unreduced.
  std::vector<std::uint64_t> v;
  for (std::uint64_t x = 1; x <= 4; ++x) v.push_back((2 + 5 * x * x * x) % 101 + 101 * x);
  EXPECT_EQ(interpolate_dense(v, 101), (std::vector<SparseTermFp>{{2, 0}, {5, 3}}));

  // Exponent vectors drop trailing zeros, so {} is the constant term. With one variable there is
  // no tail to fill in, the point is empty, and the result is the same polynomial in dense form.
  MultiPolyFp one_var({1}, 7, {{{}, 3}, {{2}, 5}});
  EXPECT_EQ(specialize_tail(one_var, {}), (DensePolyFp{3, 0, 5}));
  // 3 x0 x1^2 + 4 x2 at x1 = 2, x2 = 5 over F_7: 12 x0 + 20.
  MultiPolyFp three({1, 2, 3}, 7, {{{0, 0, 1}, 4}, {{1, 2}, 3}});
  const std::uint64_t point[] = {2, 5};
  EXPECT_EQ(specialize_tail(three, point), (DensePolyFp{20 % 7, 12 % 7}));
}

// Moduli at the edges of the fast paths: tiny, a Mersenne prime, the
// primes the gcd uses, both sides of 2^63 and the largest 64-bit prime.
constexpr std::uint64_t kEdgeModuli[] = {3,
                                         7,
                                         (std::uint64_t{1} << 31) - 1,
                                         (std::uint64_t{1} << 61) - 1,
                                         (std::uint64_t{1073741806} << 32) + 1,
                                         (std::uint64_t{1} << 63) - 25,
                                         (std::uint64_t{1} << 63) + 29,
                                         ~std::uint64_t{0} - 58};

// Reference product for the tests below. The 128-bit intermediate holds any product of two 64-bit
// values exactly, so it stays right for moduli above 2^63, where even a sum of two residues can
// overflow 64 bits.
std::uint64_t wide_mul(std::uint64_t a, std::uint64_t b, std::uint64_t p) {
  return static_cast<std::uint64_t>(static_cast<unsigned __int128>(a) * b % p);
}

TEST(PrimeField, MontgomeryAndInverseAgainstWideArithmetic) {
  Xorshift64 rng(99);
  for (const std::uint64_t p : kEdgeModuli) {
    ASSERT_TRUE(modular::is_prime_u64(p)) << p;
    const Montgomery m(p);
    // Values at both ends and around the middle of the range, where a missing or extra final
    // subtraction of p would show; random residues follow.
    std::vector<std::uint64_t> vals{0, 1, 2, p - 1, p - 2, p / 2, p / 2 + 1};
    for (int i = 0; i < 24; ++i) vals.push_back(rng.residue(p));
    for (const std::uint64_t a : vals) {
      EXPECT_EQ(m.from_form(m.to_form(a)), a) << p;
      for (const std::uint64_t b : vals) {
        const std::uint64_t want = wide_mul(a, b, p);
        // With one factor in Montgomery form the form's extra factor cancels and the product is a
        // plain residue. With both factors in the form, as in the next check, the product stays in
        // it and needs from_form.
        ASSERT_EQ(m.mul(a, m.to_form(b)), want) << a << " * " << b << " mod " << p;
        ASSERT_EQ(m.from_form(m.mul(m.to_form(a), m.to_form(b))), want);
      }
      // 0 has no inverse, so it is left out.
      if (a != 0) {
        EXPECT_EQ(wide_mul(a, inv_mod(a, p), p), 1u) << a << " mod " << p;
      }
    }
    EXPECT_EQ(m.from_form(m.one()), 1u);
  }
}

TEST(PrimeField, TailEvaluatorAgreesTermByTerm) {
  Xorshift64 rng(7);
  // Odd primes take the Montgomery path, 2 and 2^32 the plain one.
  const std::uint64_t moduli[] = {2, std::uint64_t{1} << 32, 101, (std::uint64_t{1} << 61) - 1,
                                  ~std::uint64_t{0} - 58};
  for (const std::uint64_t p : moduli) {
    for (std::size_t n = 1; n <= 6; ++n) {
      std::vector<ExprId> vars(n);
      for (std::size_t i = 0; i < n; ++i) vars[i] = static_cast<ExprId>(i + 1);
      MultiPolyFp f(vars, p);
      // Few exponent values, so tails repeat across degrees in x0.
      for (int t = 0; t < 60; ++t) {
        Exponents e(n);
        for (auto& k : e) k = static_cast<std::uint32_t>(rng.next() % 4);
        while (!e.empty() && e.back() == 0) e.pop_back();
        // Assignment overwrites a repeated exponent vector, so f may have fewer than 60 terms:
        // with n = 1 there are at most four, for exponents 0 to 3.
        f.terms[e] = rng.nonzero(p);
      }
      // One evaluator serves all four points, so nothing left over from one call may affect the
      // next.
      const TailEvaluator eval(f);
      for (int trial = 0; trial < 4; ++trial) {
        // A short point leaves the last variable at 0; coordinates arrive
        // unreduced.
        std::vector<std::uint64_t> point(trial == 3 && n > 1 ? n - 2 : n - 1);
        for (auto& x : point) x = trial == 2 ? rng.next() : rng.residue(p);
        // Builds the expected answer the slow way: each term is evaluated in x1, x2 and so on,
        // then added to the coefficient of its power of x0. Wide arithmetic keeps the products
        // independent of the code under test.
        DensePolyFp want(1, 0);
        for (const auto& [e, c] : f.terms) {
          std::uint64_t v = c % p;
          for (std::size_t i = 1; i < e.size(); ++i) {
            // A coordinate missing from a short point counts as 0. An exponent of 0 inside the
            // vector then needs 0^0 = 1, or terms that lack that variable would vanish.
            const std::uint64_t x = i - 1 < point.size() ? point[i - 1] % p : 0;
            v = wide_mul(v, pow_mod(x, e[i], p), p);
          }
          // An empty exponent vector is the constant term, so it has no e[0] to read.
          const std::size_t d = e.empty() ? 0 : e[0];
          if (want.size() <= d) want.resize(d + 1, 0);
          want[d] = add_mod(want[d], v, p);
        }
        // Coefficients can cancel mod p, most often for p = 2, and leave zeros at the top of want;
        // normalized brings it to the form the evaluator returns.
        EXPECT_EQ(eval(point), normalized(want)) << "p " << p << " n " << n;
        EXPECT_EQ(specialize_tail(f, point), normalized(want));
      }
    }
  }
  // A polynomial with no terms evaluates to {0}, not to an empty vector.
  EXPECT_EQ(TailEvaluator(MultiPolyFp({1, 2}, 7))(std::vector<std::uint64_t>{3}), DensePolyFp{0});
}

// ------------------------------------------------------------ Ben-Or/Tiwari

struct Counted {
  int calls = 0;
};

TEST(BenOrTiwari, RecoversSparseTerms) {
  Counted n;
  const UnivariateOracle f = [&](std::uint64_t x) {
    ++n.calls;
    return (pow_mod(x, 100, 997) + 3 * pow_mod(x, 17, 997) + 5) % 997;
  };
  auto r = sparse_interp_univariate(f, 3, 997);
  ASSERT_TRUE(r) << r.error().message();
  // The order is neither by exponent nor by coefficient. It follows the ascending values of 7^e
  // mod 997, with 7 the primitive root checked above: 1 for e = 0, 646 for e = 100 and 716 for e =
  // 17.
  EXPECT_EQ(*r, (std::vector<SparseTermFp>{{5, 0}, {1, 100}, {3, 17}}));
  EXPECT_EQ(n.calls, 12);  // 2T values, then six fresh points for the check

  // Values handed back as other representatives of the same residues.
  const UnivariateOracle shifted = [&](std::uint64_t x) { return f(x) + 997 * (x + 1000); };
  EXPECT_EQ(sparse_interp_univariate(shifted, 3, 997), r);
}

TEST(BenOrTiwari, DegenerateCasesAndErrors) {
  int calls = 0;
  const UnivariateOracle zero = [&](std::uint64_t) {
    ++calls;
    return std::uint64_t{0};
  };
  EXPECT_EQ(sparse_interp_univariate(zero, 0, 101), std::vector<SparseTermFp>{});
  EXPECT_EQ(calls, 6);  // the check alone
  EXPECT_EQ(sparse_interp_univariate(zero, 4, 101), std::vector<SparseTermFp>{});
  // Bound 4 adds 2 * 4 values and six checks to the earlier six: 6 + 8 + 6 = 20. A zero sequence
  // does not skip the check.
  EXPECT_EQ(calls, 20);
  // Two terms behind a bound of one: the one-term fit of the two values
  // (51·v^23) differs from the box at fresh points.
  const UnivariateOracle two = [](std::uint64_t v) {
    return (49 * pow_mod(v, 69, 101) + 2 * pow_mod(v, 83, 101)) % 101;
  };
  const auto refused = sparse_interp_univariate(two, 1, 101);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), "E-INTERP-004");
  const UnivariateOracle seven = [](std::uint64_t) { return std::uint64_t{7}; };
  // One term under a bound of two: the bound is an upper limit, and the unused term must not show
  // up with coefficient 0.
  EXPECT_EQ(sparse_interp_univariate(seven, 2, 101), (std::vector<SparseTermFp>{{7, 0}}));
  // 2 passes as a prime here because 2 > 2 * 0 holds. With bound 1, in the last case below, 2 > 2
  // fails and the error is about size, not primality.
  EXPECT_EQ(sparse_interp_univariate(zero, 0, 2), std::vector<SparseTermFp>{});

  struct Case {
    std::uint64_t t, p;
    std::string code, message;
  } cases[] = {
      {1, 1000, "E-INTERP-001", "invalid prime 1000: must be a prime ≥ 3"},
      {1, 1, "E-INTERP-001", "invalid prime 1: must be a prime ≥ 3"},
      {4, 7, "E-INTERP-002", "prime 7 is too small for term_bound 4: need prime > 2·T = 8"},
      {1, 2, "E-INTERP-002", "prime 2 is too small for term_bound 1: need prime > 2·T = 2"},
  };
  // The oracle does not matter in these cases, since the errors concern the arguments themselves.
  // The messages are compared in full, so a change of wording must be made here too.
  for (const Case& c : cases) {
    auto r = sparse_interp_univariate(zero, c.t, c.p);
    ASSERT_FALSE(r) << c.p;
    EXPECT_EQ(r.error().code(), c.code);
    EXPECT_EQ(r.error().message(), c.message);
  }
}

TEST(BenOrTiwari, PollsReachTheHookAndACancelFromAnotherThread) {
  struct Count final : PollHook {
    int polls = 0;
    void at_poll() override { ++polls; }
  } count;
  // The hook is a pointer to a local object, so the previous hook is kept and put back before
  // count goes out of scope.
  PollHook* const before = exchange_poll_hook(&count);
  const UnivariateOracle f = [](std::uint64_t x) { return (3 * pow_mod(x, 17, 997) + 5) % 997; };
  EXPECT_EQ(sparse_interp_univariate(f, 3, 997), (std::vector<SparseTermFp>{{5, 0}, {3, 17}}));
  EXPECT_GE(count.polls, 6);  // one before each of the six evaluations at least
  // The exchange hands back the hook it replaces; getting &count shows that the interpolation left
  // the hook in place.
  EXPECT_EQ(exchange_poll_hook(before), &count);

  // Values of no sparse polynomial: cheap evaluations, then a long root
  // search on a connection polynomial of degree 6000, which the cancel stops.
  const std::uint64_t p = 1'000'003;
  const UnivariateOracle noise = [&](std::uint64_t x) { return pow_mod(3, x, p); };
  // The request comes from a second thread while this one is busy, so it can take effect only if
  // the running search polls for it.
  std::thread watchdog([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    budget::request_cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  try {
    (void)sparse_interp_univariate(noise, 6000, p);
    ADD_FAILURE() << "not cancelled";
  } catch (const budget::Stop& s) {
    EXPECT_EQ(s.error().code(), "E-BUDGET-003");
  }
  // Join before clearing: if the flag were cleared first, a late watchdog could set it again and
  // stop a later test.
  watchdog.join();
  budget::clear_cancel();
  // The limit covers the 100 ms wait as well, so the search has under two seconds in total to
  // notice the request.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// ------------------------------------------------------------ Zippel

TEST(Zippel, SmallExampleAndCallCount) {
  int calls = 0;
  const PointOracle f = [&](std::span<const std::uint64_t> pt) {
    ++calls;
    return (pt[0] * pt[1] + 3) % 1009;
  };
  // The arguments after the variables are the term bound 4, the degree bound 3, the prime and the
  // seed.
  auto r = zippel_interp(f, {10, 11}, 4, 3, 1009, 0);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->terms, (MultiPolyFp::Terms{{{}, 3}, {{1, 1}, 1}}));
  EXPECT_EQ(r->vars, (std::vector<ExprId>{10, 11}));
  // The exact count pins how many points are sampled for these bounds, so a change to the sampling
  // has to update it.
  EXPECT_EQ(calls, 18);
  // Another seed may change the sample points but not the polynomial found; repeating seed 0 must
  // give the same result again.
  EXPECT_EQ(zippel_interp(f, {10, 11}, 4, 3, 1009, 0xDEADBEEFCAFEBABEull), r);
  EXPECT_EQ(zippel_interp(f, {10, 11}, 4, 3, 1009, 0), r);
}

TEST(Zippel, NoVariablesZeroOracleAndErrors) {
  int calls = 0;
  const PointOracle c = [&](std::span<const std::uint64_t> pt) {
    EXPECT_TRUE(pt.empty());
    ++calls;
    return std::uint64_t{1009 + 42};  // 42, unreduced
  };
  auto r = zippel_interp(c, {}, 2, 2, 1009, 0);
  ASSERT_TRUE(r);
  // With no variables the oracle is still called, with an empty point, and its value 1051 is
  // reduced to 42.
  EXPECT_EQ(r->terms, (MultiPolyFp::Terms{{{}, 42}}));
  EXPECT_EQ(calls, 7);
  const PointOracle zero = [](std::span<const std::uint64_t>) { return std::uint64_t{0}; };
  auto z = zippel_interp(zero, {1, 2, 3}, 3, 2, 1009, 5);
  ASSERT_TRUE(z);
  EXPECT_TRUE(z->is_zero());

  EXPECT_EQ(zippel_interp(zero, {1}, 1, 1, 4, 0).error().code(), "E-INTERP-001");
  EXPECT_EQ(zippel_interp(zero, {1}, 600, 1, 1009, 0).error().code(), "E-INTERP-002");
  // Four terms in x exceed T = 3 before y is added, on every attempt.
  const PointOracle dense = [](std::span<const std::uint64_t> pt) {
    const std::uint64_t x = pt[0];
    return (1 + x + x * x + x * x * x) % 1009;
  };
  EXPECT_EQ(zippel_interp(dense, {1, 2}, 3, 3, 1009, 0).error().code(), "E-INTERP-004");
}

// A random sparse polynomial over F_p in n variables.
MultiPolyFp random_fp(std::size_t n, std::size_t terms, std::uint32_t deg, std::uint64_t p,
                      std::uint64_t seed) {
  Xorshift64 rng(seed);
  std::vector<ExprId> vars(n);
  for (std::size_t i = 0; i < n; ++i) vars[i] = static_cast<ExprId>(i);
  MultiPolyFp f(vars, p);
  // A repeated exponent vector does not grow the map, so the loop ends only if terms is at most
  // (deg + 1)^n. The largest request here is 30 of 4^6 = 4096 vectors.
  while (f.terms.size() < terms) {
    std::vector<std::uint32_t> e(n);
    for (auto& k : e) k = static_cast<std::uint32_t>(rng.next() % (deg + 1));
    while (!e.empty() && e.back() == 0) e.pop_back();
    f.terms[e] = rng.nonzero(p);
  }
  return f;
}

// Plain term-by-term evaluation, used both as the oracle and to compare results. Variables past
// the end of e have exponent 0 and are skipped, so pt must be at least as long as the longest
// exponent vector.
std::uint64_t eval_fp(const MultiPolyFp& f, std::span<const std::uint64_t> pt) {
  std::uint64_t acc = 0;
  for (const auto& [e, c] : f.terms) {
    std::uint64_t t = c;
    for (std::size_t i = 0; i < e.size(); ++i)
      t = mul_mod(t, pow_mod(pt[i], e[i], f.modulus), f.modulus);
    acc = add_mod(acc, t, f.modulus);
  }
  return acc;
}

TEST(Zippel, RandomPolynomialsAgreeAtFreshPoints) {
  const std::uint64_t p = 1'000'000'007;
  struct Case {
    std::size_t n, terms;
    std::uint32_t deg;
    std::uint64_t t;
  } cases[] = {{4, 12, 5, 20}, {3, 8, 9, 8}, {6, 30, 3, 40}};  // the second takes Ben-Or/Tiwari
  for (const Case& c : cases) {
    // The seed depends on n, so each case gets its own polynomial, and a failure can be
    // reproduced.
    const MultiPolyFp f = random_fp(c.n, c.terms, c.deg, p, 99 + c.n);
    const PointOracle oracle = [&](std::span<const std::uint64_t> pt) {
      return eval_fp(f, pt) + p;  // an unreduced representative
    };
    auto r = zippel_interp(oracle, f.vars, c.t, c.deg, p, 7);
    ASSERT_TRUE(r) << c.n << ": " << r.error().message();
    EXPECT_EQ(r->terms, f.terms);
    Xorshift64 fresh(2024);
    for (int k = 0; k < 20; ++k) {
      std::vector<std::uint64_t> pt(c.n);
      for (auto& x : pt) x = fresh.residue(p);
      EXPECT_EQ(eval_fp(*r, pt), eval_fp(f, pt));
    }
  }
}

// ------------------------------------------------------------ sparse gcd

MultiPoly mp(std::vector<ExprId> vars, std::map<ExpVec, long> terms) {
  MultiPoly out(std::move(vars), {});
  // Terms are stored as written, so callers must leave out zero coefficients and trailing zero
  // exponents; nothing is trimmed here.
  for (auto& [e, c] : terms) out.mutable_terms().emplace(e, BigInt(c));
  return out;
}

// Dereferences the product directly, so it is meant for factors over the same variable list, as in
// the tests below.
MultiPoly times(const MultiPoly& a, const MultiPoly& b) { return *MultiPoly::mul(a, b); }

MultiPoly random_poly(std::size_t n, std::size_t terms, std::uint32_t deg, long coeff,
                      std::uint64_t seed) {
  Xorshift64 rng(seed);
  std::vector<ExprId> vars(n);
  for (std::size_t i = 0; i < n; ++i) vars[i] = static_cast<ExprId>(i + 1);
  MultiPoly f(vars, {});
  while (f.terms().size() < terms) {
    ExpVec e(n);
    for (auto& k : e) k = static_cast<std::uint32_t>(rng.next() % (deg + 1));
    while (!e.empty() && e.back() == 0) e.pop_back();
    // Draws from -coeff to coeff: for coeff = 50 the remainder mod 101 is 0 to 100, less 50. A
    // zero becomes 1, because a stored zero would count as a term.
    long c = static_cast<long>(rng.next() % (2 * coeff + 1)) - coeff;
    if (c == 0) c = 1;
    f.mutable_terms()[e] = BigInt(c);
  }
  return f;
}

// Compares the sparse gcd with the library's own, sign and integer content included, then divides
// both inputs by it, so a wrong result shows even if the reference shared the error. t and d bound
// the terms and the degree and must be large enough for the inputs.
void expect_true_gcd(const MultiPoly& f, const MultiPoly& g, std::uint64_t t, std::uint32_t d) {
  auto r = sparse_gcd(f, g, t, d, 0);
  ASSERT_TRUE(r) << r.error().message();
  auto want = MultiPoly::gcd(f, g);
  ASSERT_TRUE(want);
  EXPECT_EQ(*r, *want) << r->fmt() << " vs " << want->fmt();
  EXPECT_TRUE(MultiPoly::exact_div_flint(f, *r));
  EXPECT_TRUE(MultiPoly::exact_div_flint(g, *r));
}

TEST(SparseGcd, SmallExamples) {
  const std::vector<ExprId> xy{1, 2};
  const MultiPoly x_plus_y = mp(xy, {{{1}, 1}, {{0, 1}, 1}});
  const MultiPoly f = times(mp(xy, {{{1}, 1}, {{}, -1}}), x_plus_y);
  const MultiPoly g = times(mp(xy, {{{1}, 1}, {{}, 1}}), x_plus_y);
  auto r = sparse_gcd(f, g, 4, 3, 0);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, x_plus_y);
  EXPECT_EQ(sparse_gcd(f, g, 4, 3, 0), sparse_gcd(f, g, 4, 3, 0));

  // A negated input still gives the positive gcd; constants give 1.
  EXPECT_EQ(sparse_gcd(MultiPoly(f).neg(), times(g, mp(xy, {{{}, -6}})), 4, 3, 0), r);
  // 6 and -4 share the factor 2, yet the gcd is 1: common integer factors are not reported here,
  // unlike the zero-input cases below, where the content 2 of -4x + 2 is kept.
  EXPECT_EQ(*sparse_gcd(mp(xy, {{{}, 6}}), mp(xy, {{{}, -4}}), 4, 3, 0), mp(xy, {{{}, 1}}));

  // A zero input returns the other unchanged, sign and content included.
  const MultiPoly neg = mp(xy, {{{1}, -4}, {{}, 2}});
  EXPECT_EQ(*sparse_gcd(MultiPoly(xy, {}), neg, 4, 3, 0), neg);
  EXPECT_EQ(*sparse_gcd(neg, MultiPoly(xy, {}), 4, 3, 0), neg);

  // The same two variables in the other order already count as incompatible, since exponent
  // vectors are read by position.
  auto bad = sparse_gcd(f, MultiPoly({2, 1}, g.terms()), 4, 3, 0);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code(), "E-INTERP-010");
  EXPECT_EQ(bad.error().message(), "polynomials have incompatible variable lists");
}

TEST(SparseGcd, ContentsAndLeadingCoefficients) {
  const std::vector<ExprId> v{1, 2, 3};
  const MultiPoly y1 = mp(v, {{{0, 1}, 1}, {{}, 1}});             // y + 1
  const MultiPoly x = mp(v, {{{1}, 1}});                          // x
  const MultiPoly x1 = mp(v, {{{1}, 1}, {{}, 1}});                // x + 1
  const MultiPoly yx_z = mp(v, {{{1, 1}, 1}, {{0, 0, 1}, 1}});    // y x + z
  const MultiPoly zx2_y = mp(v, {{{2, 0, 1}, 3}, {{0, 1}, -2}});  // 3 z x^2 - 2 y
  // The gcd is a content in x; a leading coefficient that is a polynomial
  // in the other variables; one common to both cofactors.
  expect_true_gcd(times(y1, x), times(y1, x1), 10, 4);
  expect_true_gcd(times(yx_z, zx2_y), times(yx_z, times(x1, x1)), 10, 4);
  expect_true_gcd(times(times(yx_z, y1), x1), times(times(yx_z, y1), zx2_y), 10, 4);
  // Here the first input divides the second, so the gcd is the whole first input.
  expect_true_gcd(times(zx2_y, yx_z), times(zx2_y, times(y1, yx_z)), 10, 4);
  // Coprime inputs.
  expect_true_gcd(times(x1, yx_z), times(y1, zx2_y), 10, 4);
}

TEST(SparseGcd, MonomialFactorsAndContentsWithoutConstantTerms) {
  const std::vector<ExprId> v{1, 2, 3};
  const MultiPoly x = mp(v, {{{1}, 1}});
  const MultiPoly y2z = mp(v, {{{0, 2, 1}, 1}});                  // y^2 z
  const MultiPoly yz = mp(v, {{{0, 1, 1}, 1}});                   // y z
  const MultiPoly y_z = mp(v, {{{0, 1}, 1}, {{0, 0, 1}, 1}});     // y + z
  const MultiPoly xy_z2 = mp(v, {{{1, 1}, 1}, {{0, 0, 2}, 3}});   // x y + 3 z^2
  const MultiPoly xz_y2 = mp(v, {{{1, 0, 1}, 2}, {{0, 2}, -1}});  // 2 x z - y^2
  const MultiPoly xyz_y = mp(v, {{{1, 1, 1}, 1}, {{0, 1}, 5}});   // x y z + 5 y
  // Monomial gcds, a homogeneous content in x (y + z, no constant term in
  // any coefficient), and cofactors whose x-coefficients all vanish at 0.
  expect_true_gcd(times(y2z, xy_z2), times(yz, xz_y2), 10, 4);
  // x y z + 5 y = y (x z + 5), so the second input is y^2 z (x z + 5) and the gcd is y^2 z, not
  // just the visible y z.
  expect_true_gcd(times(x, y2z), times(yz, xyz_y), 10, 4);
  expect_true_gcd(times(y_z, xy_z2), times(y_z, xz_y2), 10, 4);
  expect_true_gcd(times(times(y_z, yz), xyz_y), times(times(y_z, y2z), xy_z2), 10, 4);
  expect_true_gcd(times(xyz_y, xy_z2), times(xyz_y, xz_y2), 10, 4);
  expect_true_gcd(times(xy_z2, xz_y2), times(xyz_y, y_z), 10, 4);
}

TEST(SparseGcd, RandomAgainstFlint) {
  for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    const std::size_t n = 2 + seed % 4;
    const MultiPoly common = random_poly(n, 8, 3, 1000, seed);
    const MultiPoly a = random_poly(n, 6, 3, 50, seed + 100);
    const MultiPoly b = random_poly(n, 6, 3, 50, seed + 200);
    // The products have at most 8 * 6 = 48 terms and degree 3 + 3 = 6 in each variable. The
    // monomials below add at most 2 to a degree, so the bounds 60 and 12 hold throughout.
    expect_true_gcd(times(common, a), times(common, b), 60, 12);
    // Monomial factors on each side, so no x0-coefficient keeps a constant term.
    ExpVec ea(n, 1), eb(n, 0);
    ea[0] = 0;
    eb[n - 1] = 2;
    const MultiPoly ma(a.vars, {{ea, BigInt(1)}}), mb(a.vars, {{eb, BigInt(1)}});
    expect_true_gcd(times(times(common, a), ma), times(times(common, b), mb), 60, 12);
  }
}

TEST(SparseGcd, LargeCoefficientsNeedSeveralPrimes) {
  const std::vector<ExprId> v{1, 2};
  MultiPoly big = mp(v, {{{1}, 1}, {{0, 1}, 1}});
  // This constant is about 1.2e38, more than 2^126, so its value modulo one 64-bit prime cannot
  // determine it and images modulo several primes have to be combined.
  big.mutable_terms()[{}] = *BigInt::parse("123456789012345678901234567890123456789");
  expect_true_gcd(times(big, mp(v, {{{1}, 2}, {{}, 3}})), times(big, mp(v, {{{0, 2}, 5}, {{}, 1}})),
                  10, 4);
}

TEST(SparseGcd, TooSmallTermBoundIsReported) {
  const MultiPoly common = random_poly(3, 20, 3, 100, 5);
  const MultiPoly f = times(common, random_poly(3, 4, 2, 10, 6));
  const MultiPoly g = times(common, random_poly(3, 4, 2, 10, 7));
  // The common factor has 20 terms against a term bound of 1. That must come back as an error, not
  // as a wrong gcd.
  auto r = sparse_gcd(f, g, 1, 3, 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), "E-INTERP-011");
  EXPECT_TRUE(r.error().message().starts_with("interpolation step failed: "))
      << r.error().message();
}

TEST(SparseGcd, CancellationStopsTheComputation) {
  const MultiPoly common = random_poly(4, 20, 3, 100, 8);
  const MultiPoly f = times(common, random_poly(4, 5, 2, 10, 9));
  const MultiPoly g = times(common, random_poly(4, 5, 2, 10, 10));
  // The request is made before the call, so the test does not depend on timing: the first poll
  // inside the gcd has to stop it.
  budget::request_cancel();
  auto r = budget::catch_stop([&] { return sparse_gcd(f, g, 40, 8, 0); });
  // Clear the flag before the assertions: a failing ASSERT leaves the test at once, and a flag
  // still set would stop the tests that follow.
  budget::clear_cancel();
  ASSERT_FALSE(r.has_value()) << "a cancelled gcd returned";
  EXPECT_EQ(r.error().code(), "E-BUDGET-003");
}

}  // namespace
