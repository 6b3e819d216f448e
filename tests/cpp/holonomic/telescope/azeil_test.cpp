// Almkvist–Zeilberger certificates, continuous Gosper and the integral
// boundary verdicts. Each differential identity is checked with SymPy's diff
// and each verdict with mpmath.quad for n = 0..5, through an embedded
// interpreter (the engine never calls into Python).
#include "core/holonomic/telescope/azeil.hpp"

#include <Python.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/holonomic/telescope/azeil_boundary.hpp"
#include "core/kernel/display.hpp"

using namespace vortanix;

namespace {

// Checks certificates and verdicts by writing them out as Python source and reading back one text
// answer. The fixture builds terms in its own pool, the functions under test work on them, and the
// results are rendered to strings that python() evaluates after the shared prelude. Tests compare
// the returned text with "True" or "ok", so a Python exception shows up as a failed comparison. A
// derived fixture adds integration endpoints and a quadrature check of the integral recurrence.
// The interpreter has to be running before the first such call, which is why it starts in a global
// test environment.
class Interpreter : public ::testing::Environment {
 public:
  void SetUp() override { Py_Initialize(); }
};
// Registration happens during static initialization, before the tests are run. GoogleTest takes
// ownership of the environment, so nothing here deletes it.
const auto* const kInterpreter = ::testing::AddGlobalTestEnvironment(new Interpreter);

// Runs `code` in fresh globals and returns the text of the global `result`.
std::string python(const std::string& code) {
  // The same dictionary serves as globals and locals. Functions, lambdas and comprehensions in the
  // snippets look names up in globals, so with a separate locals dictionary they would not find F
  // or n.
  PyObject* globals = PyDict_New();
  PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
  // Py_file_input runs whole statements and yields None on success, so r only tells success from
  // failure; the answer is read from the variable `result`.
  PyObject* r = PyRun_String(code.c_str(), Py_file_input, globals, globals);
  std::string out = "<error>";
  if (r == nullptr) {
    // Prints the traceback and clears the pending exception, so the next snippet starts without
    // it. The caller gets "<error>", as it does when a snippet sets no `result`.
    PyErr_Print();
  } else {
    // This reference is borrowed and must not be released. The string object s is owned, and its
    // UTF-8 buffer lives only as long as s does, so the text is copied into out before the
    // release.
    PyObject* v = PyDict_GetItemString(globals, "result");
    if (v != nullptr) {
      PyObject* s = PyObject_Str(v);
      out = PyUnicode_AsUTF8(s);
      Py_DECREF(s);
    }
    Py_DECREF(r);
  }
  Py_DECREF(globals);
  return out;
}

// Passing n and x as locals makes parsed text use these very symbols. Otherwise sympify would
// create new ones without the assumptions, which SymPy treats as different symbols, and subs(n,
// ...) or diff(..., x) would miss them. The replacement is needed because the engine prints powers
// with ^.
constexpr const char* kPrelude = R"(
import sympy as sp, mpmath
# x > 0 lets SymPy merge the powers; an identity of rational and power
# expressions on x > 0 holds wherever both sides are defined.
n = sp.Symbol("n", integer=True)
x = sp.Symbol("x", positive=True)
def S(t):
    return sp.sympify(t.replace("^", "**"), locals={"n": n, "x": x})
)";

struct Azeil : ::testing::Test {
  // Must stay the first member: the initializers of the symbols below already use the pool, and
  // members are initialized in declaration order.
  ExprPool pool;
  ExprId n = pool.symbol("n", Domain::Integer);
  ExprId x = pool.symbol("x", Domain::Real);
  // Has the same name as x but a positive domain, for the case where the sign of the base decides
  // whether a root can be taken.
  ExprId xp = pool.symbol("x", Domain::Positive);
  ExprId I(int v) const { return pool.integer(v); }
  ExprId add(std::vector<ExprId> v) const { return pool.add(std::move(v)); }
  ExprId mul(std::vector<ExprId> v) const { return pool.mul(std::move(v)); }
  ExprId pw(ExprId b, ExprId e) const { return pool.pow(b, e); }
  ExprId ex(ExprId a) const { return pool.func("exp", {a}); }
  std::string text(ExprId e) const { return ExprDisplay{pool, e}.to_string(); }
  // Produces a Python list of string literals, for example ["-n - 1","1",]. The trailing comma is
  // legal there, and an empty vector gives []. The snippets turn each string into an expression
  // with S.
  std::string list(const std::vector<ExprId>& v) const {
    std::string s = "[";
    for (ExprId e : v) s += "\"" + text(e) + "\",";
    return s + "]";
  }
};

