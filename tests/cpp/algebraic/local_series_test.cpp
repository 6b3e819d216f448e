// Truncated local series at a place: the small rules, branch keys that do
// not fit, and whole elements along Puiseux branches against SymPy's series.
#include "core/integrate/algebraic/curve/local_series.hpp"

#include <gtest/gtest.h>

#include "algebraic/oracles.hpp"

namespace vortanix {
namespace {

using namespace vanhoeij;
BigRat q(long n, long d = 1) { return BigRat::from_i64_pair(n, d); }
BigRat parse(const std::string& s) {
  const auto slash = s.find('/');
  if (slash == std::string::npos) return BigRat(*BigInt::parse(s));
  return BigRat(*BigInt::parse(s.substr(0, slash)), *BigInt::parse(s.substr(slash + 1)));
}
RatFn f(QList num, QList den = {q(1)}) { return RatFn::make(std::move(num), std::move(den)); }
QList xpow(std::size_t k) {
  QList p(k + 1);
  p[k] = q(1);
  return p;
}

TEST(LocalSeries, Rules) {
  EXPECT_EQ(series_inverse({{0, q(2)}}, 3), (LocalSeries{{0, q(1, 2)}}));
  EXPECT_EQ(series_inverse({{1, q(1)}}, 3), (LocalSeries{{-1, q(1)}}));
  EXPECT_EQ(series_inverse({}, 3), std::nullopt);
  EXPECT_EQ(series_inverse({{0, q(1)}, {1, q(1)}}, 3),
            (LocalSeries{{0, q(1)}, {1, q(-1)}, {2, q(1)}}));
  const LocalSeries one_t{{0, q(1)}, {1, q(1)}};
  EXPECT_EQ(series_mul(one_t, one_t, 2), (LocalSeries{{0, q(1)}, {1, q(2)}}));
  EXPECT_EQ(series_add({{0, q(1)}}, {{0, q(-1)}}), LocalSeries{});
  EXPECT_EQ(poly_series_at({q(0), q(0), q(1)}, q(1), 2, 5),
            (LocalSeries{{0, q(1)}, {2, q(2)}, {4, q(1)}}));
  EXPECT_EQ(poly_series_at({q(0), q(0), q(1)}, q(1), 2, 4), (LocalSeries{{0, q(1)}, {2, q(2)}}));
  // (x − 1)³ at 1 has only the t^(3e) term; a key past 64 bits is dropped.
  EXPECT_EQ(poly_series_at({q(-1), q(3), q(-3), q(1)}, q(1), 1, 10), (LocalSeries{{3, q(1)}}));
  EXPECT_EQ(poly_series_at({q(1), q(1)}, q(0), UINT64_MAX, kNoTruncation),
            (LocalSeries{{0, q(1)}}));
  EXPECT_EQ(element_series({f({q(1)}, {q(0), q(1)})}, q(0), 1, 4, {}), (LocalSeries{{-1, q(1)}}));

  const puiseux::RatPuiseuxExpansion half{{{q(1, 2), q(1)}, {q(-3, 2), q(5)}}, 2, std::nullopt};
  EXPECT_EQ(branch_series(half), (LocalSeries{{-3, q(5)}, {1, q(1)}}));
  // Equal keys: the later term replaces the earlier one.
  const puiseux::RatPuiseuxExpansion twice{{{q(1), q(1)}, {q(1), q(7)}}, 1, std::nullopt};
  EXPECT_EQ(branch_series(twice), (LocalSeries{{1, q(7)}}));

  const NumberField k({q(1), q(0), q(1)});  // θ² = −1
  const NfLocalSeries c{{0, {q(1), q(2)}}};
  EXPECT_EQ(nf_series_component(c, 0, 0), q(1));
  EXPECT_EQ(nf_series_component(c, 0, 1), q(2));
  EXPECT_EQ(nf_series_component(c, 0, 2), q(0));
  EXPECT_EQ(nf_series_component(c, 1, 0), q(0));
  // x² + 1 at θ + t: 2θ·t + t².
  EXPECT_EQ(nf_poly_series_at(k, {q(1), q(0), q(1)}, {q(0), q(1)}, 1, 5),
            (NfLocalSeries{{1, {q(0), q(2)}}, {2, {q(1)}}}));
  // (θ·t)⁻¹ = −θ·t⁻¹; θ + θ·t squared is −1 − 2t − t².
  EXPECT_EQ(nf_series_inverse(k, {{1, {q(0), q(1)}}}, 3), (NfLocalSeries{{-1, {q(0), q(-1)}}}));
  const NfLocalSeries th{{0, {q(0), q(1)}}, {1, {q(0), q(1)}}};
  EXPECT_EQ(nf_series_mul(k, th, th, 5), (NfLocalSeries{{0, {q(-1)}}, {1, {q(-2)}}, {2, {q(-1)}}}));
  EXPECT_EQ(nf_series_inverse(k, {}, 3), std::nullopt);
}

TEST(LocalSeries, BranchKeysOutside64Bits) {
  const BigRat huge(BigInt(1).pow(1) * BigInt(2).pow(70));
  // A term past the truncation order, however far, is dropped, never keyed 0.
  const puiseux::RatPuiseuxExpansion far{{{q(0), q(3)}, {huge, q(9)}}, 1, std::nullopt};
  EXPECT_EQ(branch_series(far, 6), (LocalSeries{{0, q(3)}}));
  EXPECT_EQ(branch_series(far), (LocalSeries{{0, q(3)}}));
  // A term at exactly the order is dropped too.
  const puiseux::RatPuiseuxExpansion edge{{{q(0), q(3)}, {q(3), q(9)}}, 2, std::nullopt};
  EXPECT_EQ(branch_series(edge, 6), (LocalSeries{{0, q(3)}}));
  // A pole of that order fails the branch.
  const puiseux::RatPuiseuxExpansion pole{{{-huge, q(1)}, {q(0), q(3)}}, 1, std::nullopt};
  EXPECT_EQ(branch_series(pole, 6), std::nullopt);
  const NumberField k({q(1), q(0), q(1)});
  const puiseux::PuiseuxExpansion nf{{{-huge, {q(1)}}}, std::nullopt, 1, 1, std::nullopt};
  EXPECT_EQ(nf_branch_series(k, nf), std::nullopt);
  const puiseux::PuiseuxExpansion nf2{{{huge, {q(1)}}, {q(1), {q(0), q(1)}}, {q(1), {q(0), q(-1)}}},
                                      std::nullopt,
                                      1,
                                      1,
                                      std::nullopt};
  EXPECT_EQ(nf_branch_series(k, nf2, 10), NfLocalSeries{});
}

// w along the branches of y² = P at c, from the Puiseux expansion, against
// SymPy: x = c + t^e, y the branch's leading sign times the radical.
TEST(LocalSeries, ElementsAgainstSympy) {
  struct Case {
    QList p;  // y² = P
    BigRat c;
    AlgElem w;
    std::string p_text, w_text;  // in x and y
  };
  const std::vector<Case> cases = {
      // Poles of order 7: the terms of y up to x⁶ all matter.
      {{q(1), q(0), q(1)},
       q(0),
       {f({q(1)}, xpow(3)), f({q(1)}, xpow(7))},
       "x**2+1",
       "1/x**3 + y/x**7"},
      {{q(0), q(1), q(1)},
       q(0),
       {f({q(1)}, xpow(1)), f({q(1)}, xpow(3))},
       "x**2+x",
       "1/x + y/x**3"},
      {{q(3), q(0), q(1)},
       q(1),
       {f({q(0), q(1)}, {q(-1), q(1)}), f({q(2)}, {q(1), q(-2), q(1)})},
       "x**2+3",
       "x/(x-1) + 2*y/(x-1)**2"},
  };
  std::string script;
  std::vector<std::vector<LocalSeries>> ours;
  const std::int64_t n = 6;
  for (const Case& c : cases) {
    std::vector<puiseux::BivariateTerm> curve{{0, 2, q(1)}};
    for (std::size_t i = 0; i < c.p.size(); ++i)
      if (!c.p[i].is_zero()) curve.push_back({static_cast<std::uint32_t>(i), 0, -c.p[i]});
    auto branches = puiseux::expand_at_point(curve, c.c, 20);
    ASSERT_TRUE(branches);
    ASSERT_EQ(branches->size(), 2u);
    std::vector<LocalSeries> per;
    for (const auto& b : *branches) {
      auto ys = branch_series(b);
      ASSERT_TRUE(ys);
      per.push_back(element_series(c.w, c.c, b.ramification, n, *ys));
      const std::string e = std::to_string(b.ramification);
      const std::string sign = b.terms.front().coeff.sign() > 0 ? "" : "-";
      script += "t=symbols('t', positive=True)\nx=" + c.c.to_string() + "+t**" + e + "\ny=" + sign +
                "sqrt(" + c.p_text + ")\nw=" + c.w_text + "\ns=series(w,t,0," + std::to_string(n) +
                ").removeO()\nprint(' '.join(f'{k}:{s.coeff(t,k)}' for k in range(-20," +
                std::to_string(n) + ") if s.coeff(t,k)!=0))\n";
    }
    ours.push_back(per);
  }
  auto out = test_oracle::sympy_lines(script);
  if (!out) GTEST_SKIP() << "SymPy is not available";
  ASSERT_EQ(out->size(), 2 * cases.size());
  for (std::size_t i = 0; i < out->size(); ++i) {
    LocalSeries want;
    std::string line = (*out)[i];
    for (std::size_t pos = 0; pos < line.size();) {
      const std::size_t end = std::min(line.find(' ', pos), line.size());
      const std::string item = line.substr(pos, end - pos);
      const std::size_t colon = item.find(':');
      want[std::stoll(item.substr(0, colon))] = parse(item.substr(colon + 1));
      pos = end + 1;
    }
    EXPECT_EQ(ours[i / 2][i % 2], want) << cases[i / 2].w_text << " branch " << i % 2;
  }
}

}  // namespace
}  // namespace vortanix
