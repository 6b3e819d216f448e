#pragma once
// Exact arithmetic in Q(i): numbers re + im·i with rational parts, and
// univariate polynomials and truncated power series over them (coefficient
// lists, constant first). Impossible divisions answer nothing.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/kernel/number.hpp"

namespace vortanix {

struct GaussRational {
  BigRat re;
  BigRat im;
  friend bool operator==(const GaussRational&, const GaussRational&) = default;
};

// Normal form: top zero entries dropped, at least one entry kept ([0] is zero).
using GaussPoly = std::vector<GaussRational>;

namespace gauss {

GaussRational zero();
GaussRational one();
bool is_zero(const GaussRational& z);
GaussRational add(const GaussRational& z, const GaussRational& w);
GaussRational sub(const GaussRational& z, const GaussRational& w);
GaussRational neg(const GaussRational& z);
GaussRational mul(const GaussRational& z, const GaussRational& w);
std::optional<GaussRational> div(const GaussRational& z, const GaussRational& w);

GaussPoly normalize(GaussPoly p);
// Length of the normalised list minus one: 0 for the zero polynomial.
std::size_t degree(const GaussPoly& p);
GaussPoly linear_factor(const GaussRational& z0);
GaussPoly poly_mul(const GaussPoly& a, const GaussPoly& b);
// A result past the size cap is a fault.
GaussPoly poly_pow(const GaussPoly& a, std::uint32_t e);
GaussRational poly_eval(const GaussPoly& p, const GaussRational& z);
// Not normalised; fewer than two entries give the empty list.
GaussPoly poly_derivative(const GaussPoly& p);
// The divisor has degree at least 1 (else a fault).
std::pair<GaussPoly, GaussPoly> poly_divrem(const GaussPoly& a, const GaussPoly& b);
// p^(i)(z0)/i! for i = 0..k: the coefficients of p(z0 + t).
std::vector<GaussRational> taylor_coefficients(const GaussPoly& p, const GaussRational& z0,
                                               std::uint32_t k);
std::optional<GaussPoly> series_inverse(const GaussPoly& a);
GaussPoly series_mul(const GaussPoly& a, const GaussPoly& b);
GaussRational eval_rational(const std::vector<BigRat>& p, const GaussRational& z);
std::uint32_t root_multiplicity(std::vector<BigRat> p, const GaussRational& z);
// Residue of N/D at a pole z0 of order m ≥ 1; nothing when (x - z0)^m does not
// divide D or the cofactor vanishes at z0.
std::optional<GaussRational> residue_at_pole(const GaussPoly& n, const GaussPoly& d,
                                             const GaussRational& z0, std::uint32_t m);

}  // namespace gauss
}  // namespace vortanix
