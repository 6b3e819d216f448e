/*
 * Builds a Taylor model of a pool expression over a box by walking the expression tree.
 * TaylorContext::create validates the request and stores each interval as a midpoint and radius.
 * model_of checks the nesting depth, then build consults the memo and on a miss calls build_node,
 * which recurses into the children and combines their models with TaylorModel arithmetic or a
 * taylor rule; powers and functions go through build_pow and build_func. A child's failure ends
 * the walk and is passed up. The context holds only a pointer to the pool, so the pool must
 * outlive it.
 */
#include "core/validated/taylor_context.hpp"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/visit.hpp"
#include "core/validated/taylor_expint.hpp"
#include "core/validated/taylor_trig.hpp"

namespace vortanix {
namespace {

using Built = std::expected<TaylorModel, EnclosureError>;

EnclosureError invalid(std::string text) {
  return EnclosureError(EnclosureKind::InvalidRequest, std::move(text));
}
EnclosureError no_rule(std::string text) {
  return EnclosureError(EnclosureKind::NoTaylorRule, std::move(text));
}

// C(nvars + order, order) or anything above `cap`, without overflow.
std::uint64_t monomials_capped(std::uint64_t nvars, std::uint64_t order, std::uint64_t cap) {
  // Each step turns C(nvars + k - 1, k - 1) into C(nvars + k, k). For 2 variables and order 3, c
  // runs 1, 3, 6, 10, and 10 is C(5, 3).
  std::uint64_t c = 1;
  for (std::uint64_t k = 1; k <= order; ++k) {
    // c·(nvars + k)/k stays exact: c is C(nvars + k - 1, k - 1).
    const unsigned __int128 next = static_cast<unsigned __int128>(c) * (nvars + k) / k;
    // The count never shrinks as k grows, so the first excess settles the answer. Stopping here
    // also keeps c at or below cap, which is what lets the next product fit in 128 bits.
    if (next > cap) return cap + 1;
    c = static_cast<std::uint64_t>(next);
  }
  return c;
}

// Wraps the member function so that it fits the function pointer type of RuleRow.
Built abs_rule(const TaylorModel& a) { return a.abs(); }

struct RuleRow {
  std::string_view name;
  Built (*rule)(const TaylorModel&);
};
// build_func scans this table in order and takes the first equal name, case included, so a name
// must occur once. Every rule here receives the model of a single argument; a function of two
// arguments cannot be added as a row.
constexpr std::array kRules{
    RuleRow{"exp", taylor::exp_rule},
    RuleRow{"ln", taylor::log_rule},
    RuleRow{"log", taylor::log_rule},
    RuleRow{"abs", abs_rule},
    RuleRow{"Ei", taylor::ei_function_rule},
    RuleRow{"li", taylor::li_function_rule},
    RuleRow{"Si", taylor::si_function_rule},
    RuleRow{"Ci", taylor::ci_function_rule},
    RuleRow{"Shi", taylor::shi_rule},
    RuleRow{"Chi", taylor::chi_rule},
    RuleRow{"sin", taylor::sin_rule},
    RuleRow{"cos", taylor::cos_rule},
    RuleRow{"tan", taylor::tan_rule},
    RuleRow{"sinh", taylor::sinh_rule},
    RuleRow{"cosh", taylor::cosh_rule},
    RuleRow{"tanh", taylor::tanh_rule},
    RuleRow{"sqrt", taylor::sqrt_rule},
    RuleRow{"atan", taylor::atan_rule},
    RuleRow{"asin", taylor::asin_rule},
    RuleRow{"acos", taylor::acos_rule},
    RuleRow{"erf", taylor::erf_rule},
    RuleRow{"erfc", taylor::erfc_rule},
    RuleRow{"acosh", taylor::acosh_rule},
    RuleRow{"asinh", taylor::asinh_rule},
    RuleRow{"atanh", taylor::atanh_rule},
    RuleRow{"lambert_w", taylor::lambert_w_rule},
    RuleRow{"bessel_j0", taylor::bessel_j0_rule},
    RuleRow{"bessel_j1", taylor::bessel_j1_rule},
    RuleRow{"fresnels", taylor::fresnels_rule},
    RuleRow{"fresnelc", taylor::fresnelc_rule},
    RuleRow{"gamma", taylor::gamma_rule},
    RuleRow{"digamma", taylor::digamma_rule},
    RuleRow{"trigamma", taylor::trigamma_rule},
    RuleRow{"dilog", taylor::dilog_rule},
};

// An exponent node that is an integer in value: Integer, or a Rational or
// Float equal to one. Nothing for anything else.
std::optional<BigInt> integral_exponent(const ExprPool& pool, ExprId e) {
  if (const BigInt* n = pool.integer_view(e)) return *n;
  if (const BigRat* q = pool.rational_view(e); q != nullptr && q->is_integer()) return q->num();
  // The value must also fit a long. A larger integral float yields nothing here, and build_pow
  // then treats it as a real exponent.
  if (const BigFloat* f = pool.float_view(e);
      f != nullptr && mpfr_integer_p(f->inner()) && mpfr_fits_slong_p(f->inner(), MPFR_RNDN))
    return BigInt(static_cast<long>(mpfr_get_si(f->inner(), MPFR_RNDN)));
  return std::nullopt;
}

// The positions of sin(u) and u^-1 among the factors, if both occur.
std::optional<std::pair<std::size_t, std::size_t>> sinc_pair(const ExprPool& pool,
                                                             std::span<const ExprId> factors) {
  // The sine's argument and the base of the power must be the same node id, and the exponent must
  // be the Integer node -1. So sin(u)·u^-2 gives no pair, and of several pairs only the first is
  // reported.
  for (std::size_t i = 0; i < factors.size(); ++i) {
    const auto f = pool.func_view(factors[i]);
    if (!f || f->args.size() != 1 || f->head.name() != "sin") continue;
    for (std::size_t j = 0; j < factors.size(); ++j) {
      const auto pw = pool.as_pow(factors[j]);
      if (!pw || pw->first != f->args[0]) continue;
      const BigInt* k = pool.integer_view(pw->second);
      if (k != nullptr && k->fits_i64() && k->to_i64() == -1) return std::pair{i, j};
    }
  }
  return std::nullopt;
}

}  // namespace

std::expected<TaylorContext, EnclosureError> TaylorContext::create(const ExprPool& pool,
                                                                   std::span<const BoxEntry> box,
                                                                   std::uint64_t order,
                                                                   std::uint32_t prec) {
  if (box.empty()) return std::unexpected(invalid("the box must constrain at least one variable"));
  // This test comes before the monomial count, which loops order times.
  if (order < 1 || order > kMaxOrder)
    return std::unexpected(
        invalid(fmt::format("Taylor order must be between 1 and {}", kMaxOrder)));
  if (!ball_prec_ok(prec))
    return std::unexpected(
        invalid(fmt::format("working precision must be between 1 and {} bits", kMaxBallPrec)));
  // The limit is 8192 terms. At order 24, three variables need C(27, 3) = 2925 and pass, while
  // four need C(28, 4) = 20475 and are refused.
  if (monomials_capped(box.size(), order, kMaxTerms) > kMaxTerms)
    return std::unexpected(invalid(
        fmt::format("a Taylor model of order {} in {} variables would hold more than {} terms",
                    order, box.size(), kMaxTerms)));
  for (const BoxEntry& b : box) {
    // NaN has to be refused before the ordering test below, because a comparison with NaN is false
    // and would let the interval through. Equal endpoints are accepted and describe a single
    // point.
    if (!mpfr_number_p(b.lo.inner()) || !mpfr_number_p(b.hi.inner()))
      return std::unexpected(
          invalid("box endpoints must be finite (improper domains are not supported)"));
    if (mpfr_greater_p(b.lo.inner(), b.hi.inner()))
      return std::unexpected(invalid("box interval has lo > hi"));
  }
  TaylorContext ctx(pool, order, prec);
  // The three vectors grow together, so index i means the same variable in each of them and in the
  // exponent vectors of the models.
  for (const BoxEntry& b : box) {
    const ArbBall ball = ArbBall::from_endpoints(b.lo.inner(), b.hi.inner(), prec);
    ctx.variables_.push_back(b.symbol);
    ctx.mids_.push_back(ball.mid());
    ctx.rads_.push_back(ball.rad());
  }
  return ctx;
}

std::expected<TaylorModel, TaylorFailure> TaylorContext::model_of(ExprId expr) {
  // The walk below recurses once per nesting level, so the depth is limited before it starts.
  if (auto d = pool_->check_depth(expr); !d) return std::unexpected(TaylorFailure(d.error()));
  auto m = build(expr);
  if (!m) return std::unexpected(TaylorFailure(std::move(m.error())));
  return std::move(*m);
}

Built TaylorContext::build(ExprId e) {
  if (!memo_.empty()) {
    // Returns a copy, so callers may change or move their model without touching the memo. Entries
    // persist between model_of calls, which is sound because box, order and precision do not
    // change after create.
    if (const auto it = memo_.find(e); it != memo_.end()) return it->second;
  }
  // build_node calls build again for the children and may grow memo_, so no iterator from the
  // lookup is kept across this call.
  auto m = build_node(e);
  // Failures are not stored; asking again for a failing node repeats the work and the error.
  if (m) memo_.insert_or_assign(e, *m);
  return m;
}

Built TaylorContext::build_node(ExprId e) {
  // One poll per distinct node: a model of a large expression (a high
  // derivative) is built once per piece of every search.
  budget::poll();
  return visit(
      *pool_, e,
      [&](const view::Symbol& s) -> Built {
        // Symbols are matched by node id. The position found becomes the index of the exponent
        // that stands for this variable.
        for (std::size_t i = 0; i < variables_.size(); ++i)
          if (variables_[i] == e)
            return TaylorModel::variable(i, mids_[i].inner(), rads_[i].inner(), nvars(), order_,
                                         prec_);
        return std::unexpected(EnclosureError(EnclosureKind::UnboundSymbol, std::string(s.name)));
      },
      [&](const view::Integer& n) -> Built {
        return constant(ArbBall::from_integer(n.value, prec_));
      },
      [&](const view::Rational& q) -> Built {
        return constant(ArbBall::from_rational(q.value, prec_));
      },
      // The constant at its full precision, rounded with the gap covered.
      [&](const view::Float& f) -> Built { return constant(ArbBall::from_float(f.value, prec_)); },
      [&](const view::Add& a) -> Built {
        // A fresh model has no terms and a zero remainder, so it is the exact neutral start of the
        // sum.
        TaylorModel acc(nvars(), order_, prec_);
        for (ExprId t : a.terms) {
          auto m = build(t);
          if (!m) return m;
          acc = TaylorModel::add(acc, *m);
        }
        return acc;
      },
      [&](const view::Mul& m) -> Built {
        const std::span<const ExprId> factors = m.factors;
        TaylorModel acc = constant(ArbBall::from_f64(1.0, prec_));
        // sin(u)·u^-1 where u's model reaches 0: the reciprocal would refuse,
        // the quotient's own series holds.
        const auto pair = sinc_pair(*pool_, factors);
        if (pair) {
          auto um = build(pool_->func_view(factors[pair->first])->args[0]);
          if (!um) return um;
          // When u stays away from 0 the ordinary product below applies. The model of u is already
          // in the memo by then, so building it here costs nothing extra.
          if (um->enclosure().contains_zero()) {
            // A failed sinc_rule is not reported. Control drops to the plain product, whose own
            // result or error is returned instead.
            if (auto s = taylor::sinc_rule(*um)) {
              acc = std::move(*s);
              for (std::size_t i = 0; i < factors.size(); ++i) {
                // The quotient already stands for both factors of the pair, so they must not be
                // multiplied in again. For sin(u)·u^-1·y the result is the quotient's model times
                // y.
                if (i == pair->first || i == pair->second) continue;
                auto fm = build(factors[i]);
                if (!fm) return fm;
                acc = TaylorModel::mul(acc, *fm);
              }
              return acc;
            }
          }
        }
        for (ExprId f : factors) {
          auto fm = build(f);
          if (!fm) return fm;
          acc = TaylorModel::mul(acc, *fm);
        }
        return acc;
      },
      [&](const view::Pow& p) { return build_pow(p.base, p.exp); },
      [&](const view::Func& f) { return build_func(f); },
      // Piecewise, Predicate, Forall, Exists, BigO, RootSum
      [&](const auto&) -> Built {
        return std::unexpected(no_rule("expression node " + display::debug(*pool_, e)));
      });
}

Built TaylorContext::build_pow(ExprId base_id, ExprId exp) {
  // The base is modelled first, so its error wins over any problem with the exponent.
  auto base = build(base_id);
  if (!base) return base;
  // Integral exponents leave first because the remaining paths go through log(base). That keeps
  // (-3)^2 from needing the logarithm of a negative number.
  if (auto n = integral_exponent(*pool_, exp)) {
    if (!n->fits_i64()) return std::unexpected(no_rule("integer exponent does not fit in i64"));
    return taylor::powi_rule(*base, n->to_i64());
  }
  if (const BigRat* q = pool_->rational_view(exp))
    return taylor::real_power_rule(*base, ArbBall::from_rational(*q, prec_));
  // Reached by floats such as 2.5, and by integral ones too large for a long.
  if (const BigFloat* f = pool_->float_view(exp))
    return taylor::real_power_rule(*base, ArbBall::from_float(*f, prec_));
  // Any other exponent, such as the y in x^y, gets its own model, and the power becomes
  // exp(y·log(x)).
  auto exponent = build(exp);
  if (!exponent) return exponent;
  auto l = taylor::log_rule(*base);
  if (!l) return l;
  return taylor::exp_rule(TaylorModel::mul(*l, *exponent));
}

Built TaylorContext::build_func(view::Func f) {
  const std::string_view name = f.head.name();
  if (f.args.size() != 1)
    return std::unexpected(
        no_rule(fmt::format("function `{}` with {} arguments", name, f.args.size())));
  // The argument is built before the name is looked up, so an unknown function of a failing
  // argument reports the argument's error.
  auto arg = build(f.args[0]);
  if (!arg) return arg;
  for (const RuleRow& r : kRules)
    if (r.name == name) return r.rule(*arg);
  return std::unexpected(no_rule(fmt::format("function `{}`", name)));
}

}  // namespace vortanix
