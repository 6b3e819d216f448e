#pragma once
// What the LaTeX and Unicode writers hand back: a text with the binding
// strength of its top node, which a caller compares with its own threshold to
// decide on parentheses, and the signed form of one term of a sum.
#include <string>

namespace vortanix::display {

// Precedences: sums and predicates, products, powers, everything else.
inline constexpr unsigned kPrecSum = 10;
inline constexpr unsigned kPrecProduct = 20;
inline constexpr unsigned kPrecPower = 30;
inline constexpr unsigned kPrecAtom = 100;

struct Written {
  std::string text;
  unsigned precedence;
  friend bool operator==(const Written&, const Written&) = default;
};

// A sum writes " + " or " - " by the sign, then the text of the magnitude.
struct SignedText {
  int sign;  // +1 or -1
  std::string text;
  friend bool operator==(const SignedText&, const SignedText&) = default;
};

}  // namespace vortanix::display
