/*
 * Builds functions from an argument text to the text of a Lean expression, and hint texts for
 * nlinarith. Composite functions own the functions they are made of and call them with the same
 * argument each time they are called. Nothing is parsed or simplified: the results are plain
 * string formatting.
 */
#include "core/lean/closures.hpp"

#include <fmt/format.h>

#include <utility>

namespace vortanix::lean {

namespace {

template <class F>
class Closure final : public TextFn {
 public:
  explicit Closure(F f) : f_(std::move(f)) {}
  std::string call(std::string_view x) const override { return f_(x); }

 private:
  F f_;
};

template <class F>
TextFnPtr make(F f) {
  return std::make_unique<const Closure<F>>(std::move(f));
}

// A template with one "{}" for the argument text.
TextFnPtr fixed(std::string_view pattern) {
  // The pattern is captured as a view, not copied, so it must outlive the closure; the callers
  // here pass string literals.
  return make([pattern](std::string_view x) { return fmt::format(fmt::runtime(pattern), x); });
}

}  // namespace

// The function is destroyed only after its text has been built; the returned string is independent
// of it.
std::string call_consuming(TextFnPtr fn, std::string_view x) {
  std::string out = fn->call(x);
  fn.reset();
  return out;
}

TextFnPtr scaled_left_closure(std::string c, TextFnPtr g) {
  return make([c = std::move(c), g = std::move(g)](std::string_view x) {
    // The parentheses keep a sum together: c = "a + b" with inner text "x" gives "(a + b) * (x)".
    return fmt::format("({}) * ({})", c, g->call(x));
  });
}

TextFnPtr scaled_right_closure(std::string c, TextFnPtr g) {
  return make([c = std::move(c), g = std::move(g)](std::string_view x) {
    return fmt::format("({}) * ({})", g->call(x), c);
  });
}

TextFnPtr sin_text_closure() { return fixed("Real.sin ({})"); }
TextFnPtr exp_text_closure() { return fixed("Real.exp ({})"); }
TextFnPtr neg_cos_text_closure() { return fixed("-Real.cos ({})"); }
TextFnPtr arctan_text_closure() { return fixed("Real.arctan ({})"); }

TextFnPtr power_text_closure(std::uint64_t n) {
  // For n = 3 and x = "y" the text is "(y) ^ (3 : ℕ) / (3)".
  return make([n](std::string_view x) { return fmt::format("({0}) ^ ({1} : ℕ) / ({1})", x, n); });
}

TextFnPtr apply_text_closure(TextFnPtr f, TextFnPtr g) {
  return make([f = std::move(f), g = std::move(g)](std::string_view x) {
    // Both functions receive x; the text of f stands bare, as the head of the application.
    return fmt::format("{} ({})", f->call(x), g->call(x));
  });
}

TextFnPtr sum_text_closure(TextFnPtr f, TextFnPtr g) {
  return make([f = std::move(f), g = std::move(g)](std::string_view x) {
    return fmt::format("({}) + ({})", f->call(x), g->call(x));
  });
}

}  // namespace vortanix::lean

namespace vortanix::sos {

std::string sq_nonneg_hint(std::string_view factor) { return fmt::format("sq_nonneg {}", factor); }

// Factor k is left out, as h covers it: factors a, b, c with k = 1 give "nlinarith
// [sq_pos_of_ne_zero h, sq_nonneg a, sq_nonneg c]".
std::string nlinarith_hint(std::span<const std::string> factors, std::size_t k,
                           std::string_view h) {
  std::string others;
  for (std::size_t i = 0; i < factors.size(); ++i) {
    if (i == k) continue;
    if (!others.empty()) others += ", ";
    others += sq_nonneg_hint(factors[i]);
  }
  // Without other factors the list must end after h, with no trailing comma.
  if (others.empty()) return fmt::format("nlinarith [sq_pos_of_ne_zero {}]", h);
  return fmt::format("nlinarith [sq_pos_of_ne_zero {}, {}]", h, others);
}

}  // namespace vortanix::sos
