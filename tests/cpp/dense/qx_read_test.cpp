// The one reader of expressions into Q(x) and Q[x]: what each form accepts,
// its values against the fraction reader's (an independent walk), and the
// polls each form promises.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/dense/qlist.hpp"
#include "core/poly/dense/qx.hpp"
#include "core/poly/dense/qx_read.hpp"

namespace vortanix::dense {
namespace {

BigRat qxr(std::int64_t n, std::int64_t d = 1) { return BigRat::from_i64_pair(n, d); }

struct QxReadFixture : ::testing::Test {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId i(std::int64_t v) { return p.integer_i64(v); }
  std::optional<QList> poly(ExprId e, QxPolyForm form, bool words = false) {
    return read_qx_polynomial(e, x, p, {.form = form, .word_integers = words});
  }
};

TEST_F(QxReadFixture, WrittenIsTheFlatPartOfNested) {
  const ExprId big = p.integer_big(BigInt(2).pow(70));
  struct Case {
    const char* what;
    ExprId e;
    bool written, nested;
  };
  const std::vector<Case> cases = {
      {"c + c x + x^k", p.add({i(3), p.mul({p.rational(1, 2), x}), p.pow(x, i(7))}), true, true},
      {"x", x, true, true},
      {"x^0", p.pow(x, i(0)), true, true},
      {"x^4095", p.pow(x, i(4095)), true, true},
      {"x^4096", p.pow(x, i(4096)), false, true},
      {"x^(2+1)", p.pow(x, p.add({i(2), i(1)})), false, true},
      {"3 (x + 1)", p.mul({i(3), p.add({x, i(1)})}), false, true},
      {"2^3 x", p.mul({p.pow(i(2), i(3)), x}), false, true},
      {"2^70 x", p.mul({big, x}), true, true},
      {"(x + 1)^2", p.pow(p.add({x, i(1)}), i(2)), false, false},
      {"1/x", p.pow(x, i(-1)), false, false},
      {"y x", p.mul({p.symbol("y", Domain::Real), x}), false, false},
      {"sin x", p.func("sin", {x}), false, false},
      {"1.5 x", p.mul({p.float_(1.5, 53), x}), false, false},
      {"x^(1/2)", p.pow(x, p.rational(1, 2)), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto w = poly(c.e, QxPolyForm::Written), n = poly(c.e, QxPolyForm::Nested);
    EXPECT_EQ(w.has_value(), c.written);
    EXPECT_EQ(n.has_value(), c.nested);
    if (w && n) {
      EXPECT_EQ(*w, *n);
    }
    // Where the polynomial reader accepts, so does the fraction reader of
    // the integration code (its exponents too may be integer expressions),
    // with the same value over 1.
    if (n) {
      const auto f = read_qx(c.e, x, p, QxRead::Pair);
      ASSERT_TRUE(f.has_value());
      EXPECT_EQ(qlist::trim(f->den.coeffs), qlist::one());
      EXPECT_EQ(qlist::trim(f->num.coeffs), *n);
    }
  }
  // Word-size integers only when asked, and only in the written form.
  EXPECT_FALSE(poly(p.mul({big, x}), QxPolyForm::Written, true).has_value());
  EXPECT_FALSE(poly(p.rational_big(BigInt(1), BigInt(2).pow(64)), QxPolyForm::Written, true));
  EXPECT_EQ(*poly(p.mul({big, x}), QxPolyForm::Nested, true),
            (QList{qxr(0), BigRat(BigInt(2).pow(70))}));
  EXPECT_EQ(*poly(p.add({x, p.mul({i(-1), x})}), QxPolyForm::Written), QList{});
}

TEST_F(QxReadFixture, WrittenFormNeverPolls) {
  std::vector<ExprId> terms;
  for (std::int64_t k = 0; k < 300; ++k) terms.push_back(p.mul({i(k + 2), p.pow(x, i(k + 2))}));
  const ExprId e = p.add(std::move(terms));
  const budget::Guard g(Budget{.max_steps = 1});
  ASSERT_TRUE(budget::tick());
  const auto r = poly(e, QxPolyForm::Written);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->size(), 302u);
  EXPECT_EQ((*r)[301], qxr(301));
}

TEST_F(QxReadFixture, PairIsUnreducedAndPollsPerOperand) {
  // x·x⁻¹ stays x/x; a zero leaf stays a one-entry list.
  const auto r = read_qx(p.mul({x, p.pow(x, i(-1))}), x, p, QxRead::Pair);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->num.coeffs, (QList{qxr(0), qxr(1)}));
  EXPECT_EQ(r->den.coeffs, (QList{qxr(0), qxr(1)}));
  EXPECT_EQ(read_qx(i(0), x, p, QxRead::Pair)->num.coeffs, QList{qxr(0)});
  EXPECT_TRUE(read_qx(i(0), x, p, QxRead::Reduced)->num.coeffs.empty());
  // The exponent may be a small integer expression in Pair alone.
  const ExprId cube = p.pow(x, p.add({i(2), i(1)}));
  EXPECT_EQ(read_qx(cube, x, p, QxRead::Pair)->num.coeffs, (QList{qxr(0), qxr(0), qxr(0), qxr(1)}));
  EXPECT_FALSE(read_qx(cube, x, p, QxRead::Reduced).has_value());
  EXPECT_FALSE(read_qx(cube, x, p, QxRead::Plain).has_value());
  // x·(x + 1): two operands of the product and two of the sum, four polls.
  const ExprId s = p.mul({x, p.add({x, i(1)})});
  for (const std::uint64_t steps : {3u, 4u}) {
    const budget::Guard g(Budget{.max_steps = steps});
    if (steps == 3) {
      EXPECT_THROW(read_qx(s, x, p, QxRead::Pair), budget::Stop);
    } else {
      std::optional<QxFrac> r4;
      EXPECT_NO_THROW(r4 = read_qx(s, x, p, QxRead::Pair));
      ASSERT_TRUE(r4.has_value());
      EXPECT_EQ(r4->num.coeffs, (QList{qxr(0), qxr(1), qxr(1)}));
    }
  }
  // The other two ways poll only inside their products: none here.
  {
    const budget::Guard g(Budget{.max_steps = 1});
    EXPECT_NO_THROW(read_qx(p.add({x, i(1)}), x, p, QxRead::Reduced));
  }
}

TEST(QxReadPowers, UncheckedPowerAgreesWithTheCheckedOne) {
  for (const BigRat& b : {qxr(2, 3), qxr(-5, 7), qxr(0), qxr(1), qxr(-1)})
    for (const std::int64_t n : {0, 1, 2, 7, 64}) {
      SCOPED_TRACE(std::to_string(n));
      EXPECT_EQ(qlist::rat_pow_unchecked(b, static_cast<std::uint64_t>(n)), *qlist::rat_pow(b, n));
    }
}

}  // namespace
}  // namespace vortanix::dense
