#include "core/eval/complex_eval.hpp"

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/kernel/visit.hpp"
#include "core/kernel/walk.hpp"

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

Result unsupported_function(FunctionId head) {
  return std::unexpected(eval_error::UnsupportedFunction{std::string(head.name())});
}

Complex polar_pow(Complex z, Complex w) {
  const double re = z.real(), im = z.imag();
  const double L = std::log(std::sqrt(re * re + im * im));
  const double theta = std::atan2(im, re);
  const double m = std::exp(w.real() * L - w.imag() * theta);
  const double phi = w.imag() * L + w.real() * theta;
  return {m * std::cos(phi), m * std::sin(phi)};
}

Result apply_function(FunctionId head, Complex z) {
  const double a = z.real(), b = z.imag();
  const fn::WellKnown& h = fn::well_known();
  if (head == h.re) return Complex{a, 0.0};
  if (head == h.im) return Complex{b, 0.0};
  if (head == h.sin) return Complex{std::sin(a) * std::cosh(b), std::cos(a) * std::sinh(b)};
  if (head == h.cos) return Complex{std::cos(a) * std::cosh(b), -(std::sin(a) * std::sinh(b))};
  if (head == h.exp) {
    const double e = std::exp(a);
    return Complex{e * std::cos(b), e * std::sin(b)};
  }
  if (head == h.log) {
    if (a == 0.0 && b == 0.0) return std::unexpected(eval_error::UnsupportedExpression{kBranchCut});
    return Complex{std::log(std::sqrt(a * a + b * b)), std::atan2(b, a)};
  }
  if (head == h.arg) {
    if (a <= 0.0 && b == 0.0) return std::unexpected(eval_error::UnsupportedExpression{kBranchCut});
    return Complex{std::atan2(b, a), 0.0};
  }
  if (head == h.sqrt) return complex_sqrt(z);
  if (head == h.conjugate) return Complex{a, -b};
  const std::string_view name = head.name();
  if (name == "acos") {
    // Principal value; cuts on the real axis beyond ±1, where the side is
    // not known from a double.
    if (b == 0.0) {
      if (a >= -1.0 && a <= 1.0) return Complex{std::acos(a), 0.0};
      return std::unexpected(eval_error::UnsupportedExpression{kBranchCut});
    }
    return std::acos(z);
  }
  if (name == "atan") {
    // Principal value; cuts on the imaginary axis beyond ±i.
    if (b == 0.0) return Complex{std::atan(a), 0.0};
    if (a == 0.0 && std::fabs(b) >= 1.0)
      return std::unexpected(eval_error::UnsupportedExpression{kBranchCut});
    return std::atan(z);
  }
  return unsupported_function(head);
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
  enum class Op : std::uint8_t { Sum, Product, Power, Call };
  struct Frame {
    Op op;
    IdList kids;
    FunctionId head;  // Func only
    std::size_t next = 0;
    Complex acc;
  };

  // The value of a leaf (or an error), or nothing when a frame was pushed.
  std::optional<Result> open(ExprId id) {
    return visit(
        pool_, id,
        [&](const view::Symbol&) -> std::optional<Result> {
          if (!bindings_.empty())
            if (auto it = bindings_.find(id); it != bindings_.end()) return Result(it->second);
          if (walk::is_imaginary_symbol(pool_, id)) return Result(Complex{0.0, 1.0});
          if (walk::is_pi_symbol(pool_, id)) return Result(Complex{std::numbers::pi, 0.0});
          return Result(std::unexpected(eval_error::UnboundSymbol{id}));
        },
        [](const view::Integer& n) -> std::optional<Result> {
          return Result(Complex{n.value.to_double(), 0.0});
        },
        [](const view::Rational& q) -> std::optional<Result> {
          return Result(Complex{q.value.to_double(), 0.0});
        },
        [](const view::Float& f) -> std::optional<Result> {
          return Result(Complex{f.value.to_double(MPFR_RNDN), 0.0});
        },
        [&](const view::Add& a) { return push(Op::Sum, IdList(a.terms), {}, {0.0, 0.0}); },
        [&](const view::Mul& m) { return push(Op::Product, IdList(m.factors), {}, {1.0, 0.0}); },
        [&](const view::Pow& pw) {
          return push(Op::Power, IdList{pw.base, pw.exp}, {}, {0.0, 0.0});
        },
        [&](const view::Func& f) -> std::optional<Result> {
          if (f.args.size() != 1) return Result(unsupported_function(f.head));
          return push(Op::Call, IdList(f.args), f.head, {0.0, 0.0});
        },
        [](const view::Piecewise&) { return unsupported("unknown"); },
        [](const view::Predicate&) { return unsupported("unknown"); },
        [](const view::Forall&) { return unsupported("Forall"); },
        [](const view::Exists&) { return unsupported("Exists"); },
        [](const view::BigO&) { return unsupported("BigO"); },
        [](const view::RootSum&) { return unsupported("RootSum"); });
  }

  ExprId next_child() {
    Frame& f = frames_.back();
    return f.kids[f.next++];
  }

  // Takes the value of the top frame's last opened child. Returns the frame's
  // own result (the frame is popped) or nothing when it needs another child.
  std::optional<Result> feed(Complex v) {
    Frame& f = frames_.back();
    std::optional<Result> out;
    switch (f.op) {
      case Op::Sum:
        f.acc = {f.acc.real() + v.real(), f.acc.imag() + v.imag()};
        if (f.next == f.kids.size()) out = f.acc;
        break;
      case Op::Product:
        f.acc = mul(f.acc, v);
        if (f.next == f.kids.size()) out = f.acc;
        break;
      case Op::Power:
        if (f.next == 1) {
          f.acc = v;
          if (auto k = small_integer_exponent(f.kids[1])) out = complex_powi(v, *k);
        } else {
          out = power(f.acc, v);
        }
        break;
      case Op::Call:
        out = apply_function(f.head, v);
        break;
    }
    if (out) frames_.pop_back();
    return out;
  }

  // An empty sum or product is its neutral value at once.
  std::optional<Result> push(Op op, IdList kids, FunctionId head, Complex acc) {
    if (kids.empty()) return Result(acc);
    frames_.push_back({op, kids, head, 0, acc});
    return std::nullopt;
  }

  static std::optional<Result> unsupported(std::string_view kind) {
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
    if (auto n = pool_.small_integer(exp)) return n;
    if (const BigRat* q = pool_.rational_view(exp); q != nullptr && q->is_integer()) {
      const BigInt num = q->num();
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

Result eval_complex(const ExprPool& pool, ExprId id, const ComplexBindings& bindings) {
  return Evaluator(pool, bindings).run(id);
}

Result eval_complex_finite(const ExprPool& pool, ExprId id, const ComplexBindings& bindings) {
  auto v = eval_complex(pool, id, bindings);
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
