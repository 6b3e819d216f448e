// The certificate searches: a witness grid, the diagonally dominant Gram
// search (one exact LP), the full Gram search (gram.cpp), the Reznick
// multiplier, and Handelman products.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <type_traits>

#include "core/budget/budget.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/fault.hpp"
#include "core/real/gram.hpp"
#include "core/real/lp.hpp"
#include "core/real/sos.hpp"

namespace vortanix::sos {

namespace {

SosOpError err(SosOpKind k, std::string text) { return SosOpError(k, std::move(text)); }

const BigRat& one() {
  static const BigRat v(BigInt(1));
  return v;
}

// Stops at the shorter of the two spans, so a length mismatch drops the tail instead of reading
// past an end.
std::string format_pairs(std::span<const std::string> names, std::span<const BigRat> values) {
  std::string out;
  for (std::size_t i = 0; i < std::min(names.size(), values.size()); ++i)
    out += fmt::format("{}{} = {}", i ? ", " : "", names[i], values[i].to_string());
  return out;
}

std::vector<std::string> names_of(std::span<const ExprId> vars, const ExprPool& pool) {
  std::vector<std::string> out;
  for (ExprId v : vars) out.push_back(plain_text(pool, v));
  return out;
}

// C(n + d, d), or nothing past `cap`.
std::optional<std::uint64_t> binomial_capped(std::uint64_t n, std::uint64_t d, std::uint64_t cap) {
  // For n = 2, d = 3 the running value goes 1, 3, 6, 10, which is C(5, 3).
  std::uint64_t r = 1;
  for (std::uint64_t i = 1; i <= d; ++i) {
    r = r * (n + i) / i;  // exact: r·(n+i) is divisible by i at each step
    // After step i the value is C(n + i, i), which never shrinks as i grows, so passing the cap
    // early already settles the answer. Stopping here also keeps the next product small.
    if (r > cap) return std::nullopt;
  }
  return r;
}

// Both public searches return their certificates through here, so a search result that
// verify_certificate objects to becomes a VerificationFailed error carrying its message.
std::expected<PositivityCertificate, SosOpError> finish(PositivityCertificate c) {
  if (auto bad = verify_certificate(c))
    return std::unexpected(err(SosOpKind::VerificationFailed, *bad));
  return c;
}

// Puts all squares in one group with an empty product list, meaning that no constraint multiplies
// them. The degree recorded is that of the Gram basis, not of the target.
PositivityCertificate sos_certificate(std::span<const ExprId> vars, std::vector<std::string> names,
                                      std::vector<WeightedSquare> squares,
                                      std::vector<std::string> log, RatPoly target,
                                      std::uint32_t degree) {
  PositivityCertificate c;
  c.variables.assign(vars.begin(), vars.end());
  c.variable_names = std::move(names);
  c.groups.push_back(SquareGroup{{}, std::move(squares)});
  c.log = std::move(log);
  c.target = std::move(target);
  c.degree = degree;
  c.kind = CertificateKind::Sos;
  return c;
}

// The 1:1 ratio must stay first, because gram_dd_search stops after the first entry when the basis
// is large.
constexpr std::pair<int, int> kPairRatios[] = {{1, 1}, {1, 2}, {2, 1}, {1, 3}, {3, 1},
                                               {2, 3}, {3, 2}, {1, 4}, {4, 1}};

struct Direction {
  std::vector<std::pair<std::size_t, int>> entries;  // (basis index, coefficient)
};

// An LP over equality rows "Σ_g column_g[μ]·λ_g = p[μ]" for every monomial μ,
// refused past the tableau cap; nothing when infeasible.
std::expected<std::optional<std::vector<BigRat>>, SosOpError> solve_identity(
    const std::vector<RatPoly>& columns, const RatPoly& p, bool minimise_sum, const char* what) {
  // Rows cover the monomials of p and of the columns alike. One found only in the columns gets
  // right side 0 and forces cancellation; one found only in p gives an all-zero row with a
  // non-zero right side, which makes the LP infeasible.
  std::set<Exponents> monomials;
  for (const auto& [e, c] : p.terms()) monomials.insert(e);
  for (const RatPoly& col : columns)
    for (const auto& [e, c] : col.terms()) monomials.insert(e);
  const std::uint64_t rows = monomials.size();
  // Counts one extra column per row and one more beside the λ columns. With 57 columns and 6
  // monomials that is 6·(57 + 6 + 1) = 384 entries.
  const std::uint64_t cells = rows * (columns.size() + rows + 1);
  if (cells > kMaxTableau)
    return std::unexpected(err(
        SosOpKind::InvalidInput,
        fmt::format("the {} would need an exact LP of {} rows and {} columns ({} tableau entries), "
                    "above the cap of {}",
                    what, rows, columns.size() + rows, cells, kMaxTableau)));
  lp::LinearProgram prog;
  prog.n = columns.size();
  for (const Exponents& mu : monomials) {
    std::vector<BigRat> row(columns.size());
    for (std::size_t g = 0; g < columns.size(); ++g) row[g] = columns[g].coeff(mu);
    prog.rows.push_back(std::move(row));
    prog.rhs.push_back(p.coeff(mu));
  }
  // One objective entry per column, all 1, asks for the smallest total weight. The Handelman
  // search passes false and leaves the objective unset, since a feasible point is enough for it.
  if (minimise_sum) prog.objective.assign(columns.size(), one());
  lp::LpResult r = prog.solve();
  // An empty optional means that no combination was found, which callers treat as a reason to try
  // something else. The error channel is kept for problems refused on size.
  if (r.status != lp::LpStatus::Optimal) return std::optional<std::vector<BigRat>>{};
  return std::optional<std::vector<BigRat>>{std::move(r.x)};
}

// Looks for p = Σ λ·q² where q runs over a fixed list of single basis monomials and signed pairs
// of them. With q fixed the identity is linear in λ, so one LP decides it. For p = x² + 2x + 1
// over the basis {1, x}, the pair 1 + x gets λ = 1 and the other columns get 0.
std::expected<std::optional<std::vector<WeightedSquare>>, SosOpError> gram_dd_search(
    const RatPoly& p, std::uint32_t d) {
  const std::size_t n = p.n();
  // Counted before monomial_basis runs, so an oversized basis is refused without being built.
  if (!binomial_capped(n, d, kMaxBasis))
    return std::unexpected(
        err(SosOpKind::InvalidInput,
            fmt::format("the degree-{} monomial basis in {} variables has more than {} monomials",
                        d, n, kMaxBasis)));
  const std::vector<Exponents> basis = monomial_basis(n, d);
  const std::size_t m = basis.size();
  const std::uint64_t pairs = m * (m - 1) / 2;
  // Nine ratios times two signs give 18 columns per pair, plus m single monomials. A basis of 12
  // makes 18·66 + 12 = 1200 columns and still gets them all; a basis of 13 would make 1417 and
  // falls back to two per pair.
  const bool full = 18 * pairs + m < 1201;
  std::vector<Direction> dirs;
  for (std::size_t i = 0; i < m; ++i) dirs.push_back({{{i, 1}}});
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = i + 1; j < m; ++j)
      for (const auto& [a, b] : kPairRatios) {
        // The 1:1 pairs and the single monomials generate exactly the diagonally dominant Gram
        // matrices. The other ratios reach further: the square of u + 2v has rows (1, 2) and (2,
        // 4), and the first row is not dominant.
        dirs.push_back({{{i, a}, {j, b}}});
        dirs.push_back({{{i, a}, {j, -b}}});
        if (!full) break;
      }
  auto poly_of = [&](const Direction& g) {
    RatPoly q(n);
    for (const auto& [k, c] : g.entries) q.add_term(basis[k], BigRat(BigInt(c)));
    return q;
  };
  // Column g is the square of direction g. The two lists must keep the same order, because the LP
  // solution is read back by that index.
  std::vector<RatPoly> columns;
  columns.reserve(dirs.size());
  for (const Direction& g : dirs) {
    budget::poll();
    const RatPoly q = poly_of(g);
    columns.push_back(RatPoly::mul(q, q));
  }
  auto x = solve_identity(columns, p, true, "diagonally dominant Gram search");
  if (!x) return std::unexpected(std::move(x.error()));
  if (!*x) return std::optional<std::vector<WeightedSquare>>{};
  std::vector<WeightedSquare> out;
  // Most weights can be zero in a solution, so q is rebuilt only for the directions that take
  // part.
  for (std::size_t g = 0; g < dirs.size(); ++g)
    if (!(**x)[g].is_zero()) push_weighted_square(out, (**x)[g], poly_of(dirs[g]));
  return std::optional<std::vector<WeightedSquare>>{std::move(out)};
}

// The variables p actually has, in order. Every square of a certificate of p
// is free of the others: the top power of an absent variable in Σ c·q² would
// have a positive coefficient. So the Gram searches run without them, which
// keeps their bases (and the LP's degenerate zero rows) small.
std::vector<std::size_t> variables_in(const RatPoly& p) {
  std::vector<char> seen(p.n(), 0);
  for (const auto& [e, c] : p.terms())
    for (std::size_t k = 0; k < e.size(); ++k)
      if (e[k]) seen[k] = 1;
  std::vector<std::size_t> out;
  for (std::size_t k = 0; k < seen.size(); ++k)
    if (seen[k]) out.push_back(k);
  return out;
}

// Requires that the dropped variables have exponent 0 in every term. Otherwise two terms could
// shrink to the same exponents and emplace would silently discard one. With keep = {0, 2}, the
// exponents (2, 0, 4) become (2, 4).
RatPoly restrict_variables(const RatPoly& p, std::span<const std::size_t> keep) {
  RatPoly::Terms t;
  for (const auto& [e, c] : p.terms()) {
    Exponents r(keep.size());
    for (std::size_t k = 0; k < keep.size(); ++k) r[k] = e[keep[k]];
    t.emplace(std::move(r), c);
  }
  return RatPoly::from_terms(keep.size(), t);
}

// Inverse of restrict_variables for the same keep list: with n = 3 and keep = {0, 2}, (2, 4) goes
// back to (2, 0, 4). Distinct terms stay distinct, so emplace loses nothing.
RatPoly widen_variables(const RatPoly& q, std::span<const std::size_t> keep, std::size_t n) {
  RatPoly::Terms t;
  for (const auto& [e, c] : q.terms()) {
    Exponents w(n, 0);
    for (std::size_t k = 0; k < keep.size(); ++k) w[keep[k]] = e[k];
    t.emplace(std::move(w), c);
  }
  return RatPoly::from_terms(n, t);
}

void widen_squares(std::vector<WeightedSquare>& squares, std::span<const std::size_t> keep,
                   std::size_t n) {
  for (WeightedSquare& w : squares) w.q = widen_variables(w.q, keep, n);
}

// A floating descent from fixed seeded starts proposes points where p looks
// negative; a point is reported only once p, evaluated exactly at a rational
// rounding of it, is negative. It complements the grid, which misses thin
// negative regions (9x²y² + 12xy + 15/4 < 0 only for -5/6 < xy < -1/2).
std::optional<std::vector<BigRat>> descend_to_negative_point(const RatPoly& p) {
  const std::size_t n = p.n();
  struct Term {
    double c;
    std::vector<std::uint32_t> e;
  };
  std::vector<Term> terms;
  for (const auto& [e, c] : p.terms()) terms.push_back({c.nearest_double(), e});
  // A coefficient beyond the range of double would spoil each evaluation, so the search gives up.
  // As everywhere in this function, an empty result means only that no point was found.
  for (const Term& t : terms)
    if (!std::isfinite(t.c)) return std::nullopt;
  auto ipow = [](double b, std::uint32_t e) {
    // Square and multiply: for e = 5, binary 101, r picks up b and then b⁴. An exponent of 0 gives
    // 1 even at b = 0, which the gradient products rely on.
    double r = 1.0;
    for (; e; e >>= 1, b *= b)
      if (e & 1) r *= b;
    return r;
  };
  auto value = [&](const std::vector<double>& x) {
    double s = 0;
    for (const Term& t : terms) {
      double m = t.c;
      for (std::size_t k = 0; k < n; ++k)
        if (t.e[k]) m *= ipow(x[k], t.e[k]);
      s += m;
    }
    return s;
  };
  // Per term, the partial in x_j is c·e_j·x_j^(e_j−1) times the other
  // factors, taken from prefix and suffix products: O(n) per term.
  std::vector<double> pre(n + 1), suf(n + 1);
  auto gradient = [&](const std::vector<double>& x) {
    std::vector<double> g(n, 0.0);
    for (const Term& t : terms) {
      pre[0] = 1.0;
      for (std::size_t k = 0; k < n; ++k) pre[k + 1] = pre[k] * ipow(x[k], t.e[k]);
      suf[n] = 1.0;
      for (std::size_t k = n; k-- > 0;) suf[k] = suf[k + 1] * ipow(x[k], t.e[k]);
      for (std::size_t j = 0; j < n; ++j)
        if (t.e[j])
          g[j] += t.c * t.e[j] * ipow(x[j], t.e[j] - 1) * pre[j] * suf[j + 1];
    }
    return g;
  };
  // Rational roundings with growing denominators; the simplest one at which
  // p is exactly negative wins.
  auto exact_witness = [&](const std::vector<double>& x) -> std::optional<std::vector<BigRat>> {
    // A coarse rounding can step out of a thin negative region, so the bound doubles from 1 up to
    // 2^20 before giving up. The exact sign test also rejects points that looked negative only
    // through floating error.
    for (std::int64_t bound = 1; bound <= (std::int64_t{1} << 20); bound *= 2) {
      budget::poll();
      std::vector<BigRat> pt;
      for (double v : x) {
        auto r = rationalize_f64(v, bound);
        if (!r) return std::nullopt;
        pt.push_back(std::move(*r));
      }
      if (p.eval(pt).sign() < 0) return pt;
    }
    return std::nullopt;
  };
  SplitMix64 rng{0x5EED0F5052ULL};
  constexpr int kStarts = 40;
  constexpr int kSteps = 200;
  for (int s = 0; s < kStarts; ++s) {
    // Ten starts each in boxes of half-width 1, 2, 0.5 and 4, so that both small and wider regions
    // are sampled.
    const double scale = s < 10 ? 1.0 : s < 20 ? 2.0 : s < 30 ? 0.5 : 4.0;
    std::vector<double> x(n);
    for (double& v : x) v = (2 * rng.uniform() - 1) * scale;
    double fx = value(x);
    double step = 0.25 * scale;
    // Limits the costly exact rounding to two attempts per start, since otherwise each further
    // negative iterate would repeat it.
    bool tried = false;
    for (int it = 0; it < kSteps && std::isfinite(fx); ++it) {
      budget::poll();
      if (fx < 0 && !tried) {
        // The first negative iterate, and again where the descent ends.
        if (auto w = exact_witness(x)) return w;
        tried = true;
      }
      const std::vector<double> g = gradient(x);
      double norm = 0;
      for (double v : g) norm += v * v;
      norm = std::sqrt(norm);
      // Written as a negated comparison so that a NaN norm stops the descent too. The division by
      // norm below needs a positive, finite value.
      if (!(norm > 1e-300) || !std::isfinite(norm)) break;
      bool moved = false;
      // Backtracking line search. The break skips the halving, so step keeps the length that was
      // accepted and carries over to the next iteration.
      for (int half = 0; half < 40; ++half, step /= 2) {
        std::vector<double> y(n);
        for (std::size_t k = 0; k < n; ++k) y[k] = x[k] - step * g[k] / norm;
        const double fy = value(y);
        // The move has length step along the unit gradient, so a linear model predicts a drop of
        // step·norm. At least a 1e-4 share of that is required: with norm 10 and step 0.25, more
        // than 0.00025.
        if (std::isfinite(fy) && fy < fx - 1e-4 * step * norm) {
          x = std::move(y);
          fx = fy;
          moved = true;
          break;
        }
      }
      if (!moved) break;
      // Lets the step grow again after a success; without it the step could only shrink over the
      // whole descent.
      step *= 2;
      double big = 0;
      for (double v : x) big = std::max(big, std::abs(v));
      // Where p falls without bound the iterates run off to infinity. Stopping here still leaves
      // the last point to the exact test after the loop.
      if (big > 1e6) break;
    }
    if (std::isfinite(fx) && fx < 0)
      if (auto w = exact_witness(x)) return w;
  }
  return std::nullopt;
}

}  // namespace

