// The certificate searches: a witness grid, the diagonally dominant Gram
// search (one exact LP), the Reznick multiplier, and Handelman products.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <type_traits>

#include "core/budget/budget.hpp"
#include "core/kernel/display.hpp"
#include "core/real/lp.hpp"
#include "core/real/sos.hpp"

namespace vortanix::sos {

namespace {

SosOpError err(SosOpKind k, std::string text) { return SosOpError(k, std::move(text)); }

const BigRat& one() {
  static const BigRat v(BigInt(1));
  return v;
}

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
  std::uint64_t r = 1;
  for (std::uint64_t i = 1; i <= d; ++i) {
    r = r * (n + i) / i;  // exact: r·(n+i) is divisible by i at each step
    if (r > cap) return std::nullopt;
  }
  return r;
}

std::expected<PositivityCertificate, SosOpError> finish(PositivityCertificate c) {
  if (auto bad = verify_certificate(c))
    return std::unexpected(err(SosOpKind::VerificationFailed, *bad));
  return c;
}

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

constexpr std::pair<int, int> kPairRatios[] = {{1, 1}, {1, 2}, {2, 1}, {1, 3}, {3, 1},
                                               {2, 3}, {3, 2}, {1, 4}, {4, 1}};

struct Direction {
  std::vector<std::pair<std::size_t, int>> entries;  // (basis index, coefficient)
};

// An LP over equality rows "Σ_g column_g[μ]·λ_g = p[μ]" for every monomial μ,
// refused past the tableau cap; nothing when infeasible.
std::expected<std::optional<std::vector<BigRat>>, SosOpError> solve_identity(
    const std::vector<RatPoly>& columns, const RatPoly& p, bool minimise_sum, const char* what) {
  std::set<Exponents> monomials;
  for (const auto& [e, c] : p.terms()) monomials.insert(e);
  for (const RatPoly& col : columns)
    for (const auto& [e, c] : col.terms()) monomials.insert(e);
  const std::uint64_t rows = monomials.size();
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
  if (minimise_sum) prog.objective.assign(columns.size(), one());
  lp::LpResult r = prog.solve();
  if (r.status != lp::LpStatus::Optimal) return std::optional<std::vector<BigRat>>{};
  return std::optional<std::vector<BigRat>>{std::move(r.x)};
}

std::expected<std::optional<std::vector<WeightedSquare>>, SosOpError> gram_dd_search(
    const RatPoly& p, std::uint32_t d) {
  const std::size_t n = p.n();
  if (!binomial_capped(n, d, kMaxBasis))
    return std::unexpected(
        err(SosOpKind::InvalidInput,
            fmt::format("the degree-{} monomial basis in {} variables has more than {} monomials",
                        d, n, kMaxBasis)));
  const std::vector<Exponents> basis = monomial_basis(n, d);
  const std::size_t m = basis.size();
  const std::uint64_t pairs = m * (m - 1) / 2;
  const bool full = 18 * pairs + m < 1201;
  std::vector<Direction> dirs;
  for (std::size_t i = 0; i < m; ++i) dirs.push_back({{{i, 1}}});
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = i + 1; j < m; ++j)
      for (const auto& [a, b] : kPairRatios) {
        dirs.push_back({{{i, a}, {j, b}}});
        dirs.push_back({{{i, a}, {j, -b}}});
        if (!full) break;
      }
  auto poly_of = [&](const Direction& g) {
    RatPoly q(n);
    for (const auto& [k, c] : g.entries) q.add_term(basis[k], BigRat(BigInt(c)));
    return q;
  };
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
  for (std::size_t g = 0; g < dirs.size(); ++g)
    if (!(**x)[g].is_zero()) push_weighted_square(out, (**x)[g], poly_of(dirs[g]));
  return std::optional<std::vector<WeightedSquare>>{std::move(out)};
}

