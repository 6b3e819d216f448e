// The primitive registry (capability probe, coverage report, replacement) and
// the double-precision kernels against mpmath reference values.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/diff/diff.hpp"
#include "core/primitive/arg_derivative.hpp"
#include "core/primitive/builtin_simplify.hpp"
#include "core/primitive/elliptic.hpp"
#include "core/primitive/expint.hpp"
#include "core/primitive/fresnel.hpp"
#include "core/primitive/registry.hpp"
#include "core/primitive/special.hpp"

namespace vortanix {
namespace {

// Checks a registry of named functions and their double-precision kernels against fixed
// expectations. Read-only tests share the registry returned here, while the test that replaces an
// entry builds its own with with_defaults, so the shared one stays as it was. Derivative tests
// build the expected expression in the same pool and compare ids, which works because the pool
// gives equal structures the same id. The argument-derivative hook is process-wide state: a test
// that differentiates compound arguments installs it first, and one test clears it and then puts
// it back. Kernel tests look functions up by name, the last one taking its rows from a data file.
const PrimitiveRegistry& probed() { return probed_default_registry(); }

// Byte order puts capitals before lower case, so Chi and Ci lead, and Chi precedes Ci because h
// sorts before i. The size is asserted first since the lines after it index into the list.
TEST(Registry, HoldsTheFiftyOneBuiltinsInByteOrder) {
  const auto entries = probed().coverage_entries();
  ASSERT_EQ(entries.size(), 51u);
  EXPECT_EQ(entries.front().first, "Chi");
  EXPECT_EQ(entries[1].first, "Ci");
  EXPECT_EQ(entries.back().first, "trigamma");
  // Strictly less rejects a duplicate name as well as a pair out of order.
  for (std::size_t i = 1; i < entries.size(); ++i)
    EXPECT_LT(entries[i - 1].first, entries[i].first);
}

// The probe sees every operation that answers its symbolic or numeric probe
// arguments, and nothing else; the table's letters, reduced to what a probe
// with symbols can see (no simplification), and the lemma column.
TEST(Registry, ProbeMeasuresWhatEachBuiltinAnswers) {
  struct Row {
    const char* name;
    bool fwd, rev, f64, lean;
  };
  // Here atan2 has a forward derivative but no reverse one, which fits the totals of 38 and 37
  // further down. For abs, sign, round and min only the double kernel answers.
  const Row rows[] = {
      {"sin", true, true, true, true},           {"tanh", true, true, true, true},
      {"acos", true, true, true, false},         {"erfc", true, true, true, false},
      {"EllipticK", true, true, true, false},    {"EllipticE", true, true, true, false},
      {"EllipticF", true, true, true, false},    {"EllipticPi", true, true, true, false},
      {"abs", false, false, true, false},        {"sign", false, false, true, false},
      {"heaviside", true, true, true, false},    {"diracdelta", false, false, false, false},
      {"round", false, false, true, false},      {"atan2", true, false, true, false},
      {"gamma", true, true, true, false},        {"lambert_w", true, true, true, false},
      {"bessel_j0", true, true, true, false},    {"min", false, false, true, false},
      {"conjugate", false, false, false, false}, {"Ei", true, true, true, false},
      {"li", true, true, true, false},           {"fresnelc", true, true, true, false},
      {"dilog", true, true, true, false},        {"trigamma", true, true, true, false},
      // A symbol as the order: no derivative; the double kernel answers its probe.
      {"polygamma", false, false, true, false},
  };
  for (const Row& r : rows) {
    // The same expectations run for every row, so the trace is what tells which function failed.
    SCOPED_TRACE(r.name);
    const Capabilities c = probed().capabilities(r.name);
    EXPECT_EQ(c.contains(Capabilities::DIFF_FORWARD), r.fwd);
    EXPECT_EQ(c.contains(Capabilities::DIFF_REVERSE), r.rev);
    EXPECT_EQ(c.contains(Capabilities::NUMERIC_F64), r.f64);
    EXPECT_EQ(c.contains(Capabilities::LEAN_THEOREM), r.lean);
    EXPECT_FALSE(c.contains(Capabilities::SIMPLIFY));
    EXPECT_FALSE(c.contains(Capabilities::LOWER_LLVM));
  }
  // Totals over the table: 38 forward, 37 reverse, 46 double, 11 lemmas.
  std::map<std::uint32_t, int> count;
  // Counts how many entries carry each flag. A flag that no entry carries gets no key here, and
  // operator[] then creates it with 0 when the SIMPLIFY total is read.
  for (const auto& [name, caps] : probed().coverage_entries())
    for (const CapabilityFlag& f : capability_flags())
      if (caps.contains(f.value)) ++count[f.value];
  EXPECT_EQ(count[Capabilities::DIFF_FORWARD], 38);
  EXPECT_EQ(count[Capabilities::DIFF_REVERSE], 37);
  EXPECT_EQ(count[Capabilities::NUMERIC_F64], 46);
  EXPECT_EQ(count[Capabilities::LEAN_THEOREM], 11);
  EXPECT_EQ(count[Capabilities::SIMPLIFY], 0);
}

TEST(Registry, UnknownNamesAndPlainRegistries) {
  EXPECT_TRUE(probed().capabilities("no_such_function").empty());
  EXPECT_FALSE(probed().is_registered("no_such_function"));
  EXPECT_FALSE(probed().is_registered("Sin"));  // names are case-sensitive
  EXPECT_EQ(probed().get("no_such_function"), nullptr);
  // The argument false registers the built-ins without probing them, so no derivative or double
  // flag is stored even though the functions are all there.
  const PrimitiveRegistry plain = PrimitiveRegistry::with_defaults(false);
  EXPECT_EQ(plain.size(), 51u);
  // Nothing stored, yet the ball flag is measured at query time.
  EXPECT_EQ(plain.capabilities("sin"),
            Capabilities(Capabilities::NUMERIC_BALL | Capabilities::TAYLOR_MODEL));
  const ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const std::vector<ExprId> args{x};
  // An unknown name gives an absent result, not an exception or a null expression.
  EXPECT_FALSE(plain.diff_forward("no_such_function", args, x, pool));
  // The chain rule factor dx/dx = 1 stays in the product: the registry returns the formula as
  // built and simplifies nothing.
  EXPECT_EQ(plain.diff_forward("sin", args, x, pool),
            pool.mul({pool.func("cos", {x}), pool.integer(1)}));
}

class Constant final : public PrimitiveFunction {
 public:
  explicit Constant(double v) : v_(v) {}
  std::string_view name() const override { return "sin"; }
  std::string display(std::span<const ExprId>, const ExprPool&) const override { return "c"; }
  // Ignoring the arguments makes the result identify the instance: 7.0 or 8.0 can't come from a
  // real sine.
  std::optional<double> eval_f64(std::span<const double>) const override { return v_; }

