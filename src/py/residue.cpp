// residue(expr, var, point): the residue of a rational function at an exact
// point of Q(i). The lock stays held: the work is small and exact.
#include "core/integrate/rational/residue/residue.hpp"

#include <fmt/format.h>

#include <cmath>
#include <expected>
#include <optional>

#include "core/kernel/pool.hpp"
#include "py/bind/kit.hpp"
#include "py/convert.hpp"
#include "py/errors.hpp"
#include "py/exact_binding.hpp"
#include "py/exceptions.hpp"
#include "py/registry.hpp"

namespace vortanix::py {
namespace {

std::optional<BigRat> exact_part(PyObject* o) {
  auto q = exact_binding_to_rational(o);
  if (!q) return std::nullopt;  // the conversion error is replaced by E-RESIDUE-005
  return std::move(*q);
}

// A float with no fractional part, exactly (BigRat::from_double keeps every
// bit, so magnitudes beyond 64 bits are not clipped).
std::optional<BigRat> integral_float(double v) {
  if (!std::isfinite(v) || std::trunc(v) != v) return std::nullopt;
  return BigRat::from_double(v);
}

std::optional<GaussRational> point_of(PyObject* point) {
  if (PyTuple_Check(point)) {
    if (PyTuple_Size(point) != 2) return std::nullopt;
    auto re = exact_part(PyTuple_GetItem(point, 0));
    auto im = re ? exact_part(PyTuple_GetItem(point, 1)) : std::nullopt;
    if (!im) return std::nullopt;
    return GaussRational{std::move(*re), std::move(*im)};
  }
  if (PyComplex_Check(point)) {
    auto re = integral_float(PyComplex_RealAsDouble(point));
    auto im = re ? integral_float(PyComplex_ImagAsDouble(point)) : std::nullopt;
    if (im) return GaussRational{std::move(*re), std::move(*im)};
  }
  auto re = exact_part(point);
  if (!re) return std::nullopt;
  return GaussRational{std::move(*re), BigRat()};
}

// The point argument, read (and refused) with the interpreter lock held.
struct ResiduePoint {
  GaussRational value;
};

}  // namespace

namespace kit {
template <>
struct From<ResiduePoint> {
  static ResiduePoint read(PyObject* point, std::string_view, CallPools&) {
    auto a = point_of(point);
    if (!a) {
      PyErr_Clear();
      raise_coded(exc::VortanixError(), "E-RESIDUE-005",
                  fmt::format("residue: the point must be an exact constant in ℚ(i), got {}",
                              py_type_name(point)),
                  "pass an int, a fractions.Fraction, a complex with integral parts, or a (re, "
                  "im) pair of rationals. A symbolic Expr is not accepted — residue evaluates at "
                  "one point, so substitute a value first");
      throw ErrorSet{};
    }
    return ResiduePoint{std::move(*a)};
  }
};
}  // namespace kit

namespace {

// Runs without the interpreter lock; its error is raised once it is back.
std::expected<Expr, ResidueError> py_residue(CheckedExpr expr, VarExpr var, ResiduePoint point) {
  return expr_or_error(
      expr, residue::rational_residue(expr.id, var.id, std::move(point.value), expr.pool));
}

const Registrar kResidue{function<py_residue, Gil::release>("residue(expr, var, point)", "")};

}  // namespace
}  // namespace vortanix::py