// (term, options, expected order, expected coefficients, expected R)
TEST_F(Azeil, CertificatesSatisfyTheDifferentialIdentity) {
  struct Case {
    ExprId term;
    // The three numbers bound the recurrence order, the degree of the certificate's numerator and
    // the power of its denominator, in that order.
    AzeilOpts opts;
    std::uint64_t order;
    std::string coeffs, R;
    std::uint64_t probes;  // 0: not fixed
  };
  const ExprId xn = pw(x, n);
  // The first row follows from d/dx(x^(n+1)/(n+1)) = x^n, a relation of order 0. In the second, R
  // = -x gives d/dx(-x^(n+1)·exp(-x)) = -(n+1)·F(n) + F(n+1), hence the coefficients -n - 1 and 1.
  // Rows with empty coefficient text have only the identity checked; their order is not compared.
  const Case cases[] = {
      {xn, {0, 2, 1}, 0, R"(["1"])", "x/(n + 1)", 2},
      {mul({xn, ex(mul({I(-1), x}))}), {2, 2, 1}, 1, R"(["-n - 1", "1"])", "-x", 0},
      {mul({xn, ex(mul({I(-1), pw(x, I(2))}))}), {2, 3, 1}, 0, "", "", 0},
      {pw(add({I(1), mul({I(-1), pw(x, I(2))})}), n), {2, 3, 1}, 0, "", "", 0},
      {mul({pw(x, n), pw(add({I(1), x}), mul({I(-1), n}))}), {2, 3, 1}, 0, "", "", 0},
  };
  for (const Case& c : cases) {
    auto r = azeil::almkvist_zeilberger(c.term, n, x, pool, c.opts);
    ASSERT_TRUE(r) << text(c.term) << ": " << r.error().message();
    if (!c.coeffs.empty()) {
      EXPECT_EQ(r->order, c.order);
      // List equality in SymPy is structural, so this also fixes the scaling of the relation: a
      // multiple of the expected coefficients would fail. The certificate below is compared only
      // up to simplification.
      EXPECT_EQ(python(std::string(kPrelude) + "result = [S(a) for a in " + list(r->coeffs) +
                       "] == [S(a) for a in " + c.coeffs + "]"),
                "True")
          << list(r->coeffs);
      EXPECT_EQ(python(std::string(kPrelude) + "result = sp.simplify(S(\"" + text(r->certificate) +
                       "\") - S(\"" + c.R + "\")) == 0"),
                "True")
          << text(r->certificate);
    }
    if (c.probes != 0) {
      EXPECT_EQ(r->probes, c.probes);
    }
    ASSERT_EQ(r->steps.size(), 1u);
    EXPECT_EQ(r->steps[0].rule, "almkvist_zeilberger_certificate");
    // sum_i a_i F(n+i) = d/dx (R F), checked by SymPy on F itself.
    const std::string check = std::string(kPrelude) + "F = S(\"" + text(c.term) + "\")\n" +
                              "a = [S(t) for t in " + list(r->coeffs) + "]\n" + "R = S(\"" +
                              text(r->certificate) + "\")\n" +
                              "lhs = sum(ai * F.subs(n, n + i) for i, ai in enumerate(a))\n" +
                              "result = sp.simplify(sp.powdenest(sp.expand((lhs - sp.diff(R * F, "
                              "x)) / F), force=True)) == 0\n";
    // Dividing by F cancels the powers and exponentials both sides share, which leaves a rational
    // function to simplify to zero. force=True lets powdenest combine nested powers without
    // checking assumptions on their bases.
    EXPECT_EQ(python(check), "True") << text(c.term);
  }
}

