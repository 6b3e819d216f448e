#pragma once
// Laplace, Z and Fourier transforms by fixed tables of rules over the
// expression tree. An input matches the table or the call fails with a
// TransformError naming the piece that did not match; results are simplified
// once at the end.
#include <expected>

#include "core/kernel/pool.hpp"
#include "core/transform/transform_error.hpp"

namespace vortanix::transform {

using Result = std::expected<ExprId, TransformError>;

// F(s) = ∫₀^∞ f(t)·e^(−st) dt.
Result laplace_transform(const ExprPool& pool, ExprId f, ExprId t, ExprId s);
// f(t) from a rational image with delays and constant factors.
Result inverse_laplace_transform(const ExprPool& pool, ExprId big_f, ExprId s, ExprId t);
// X(z) = Σ_{n≥0} a[n]·z^(−n).
Result z_transform(const ExprPool& pool, ExprId a, ExprId n, ExprId z);
// a[n] from a rational X(z).
Result inverse_z_transform(const ExprPool& pool, ExprId big_x, ExprId z, ExprId n);
// F(ξ) = ∫ f(x)·e^(−2πixξ) dx, and the inverse as F{g}(−x).
Result fourier_transform(const ExprPool& pool, ExprId f, ExprId x, ExprId xi);
Result inverse_fourier_transform(const ExprPool& pool, ExprId g, ExprId xi, ExprId x);

}  // namespace vortanix::transform
