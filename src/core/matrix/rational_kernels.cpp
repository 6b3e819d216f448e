// Determinant, reduced echelon form and inverse of rational grids through
// FLINT's fraction-free matrix code, far faster than elimination over GMP
// rationals once the entries grow.
#include "core/matrix/rational_kernels.hpp"

#include <flint/fmpq.h>
#include <flint/fmpq_mat.h>
#include <flint/fmpz.h>

#include <algorithm>
#include <bit>
#include <string>

#include "core/flint/raw.hpp"
#include "core/kernel/fault.hpp"

namespace vortanix::linear_algebra {
namespace {

void set_fmpz(fmpz_t out, const support::BigInt& v) {
  if (v.fits_i64()) {
    fmpz_set_si(out, static_cast<slong>(v.to_i64()));
    return;
  }
  const std::string text = v.to_string();
  if (fmpz_set_str(out, text.c_str(), 10) != 0) internal_fault("rational grid: integer text");
}

support::BigInt get_bigint(const fmpz_t v) {
  if (fmpz_fits_si(v)) return support::BigInt(static_cast<long>(fmpz_get_si(v)));
  char* text = fmpz_get_str(nullptr, 10, v);
  auto parsed = support::BigInt::parse(text);
  flint_free(text);
  if (!parsed) internal_fault("rational grid: integer text");
  return std::move(*parsed);
}

// FLINT's values are canonical already: no gcd on the way back.
support::BigRat get_rat(const fmpq_t q) {
  support::BigRat out;
  support::BigInt n = get_bigint(fmpq_numref(q));
  support::BigInt d = get_bigint(fmpq_denref(q));
  mpz_swap(mpq_numref(out.raw()), n.raw());
  mpz_swap(mpq_denref(out.raw()), d.raw());
  return out;
}

class QMat {
 public:
  QMat(std::size_t r, std::size_t c) {
    fmpq_mat_init(m_, static_cast<slong>(r), static_cast<slong>(c));
  }
  QMat(const RationalGrid& g, std::size_t cols) : QMat(g.size(), cols) {
    for (std::size_t i = 0; i < g.size(); ++i)
      for (std::size_t j = 0; j < cols; ++j) {
        fmpq* e = fmpq_mat_entry(m_, i, j);
        set_fmpz(fmpq_numref(e), g[i][j].num());
        set_fmpz(fmpq_denref(e), g[i][j].den());
      }
  }
  QMat(const QMat&) = delete;
  QMat& operator=(const QMat&) = delete;
  ~QMat() { fmpq_mat_clear(m_); }
  fmpq_mat_struct* get() { return m_; }
  RationalGrid grid() const {
    RationalGrid out(static_cast<std::size_t>(fmpq_mat_nrows(m_)));
    for (slong i = 0; i < fmpq_mat_nrows(m_); ++i) {
      out[i].reserve(static_cast<std::size_t>(fmpq_mat_ncols(m_)));
      for (slong j = 0; j < fmpq_mat_ncols(m_); ++j)
        out[i].push_back(get_rat(fmpq_mat_entry(m_, i, j)));
    }
    return out;
  }

 private:
  fmpq_mat_t m_;
};

}  // namespace

std::uint64_t grid_result_bits(const RationalGrid& g, std::size_t cols) {
  // Every value is a ratio of minors (Cramer): the bits of a product of n
  // rows scaled to integers, plus the log of n! from the expansion.
  std::uint64_t total = 0;
  for (const auto& row : g) {
    std::uint64_t row_bits = 0;
    for (const auto& q : row) row_bits += q.den().bit_length();
    std::uint64_t widest = 0;
    for (const auto& q : row) widest = std::max(widest, q.bit_length());
    total += row_bits + widest + std::bit_width(cols) + 1;
  }
  return total;
}

support::BigRat grid_det(const RationalGrid& g) {
  const bool integral = std::all_of(g.begin(), g.end(), [](const auto& row) {
    return std::all_of(row.begin(), row.end(), [](const auto& q) { return q.is_integer(); });
  });
  if (integral) {
    FlintMat z(g.size(), g.size());
    fmpz_mat_struct* zm = flint::raw(z);
    for (std::size_t i = 0; i < g.size(); ++i)
      for (std::size_t j = 0; j < g.size(); ++j) set_fmpz(fmpz_mat_entry(zm, i, j), g[i][j].num());
    fmpz_t d;
    fmpz_init(d);
    fmpz_mat_det(d, zm);
    support::BigRat out(get_bigint(d));
    fmpz_clear(d);
    return out;
  }
  QMat m(g, g.size());
  fmpq_t d;
  fmpq_init(d);
  fmpq_mat_det(d, m.get());
  support::BigRat out = get_rat(d);
  fmpq_clear(d);
  return out;
}

GridEchelon grid_rref(const RationalGrid& g, std::size_t cols) {
  QMat a(g, cols);
  QMat b(g.size(), cols);
  const slong rank = fmpq_mat_rref(b.get(), a.get());
  GridEchelon out{b.grid(), {}};
  std::size_t c = 0;
  for (slong r = 0; r < rank; ++r) {
    while (c < cols && out.reduced[r][c].is_zero()) ++c;
    out.pivots.push_back(c++);
  }
  return out;
}

std::optional<RationalGrid> grid_inverse(const RationalGrid& g) {
  QMat a(g, g.size());
  QMat b(g.size(), g.size());
  if (fmpq_mat_inv(b.get(), a.get()) == 0) return std::nullopt;
  return b.grid();
}

}  // namespace vortanix::linear_algebra