TEST_F(Azeil, SearchRefusals) {
  EXPECT_EQ(azeil::almkvist_zeilberger(pw(x, n), x, x, pool, {1, 1, 1}).error().message(),
            "the outer index n and the integration variable x must be distinct symbols");
  // x^n·exp(-x) has nothing at order 0.
  auto none =
      azeil::almkvist_zeilberger(mul({pw(x, n), ex(mul({I(-1), x}))}), n, x, pool, {0, 4, 2});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, AzeilErrorKind::SearchExhausted);
  EXPECT_NE(none.error().message().find("no verified relation of order <= 0 with certificate "
                                        "numerator degree <= 4 and denominator power <= 2 was "
                                        "found for "),
            std::string::npos);
  // The count equals one order times five numerator degrees (0 to 4) times three denominator
  // powers (0 to 2).
  EXPECT_NE(none.error().message().find("(15 probes)"), std::string::npos);
  // exp(n·x²) has nothing at order 0, and order 1 needs its shift ratio,
  // which is not rational: that error, not exhaustion.
  auto shift = azeil::almkvist_zeilberger(ex(mul({n, pw(x, I(2))})), n, x, pool, {2, 2, 1});
  ASSERT_FALSE(shift);
  EXPECT_EQ(shift.error().kind, AzeilErrorKind::NonRationalShift);
}

TEST_F(Azeil, ContinuousGosperAndLogDerivative) {
  // exp(x) is its own antiderivative, so R is 1.
  auto e = azeil::dgosper(ex(x), x, pool, {0, 2, 2});
  ASSERT_TRUE(e);
  EXPECT_EQ(text(e->certificate), "1");
  EXPECT_EQ(e->steps[0].rule, "dgosper_certificate");
  // The antiderivative is exp(x^2)/2; divided by x·exp(x^2) it gives R = 1/(2x), so this case
  // needs a certificate with a denominator.
  auto g = azeil::dgosper(mul({x, ex(pw(x, I(2)))}), x, pool, {0, 2, 2});
  ASSERT_TRUE(g);
  EXPECT_EQ(python(std::string(kPrelude) + "result = sp.simplify(S(\"" + text(g->certificate) +
                   "\") - 1/(2*x)) == 0"),
            "True");
  auto none = azeil::dgosper(ex(pw(x, I(2))), x, pool, {0, 2, 2});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(),
            "no rational R with (R*F)' = F was found with deg R numerator <= 2 and certificate "
            "denominator power <= 2; this is a limit of the search, not a proof that no "
            "elementary antiderivative exists");
  // dgosper has no outer index of its own to take from the caller and uses this symbol internally.
  // Integrating over that same symbol must be refused, and the two entry points word the refusal
  // differently.
  const ExprId nu = azeil::no_outer_index(pool);
  EXPECT_EQ(azeil::dgosper(ex(nu), nu, pool, {}).error().message(),
            "the integration variable collides with the internal outer index");
  EXPECT_EQ(azeil::log_derivative_expr(ex(nu), nu, pool).error().message(),
            "the outer index n and the integration variable x must be distinct symbols");
  // The logarithmic derivative of x^2·exp(x) is 2/x + 1, that is (x + 2)/x.
  auto ld = azeil::log_derivative_expr(mul({pw(x, I(2)), ex(x)}), x, pool);
  ASSERT_TRUE(ld);
  EXPECT_EQ(python(std::string(kPrelude) + "result = sp.simplify(S(\"" + text(*ld) +
                   "\") - (x + 2)/x) == 0"),
            "True");
}

