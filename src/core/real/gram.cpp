/*
 * Searches for a weighted sum of squares equal to a rational polynomial, by way of a positive
 * semidefinite matrix G with zᵀGz equal to it over monomials z. gram_psd_search trims z, solves
 * the coefficient equations exactly into g0 plus directions, and hands that family to a floating
 * search ranked by smallest eigenvalue. Rounded parameters go through gram_to_squares, which
 * factors and compares exactly, so floating error can lose an answer but not make a wrong one.
 * When rounding fails, the family is cut down along near-kernel vectors, then by symmetry. An
 * absent result means nothing was found, not that no sum exists.
 */
#include "core/real/gram.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "core/budget/budget.hpp"
#include "core/poly/dense/echelon.hpp"

namespace vortanix::sos {

namespace {

using linalg::RatMatrix;

sdp::Matrix to_double(const RatMatrix& m) {
  sdp::Matrix out(m.size());
  for (std::size_t i = 0; i < m.size(); ++i)
    for (const BigRat& v : m[i]) out[i].push_back(v.nearest_double());
  return out;
}

// Without candidates the floating part did not run, so facial reduction has no matrix to take
// kernel vectors from and the result stands as it is.
FamilySearchResult search_with_reduction(const GramContext& ctx) {
  FamilySearchResult r = gram_family_search(ctx);
  if (r.squares || r.candidates.empty()) return r;
  r.squares = facial_reduction(ctx, r.candidates);
  return r;
}

// The signed permutations of the variables that fix p, the identity first.
std::vector<std::pair<std::vector<std::size_t>, std::vector<std::int8_t>>> symmetries(
    const RatPoly& p) {
  const std::size_t n = p.n();
  std::vector<std::size_t> ids(n);
  for (std::size_t i = 0; i < n; ++i) ids[i] = i;
  std::vector<std::pair<std::vector<std::size_t>, std::vector<std::int8_t>>> out;
  // This walks n!·2ⁿ pairs; the caller admits n up to 6, which is 720·64 = 46080. The unchanged
  // order and mask 0 come first, hence the identity leads.
  for (const auto& perm : permutations(ids))
    for (std::uint64_t mask = 0; mask < (std::uint64_t{1} << n); ++mask) {
      budget::poll();
      std::vector<std::int8_t> s(n);
      for (std::size_t i = 0; i < n; ++i) s[i] = (mask >> i & 1) ? -1 : 1;
      bool ok = true;
      // For x³ + y³, swapping the variables with signs (−1, 1) sends x³ to −y³, but the
      // coefficient of y³ is 1, so that pair is rejected.
      for (const auto& [e, c] : p.terms()) {
        auto [img, sign] = signed_permute_monomial(e, perm, s);
        if (p.coeff(img) != (sign < 0 ? -c : c)) {
          ok = false;
          break;
        }
      }
      if (ok) out.emplace_back(perm, std::move(s));
    }
  return out;
}

}  // namespace

// Unsigned wraparound is part of the recurrence. The sequence depends on the seed alone, so a
// fixed seed makes the search repeatable.
std::uint64_t SplitMix64::next() {
  state += 0x9E3779B97F4A7C15ULL;
  std::uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// Keeps the top 53 bits, as many as a double holds exactly, so the largest result is 1 − 2⁻⁵³ and
// rounding cannot reach 1.
double SplitMix64::uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

// Row by row from the diagonal: size 3 gives 00, 01, 02, 11, 12, 22. Entries below the diagonal
// are not read, so m has to be symmetric for unpack_symmetric to restore it.
std::vector<BigRat> pack_upper(const RatMatrix& m) {
  std::vector<BigRat> v;
  for (std::size_t i = 0; i < m.size(); ++i)
    for (std::size_t j = i; j < m.size(); ++j) v.push_back(m[i][j]);
  return v;
}

// A short v leaves the remaining entries zero, and surplus values are ignored.
RatMatrix unpack_symmetric(std::size_t m, std::span<const BigRat> v) {
  RatMatrix g(m, std::vector<BigRat>(m));
  std::size_t k = 0;
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = i; j < m && k < v.size(); ++j, ++k) g[i][j] = g[j][i] = v[k];
  return g;
}

// Replaces variable i by signs[i] times variable perm[i]; a negative sign shows only at an odd
// exponent. With a = (3, 1), perm = (1, 0) and signs = (−1, 1) the image is (1, 3) and the sign
// −1. perm must be a bijection, or exponents overwrite each other.
std::pair<Exponents, int> signed_permute_monomial(const Exponents& a,
                                                  std::span<const std::size_t> perm,
                                                  std::span<const std::int8_t> signs) {
  Exponents img(a.size(), 0);
  int sign = 1;
  for (std::size_t i = 0; i < a.size(); ++i) {
    img[perm[i]] = a[i];
    if (signs[i] < 0 && a[i] % 2) sign = -sign;
  }
  return {std::move(img), sign};
}

// Moves each entry to the images of its row and column, with the product of both signs, and
// divides the sum by the number of actions. Each moved copy of a semidefinite matrix is
// semidefinite, so the average is too. The result is invariant when the actions form a group.
RatMatrix reynolds_average(const RatMatrix& m, std::span<const BasisAction> actions) {
  const std::size_t d = m.size();
  RatMatrix out(d, std::vector<BigRat>(d));
  for (const BasisAction& act : actions)
    for (std::size_t i = 0; i < d; ++i)
      for (std::size_t j = 0; j < d; ++j) {
        if (m[i][j].is_zero()) continue;
        const auto& [pi, si] = act[i];
        const auto& [pj, sj] = act[j];
        if (si * sj > 0)
          out[pi][pj] += m[i][j];
        else
          out[pi][pj] -= m[i][j];
      }
  const BigRat g(BigInt(static_cast<unsigned long>(actions.size())));
  for (auto& row : out)
    for (BigRat& v : row)
      if (!v.is_zero()) v /= g;
  return out;
}

// Each position takes every remaining item in turn, and the second swap restores the order the
// loop relies on. The first result is the input order; an empty input yields one empty
// permutation.
std::vector<std::vector<std::size_t>> permutations(std::vector<std::size_t> items) {
  std::vector<std::vector<std::size_t>> out;
  auto rec = [&](auto& self, std::size_t k) -> void {
    if (k + 1 >= items.size()) {
      out.push_back(items);
      return;
    }
    for (std::size_t i = k; i < items.size(); ++i) {
      std::swap(items[k], items[i]);
      self(self, k + 1);
      std::swap(items[k], items[i]);
    }
  };
  rec(rec, 0);
  return out;
}

RatPoly expand_weighted_squares(std::size_t n, std::span<const WeightedSquare> squares) {
  RatPoly s(n);
  for (const WeightedSquare& w : squares)
    s = RatPoly::add(s, RatPoly::mul(w.q, w.q).scale(w.weight));
  return s;
}

// Expands |x| as a continued fraction and keeps the last convergent whose denominator fits. For
// 0.7 with max_den 4 the convergents are 0/1, 1/1 and 2/3; the next denominator exceeds 4, so the
// result is 2/3.
std::optional<BigRat> rationalize_f64(double x, std::int64_t max_den) {
  if (!std::isfinite(x)) return std::nullopt;
  if (x == 0) return BigRat();
  double h = std::abs(x);
  std::int64_t p1 = 1, q1 = 0, p2 = 0, q2 = 1;
  for (int step = 0; step < 40; ++step) {
    if (!std::isfinite(h)) break;
    const double af = std::floor(h);
    if (af > 1e15) break;
    const std::int64_t a = static_cast<std::int64_t>(af);  // ≤ 10¹⁵, so in range
    std::int64_t ap, p, aq, q;
    if (__builtin_mul_overflow(a, p1, &ap) || __builtin_add_overflow(ap, p2, &p) ||
        __builtin_mul_overflow(a, q1, &aq) || __builtin_add_overflow(aq, q2, &q))
      break;
    if (q > max_den || q <= 0) break;
    const double f = h - af;
    p2 = p1, q2 = q1, p1 = p, q1 = q;
    // A remainder this small counts as zero; going on would divide by zero or expand rounding
    // noise.
    if (f < 1e-13) break;
    h = 1 / f;
  }
  // No convergent was accepted, not even the integer part: |x| exceeds 10¹⁵ or max_den is below 1.
  if (q1 == 0) return std::nullopt;
  BigRat r = BigRat::from_i64_pair(p1, q1);
  return x < 0 ? -r : r;
}

// Lowers the floor in twelve stages down to 0, each starting from the last point obtained. A stage
// without a result leaves y unchanged, so a point comes back in every case.
sdp::Vector projection_continuation(const sdp::SdpProblem& p, sdp::Vector y) {
  for (double floor :
       {1.0, 0.3, 0.1, 0.03, 0.01, 0.003, 0.001, 0.0003, 0.0001, 0.00003, 0.00001, 0.0})
    if (auto next = sdp::alternating_projections(p, y, floor, 150)) y = std::move(*next);
  return y;
}

// Builds g0 + Σ t[l]·directions[l] exactly and turns each factor d·l·lᵀ into the weight d and the
// polynomial Σ l[j]·basis[j]. Missing parameters count as zero, so an empty t tests g0 itself.
std::optional<std::vector<WeightedSquare>> gram_to_squares(const GramContext& ctx,
                                                           std::span<const BigRat> t) {
  RatMatrix g = ctx.family.g0;
  const auto& dirs = ctx.family.directions;
  for (std::size_t l = 0; l < std::min(t.size(), dirs.size()); ++l) {
    if (t[l].is_zero()) continue;
    for (std::size_t i = 0; i < g.size(); ++i)
      for (std::size_t j = 0; j < g.size(); ++j)
        if (!dirs[l][i][j].is_zero()) g[i][j] += t[l] * dirs[l][i][j];
  }
  auto ldl = linalg::ldl_psd(std::move(g));
  if (!ldl) return std::nullopt;
  std::vector<WeightedSquare> out;
  for (const linalg::SquareTerm& term : *ldl) {
    RatPoly q(ctx.n);
    for (std::size_t j = 0; j < term.l.size(); ++j)
      if (!term.l[j].is_zero())
        q = RatPoly::add(q, RatPoly::monomial(ctx.n, ctx.basis[j], term.l[j]));
    push_weighted_square(out, term.d, std::move(q));
  }
  // The exact comparison also rejects a family that does not represent the target, so callers need
  // not prove that beforehand.
  if (!(expand_weighted_squares(ctx.n, out) == ctx.target)) return std::nullopt;
  return out;
}

FamilySearchResult gram_family_search(const GramContext& ctx) {
  const auto& fam = ctx.family;
  const std::size_t k = fam.directions.size();
  // With no directions g0 is the sole member, and the exact test settles the matter without
  // floating work.
  if (k == 0) return {gram_to_squares(ctx, {}), {}};
  if (k > kMaxFamilyDirections) return {};
  const sdp::Matrix c = to_double(fam.g0);
  // Modified Gram–Schmidt under the Frobenius product, keeping R.
  std::vector<sdp::Matrix> q;
  // Direction i equals the sum of r[j][i]·q[j] over j ≤ i. The search moves in the coordinates y
  // of q, and this upper triangular matrix is what leads back to parameters of the exact
  // directions.
  std::vector<std::vector<double>> r(k, std::vector<double>(k, 0.0));
  for (std::size_t i = 0; i < k; ++i) {
    budget::poll();
    sdp::Matrix a = to_double(fam.directions[i]);
    for (std::size_t j = 0; j < i; ++j) {
      r[j][i] = sdp::frobenius_inner(q[j], a);
      for (std::size_t u = 0; u < a.size(); ++u)
        for (std::size_t v = 0; v < a.size(); ++v) a[u][v] -= r[j][i] * q[j][u][v];
    }
    r[i][i] = std::sqrt(sdp::frobenius_inner(a, a));
    // A nearly dependent direction is not divided by a tiny norm. Its small r[i][i] later stops
    // the rounding, though the candidates still reach facial reduction.
    if (r[i][i] > 1e-12)
      for (auto& row : a)
        for (double& v : row) v /= r[i][i];
    q.push_back(std::move(a));
  }
  const sdp::SdpProblem prob(c, std::move(q));

  SplitMix64 rng{0x00C0FFEED15EA5E5ULL};
  // Nine starts: the origin, which corresponds to g0, then four points with coordinates in [−1, 1)
  // and four in [−4, 4).
  std::vector<sdp::Vector> starts{sdp::Vector(k, 0.0)};
  for (double scale : {1.0, 1.0, 1.0, 1.0, 4.0, 4.0, 4.0, 4.0}) {
    sdp::Vector s(k);
    for (double& v : s) v = (2 * rng.uniform() - 1) * scale;
    starts.push_back(std::move(s));
  }
  std::vector<std::pair<double, sdp::Vector>> cands;
  for (sdp::Vector& s : starts) {
    sdp::Vector y = projection_continuation(prob, std::move(s));
    const double score = sdp::min_eigenvalue(prob.matrix_at(y));
    cands.emplace_back(score, std::move(y));
  }
  // A higher smallest eigenvalue is better. Stable sorting keeps ties in the order of the starts,
  // so the outcome does not vary between runs.
  auto by_score = [&] {
    std::stable_sort(cands.begin(), cands.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
  };
  by_score();
  // Only the two leaders are refined, and a refined point replaces its start only if its score is
  // higher, so no candidate gets worse.
  for (std::size_t i = 0; i < std::min<std::size_t>(2, cands.size()); ++i) {
    auto y = sdp::douglas_rachford(prob, cands[i].second, 0.0, 1.0, 15000);
    if (!y) continue;
    const double score = sdp::min_eigenvalue(prob.matrix_at(*y));
    if (score > cands[i].first) cands[i] = {score, std::move(*y)};
  }
  by_score();
  FamilySearchResult out;
  // Stored before rounding because facial_reduction needs these matrices just when no rounding
  // below succeeds.
  for (const auto& [score, y] : cands) out.candidates.push_back(prob.matrix_at(y));

  // Small denominators come first, so a simple solution is found before closer but larger
  // fractions are tried.
  constexpr std::int64_t kBounds[] = {1, 4, 16, 64, 256, 1024, 4096, 16384, 65536};
  for (std::size_t ci = 0; ci < std::min<std::size_t>(6, cands.size()); ++ci) {
    const sdp::Vector& y = cands[ci].second;
    std::vector<double> t(k);
    bool ok = true;
    // Solves R·t = y from the last row up. For k = 2, t[1] = y[1]/r[1][1], then t[0] = (y[0] −
    // r[0][1]·t[1])/r[0][0].
    for (std::size_t i = k; i-- > 0;) {
      if (std::abs(r[i][i]) < 1e-12) {
        ok = false;
        break;
      }
      double s = y[i];
      for (std::size_t j = i + 1; j < k; ++j) s -= r[i][j] * t[j];
      t[i] = s / r[i][i];
    }
    if (!ok) continue;
    for (std::int64_t bound : kBounds) {
      std::vector<BigRat> rt;
      for (double v : t) {
        auto x = rationalize_f64(v, bound);
        if (!x) break;
        rt.push_back(std::move(*x));
      }
      // A failed rounding leaves rt short, and gram_to_squares would read the missing parameters
      // as zero, which is a different point.
      if (rt.size() != k) continue;
      if (auto sq = gram_to_squares(ctx, rt)) {
        out.squares = std::move(sq);
        return out;
      }
    }
  }
  return out;
}

// If every semidefinite member is singular, a slight rounding error can leave the cone. Forcing
// guessed kernel vectors to be exact kernel vectors gives a smaller family in which rounding may
// succeed; a wrong guess costs time, not correctness.
std::optional<std::vector<WeightedSquare>> facial_reduction(const GramContext& ctx,
                                                            std::span<const sdp::Matrix> cands) {
  // Counts searches of reduced families across all candidates; guesses discarded before the search
  // are not charged.
  int budget_left = 3;
  const auto& fam = ctx.family;
  const std::size_t k = fam.directions.size();
  const std::size_t m = fam.g0.size();
  for (std::size_t ci = 0; ci < std::min<std::size_t>(2, cands.size()); ++ci) {
    if (budget_left == 0) return std::nullopt;
    const std::vector<sdp::Vector> kernel = sdp::near_kernel(cands[ci], 3);
    for (std::size_t r = 1; r <= 3 && r <= kernel.size(); ++r) {
      // Only the direction of a kernel vector matters: 0.7071 and −0.7071 round to 29/41 and
      // −29/41 under bound 64, which is exactly the direction (1, −1).
      for (std::int64_t bound : {std::int64_t{64}, std::int64_t{4096}}) {
        std::vector<std::vector<BigRat>> vs;
        bool ok = true;
        for (std::size_t a = 0; a < r && ok; ++a) {
          std::vector<BigRat> v;
          for (double e : kernel[a]) {
            auto x = rationalize_f64(e, bound);
            if (!x) {
              ok = false;
              break;
            }
            v.push_back(std::move(*x));
          }
          vs.push_back(std::move(v));
        }
        if (!ok) continue;
        // G(t)·v = 0: one row per vector and matrix row, k unknowns.
        RatMatrix rows;
        std::vector<BigRat> rhs;
        for (const auto& v : vs)
          for (std::size_t i = 0; i < m; ++i) {
            budget::poll();
            std::vector<BigRat> row(k);
            for (std::size_t l = 0; l < k; ++l)
              for (std::size_t j = 0; j < m; ++j)
                if (!v[j].is_zero() && !fam.directions[l][i][j].is_zero())
                  row[l] += fam.directions[l][i][j] * v[j];
            BigRat g0v;
            for (std::size_t j = 0; j < m; ++j)
              if (!v[j].is_zero() && !fam.g0[i][j].is_zero()) g0v += fam.g0[i][j] * v[j];
            rows.push_back(std::move(row));
            rhs.push_back(-g0v);
          }
        auto sol = linalg::solve_affine(rows, rhs);
        // No member of the family has all these vectors in its kernel, so the guess is dropped.
        if (!sol) continue;
        // With as many free parameters as before the condition cut nothing away, and the search
        // would only repeat itself.
        if (sol->directions.size() >= k) continue;
        if (budget_left == 0) return std::nullopt;
        GramContext sub{ctx.n, ctx.basis, ctx.target, {}};
        // Turns parameter vectors back into matrices. The particular solution is a point and needs
        // g0 added; the solution directions are differences of points and must leave it out.
        auto combine = [&](std::span<const BigRat> w, bool with_g0) {
          RatMatrix g = with_g0 ? fam.g0 : RatMatrix(m, std::vector<BigRat>(m));
          for (std::size_t l = 0; l < std::min(w.size(), k); ++l) {
            if (w[l].is_zero()) continue;
            for (std::size_t i = 0; i < m; ++i)
              for (std::size_t j = 0; j < m; ++j)
                if (!fam.directions[l][i][j].is_zero()) g[i][j] += w[l] * fam.directions[l][i][j];
          }
          return g;
        };
        sub.family.g0 = combine(sol->particular, true);
        for (const auto& w : sol->directions) sub.family.directions.push_back(combine(w, false));
        // Calls the plain search, not the one with reduction, so reductions do not nest.
        FamilySearchResult res = gram_family_search(sub);
        if (res.squares) return res.squares;
        --budget_left;
      }
      if (budget_left == 0) return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<std::vector<WeightedSquare>> gram_psd_search(const RatPoly& p, std::uint32_t d) {
  const std::size_t n = p.n();
  std::vector<Exponents> basis = monomial_basis(n, d);
  // In a sum of squares with positive weights the lowest and highest degree parts cannot cancel,
  // so a form of degree 2d needs only monomials of degree d. For d = 2 in two variables x², xy and
  // y² remain.
  if (auto [homog, deg] = p.homogeneous_degree(); homog && !p.is_zero() && deg == 2 * d)
    std::erase_if(basis, [&](const Exponents& e) {
      std::uint64_t s = 0;
      for (std::uint32_t k : e) s += k;
      return s != d;
    });
  // A basis monomial b whose square x^{2b} is missing from p and reached by
  // no other pair has a zero diagonal entry in every Gram matrix of p, so a
  // positive semidefinite one has a zero row there: b is dropped, which
  // loses no certificate and keeps the family off that face of the cone.
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t i = 0; i < basis.size() && !changed; ++i) {
      Exponents twice = basis[i];
      for (std::uint32_t& e : twice) e *= 2;
      if (!p.coeff(twice).is_zero()) continue;
      bool reached = false;
      for (std::size_t a = 0; a < basis.size() && !reached; ++a)
        for (std::size_t b = a + 1; b < basis.size() && !reached; ++b) {
          bool hit = true;
          for (std::size_t t = 0; t < n && hit; ++t) hit = basis[a][t] + basis[b][t] == twice[t];
          reached = hit;
        }
      if (!reached) {
        // One removal per pass, as it can expose another. For p = 1 and basis 1, x, x², the
        // product 1·x² first protects x; once x² is gone, x goes too.
        basis.erase(basis.begin() + static_cast<std::ptrdiff_t>(i));
        changed = true;
      }
    }
  }
  const std::size_t m = basis.size();
  // An empty basis yields only the empty sum, which is zero.
  if (m == 0) {
    if (p.is_zero()) return std::vector<WeightedSquare>{};
    return std::nullopt;
  }
  // Past this size even the exact family (m(m+1)/2 unknowns) is too large to
  // be worth building; the floating search refuses such families anyway.
  if (m > kMaxFloatingBasis) return std::nullopt;
  // One unknown per upper triangle entry, numbered in the order of pack_upper, so unpack_symmetric
  // can read the solutions directly.
  const std::size_t N = m * (m + 1) / 2;
  std::map<Exponents, std::vector<std::pair<std::size_t, int>>>
      cols;  // monomial → (unknown, coeff)
  std::size_t u = 0;
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = i; j < m; ++j, ++u) {
      Exponents mu(n);
      for (std::size_t t = 0; t < n; ++t) mu[t] = basis[i][t] + basis[j][t];
      // An off-diagonal entry occurs twice in zᵀGz. With basis 1, x, x² the equation for x² is
      // 2·G02 + G11 = its coefficient in p.
      cols[mu].emplace_back(u, i == j ? 1 : 2);
    }
  // A monomial of p that no product reaches still needs an equation: its row is zero and its right
  // side is not, so the system has no solution.
  for (const auto& [e, c] : p.terms()) cols.try_emplace(e);
  RatMatrix rows;
  std::vector<BigRat> rhs;
  for (const auto& [mu, entries] : cols) {
    budget::poll();
    std::vector<BigRat> row(N);
    for (const auto& [col, c] : entries) row[col] = BigRat(BigInt(c));
    rows.push_back(std::move(row));
    rhs.push_back(p.coeff(mu));
  }
  auto sol = linalg::solve_affine(rows, rhs);
  if (!sol) return std::nullopt;
  // Every member of this family reproduces p, so semidefiniteness is the one condition left to
  // search for.
  GramContext ctx{n, basis, p, {}};
  ctx.family.g0 = unpack_symmetric(m, sol->particular);
  for (const auto& v : sol->directions) ctx.family.directions.push_back(unpack_symmetric(m, v));
  const std::size_t k = ctx.family.directions.size();
  FamilySearchResult first = search_with_reduction(ctx);
  if (first.squares) return first.squares;
  // The symmetric retry covers 100 to kMaxFamilyDirections directions: larger families have no
  // candidates, and the limit on n bounds the enumeration of symmetries.
  if (first.candidates.empty() || n < 1 || n > 6 || k < 100) return std::nullopt;

  const auto elements = symmetries(p);
  if (elements.size() < 2) return std::nullopt;
  std::vector<BasisAction> actions;
  for (const auto& [perm, signs] : elements) {
    BasisAction act;
    for (const Exponents& b : basis) {
      auto [img, sign] = signed_permute_monomial(b, perm, signs);
      const auto it = std::find(basis.begin(), basis.end(), img);
      if (it == basis.end()) return std::nullopt;  // cannot happen: the basis is closed
      act.emplace_back(static_cast<std::size_t>(it - basis.begin()), sign);
    }
    actions.push_back(std::move(act));
  }
  // Each symmetry fixes p, so averaging keeps a Gram matrix of p one and keeps it semidefinite.
  // Restricting the search to averaged matrices therefore loses no solvable case.
  GramContext avg{n, basis, p, {}};
  avg.family.g0 = reynolds_average(ctx.family.g0, actions);
  // Averaged directions can coincide or vanish, which would break the orthonormalisation, so they
  // are packed as rows and reduced to an independent set.
  RatMatrix packed;
  for (const auto& dir : ctx.family.directions)
    packed.push_back(pack_upper(reynolds_average(dir, actions)));
  // Reduced row echelon form; its nonzero rows span the averaged directions.
  const auto echelon =
      dense::row_echelon(dense::QField{}, std::move(packed), dense::Elimination{N});
  const std::size_t rank = echelon.pivots.size();
  // Without a drop in the number of directions the second search would have no smaller family to
  // work on.
  if (rank >= k) return std::nullopt;
  for (std::size_t i = 0; i < rank; ++i)
    avg.family.directions.push_back(unpack_symmetric(m, echelon.rows[i]));
  return search_with_reduction(avg).squares;
}

}  // namespace vortanix::sos
