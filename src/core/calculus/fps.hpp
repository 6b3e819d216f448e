#pragma once
// Lazy formal power series over the rationals. A series is a shared handle to
// a coefficient generator and an append-only memo; operations build new
// series whose generators hold their operands, so a coefficient of a result
// fills the memos of the series it was built from. A series belongs to the
// thread that made it.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/kernel/number.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix {

namespace fps_error {
struct DenominatorVanishes {};
struct NotAnalytic {};
struct NonRationalCoefficient {};
struct RequiresZeroConstant {};
struct RequiresUnitConstant {};
// `linear`: the coefficient that must not vanish is that of x (reversion).
struct RequiresNonzeroConstant {
  bool linear = false;
};
struct SeriesFailed {
  std::string text;
};
// A coefficient at or past the order a series from an expression was taken to.
struct PastOrder {
  std::uint64_t index;
  std::uint32_t order;
};
}  // namespace fps_error

using FpsErrorVariant =
    std::variant<fps_error::DenominatorVanishes, fps_error::NotAnalytic,
                 fps_error::NonRationalCoefficient, fps_error::RequiresZeroConstant,
                 fps_error::RequiresUnitConstant, fps_error::RequiresNonzeroConstant,
                 fps_error::SeriesFailed, fps_error::PastOrder>;

struct FpsError {
  FpsErrorVariant v;
  std::string message() const;
};

class Fps {
 public:
  using Coeff = std::expected<BigRat, FpsError>;

  static Fps zero();
  static Fps x();
  static Fps constant(BigRat c);
  static Fps from_poly(std::vector<BigRat> coeffs);
  static std::expected<Fps, FpsError> from_rational(std::vector<BigRat> num,
                                                    std::vector<BigRat> den);
  // The series of expr in var about 0, taken to `order` coefficients; asking
  // for one at or past the order is an error, not a 0.
  static std::expected<Fps, FpsError> from_expr(const ExprPool& pool, ExprId expr, ExprId var,
                                                std::uint32_t order);
  static Fps exp();
  static Fps sin();
  static Fps cos();
  static Fps log1p();
  static Fps atan();
  static Fps binomial(BigRat alpha);

  Coeff coeff(std::uint64_t n) const;
  std::expected<std::vector<BigRat>, FpsError> coeffs(std::uint64_t n) const;
  std::expected<ExprId, FpsError> to_expr(const ExprPool& pool, ExprId var,
                                          std::uint32_t order) const;

  Fps add(const Fps& o) const;
  Fps sub(const Fps& o) const;
  Fps mul(const Fps& o) const;
  Fps scale(BigRat c) const;
  std::expected<Fps, FpsError> div(const Fps& o) const;
  std::expected<Fps, FpsError> inverse() const;
  std::expected<Fps, FpsError> compose(const Fps& g) const;
  std::expected<Fps, FpsError> revert() const;
  Fps derivative() const;
  Fps integral() const;
  // x^k·f: coefficient n is f_{n−k}, 0 below k.
  Fps mul_x_pow(std::uint64_t k) const;

  // The polynomials with coefficient n equal to (n + r)·c_n, (n + r)(n + r − 1)·c_n
  // and (2(n + r) − 1)·c_n (c_n = 0 past the list): for y = Σ c_n x^(n+r), the
  // coefficients of x·y′, x²·y″ and of ∂/∂r of the x²·y″ weights, over x^r.
  static Fps theta_weighted(std::vector<BigRat> c, BigRat r);
  static Fps theta2_weighted(std::vector<BigRat> c, BigRat r);
  static Fps theta2_dr_weighted(std::vector<BigRat> c, BigRat r);

  // exp(f) and (1 + f)^α need f(0) = 0; log(f) and f^(1/k) need f(0) = 1 (and k ≥ 1).
  static std::expected<Fps, FpsError> exp(const Fps& f);
  static std::expected<Fps, FpsError> log(const Fps& f);
  static std::expected<Fps, FpsError> pow1p(const Fps& f, BigRat alpha);
  static std::expected<Fps, FpsError> nth_root(const Fps& f, std::uint32_t k);

  std::thread::id creator() const;
  // The number of memoised coefficients (a coefficient below it is a lookup).
  std::uint64_t computed() const;

  struct Node;
  // Series whose composition has a recurrence of its own.
  enum class Kind : std::uint8_t { Generic, Exp, Sin, Cos, Log1p };

 private:
  explicit Fps(std::shared_ptr<Node> n) : node_(std::move(n)) {}
  static Fps make(std::function<Coeff(const Fps& self, std::uint64_t n)> gen,
                  Kind kind = Kind::Generic);
  std::shared_ptr<Node> node_;
};

}  // namespace vortanix