std::string_view kind_name(CertificateKind k) {
  switch (k) {
    case CertificateKind::Sos:
      return "sos";
    case CertificateKind::Handelman:
      return "handelman";
    case CertificateKind::Putinar:
      return "putinar";
  }
  return "sos";
}

std::size_t PositivityCertificate::num_squares() const {
  std::size_t k = 0;
  for (const SquareGroup& g : groups) k += g.squares.size();
  return k;
}

// Keeps each stored weight positive and each stored polynomial non-zero. A target of 0 therefore
// ends up with no squares, and the empty sum is its certificate.
void push_weighted_square(std::vector<WeightedSquare>& squares, const BigRat& c, RatPoly q) {
  if (c.sign() > 0 && !q.is_zero()) squares.push_back({std::move(q), c});
}

// Lists the exponent vectors of total degree at most d by giving each variable in turn a share of
// the degree still left. With n = 0 the result is the single empty vector, the constant monomial.
std::vector<Exponents> monomial_basis(std::size_t n, std::uint32_t d) {
  std::vector<Exponents> out;
  Exponents cur(n, 0);
  auto rec = [&](auto& self, std::size_t k, std::uint32_t left) -> void {
    if (k == n) {
      out.push_back(cur);
      return;
    }
    for (std::uint32_t e = 0; e <= left; ++e) {
      cur[k] = e;
      self(self, k + 1, left - e);
    }
    cur[k] = 0;
  };
  rec(rec, 0, d);
  auto deg = [](const Exponents& e) {
    std::uint64_t s = 0;
    for (std::uint32_t k : e) s += k;
    return s;
  };
  // Lower degree comes first, then lexicographic order. For n = 2, d = 2 this gives (0,0), (0,1),
  // (1,0), (0,2), (1,1), (2,0).
  std::stable_sort(out.begin(), out.end(), [&](const Exponents& a, const Exponents& b) {
    const auto da = deg(a), db = deg(b);
    return da != db ? da < db : a < b;
  });
  return out;
}

