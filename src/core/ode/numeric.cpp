/*
 * Evaluates expressions in doubles and integrates ODE systems, by fixed-step fourth-order
 * Runge-Kutta or by the adaptive Dormand-Prince pair. Expressions are first compiled into a flat
 * instruction list over a register file, so an integration walks the expression trees once and
 * then only reruns the list. Compilation has a fixed order: compile every root, lay out the
 * constants once, translate the returned registers, then take the program. The integrators reach
 * it through one object that loads time and state, runs the list and turns missing or non-finite
 * results into errors.
 */
#include "core/ode/numeric.hpp"

#include <fmt/format.h>
#include <gmp.h>

#include <algorithm>
#include <cmath>

#include "core/budget/budget.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/fault.hpp"
#include "core/kernel/visit.hpp"

namespace vortanix::ode_numeric {

namespace {

enum class Fn : std::uint8_t {
  Sin,
  Cos,
  Tan,
  Exp,
  Log,
  Sqrt,
  Abs,
  Sinh,
  Cosh,
  Tanh,
  Asin,
  Acos,
  Atan,
  Sign,
  Atan2,
};

std::optional<Fn> function_code(std::string_view name, std::size_t args) {
  struct Row {
    std::string_view name;
    Fn fn;
  };
  static constexpr Row kRows[] = {
      {"sin", Fn::Sin},   {"cos", Fn::Cos},   {"tan", Fn::Tan},   {"exp", Fn::Exp},
      {"ln", Fn::Log},    {"log", Fn::Log},   {"sqrt", Fn::Sqrt}, {"abs", Fn::Abs},
      {"sinh", Fn::Sinh}, {"cosh", Fn::Cosh}, {"tanh", Fn::Tanh}, {"asin", Fn::Asin},
      {"acos", Fn::Acos}, {"atan", Fn::Atan}, {"sign", Fn::Sign}, {"signum", Fn::Sign},
  };
  // The only function here whose argument count is checked, because it is the only one that reads
  // a second operand.
  if (name == "atan2") return args == 2 ? std::optional(Fn::Atan2) : std::nullopt;
  for (const Row& r : kRows)
    if (r.name == name) return r.fn;
  return std::nullopt;
}

double apply(Fn fn, double a, double b) {
  switch (fn) {
    case Fn::Sin:
      return std::sin(a);
    case Fn::Cos:
      return std::cos(a);
    case Fn::Tan:
      return std::tan(a);
    case Fn::Exp:
      return std::exp(a);
    case Fn::Log:
      return std::log(a);
    case Fn::Sqrt:
      return std::sqrt(a);
    case Fn::Abs:
      return std::fabs(a);
    case Fn::Sinh:
      return std::sinh(a);
    case Fn::Cosh:
      return std::cosh(a);
    case Fn::Tanh:
      return std::tanh(a);
    case Fn::Asin:
      return std::asin(a);
    case Fn::Acos:
      return std::acos(a);
    case Fn::Atan:
      return std::atan(a);
    case Fn::Sign:
      // NaN passes through. Zero takes the sign of its sign bit, so 0.0 gives 1 and -0.0 gives -1.
      return std::isnan(a) ? a : std::copysign(1.0, a);
    case Fn::Atan2:
      return std::atan2(a, b);
  }
  return std::nan("");
}

// The id must be an integer, rational or float node: the last line dereferences the float view
// without a test. The compiler calls this for those three kinds only.
double number_value(const ExprPool& pool, ExprId id) {
  if (const BigInt* z = pool.integer_view(id)) return z->to_double();
  if (const BigRat* q = pool.rational_view(id))
    return mpz_get_d(mpq_numref(q->raw())) / mpz_get_d(mpq_denref(q->raw()));
  return pool.float_view(id)->to_double(MPFR_RNDN);
}

// Straight-line code over one register file: the inputs (slot 0 the time,
// slot 1 + i state i), then the constants, then one register per computed
// node. Sums and products run left to right from 0.0 and 1.0 as a plain
// evaluation would; nodes shared between right-hand sides are computed once.
struct Program {
  enum class Op : std::uint8_t { AddFirst, Add, Mul, Copy, Pow, Call };
  // fn matters only for Call; the other operations carry Fn::Sin as a filler.
  struct Instr {
    Op op;
    Fn fn;
    std::uint32_t dst, a, b;
  };
  std::uint32_t n_inputs = 0;
  std::vector<double> init;  // inputs (overwritten per run) and constants
  std::vector<Instr> code;
  std::uint32_t n_regs = 0;

