// The six transform functions. A failure is a ValueError whose text carries
// its code; every Expr argument must share the first one's pool.
#include <expected>
#include <string>

#include "core/kernel/pool.hpp"
#include "core/transform/transforms.hpp"
#include "py/bind/kit.hpp"
#include "py/registry.hpp"

namespace vortanix::py {

namespace {

// Each transform runs without the interpreter lock; its refusal is raised
// once the lock is back.
using Checked = std::expected<Expr, ValueErrorText>;

// The message function is a template argument, so a forward transform and its inverse share one
// wording of errors while each pair keeps its own.
template <std::string (*Message)(const transform::TransformError&)>
Checked checked(const Expr& like, transform::Result&& r) {
  // The text is made while the lock is released, which works because it is a plain std::string and
  // not a Python object.
  if (!r) return std::unexpected(ValueErrorText{Message(r.error())});
  // The core returns a bare id from the pool it was given. Taking the pool from like is right only
  // if like is the expression whose pool went into the transform.
  return like.with_id(*r);
}

// Arguments run from the old variable to the new one. Both reach the core as ids, so a swap would
// still compile.
Checked py_laplace(CheckedExpr f, VarExpr t, Expr s) {
  return checked<transform::laplace_message>(
      f, transform::laplace_transform(f.pool, f.id, t.id, s.id));
}
// The roles are reversed: s is the variable of the input, and t the one the result is written in.
Checked py_inverse_laplace(CheckedExpr big_f, Expr s, VarExpr t) {
  return checked<transform::laplace_message>(
      big_f, transform::inverse_laplace_transform(big_f.pool, big_f.id, s.id, t.id));
}
Checked py_z(CheckedExpr a, VarExpr n, Expr z) {
  return checked<transform::z_message>(a, transform::z_transform(a.pool, a.id, n.id, z.id));
}
Checked py_inverse_z(CheckedExpr big_x, Expr z, Expr n) {
  return checked<transform::z_message>(
      big_x, transform::inverse_z_transform(big_x.pool, big_x.id, z.id, n.id));
}
// Neither variable is read as a VarExpr here; a refusal by the core comes back as a
// fourier_message text.
Checked py_fourier(CheckedExpr f, Expr x, Expr xi) {
  return checked<transform::fourier_message>(
      f, transform::fourier_transform(f.pool, f.id, x.id, xi.id));
}
Checked py_inverse_fourier(CheckedExpr g, Expr xi, Expr x) {
  return checked<transform::fourier_message>(
      g, transform::inverse_fourier_transform(g.pool, g.id, xi.id, x.id));
}

// The bodies name the functions as the Python package's experimental namespace
// re-exports them.
const Registrar kLaplace{function<py_laplace, Gil::release>(
    "laplace_transform(f, t, s)",
    "`experimental.laplace_transform(f, t, s)` \u2192 `Expr` for `L{f}(s)`.")};
// The keyword in Python is big_f, as the signature spells it; F is only the notation of the
// description.
const Registrar kInverseLaplace{function<py_inverse_laplace, Gil::release>(
    "inverse_laplace_transform(big_f, s, t)",
    "`experimental.inverse_laplace_transform(F, s, t)` \u2192 `Expr` for "
    "`L\u207b\u00b9{F}(t)`.")};
const Registrar kZ{function<py_z, Gil::release>(
    "z_transform(a, n, z)",
    "`experimental.z_transform(a, n, z)` \u2192 `Expr` for the unilateral `Z{a[n]}(z)`.")};
const Registrar kInverseZ{function<py_inverse_z, Gil::release>(
    "inverse_z_transform(big_x, z, n)",
    "`experimental.inverse_z_transform(X, z, n)` \u2192 `Expr` for `Z\u207b\u00b9{X}[n]`.")};
const Registrar kFourier{function<py_fourier, Gil::release>(
    "fourier_transform(f, x, xi)",
    "`experimental.fourier_transform(f, x, xi)` \u2192 `Expr` for `F{f}(\u03be)` (unitary,\n"
    "ordinary-frequency convention).")};
const Registrar kInverseFourier{function<py_inverse_fourier, Gil::release>(
    "inverse_fourier_transform(g, xi, x)",
    "`experimental.inverse_fourier_transform(g, xi, x)` \u2192 `Expr` for "
    "`F\u207b\u00b9{g}(x)`.")};

}  // namespace

}  // namespace vortanix::py
