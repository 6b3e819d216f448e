/*
 * Rebuilds a sparse polynomial over F_p from oracle values, one variable at a time. An attempt
 * draws a random nonzero anchor, interpolates in the first variable, then lifts the support to
 * each further variable by solving one linear system for the coefficients at a row of nodes and
 * interpolating those densely. The result is compared with the oracle at fresh random points, and
 * a failed step or comparison starts a new attempt. Attempts share the generator and the primitive
 * root, so a retry sees new random values but does not search for the root again.
 */
#include <map>
#include <unordered_set>

#include "core/modular/prime.hpp"
#include "core/poly/interp/sparse_interp.hpp"

namespace vortanix::interp {
namespace {

using Support = std::map<std::vector<std::uint32_t>, std::uint64_t>;
using sparse_interp_op_error::SingularVandermonde;

// Gauss-Jordan on a square system with many right-hand sides: row j of
// `rhs` holds equation j's right side for each system; replaced by the
// solutions, row i for unknown i. False when singular.
bool solve_many(std::vector<std::vector<std::uint64_t>> a,
                std::vector<std::vector<std::uint64_t>>& rhs, std::uint64_t p) {
  const std::size_t n = a.size();
  WorkPoll poll;
  for (std::size_t c = 0; c < n; ++c) {
    // The arithmetic is exact, so the first nonzero entry is as good a pivot as a larger one.
    std::size_t r = c;
    while (r < n && a[r][c] == 0) ++r;
    if (r == n) return false;
    std::swap(a[r], a[c]);
    // The right sides move with their equations; the order of the unknowns stays as it was.
    std::swap(rhs[r], rhs[c]);
    const std::uint64_t inv = inv_mod(a[c][c], p);
    for (std::size_t k = c; k < n; ++k) a[c][k] = mul_mod(a[c][k], inv, p);
    for (auto& x : rhs[c]) x = mul_mod(x, inv, p);
    // Rows above the pivot are cleared too, so no back substitution follows.
    for (std::size_t j = 0; j < n; ++j) {
      poll(1);
      if (j == c || a[j][c] == 0) continue;
      poll(n - c + rhs[j].size());
      // Copied first, because the loop below sets a[j][c] to 0 in its first step.
      const std::uint64_t f = a[j][c];
      for (std::size_t k = c; k < n; ++k) a[j][k] = sub_mod(a[j][k], mul_mod(f, a[c][k], p), p);
      for (std::size_t m = 0; m < rhs[j].size(); ++m)
        rhs[j][m] = sub_mod(rhs[j][m], mul_mod(f, rhs[c][m], p), p);
    }
  }
  return true;
}

// One try at the interpolation. The omega and rng references belong to the caller and outlive the
// try, while the point buffer is its own.
struct Attempt {
  const PointOracle& oracle;
  std::size_t n;
  std::uint64_t term_bound;
  std::uint32_t degree_bound;
  std::uint64_t p;
  std::uint64_t& omega;  // 0 until Ben-Or/Tiwari first needs it
  Xorshift64& rng;
  std::vector<std::uint64_t> point;  // reused for every call

  // The caller fills the point first. The answer is reduced below p, so it can be compared
  // directly with other residues.
  std::uint64_t ask() {
    poll_budget();
    return oracle(point) % p;
  }

  // The first variable, the others held at the anchor.
  std::expected<Support, SparseInterpError> first_variable() {
    Support support;
    // Takes the sparse method when the degree bound is the larger one: T = 3 and D = 100 need 6
    // interpolation values instead of 101, whereas T = 10 and D = 8 need just 9 dense ones.
    if (degree_bound > term_bound) {
      const UnivariateOracle uni = [&](std::uint64_t x) {
        point[0] = x;
        return ask();
      };
      if (omega == 0) omega = primitive_root(p);
      auto terms = ben_or_tiwari(uni, term_bound, p, omega, rng);
      if (!terms) return std::unexpected(terms.error());
      for (const SparseTermFp& t : *terms)
        if (t.coeff % p != 0) support[{t.exponent}] = t.coeff % p;
      return support;
    }
    std::vector<std::uint64_t> values;
    values.reserve(std::size_t{degree_bound} + 1);
    // On this path D <= T and 2T < p, so the nodes 1 to D + 1 are distinct and below p.
    for (std::uint64_t x = 1; x <= std::uint64_t{degree_bound} + 1; ++x) {
      point[0] = x % p;
      values.push_back(ask());
    }
    for (const SparseTermFp& t : interpolate_dense(values, p)) support[{t.exponent}] = t.coeff;
    return support;
  }

