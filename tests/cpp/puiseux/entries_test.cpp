// The entries over number fields (at the origin and at algebraic points):
// tables of known branches, every branch substituted back, branch counts at
// regular points, and budget stops that fail an entry instead of shortening
// its result.
#include <gtest/gtest.h>

#include <functional>

#include "core/budget/budget.hpp"
#include "puiseux/support.hpp"

namespace vortanix::puiseux {
namespace {

using namespace testing;
using Strings = std::vector<std::string>;

// The point alpha of m carried into a branch field: the root of m there that
// makes the expansion a solution (the record does not carry the image).
std::string check_at_some_root(std::span<const BivariateTerm> f, const RatPoly& m,
                               const RatPoly& field, const PuiseuxExpansion& e) {
  const NumberField kb(field);
  KPoly mk;
  for (const BigRat& c : m) mk.coeffs.push_back(kb.from_rational(c));
  const auto roots = factor_in_field(kb, mk);
  if (!roots) return "stopped";
  std::string last = "m has no root in the branch field";
  for (const FieldElem& a : roots->roots) {
    last = substitution_failure(f, field, a, e.terms, e.ramification, e.order);
    if (last.empty()) return "";
  }
  return last;
}

Strings in_field(const std::vector<BivariateTerm>& f, const RatPoly& m, std::uint32_t n,
                 std::uint64_t want_missed) {
  const auto r = expand_in_field(f, m, n);
  EXPECT_TRUE(r.has_value());
  if (!r) return {};
  EXPECT_EQ(r->missed, want_missed);
  const std::int64_t deg = static_cast<std::int64_t>(detail_last(m));
  for (const PuiseuxExpansion& e : r->expansions) {
    EXPECT_EQ(show_rat_poly(*e.modulus), show_rat_poly(deg <= 1 ? L({1}) : m));
    const RatPoly field = deg <= 1 ? L({0, 1}) : trim(m);
    const FieldElem a = deg <= 1 ? (deg == 1 ? FieldElem{-m[0] / m[1]} : FieldElem{}) : L({0, 1});
    EXPECT_EQ(substitution_failure(f, field, a, e.terms, e.ramification, e.order), "") << show(e);
  }
  return show_all(r->expansions);
}

TEST(PuiseuxExpandInField, Table) {
  EXPECT_EQ(in_field(poly({{0, 1, 1}, {2, 0, -1}}), L({-2, 0, 1}), 5, 0),
            (Strings{"((0, 2), (1, 2*t), (2, 1)) r=1 d=2 exact"}));
  EXPECT_EQ(in_field(poly({{0, 2, 1}, {0, 0, -3}}), L({-2, 0, 1}), 3, 2), Strings{});
  // A constant or zero m: the point is 0, the expansions rational.
  const auto y2x = poly({{0, 2, 1}, {1, 0, -1}});
  const Strings at0{"((1/2, 1)) r=2 d=1 exact", "((1/2, -1)) r=2 d=1 exact"};
  EXPECT_EQ(in_field(y2x, L({5}), 2, 0), at0);
  EXPECT_EQ(in_field(y2x, L({0, 0}), 2, 0), at0);
  // 2t − 3: the point 3/2.
  EXPECT_EQ(in_field(poly({{0, 1, 1}, {2, 0, -1}}), L({-3, 2}), 5, 0),
            (Strings{"((0, 9/4), (1, 3), (2, 1)) r=1 d=1 exact"}));
  // A trailing zero stays in the record's modulus.
  const auto r = expand_in_field(poly({{0, 1, 1}, {2, 0, -1}}), L({-2, 0, 1, 0}), 5);
  ASSERT_EQ(r->expansions.size(), 1u);
  EXPECT_EQ(show_rat_poly(*r->expansions[0].modulus), "(-2, 0, 1, 0)");
  EXPECT_EQ(r->expansions[0].degree, 2u);
  EXPECT_EQ(in_field(poly({{0, 1, 1}, {0, 1, -1}}), L({-2, 0, 1}), 5, 0), Strings{});
  // y·(y − x) at √2: the root 0 gives a branch without a constant term.
  EXPECT_EQ(in_field(poly({{0, 2, 1}, {1, 1, -1}}), L({-2, 0, 1}), 4, 0),
            (Strings{"() r=1 d=2 exact", "((0, t), (1, 1)) r=1 d=2 exact"}));
}

TEST(PuiseuxExpand, OpensExtensions) {
  struct Case {
    const char* name;
    std::vector<BivariateTerm> f;
    RatPoly m;
    std::uint32_t n;
    std::size_t count;
    std::uint64_t degree;  // of every branch field
  };
  const std::vector<Case> cases = {
      {"y^2 - 3 at sqrt 2", poly({{0, 2, 1}, {0, 0, -3}}), L({-2, 0, 1}), 3, 1, 4},
      {"y^2 - x at sqrt 2", poly({{0, 2, 1}, {1, 0, -1}}), L({-2, 0, 1}), 3, 1, 4},
      {"y - x^2 at sqrt 2", poly({{0, 1, 1}, {2, 0, -1}}), L({-2, 0, 1}), 5, 1, 2},
      {"y^3 - x at cbrt 2", poly({{0, 3, 1}, {1, 0, -1}}), L({-2, 0, 0, 1}), 2, 1, 9},
      {"a cubic at sqrt 2",
       poly({{0, 2, 1}, {3, 0, -1}, {2, 0, 6}, {1, 0, -12}, {0, 0, 2}, {0, 0, 6}}), L({-2, 0, 1}),
       3, 0, 0},
      // y^2 = (x − √2)(x + √2): ramified at the point, coefficients in Q(√2, √(2√2))
      {"y^2 - x^2 + 2 at sqrt 2", poly({{0, 2, 1}, {2, 0, -1}, {0, 0, 2}}), L({-2, 0, 1}), 3, 0, 0},
      // a cusp at the point: y^2 = (x^2 − 2)^3
      {"y^2 - (x^2 - 2)^3 at sqrt 2",
       poly({{0, 2, 1}, {6, 0, -1}, {4, 0, 6}, {2, 0, -12}, {0, 0, 8}}), L({-2, 0, 1}), 4, 0, 0},
  };
  for (const Case& c : cases) {
    const auto r = expand(c.f, c.m, c.n);
    ASSERT_TRUE(r.has_value()) << c.name;
    if (c.count) {
      EXPECT_EQ(r->expansions.size(), c.count) << c.name;
    }
    EXPECT_EQ(r->missed, 0u) << c.name;
    for (const ExtendedPuiseuxExpansion& x : r->expansions) {
      if (c.degree) {
        EXPECT_EQ(x.expansion.degree, c.degree) << c.name;
      }
      EXPECT_EQ(show_rat_poly(*x.expansion.modulus), show_rat_poly(c.m));
      EXPECT_EQ(check_at_some_root(c.f, c.m, trim(x.branch_modulus), x.expansion), "")
          << c.name << " " << show(x.expansion);
    }
  }
  // A rational point: the branch field is (1) too.
  const auto r = expand(poly({{0, 2, 1}, {1, 0, -1}}), L({7}), 2);
  ASSERT_EQ(r->expansions.size(), 2u);
  for (const auto& x : r->expansions) EXPECT_EQ(show_rat_poly(x.branch_modulus), "(1)");
}

Strings at_origin(const std::vector<BivariateTerm>& f, std::uint32_t n) {
  const auto r = expand_at_origin(f, n);
  EXPECT_TRUE(r.has_value());
  if (!r) return {};
  Strings out;
  for (const PuiseuxExpansion& e : *r) {
    const RatPoly field = e.modulus ? trim(*e.modulus) : L({0, 1});
    EXPECT_EQ(substitution_failure(f, field, {}, e.terms, e.ramification, e.order), "") << show(e);
    out.push_back(show(e) + (e.modulus ? " over " + show_rat_poly(*e.modulus) : ""));
  }
  return out;
}

TEST(PuiseuxExpandAtOrigin, Table) {
  EXPECT_EQ(at_origin(poly({{0, 2, 1}, {0, 0, -2}}), 1),
            (Strings{"((0, t)) r=1 d=2 exact over (-2, 0, 1)"}));
  // (y − 1)^2 − 2x
  EXPECT_EQ(at_origin(poly({{0, 2, 1}, {0, 1, -2}, {0, 0, 1}, {1, 0, -2}}), 2),
            (Strings{"((0, 1), (1/2, t)) r=2 d=2 exact over (-2, 0, 1)"}));
  // (y − 1 − x)^2 − 2x^3: the algebraic exponent counts from the origin.
  EXPECT_EQ(
      at_origin(
          poly({{0, 2, 1}, {0, 1, -2}, {1, 1, -2}, {0, 0, 1}, {1, 0, 2}, {2, 0, 1}, {3, 0, -2}}),
          3),
      (Strings{"((0, 1), (1, 1), (3/2, t)) r=2 d=2 exact over (-2, 0, 1)"}));
  EXPECT_EQ(at_origin(poly({{0, 2, 1}, {3, 0, -2}}), 1),
            (Strings{"() r=1 d=2 order 1 over (-2, 0, 1)"}));
  EXPECT_EQ(at_origin(poly({{0, 1, 1}, {1, 0, -1}}), 3), (Strings{"((1, 1)) r=1 d=1 exact"}));
  // (y^2 − 2)^2 − x: the factor y^2 − 2 is followed once.
  const auto r = at_origin(poly({{0, 4, 1}, {0, 2, -4}, {0, 0, 4}, {1, 0, -1}}), 2);
  EXPECT_EQ(r.size(), 2u);
  for (const std::string& s : r) EXPECT_NE(s.find("over (-2, 0, 1)"), std::string::npos) << s;
  // Rational branches first, then the algebraic ones.
  EXPECT_EQ(at_origin(poly({{0, 3, 1}, {0, 1, -2}, {1, 0, 1}}), 2),
            (Strings{"((1, 1/2)) r=1 d=1 order 2",
                     "((0, t), (1, -1/4)) r=1 d=2 order 2 over (-2, 0, 1)"}));
}

// Below its first level the recursion keeps its polynomials only to the
// x-power the order needs and follows a simple root's series directly. An
// exact branch, a next term far past that precision, and a branch that ends
// with a zero series must still come out as the level-by-level substitution
// gives them: every branch substituted back, exactly when it is marked exact
// and below its order otherwise, where the exact check must fail.
TEST(PuiseuxExpandAtOrigin, ExactnessAndGapsPastTheWorkingPrecision) {
  struct Case {
    const char* name;
    std::vector<BivariateTerm> f;
    std::uint32_t n;
    Strings want;
  };
  const std::vector<Case> cases = {
      {"(y - x - 2x^9)(y^2 - x^3)",
       poly({{12, 0, 2}, {9, 2, -2}, {4, 0, 1}, {3, 1, -1}, {1, 2, -1}, {0, 3, 1}}),
       12,
       {"((3/2, 1)) r=2 d=1 exact", "((3/2, -1)) r=2 d=1 exact",
        "((1, 1), (9, 2)) r=1 d=1 exact"}},
      {"(y - x - x^30)(y + x)",
       poly({{31, 0, -1}, {30, 1, -1}, {2, 0, -1}, {0, 2, 1}}),
       20,
       {"((1, 1)) r=1 d=1 order 20", "((1, -1)) r=1 d=1 exact"}},
      {"y^2 - 2x^2 - x^30",
       poly({{30, 0, -1}, {2, 0, -2}, {0, 2, 1}}),
       10,
       {"((1, t)) r=1 d=2 order 10 over (-2, 0, 1)"}},
      {"(y^2 - 2x^2)(y - x)",
       poly({{3, 0, 2}, {2, 1, -2}, {1, 2, -1}, {0, 3, 1}}),
       6,
       {"((1, 1)) r=1 d=1 exact", "((1, t)) r=1 d=2 exact over (-2, 0, 1)"}},
      {"y^3 - x^7", poly({{7, 0, -1}, {0, 3, 1}}), 20,
       {"((7/3, 1)) r=3 d=1 exact", "((7/3, t)) r=3 d=2 exact over (1, 1, 1)"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(at_origin(c.f, c.n), c.want) << c.name;
    const auto r = expand_at_origin(c.f, c.n);
    ASSERT_TRUE(r.has_value()) << c.name;
    for (const PuiseuxExpansion& e : *r) {
      if (!e.order) continue;
      const RatPoly field = e.modulus ? trim(*e.modulus) : L({0, 1});
      EXPECT_NE(substitution_failure(c.f, field, {}, e.terms, e.ramification, std::nullopt), "")
          << c.name << ": " << show(e) << " solves F exactly";
    }
  }
}

// The series of a simple root over a number field stops at the field
// recursion's depth, as the level-by-level recursion does: (1 − x)^2·y^2 =
// 2x^2 has y = √2·(x + x^2 + …), one term for the edge and 49 below it.
TEST(PuiseuxExpandAtOrigin, FieldSeriesStopsAtTheDepthLimit) {
  const auto f = poly({{2, 2, 1}, {2, 0, -2}, {1, 2, -2}, {0, 2, 1}});
  const auto r = expand_at_origin(f, 100);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->size(), 1u);
  const PuiseuxExpansion& e = (*r)[0];
  ASSERT_EQ(e.terms.size(), 50u);
  for (std::size_t i = 0; i < e.terms.size(); ++i) {
    EXPECT_EQ(e.terms[i].exp, q(long(i) + 1));
    EXPECT_EQ(show_elem(e.terms[i].coeff), show_elem(L({0, 1})));
  }
  EXPECT_EQ(e.order, q(100));
  EXPECT_EQ(substitution_failure(f, L({-2, 0, 1}), {}, e.terms, 1, q(50)), "");
}

// At a point where the branches are unramified and finite, Σ ramification ×
// (degree over the point's field) is the y-degree of F.
TEST(PuiseuxCounting, RegularPoints) {
  struct Case {
    std::vector<BivariateTerm> f;
    RatPoly m;
  };
  const std::vector<Case> cases = {
      {poly({{0, 3, 1}, {0, 0, -2}, {1, 0, -1}}), L({0, 1})},
      {poly({{0, 3, 1}, {0, 2, -1}, {0, 1, -2}, {0, 0, 2}, {1, 1, 1}}), L({0, 1})},
      {poly({{0, 4, 1}, {1, 1, 1}, {0, 0, -5}, {1, 0, 1}}), L({0, 1})},
      {poly({{0, 3, 1}, {1, 0, -1}}), L({-2, 0, 1})},
      {poly({{0, 2, 1}, {2, 0, -1}, {0, 0, -1}}), L({-3, 0, 1})},
      {poly({{0, 4, 1}, {1, 1, 1}, {0, 0, 2}}), L({1, 0, 1})},
      {poly({{0, 3, 2}, {1, 1, 3}, {1, 0, -1}}), L({-2, 0, 0, 1})},
  };
  for (const Case& c : cases) {
    const std::uint64_t dm = detail_last(c.m);
    std::uint64_t sum = 0;
    if (dm <= 1) {
      const auto r = expand_at_origin(c.f, 3);
      ASSERT_TRUE(r.has_value());
      for (const PuiseuxExpansion& e : *r) sum += e.ramification * e.degree;
    } else {
      const auto r = expand(c.f, c.m, 3);
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(r->missed, 0u);
      for (const ExtendedPuiseuxExpansion& x : r->expansions) {
        EXPECT_EQ(x.expansion.degree % dm, 0u);
        sum += x.expansion.ramification * x.expansion.degree / dm;
        EXPECT_EQ(check_at_some_root(c.f, c.m, trim(x.branch_modulus), x.expansion), "");
      }
    }
    std::uint32_t dy = 0;
    for (const auto& t : c.f) dy = std::max(dy, t.y_exp);
    EXPECT_EQ(sum, dy) << show_rat_poly(c.m);
  }
}

// Each entry under `run`, reporting whether it stopped.
using Entry = std::function<bool()>;
std::vector<std::pair<const char*, Entry>> entries() {
  static const auto cusp = poly({{0, 4, 1}, {3, 2, -2}, {6, 0, 1}, {7, 0, -1}});
  static const auto alg =
      poly({{0, 2, 1}, {0, 1, -2}, {1, 1, -2}, {0, 0, 1}, {1, 0, 2}, {2, 0, 1}, {3, 0, -2}});
  static const NumberField k(L({-2, 0, 1}));
  static const KPoly f{{L({-3}), {}, {}, {}, L({1})}};
  return {
      {"rational_branches", [] { return !rational_branches(cusp, 6); }},
      {"shift_variable", [] { return !shift_variable(cusp, q(2), 6); }},
      {"expand_at_origin", [] { return !expand_at_origin(alg, 4); }},
      {"expand_in_field",
       [] {
         return !expand_in_field(cusp, L({-2, 0, 1}), 3);
       }},
      {"expand",
       [] {
         return !expand(poly({{0, 2, 1}, {1, 0, -1}}), L({-2, 0, 1}), 3);
       }},
      {"factor_in_field", [] { return !factor_in_field(k, f); }},
      {"roots_in_field", [] { return !roots_in_field(k, f); }},
      {"norm_poly", [] { return !norm_poly(k, f); }},
      {"primitive_extension",
       [] {
         return !primitive_extension(k, KPoly{{L({-3}), {}, L({1})}});
       }},
  };
}

TEST(PuiseuxBudget, CancellationAndATinyBudgetFailEveryEntry) {
  for (const auto& [name, run] : entries()) {
    budget::request_cancel();
    EXPECT_TRUE(run()) << name << " under cancellation";
    budget::clear_cancel();
    {
      const budget::Guard g(Budget{std::nullopt, 0, std::nullopt});
      EXPECT_TRUE(run()) << name << " under a zero step budget";
    }
    EXPECT_FALSE(run()) << name << " without a budget";
  }
  // The helpers throw the stop.
  budget::request_cancel();
  EXPECT_THROW(rational_roots(L({-2, 1})), budget::Stop);
  EXPECT_THROW(factor_rational_poly(L({0, 0, 1})), budget::Stop);
  EXPECT_THROW(eval_in_field(NumberField(L({-2, 0, 1})), L({1, 1}), L({0, 1})), budget::Stop);
  EXPECT_THROW(newton_polygon(std::vector<BiKey>{}), budget::Stop);
  budget::clear_cancel();
}

template <class T, class F>
auto mapped(const Result<T>& r, F f) -> Result<decltype(f(*r))> {
  if (!r) return std::unexpected(r.error());
  return f(*r);
}

// Sizes the caller controls (exponents up to 2^32 − 1) are refused as a
// budget stop before anything of that size is allocated or computed.
TEST(PuiseuxBudget, HugeExponentsAreRefused) {
  const auto high_y = poly({{0, 0xFFFFFFFFu, 1}, {1, 0, -1}});
  const auto high_x = poly({{0, 1, 1}, {0xFFFFFFFFu, 0, -1}});
  EXPECT_FALSE(rational_branches(high_y, 2).has_value());
  EXPECT_FALSE(shift_variable(high_x, q(2), 2).has_value());
  EXPECT_FALSE(expand_in_field(high_x, L({-2, 0, 1}), 2).has_value());
  EXPECT_FALSE(expand_at_origin(high_y, 2).has_value());
  // A large order does not make the search recurse that deep.
  const auto series = expand_at_origin(poly({{0, 1, 1}, {1, 1, -1}, {1, 0, -1}}), 4000000000u);
  ASSERT_TRUE(series.has_value());
  ASSERT_EQ(series->size(), 1u);
  EXPECT_EQ((*series)[0].terms.size(), 65u);
  // At the origin the high x-power is only a term: y = x^(2^32 − 1) lies past the order.
  const auto r = rational_branches(high_x, 2);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(show_all(*r), (Strings{"() r=1 d=1 order 2"}));
}

// With every step budget from zero up, a run either fails with the step
// limit or returns the whole result: a stop inside the number-field gcd or
// division never comes back as fewer roots or branches.
template <class Run>
void expect_stop_or_whole(const char* name, Run run) {
  const auto whole = run();
  ASSERT_TRUE(whole.has_value()) << name;
  bool stopped_once = false;
  for (std::uint64_t s = 0;; s += 1 + s / 16) {
    const budget::Guard g(Budget{std::nullopt, s, std::nullopt});
    const auto r = run();
    if (!r) {
      EXPECT_EQ(r.error().index(), 1u) << name;
      stopped_once = true;
      continue;
    }
    EXPECT_EQ(*r, *whole) << name << " at " << s << " steps";
    break;
  }
  EXPECT_TRUE(stopped_once) << name;
}

TEST(PuiseuxBudget, AStopNeverShortensAResult) {
  const NumberField k(L({-2, 0, 1}));
  const auto alg =
      poly({{0, 2, 1}, {0, 1, -2}, {1, 1, -2}, {0, 0, 1}, {1, 0, 2}, {2, 0, 1}, {3, 0, -2}});
  const KPoly f = KPoly::mul(k, KPoly{{L({-3}), {}, L({1})}}, KPoly{{L({0, -1}), L({1})}});
  expect_stop_or_whole("roots_in_field", [&] {
    return mapped(roots_in_field(k, f),
                  [](const FieldRoots& r) { return std::pair(r.roots, r.missed); });
  });
  expect_stop_or_whole("factor_in_field", [&] {
    return mapped(factor_in_field(k, f), [](const FieldFactorization& r) {
      std::vector<KPoly> fs;
      for (const auto& h : r.factors) fs.push_back(h.factor);
      return std::pair(r.roots, fs);
    });
  });
  expect_stop_or_whole("primitive_extension", [&] {
    return mapped(primitive_extension(k, KPoly{{L({-3}), {}, L({1})}}), [](const auto& e) {
      return e ? Strings{show_rat_poly(e->modulus), show_rat_poly(e->theta), show_rat_poly(e->beta)}
               : Strings{};
    });
  });
  expect_stop_or_whole("expand_in_field", [&] {
    return mapped(
        expand_in_field(poly({{0, 2, 1}, {1, 0, -1}, {0, 0, -2}}), L({-2, 0, 1}), 3),
        [](const FieldExpansions& r) { return std::pair(show_all(r.expansions), r.missed); });
  });
  expect_stop_or_whole("expand", [&] {
    return mapped(expand(poly({{0, 2, 1}, {1, 0, -1}}), L({-2, 0, 1}), 3),
                  [](const ExtendedExpansions& r) {
                    Strings s;
                    for (const auto& x : r.expansions) s.push_back(show(x.expansion));
                    return std::pair(s, r.missed);
                  });
  });
  expect_stop_or_whole("expand_at_origin", [&] {
    return mapped(expand_at_origin(alg, 3), [](const auto& r) { return show_all(r); });
  });
}

}  // namespace
}  // namespace vortanix::puiseux
