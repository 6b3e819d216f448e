/*
 * Searches for a recurrence in n with polynomial coefficients a_i(n), together with rational
 * certificates X_t, such that the sum of a_i·F(n+i)/F equals the sum over t of X_t(x_t + 1)·F(x_t
 * + 1)/F - X_t. For a fixed order and degree bounds, clearing denominators and comparing monomials
 * turns this into a linear system over Q. Rows are preselected modulo a prime, but the null vector
 * is checked exactly, and the resulting candidate must also satisfy the original rational
 * identity. The driver raises order, coefficient degree and certificate degree in nested loops and
 * returns the first verified result, with a ledger refusing systems that are too large.
 */
#include "core/holonomic/telescope/md_search.hpp"

#include <fmt/format.h>
#include <gmp.h>

#include <algorithm>
#include <map>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/flint/nmod_linear.hpp"
#include "core/flint/nmod_mat.hpp"
#include "core/holonomic/telescope/md_term.hpp"
#include "core/holonomic/telescope/node_text.hpp"
#include "core/modular/modular.hpp"
#include "core/modular/number_theory.hpp"
#include "core/modular/word.hpp"
#include "core/poly/dense/echelon.hpp"

namespace vortanix::telescoping2d {

namespace {

using Kind = Telescoping2dKind;
template <class T>
using Result = std::expected<T, Telescoping2dError>;

std::unexpected<Telescoping2dError> fail(Kind k, std::string text) {
  return std::unexpected(Telescoping2dError{k, std::move(text)});
}

const BigRat kOne{BigInt{1}};

// Passing skip = ps.size() skips nothing and gives the full product; skip = i gives the product
// with the i-th factor left out, without any division.
MdPoly product(std::span<const MdPoly> ps, std::size_t skip, std::size_t nvars) {
  MdPoly r = MdPoly::one(nvars);
  for (std::size_t i = 0; i < ps.size(); ++i)
    if (i != skip) r = MdPoly::mul(r, ps[i]);
  return r;
}

// Residues modulo the Mersenne prime 2^61 - 1, whose products reduce by folding.
namespace fp = modular::m61;
constexpr std::uint64_t kRowPrime = fp::kPrime;

// Indices of rows of M independent over F_p, as many as its rank there: row
// r is taken when it is independent of the rows before it, read in order
// until `cols` are taken. Absent when an entry's denominator vanishes mod p
// in a row read. Polls once per row read.
std::optional<std::vector<std::size_t>> independent_rows(const std::vector<std::vector<BigRat>>& M,
                                                         std::size_t cols) {
  if (cols == 0) return std::vector<std::size_t>{};
  // The rows taken are the pivot columns of M's transpose. A row not taken
  // depends on rows taken before it, so each block of rows is reduced beside
  // the rows taken so far only; the blocks double until `cols` rows are
  // taken or every row is read, and each row read is polled once it is
  // known to be read.
  std::vector<std::uint64_t> residues;  // row-major, the rows converted so far
  std::vector<std::size_t> picked, columns;
  std::size_t converted = 0, polled = 0;
  bool bad_row = false;  // row `converted` has a denominator divisible by p
  // `polled` persists across blocks, so a row is never polled twice, even when it is reduced again
  // as one of the picked rows.
  const auto poll_to = [&](std::size_t rows) {
    for (; polled < rows; ++polled) budget::poll();
  };
  // The first block has at most `cols` rows, and later steps equal the number already converted.
  // With 10 rows and 3 columns the converted count goes 3, 6, 10.
  for (std::size_t step = std::min(M.size(), cols);; step = converted) {
    const std::size_t start = converted, end = std::min(M.size(), converted + step);
    for (; converted < end; ++converted) {
      const std::size_t base = residues.size();
      residues.resize(base + cols, 0);
      for (std::size_t c = 0; c < cols; ++c) {
        const BigRat& q = M[converted][c];
        if (q.is_zero()) continue;
        const auto r = modular::reduce_rational(q, kRowPrime);
        if (!r) {
          bad_row = true;
          break;
        }
        residues[base + c] = *r;
      }
      // The partly filled row is cut off so that residues holds exactly `cols` words per converted
      // row. The rows before it are still reduced, as they may reach full rank without it.
      if (bad_row) {
        residues.resize(base);
        break;
      }
    }
    if (converted > start) {
      // Earlier picks come before the new rows and both are in ascending order, so the pivot
      // columns favour the earliest independent rows. A row passed over in a former block depends
      // on the picks and need not return.
      columns = picked;
      for (std::size_t r = start; r < converted; ++r) columns.push_back(r);
      NmodMat T(cols, columns.size(), kRowPrime);
      for (std::size_t k = 0; k < columns.size(); ++k)
        for (std::size_t c = 0; c < cols; ++c)
          if (const std::uint64_t v = residues[columns[k] * cols + c]; v != 0)
            flint::nmod_mat_put(T, c, k, v);
      picked.clear();
      for (const std::uint64_t k : flint::nmod_pivot_columns(T)) picked.push_back(columns[k]);
    }
    if (picked.size() == cols) {
      // A block may convert rows beyond the last one needed. Polling stops at the last row taken,
      // so the poll count does not depend on the block size.
      poll_to(picked.back() + 1);
      return picked;
    }
    // Fewer than `cols` rows taken: every converted row was read.
    if (bad_row) {
      poll_to(converted + 1);
      return std::nullopt;
    }
    poll_to(converted);
    if (converted == M.size()) return picked;
  }
}

// Whether M·v = 0 exactly.
bool annihilates(const std::vector<std::vector<BigRat>>& M, const std::vector<BigRat>& v) {
  mpq_t acc, t;
  mpq_init(acc);
  mpq_init(t);
  bool ok = true;
  for (const auto& row : M) {
    budget::poll();
    mpq_set_ui(acc, 0, 1);
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (row[c].is_zero() || v[c].is_zero()) continue;
      mpq_mul(t, row[c].raw(), v[c].raw());
      mpq_add(acc, acc, t);
    }
    if (mpq_sgn(acc) != 0) {
      ok = false;
      break;
    }
  }
  mpq_clear(acc);
  mpq_clear(t);
  return ok;
}

// Scales a vector to coprime integers whose last nonzero entry is positive, so proportional
// vectors give the same certificate. (1/2, -1/3) becomes (3, -2) after the lcm 6, and then (-3,
// 2). An all-zero vector stays as it is, with g = 0 and no division.
void normalise(std::vector<BigRat>& v) {
  BigInt l{1};
  for (const BigRat& x : v) number_theory::lcm_assign_den(l, x);
  BigInt g;
  for (BigRat& x : v) {
    x *= BigRat{l};
    g = BigInt::gcd(g, x.num());
  }
  if (g > BigInt{1})
    for (BigRat& x : v) x /= BigRat{g};
  for (auto it = v.rbegin(); it != v.rend(); ++it) {
    if (it->is_zero()) continue;
    if (it->sign() < 0)
      for (BigRat& x : v) x = -x;
    break;
  }
}

// Rebuilds both sides from the shift ratios, independently of the cleared linear system, and
// compares them by cross-multiplication. That comparison proves equality only when the
// denominators are nonzero; telescope_md refuses zero ones in the ratios, and the certificate
// denominators are products of those.
bool verify(const TelescopingCandidate& c, std::span<const MdFrac> n_ratios,
            std::span<const MdFrac> index_ratios, std::size_t nvars) {
  MdFrac lhs = MdFrac::from_constant(BigRat{}, nvars);
  for (std::size_t i = 0; i < c.coeffs.size(); ++i) {
    budget::poll();
    lhs = MdFrac::add(lhs, {MdPoly::mul(c.coeffs[i], n_ratios[i].num), n_ratios[i].den});
  }
  MdFrac rhs = MdFrac::from_constant(BigRat{}, nvars);
  for (std::size_t t = 0; t < c.certs.size(); ++t) {
    budget::poll();
    const MdFrac& X = c.certs[t];
    const MdFrac& AB = index_ratios[t];
    // Slot t + 1 is the t-th index counted from 0, because slot 0 is n. Both parts of X are
    // shifted before the ratio is applied.
    const MdFrac up{MdPoly::mul(MdPoly::shift(X.num, t + 1, 1), AB.num),
                    MdPoly::mul(MdPoly::shift(X.den, t + 1, 1), AB.den)};
    rhs = MdFrac::add(rhs, up);
    rhs = MdFrac::add(rhs, {MdPoly::neg(X.num), X.den});
  }
  budget::poll();
  return MdPoly::add(MdPoly::mul(lhs.num, rhs.den), MdPoly::neg(MdPoly::mul(rhs.num, lhs.den)))
      .is_zero();
}

}  // namespace