 private:
  double v_;
};

TEST(Registry, RegisterReplacesAnEntryOfTheSameName) {
  // This registry is local because its sin entry gets overwritten. The query below must run before
  // the replacement, as it is what fills the memos with the answers of the built-in.
  PrimitiveRegistry r = PrimitiveRegistry::with_defaults(true);
  // The process-wide memos answer by name: the built-in's answers, asked
  // first, stay with the name after its implementation is replaced, while the
  // replacement's stored capabilities are its own (none, or what the probe measures).
  const std::uint32_t memo_bits =
      r.capabilities("sin").bits() & (Capabilities::NUMERIC_BALL | Capabilities::TAYLOR_MODEL);
  EXPECT_NE(memo_bits & Capabilities::NUMERIC_BALL, 0u);
  r.register_(std::make_unique<Constant>(7.0));
  EXPECT_EQ(r.size(), 51u);
  // Only the memo bits are left: register_ stored no capabilities, although the replacement does
  // have a double kernel.
  EXPECT_EQ(r.capabilities("sin"), Capabilities(memo_bits));
  const double one = 1.0;
  EXPECT_EQ(r.get("sin")->eval_f64(std::span(&one, 1)), 7.0);
  r.register_probed(std::make_unique<Constant>(8.0));
  // Registering through the probe runs the kernel, so NUMERIC_F64 now joins the memo bits.
  EXPECT_EQ(r.capabilities("sin"), Capabilities(Capabilities::NUMERIC_F64 | memo_bits));
  PrimitiveRegistry empty;
  // With no entries the report is still the header and separator rows, here with a closing
  // newline, whereas the full report ends without one.
  EXPECT_EQ(empty.coverage_markdown(),
            "| Primitive | simplify | diff_fwd | diff_rev | numeric_f64 | numeric_ball | "
            "lower_llvm | lean | taylor_model |\n|---|---|---|---|---|---|---|---|---|\n");
}

TEST(Registry, CoverageReportAndCapabilityText) {
  const std::string md = probed().coverage_markdown();
  std::vector<std::string> lines;
  std::stringstream in(md);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // 53 lines are the header, the separator and one row for each of the 51 entries, so lines[2] is
  // the first entry in byte order.
  ASSERT_EQ(lines.size(), 53u);
  EXPECT_NE(md.back(), '\n');
  EXPECT_EQ(lines[2], "| Chi | ✗ | ✓ | ✓ | ✓ | ✓ | ✗ | ✗ | ✓ |");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "| sin | ✗ | ✓ | ✓ | ✓ | ✓ | ✗ | ✓ | ✓ |"),
            lines.end());
  // The text names the flags that are set, in the order of the report's columns.
  EXPECT_EQ(probed().capabilities("sin").text(),
            "[diff_fwd, diff_rev, numeric_f64, numeric_ball, lean, taylor_model]");
  EXPECT_EQ(Capabilities().text(), "[]");
}

