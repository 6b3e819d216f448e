// Integer-relation search by a single lattice reduction.
#include "core/numeric/pslq.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include <mpfr.h>

#include "core/budget/budget.hpp"
#include "core/lattice/lll.hpp"

namespace vortanix {

namespace {

using namespace relation_search_error;

constexpr std::uint32_t kMaxWorkingBits = 16384;
constexpr std::uint32_t kMaxScaleBits = 1536;
// A relation must beat the residual that chance gives its coefficient size by
// this many bits before it is believed.
constexpr long kEvidenceBits = 32;

class Mpfr {
 public:
  explicit Mpfr(std::uint32_t prec) { mpfr_init2(v_, static_cast<mpfr_prec_t>(prec)); }
  ~Mpfr() { mpfr_clear(v_); }
  Mpfr(Mpfr&& o) noexcept {
    mpfr_init2(v_, mpfr_get_prec(o.v_));
    mpfr_swap(v_, o.v_);
  }
  Mpfr(const Mpfr&) = delete;
  Mpfr& operator=(const Mpfr&) = delete;
  Mpfr& operator=(Mpfr&&) = delete;
  mpfr_ptr get() { return v_; }
  mpfr_srcptr get() const { return v_; }

 private:
  mpfr_t v_;
};

// Up to this many constants the quick floating-point passes are tried first.
constexpr std::size_t kMaxFloatingRows = 48;

// The exponent of the tolerance: −⌊0.75·p⌋ saturated to 32 bits, at most −1.
long tolerance_exponent(std::uint32_t p) {
  const double f = std::floor(0.75 * static_cast<double>(p));
  const double lo = static_cast<double>(std::numeric_limits<std::int32_t>::min());
  const double hi = static_cast<double>(std::numeric_limits<std::int32_t>::max());
  const auto s = static_cast<std::int32_t>(std::clamp(f, lo, hi));
  return std::min<long>(-static_cast<long>(s), -1);
}

}  // namespace

std::expected<std::optional<std::vector<BigInt>>, RelationSearchError> guess_integer_relation(
    const std::vector<BigFloat>& constants, std::uint32_t precision_bits,
    const std::optional<BigInt>& max_abs_coeff, std::span<const std::uint32_t> known_bits) {
  const std::size_t n = constants.size();
  if (n < 2) return std::unexpected(RelationSearchError(TooFewScalars{}));
  if (precision_bits < 64)
    return std::unexpected(RelationSearchError(PrecisionTooLow{precision_bits}));
  // The lattice is n × (n + 1): refuse what the reduction would refuse before
  // allocating it.
  if (n > lll::kMaxRows)
    return std::unexpected(RelationSearchError(Lattice{LllError(lattice_op_error::SwapLimit{0})}));
  if (auto ok = budget::check_size(std::uint64_t{n} * (n + 1)); !ok)
    return std::unexpected(
        RelationSearchError(Lattice{LllError(lattice_op_error::Budget{ok.error()})}));

  const std::uint32_t p = std::min(precision_bits, kMaxWorkingBits);
  std::vector<Mpfr> y;
  y.reserve(n);
  Mpfr m(p);
  mpfr_set_zero(m.get(), 1);
  for (const BigFloat& c : constants) {
    y.emplace_back(p);
    mpfr_set(y.back().get(), c.inner(), MPFR_RNDN);
    Mpfr a(p);
    mpfr_abs(a.get(), y.back().get(), MPFR_RNDN);
    if (!mpfr_nan_p(a.get()) && mpfr_greater_p(a.get(), m.get()))
      mpfr_set(m.get(), a.get(), MPFR_RNDN);
  }
  if (mpfr_zero_p(m.get())) return std::unexpected(RelationSearchError(ScaledMagnitudesVanished{}));
  for (Mpfr& v : y) mpfr_div(v.get(), v.get(), m.get(), MPFR_RNDN);

  // The evidence precision: no relation can be told from chance past the
  // digits the least precise constant carries.
  std::uint32_t q = p;
  std::vector<bool> inexact(n, false);
  for (std::size_t i = 0; i < n && i < known_bits.size(); ++i) {
    if (known_bits[i] >= p) continue;
    inexact[i] = true;
    q = std::min(q, std::max<std::uint32_t>(known_bits[i], 1));
  }
  const std::uint32_t k = std::min<std::uint32_t>(3 * q / 4, kMaxScaleBits);
  Mpfr t(p);
  // The lattice [I | 2^scale·y].
  auto lattice = [&](std::uint32_t scale) -> std::optional<lll::Rows> {
    lll::Rows rows(n, std::vector<BigInt>(n + 1));
    for (std::size_t j = 0; j < n; ++j) {
      rows[j][j] = BigInt(1);
      mpfr_mul_2ui(t.get(), y[j].get(), scale, MPFR_RNDN);
      if (!mpfr_number_p(t.get())) return std::nullopt;
      mpfr_get_z(rows[j][n].raw(), t.get(), MPFR_RNDN);
    }
    return rows;
  };
  auto full = lattice(k);
  if (!full) return std::unexpected(RelationSearchError(ScaledMagnitudesVanished{}));
  const lll::Rows& rows = *full;

  Mpfr tol(p);
  // Below 32 bits the tolerance stays that of 32: constants of a few digits
  // (their uncertainty is in every residual below) never loosen it further.
  mpfr_set_ui_2exp(tol.get(), static_cast<unsigned long>(n), tolerance_exponent(std::max(q, 32u)),
                   MPFR_RNDN);

  // The row of least residual |Σ a_i·y_i| among the admissible ones. A row
  // is admissible only when its residual is also small beside its own largest
  // term: a row that touches only constants far below the largest (or the
  // constant 1 beside 10³⁰) has a residual under the tolerance without any
  // cancellation, and would claim that a nonzero constant vanishes. It must
  // also beat chance by kEvidenceBits: among the (2H)^n vectors with entries
  // up to H, random constants already give a residual near (2H)^(1−n), so a
  // row no smaller than that is an artefact of too little precision for its
  // coefficients.
  Mpfr best_r(p), r(p), term(p), mass(p), bound(p), chance(p), doubt(p);
  auto pick = [&](lll::Rows& reduced) {
    std::optional<std::vector<BigInt>> best;
    for (auto& row : reduced) {
      row.pop_back();
      if (std::all_of(row.begin(), row.end(), [](const BigInt& c) { return c.is_zero(); }))
        continue;
      if (max_abs_coeff && std::any_of(row.begin(), row.end(),
                                       [&](const BigInt& c) { return c.abs() > *max_abs_coeff; }))
        continue;
      mpfr_set_zero(r.get(), 1);
      mpfr_set_zero(mass.get(), 1);
      mpfr_set_zero(doubt.get(), 1);
      for (std::size_t i = 0; i < n; ++i) {
        mpfr_set_z(term.get(), row[i].raw(), MPFR_RNDN);
        mpfr_mul(term.get(), term.get(), y[i].get(), MPFR_RNDN);
        mpfr_add(r.get(), r.get(), term.get(), MPFR_RNDN);
        mpfr_abs(term.get(), term.get(), MPFR_RNDN);
        if (mpfr_greater_p(term.get(), mass.get())) mpfr_set(mass.get(), term.get(), MPFR_RNDN);
        if (inexact[i]) {
          // What the term may be off by: the constant is known to its own bits.
          mpfr_div_2ui(term.get(), term.get(), known_bits[i], MPFR_RNDU);
          mpfr_add(doubt.get(), doubt.get(), term.get(), MPFR_RNDU);
        }
      }
      mpfr_abs(r.get(), r.get(), MPFR_RNDN);
      // The residual the true constants may have.
      mpfr_add(r.get(), r.get(), doubt.get(), MPFR_RNDU);
      if (mpfr_cmp_ui(mass.get(), 1) > 0) mpfr_set_ui(mass.get(), 1, MPFR_RNDN);
      mpfr_mul(bound.get(), tol.get(), mass.get(), MPFR_RNDN);
      if (mpfr_greater_p(r.get(), bound.get())) continue;
      const BigInt& h = *std::max_element(
          row.begin(), row.end(), [](const BigInt& a, const BigInt& b) { return a.abs() < b.abs(); });
      mpfr_set_z(chance.get(), h.abs().raw(), MPFR_RNDN);
      mpfr_mul_2ui(chance.get(), chance.get(), 1, MPFR_RNDN);
      mpfr_pow_ui(chance.get(), chance.get(), static_cast<unsigned long>(n - 1), MPFR_RNDN);
      mpfr_mul(chance.get(), chance.get(), r.get(), MPFR_RNDN);
      if (mpfr_cmp_ui_2exp(chance.get(), 1, -kEvidenceBits) > 0) continue;
      if (!best || mpfr_less_p(r.get(), best_r.get())) {
        best = std::move(row);
        mpfr_set(best_r.get(), r.get(), MPFR_RNDN);
      }
    }
    return best;
  };

  budget::poll();
  auto lattice_error = [](const LllError& e) { return RelationSearchError(Lattice{e}); };
  if (n <= kMaxFloatingRows && k / 4 >= 64) {
    // A lattice scaled by a quarter of the bits reduces several times faster
    // and finds the small relations; a row it gives is taken only when its
    // residual at the full precision passes the same tolerance.
    if (auto coarse = lattice(k / 4)) {
      auto quick = lll::reduce_floating(*coarse);
      if (!quick) return std::unexpected(lattice_error(quick.error()));
      if (auto best = pick(*quick); best && !mpfr_greater_p(best_r.get(), tol.get())) return best;
    }
  }
  if (n <= kMaxFloatingRows) {
    // The quick pass answers when one of its rows passes; otherwise the full
    // reduction decides, so no relation is missed for want of reduction.
    auto quick = lll::reduce_floating(rows);
    if (!quick) return std::unexpected(lattice_error(quick.error()));
    if (auto best = pick(*quick); best && !mpfr_greater_p(best_r.get(), tol.get())) return best;
  }
  auto reduced = lll::reduce_default(rows);
  if (!reduced) return std::unexpected(lattice_error(reduced.error()));
  auto best = pick(*reduced);
  if (!best) return std::optional<std::vector<BigInt>>();
  if (mpfr_greater_p(best_r.get(), tol.get())) return std::optional<std::vector<BigInt>>();
  return best;
}

}  // namespace vortanix
