#pragma once
// Exit checks of the limit, series and asymptotic engines: the same quantity
// computed by another method (samples of the expression in balls, or complex
// doubles where no ball kernel serves), which can only refuse a candidate.
// Parameters take fixed sample values of their domains. A check that cannot
// be made (no sample has a number) answers Unchecked and changes nothing.
#include <cstdint>
#include <span>

#include "core/calculus/calculus_error.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix::calc::numeric_check {

enum class Verdict : std::uint8_t { Agree, Disagree, Unchecked };

// The samples of `expr` at var = point ± 10^-4, 10^-8, … (10^2, 10^4, 10^8, …
// at ±∞), on the side or sides `dir` asks, against `value` (a number, ±∞).
// Disagree only when the samples settle away from the value, or grow without
// bound where the value is finite (settle where it is infinite).
Verdict limit(const ExprPool& pool, ExprId expr, ExprId var, ExprId point, LimitDirection dir,
              ExprId value);

// One term c·u^power of an expansion.
struct SeriesTerm {
  std::int64_t power;
  ExprId coefficient;
};

// (expr − Σ c·u^power)/u^e at a few u = var − point → 0 from above (u =
// 1/var → 0 from the side of ±∞) stays bounded; Disagree when it grows at
// every step, which a missing or wrong term below u^e makes it do.
Verdict series(const ExprPool& pool, ExprId expr, ExprId var, ExprId point,
               std::span<const SeriesTerm> terms, std::int64_t e);

// (f − Σ terms)/(last term) tends to 0 at +∞; Disagree when it does not fall
// between large samples and is not small.
Verdict asymptotic(const ExprPool& pool, ExprId f, ExprId var, std::span<const ExprId> terms);

}  // namespace vortanix::calc::numeric_check