// Counts m·(d+1)^(m+1) certificate unknowns plus (a+1)·(J+1) recurrence unknowns. For m = 2 and J
// = a = d = 1 that is 2·8 + 2·2 = 20. Overflow in the power gives nullopt and later overflow
// saturates at the 64-bit maximum, so a wrapped, falsely small count is never returned.
std::optional<std::uint64_t> probe_unknowns(std::uint64_t m, std::uint64_t J, std::uint64_t a,
                                            std::uint64_t d) {
  constexpr std::uint64_t kMax = ~std::uint64_t{0};
  std::uint64_t power = 1;
  if (d == kMax) return std::nullopt;
  // Runs m + 1 times, one factor for n and one for each index.
  for (std::uint64_t i = 0; i <= m; ++i)
    if (__builtin_mul_overflow(power, d + 1, &power)) return std::nullopt;
  std::uint64_t cert = 0, rec = 0, total = 0;
  if (__builtin_mul_overflow(m, power, &cert)) return kMax;
  if (a == kMax || J == kMax || __builtin_mul_overflow(a + 1, J + 1, &rec)) return kMax;
  if (__builtin_add_overflow(cert, rec, &total)) return kMax;
  return total;
}

// Probes below the large threshold are attempted without being charged. Larger ones add to a
// running total that lasts as long as the ledger, and a refused probe leaves that total unchanged.
// A count that overflowed is handled as too large for a single probe.
ProbeLedger::Verdict ProbeLedger::admit(std::optional<std::uint64_t> unknowns) {
  if (!unknowns || *unknowns > MAX_ANSATZ_UNKNOWNS) {
    ++single_skips_;
    return Verdict::SkipSingle;
  }
  if (*unknowns >= LARGE_PROBE_UNKNOWNS) {
    if (large_total_ + *unknowns > MAX_CUMULATIVE_LARGE_PROBE_UNKNOWNS) {
      ++cumulative_skips_;
      return Verdict::SkipCumulative;
    }
    large_total_ += *unknowns;
  }
  return Verdict::Attempt;
}

