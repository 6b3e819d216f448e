// The six transform functions. A failure is a ValueError whose text carries
// its code; every Expr argument must share the first one's pool.
#include <string>

#include "core/kernel/pool.hpp"
#include "core/transform/transforms.hpp"
#include "py/bind/kit.hpp"
#include "py/registry.hpp"

namespace vortanix::py {

namespace {

template <std::string (*Message)(const transform::TransformError&)>
Expr checked(const Expr& like, transform::Result&& r) {
  if (!r) throw_error(PyExc_ValueError, Message(r.error()));
  return like.with_id(*r);
}

Expr py_laplace(CheckedExpr f, VarExpr t, Expr s) {
  return checked<transform::laplace_message>(
      f, run_without_gil([&] { return transform::laplace_transform(f.pool, f.id, t.id, s.id); }));
}
Expr py_inverse_laplace(CheckedExpr big_f, Expr s, VarExpr t) {
  return checked<transform::laplace_message>(big_f, run_without_gil([&] {
                                               return transform::inverse_laplace_transform(
                                                   big_f.pool, big_f.id, s.id, t.id);
                                             }));
}
Expr py_z(CheckedExpr a, VarExpr n, Expr z) {
  return checked<transform::z_message>(
      a, run_without_gil([&] { return transform::z_transform(a.pool, a.id, n.id, z.id); }));
}
Expr py_inverse_z(CheckedExpr big_x, Expr z, Expr n) {
  return checked<transform::z_message>(
      big_x, run_without_gil(
                 [&] { return transform::inverse_z_transform(big_x.pool, big_x.id, z.id, n.id); }));
}
Expr py_fourier(CheckedExpr f, Expr x, Expr xi) {
  return checked<transform::fourier_message>(
      f, run_without_gil([&] { return transform::fourier_transform(f.pool, f.id, x.id, xi.id); }));
}
Expr py_inverse_fourier(CheckedExpr g, Expr xi, Expr x) {
  return checked<transform::fourier_message>(
      g, run_without_gil(
             [&] { return transform::inverse_fourier_transform(g.pool, g.id, xi.id, x.id); }));
}

const Registrar kLaplace{
    function<py_laplace>("laplace_transform(f, t, s)",
                         "The unilateral Laplace transform F(s) = \u222b\u2080^\u221e "
                         "f(t)\u00b7e^(\u2212st) dt by a table "
                         "of rules; ValueError naming the piece without a rule otherwise.")};
const Registrar kInverseLaplace{function<py_inverse_laplace>(
    "inverse_laplace_transform(big_f, s, t)",
    "f(t) from a rational image with delay factors e^(\u2212a\u00b7s) and constant factors, by "
    "partial fractions and a table of pole forms.")};
const Registrar kZ{function<py_z>("z_transform(a, n, z)",
                                  "The unilateral Z transform X(z) = \u2211_{n\u22650} "
                                  "a[n]\u00b7z^(\u2212n) by a table of rules.")};
const Registrar kInverseZ{function<py_inverse_z>(
    "inverse_z_transform(big_x, z, n)",
    "The causal sequence x[n] whose Z transform is X(z), by partial fractions of X(z)/z.")};
const Registrar kFourier{
    function<py_fourier>("fourier_transform(f, x, xi)",
                         "The Fourier transform \u222b f(x)\u00b7e^(\u22122\u03c0ix\u03be) dx "
                         "(unitary, ordinary frequency) "
                         "by a table of rules.")};
const Registrar kInverseFourier{function<py_inverse_fourier>(
    "inverse_fourier_transform(g, xi, x)",
    "The inverse Fourier transform \u222b g(\u03be)\u00b7e^(2\u03c0ix\u03be) d\u03be, computed as "
    "F{g}(\u2212x).")};

}  // namespace

}  // namespace vortanix::py
