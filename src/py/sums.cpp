// Closed-form sums and products: one engine call each, returned as a
// DerivedResult with the problem it solved recorded for its certificate.
// Every Expr argument must come from the summand's pool (PoolError; a number
// is made in it), is depth-checked before any engine work and reaches the
// engine in the one input normal form. The engine runs without the
// interpreter lock, so request_cancel() from another thread reaches it.
#include <expected>
#include <utility>

#include "core/kernel/pool.hpp"
#include "core/sum/product.hpp"
#include "core/sum/sum.hpp"
#include "py/bind/kit.hpp"
#include "py/derived.hpp"
#include "py/registry.hpp"

namespace vortanix::py {

namespace {

struct Recorded {
  PyObject* pool_obj;  // borrowed: the call holds it
  DerivedRecord record;
};

template <class E>
std::expected<Recorded, E> recorded(const NormalExpr& like, std::expected<Derivation, E>&& d,
                                    DerivedContexts contexts) {
  if (!d) return std::unexpected(std::move(d.error()));
  kit::start_from_given(*d, like);
  DerivedRecord r = derived_from_core(std::move(*d), std::nullopt);
  r.contexts = std::move(contexts);
  return Recorded{like.pool_obj, std::move(r)};
}

}  // namespace

namespace kit {
template <>
struct To<Recorded> {
  static Ref convert(Recorded&& r) { return new_derived_result(r.pool_obj, std::move(r.record)); }
};
}  // namespace kit

namespace {

std::expected<Recorded, SumOpError> py_sum_indefinite(NormalExpr expr, VarExpr k) {
  auto d = sum::sum_indefinite(expr.pool, expr.id, k.id);
  DerivedContexts c;
  if (d) c.sum = DerivedContexts::Sum{expr.given, k.id, std::nullopt, d->value, std::nullopt};
  return recorded(expr, std::move(d), std::move(c));
}

std::expected<Recorded, SumOpError> py_sum_definite(NormalExpr expr, VarExpr k, NormalExpr lo,
                                                    NormalExpr hi) {
  ExprId g = 0;
  bool checked = false;
  auto d = sum::sum_definite(expr.pool, expr.id, k.id, lo.id, hi.id, &g, &checked);
  DerivedContexts c;
  c.partial_sums_checked = checked;
  // A sum to infinity offers no certificate.
  if (d && hi.id != expr.pool.pos_infinity()) {
    c.sum = DerivedContexts::Sum{expr.given, k.id, std::array<ExprId, 2>{lo.given, hi.given},
                                 g != 0 ? std::optional<ExprId>(g) : std::nullopt, d->value};
  }
  return recorded(expr, std::move(d), std::move(c));
}

std::expected<Recorded, ProductOpError> py_product_indefinite(NormalExpr expr, VarExpr k) {
  return recorded(expr, product::product_indefinite(expr.pool, expr.id, k.id), {});
}

std::expected<Recorded, ProductOpError> py_product_definite(NormalExpr expr, VarExpr k,
                                                            NormalExpr lo, NormalExpr hi) {
  bool checked = false;
  auto d = product::product_definite(expr.pool, expr.id, k.id, lo.id, hi.id, &checked);
  DerivedContexts c;
  c.product = std::array<ExprId, 4>{expr.given, k.id, lo.given, hi.given};
  c.partial_sums_checked = checked;
  return recorded(expr, std::move(d), std::move(c));
}

const Registrar kSumIndefinite{function<py_sum_indefinite, Gil::release>(
    "sum_indefinite(expr, k)", "sum_indefinite(expr, k)")};
const Registrar kSumDefinite{function<py_sum_definite, Gil::release>(
    "sum_definite(expr, k, lo, hi)", "sum_definite(expr, k, lo, hi)")};
const Registrar kProductIndefinite{function<py_product_indefinite, Gil::release>(
    "product_indefinite(expr, k)", "product_indefinite(expr, k)")};
const Registrar kProductDefinite{function<py_product_definite, Gil::release>(
    "product_definite(expr, k, lo, hi)", "product_definite(expr, k, lo, hi)")};

}  // namespace
}  // namespace vortanix::py
