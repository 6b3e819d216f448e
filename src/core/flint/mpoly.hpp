#pragma once
// Owning wrappers of FLINT's multivariate integer polynomials: the context
// (boxed, shared through an atomically counted handle, cleared when its last
// holder goes), a polynomial that keeps its context alive, and the
// factorisation record. Opaque like FlintPoly. Contexts always use the
// lexicographic order.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/kernel/number.hpp"

namespace vortanix {

class FlintMPolyCtx;
using FlintMPolyCtxHandle = std::shared_ptr<const FlintMPolyCtx>;

class FlintMPolyCtx {
  struct Private {
    explicit Private() = default;
  };

 public:
  // A context for max(nvars, 1) variables.
  static FlintMPolyCtxHandle make(std::uint64_t nvars);
  FlintMPolyCtx(std::uint64_t nvars, Private);
  FlintMPolyCtx(const FlintMPolyCtx&) = delete;
  FlintMPolyCtx& operator=(const FlintMPolyCtx&) = delete;
  ~FlintMPolyCtx();  // fmpz_mpoly_ctx_clear

  std::uint64_t nvars() const { return nvars_; }
  // The fmpz_mpoly_ctx_struct; for core/flint/raw.hpp only.
  void* raw() const;

 private:
  struct Box;
  std::unique_ptr<Box> box_;
  std::uint64_t nvars_;
};

class FlintMPoly {
 public:
  static constexpr std::size_t kStorage = 40;

  // The zero polynomial of the context.
  explicit FlintMPoly(FlintMPolyCtxHandle ctx);
  FlintMPoly(FlintMPoly&& o) noexcept;
  FlintMPoly& operator=(FlintMPoly&& o) noexcept;
  FlintMPoly(const FlintMPoly&) = delete;
  FlintMPoly& operator=(const FlintMPoly&) = delete;
  ~FlintMPoly();
  FlintMPoly clone() const;

  const FlintMPolyCtxHandle& ctx() const { return ctx_; }
  std::int64_t length() const;
  bool is_zero() const { return length() == 0; }

  // Appends c·x^exps; `exps` holds one exponent per context variable (a
  // different count is an internal fault). Call sort_and_combine after the
  // last push.
  void push_term(const BigInt& c, std::span<const std::uint64_t> exps);
  void sort_and_combine();
  // For terms pushed in FLINT's order already (descending): equal monomials
  // side by side are merged and zero coefficients dropped, without the sort.
  void combine_sorted();
  // Term i in FLINT's (descending) order.
  BigInt term_coeff(std::int64_t i) const;
  // Exponents of term i, one per variable; an exponent beyond 64 bits is an
  // internal fault.
  std::vector<std::uint64_t> term_exps(std::int64_t i) const;

  // Operands of two contexts are an internal fault.
  friend bool operator==(const FlintMPoly& a, const FlintMPoly& b);
  friend FlintMPoly operator+(const FlintMPoly& a, const FlintMPoly& b);
  friend FlintMPoly operator-(const FlintMPoly& a, const FlintMPoly& b);
  friend FlintMPoly operator*(const FlintMPoly& a, const FlintMPoly& b);
  // Absent when FLINT reports failure.
  static std::optional<FlintMPoly> gcd(const FlintMPoly& a, const FlintMPoly& b);
  // The quotient when b divides a; absent otherwise and for b = 0.
  static std::optional<FlintMPoly> divides(const FlintMPoly& a, const FlintMPoly& b);
  // Resultant with respect to variable `var`; absent on failure or for a
  // variable outside the context.
  static std::optional<FlintMPoly> resultant(const FlintMPoly& a, const FlintMPoly& b,
                                             std::uint64_t var);

  void* storage() { return storage_; }
  const void* storage() const { return storage_; }

 private:
  FlintMPolyCtxHandle ctx_;
  alignas(8) unsigned char storage_[kStorage];
};

// constant · Π base_i^exp_i.
class FlintMPolyFactor {
 public:
  static constexpr std::size_t kStorage = 48;

  // Absent for zero and when FLINT fails; an abort inside the default
  // algorithm is retried once with the Zippel variant.
  static std::optional<FlintMPolyFactor> factor(const FlintMPoly& p);
  FlintMPolyFactor(FlintMPolyFactor&& o) noexcept;
  FlintMPolyFactor& operator=(FlintMPolyFactor&& o) = delete;
  FlintMPolyFactor(const FlintMPolyFactor&) = delete;
  FlintMPolyFactor& operator=(const FlintMPolyFactor&) = delete;
  ~FlintMPolyFactor();

  std::int64_t length() const;  // a negative count reads as 0
  BigInt constant() const;
  bool has_unit_denominator() const;
  FlintMPoly base(std::int64_t i) const;
  std::int64_t exponent(std::int64_t i) const;

  void* storage() { return storage_; }
  const void* storage() const { return storage_; }

 private:
  explicit FlintMPolyFactor(FlintMPolyCtxHandle ctx);
  FlintMPolyCtxHandle ctx_;
  alignas(8) unsigned char storage_[kStorage];
};

}  // namespace vortanix