// Returns index lists of length 0 to level, repeats allowed, beginning with the empty list that
// stands for the constant 1. Each round extends only the lists made in the round before.
std::vector<std::vector<std::uint64_t>> constraint_products(std::size_t m, std::uint32_t level) {
  std::vector<std::vector<std::uint64_t>> all{{}}, frontier{{}};
  for (std::uint32_t l = 0; l < level; ++l) {
    std::vector<std::vector<std::uint64_t>> next;
    // Starting at the last index keeps lists non-decreasing, so {0, 1} appears but {1, 0} does
    // not. For m = 2, level 2 there are six lists: {}, {0}, {1}, {0,0}, {0,1}, {1,1}.
    for (const auto& a : frontier)
      for (std::uint64_t i = a.empty() ? 0 : a.back(); i < m; ++i) {
        auto b = a;
        b.push_back(i);
        next.push_back(std::move(b));
      }
    all.insert(all.end(), next.begin(), next.end());
    frontier = std::move(next);
  }
  return all;
}

std::optional<std::vector<BigRat>> find_negative_point(const RatPoly& p,
                                                       std::span<const RatPoly> constraints,
                                                       std::size_t n) {
  // Only the first c table entries are used, so their order matters: three values give 0 and ±1,
  // five add ±1/2, nine add ±2 and ±3.
  const std::uint64_t c = n < 3 ? 9 : n < 5 ? 5 : 3;
  const BigRat table[] = {BigRat(),
                          BigRat(BigInt(1)),
                          BigRat(BigInt(-1)),
                          BigRat(BigInt(1), BigInt(2)),
                          BigRat(BigInt(-1), BigInt(2)),
                          BigRat(BigInt(2)),
                          BigRat(BigInt(-2)),
                          BigRat(BigInt(3)),
                          BigRat(BigInt(-3))};
  std::uint64_t total = 1;
  for (std::size_t k = 0; k < n; ++k) {
    total *= c;
    // Nine variables give 3^9 = 19683 points and pass; ten give 59049, so from ten variables on
    // the grid is skipped altogether rather than sampled in part.
    if (total > 20000) return std::nullopt;
  }
  std::vector<BigRat> point(n);
  // Reads e as a number in base c whose lowest digit picks the first coordinate. With c = 9 and n
  // = 2, e = 11 has digits 2 and 1, giving the point (-1, 1).
  for (std::uint64_t e = 0; e < total; ++e) {
    budget::poll();
    std::uint64_t rest = e;
    for (std::size_t k = 0; k < n; ++k) {
      point[k] = table[rest % c];
      rest /= c;
    }
    bool inside = true;
    // Constraints mean g ≥ 0, so boundary points count as inside. Once one fails, the rest are not
    // evaluated.
    for (const RatPoly& g : constraints) inside = inside && g.eval(point).sign() >= 0;
    if (inside && p.eval(point).sign() < 0) return point;
  }
  return std::nullopt;
}

