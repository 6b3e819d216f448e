// The certificate choice and the verification of derived results that carry
// the claim of the operation that made them. No Python producer attaches a
// context yet, so the records are built here and read through the Python class.
#include <string>

#include "core/kernel/pool.hpp"
#include "py/bind/bind.hpp"
#include "py/derived.hpp"
#include "py/pool.hpp"
#include "py_embed.hpp"

namespace vortanix::py {
namespace {

using testing::text_of;

// Records are built in C++ by result(), wrapped as Python objects, and then read only through
// their Python getters, so each test covers both the choice of certificate and the dictionaries
// that report it.
class Derived : public testing::Embedded {
 protected:
  void SetUp() override {
    Embedded::SetUp();
    run("pool = vortanix.ExprPool()\n");
    pool_obj_ = global("pool");
    ASSERT_NE(pool_obj_, nullptr);
  }

  const ExprPool& pool() const { return pool_of(pool_obj_); }
  ExprId sym(const char* name) const { return pool().symbol(name, Domain::Real); }

  // The record with `value` and no steps, its contexts set by `fill`.
  template <class Fill>
  Ref result(ExprId value, Fill fill) {
    // The step list is empty, so a certificate in these tests can come only from a context. The
    // contexts must be filled before the record is moved into the Python object.
    DerivedRecord r = derived_from_core(Derivation{value, {}}, std::nullopt);
    fill(r.contexts);
    return new_derived_result(pool_obj_, std::move(r));
  }

  // The dictionary value is borrowed and lives only as long as d, so its text is copied out before
  // returning. A key that is absent reads as <missing>, while a stored None reads as "None".
  std::string field(PyObject* dr, const char* getter, const char* key) {
    Ref d(PyObject_GetAttrString(dr, getter));
    EXPECT_TRUE(d);
    PyObject* v = PyDict_GetItemString(d.get(), key);
    return v ? text_of(v) : "<missing>";
  }
  // A getter that fails also counts as no certificate here, but its pending exception then makes
  // TearDown fail the test.
  bool has_certificate(PyObject* dr) {
    Ref c(PyObject_GetAttrString(dr, "certificate"));
    return c && c.get() != Py_None;
  }
  std::string certificate(PyObject* dr) {
    Ref c(PyObject_GetAttrString(dr, "certificate"));
    return c && c.get() != Py_None ? text_of(c.get()) : "";
  }