// The exact LDLᵀ of a symmetric rational matrix: the weighted squares
// Σ D_k·(Σ_i L_ik·x^{b_i})² when it is positive semidefinite, else nothing.
std::optional<std::vector<WeightedSquare>> ldl_squares(std::vector<std::vector<BigRat>> q,
                                                       const std::vector<Exponents>& basis,
                                                       std::size_t n) {
  const std::size_t m = basis.size();
  std::vector<WeightedSquare> out;
  for (std::size_t k = 0; k < m; ++k) {
    budget::poll();
    const BigRat piv = q[k][k];
    if (piv.sign() < 0) return std::nullopt;
    if (piv.is_zero()) {
      for (std::size_t i = k + 1; i < m; ++i)
        if (!q[i][k].is_zero()) return std::nullopt;
      continue;
    }
    RatPoly col(n);
    col.add_term(basis[k], one());
    for (std::size_t i = k + 1; i < m; ++i) col.add_term(basis[i], q[i][k] / piv);
    for (std::size_t i = k + 1; i < m; ++i) {
      if (q[i][k].is_zero()) continue;
      const BigRat f = q[i][k] / piv;
      for (std::size_t j = k + 1; j < m; ++j)
        if (!q[k][j].is_zero()) q[i][j] -= f * q[k][j];
    }
    push_weighted_square(out, piv, std::move(col));
  }
  return out;
}

// The Gram matrices of p over a basis: Q with Σ_{b_i + b_j = μ} Q_ij = p_μ for
// every μ. Each entry belongs to the one group of its monomial μ, so the
// family is a product of independent affine constraints, one per group.
struct GramFamily {
  std::vector<Exponents> basis;
  std::vector<std::vector<std::pair<std::size_t, std::size_t>>> groups;  // i <= j
  std::vector<BigRat> rhs;
};

std::optional<GramFamily> gram_family(const RatPoly& p, std::uint32_t d) {
  GramFamily f;
  for (const Exponents& b : monomial_basis(p.n(), d)) {
    Exponents twice = b;
    for (std::uint32_t& e : twice) e *= 2;
    if (!p.coeff(twice).is_zero()) f.basis.push_back(b);
  }
  const std::size_t m = f.basis.size();
  if (m == 0 || m > kMaxBasis) return std::nullopt;
  std::map<Exponents, std::size_t> index;
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = i; j < m; ++j) {
      Exponents mu(p.n());
      for (std::size_t k = 0; k < mu.size(); ++k) mu[k] = f.basis[i][k] + f.basis[j][k];
      auto [it, fresh] = index.try_emplace(mu, f.groups.size());
      if (fresh) {
        f.groups.emplace_back();
        f.rhs.push_back(p.coeff(mu));
      }
      f.groups[it->second].emplace_back(i, j);
    }
  for (const auto& [e, c] : p.terms())
    if (!index.contains(e)) return std::nullopt;  // a monomial no entry produces
  return f;
}

// Projects a symmetric matrix onto the family: the nearest point in the
// Frobenius norm gives every entry of a group the same correction (an entry
// off the diagonal counts twice in the constraint and twice in the norm).
template <class T, class FromRat>
void project_onto(std::vector<std::vector<T>>& q, const GramFamily& f, FromRat from_rat) {
  for (std::size_t g = 0; g < f.groups.size(); ++g) {
    T sum{}, count{};
    for (const auto& [i, j] : f.groups[g]) {
      const T w = from_rat(i == j ? 1 : 2);
      sum += w * q[i][j];
      count += w;
    }
    const T step = (from_rat(f.rhs[g]) - sum) / count;
    for (const auto& [i, j] : f.groups[g]) {
      q[i][j] += step;
      q[j][i] = q[i][j];
    }
  }
}