TEST(Builtins, DisplayForms) {
  const ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real);
  const std::vector<ExprId> one{x}, two{x, y};
  const PrimitiveRegistry& r = probed();
  // Given two arguments, sin shows just the first, while EllipticE below shows one or two
  // depending on what it gets.
  EXPECT_EQ(r.get("sin")->display(two, pool), "sin(x)");
  EXPECT_EQ(r.get("abs")->display(one, pool), "|x|");
  EXPECT_EQ(r.get("heaviside")->display(one, pool), "θ(x)");
  EXPECT_EQ(r.get("gamma")->display(one, pool), "Γ(x)");
  EXPECT_EQ(r.get("dilog")->display(one, pool), "Li₂(x)");
  EXPECT_EQ(r.get("EllipticE")->display(one, pool), "EllipticE(x)");
  EXPECT_EQ(r.get("EllipticE")->display(two, pool), "EllipticE(x, y)");
  EXPECT_EQ(r.get("atan2")->display(two, pool), "atan2(x, y)");
}

// The built-ins reach differentiation only through the hook it installs: a
// symbol argument needs none, anything else is absent until it is installed.
TEST(Builtins, ArgumentDerivativesGoThroughTheInstalledHook) {
  const ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real), y = p.symbol("y", Domain::Real);
  const PrimitiveRegistry& r = probed();
  const std::vector<ExprId> sin_x2{p.pow(x, p.integer(2))};
  // Clears whatever hook an earlier test in this process may have installed, so the checks below
  // don't depend on test order.
  primitive::set_argument_derivative(nullptr);
  EXPECT_EQ(primitive::argument_derivative(x, x, p), p.integer(1));
  EXPECT_EQ(primitive::argument_derivative(y, x, p), p.integer(0));
  EXPECT_FALSE(primitive::argument_derivative(sin_x2[0], x, p));
  EXPECT_FALSE(r.diff_forward("sin", sin_x2, x, p));
  // The flag records what the probe with symbols could do, so it stays set although the call just
  // above gave nothing for x^2.
  EXPECT_TRUE(r.capabilities("sin").contains(Capabilities::DIFF_FORWARD));
  // Besides serving the checks below, this leaves the hook installed for tests that run later.
  diff::install_argument_derivative();
  const auto two_x = diff::diff(sin_x2[0], x, p);
  ASSERT_TRUE(two_x);
  EXPECT_EQ(primitive::argument_derivative(sin_x2[0], x, p), two_x->value);
  EXPECT_EQ(r.diff_forward("sin", sin_x2, x, p), p.mul({p.func("cos", sin_x2), two_x->value}));
}