  // The register file with the constants in place; the caller writes the
  // inputs into its first n_inputs registers before each run.
  std::vector<double> registers() const {
    std::vector<double> regs(n_regs, 0.0);
    std::copy(init.begin(), init.end(), regs.begin());
    return regs;
  }

  // One pass in order suffices because operands are emitted before the instruction that uses them.
  // Each run rewrites the computed registers and leaves the constants alone, so a register file
  // can be reused after setting new inputs. regs needs n_regs entries.
  void run(std::vector<double>& regs) const {
    double* r = regs.data();
    for (const Instr& in : code) {
      switch (in.op) {
        case Op::AddFirst:
          // The leading 0.0 matters for signed zeros: -0.0 + -0.0 is -0.0, but a sum started from
          // 0.0 gives 0.0. Products need no such form, since 1.0 * a equals a.
          r[in.dst] = (0.0 + r[in.a]) + r[in.b];
          break;
        case Op::Add:
          r[in.dst] = r[in.a] + r[in.b];
          break;
        case Op::Mul:
          r[in.dst] = r[in.a] * r[in.b];
          break;
        case Op::Copy:
          r[in.dst] = 0.0 + r[in.a];
          break;
        case Op::Pow:
          r[in.dst] = std::pow(r[in.a], r[in.b]);
          break;
        case Op::Call:
          r[in.dst] = apply(in.fn, r[in.a], r[in.b]);
          break;
      }
    }
  }
};

// Walks expressions depth first and emits one instruction sequence for all roots. Until the layout
// step register numbers are provisional: inputs and computed registers are numbered directly,
// while constants carry a tag bit, as their final place depends on how many there are. The pool
// and the slot map are held by reference and must outlive the object.
class Compiler {
 public:
  Compiler(const ExprPool& pool, const std::unordered_map<ExprId, std::uint32_t>& slots,
           std::uint32_t n_inputs)
      : pool_(pool), slots_(slots) {
    prog_.n_inputs = n_inputs;
    prog_.init.assign(n_inputs, 0.0);
    prog_.n_regs = n_inputs;
  }

  // The register holding the expression's value; none when it has no
  // numeric value under the bindings.
  std::optional<std::uint32_t> compile(ExprId root) {
    // When a root fails, code already emitted for its finished subexpressions stays in the
    // program, and other roots can still use those registers through the memo.
    if (!emit(root)) return std::nullopt;
    return memo_.at(root);
  }

  Program finish() && { return std::move(prog_); }

 private:
  std::uint32_t fresh() { return prog_.n_regs++; }

  std::uint32_t constant(double v) {
    // Constants sit in the initial part of the file; computed registers are
    // numbered after all of them, so they are laid out at the end.
    constants_.push_back(v);
    // The low 31 bits are the index into constants_, so the third constant is 0x80000002 until it
    // is placed.
    return kConstantTag | static_cast<std::uint32_t>(constants_.size() - 1);
  }

  void push(Program::Op op, Fn fn, std::uint32_t dst, std::uint32_t a, std::uint32_t b) {
    prog_.code.push_back(Program::Instr{op, fn, dst, a, b});
  }