  PyObject* pool_obj_ = nullptr;
};

TEST_F(Derived, AntiderivativeIsVerifiedExactly) {
  const ExprId x = sym("x");
  const ExprPool& p = pool();
  const ExprId F = p.pow(x, p.integer(2));
  // The context holds the integrand and its variable. The derivative of x^2 is 2*x, which equals
  // the integrand, so the residual is zero.
  Ref dr = result(F, [&](DerivedContexts& c) { c.derivative = {p.mul({p.integer(2), x}), x}; });
  EXPECT_EQ(field(dr.get(), "verification", "status"), "exactly_verified");
  EXPECT_EQ(field(dr.get(), "verification", "evidence"), "antiderivative_derivative_identity");
  EXPECT_EQ(field(dr.get(), "verification", "method"), "in_kernel_symbolic_residual");
  // The verification is exact with or without a certificate. The format and the reason must agree
  // with whichever case holds, so both expectations are derived from this flag.
  const bool certified = has_certificate(dr.get());
  EXPECT_EQ(field(dr.get(), "verification", "artifact_format"), certified ? "lean4" : "None");
  EXPECT_EQ(field(dr.get(), "certificate_status", "reason"),
            certified ? "emitted" : "withheld_integration_shape");
}

TEST_F(Derived, WrongAntiderivativeIsNotVerified) {
  const ExprId x = sym("x");
  const ExprPool& p = pool();
  Ref dr = result(p.pow(x, p.integer(2)), [&](DerivedContexts& c) {
    // The integrand is now 3*x while the derivative of x^2 is 2*x. The residual -x is not zero, so
    // both the certificate and the verified status must be withheld.
    c.derivative = {p.mul({p.integer(3), x}), x};
  });
  EXPECT_FALSE(has_certificate(dr.get()));
  EXPECT_EQ(field(dr.get(), "verification", "status"), "unverified");
  EXPECT_EQ(field(dr.get(), "verification", "evidence"), "none");
  EXPECT_EQ(field(dr.get(), "certificate_status", "reason"), "withheld_integration_shape");
}

TEST_F(Derived, FactorialProductIsCertified) {
  const ExprId k = sym("k"), n = sym("n");
  const ExprPool& p = pool();
  Ref dr = result(p.func("factorial", {n}), [&](DerivedContexts& c) {
    // The context reads as factor, index, lower and upper bound: the product of k for k from 1 to
    // n, which is n!, the record's value.
    c.product = {{k, k, p.integer(1), n}};
  });
  const std::string text = certificate(dr.get());
  EXPECT_NE(text.find("Nat.factorial n"), std::string::npos) << text;
  EXPECT_EQ(field(dr.get(), "certificate_status", "reason"), "emitted");
  // Unlike the antiderivative, which is checked by a residual, this result takes its status from
  // having a certificate.
  EXPECT_EQ(field(dr.get(), "verification", "status"), "certificate_available");
}

// Each context that its writer cannot serve names its own reason, even with
// the others' fallbacks (an empty log) present.
TEST_F(Derived, RefusedContextsNameTheirShape) {
  const ExprId k = sym("k"), n = sym("n"), x = sym("x");
  const ExprPool& p = pool();
  const ExprId sq = p.pow(k, p.integer(2));
  struct Case {
    const char* reason;
    // A plain function pointer accepts only lambdas without captures, so the ids and the pool are
    // passed as arguments.
    void (*fill)(DerivedContexts&, ExprId, ExprId, ExprId, ExprId, const ExprPool&);
  };
  // The factor k^2 replaces the plain k that the factorial test certifies. The sum has the same
  // k^2 as its term and leaves its optional fields empty, and the limit is of sin(x) at 7.
  const Case cases[] = {
      {"withheld_product_shape",
       [](DerivedContexts& c, ExprId ki, ExprId ni, ExprId, ExprId sqi, const ExprPool& pp) {
         c.product = {{sqi, ki, pp.integer(1), ni}};
       }},
      {"withheld_gosper_shape",
       [](DerivedContexts& c, ExprId ki, ExprId, ExprId, ExprId sqi, const ExprPool&) {
         c.sum = DerivedContexts::Sum{sqi, ki, std::nullopt, std::nullopt, std::nullopt};
       }},
      {"withheld_tendsto_shape",
       [](DerivedContexts& c, ExprId, ExprId, ExprId xi, ExprId, const ExprPool& pp) {
         c.limit = {{pp.func("sin", {xi}), xi, pp.integer(7)}};
       }},
  };
  for (const Case& t : cases) {
    // The value is n in every case, so only the context can account for the different reasons.
    Ref dr = result(n, [&](DerivedContexts& c) { t.fill(c, k, n, x, sq, p); });
    EXPECT_FALSE(has_certificate(dr.get())) << t.reason;
    EXPECT_EQ(field(dr.get(), "certificate_status", "reason"), t.reason);
    EXPECT_EQ(field(dr.get(), "verification", "status"), "unverified") << t.reason;
  }
}

// The chain asks the indefinite integral first; the reasons ask the limit,
// sum and product contexts before the integrals.
TEST_F(Derived, ContextOrder) {
  const ExprId x = sym("x"), k = sym("k"), n = sym("n");
  const ExprPool& p = pool();
  const ExprId F = p.pow(x, p.integer(2));
  const ExprId f = p.mul({p.integer(2), x});
  // The reference record has the derivative context alone. The next one adds a definite integral
  // of the same integrand from 0 to 1, which must leave the certificate text unchanged.
  Ref alone = result(F, [&](DerivedContexts& c) { c.derivative = {f, x}; });
  Ref both = result(F, [&](DerivedContexts& c) {
    c.derivative = {f, x};
    c.definite_integral = {{f, x, p.integer(0), p.integer(1)}};
  });
  EXPECT_EQ(certificate(both.get()), certificate(alone.get()));
  Ref wrong = result(F, [&](DerivedContexts& c) {
    c.derivative = {p.mul({p.integer(3), x}), x};
    c.product = {{k, k, p.integer(1), n}};
  });
  // The integral's writer refuses, and the product's is never asked.
  EXPECT_FALSE(has_certificate(wrong.get()));
  // The refusal came from the derivative context, yet the reason names the product, because the
  // two orders differ. Changing either order can change this result.
  EXPECT_EQ(field(wrong.get(), "certificate_status", "reason"), "withheld_product_shape");
}

// A step whose rule has no Lean encoding is named, with its position.
TEST_F(Derived, UncertifiableStepIsListed) {
  const ExprId x = sym("x");
  const ExprPool& p = pool();
  const ExprId lx = p.func("log", {x});
  // The first step rewrites log(x) + 0 to log(x), and the second maps log(x) to itself. Only the
  // second is blocking.
  Derivation d{lx,
               {RewriteStep{{}, "add_zero", p.add({lx, p.integer(0)}), lx},
                RewriteStep{{}, "log_rule", lx, lx}}};
  Ref dr = new_derived_result(pool_obj_, derived_from_core(std::move(d), std::nullopt));
  EXPECT_FALSE(has_certificate(dr.get()));
  EXPECT_EQ(field(dr.get(), "certificate_status", "reason"), "withheld_uncertifiable_step");
  // The index counts from zero over the whole log, so the only blocking step has index 1 and not
  // 0. The text is that of a Python list of dictionaries, so the order in which the keys are
  // inserted matters too.
  EXPECT_EQ(field(dr.get(), "certificate_status", "blocking_steps"),
            "[{'index': 1, 'rule': 'log_rule', 'before': 'log(x)', 'after': 'log(x)'}]");
}

}  // namespace
}  // namespace vortanix::py