// The node shapes of a few derivative formulas, exactly as built.
TEST(Builtins, DerivativeShapes) {
  diff::install_argument_derivative();
  const ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real), y = p.symbol("y", Domain::Real);
  const ExprId s = p.symbol("s", Domain::Real), m = p.symbol("m", Domain::Real);
  const PrimitiveRegistry& r = probed();
  const std::vector<ExprId> ys{y};
  // y doesn't depend on x, so its derivative is 0, yet the product with cos(y) is kept rather than
  // collapsed to 0.
  EXPECT_EQ(r.diff_forward("sin", ys, x, p), p.mul({p.func("cos", {y}), p.integer(0)}));
  // The reverse form takes the incoming factor s and returns one expression per argument, here s
  // times the derivative of J0, which is -J1.
  EXPECT_EQ(r.diff_reverse("bessel_j0", ys, s, p),
            std::vector<ExprId>{p.mul({p.integer(-1), s, p.func("bessel_j1", {y})})});
  // The constant is 2/sqrt(pi) as a 53-bit float, from erf'(y) = 2/sqrt(pi) exp(-y^2). Both the
  // factor order and the precision must match for the ids to be equal.
  const ExprId erf_partial =
      p.mul({s, p.float_(1.1283791670955126, 53),
             p.func("exp", {p.mul({p.integer(-1), p.pow(y, p.integer(2))})})});
  EXPECT_EQ(r.diff_reverse("erf", ys, s, p), std::vector<ExprId>{erf_partial});
  EXPECT_FALSE(r.diff_reverse("atan2", std::vector<ExprId>{y, x}, s, p));
  EXPECT_FALSE(r.diff_forward("gamma", std::vector<ExprId>{x, y}, x, p));  // exactly one
  // Unlike gamma, lambert_w accepts the same two-argument list.
  EXPECT_TRUE(r.diff_forward("lambert_w", std::vector<ExprId>{x, y}, x, p));
  // EllipticE(x, m) by x: Add[Mul[Δ(x, m), 1], Mul[Pm, 0]].
  const auto d = r.diff_forward("EllipticE", std::vector<ExprId>{x, m}, x, p);
  ASSERT_TRUE(d);
  const auto terms = p.as_add(*d);
  ASSERT_TRUE(terms);
  ASSERT_EQ(terms->size(), 2u);
  // Delta is sqrt(1 - m sin^2 x), the integrand of the incomplete integral at its upper limit,
  // hence its derivative in x.
  const ExprId delta = p.func(
      "sqrt",
      {p.add({p.integer(1),
              p.mul({p.integer(-1), p.mul({m, p.pow(p.func("sin", {x}), p.integer(2))})})})});
  // The pool may reorder the terms of a sum, so the product with delta is accepted in either
  // place.
  EXPECT_TRUE((*terms)[0] == p.mul({delta, p.integer(1)}) ||
              (*terms)[1] == p.mul({delta, p.integer(1)}));
  // An inner failure makes the forward derivative absent.
  EXPECT_FALSE(r.diff_forward("sin", std::vector<ExprId>{p.func("nope", {x})}, x, p));
}