// Runs its stages in turn and stops at the first that settles the question: grid, diagonally
// dominant LP, descent, full Gram search, then multipliers. A Negative error carries an exact
// witness, while NoCertificate leaves the sign of p open.
std::expected<PositivityCertificate, SosOpError> decompose(
    const ExprPool& pool, ExprId target, std::span<const ExprId> vars,
    std::optional<std::uint32_t> basis_degree) {
  if (vars.empty())
    return std::unexpected(err(SosOpKind::InvalidInput, "at least one variable is required"));
  std::vector<std::string> names = names_of(vars, pool);
  auto conv = RatPoly::from_expr(target, vars, pool);
  if (!conv) return std::unexpected(err(SosOpKind::NotPolynomial, conv.error()));
  const RatPoly p = std::move(*conv);
  const std::size_t n = vars.size();
  // Constants are settled here because the stages below expect a p with at least one variable;
  // variables_in would return an empty list for a constant.
  if (auto c = p.constant_value()) {
    if (c->sign() < 0)
      return std::unexpected(
          err(SosOpKind::Negative,
              fmt::format("the target is the negative constant {}", c->to_string())));
    std::vector<WeightedSquare> sq;
    push_weighted_square(sq, *c, RatPoly::constant(n, one()));
    return finish(sos_certificate(
        vars, names, std::move(sq),
        {fmt::format("target is the non-negative constant {}", c->to_string())}, p, 0));
  }
  const std::uint32_t d = p.total_degree();
  // Comes before the parity test so that an odd-degree target can still get a witness. For p = x
  // the grid reaches x = -1 and reports Negative instead of NoCertificate.
  if (auto x = find_negative_point(p, {}, n))
    return std::unexpected(
        err(SosOpKind::Negative,
            fmt::format("p({}) = {} < 0", format_pairs(names, *x), p.eval(*x).to_string())));
  if (d % 2)
    return std::unexpected(err(
        SosOpKind::NoCertificate,
        fmt::format("total degree {} is odd, so p cannot be a sum of squares (no witness point was "
                    "found on the sampling grid, so this is a statement about the SOS question, "
                    "not a claim that p is negative)",
                    d)));
  // Squares over a degree-b basis reach degree 2b, so half the degree of p is the natural default:
  // x⁴ + 1 gets b = 2.
  const std::uint32_t b = basis_degree.value_or(d / 2);
  if (b > kMaxBasisDegree)
    return std::unexpected(
        err(SosOpKind::InvalidInput,
            "basis_degree above 12 is refused: the monomial basis (and the exact "
            "LP over it) grows too fast to be useful"));
  std::vector<std::string> log{
      fmt::format("searching the diagonally dominant cone over the degree-{} monomial basis", b)};
  const std::vector<std::size_t> used = variables_in(p);
  const bool narrow = used.size() < n;
  const RatPoly pu = narrow ? restrict_variables(p, used) : p;
  auto dd = gram_dd_search(pu, b);
  if (!dd) return std::unexpected(std::move(dd.error()));
  if (*dd) {
    // The squares were found over the reduced variable list, but the certificate's target p uses
    // all n, so they must be widened before finish compares the two.
    if (narrow) widen_squares(**dd, used, n);
    return finish(sos_certificate(vars, names, std::move(**dd), log, p, b));
  }
  // Before the floating searches, which take long to fail on a p that is
  // negative somewhere the grid missed.
  // (over the variables p has; the others are set to 0 in the witness)
  if (auto xu = descend_to_negative_point(pu)) {
    std::vector<BigRat> x(n);
    for (std::size_t k = 0; k < used.size(); ++k) x[used[k]] = std::move((*xu)[k]);
    // The variables left out of pu cannot change the value of p, so this can fail only if the
    // index mapping is broken. That is a program fault, not an answer for the caller.
    if (p.eval(x).sign() >= 0) throw InternalFault("sos: a widened witness is not negative");
    return std::unexpected(
        err(SosOpKind::Negative,
            fmt::format("p({}) = {} < 0", format_pairs(names, x), p.eval(x).to_string())));
  }
  log.push_back("diagonally dominant search failed; trying the full PSD Gram cone directly");
  if (auto full = gram_psd_search(pu, b)) {
    if (narrow) widen_squares(*full, used, n);
    log.push_back(
        "full PSD Gram search succeeded (p is SOS but its Gram matrix is not diagonally "
        "dominant)");
    return finish(sos_certificate(vars, names, std::move(*full), log, p, b));
  }

  // σ·p with σ = (Σxᵢ²)^N, searched the same way.
  const RatPoly base = RatPoly::sum_of_variable_squares(n);
  for (std::uint32_t N = 1; N <= 4; ++N) {
    const RatPoly s = RatPoly::mul(RatPoly::pow(base, N), p);
    const std::uint32_t ds = s.total_degree();
    if (ds % 2) continue;
    const std::uint32_t h = ds / 2;
    // With n = 3, h = 6 gives C(9, 6) = 84 monomials and fits, while h = 7 gives 120. Since h
    // grows with N, the loop ends at the first size that is too large.
    const auto m = binomial_capped(n, h, 90);
    if (!m) {
      log.push_back(fmt::format(
          "multiplier search: N={} would need a degree-{} basis (more than 90 monomials), over "
          "the search budget; stopping",
          N, h));
      break;
    }
    log.push_back(fmt::format(
        "multiplier search: trying σ = (Σxᵢ²)^{}, searching the diagonally dominant cone for σ·p "
        "over the degree-{} monomial basis ({} monomials)",
        N, h, *m));
    if (auto full = gram_psd_search(s, h)) {
      log.push_back(fmt::format("multiplier search succeeded at N={}", N));
      return finish(sos_certificate(vars, names, std::move(*full), log, p, h));
    }
    auto r = gram_dd_search(s, h);
    if (!r) {
      // The size comes from the multiplier and not from the caller's input, so this ends in the
      // NoCertificate answer below instead of an input error.
      if (r.error().kind == SosOpKind::InvalidInput) break;  // past the size caps: stop here
      return std::unexpected(std::move(r.error()));
    }
    if (*r) {
      log.push_back(fmt::format("multiplier search succeeded at N={}", N));
      return finish(sos_certificate(vars, names, std::move(**r), log, p, h));
    }
  }
  return std::unexpected(err(
      SosOpKind::NoCertificate,
      fmt::format("undecided, not a refutation — no diagonally dominant Gram matrix over the "
                  "degree-{} monomial basis reproduces p, and no Reznick multiplier (Σxᵢ²)^N up "
                  "to N={} made σ·p diagonally dominant either. None of this is a proof that p is "
                  "not SOS (with or without a multiplier), and still less that p is not "
                  "non-negative — only that no certificate of these shapes was found at this "
                  "size. Raise basis_degree, or fall back to vortanix.decide",
                  b, 4)));
}

