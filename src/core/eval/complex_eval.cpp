#include "core/eval/complex_eval.hpp"

#include <cmath>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>


namespace vortanix::eval {
namespace {

using Result = std::expected<Complex, EvalError>;

// Written out so that the rounding is that of the plain formula.
Complex mul(Complex x, Complex y) {
  const double a = x.real(), b = x.imag(), c = y.real(), d = y.imag();
  return {a * c - b * d, a * d + b * c};
}

bool is_exact_zero(Complex z) { return z.real() == 0.0 && z.imag() == 0.0; }

// z^m for m >= 1 by binary exponentiation from the lowest bit.
Complex powu(Complex z, std::uint64_t m) {
  Complex result{1.0, 0.0};
  Complex square = z;
  for (;;) {
    if (m & 1u) result = mul(result, square);
    if (m < 2) break;
    square = mul(square, square);
    m >>= 1;
  }
  return result;
}

// |n| without overflow, also for the most negative exponent.
std::uint64_t magnitude(std::int64_t n) {
  return n < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
}

Complex polar_pow(Complex z, Complex w) {
  const double re = z.real(), im = z.imag();
  const double L = std::log(std::sqrt(re * re + im * im));
  const double theta = std::atan2(im, re);
  const double m = std::exp(w.real() * L - w.imag() * theta);
  const double phi = w.imag() * L + w.real() * theta;
  return {m * std::cos(phi), m * std::sin(phi)};
}

Result apply_function(const std::string& name, Complex z) {
  const double a = z.real(), b = z.imag();
  if (name == "re") return Complex{a, 0.0};
  if (name == "im") return Complex{b, 0.0};
  if (name == "sin") return Complex{std::sin(a) * std::cosh(b), std::cos(a) * std::sinh(b)};
  if (name == "cos") return Complex{std::cos(a) * std::cosh(b), -(std::sin(a) * std::sinh(b))};
  if (name == "exp") {
    const double e = std::exp(a);
    return Complex{e * std::cos(b), e * std::sin(b)};
  }
  if (name == "log") {
    if (a == 0.0 && b == 0.0) return std::unexpected(eval_error::UnsupportedExpression{kBranchCut});
    return Complex{std::log(std::sqrt(a * a + b * b)), std::atan2(b, a)};
  }
  if (name == "arg") {
    if (a <= 0.0 && b == 0.0) return std::unexpected(eval_error::UnsupportedExpression{kBranchCut});
    return Complex{std::atan2(b, a), 0.0};
  }
  if (name == "sqrt") return complex_sqrt(z);
  if (name == "conjugate") return Complex{a, -b};
  return std::unexpected(eval_error::UnsupportedFunction{name});
}

// Post-order evaluation with an explicit stack of open nodes, so that nesting
// depth costs heap, not native stack. Operands are visited in order and the
// first error ends the whole evaluation, as a recursive pass would.
class Evaluator {
 public:
  Evaluator(const ExprPool& pool, const ComplexBindings& bindings)
      : pool_(pool), bindings_(bindings) {}

  Result run(ExprId root) {
    std::optional<Result> r = open(root);
    for (;;) {
      while (!r) r = open(next_child());
      if (!*r || frames_.empty()) return std::move(*r);
      r = feed(**r);
    }
  }

 private:
  // An open Add, Mul, Pow or Func node; `acc` holds the running sum or
  // product, or a power's base.
  struct Frame {
    const ExprData* node;
    std::size_t next = 0;
    Complex acc;
  };

  // The value of a leaf (or an error), or nothing when a frame was pushed.
  std::optional<Result> open(ExprId id) {
    const ExprData& d = pool_.get(id);
    return std::visit([&](const auto& n) { return on(id, d, n); }, d);
  }

  ExprId next_child() {
    Frame& f = frames_.back();
    const std::size_t i = f.next++;
    if (const auto* a = std::get_if<node::Add>(f.node)) return a->terms[i];
    if (const auto* m = std::get_if<node::Mul>(f.node)) return m->factors[i];
    if (const auto* p = std::get_if<node::Pow>(f.node)) return i == 0 ? p->base : p->exp;
    return std::get<node::Func>(*f.node).args[0];
  }

