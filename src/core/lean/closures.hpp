#pragma once
// Text functions of the proof writers: built while a certificate is planned,
// called once the text of the point (or of an inner term) is known.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace vortanix::lean {

class TextFn {
 public:
  virtual ~TextFn() = default;
  virtual std::string call(std::string_view x) const = 0;
};

using TextFnPtr = std::unique_ptr<const TextFn>;

// The text of fn at x; fn and everything it captured are released after.
std::string call_consuming(TextFnPtr fn, std::string_view x);

// "(c) * (g(x))" and "(g(x)) * (c)".
TextFnPtr scaled_left_closure(std::string c, TextFnPtr g);
TextFnPtr scaled_right_closure(std::string c, TextFnPtr g);
// Antiderivatives of cos, exp, sin and 1/(1 + x²).
TextFnPtr sin_text_closure();
TextFnPtr exp_text_closure();
TextFnPtr neg_cos_text_closure();
TextFnPtr arctan_text_closure();
// "(x) ^ (n : ℕ) / (n)": the antiderivative of x^(n−1).
TextFnPtr power_text_closure(std::uint64_t n);
// "f(x) (g(x))".
TextFnPtr apply_text_closure(TextFnPtr f, TextFnPtr g);
// "(f(x)) + (g(x))": the antiderivative of a sum, term by term.
TextFnPtr sum_text_closure(TextFnPtr f, TextFnPtr g);

}  // namespace vortanix::lean

namespace vortanix::sos {

// "sq_nonneg f": the hint that a factor's square is not negative.
std::string sq_nonneg_hint(std::string_view factor);

// "nlinarith [sq_pos_of_ne_zero h, sq_nonneg f, ...]" over every factor but
// the one at index k, whose nonzero-ness h states; the one-argument form when
// no other factor is left.
std::string nlinarith_hint(std::span<const std::string> factors, std::size_t k, std::string_view h);

}  // namespace vortanix::sos