  bool emit(ExprId id) {
    if (memo_.contains(id)) return true;
    using Op = Program::Op;
    std::vector<std::uint32_t> ops;
    auto children = [&](std::span<const ExprId> ids) {
      for (ExprId c : ids) {
        if (!emit(c)) return false;
        ops.push_back(memo_.at(c));
      }
      return true;
    };
    std::uint32_t reg = 0;
    auto number = [&](const auto&) {
      reg = constant(number_value(pool_, id));
      return true;
    };
    // The sum a + b + c becomes AddFirst r, a, b followed by Add r, r, c, accumulating in a single
    // register. An empty sum or product emits no code and is just the constant 0 or 1.
    auto fold = [&](std::span<const ExprId> operands, bool add) {
      if (!children(operands)) return false;
      reg = fresh();
      if (ops.empty()) {
        reg = constant(add ? 0.0 : 1.0);
      } else if (ops.size() == 1) {
        // Mul multiplies the lone factor by 1.0, whereas Copy ignores the second operand, which is
        // there only to hold a valid register.
        push(add ? Op::Copy : Op::Mul, Fn::Sin, reg, ops[0], constant(1.0));
      } else {
        push(add ? Op::AddFirst : Op::Mul, Fn::Sin, reg, ops[0], ops[1]);
        for (std::size_t k = 2; k < ops.size(); ++k)
          push(add ? Op::Add : Op::Mul, Fn::Sin, reg, reg, ops[k]);
      }
      return true;
    };
    const bool ok = visit(
        pool_, id,
        [&](const view::Symbol&) {
          // A symbol without a slot makes every expression that contains it fail to compile.
          auto it = slots_.find(id);
          if (it == slots_.end()) return false;
          reg = it->second;
          return true;
        },
        [&](const view::Integer& v) { return number(v); },
        [&](const view::Rational& v) { return number(v); },
        [&](const view::Float& v) { return number(v); },
        [&](const view::Add& a) { return fold(a.terms, true); },
        [&](const view::Mul& m) { return fold(m.factors, false); },
        [&](const view::Pow& p) {
          const ExprId both[] = {p.base, p.exp};
          if (!children(both)) return false;
          reg = fresh();
          push(Op::Pow, Fn::Sin, reg, ops[0], ops[1]);
          return true;
        },
        [&](const view::Func& f) {
          // At least one argument is required because ops[0] is read below.
          if (f.args.empty()) return false;
          // Looked up before the arguments are compiled, so an unknown function leaves no argument
          // code behind.
          auto code = function_code(f.head.name(), f.args.size());
          if (!code) return false;
          if (!children(f.args)) return false;
          reg = fresh();
          // The run loop reads both operands of a Call whatever the function, so a single argument
          // is repeated to keep the second index valid.
          push(Op::Call, *code, reg, ops[0], ops.size() > 1 ? ops[1] : ops[0]);
          return true;
        },
        [](const auto&) { return false; });
    if (!ok) return false;
    // Reached only on success; a node that failed is not remembered and is tried again when met
    // again.
    memo_[id] = reg;
    return true;
  }

 public:
  // Moves the constants in front of the computed registers and rewrites the
  // tagged references; returns the final register of each tagged id.
  std::uint32_t place(std::uint32_t reg) const {
    // With 3 inputs and 2 constants, input 1 stays 1, the first computed register moves from 3 to
    // 5, and the tagged constants 0 and 1 become 3 and 4. The shift uses the number of constants,
    // so the result is final only after the last compile.
    if ((reg & kConstantTag) == 0)
      return reg < prog_.n_inputs ? reg : reg + static_cast<std::uint32_t>(constants_.size());
    return prog_.n_inputs + (reg & ~kConstantTag);
  }
  // Must run exactly once, after the last root is compiled. A second run would shift the computed
  // registers again and append the constants twice. The fields that place() reads do not change
  // here, so it still gives the right answer for root registers afterwards.
  void lay_out() {
    for (Program::Instr& in : prog_.code) {
      in.dst = place(in.dst);
      in.a = place(in.a);
      in.b = place(in.b);
    }
    prog_.init.insert(prog_.init.end(), constants_.begin(), constants_.end());
    prog_.n_regs += static_cast<std::uint32_t>(constants_.size());
  }