  // Takes the value of the top frame's last opened child. Returns the frame's
  // own result (the frame is popped) or nothing when it needs another child.
  std::optional<Result> feed(Complex v) {
    Frame& f = frames_.back();
    std::optional<Result> out;
    if (const auto* a = std::get_if<node::Add>(f.node)) {
      f.acc = {f.acc.real() + v.real(), f.acc.imag() + v.imag()};
      if (f.next == a->terms.size()) out = f.acc;
    } else if (const auto* m = std::get_if<node::Mul>(f.node)) {
      f.acc = mul(f.acc, v);
      if (f.next == m->factors.size()) out = f.acc;
    } else if (const auto* p = std::get_if<node::Pow>(f.node)) {
      if (f.next == 1) {
        f.acc = v;
        if (auto k = small_integer_exponent(p->exp)) out = complex_powi(v, *k);
      } else {
        out = power(f.acc, v);
      }
    } else {
      out = apply_function(std::get<node::Func>(*f.node).name, v);
    }
    if (out) frames_.pop_back();
    return out;
  }

  std::optional<Result> push(const ExprData& d, Complex acc) {
    frames_.push_back({&d, 0, acc});
    return std::nullopt;
  }

  std::optional<Result> on(ExprId id, const ExprData&, const node::Symbol& s) {
    if (!bindings_.empty())
      if (auto it = bindings_.find(id); it != bindings_.end()) return Result(it->second);
    if (s.name == "I" && s.domain == Domain::Complex) return Result(Complex{0.0, 1.0});
    return Result(std::unexpected(eval_error::UnboundSymbol{id}));
  }
  std::optional<Result> on(ExprId, const ExprData&, const node::Integer& n) {
    return Result(Complex{n.value.to_double(), 0.0});
  }
  std::optional<Result> on(ExprId, const ExprData&, const node::Rational& n) {
    return Result(Complex{n.value.to_double(), 0.0});
  }
  std::optional<Result> on(ExprId, const ExprData&, const node::Float& n) {
    return Result(Complex{n.value.to_double(MPFR_RNDN), 0.0});
  }
  std::optional<Result> on(ExprId, const ExprData& d, const node::Add& n) {
    if (n.terms.empty()) return Result(Complex{0.0, 0.0});
    return push(d, {0.0, 0.0});
  }
  std::optional<Result> on(ExprId, const ExprData& d, const node::Mul& n) {
    if (n.factors.empty()) return Result(Complex{1.0, 0.0});
    return push(d, {1.0, 0.0});
  }
  std::optional<Result> on(ExprId, const ExprData& d, const node::Pow&) {
    return push(d, {0.0, 0.0});
  }
  std::optional<Result> on(ExprId, const ExprData& d, const node::Func& f) {
    if (f.args.size() != 1) return Result(std::unexpected(eval_error::UnsupportedFunction{f.name}));
    return push(d, {0.0, 0.0});
  }
  std::optional<Result> on(ExprId, const ExprData&, const node::Piecewise&) {
    return unsupported("unknown");
  }
  std::optional<Result> on(ExprId, const ExprData&, const node::Predicate&) {
    return unsupported("unknown");
  }
  std::optional<Result> on(ExprId, const ExprData&, const node::Forall&) {
    return unsupported("Forall");
  }
  std::optional<Result> on(ExprId, const ExprData&, const node::Exists&) {
    return unsupported("Exists");
  }
  std::optional<Result> on(ExprId, const ExprData&, const node::BigO&) {
    return unsupported("BigO");
  }
  std::optional<Result> on(ExprId, const ExprData&, const node::RootSum&) {
    return unsupported("RootSum");
  }

  static Result unsupported(std::string_view kind) {
    return std::unexpected(eval_error::UnsupportedExpression{kind});
  }