// Eigenvalues and vectors of a symmetric matrix by cyclic Jacobi sweeps.
void jacobi(std::vector<std::vector<double>>& a, std::vector<std::vector<double>>& v) {
  const std::size_t m = a.size();
  v.assign(m, std::vector<double>(m, 0.0));
  for (std::size_t i = 0; i < m; ++i) v[i][i] = 1.0;
  for (int sweep = 0; sweep < 60; ++sweep) {
    budget::poll();
    double off = 0;
    for (std::size_t i = 0; i < m; ++i)
      for (std::size_t j = i + 1; j < m; ++j) off += a[i][j] * a[i][j];
    if (off < 1e-22) return;
    for (std::size_t p = 0; p < m; ++p)
      for (std::size_t r = p + 1; r < m; ++r) {
        if (std::abs(a[p][r]) < 1e-300) continue;
        const double theta = (a[r][r] - a[p][p]) / (2 * a[p][r]);
        const double t = (theta >= 0 ? 1 : -1) / (std::abs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1 / std::sqrt(t * t + 1), s = t * c;
        for (std::size_t k = 0; k < m; ++k) {
          const double akp = a[k][p], akr = a[k][r];
          a[k][p] = c * akp - s * akr;
          a[k][r] = s * akp + c * akr;
        }
        for (std::size_t k = 0; k < m; ++k) {
          const double apk = a[p][k], ark = a[r][k];
          a[p][k] = c * apk - s * ark;
          a[r][k] = s * apk + c * ark;
        }
        for (std::size_t k = 0; k < m; ++k) {
          const double vkp = v[k][p], vkr = v[k][r];
          v[k][p] = c * vkp - s * vkr;
          v[k][r] = s * vkp + c * vkr;
        }
      }
  }
}

// Past this basis size the floating search (cubic sweeps per round) is not tried.
constexpr std::size_t kMaxFloatingBasis = 40;

// A rational near x: the nearest multiple of 2^-24 (exact: the scaled,
// rounded double is an integer).
BigRat near_rational(double x) {
  auto r = BigRat::from_double(std::nearbyint(x * 16777216.0));
  if (!r) return BigRat();
  return *r / BigRat(BigInt(16777216L));
}

// A positive semidefinite member of the Gram family: first the even split of
// every coefficient, tried exactly; then alternating projections in double
// precision between the family and the matrices with eigenvalues at least a
// margin, whose iterate is rounded, projected back exactly, and tried by
// exact LDLᵀ. Floating point only proposes; the exact check decides.
std::optional<std::vector<WeightedSquare>> gram_psd_search(const RatPoly& p, std::uint32_t d) {
  const auto fam = gram_family(p, d);
  if (!fam) return std::nullopt;
  const std::size_t m = fam->basis.size();
  std::vector<std::vector<BigRat>> q(m, std::vector<BigRat>(m));
  for (std::size_t g = 0; g < fam->groups.size(); ++g) {
    BigRat weight;
    for (const auto& [i, j] : fam->groups[g]) weight += BigRat(BigInt(i == j ? 1 : 2));
    for (const auto& [i, j] : fam->groups[g]) q[i][j] = q[j][i] = fam->rhs[g] / weight;
  }
  if (auto sq = ldl_squares(q, fam->basis, p.n())) return sq;

  std::vector<std::vector<double>> x(m, std::vector<double>(m));
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = 0; j < m; ++j) x[i][j] = q[i][j].nearest_double();
  auto as_double = [](const auto& v) {
    if constexpr (std::is_same_v<std::decay_t<decltype(v)>, BigRat>)
      return v.nearest_double();
    else
      return static_cast<double>(v);
  };
  double scale = 0;
  for (const BigRat& r : fam->rhs) scale = std::max(scale, std::abs(r.nearest_double()));
  if (m > kMaxFloatingBasis) return std::nullopt;
  for (int round = 0; round < 400; ++round) {
    std::vector<std::vector<double>> a = x, v;
    jacobi(a, v);
    double lo = a[0][0];
    for (std::size_t i = 1; i < m; ++i) lo = std::min(lo, a[i][i]);
    // The margin shrinks as the rounds go by, for families whose interior is thin.
    const double margin = 1e-3 * scale * std::exp2(-round / 100.0);
    // Try the current iterate exactly once it is inside the cone.
    if (lo > 0) {
      std::vector<std::vector<BigRat>> r(m, std::vector<BigRat>(m));
      for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j < m; ++j)
          r[i][j] = near_rational(x[std::min(i, j)][std::max(i, j)]);
      project_onto(r, *fam, [](const auto& v) {
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, BigRat>)
          return v;
        else
          return BigRat(BigInt(v));
      });
      if (auto sq = ldl_squares(std::move(r), fam->basis, p.n())) return sq;
    }
    // Clip the spectrum at the margin, then return to the family.
    for (std::size_t i = 0; i < m; ++i)
      for (std::size_t j = 0; j < m; ++j) {
        double s = 0;
        for (std::size_t k = 0; k < m; ++k) s += v[i][k] * std::max(a[k][k], margin) * v[j][k];
        x[i][j] = s;
      }
    project_onto(x, *fam, as_double);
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

