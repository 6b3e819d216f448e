#include "core/solver/symbolic/solution_check.hpp"

#include <fmt/format.h>
#include <mpfr.h>

#include <array>
#include <cmath>
#include <set>
#include <string>
#include <unordered_map>

#include "core/budget/budget.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/post_order.hpp"
#include "core/kernel/walk.hpp"
#include "core/poly/mpoly.hpp"
#include "core/solver/symbolic/complex_ball.hpp"
#include "core/validated/complex_interval_eval.hpp"

namespace vortanix::solver {

namespace {

// About 77 digits: the residual of an exact solution is enclosed far below
// the agreement bound, and a refuted one is a residual shown non-zero.
constexpr std::uint32_t kCheckPrec = 256;
// A residual ball around 0 counts as agreement only when it is this tight.
constexpr double kAgreeRadius = 1e-30;

// Generic points for the free parameters; the offset per slot keeps two
// parameters apart, so a − b is not 0 at any of them.
constexpr std::array<std::array<std::int32_t, 2>, 3> kPoints = {{{17, 13}, {-23, 19}, {37, 29}}};

BigRat point_value(std::size_t point, std::size_t slot, Domain d) {
  const auto [n, den] = kPoints[point];
  BigRat v = BigRat(BigInt(n), BigInt(den)) +
             BigRat(BigInt(static_cast<std::int64_t>(slot) * 7), BigInt(31));
  if (d == Domain::Integer) {
    const std::array<std::int64_t, 3> ints = {3, -5, 7};
    return BigRat(BigInt(ints[point] + 2 * static_cast<std::int64_t>(slot)));
  }
  if ((d == Domain::Positive || d == Domain::NonNegative) && v.sign() < 0) v = -v;
  return v;
}

std::string show(const ExprPool& pool, ExprId e) {
  auto t = checked_plain_text(pool, e);
  return t ? *t : std::string("(too large to display)");
}

std::string show_tuple(const ExprPool& pool, std::span<const ExprId> vars,
                       std::span<const ExprId> values) {
  std::string out = "{";
  for (std::size_t i = 0; i < vars.size() && i < values.size(); ++i) {
    if (i) out += ", ";
    out += show(pool, vars[i]) + ": " + show(pool, values[i]);
  }
  return out + "}";
}

PolySystemError declined(std::string reason) {
  return PolySystemError(poly_system_error::Declined{std::move(reason)});
}

// An infinity or a NaN written into the value itself.
bool holds_non_finite(ExprId value, const ExprPool& pool) {
  const ExprId inf = pool.pos_infinity();
  bool hit = false;
  walk::Memo<bool> seen;
  walk::post_order(
      value, seen, [] {},
      [&](ExprId id, std::vector<ExprId>& kids) { expr::append_all_children(pool, id, kids); },
      [&](ExprId id) {
        if (id == inf) hit = true;
        if (const BigFloat* f = pool.float_view(id); f && (f->is_nan() || f->is_inf())) hit = true;
        return true;
      });
  return hit;
}

// A power with a negative exponent whose base is enclosed tightly around 0:
// the value divides by zero there.
bool divides_by_zero(ExprId value, const interval_eval::Context& ctx, const ExprPool& pool) {
  bool hit = false;
  walk::Memo<bool> seen;
  walk::post_order(
      value, seen, [] {},
      [&](ExprId id, std::vector<ExprId>& kids) { expr::append_all_children(pool, id, kids); },
      [&](ExprId id) {
        if (hit) return true;
        auto p = pool.as_pow(id);
        if (!p) return true;
        auto q = pool.as_rational(p->second);
        if (!q || q->sign() >= 0) return true;
        auto b = interval_eval::eval_complex(ctx, p->first, pool);
        if (b && b->is_finite() && b->contains_zero() && b->re.rad_f64() < kAgreeRadius &&
            b->im.rad_f64() < kAgreeRadius)
          hit = true;
        return true;
      });
  return hit;
}

bool tight(const interval_eval::ComplexBall& b) {
  return b.re.rad_f64() < kAgreeRadius && b.im.rad_f64() < kAgreeRadius;
}

struct Sample {
  interval_eval::Context ctx{kCheckPrec};
  // The same point for the solver's own ball evaluator (sums, products,
  // integer powers, square roots), which is tried first: it is much cheaper.
  BallMemo seeds;
  // Balls of the values, shared by all solutions (they share radicals).
  BallMemo values;
  std::string where;  // "at a = 17/13, b = ..." or empty
};

enum class Verdict { Agrees, Loose, Unknown, Refuted };

Verdict verdict_of(bool finite, bool has_zero, bool is_tight) {
  if (!finite) return Verdict::Unknown;
  if (!has_zero) return Verdict::Refuted;
  return is_tight ? Verdict::Agrees : Verdict::Loose;
}

bool tight_ball(const ComplexBall& b) {
  return b.re.rad_f64() < kAgreeRadius && b.im.rad_f64() < kAgreeRadius;
}

// The parameter points at which every hypothesis is shown non-zero.
std::vector<Sample> samples_for(std::span<const ExprId> params, std::span<const ExprId> hypotheses,
                                const ExprPool& pool) {
  std::vector<Sample> out;
  const std::size_t count = params.empty() ? 1 : kPoints.size();
  for (std::size_t k = 0; k < count; ++k) {
    Sample s;
    for (std::size_t j = 0; j < params.size(); ++j) {
      const auto sym = pool.symbol_view(params[j]);
      const BigRat v = point_value(k, j, sym ? sym->domain : Domain::Real);
      s.ctx.bind(params[j], ArbBall::from_rational(v, kCheckPrec));
      s.seeds.emplace(params[j], ComplexBall::from_rational(v));
      s.where += fmt::format("{}{} = {}", j ? ", " : " at ", show(pool, params[j]), v.to_string());
    }
    bool generic = true;
    for (ExprId h : hypotheses) {
      auto b = interval_eval::eval_complex(s.ctx, h, pool);
      if (!b || !b->is_finite() || b->contains_zero()) generic = false;
    }
    if (generic) out.push_back(std::move(s));
  }
  return out;
}

}  // namespace

std::expected<CheckReport, PolySystemError> check_solutions(
    std::span<const ExprId> equations, std::span<const ExprId> vars,
    std::span<const std::vector<ExprId>> tuples, std::span<const ExprId> hypotheses,
    const ExprPool& pool, std::span<const std::vector<ComplexBall>> engine_balls) {
  std::set<ExprId> symbols;
  for (ExprId e : equations) multipoly::free_symbols_into(e, pool, symbols);
  for (const auto& t : tuples)
    for (ExprId v : t) multipoly::free_symbols_into(v, pool, symbols);
  std::vector<ExprId> params;
  for (ExprId s : symbols)
    if (std::find(vars.begin(), vars.end(), s) == vars.end() && !pool.is_imaginary_unit(s))
      params.push_back(s);
  std::vector<Sample> samples = samples_for(params, hypotheses, pool);
  for (Sample& s : samples) s.values = s.seeds;

  CheckReport report;
  for (std::size_t k = 0; k < tuples.size(); ++k) {
    const auto& t = tuples[k];
    const std::vector<ComplexBall>* before =
        params.empty() && engine_balls.size() == tuples.size() && engine_balls[k].size() == t.size()
            ? &engine_balls[k]
            : nullptr;
    auto& non_real = report.non_real.emplace_back(t.size(), false);
    budget::poll();
    for (ExprId v : t)
      if (holds_non_finite(v, pool))
        return std::unexpected(declined(fmt::format(
            "substitution check: the solution {} holds an infinity or NaN",
            show_tuple(pool, vars, t))));
    std::unordered_map<ExprId, ExprId> map;
    for (std::size_t i = 0; i < vars.size() && i < t.size(); ++i) map.emplace(vars[i], t[i]);
    bool agreed = false;
    for (Sample& s : samples) {
      bool all_tight = true;
      // Fast path: the values and then each equation in the solver's balls,
      // with the variables bound to the values' balls.
      BallMemo bound = s.seeds;
      bool fast = true;
      for (std::size_t i = 0; fast && i < vars.size() && i < t.size(); ++i) {
        auto b = eval_complex_ball(t[i], s.values, pool);
        if (!b || !b->is_finite()) {
          fast = false;
          break;
        }
        if (params.empty() && !b->im.contains_zero()) non_real[i] = true;
        if (before) {
          const ComplexBall& old = (*before)[i];
          const bool meet = ArbBall::sub(b->re, old.re).contains_zero() &&
                            ArbBall::sub(b->im, old.im).contains_zero();
          if (!meet && tight_ball(old))
            return std::unexpected(declined(fmt::format(
                "substitution check: the value {} of {} is not the number the solver checked",
                show(pool, t[i]), show(pool, vars[i]))));
          if (!meet || !tight_ball(*b) || !tight_ball(old)) before = nullptr;
        }
        bound.insert_or_assign(vars[i], *b);
      }
      if (fast && before) {
        // The same numbers the solver substituted into every equation.
        agreed = true;
        continue;
      }
      for (ExprId v : t) {
        if (fast) break;
        auto b = interval_eval::eval_complex(s.ctx, v, pool);
        if ((b && !b->is_finite()) || (!b && divides_by_zero(v, s.ctx, pool)))
          return std::unexpected(declined(fmt::format(
              "substitution check: the solution {} divides by zero{}",
              show_tuple(pool, vars, t), s.where)));
      }
      // One memo for every equation at this point: they share subterms, and
      // the variables' balls are the same for all of them.
      BallMemo& memo = bound;
      for (ExprId eq : equations) {
        budget::poll();
        Verdict v = Verdict::Unknown;
        double re = 0.0, im = 0.0;
        if (fast) {
          if (auto b = eval_complex_ball(eq, memo, pool)) {
            v = verdict_of(b->is_finite(), b->re.contains_zero() && b->im.contains_zero(),
                           tight_ball(*b));
            re = b->re.mid_f64();
            im = b->im.mid_f64();
          }
        }
        if (v == Verdict::Unknown) {
          const ExprId r = pool.substitute(eq, map);
          if (auto b = interval_eval::eval_complex(s.ctx, r, pool)) {
            v = verdict_of(b->is_finite(), b->contains_zero(), tight(*b));
            re = b->re.mid_f64();
            im = b->im.mid_f64();
          }
        }
        if (v == Verdict::Refuted)
          return std::unexpected(declined(fmt::format(
              "substitution check: the solution {} leaves {} = {} + {}·i, not 0{}",
              show_tuple(pool, vars, t), show(pool, eq), re, im, s.where)));
        if (v != Verdict::Agrees) all_tight = false;
      }
      if (all_tight) agreed = true;
    }
    report.status.push_back(agreed ? TupleCheck::NumericallyChecked : TupleCheck::Unchecked);
  }
  return report;
}

std::expected<void, PolySystemError> check_float_points(std::span<const ExprId> equations,
                                                        std::span<const ExprId> vars,
                                                        std::span<const std::vector<double>> points,
                                                        const ExprPool& pool) {
  for (const auto& x : points) {
    budget::poll();
    interval_eval::Context ctx(kCheckPrec);
    std::string where;
    for (std::size_t i = 0; i < vars.size() && i < x.size(); ++i) {
      where += fmt::format("{}{} = {}", i ? ", " : "", show(pool, vars[i]), x[i]);
      if (!std::isfinite(x[i]))
        return std::unexpected(
            declined(fmt::format("substitution check: the point {} is not finite", where)));
      ctx.bind(vars[i], ArbBall::from_f64(x[i], kCheckPrec));
    }
    for (ExprId eq : equations) {
      auto r = interval_eval::eval_complex(ctx, eq, pool);
      if (!r || !r->is_finite()) continue;
      // The size of the terms at the point: a float root leaves a residual
      // of rounding size relative to them.
      double scale = 1.0;
      if (pool.kind(eq) == NodeKind::Add)
        for (ExprId term : pool.operands(eq))
          if (auto b = interval_eval::eval_complex(ctx, term, pool); b && b->is_finite())
            scale += std::hypot(b->re.mid_f64(), b->im.mid_f64());
      const double res = std::hypot(r->re.mid_f64(), r->im.mid_f64());
      if (!(res <= 1e-6 * scale))
        return std::unexpected(declined(fmt::format(
            "substitution check: the point {} leaves {} = {}, not 0", where, show(pool, eq), res)));
    }
  }
  return {};
}

}  // namespace vortanix::solver