// Tries one shape: a_i(n) of degree at most a, and X_t = Y_t/L1[t] with Y_t of degree at most d in
// each variable. N and D need J + 1 entries, A and B need m, and m must be at least 1. Columns
// hold first the coefficients of a_0 to a_J, then those of Y_1 to Y_m. The sizes are multiplied
// unchecked here, so the caller must first have the count accepted by probe_unknowns and the
// ledger.
std::optional<TelescopingCandidate> search_ansatz(std::uint64_t J, std::size_t m, std::uint64_t a,
                                                  std::uint64_t d, std::span<const MdPoly> N,
                                                  std::span<const MdPoly> D,
                                                  std::span<const MdPoly> A,
                                                  std::span<const MdPoly> B) {
  const std::size_t nvars = m + 1;
  const std::size_t box = [&] {
    std::size_t b = 1;
    for (std::size_t i = 0; i < nvars; ++i) b *= static_cast<std::size_t>(d + 1);
    return b;
  }();
  const std::size_t alpha_cols = static_cast<std::size_t>((a + 1) * (J + 1));
  const std::size_t cols = alpha_cols + m * box;

  // The clearing products.
  const MdPoly P = product(D, D.size(), nvars);
  std::vector<MdPoly> L1(m), L2(m), W(m);
  for (std::size_t t = 0; t < m; ++t) {
    budget::poll();
    L1[t] = MdPoly::mul(B[t], P);
    L2[t] = MdPoly::shift(L1[t], t + 1, 1);
    W[t] = MdPoly::mul(MdPoly::mul(L1[t], L2[t]), B[t]);
  }
  MdPoly W_rest = MdPoly::one(nvars);  // W_2 ⋯ W_m
  for (std::size_t t = 1; t < m; ++t) W_rest = MdPoly::mul(W_rest, W[t]);
  // This is the product of all W[t] with P taken out of L1[0]. Multiplying it by P/D[i] and N[i]
  // then gives the cleared form of N[i]/D[i].
  const MdPoly R_common = MdPoly::mul(MdPoly::mul(MdPoly::mul(B[0], L2[0]), B[0]), W_rest);

  // One equation per monomial: the coefficient of each exponent vector across all columns must sum
  // to zero. Rows are numbered in order of first appearance.
  std::map<Exponents, std::size_t> row_of;
  std::vector<std::vector<std::pair<std::size_t, BigRat>>> entries;  // per row: (column, value)
  auto add_to_column = [&](const MdPoly& p, std::size_t col) {
    for (const auto& [e, c] : p.terms) {
      auto [it, fresh] = row_of.try_emplace(e, entries.size());
      if (fresh) entries.emplace_back();
      entries[it->second].emplace_back(col, c);
    }
  };

  Exponents mono(nvars, 0);
  for (std::uint64_t i = 0; i <= J; ++i) {
    budget::poll();
    // product with index i skipped is P/D[i], so the division is avoided.
    const MdPoly NR =
        MdPoly::mul(MdPoly::mul(N[i], product(D, static_cast<std::size_t>(i), nvars)), R_common);
    for (std::uint64_t e = 0; e <= a; ++e) {
      std::fill(mono.begin(), mono.end(), 0);
      mono[0] = static_cast<std::uint32_t>(e);
      add_to_column(GbPoly::mul_term(NR, mono, kOne), static_cast<std::size_t>(i * (a + 1) + e));
    }
  }
  for (std::size_t t = 0; t < m; ++t) {
    budget::poll();
    MdPoly V = MdPoly::one(nvars);
    for (std::size_t s = 0; s < m; ++s)
      if (s != t) V = MdPoly::mul(V, W[s]);
    // After clearing, the shifted term Y_t(x_t + 1)·A/(L2·B) carries the factor V·A·L1, and the
    // plain term Y_t/L1 carries V·L2·B.
    const MdPoly VA = MdPoly::mul(MdPoly::mul(V, A[t]), L1[t]);
    const MdPoly VB = MdPoly::mul(MdPoly::mul(V, L2[t]), B[t]);
    // (x_t + 1)^e·VA for e = 0..d.
    std::vector<MdPoly> shifted{VA};
    const MdPoly xt1 = MdPoly::add(MdPoly::var(t + 1, nvars), MdPoly::one(nvars));
    for (std::uint64_t e = 1; e <= d; ++e) shifted.push_back(MdPoly::mul(shifted.back(), xt1));
    for (std::size_t k = 0; k < box; ++k) {
      budget::poll();
      std::size_t rest = k;
      // Reads k as digits in base d + 1, the last variable being the lowest digit. With m = 1, d =
      // 2 and k = 5 the digits are 1 and 2, which is n·x_1^2. The unpacking of the solution
      // further down must use the same order.
      for (std::size_t i = nvars; i-- > 0;) {
        mono[i] = static_cast<std::uint32_t>(rest % (d + 1));
        rest /= static_cast<std::size_t>(d + 1);
      }
      const std::uint32_t et = mono[t + 1];
      // The power of x_t is cleared here because shifted[et] already carries it as (x_t + 1)^et.
      Exponents others = mono;
      others[t + 1] = 0;
      // The certificate side is moved to the left, hence plain term minus shifted term.
      const MdPoly col = MdPoly::add(GbPoly::mul_term(VB, mono, kOne),
                                     MdPoly::neg(GbPoly::mul_term(shifted[et], others, kOne)));
      add_to_column(col, alpha_cols + t * box + k);
    }
  }

  std::vector<std::vector<BigRat>> M(entries.size(), std::vector<BigRat>(cols));
  for (std::size_t r = 0; r < entries.size(); ++r)
    for (auto& [c, v] : entries[r]) M[r][c] += v;
  entries.clear();
  // First column of the a_J block, which spans a + 1 columns.
  const std::size_t aJ = static_cast<std::size_t>(J * (a + 1));

  // The first null-space vector with a nonzero a_J block, from the reduced
  // row echelon form of `system`.
  auto choose = [&](std::vector<std::vector<BigRat>> system) -> std::optional<std::vector<BigRat>> {
    const dense::RowEchelon<dense::QField> e =
        dense::row_echelon(dense::QField{}, std::move(system), dense::Elimination{cols});
    const std::vector<std::size_t>& pivots = e.pivots;
    const std::vector<std::vector<BigRat>>& rows = e.rows;
    std::vector<bool> is_pivot(cols, false);
    for (std::size_t c : pivots) is_pivot[c] = true;
    // Each free column f gives a basis null vector with 1 at f and the negated entries of column f
    // at the pivots. Rows (1, 0, 2) and (0, 1, 3) give (-2, -3, 1). If the a_J block is zero in
    // all of these vectors, it is zero in every combination, so giving up is correct.
    for (std::size_t f = 0; f < cols; ++f) {
      if (is_pivot[f]) continue;
      std::vector<BigRat> v(cols);
      v[f] = BigRat{BigInt{1}};
      for (std::size_t r = 0; r < pivots.size(); ++r) v[pivots[r]] = -rows[r][f];
      // A zero a_J would mean a recurrence of lower order than J, or none at all when the other
      // coefficients are zero too.
      if (std::any_of(v.begin() + static_cast<std::ptrdiff_t>(aJ),
                      v.begin() + static_cast<std::ptrdiff_t>(aJ + a + 1),
                      [](const BigRat& x) { return !x.is_zero(); }))
        return v;
    }
    return std::nullopt;
  };

  // The reduced form is unique, so it may come from any rows that span the
  // row space. Rows independent over F_p are independent over Q and span M's
  // row space unless p divides a minor of M (an unlucky prime). The vector
  // found from them is kept only when every row of M annihilates it, so a
  // candidate is always a null vector of M; otherwise all of M is reduced.
  std::optional<std::vector<BigRat>> chosen;
  bool decided = false;
  if (auto basis = independent_rows(M, cols)) {
    // Full rank modulo p implies full rank over Q, so no exact elimination is needed to reject
    // this shape.
    if (basis->size() == cols) return std::nullopt;  // full rank: only the zero vector
    std::vector<std::vector<BigRat>> sub;
    for (std::size_t r : *basis) sub.push_back(M[r]);
    chosen = choose(std::move(sub));
    // Every null vector of M is one of the subsystem's: none there, none in M.
    if (!chosen) return std::nullopt;
    decided = annihilates(M, *chosen);
  }
  // Reached when no row selection was possible or the chosen vector failed on some row. The
  // subsystem was built from copies, so M is still whole.
  if (!decided) chosen = choose(std::move(M));
  if (!chosen) return std::nullopt;
  {
    std::vector<BigRat>& v = *chosen;
    normalise(v);
    TelescopingCandidate out;
    out.order = J;
    for (std::uint64_t i = 0; i <= J; ++i) {
      MdPoly ai;
      for (std::uint64_t e = 0; e <= a; ++e) {
        const BigRat& x = v[static_cast<std::size_t>(i * (a + 1) + e)];
        // Zero coefficients must not be stored: is_zero and the variable count depend on the term
        // map holding real terms. A lower a_i may come out as the zero polynomial.
        if (x.is_zero()) continue;
        Exponents ex(nvars, 0);
        ex[0] = static_cast<std::uint32_t>(e);
        ai.terms.emplace(std::move(ex), x);
      }
      out.coeffs.push_back(std::move(ai));
    }
    for (std::size_t t = 0; t < m; ++t) {
      MdPoly X;
      for (std::size_t k = 0; k < box; ++k) {
        const BigRat& x = v[alpha_cols + t * box + k];
        if (x.is_zero()) continue;
        Exponents ex(nvars, 0);
        std::size_t rest = k;
        for (std::size_t i = nvars; i-- > 0;) {
          ex[i] = static_cast<std::uint32_t>(rest % (d + 1));
          rest /= static_cast<std::size_t>(d + 1);
        }
        X.terms.emplace(std::move(ex), x);
      }
      // The denominator is L1[t] as assumed when the columns were built, kept without cancelling
      // anything against X.
      out.certs.push_back(MdFrac{std::move(X), L1[t]});
    }
    return out;
  }
}