TEST_F(Azeil, ParserTable) {
  struct Case {
    ExprId term;
    std::string error;  // empty: parses
  };
  const ExprId xn = pw(x, n);
  // Exponents must have the form a*n + b with integer a, so 2^(n/2) and sqrt(x^n), which would
  // need a = 1/2, are refused. The limits are probed from outside: 40 is above 32, and 2^31 is one
  // more than the largest 32-bit signed integer. Each error text is a fragment that the message
  // has to contain.
  const Case cases[] = {
      {add({pw(x, I(2)), I(1)}), ""},
      {add({ex(x), I(1)}), "a sum of hyperexponential terms is not itself hyperexponential"},
      {pw(I(2), pool.rational(1, 2)), "a rational base raised to a non-integer constant power"},
      {pw(I(2), mul({n, pool.rational(1, 2)})), "is not of the form a*n + b with integer a"},
      {pw(I(2), x), "depends on the integration variable; c**x is hyperexponential only"},
      {pool.func("sqrt", {xn}), "sqrt of a factor with an odd n-exponent leaves the class"},
      {pool.func("sqrt", {pw(I(4), n)}), "sqrt of a w**n factor leaves Q"},
      // sqrt(x^(2n)) is |x|^n: refused unless x is known to be nonnegative.
      {pool.func("sqrt", {pw(x, mul({I(2), n}))}), "unless the base is known to be nonnegative"},
      {pw(add({x, I(1)}), I(40)), "exponent 40 is outside the supported range (|e| ≤ 32)"},
      {pw(ex(x), I(40)), "exponent 40 is outside the supported range (|e| ≤ 32)"},
      {pw(x, pool.integer_i64(std::int64_t{1} << 31)), "integer exponent does not fit in i32"},
      {pw(I(0), n), "zero raised to a symbolic power"},
      {pool.func("sin", {x}), "function `sin/1` is not part of the hyperexponential class"},
      {pool.func("exp", {pool.func("sin", {x})}), "exp(...) is hyperexponential only when"},
  };
  for (const Case& c : cases) {
    auto r = azeil::parse(c.term, n, x, pool, 0);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << text(c.term);
    } else {
      ASSERT_FALSE(r) << text(c.term);
      EXPECT_NE(r.error().message().find(c.error), std::string::npos) << r.error().message();
    }
  }
  // With x declared positive the shape reads as x^n.
  auto pos = azeil::parse(pool.func("sqrt", {pw(xp, mul({I(2), n}))}), n, xp, pool, 0);
  ASSERT_TRUE(pos);
  ASSERT_EQ(pos->powers.size(), 1u);
  // x^n is stored as the base x with exponent a*n + b, here a = 1 and b = 0.
  EXPECT_EQ(pos->powers[0].a, 1);
  EXPECT_TRUE(pos->powers[0].b.is_zero());
  auto w = azeil::parse(pw(I(2), add({n, I(3)})), n, x, pool, 0);
  ASSERT_TRUE(w);
  // 2^(n+3) equals 8·2^n, so w holds only the base of the n-th power and not the constant factor
  // 8.
  EXPECT_EQ(w->w, BigRat{BigInt{2}});
  auto sq = azeil::parse(pool.func("sqrt", {add({I(1), pw(x, I(2))})}), n, x, pool, 0);
  ASSERT_TRUE(sq);
  ASSERT_EQ(sq->powers.size(), 1u);
  // Only a has to be an integer; b may be a fraction, which is how the square root of 1 + x^2 is
  // represented.
  EXPECT_EQ(sq->powers[0].b, BigRat(BigInt{1}, BigInt{2}));
  // Shift ratios and their limits.
  auto nn = azeil::parse(pw(n, n), n, x, pool, 0);
  ASSERT_TRUE(nn);
  // n^n parses, yet (n+1)^(n+1)/n^n is not a rational function, so the refusal comes only when a
  // shift is asked for.
  EXPECT_EQ(HyperexpTerm::shift_ratio(*nn, 1).error().kind, AzeilErrorKind::NonRationalShift);
  HyperexpTerm big;
  // Shifting n by 2 multiplies a by 2, and 2^62·2 = 2^63 is one past the largest 64-bit signed
  // value, so an error must come back instead of a wrapped exponent. With a = 1 the shift itself
  // is the exponent, and 512 and 513 lie on the two sides of the limit.
  big.powers.push_back({QFrac2::y(), std::int64_t{1} << 62, BigRat{}});
  EXPECT_EQ(HyperexpTerm::shift_ratio(big, 2).error().message(), "exponent overflow");
  big.powers[0].a = 1;
  EXPECT_TRUE(HyperexpTerm::shift_ratio(big, 512));
  EXPECT_EQ(HyperexpTerm::shift_ratio(big, 513).error().message(),
            "n-shift exponent 513 exceeds the supported limit of 512");
  EXPECT_TRUE(azeil::rational_power(BigRat{BigInt{3}}, 1024));
  EXPECT_FALSE(azeil::rational_power(BigRat{BigInt{3}}, -1025));
  // Zero to the power zero counts as 1 here.
  EXPECT_EQ(*azeil::rational_power(BigRat{}, 0), BigRat{BigInt{1}});
}