TEST(Builtins, Simplifications) {
  const ExprPool p;
  auto simp = [&](const char* name, ExprId a) {
    return primitive::builtin_simplify(FunctionId(name), std::vector<ExprId>{a}, p);
  };
  EXPECT_EQ(simp("gamma", p.integer(1)), p.integer(1));
  EXPECT_EQ(simp("gamma", p.integer(5)), p.integer(24));
  // gamma(n) is (n-1)!, so 21 gives 20!, the largest factorial that fits in a signed 64-bit
  // integer. From 22 on the rule declines, as it does for the pole at 0 and for non-integers.
  EXPECT_EQ(simp("gamma", p.integer(21)), p.integer_i64(2432902008176640000));
  EXPECT_FALSE(simp("gamma", p.integer(22)));
  EXPECT_FALSE(simp("gamma", p.integer(0)));
  EXPECT_FALSE(simp("gamma", p.rational(1, 2)));
  EXPECT_EQ(simp("lambert_w", p.integer(0)), p.integer(0));
  // The float is -1/e rounded to double, the branch point, where W is exactly -1. Other floats
  // such as -0.3 are left alone.
  EXPECT_EQ(simp("lambert_w", p.float_(-0.36787944117144233, 53)), p.integer(-1));
  EXPECT_FALSE(simp("lambert_w", p.float_(-0.3, 53)));
  EXPECT_FALSE(simp("lambert_w", p.integer(1)));
  // digamma(n) is a harmonic number minus Euler's constant. For n = 1 the harmonic part is 0, and
  // it stays in the sum as a term.
  EXPECT_EQ(simp("digamma", p.integer(1)),
            p.add({p.integer(0), p.float_(-0.5772156649015329, 53)}));
  EXPECT_FALSE(simp("digamma", p.integer(21)));
  EXPECT_EQ(simp("dilog", p.integer(0)), p.integer(0));
  EXPECT_FALSE(simp("dilog", p.integer(1)));
  // This simplifier has no rule for sin, so even sin(0) comes back absent.
  EXPECT_FALSE(simp("sin", p.integer(0)));
}

// The lookup result is dereferenced unchecked, so the name must be registered. An empty result
// means that the kernel refused the arguments.
std::optional<double> eval(const char* name, std::vector<double> v) {
  return probed().get(name)->eval_f64(v);
}