// Writes the coefficients and certificates in the order of the candidate, so certs[t] belongs to
// indices[t]. Callers should pass the same index order as in the search.
TelescopingMdCertificate to_md_certificate(const TelescopingCandidate& c, ExprId n,
                                           std::span<const ExprId> indices, const ExprPool& pool) {
  TelescopingMdCertificate out;
  out.order = c.order;
  for (const MdPoly& a : c.coeffs) out.coeffs.push_back(MdPoly::to_expr(a, pool, n, indices));
  for (const MdFrac& x : c.certs) out.certs.push_back(MdFrac::to_expr(x, pool, n, indices));
  return out;
}

// Input and parse errors are returned before any search begins. Running out of bounds gives
// SearchExhausted, which says that no certificate was found within them, not that none exists.
std::expected<TelescopingMdCertificate, Telescoping2dError> telescope_md(
    ExprId term, ExprId n, std::span<const ExprId> indices, const ExprPool& pool,
    const Telescoping2dOpts& opts) {
  if (indices.empty()) return fail(Kind::InvalidInput, "at least one bound index is required");
  bool distinct = std::none_of(indices.begin(), indices.end(), [&](ExprId x) { return x == n; });
  for (std::size_t i = 0; distinct && i < indices.size(); ++i)
    for (std::size_t j = i + 1; j < indices.size(); ++j)
      if (indices[i] == indices[j]) distinct = false;
  if (!distinct)
    return fail(Kind::InvalidInput, "n and every bound index must be pairwise distinct symbols");
  if (opts.max_order == 0) return fail(Kind::InvalidInput, "max_order must be at least 1");

  auto F = MdHyperTerm::parse_at_depth(term, n, indices, pool, 0);
  if (!F) return std::unexpected(F.error());
  const std::size_t m = indices.size();
  const std::size_t nvars = m + 1;
  std::vector<MdFrac> index_ratios;
  std::vector<MdPoly> A, B;
  // The index ratios F(x_t + 1)/F do not depend on the order J, so they are computed once before
  // the search.
  for (std::size_t t = 1; t <= m; ++t) {
    auto r = MdHyperTerm::shift_ratio(*F, t, 1);
    if (!r) return std::unexpected(r.error());
    if (r->den.is_zero()) return fail(Kind::NotProper, "shift ratio has a zero denominator");
    A.push_back(r->num);
    B.push_back(r->den);
    index_ratios.push_back(std::move(*r));
  }
  ProbeLedger ledger;
  for (std::uint64_t J = 1; J <= opts.max_order; ++J) {
    budget::poll();
    std::vector<MdFrac> n_ratios;
    std::vector<MdPoly> N, D;
    // Includes i = 0, the unshifted term, so the lists have J + 1 entries as search_ansatz
    // expects.
    for (std::uint64_t i = 0; i <= J; ++i) {
      auto r = MdHyperTerm::shift_ratio(*F, 0, static_cast<std::int64_t>(i));
      if (!r) return std::unexpected(r.error());
      if (r->den.is_zero()) return fail(Kind::NotProper, "shift ratio in n has a zero denominator");
      N.push_back(r->num);
      D.push_back(r->den);
      n_ratios.push_back(std::move(*r));
    }
    // The unknowns grow with J, a and d, so once a probe is refused every
    // later one of its loop would be refused too: the loop moves on, which
    // keeps huge bounds finite.
    bool refused_at_start = false;
    for (std::uint64_t a = 0; a <= opts.max_a_degree; ++a) {
      bool refused_first = false;
      for (std::uint64_t d = 0; d <= opts.max_cert_degree; ++d) {
        budget::poll();
        if (ledger.admit(probe_unknowns(m, J, a, d)) != ProbeLedger::Verdict::Attempt) {
          // Only a refusal at d = 0 says that larger a is hopeless too. If a higher d was refused,
          // the next a can still be tried with small certificate degrees.
          refused_first = d == 0;
          break;
        }
        auto cand = search_ansatz(J, m, a, d, N, D, A, B);
        if (!cand) continue;
        // A candidate that fails the identity is dropped and the search goes on with the next
        // degree.
        if (!verify(*cand, n_ratios, index_ratios, nvars)) continue;
        return to_md_certificate(*cand, n, indices, pool);
      }
      if (refused_first) {
        refused_at_start = a == 0;
        break;
      }
      // If the bound is the largest 64-bit value, ++a would wrap to 0 and the loop condition would
      // stay true. The test on J below serves the same purpose.
      if (a == ~std::uint64_t{0}) break;
    }
    if (refused_at_start || J == ~std::uint64_t{0}) break;
  }
  // Tells a caller whether the whole grid was tried or part of it was passed over because of the
  // size ceilings.
  const std::string note =
      ledger.skipped_any()
          ? fmt::format(
                " (at least one (order, a_degree, cert_degree) combination within these bounds "
                "was skipped without being attempted, refused by this module's resource ceilings "
                "(MAX_ANSATZ_UNKNOWNS = {} unknowns for any single probe; "
                "MAX_CUMULATIVE_LARGE_PROBE_UNKNOWNS = {} total across every probe at or above {} "
                "unknowns in one search call) rather than attempted and left to run arbitrarily "
                "long — raising max_cert_degree or the bound-index count further will only make "
                "this worse, not better)",
                MAX_ANSATZ_UNKNOWNS, MAX_CUMULATIVE_LARGE_PROBE_UNKNOWNS, LARGE_PROBE_UNKNOWNS)
          : std::string{};
  return fail(Kind::SearchExhausted,
              fmt::format("no verified {}-index certificate of order <= {} was found for {} within "
                          "a_degree <= {} and certificate degree <= {}{}",
                          m, opts.max_order, telescope_text::text_of(pool, term), opts.max_a_degree,
                          opts.max_cert_degree, note));
}

std::expected<Telescoping2dCertificate, Telescoping2dError> telescope2d(
    ExprId term, ExprId n, ExprId j, ExprId k, const ExprPool& pool,
    const Telescoping2dOpts& opts) {
  // This order fixes the result: certs[0] is the certificate for j and certs[1] the one for k.
  // Equal or clashing symbols are rejected by telescope_md.
  const ExprId indices[] = {j, k};
  auto r = telescope_md(term, n, indices, pool, opts);
  if (!r) return std::unexpected(std::move(r.error()));
  return Telescoping2dCertificate{r->order, std::move(r->coeffs), r->certs[0], r->certs[1]};
}

}  // namespace vortanix::telescoping2d
