#pragma once
// The entry points of the LaTeX and Unicode writers, written once over the
// writer W (a TextWriter): each renders into a fresh string, starting the
// walk at one form, and runs W's stack to the end. W gives its parentheses
// (kOpen, kClose) and raised(base, n), the text of a written base to the
// power n (n in decimal, not "1") under a fraction bar.
// Only latex.cpp and unicode.cpp include this.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/print/text_writer.hpp"
#include "core/print/written.hpp"

namespace vortanix::display::detail {

template <class W>
struct Render {
  template <class Step>
  static std::string with(const ExprPool& pool, Step&& step) {
    std::string out;
    W w(pool, out);
    step(w);
    w.run();
    return out;
  }

  static std::string node(const ExprPool& pool, ExprId id) {
    return with(pool, [&](W& w) { w.write(id); });
  }
  static Written written(const ExprPool& pool, ExprId id) {
    return {node(pool, id), precedence(pool, id)};
  }
  static SignedText product(const ExprPool& pool, ExprId id) {
    return {term_sign(pool, id), with(pool, [&](W& w) { w.write(id, Mode::Magnitude); })};
  }
  static std::string func(const ExprPool& pool, std::string_view name,
                          std::span<const ExprId> args) {
    return with(pool, [&](W& w) { w.func(name, args); });
  }
  static std::string add(const ExprPool& pool, std::span<const ExprId> terms) {
    return with(pool, [&](W& w) { w.add(terms); });
  }
  static SignedText mul(const ExprPool& pool, std::span<const ExprId> factors) {
    MulPlan plan = plan_mul(pool, factors);
    const int sign = plan.sign;
    return {sign, with(pool, [&](W& w) { w.mul(std::move(plan)); })};
  }
  static std::string pow(const ExprPool& pool, ExprId base, ExprId exp) {
    return with(pool, [&](W& w) { w.pow(base, exp); });
  }
  static std::string piecewise(const ExprPool& pool, std::span<const node::Branch> branches,
                               ExprId default_value) {
    return with(pool, [&](W& w) { w.piecewise(branches, default_value); });
  }
  static std::string predicate(const ExprPool& pool, PredicateKind kind,
                               std::span<const ExprId> args) {
    return with(pool, [&](W& w) { w.predicate(kind, args); });
  }

  // The text of `id`, in W's parentheses when its precedence is below `bound`.
  static std::string wrap_below(const ExprPool& pool, ExprId id, unsigned bound) {
    std::string text = node(pool, id);
    if (precedence(pool, id) < bound) return parenthesized(text);
    return text;
  }
  // A factor x^(-n) under the fraction bar: appends its text and answers
  // true; anything else, false.
  static bool reciprocal_power(const ExprPool& pool, ExprId factor,
                               std::vector<std::string>& denominators) {
    auto r = as_reciprocal_power(pool, factor);
    if (!r) return false;
    std::string base = node(pool, r->base);
    if (precedence(pool, r->base) <= kPrecPower) base = parenthesized(base);
    denominators.push_back(r->n == "1" ? std::move(base) : W::raised(std::move(base), r->n));
    return true;
  }

 private:
  static std::string parenthesized(const std::string& text) {
    std::string out(W::kOpen);
    out += text;
    out += W::kClose;
    return out;
  }
};

}  // namespace vortanix::display::detail
