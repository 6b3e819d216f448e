#pragma once
// Arithmetic over F_p for a prime p below 2^64, shared by sparse
// interpolation and the sparse gcd: residues, dense univariate polynomials,
// root finding, primitive roots and discrete logarithms, a small linear
// solver, dense interpolation and the random source. Residue inputs are in
// [0, p); products go through 128-bit intermediates.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "core/modular/discrete_log.hpp"
#include "core/modular/modular_error.hpp"
#include "core/modular/multipoly_fp.hpp"
#include "core/modular/word.hpp"

namespace vortanix {

using SparseInterpError = SparseInterpOpError;

// Coefficients by degree; the normal form has no trailing zero but at least
// one entry, so zero is [0]. An empty vector reads as zero.
using DensePolyFp = std::vector<std::uint64_t>;

struct SparseTermFp {
  std::uint64_t coeff;
  std::uint32_t exponent;
  friend bool operator==(const SparseTermFp&, const SparseTermFp&) = default;
};

// xorshift64 (13, 7, 17); never seeded with 0, its fixed point.
class Xorshift64 {
 public:
  explicit Xorshift64(std::uint64_t seed) : s_(seed) {}
  std::uint64_t next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 7;
    s_ ^= s_ << 17;
    return s_;
  }
  std::uint64_t residue(std::uint64_t p) { return next() % p; }
  std::uint64_t nonzero(std::uint64_t p) {
    for (;;)
      if (std::uint64_t r = next() % p; r != 0) return r;
  }
  std::uint64_t state() const { return s_; }

 private:
  std::uint64_t s_;
};

namespace interp {

using modular::add_mod;
using modular::inv_mod;  // of a nonzero residue
using modular::mul_mod;
using modular::pow_mod;
using modular::sub_mod;

using modular::Montgomery;  // for the inner loops

// Degree of a (-1 for zero) and its normal form.
std::int64_t degree(const DensePolyFp& a);
DensePolyFp normalized(DensePolyFp a);
std::uint64_t eval(const DensePolyFp& a, std::uint64_t x, std::uint64_t p);

struct DivRem {
  DensePolyFp quotient, remainder;
};
// Absent when b is zero.
std::optional<DivRem> poly_divrem(const DensePolyFp& a, const DensePolyFp& b, std::uint64_t p);
DensePolyFp poly_mulmod(const DensePolyFp& a, const DensePolyFp& b, const DensePolyFp& m,
                        std::uint64_t p);
DensePolyFp poly_powmod(const DensePolyFp& base, std::uint64_t e, const DensePolyFp& m,
                        std::uint64_t p);
DensePolyFp poly_monic(const DensePolyFp& a, std::uint64_t p);
// Monic; [0] when both are zero.
DensePolyFp poly_gcd(DensePolyFp a, DensePolyFp b, std::uint64_t p);

// Appends the roots of f, a product of distinct linear factors, to `out`.
std::expected<void, SparseInterpError> find_roots(const DensePolyFp& f, std::uint64_t p,
                                                  Xorshift64& rng, std::vector<std::uint64_t>& out);
// The distinct roots of a nonzero polynomial, ascending.
std::expected<std::vector<std::uint64_t>, SparseInterpError> roots_of(const DensePolyFp& c,
                                                                      std::uint64_t p,
                                                                      Xorshift64& rng);

// A generator of F_p^*; p prime.
std::uint64_t primitive_root(std::uint64_t p);

// Logarithms to one base g of F_p^*, g a generator: modular's discrete
// logarithm, polled (poll_budget) once every 4096 giant steps.
class DiscreteLog {
 public:
  DiscreteLog(std::uint64_t g, std::uint64_t p);
  // e with g^e = y, absent for y = 0.
  std::optional<std::uint64_t> operator()(std::uint64_t y) const;