// Looks for constants λ ≥ 0 with p equal to a weighted sum of products of at most level
// constraints, which makes p non-negative wherever they all are. With constraints x and 1 - x, the
// target x - x² is the single product {0, 1} with weight 1, found from level 2 on.
std::expected<PositivityCertificate, SosOpError> prove_nonneg(
    const ExprPool& pool, ExprId target, std::span<const ExprId> constraints,
    std::span<const ExprId> vars, std::optional<std::uint32_t> basis_degree, std::uint32_t level) {
  // Without constraints the task is a plain sum of squares, and level is ignored, even when out of
  // range. basis_degree matters only on this path.
  if (constraints.empty()) return decompose(pool, target, vars, basis_degree);
  if (vars.empty())
    return std::unexpected(err(SosOpKind::InvalidInput, "at least one variable is required"));
  if (level < 1 || level > 8)
    return std::unexpected(err(SosOpKind::InvalidInput, "level must be between 1 and 8"));
  std::vector<std::string> names = names_of(vars, pool);
  auto conv = RatPoly::from_expr(target, vars, pool);
  if (!conv) return std::unexpected(err(SosOpKind::NotPolynomial, conv.error()));
  const RatPoly p = std::move(*conv);
  std::vector<RatPoly> gs;
  for (ExprId g : constraints) {
    auto c = RatPoly::from_expr(g, vars, pool);
    if (!c) return std::unexpected(err(SosOpKind::NotPolynomial, c.error()));
    gs.push_back(std::move(*c));
  }
  const std::size_t n = vars.size();
  if (auto x = find_negative_point(p, gs, n))
    return std::unexpected(err(SosOpKind::Negative,
                               fmt::format("p({}) = {} < 0 at a point satisfying every constraint",
                                           format_pairs(names, *x), p.eval(*x).to_string())));
  // C(m + level, level) is exactly the number of lists constraint_products returns, so the cap
  // applies before they are built: 3 constraints at level 2 give C(5, 2) = 10.
  if (!binomial_capped(gs.size(), level, kMaxProducts))
    return std::unexpected(err(SosOpKind::InvalidInput,
                               fmt::format("{} constraints at level {} give more than {} products",
                                           gs.size(), level, kMaxProducts)));
  const auto products = constraint_products(gs.size(), level);
  std::vector<RatPoly> columns;
  for (const auto& a : products) {
    // Starting from 1 makes the empty list the constant column, which lets a positive constant
    // remain in the sum.
    RatPoly P = RatPoly::constant(n, one());
    for (std::uint64_t i : a) P = RatPoly::mul(P, gs[i]);
    columns.push_back(std::move(P));
  }
  auto x = solve_identity(columns, p, false, "Handelman search");
  if (!x) return std::unexpected(std::move(x.error()));
  if (!*x)
    return std::unexpected(
        err(SosOpKind::NoCertificate,
            fmt::format("undecided, not a refutation — no non-negative combination of constraint "
                        "products up to level {} reproduces the target. Raise level, or the claim "
                        "may need a Putinar-style certificate with SOS (not merely non-negative "
                        "constant) multipliers. Record this as unknown, not as a closed branch",
                        level)));
  PositivityCertificate c;
  c.variables.assign(vars.begin(), vars.end());
  c.variable_names = std::move(names);
  // The groups refer to constraints by position, so gs must be stored in the order in which the
  // products were formed.
  c.constraints = std::move(gs);
  for (std::size_t k = 0; k < products.size(); ++k) {
    if ((**x)[k].is_zero()) continue;
    // The weight is stored as λ·1², a square of the constant polynomial, so Handelman and
    // sum-of-squares certificates share one group layout.
    SquareGroup g{products[k], {}};
    push_weighted_square(g.squares, (**x)[k], RatPoly::constant(n, one()));
    c.groups.push_back(std::move(g));
  }
  c.log = {fmt::format("Handelman search over {} constraint products up to level {}",
                       products.size(), level)};
  c.target = p;
  // For this kind the degree field holds the product level, unlike in sos_certificate.
  c.degree = level;
  c.kind = CertificateKind::Handelman;
  return finish(std::move(c));
}

}  // namespace vortanix::sos