struct Verdict : Azeil {
  IntegralEndpoint fin(long v) const { return {IntegralEndpoint::Finite{BigRat{BigInt{v}}}}; }
  IntegralEndpoint pinf() const { return {IntegralEndpoint::PosInfinity{}}; }
  IntegralEndpoint ninf() const { return {IntegralEndpoint::NegInfinity{}}; }
  // Judges a hand-written certificate, so boundary behaviour can be tested without running the
  // search. Only R is filled in; the recurrence coefficients stay empty. On an error the test is
  // marked as failed and a NoClaim is returned, so callers can inspect the result without
  // dereferencing a missing value.
  IntegralVerdict verdict(ExprId term, ExprId R, const IntegralEndpoint& lo,
                          const IntegralEndpoint& hi) const {
    AzeilCertificate c;
    c.certificate = R;
    auto v = azeil::integral_verdict(c, term, n, x, pool, lo, hi);
    EXPECT_TRUE(v) << v.error().message();
    return v ? *v : IntegralVerdict{IntegralVerdict::NoClaim{"error"}};
  }
  // Reduces the three alternatives to one string: the stated reason for NoClaim, otherwise the
  // kind of recurrence. A table can then hold its expectation as plain text.
  static std::string reason(const IntegralVerdict& v) {
    if (auto* c = std::get_if<IntegralVerdict::NoClaim>(&v.value)) return c->reason;
    return std::holds_alternative<IntegralVerdict::Homogeneous>(v.value) ? "homogeneous"
                                                                         : "inhomogeneous";
  }
  // Σ a_i(n)·∫F(n+i) − rhs(n) for n = 0..5 (where the side conditions hold),
  // by mpmath.quad; the largest residue relative to the terms.
  std::string numeric_check(ExprId term, const std::vector<ExprId>& coeffs, const std::string& lo,
                            const std::string& hi, const IntegralVerdict& v) const {
    // A homogeneous claim keeps the right-hand side 0. Both claims carry side conditions, and each
    // one listed is an expression that must be positive.
    std::string rhs = "0", conds = "[]";
    if (auto* in = std::get_if<IntegralVerdict::Inhomogeneous>(&v.value)) {
      rhs = text(in->rhs);
      conds = list(in->side_conditions);
    } else if (auto* h = std::get_if<IntegralVerdict::Homogeneous>(&v.value)) {
      conds = list(h->side_conditions);
    }
    // Values of n that violate a side condition are skipped, since the claim says nothing about
    // them and the integral may diverge there. The residue is divided by the largest term, but by
    // no less than 1, so large integrals do not fail through rounding alone. Requiring checked > 0
    // stops a claim from passing when every n was skipped. The limits are pasted in as Python
    // expressions such as mpmath.inf, and a failure returns the count and the worst residue.
    return python(
        std::string(kPrelude) + "F = S(\"" + text(term) + "\")\n" + "a = [S(t) for t in " +
        list(coeffs) + "]\n" + "b = S(\"" + rhs + "\")\n" + "conds = [S(t) for t in " + conds +
        "]\n" + "lo, hi = " + lo + ", " + hi + "\n" +
        "mpmath.mp.dps = 30\n"
        "worst, checked = 0, 0\n"
        "for m in range(6):\n"
        "    if not all(c.subs(n, m) > 0 for c in conds): continue\n"
        "    f = lambda k: mpmath.quad(sp.lambdify(x, F.subs(n, k), 'mpmath'), [lo, hi])\n"
        "    terms = [sp.N(ai.subs(n, m), 30) * f(m + i) for i, ai in enumerate(a)]\n"
        "    res = abs(sum(terms) - sp.N(b.subs(n, m), 30))\n"
        "    worst = max(worst, res / max(1, max(abs(t) for t in terms)))\n"
        "    checked += 1\n"
        "result = 'ok' if checked > 0 and worst < 1e-15 else f'{checked} {worst}'\n");
  }
};