  // The exponent was evaluated: an integral real value takes the integer power.
  static Result power(Complex base, Complex exp) {
    const double r = exp.real();
    if (exp.imag() == 0.0 && r == std::trunc(r) && std::fabs(r) < 0x1p63)
      return complex_powi(base, static_cast<std::int64_t>(r));
    return complex_pow(base, exp);
  }

  // An Integer exponent (or a Rational one with denominator 1) in i64 range.
  std::optional<std::int64_t> small_integer_exponent(ExprId exp) const {
    const ExprData& d = pool_.get(exp);
    if (const auto* i = std::get_if<node::Integer>(&d); i != nullptr && i->value.fits_i64())
      return i->value.to_i64();
    if (const auto* q = std::get_if<node::Rational>(&d); q != nullptr && q->value.is_integer()) {
      const BigInt num = q->value.num();
      if (num.fits_i64()) return num.to_i64();
    }
    return std::nullopt;
  }

  const ExprPool& pool_;
  const ComplexBindings& bindings_;
  std::vector<Frame> frames_;
};

// Exact results are refused beyond this many bits, before GMP is asked to
// allocate them (GMP aborts the process when an allocation fails).
constexpr std::uint64_t kMaxPowerBits = std::uint64_t{1} << 26;

bool power_too_large(const BigRat& q, std::uint64_t m) {
  // bits(x^m) >= m * (bits(x) - 1): a lower bound, so nothing feasible is refused.
  const std::uint64_t num_bits = mpz_sizeinbase(mpq_numref(q.raw()), 2) - 1;
  const std::uint64_t den_bits = mpz_sizeinbase(mpq_denref(q.raw()), 2) - 1;
  const std::uint64_t bits = std::max(num_bits, den_bits);
  return bits != 0 && m > kMaxPowerBits / bits;
}

}  // namespace

Result eval_complex(ExprId id, const ExprPool& pool, const ComplexBindings& bindings) {
  return Evaluator(pool, bindings).run(id);
}

Result eval_complex_finite(ExprId id, const ExprPool& pool, const ComplexBindings& bindings) {
  auto v = eval_complex(id, pool, bindings);
  if (v && (!std::isfinite(v->real()) || !std::isfinite(v->imag())))
    return std::unexpected(eval_error::NonFiniteResult{});
  return v;
}

Result complex_powi(Complex z, std::int64_t n) {
  if (n == 0) return Complex{1.0, 0.0};
  if (n > 0) return powu(z, magnitude(n));
  if (is_exact_zero(z)) return std::unexpected(eval_error::ZeroToNegativePower{});
  const Complex w = powu(z, magnitude(n));
  const double q = w.real() * w.real() + w.imag() * w.imag();
  if (q > 0.0 && std::isfinite(q)) return Complex{w.real() / q, -w.imag() / q};
  return std::unexpected(eval_error::NonFiniteResult{});
}

Result complex_pow(Complex z, Complex w) {
  if (is_exact_zero(z)) {
    if (w.imag() == 0.0 && w.real() > 0.0) return Complex{0.0, 0.0};
    return std::unexpected(eval_error::ZeroToNegativePower{});
  }
  return polar_pow(z, w);
}

Complex complex_sqrt(Complex z) {
  if (is_exact_zero(z)) return {0.0, 0.0};
  return polar_pow(z, {0.5, 0.0});
}

std::expected<BigRat, EvalError> rational_powi(BigRat q, std::int64_t n) {
  if (n < 0 && q.is_zero()) return std::unexpected(eval_error::ZeroToNegativePower{});
  if (n == 0) return BigRat(BigInt(1));
  std::uint64_t m = magnitude(n);
  if (power_too_large(q, m)) return std::unexpected(eval_error::NonFiniteResult{});
  BigRat result(BigInt(1));
  BigRat square = std::move(q);
  for (;;) {
    if (m & 1u) result *= square;
    m >>= 1;
    if (m == 0) break;
    square *= square;
  }
  if (n < 0) return BigRat(BigInt(1)) / result;
  return result;
}

}  // namespace vortanix::eval