 private:
  // The top bit marks a constant, so plain register numbers must stay below 2^31.
  static constexpr std::uint32_t kConstantTag = 0x80000000u;
  const ExprPool& pool_;
  const std::unordered_map<ExprId, std::uint32_t>& slots_;
  std::unordered_map<ExprId, std::uint32_t> memo_;
  std::vector<double> constants_;
  Program prog_;
};

std::string shortest(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  return fmt::format("{}", x);
}

// The vector field of one system, compiled once for a whole integration.
class Field {
 public:
  // Both references are kept for later error texts, so the system and the pool must outlive the
  // object. A right-hand side that does not compile raises nothing here; its output stays empty
  // and the first evaluation reports it.
  Field(const OdeSystem& ode, const ExprPool& pool) : ode_(ode), pool_(pool) {
    std::unordered_map<ExprId, std::uint32_t> slots;
    slots[ode.time_var] = 0;  // the states come after, so they win a tie
    for (std::size_t i = 0; i < ode.state_vars.size(); ++i)
      slots[ode.state_vars[i]] = static_cast<std::uint32_t>(i + 1);
    const auto n_inputs = static_cast<std::uint32_t>(ode.state_vars.size() + 1);
    Compiler c(pool, slots, n_inputs);
    std::vector<std::optional<std::uint32_t>> outs;
    for (ExprId r : ode.rhs) outs.push_back(c.compile(r));
    c.lay_out();
    for (const auto& o : outs) outputs_.push_back(o ? std::optional(c.place(*o)) : std::nullopt);
    program_ = std::move(c).finish();
    regs_ = program_.registers();
  }

  std::expected<void, OdeIntegrationError> eval(double t, std::span<const double> y,
                                                std::vector<double>& out) {
    // y must hold exactly one value per state: a longer one would run over the constants stored
    // behind the inputs. The callers check the length beforehand. The register file is a member,
    // so evaluations of one object must not overlap.
    regs_[0] = t;
    std::copy(y.begin(), y.end(), regs_.begin() + 1);
    program_.run(regs_);
    out.resize(outputs_.size());
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
      // Components are checked in order and the first bad one decides the error; out may then be
      // partly filled.
      if (!outputs_[i])
        return std::unexpected(OdeIntegrationError(
            ode_integration_error::UnknownSymbol{plain_text(pool_, ode_.rhs[i])}));
      const double v = regs_[*outputs_[i]];
      if (!std::isfinite(v))
        return std::unexpected(OdeIntegrationError(
            ode_integration_error::NonFinite{fmt::format("f({}) = {}", shortest(t), shortest(v))}));
      out[i] = v;
    }
    return {};
  }

 private:
  const OdeSystem& ode_;
  const ExprPool& pool_;
  Program program_;
  std::vector<std::optional<std::uint32_t>> outputs_;
  std::vector<double> regs_;
};

// Shared entry test of both integrators. An empty state is reported ahead of a length mismatch,
// and an interval that is empty or runs backwards is refused, so integration goes forward only.
std::optional<OdeIntegrationError> common_checks(const OdeSystem& ode, std::size_t y0_len,
                                                 double t_start, double t_end) {
  using namespace ode_integration_error;
  if (ode.state_vars.empty()) return OdeIntegrationError(NoState{});
  if (y0_len != ode.state_vars.size())
    return OdeIntegrationError(InitialLength{y0_len, ode.state_vars.size()});
  // A NaN end would pass `t_start >= t_end` and integrate nothing.
  if (!std::isfinite(t_start) || !std::isfinite(t_end) || t_start >= t_end)
    return OdeIntegrationError(BadInterval{});
  return std::nullopt;
}

bool finite_positive(double v) { return std::isfinite(v) && v > 0.0; }

}  // namespace

