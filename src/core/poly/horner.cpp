#include "core/poly/horner.hpp"

#include <fmt/format.h>

#include <vector>

#include "core/budget/budget.hpp"
#include "core/kernel/fault.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/uni_poly.hpp"

namespace vortanix::horner {
namespace {

std::expected<std::vector<BigInt>, PolyExprError> coefficients(ExprId expr, ExprId var,
                                                               const ExprPool& pool) {
  auto p = UniPoly::from_symbolic(expr, var, pool);
  if (p) return p->coefficients();
  // Built in place: g++ 12 misreads a moved-out error as uninitialised.
  std::expected<std::vector<BigInt>, PolyExprError> out(std::unexpect, std::move(p.error()));
  return out;
}

// The conversion bounds the degree, yet the text and the nest grow with it:
// a cancellation request still ends the walk.
void poll(std::size_t i) {
  if ((i & 0x3FFu) != 0) return;
  budget::poll();
}

}  // namespace

std::expected<ExprId, PolyExprError> horner_form(ExprId expr, ExprId var, const ExprPool& pool) {
  auto c = coefficients(expr, var, pool);
  if (!c) {
    std::expected<ExprId, PolyExprError> out(std::unexpect, std::move(c.error()));
    return out;
  }
  if (c->empty()) return pool.integer(0);
  ExprId h = pool.integer_big(c->back());
  for (std::size_t i = c->size() - 1; i-- > 0;) {
    poll(i);
    h = pool.add({pool.integer_big((*c)[i]), pool.mul({var, h})});
  }
  return h;
}

std::expected<std::string, PolyExprError> emit_c_poly(ExprId expr, ExprId var, const ExprPool& pool,
                                                      std::string_view var_name,
                                                      std::string_view fn_name) {
  auto c = coefficients(expr, var, pool);
  if (!c) {
    std::expected<std::string, PolyExprError> out(std::unexpect, std::move(c.error()));
    return out;
  }
  std::string body;
  if (c->empty()) {
    body = "0.0";
  } else {
    // Built inside out: the opening parts in order, then the closing
    // parentheses, so the text is written once rather than re-copied per step.
    for (std::size_t i = 0; i + 1 < c->size(); ++i) {
      poll(i);
      body += fmt::format("{}.0 + {} * (", (*c)[i].to_string(), var_name);
    }
    body += c->back().to_string();
    body += ".0";
    body.append(c->size() - 1, ')');
  }
  return fmt::format("double {}(double {}) {{\n    return {};\n}}\n", fn_name, var_name, body);
}

void eval_batch(std::span<const double> coeffs, std::span<const double> points,
                std::span<double> out) {
  if (points.size() != out.size())
    internal_fault(
        fmt::format("horner::eval_batch: {} points but {} outputs", points.size(), out.size()));
  const std::size_t n = coeffs.size();
  for (std::size_t k = 0; k < points.size(); ++k) {
    if (n == 0) {
      out[k] = 0.0;
      continue;
    }
    const double x = points[k];
    double e = coeffs[n - 1];
    for (std::size_t i = n - 1; i-- > 0;) {
      e = e * x + coeffs[i];
    }
    out[k] = e;
  }
}

}  // namespace vortanix::horner
