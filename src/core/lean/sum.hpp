#pragma once
// Lean 4 certificates of sums by a Gosper antidifference G with
// G(k+1) − G(k) = F(k), telescoped over Finset.range or Icc, and of the
// product ∏_{k=1}^{n} k = n!. The empty text means no certificate.
#include <optional>
#include <string>
#include <string_view>

#include "core/kernel/pool.hpp"

namespace vortanix::lean {

struct SumRange {
  ExprId lo;
  ExprId hi;
};

// What the summation routines answered for the summand: the antidifference,
// and for a definite range the closed value; absent where they failed.
struct SumResults {
  std::optional<ExprId> antidifference;
  std::optional<ExprId> closed_value;
};

// The prepared pieces of a definite sum's example, in the order they appear.
struct DefiniteSumPieces {
  std::string lo_literal, hi_literal;
  std::string binders;         // "example" or "example (n : ℕ)"
  std::string summand_binder;  // "k" or "_k"
  std::string range;
  std::string summand, value, antidifference;
  std::string difference;  // the statement of hΔ
  std::string difference_proof;
  std::string upper_g, lower_g;  // "G (hi + 1)", "G lo"
  std::string telescoping;       // the proof lines of htel
  std::string congruence;
};

std::string_view sum_header();

// F summed over k, for a definite range or indefinitely.
std::string sum_certificate(ExprId F, ExprId k, std::optional<SumRange> range,
                            const SumResults& results, const ExprPool& pool);
std::string factorial_product_certificate(ExprId term, ExprId k, ExprId lo, ExprId hi,
                                          const ExprPool& pool);

std::string definite_sum_text(const DefiniteSumPieces& p);
std::string indefinite_sum_text(std::string_view binder, std::string_view summand,
                                std::string_view antidifference, bool exponential);

// A bound as Lean writes it over ℕ: a non-negative Integer of at most 64 bits
// in decimal, or a symbol's name; nothing for k itself, "∞", "pi" and
// anything else.
std::optional<std::string> bound_literal(ExprId bound, ExprId k, const ExprPool& pool);
bool is_infinite_bound(ExprId bound, const ExprPool& pool);

}  // namespace vortanix::lean