// The result may be infinite or NaN; only an expression that cannot be compiled gives nullopt.
std::optional<double> eval_f64(ExprId id, const std::unordered_map<ExprId, double>& bindings,
                               const ExprPool& pool) {
  std::unordered_map<ExprId, std::uint32_t> slots;
  std::vector<double> inputs;
  for (const auto& [k, v] : bindings) {
    // Slots follow the map's iteration order, which is arbitrary but matches inputs because both
    // are filled in the same loop.
    slots[k] = static_cast<std::uint32_t>(inputs.size());
    inputs.push_back(v);
  }
  Compiler c(pool, slots, static_cast<std::uint32_t>(inputs.size()));
  auto out = c.compile(id);
  if (!out) return std::nullopt;
  c.lay_out();
  // For a bare number or symbol this is a constant or input register; the program then has no
  // instructions and the value is read straight from the initial file.
  const std::uint32_t at = c.place(*out);
  const Program prog = std::move(c).finish();
  std::vector<double> regs = prog.registers();
  std::copy(inputs.begin(), inputs.end(), regs.begin());
  prog.run(regs);
  return regs[at];
}

std::expected<std::vector<double>, OdeIntegrationError> eval_vector_field(const OdeSystem& ode,
                                                                          double t,
                                                                          std::span<const double> y,
                                                                          const ExprPool& pool) {
  // A wrong length is treated as a caller's mistake, not as an integration error to return.
  if (y.size() != ode.state_vars.size())
    internal_fault("eval_vector_field: state length differs from the system's");
  Field f(ode, pool);
  std::vector<double> out;
  if (auto r = f.eval(t, y, out); !r) return std::unexpected(r.error());
  return out;
}

// Callers are expected to run this before rk4, which treats a bad step as an internal fault.
std::optional<RkArgumentError> check_rk4_arguments(double h) {
  if (!finite_positive(h))
    return RkArgumentError{"h", fmt::format("h must be finite and positive, got {}", h)};
  return std::nullopt;
}

// The first failing field is the one reported. h_min may equal h_max, and a tolerance may be zero,
// unlike a step size.
std::optional<RkArgumentError> check_rk45_arguments(const Rk45Config& c) {
  const std::pair<const char*, double> steps[] = {
      {"h_init", c.h_init}, {"h_min", c.h_min}, {"h_max", c.h_max}};
  for (const auto& [name, v] : steps)
    if (!finite_positive(v))
      return RkArgumentError{name, fmt::format("{} must be finite and positive, got {}", name, v)};
  if (c.h_min > c.h_max)
    return RkArgumentError{"h_min",
                           fmt::format("h_min ({}) must not exceed h_max ({})", c.h_min, c.h_max)};
  const std::pair<const char*, double> tols[] = {{"rtol", c.rtol}, {"atol", c.atol}};
  for (const auto& [name, v] : tols)
    if (!std::isfinite(v) || v < 0.0)
      return RkArgumentError{name,
                             fmt::format("{} must be finite and non-negative, got {}", name, v)};
  return std::nullopt;
}