 private:
  std::uint64_t p_;
  modular::WordDiscreteLog log_;
};
std::optional<std::uint64_t> discrete_log(std::uint64_t g, std::uint64_t y, std::uint64_t p);

// Gauss-Jordan on copies; absent when singular. Each row holds at least n
// entries, n = rows.size() = rhs.size().
std::optional<std::vector<std::uint64_t>> solve_linear(std::vector<std::vector<std::uint64_t>> rows,
                                                       std::vector<std::uint64_t> rhs,
                                                       std::uint64_t p);

// The polynomial of degree < n through (i + 1, values[i]); empty when the
// nodes repeat modulo p.
std::vector<SparseTermFp> interpolate_dense(std::span<const std::uint64_t> values, std::uint64_t p);

// `poly` evaluated at x_2 = point[0], x_3 = point[1], ...: a polynomial in
// its first variable. Variables past the point's end take 0.
DensePolyFp specialize_tail(const MultiPolyFp& poly, std::span<const std::uint64_t> point);

// The same evaluation prepared once for many points. The tail monomials
// are built on a tree over halves of the variable list: each node holds the
// distinct partial monomials the terms use, one product of two child
// entries each, so a point costs the coordinate powers, one product per
// node entry and one per term.
class TailEvaluator {
 public:
  explicit TailEvaluator(const MultiPolyFp& poly);
  // Into `out` (resized and normalised), reusing its storage.
  void operator()(std::span<const std::uint64_t> point, DensePolyFp& out) const;
  DensePolyFp operator()(std::span<const std::uint64_t> point) const {
    DensePolyFp out;
    (*this)(point, out);
    return out;
  }

 private:
  struct Node {
    std::size_t start = 0;            // of its entries in values_
    std::size_t left = 0, right = 0;  // child nodes; unused for a leaf
    std::size_t var = 0;              // tail variable of a leaf
    bool leaf = true;
    std::vector<std::uint64_t> pairs;  // entries as left index << 32 | right index
    std::size_t size = 0;
  };
  std::size_t build(std::size_t lo, std::size_t hi, const std::vector<std::uint32_t>& tails,
                    std::vector<std::uint32_t>& index);
  template <class Mul>
  void evaluate(std::span<const std::uint64_t> point, DensePolyFp& out, const Mul& mul,
                std::uint64_t unit, bool montgomery) const;

  std::uint64_t p_;
  Montgomery mont_;                   // unused for an even modulus
  std::size_t len_ = 1;               // degree in the first variable + 1
  std::vector<std::uint32_t> top_;    // largest exponent of tail variable i
  std::vector<Node> nodes_;           // children before parents; the root last
  std::vector<std::uint64_t> coeff_;  // per term
  std::vector<std::uint32_t> deg0_;   // per term
  std::vector<std::uint32_t> root_;   // per term, its tail monomial at the root
  mutable std::vector<std::uint64_t> values_;
};

inline std::uint64_t twice_saturated(std::uint64_t t) {
  return t >= (std::uint64_t{1} << 63) ? UINT64_MAX : 2 * t;
}

// Work run at every budget poll of this thread's interpolation, before the
// check: the Python binding hands the interpreter lock over there once the
// engine has run a while without calling its black box.
class PollHook {
 public:
  virtual void at_poll() = 0;

 protected:
  ~PollHook() = default;
};
// Installs `hook` (nullptr: none) for this thread; returns the one it replaces.
PollHook* exchange_poll_hook(PollHook* hook);

// Stops the operation with the budget's fault when the budget or a
// cancellation says so.
void poll_budget();
// The same stop when `entries` words would pass the budget's size cap.
void check_alloc(std::uint64_t entries);

// Polls once per about 2^16 word operations, for loops whose steps differ
// widely in cost (a step of an elimination or a division is a whole row).
class WorkPoll {
 public:
  void operator()(std::uint64_t ops) {
    pending_ += ops;
    if (pending_ >= kEvery) {
      pending_ = 0;
      poll_budget();
    }
  }

 private:
  static constexpr std::uint64_t kEvery = std::uint64_t{1} << 16;
  std::uint64_t pending_ = 0;
};

}  // namespace interp
}  // namespace vortanix