TEST_F(Verdict, ClaimsHoldNumerically) {
  const ExprId xn = pw(x, n);
  const ExprId xn_exp = mul({xn, ex(mul({I(-1), x}))});
  struct Case {
    ExprId term;
    AzeilOpts opts;
    IntegralEndpoint lo, hi;
    std::string lo_text, hi_text, kind;
  };
  // For x^n·exp(-x) over 0..+oo the integral is n!, and at n = 2 the relation reads -3·2 + 6 = 0.
  // Starting at 1 instead leaves a boundary value: at n = 0 the integrals are 1/e and 2/e, so -1/e
  // + 2/e = 1/e, and the verdict becomes inhomogeneous.
  const Case cases[] = {
      {xn_exp, {2, 2, 1}, fin(0), pinf(), "0", "mpmath.inf", "homogeneous"},
      {xn_exp, {2, 2, 1}, fin(1), pinf(), "1", "mpmath.inf", "inhomogeneous"},
      {xn, {0, 2, 1}, fin(0), fin(1), "0", "1", "inhomogeneous"},
      {pw(add({I(1), mul({I(-1), pw(x, I(2))})}), n),
       {2, 3, 1},
       fin(-1),
       fin(1),
       "-1",
       "1",
       "homogeneous"},
      {mul({xn, ex(mul({I(-1), pw(x, I(2))}))}),
       {2, 3, 1},
       fin(0),
       pinf(),
       "0",
       "mpmath.inf",
       "homogeneous"},
  };
  for (const Case& c : cases) {
    auto cert = azeil::almkvist_zeilberger(c.term, n, x, pool, c.opts);
    ASSERT_TRUE(cert) << cert.error().message();
    // Unlike the hand-written cases, the certificate comes straight from the search, so its
    // coefficients and the verdict's right-hand side are checked against each other by quadrature.
    auto v = azeil::integral_verdict(*cert, c.term, n, x, pool, c.lo, c.hi);
    ASSERT_TRUE(v);
    EXPECT_EQ(reason(*v), c.kind) << text(c.term);
    EXPECT_EQ(numeric_check(c.term, cert->coeffs, c.lo_text, c.hi_text, *v), "ok") << text(c.term);
  }
}