void push_weighted_square(std::vector<WeightedSquare>& squares, const BigRat& c, RatPoly q) {
  if (c.sign() > 0 && !q.is_zero()) squares.push_back({std::move(q), c});
}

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
  std::stable_sort(out.begin(), out.end(), [&](const Exponents& a, const Exponents& b) {
    const auto da = deg(a), db = deg(b);
    return da != db ? da < db : a < b;
  });
  return out;
}

std::vector<std::vector<std::uint64_t>> constraint_products(std::size_t m, std::uint32_t level) {
  std::vector<std::vector<std::uint64_t>> all{{}}, frontier{{}};
  for (std::uint32_t l = 0; l < level; ++l) {
    std::vector<std::vector<std::uint64_t>> next;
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
    if (total > 20000) return std::nullopt;
  }
  std::vector<BigRat> point(n);
  for (std::uint64_t e = 0; e < total; ++e) {
    budget::poll();
    std::uint64_t rest = e;
    for (std::size_t k = 0; k < n; ++k) {
      point[k] = table[rest % c];
      rest /= c;
    }
    bool inside = true;
    for (const RatPoly& g : constraints) inside = inside && g.eval(point).sign() >= 0;
    if (inside && p.eval(point).sign() < 0) return point;
  }
  return std::nullopt;
}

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
  const std::uint32_t b = basis_degree.value_or(d / 2);
  if (b > kMaxBasisDegree)
    return std::unexpected(
        err(SosOpKind::InvalidInput,
            "basis_degree above 12 is refused: the monomial basis (and the exact "
            "LP over it) grows too fast to be useful"));
  std::vector<std::string> log{
      fmt::format("searching the diagonally dominant cone over the degree-{} monomial basis", b)};
  auto dd = gram_dd_search(p, b);
  if (!dd) return std::unexpected(std::move(dd.error()));
  if (*dd) return finish(sos_certificate(vars, names, std::move(**dd), log, p, b));
  log.push_back("diagonally dominant search failed; trying the full PSD Gram cone directly");
  if (auto full = gram_psd_search(p, b)) {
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

std::expected<PositivityCertificate, SosOpError> prove_nonneg(
    const ExprPool& pool, ExprId target, std::span<const ExprId> constraints,
    std::span<const ExprId> vars, std::optional<std::uint32_t> basis_degree, std::uint32_t level) {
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
  if (!binomial_capped(gs.size(), level, kMaxProducts))
    return std::unexpected(err(SosOpKind::InvalidInput,
                               fmt::format("{} constraints at level {} give more than {} products",
                                           gs.size(), level, kMaxProducts)));
  const auto products = constraint_products(gs.size(), level);
  std::vector<RatPoly> columns;
  for (const auto& a : products) {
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
  c.constraints = std::move(gs);
  for (std::size_t k = 0; k < products.size(); ++k) {
    if ((**x)[k].is_zero()) continue;
    SquareGroup g{products[k], {}};
    push_weighted_square(g.squares, (**x)[k], RatPoly::constant(n, one()));
    c.groups.push_back(std::move(g));
  }
  c.log = {fmt::format("Handelman search over {} constraint products up to level {}",
                       products.size(), level)};
  c.target = p;
  c.degree = level;
  c.kind = CertificateKind::Handelman;
  return finish(std::move(c));
}

}  // namespace vortanix::sos