// Kernels have three ways to answer at an edge, and the checks keep them apart: an infinity, a NaN
// held in the optional, or no value at all. atanh shows the first two, at 1 and at 2, and sin
// without arguments shows the third.
TEST(Kernels, EdgeValues) {
  const double inf = HUGE_VAL, nan = std::nan("");
  EXPECT_EQ(eval("heaviside", {0.0}), 0.5);
  EXPECT_EQ(eval("heaviside", {nan}), 0.5);
  EXPECT_EQ(eval("sign", {nan}), 0.0);
  // A NaN operand loses to a number, as with fmin and fmax. Only two NaNs give NaN.
  EXPECT_EQ(eval("min", {nan, 2.0}), 2.0);
  EXPECT_EQ(eval("max", {2.0, nan}), 2.0);
  EXPECT_TRUE(std::isnan(*eval("min", {nan, nan})));
  EXPECT_EQ(eval("atanh", {1.0}), inf);
  EXPECT_EQ(eval("atanh", {-1.0}), -inf);
  EXPECT_TRUE(std::isnan(*eval("atanh", {2.0})));
  EXPECT_EQ(eval("log", {0.0}), -inf);
  EXPECT_FALSE(eval("sin", {}));
  EXPECT_FALSE(eval("diracdelta", {1.0}));
  EXPECT_EQ(eval("gamma", {0.0}), inf);
  EXPECT_EQ(eval("gamma", {-2.0}), inf);
  EXPECT_EQ(eval("lambert_w", {-0.36787944117144233}), -1.0);
  // This argument lies about 1e-15 below -1/e and still counts as the branch point, while -0.368
  // is properly outside the domain and gets no value.
  EXPECT_EQ(eval("lambert_w", {-0.36787944117144333}), -1.0);
  EXPECT_FALSE(eval("lambert_w", {-0.368}));
  EXPECT_EQ(eval("lambert_w", {1.0}), 0.5671432904097838);
  EXPECT_FALSE(eval("digamma", {0.0}));
  EXPECT_FALSE(eval("digamma", {-2.0}));
  EXPECT_FALSE(eval("trigamma", {-3.0}));
  EXPECT_FALSE(eval("li", {-1.0}));
  EXPECT_EQ(eval("li", {0.0}), 0.0);
  EXPECT_EQ(eval("li", {1.0}), -inf);
  // K diverges at m = 1 and has no value there, but E(1) is 1, and an argument a rounding step or
  // two above 1 is treated as 1.
  EXPECT_FALSE(eval("EllipticK", {1.0}));
  EXPECT_EQ(eval("EllipticE", {1.0}), 1.0);
  EXPECT_EQ(eval("EllipticE", {1.0000000000000004}), 1.0);
  EXPECT_FALSE(eval("EllipticE", {1.5}));
  EXPECT_EQ(eval("EllipticF", {0.0, 5.0}), 0.0);
  EXPECT_FALSE(eval("EllipticF", {0.0, nan}));
  // 1 - m sin^2 t turns negative inside the range, since 2 sin^2(1) is about 1.42. With phi = 0.3
  // and m = 4 the product is only about 0.35, so the next line has a value despite m > 1.
  EXPECT_FALSE(eval("EllipticF", {1.0, 2.0}));
  EXPECT_TRUE(eval("EllipticF", {0.3, 4.0}));
  EXPECT_TRUE(eval("EllipticF", {10.0, 0.9}));
  // phi = 10 runs past pi/2, where sin^2 reaches 1, so m above 1 fails and m = 0.9 passes.
  EXPECT_FALSE(eval("EllipticF", {10.0, 1.1}));
  EXPECT_FALSE(eval("EllipticPi", {1.0, 1.5707963267948966, 0.5}));
  // A pole of the integrand inside [0, phi] (sin^2 t = 1/2 at pi/4 < 1.1).
  EXPECT_FALSE(eval("EllipticPi", {2.0, 1.1, 0.5}));
  EXPECT_FALSE(eval("EllipticPi", {2.0, -1.1, 0.5}));
  // sin^2(0.7) is about 0.415, below 1/2, so the pole isn't reached.
  EXPECT_TRUE(eval("EllipticPi", {2.0, 0.7, 0.5}));
  EXPECT_FALSE(eval("EllipticE", {1.0, 2.0, 3.0}));
  EXPECT_NEAR(*eval("EllipticE", {-0.7, 0.5}), -*eval("EllipticE", {0.7, 0.5}), 1e-15);
  // With n = 0 the third kind reduces to the first kind. The bound is looser than for the sign
  // symmetry above because two separate kernels are compared.
  EXPECT_NEAR(*eval("EllipticPi", {0.0, 1.1, 0.3}), *eval("EllipticF", {1.1, 0.3}), 1e-10);
  EXPECT_EQ(expint::ei_f64(0.0), -inf);
  EXPECT_EQ(expint::si_f64(-inf), -1.5707963267948966);
  EXPECT_EQ(expint::ci_f64(inf), 0.0);
  EXPECT_FALSE(expint::ci_f64(-1.0));
  EXPECT_EQ(expint::chi_f64(0.0), -inf);
  EXPECT_EQ(expint::shi_f64(-2.0), -expint::shi_f64(2.0));
  EXPECT_EQ(polylog::dilog_f64(1.0), 1.6449340668482264);
  EXPECT_FALSE(polylog::dilog_f64(1.5));
  EXPECT_FALSE(fresnel::fresnel_f64(inf));
  const auto f = fresnel::fresnel_f64(-2.5), g = fresnel::fresnel_f64(2.5);
  EXPECT_EQ(f->first, -g->first);
  EXPECT_EQ(f->second, -g->second);
}

// Tolerances by kernel: quadrature and Lambert W near the branch point are
// looser than the series.
double tolerance(const std::string& name, std::size_t arity) {
  // The arity separates the incomplete EllipticE from the complete one, which has a single
  // argument and is held to the tight default.
  if ((name == "EllipticE" && arity == 2) || name == "EllipticF" || name == "EllipticPi")
    return 1e-9;
  if (name == "lambert_w") return 1e-7;
  if (name == "gamma") return 1e-12;
  return 2e-13;
}