  // Monomial values of the support at alpha: nonzero and pairwise distinct.
  std::optional<std::vector<std::uint64_t>> monomial_values(
      const Support& support, const std::vector<std::uint64_t>& alpha) {
    std::vector<std::uint64_t> mu;
    mu.reserve(support.size());
    std::unordered_set<std::uint64_t> seen;
    WorkPoll poll;
    for (const auto& [e, c] : support) {
      poll(64 * e.size() + 1);
      std::uint64_t v = 1;
      for (std::size_t l = 0; l < e.size(); ++l) v = mul_mod(v, pow_mod(alpha[l], e[l], p), p);
      // Equal values would give the system two equal columns. At alpha = (2, 4) both x^2 and y are
      // 4, so that alpha is refused and the caller draws another.
      if (v == 0 || !seen.insert(v).second) return std::nullopt;
      mu.push_back(v);
    }
    return mu;
  }

  // Adds variable k (0-based) to a support over variables 0..k-1.
  std::expected<Support, SparseInterpError> add_variable(const Support& support, std::size_t k) {
    const std::size_t t = support.size();
    // Setting later variables to constants can merge terms but not create new ones, so a support
    // above T shows that an earlier step went wrong.
    if (t > term_bound) return std::unexpected(SingularVandermonde{});
    std::vector<std::uint64_t> alpha(k);
    std::optional<std::vector<std::uint64_t>> mu;
    for (int draw = 0; draw < 16 && !mu; ++draw) {
      for (auto& a : alpha) a = rng.nonzero(p);
      mu = monomial_values(support, alpha);
    }
    if (!mu) return std::unexpected(SingularVandermonde{});
    check_alloc(static_cast<std::uint64_t>(t) * t);
    std::vector<std::vector<std::uint64_t>> r(t, std::vector<std::uint64_t>(t));
    std::vector<std::vector<std::uint64_t>> prefix(t, std::vector<std::uint64_t>(k));
    WorkPoll poll;
    // At the point alpha^(j+1), taken coordinate by coordinate, a monomial with value mu at alpha
    // has value mu^(j+1). Distinct nonzero mu therefore make the matrix invertible.
    for (std::size_t j = 0; j < t; ++j) {
      poll(64 * (t + k));  // a power costs up to 64 products
      for (std::size_t i = 0; i < t; ++i) r[j][i] = pow_mod((*mu)[i], j + 1, p);
      for (std::size_t l = 0; l < k; ++l) prefix[j][l] = pow_mod(alpha[l], j + 1, p);
    }
    // Widened before adding, so the largest 32-bit degree bound does not wrap to 0.
    const std::uint64_t nodes = std::uint64_t{degree_bound} + 1;
    check_alloc(nodes * t);
    // One right-hand side per node, all solved in a single elimination.
    std::vector<std::vector<std::uint64_t>> values(t, std::vector<std::uint64_t>(nodes));
    for (std::uint64_t v = 1; v <= nodes; ++v) {
      for (std::size_t j = 0; j < t; ++j) {
        std::copy(prefix[j].begin(), prefix[j].end(), point.begin());
        // Coordinates after k still hold the anchor. The matrix does not depend on v, which lets
        // all nodes share it.
        point[k] = v % p;
        values[j][v - 1] = ask();
      }
    }
    // Afterwards values[i][v - 1] is the coefficient of the i-th monomial at x_k = v.
    if (!solve_many(std::move(r), values, p)) return std::unexpected(SingularVandermonde{});
    Support next;
    std::size_t i = 0;
    for (const auto& [m, c] : support) {
      // The counter i follows the map order in which mu was built. For the monomial x, the values
      // 4, 5, 6 at y = 1, 2, 3 give y + 3, so the keys (1, 1) and (1, 0) get the coefficients 1
      // and 3.
      for (const SparseTermFp& term : interpolate_dense(values[i], p)) {
        auto e = m;
        e.push_back(term.exponent);
        next[std::move(e)] = term.coeff;
      }
      ++i;
    }
    return next;
  }