TEST_F(Verdict, TheDocumentedCases) {
  const ExprId xn = pw(x, n);
  // R0 is x/(n + 1), so R0·x^n is the antiderivative x^(n+1)/(n+1).
  const ExprId R0 = mul({x, pw(add({n, I(1)}), I(-1))});
  // x^n over [0, 1]: at 1 the value 1/(n+1), at 0 the order n + 1.
  const auto a = verdict(xn, R0, fin(0), fin(1));
  const auto* in = std::get_if<IntegralVerdict::Inhomogeneous>(&a.value);
  ASSERT_TRUE(in);
  // The single condition n + 1 > 0 is what makes x^(n+1) vanish at the lower limit 0.
  ASSERT_EQ(in->side_conditions.size(), 1u);
  EXPECT_EQ(
      python(std::string(kPrelude) + "result = sp.simplify(S(\"" + text(in->rhs) +
             "\") - 1/(n + 1)) == 0 and S(\"" + text(in->side_conditions[0]) + "\") == n + 1"),
      "True");
  // x^n·exp(-x) with R = -x over [0, +oo]: homogeneous under n + 1 > 0.
  const auto b = verdict(mul({xn, ex(mul({I(-1), x}))}), mul({I(-1), x}), fin(0), pinf());
  const auto lines = IntegralVerdict::explain(b, "x = 0..+oo", pool);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0],
            "the boundary term [R*F] over x = 0..+oo was proved to vanish in exact arithmetic, so "
            "the homogeneous recurrence sum_i a_i(n)*f(n+i) = 0 holds for the integral");
  // The line reads as an expression followed by " > 0". Those last four characters are cut off
  // before SymPy parses the rest, and the suffix is checked on its own.
  EXPECT_EQ(
      python(std::string(kPrelude) + "result = S(\"" + lines[1].substr(0, lines[1].size() - 4) +
             "\") == n + 1 and \"" + lines[1] + "\".endswith(\" > 0\")"),
      "True");
  // x^n over [1, +oo]: vanishes at +oo only for -n - 1 > 0.
  const auto c = verdict(xn, R0, fin(1), pinf());
  const auto* in2 = std::get_if<IntegralVerdict::Inhomogeneous>(&c.value);
  ASSERT_TRUE(in2);
  // The lower limit enters with a minus sign: 0 - 1/(n+1). At n = -2, which meets -n - 1 > 0, this
  // gives 1, the integral of x^(-2) from 1 to +oo.
  EXPECT_EQ(
      python(std::string(kPrelude) + "result = sp.simplify(S(\"" + text(in2->rhs) +
             "\") + 1/(n + 1)) == 0 and S(\"" + text(in2->side_conditions[0]) + "\") == -n - 1"),
      "True");

  struct Case {
    ExprId term, R;
    IntegralEndpoint lo, hi;
    std::string text;
  };
  const ExprId inv_x = pw(x, I(-1));
  // Each row fixes how one limit is judged. exp(1/x) is refused for its pole although the interval
  // 0..0 is empty. exp(x^3) vanishes at -oo and equals 1 at 0, so a nonzero right-hand side
  // remains. A constant does not decay at +oo, R = 0 removes the boundary term, and equal
  // endpoints cancel it. For exp(x) over 1..2 the two values exp(2) and exp(1) do not combine, so
  // no claim is made.
  const Case cases[] = {
      {ex(inv_x), I(1), fin(0), fin(0), "the exponential argument has a pole at x = 0"},
      {ex(mul({n, x})), I(1), fin(0), pinf(),
       "at the upper limit of x = 0..+oo: the exponential argument grows at +oo with a leading "
       "coefficient that depends on n"},
      {ex(pw(x, I(2))), I(1), ninf(), fin(0),
       "at the lower limit of x = -oo..0: R*F is unbounded as x -> -oo: the exponential argument "
       "tends to +oo"},
      {ex(pw(x, I(3))), I(1), ninf(), fin(0), "inhomogeneous"},
      {inv_x, I(1), fin(0), fin(0), "R*F is unbounded as x -> 0 (order -1)"},
      {I(1), I(1), fin(0), pinf(),
       "R*F does not tend to 0 as x -> +oo: its algebraic degree "
       "there is 0"},
      {xn, I(0), fin(0), fin(1), "homogeneous"},
      {ex(x), I(1), fin(2), fin(2), "homogeneous"},
      {ex(x), I(1), fin(1), fin(2),
       "both endpoints of x = 1..2 are finite and nonzero (exp(2) and exp(1))"},
      // Both ends undecided: the upper one is named.
      {x, I(1), ninf(), pinf(), "at the upper limit of x = -oo..+oo"},
  };
  for (const Case& k : cases)
    EXPECT_NE(reason(verdict(k.term, k.R, k.lo, k.hi)).find(k.text), std::string::npos)
        << reason(verdict(k.term, k.R, k.lo, k.hi));
  // The symbol y is neither n nor x, so this certificate cannot belong to the term; the answer
  // must be an error and not a NoClaim verdict.
  AzeilCertificate third;
  third.certificate = pool.symbol("y", Domain::Real);
  EXPECT_EQ(azeil::integral_verdict(third, xn, n, x, pool, fin(0), fin(1)).error().message(),
            "the certificate is not a rational function of the two symbols supplied; it must come "
            "from the same almkvist_zeilberger call as `term`");
  // Finite endpoints print as exact fractions and the infinities with their sign, matching the
  // interval text in the verdict messages above.
  EXPECT_EQ(IntegralEndpoint::to_string({IntegralEndpoint::Finite{BigRat{BigInt{-1}, BigInt{2}}}}),
            "-1/2");
  EXPECT_EQ(IntegralEndpoint::to_string(pinf()), "+oo");
  EXPECT_EQ(IntegralEndpoint::to_string(ninf()), "-oo");
}

}  // namespace