std::expected<OdeTrajectory, OdeIntegrationError> rk4(const OdeSystem& ode,
                                                      std::span<const double> y0, double t_start,
                                                      double t_end, double h,
                                                      std::uint64_t max_steps,
                                                      const ExprPool& pool) {
  if (auto e = common_checks(ode, y0.size(), t_start, t_end)) return std::unexpected(*e);
  if (check_rk4_arguments(h)) internal_fault("rk4: unchecked step size");
  const std::size_t n = y0.size();
  Field f(ode, pool);
  std::vector<double> y(y0.begin(), y0.end()), k1, k2, k3, k4, tmp(n);
  OdeTrajectory out{{}, {}, n};
  out.push(t_start, y);
  // Room for the expected steps, within a bound that no argument can push.
  const double expected = std::ceil((t_end - t_start) / h) + 2;
  const auto room = static_cast<std::size_t>(
      std::min({expected, static_cast<double>(max_steps) + 1, double(1 << 20)}));
  out.t.reserve(room);
  out.states.reserve(room * n);
  double t = t_start;
  std::uint64_t steps = 0;
  // Every stage shares tmp as scratch, so it must not be passed as the output vector.
  auto stage = [&](double at, const std::vector<double>& base, const std::vector<double>& k,
                   double c, std::vector<double>& into) {
    for (std::size_t i = 0; i < n; ++i) tmp[i] = base[i] + c * k[i];
    return f.eval(at, tmp, into);
  };
  while (t < t_end) {
    // Tested before a step, so reaching t_end in exactly max_steps steps succeeds. The limit also
    // ends a run whose h is too small to change t.
    if (steps == max_steps)
      return std::unexpected(OdeIntegrationError(ode_integration_error::MaxSteps{}));
    budget::poll();
    // The last step is cut to the rest of the interval.
    const double k = std::min(h, t_end - t);
    if (auto r = f.eval(t, y, k1); !r) return std::unexpected(r.error());
    if (auto r = stage(t + k / 2, y, k1, k / 2, k2); !r) return std::unexpected(r.error());
    if (auto r = stage(t + k / 2, y, k2, k / 2, k3); !r) return std::unexpected(r.error());
    // t moves before the fourth stage, which belongs to the end of the step, and the same value is
    // then recorded with the new state.
    t = t + k;
    if (auto r = stage(t, y, k3, k, k4); !r) return std::unexpected(r.error());
    // For y' = y, y = 1 and k = 0.1 the stages are 1, 1.05, 1.0525 and 1.10525. Their weighted sum
    // 6.31025 times 0.1/6 gives y = 1.1051708, close to e^0.1 = 1.1051709.
    for (std::size_t i = 0; i < n; ++i)
      y[i] = y[i] + (k / 6) * (((k1[i] + 2 * k2[i]) + 2 * k3[i]) + k4[i]);
    out.push(t, y);
    ++steps;
  }
  return out;
}

