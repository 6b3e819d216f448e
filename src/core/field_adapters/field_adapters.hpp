#pragma once
// Small operations that serve other areas: the
// coefficient-field adapters of Q(x) for generic algorithms, the text forms
// of the 16-byte expression hash and of the residue error, and the sum of
// a list of expressions. The algebraic-function-field adapter, the torsion
// filters and the holonomic error messages have headers of their own.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/holonomic/mod_recurrence.hpp"
#include "core/holonomic/qfield.hpp"
#include "core/integrate/rational/residue/residue.hpp"
#include "core/integrate/exact/ratfn.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix::field_adapters {

// Q(x) through RatFn; every result is in RatFn's normal form.
struct RatFnField {
  using Elem = RatFn;
  static RatFn zero();
  static RatFn one();
  static RatFn from_int(std::int64_t n);
  static RatFn add(const RatFn& a, const RatFn& b);
  static RatFn mul(const RatFn& a, const RatFn& b);
  static RatFn neg(const RatFn& a);
  // Absent for zero.
  static std::optional<RatFn> inverse(const RatFn& a);
  static bool eq(const RatFn& a, const RatFn& b);
};

// Q(x) through QFrac, for the holonomic code; both operations take their
// operands by value and release them.
struct QFracField {
  using Elem = QFrac;
  // a.num·b.den + b.num·a.den over a.den·b.den, in QFrac's normal form.
  static QFrac add(QFrac a, QFrac b);
  // QFrac::mul_reduce.
  static QFrac mul(QFrac a, QFrac b);
};

// The message of the residue computation's error, e.g.
// "residue: pole order 7 too high".
std::string residue_error_text(const ResidueError& e);

// "3 residue(s) mod 5^2 (40 step(s), 1 singular, working precision 4)":
// the count, p, k of p^k, the steps, the singular indices met and the
// precision the run worked at.
std::string modular_evaluation_text(const modular_recurrence::ModularEvaluation& e);

struct ExprHash {
  std::array<std::uint8_t, 16> bytes{};
};
// "ExprHash(" + 32 lowercase hexadecimal digits + ")".
std::string expr_hash_debug(const ExprHash& h);
// The 32 digits alone.
std::string expr_hash_plain(const ExprHash& h);

// The empty list gives 0; otherwise the simplified sum.
ExprId sum_of(std::span<const ExprId> terms, const ExprPool& pool);

}  // namespace vortanix::field_adapters
