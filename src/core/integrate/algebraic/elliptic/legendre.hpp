#pragma once
// Legendre reduction of a cubic or quartic radicand P: a constant c, a
// parameter m and an amplitude phi(x) with d/dx c EllipticF(phi, m) =
// +-1/sqrt(P) on an interval, found from the numeric roots of P. Constants
// enter the amplitude only through recognize_float; the caller's gate
// decides whether the result is right.
#include <complex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/integrate/algebraic/elliptic/recognize.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix::elliptic_output {

struct RootSplit {
  std::vector<double> real;                      // in the root finder's order
  std::vector<std::pair<double, double>> pairs;  // (re, im), im > 0
};

struct LegendreForm {
  double coef = 0;
  double parameter = 0;
  ExprId amplitude = 0;
  std::vector<double> excluded;
  double lo = 0;
  double hi = 0;
  // The arc runs from lo up through infinity and back to hi (hi < lo).
  bool wraps = false;
  // Where the amplitude's argument has its pole: zero or one point.
  std::vector<double> pole;
};

struct TwoPairMap {
  double J, h, n, f, l, s;
};

// Real roots (|im| < 1e-7) and conjugate pairs (partner within 1e-5); a
// non-real root without a partner is dropped.
RootSplit split_roots(std::span<const std::complex<double>> roots);

// Nothing when the reduction does not apply, and also when the root finder
// gave a non-finite root: such roots cannot be ordered. The constants put
// into the amplitude unrecognised are counted in `seen`, as here below.
std::optional<LegendreForm> legendre_form(std::span<const double> coefficients, int degree,
                                          double lambda, ExprId x, const ExprPool& pool,
                                          InexactCount* seen = nullptr);
// One form for each real arc where P > 0, each with the sign of coef set so
// that the derivative is +1/sqrt(P) there. The arc legendre_form covers comes
// first when P > 0 on it; the others follow. Empty when no arc has a form.
std::vector<LegendreForm> legendre_forms(std::span<const double> coefficients, int degree,
                                         double lambda, ExprId x, const ExprPool& pool,
                                         InexactCount* seen = nullptr);
// The open intervals an arc covers: (lo, hi), or (lo, oo) and (-oo, hi).
std::vector<std::pair<double, double>> arc_pieces(const LegendreForm& form);
// Four real roots in decreasing order.
std::optional<LegendreForm> four_real_roots_form(std::span<const double> r, double z, ExprId x,
                                                 const ExprPool& pool,
                                                 InexactCount* seen = nullptr);
std::optional<TwoPairMap> two_pair_map(double re1, double im1, double re2, double im2,
                                       double lambda);
// The pole of the amplitude's argument, when finite: zero or one point.
std::vector<double> amplitude_pole(std::span<const double> coefficients, int degree);

// The real roots of P in decreasing order and its conjugate pairs; nothing
// for no roots or a non-finite one.
std::optional<RootSplit> sorted_roots(std::span<const double> coefficients);

}  // namespace vortanix::elliptic_output