// polygamma(m, x) against mpmath's psi(m, x); its x-derivative raises the
// order, so every derivative of gamma is a function with a derivative again.
TEST(Kernels, PolygammaAgreesWithMpmathAndDifferentiatesToTheNextOrder) {
  const struct {
    double m, x, want;
  } rows[] = {{2, 1, -2.40411380631918857},        {3, 0.5, 97.4090910340024372},
              {5, 7.0 / 3, 0.857814321602379217},  {2, 0.01, -2000002.34039867696},
              {4, 40.5, -2.34253023036913045e-6},  {12, 0.1, -4.79001600000013532e+21},
              {7, 3.25, 0.464235292426556715}};
  for (const auto& r : rows) {
    const auto got = eval("polygamma", {r.m, r.x});
    ASSERT_TRUE(got) << r.m << " " << r.x;
    // The error is relative because the expected values run from about 2e-6 to 5e21 in size.
    EXPECT_LE(std::fabs(*got - r.want), 1e-13 * std::fabs(r.want)) << r.m << " " << r.x;
  }
  EXPECT_FALSE(eval("polygamma", {2.5, 1.0}));   // the order is an integer
  EXPECT_FALSE(eval("polygamma", {-1.0, 1.0}));
  EXPECT_FALSE(eval("polygamma", {2.0, -2.0}));  // a pole
  const auto left = eval("polygamma", {2.0, -5.0 / 3});
  ASSERT_TRUE(left);
  EXPECT_LE(std::fabs(*left + 47.9401223994016076), 1e-12 * 47.95);
  diff::install_argument_derivative();
  const ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real);
  auto d = diff::diff(p.func("trigamma", {x}), x, p);
  ASSERT_TRUE(d);
  // trigamma is polygamma of order 1, so its derivative has order 2. Here the result carries no
  // leftover factor of 1, unlike the registry's raw formulas.
  EXPECT_EQ(d->value, p.func("polygamma", {p.integer(2), x}));
  d = diff::diff(d->value, x, p);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->value, p.func("polygamma", {p.integer(3), x}));
  // With a symbol as the order there is no derivative in x either.
  EXPECT_FALSE(diff::diff(p.func("polygamma", {p.symbol("m", Domain::Real), x}), x, p));
}

TEST(Kernels, AgreeWithMpmath) {
  // The path starts from this source file, so the working directory doesn't matter, but the source
  // tree has to be present at run time.
  const auto path =
      std::filesystem::path(__FILE__).parent_path() / ".." / "data" / "prim_kernels.tsv";
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  std::size_t checked = 0;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> cells;
    std::stringstream row(line);
    for (std::string c; std::getline(row, c, '\t');) cells.push_back(c);
    ASSERT_GE(cells.size(), 3u);
    const std::string& name = cells[0];
    std::vector<double> args;
    // The first cell is the name and the last the expected result, so a row with four cells has
    // two arguments.
    for (std::size_t i = 1; i + 1 < cells.size(); ++i) args.push_back(std::stod(cells[i]));
    SCOPED_TRACE(line);
    const auto got = probed().get(name)->eval_f64(args);
    // Such rows say that the kernel must refuse the arguments. They don't add to the count of
    // checked values.
    if (cells.back() == "none") {
      EXPECT_FALSE(got);
      continue;
    }
    const double want = std::stod(cells.back());
    ASSERT_TRUE(got);
    // The error is absolute for expected values up to 1 in size and relative above. At the default
    // 2e-13 an expected 50 allows 1e-11. A NaN result fails, since it compares false.
    EXPECT_LE(std::fabs(*got - want), tolerance(name, args.size()) * std::max(1.0, std::fabs(want)))
        << *got << " vs " << want;
    ++checked;
  }
  // Keeps a truncated data file, or one that is nearly all refusals, from passing unnoticed.
  EXPECT_GT(checked, 200u);
}

}  // namespace
}  // namespace vortanix