std::expected<OdeTrajectory, OdeIntegrationError> rk45(const OdeSystem& ode,
                                                       std::span<const double> y0, double t_start,
                                                       double t_end, const Rk45Config& c,
                                                       const ExprPool& pool,
                                                       OdeTrajectory* partial) {
  using namespace ode_integration_error;
  if (auto e = common_checks(ode, y0.size(), t_start, t_end)) return std::unexpected(*e);
  if (check_rk45_arguments(c)) internal_fault("rk45: unchecked step-size configuration");
  const std::size_t n = y0.size();
  Field f(ode, pool);
  std::vector<double> y(y0.begin(), y0.end()), ynew(n), tmp(n);
  std::vector<double> k1, k2, k3, k4, k5, k6, k7;
  OdeTrajectory out{{}, {}, n};
  out.push(t_start, y);
  double t = t_start;
  std::uint64_t accepted = 0;
  double h = std::min(c.h_init, t_end - t_start);
  // tmp = y + k * sum(coef_j * K_j)
  auto combine = [&](double k,
                     std::initializer_list<std::pair<double, const std::vector<double>*>> terms) {
    for (std::size_t i = 0; i < n; ++i) {
      double s = 0.0;
      for (const auto& [coef, vec] : terms) s += coef * (*vec)[i];
      tmp[i] = y[i] + k * s;
    }
  };
  while (t < t_end) {
    // Only accepted steps count. Rejected ones cannot repeat forever, since each shrinks the step
    // by at least a tenth until the collapse test below ends the run.
    if (accepted >= c.max_steps) return std::unexpected(OdeIntegrationError(MaxSteps{}));
    // Later values of h are clamped to at least h_min, so this concerns only the starting h.
    if (h < c.h_min) return std::unexpected(OdeIntegrationError(StepCollapsed{}));
    budget::poll();
    const double k = std::min(h, t_end - t);
    // Evaluates at tmp, so each call must follow the combine() that prepares its stage.
    auto ev = [&](double at, std::vector<double>& into) { return f.eval(at, tmp, into); };
    if (auto r = f.eval(t, y, k1); !r) return std::unexpected(r.error());
    combine(k, {{1.0 / 5, &k1}});
    if (auto r = ev(k / 5 + t, k2); !r) return std::unexpected(r.error());
    // Each row's coefficients add up to the stage's time offset: 3/40 + 9/40 = 3/10, the fraction
    // of k used for k3.
    combine(k, {{3.0 / 40, &k1}, {9.0 / 40, &k2}});
    if (auto r = ev((k * 3) / 10 + t, k3); !r) return std::unexpected(r.error());
    combine(k, {{44.0 / 45, &k1}, {-56.0 / 15, &k2}, {32.0 / 9, &k3}});
    if (auto r = ev((k * 4) / 5 + t, k4); !r) return std::unexpected(r.error());
    combine(k, {{19372.0 / 6561, &k1},
                {-25360.0 / 2187, &k2},
                {64448.0 / 6561, &k3},
                {-212.0 / 729, &k4}});
    if (auto r = ev((k * 8) / 9 + t, k5); !r) return std::unexpected(r.error());
    combine(k, {{9017.0 / 3168, &k1},
                {-355.0 / 33, &k2},
                {46732.0 / 5247, &k3},
                {49.0 / 176, &k4},
                {-5103.0 / 18656, &k5}});
    if (auto r = ev(k + t, k6); !r) return std::unexpected(r.error());
    combine(k, {{35.0 / 384, &k1},
                {500.0 / 1113, &k3},
                {125.0 / 192, &k4},
                {-2187.0 / 6784, &k5},
                {11.0 / 84, &k6}});
    // This is the fifth-order result. It is saved because it becomes the new state if the step is
    // accepted; the seventh stage is evaluated at the same point and serves only the error
    // estimate.
    ynew = tmp;
    if (auto r = ev(k + t, k7); !r) return std::unexpected(r.error());
    double sq = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      // The weights are the differences between the fifth-order and the embedded fourth-order
      // formula, so the error comes out without forming a second solution. They sum to zero, so a
      // constant field shows no error apart from rounding.
      const double e = k * (71.0 / 57600 * k1[i] - 71.0 / 16695 * k3[i] + 71.0 / 1920 * k4[i] -
                            17253.0 / 339200 * k5[i] + 22.0 / 525 * k6[i] - 1.0 / 40 * k7[i]);
      // With atol = 1e-9, rtol = 1e-6, y = 2 and ynew = 2.5, the allowed error is 2.501e-6. Each
      // component is divided by its own allowance, and err is the root mean square, so 1 is the
      // limit.
      const double s = c.atol + c.rtol * std::fmax(std::fabs(y[i]), std::fabs(ynew[i]));
      sq += (e / s) * (e / s);
    }
    const double mean = sq / static_cast<double>(n);
    const double err = std::sqrt(mean);
    // Written as a negation so that a NaN error counts as a miss; err > 1.0 would let it through.
    if (!(err <= 1.0) && k <= 2 * c.h_min) {
      // The step cannot shrink further and still misses the tolerance: a
      // singularity or a stiffness no step resolves. Accepting it would carry
      // a value past the singularity.
      if (partial) *partial = std::move(out);
      return std::unexpected(OdeIntegrationError(StepCollapsed{t, k, err}));
    }
    if (err <= 1.0) {
      y = ynew;
      t = t + k;
      out.push(t, y);
      ++accepted;
    }
    // An err of 32 gives 0.9 * 32^-0.2 = 0.45, so a step of 0.1 is retried at 0.045; an err of
    // 0.00032 gives 4.5 and a longer next step. The argument order of std::max matters: a NaN
    // falls back to 0.1.
    const double factor =
        mean == 0.0 ? 10.0 : std::min(10.0, std::max(0.1, 0.9 * std::pow(err, -0.2)));
    // Scales k, the step actually tried, which may be shorter than h near the end. After a
    // rejection t and y are unchanged, so the next pass repeats the step from the same point.
    h = std::clamp(factor * k, c.h_min, c.h_max);
  }
  return out;
}

}  // namespace vortanix::ode_numeric
