#pragma once
// Structural questions the series and limit code asks of expressions.
#include <optional>
#include <string_view>
#include <unordered_map>

#include "core/kernel/pool.hpp"

namespace vortanix::calc {

// A test of one node, held by reference to the caller's callable, so that
// every search shares one walk.
class NodeTest {
 public:
  template <class F>
  NodeTest(const F& f)  // NOLINT(google-explicit-constructor): lambdas are passed
      : ctx_(&f), call_([](const void* c, ExprId n) { return (*static_cast<const F*>(c))(n); }) {}
  bool operator()(ExprId n) const { return call_(ctx_, n); }

 private:
  const void* ctx_;
  bool (*call_)(const void*, ExprId);
};

// Whether `hit` holds at some node below `root`. The search is pre-order,
// the last child first, and looks below only the nodes `enter` admits; each
// distinct node is tested once, and the search stops at the first hit.
bool any_below(const ExprPool& pool, ExprId root, NodeTest enter, NodeTest hit);

// Any Symbol node at all (a constant has none).
bool has_symbol(const ExprPool& pool, ExprId id);
// A power of something that simplifies to 0 with a negative exponent.
bool has_zero_division(const ExprPool& pool, ExprId id);
// A node kind other than numbers, symbols, sums, products, powers and
// function applications contains `var`.
bool has_opaque_dependence(const ExprPool& pool, ExprId id, ExprId var);
// The first symbol whose name the engines reserve for their own variables.
std::optional<std::string_view> reserved_symbol(const ExprPool& pool, ExprId id);
// +∞ (the Symbol "∞" of domain Positive or Real) and −∞ (−1·∞).
bool is_pos_infinity(const ExprPool& pool, ExprId id);
bool is_neg_infinity(const ExprPool& pool, ExprId id);
ExprId neg_infinity(const ExprPool& pool);
// +1 or −1 when the form fixes the sign (numbers, products, even powers,
// exp, symbols of a positive domain), else 0; numerically for constants.
int definite_sign(const ExprPool& pool, ExprId id);
// The double value of id with `bindings`, a Symbol named "pi" read as π.
std::optional<double> eval(const ExprPool& pool, ExprId id,
                           const std::unordered_map<ExprId, double>& bindings = {});

}  // namespace vortanix::calc