  // Guards against an unlucky anchor that hid some terms. An empty support evaluates to 0 and is
  // compared like any other; the point buffer is overwritten.
  bool agrees(const Support& support) {
    for (int check = 0; check < 6; ++check) {
      for (auto& x : point) x = rng.nonzero(p);
      std::uint64_t value = 0;
      WorkPoll poll;
      for (const auto& [e, c] : support) {
        poll(64 * e.size() + 1);
        std::uint64_t term = c % p;
        for (std::size_t l = 0; l < e.size(); ++l)
          if (e[l] != 0) term = mul_mod(term, pow_mod(point[l], e[l], p), p);
        value = add_mod(value, term, p);
      }
      if (value != ask()) return false;
    }
    return true;
  }

  std::expected<Support, SparseInterpError> run() {
    Support support;
    if (n == 0) {
      if (std::uint64_t v = ask(); v != 0) support[{}] = v;
    } else {
      for (auto& a : point) a = rng.nonzero(p);
      auto first = first_variable();
      if (!first) return first;
      support = std::move(*first);
      // An empty support ends the loop early, and agrees decides whether the polynomial really is
      // zero. With the anchor y = 3, x(y - 3) looks like zero here.
      for (std::size_t k = 1; k < n && !support.empty(); ++k) {
        // The anchor holds the variables after k; the loop overwrites 0..k.
        auto next = add_variable(support, k);
        if (!next) return next;
        support = std::move(*next);
      }
    }
    // The check draws fresh points; the anchor is no longer needed.
    if (!agrees(support)) return std::unexpected(SingularVandermonde{});
    return support;
  }
};

}  // namespace

std::expected<MultiPolyFp, SparseInterpError> zippel_interp(const PointOracle& oracle,
                                                            std::vector<ExprId> vars,
                                                            std::uint64_t term_bound,
                                                            std::uint32_t degree_bound,
                                                            std::uint64_t p, std::uint64_t seed) {
  using namespace sparse_interp_op_error;
  if (!modular::is_prime_u64(p)) return std::unexpected(InvalidPrime{p});
  // The first test keeps the doubling from wrapping: T = 2^63 would double to 0 and pass the
  // second.
  if (term_bound >= (std::uint64_t{1} << 63) || 2 * term_bound >= p)
    return std::unexpected(PrimeTooSmall{p, term_bound, twice_saturated(term_bound)});
  return zippel_checked(oracle, std::move(vars), term_bound, degree_bound, p, seed);
}

std::expected<MultiPolyFp, SparseInterpError> zippel_checked(const PointOracle& oracle,
                                                             std::vector<ExprId> vars,
                                                             std::uint64_t term_bound,
                                                             std::uint32_t degree_bound,
                                                             std::uint64_t p, std::uint64_t seed) {
  using namespace sparse_interp_op_error;
  std::uint64_t omega = 0;
  // An xorshift generator started at 0 would stay at 0.
  Xorshift64 rng(seed != 0 ? seed : 0xDEADBEEFCAFEBABEull);
  std::expected<Support, SparseInterpError> last = std::unexpected(SingularVandermonde{});
  for (int attempt = 0; attempt < 6; ++attempt) {
    Attempt a{oracle, vars.size(), term_bound, degree_bound,
              p,      omega,       rng,        std::vector<std::uint64_t>(vars.size())};
    last = a.run();
    if (last) break;
  }
  if (!last) return std::unexpected(last.error());
  MultiPolyFp out(std::move(vars), p);
  for (auto& [e, c] : *last) {
    if (c == 0) continue;
    // Keys from run all have one entry per variable, so distinct keys remain distinct once
    // trailing zeros go: (2, 0, 0) becomes (2), and the constant's key becomes empty.
    auto trimmed = e;
    while (!trimmed.empty() && trimmed.back() == 0) trimmed.pop_back();
    out.terms.emplace(std::move(trimmed), c);
  }
  return out;
}

}  // namespace vortanix::interp
