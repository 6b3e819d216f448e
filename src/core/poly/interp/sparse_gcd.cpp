// The sparse modular gcd: images modulo word-size primes, each found by
// interpolating the coefficients (in the first variable) of the gcd of
// specialisations, scaled so that their leading coefficient is the gcd of the
// inputs' leading coefficients; images of a higher degree or a smaller
// support are dropped, and primes are added until the lifted candidate
// divides both inputs. Contents in the first variable are split off and
// handled by recursion on the remaining variables.
#include <gmp.h>

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "core/modular/modular.hpp"
#include "core/modular/prime.hpp"
#include "core/poly/interp/sparse_interp.hpp"

namespace vortanix::interp {
namespace {

using sparse_gcd_op_error::CrtFailed;
using sparse_gcd_op_error::Interpolation;

// Primes c * 2^32 + 1 below 2^62: p - 1 is smooth enough for the discrete
// logarithms of Ben-Or/Tiwari, and one prime carries about 61 bits.
// Every gcd, the recursive ones included, walks the same list from its
// start; the primes found are kept for the thread's later calls.
class PrimeStream {
 public:
  std::uint64_t next() {
    thread_local std::vector<std::uint64_t> found;
    thread_local std::uint64_t c = (std::uint64_t{1} << 30) - 1;
    while (i_ >= found.size()) {
      if (c <= 1) internal_fault("sparse_gcd: word-size primes exhausted");
      const std::uint64_t p = (c-- << 32) + 1;
      if (modular::is_prime_u64(p)) found.push_back(p);
    }
    return found[i_++];
  }

 private:
  std::size_t i_ = 0;
};

// A prime for the probabilistic coprimality tests: 2^61 - 1.
constexpr std::uint64_t kTestPrime = (std::uint64_t{1} << 61) - 1;

// Line nodes past which the coprimality test only scales the variables.
constexpr std::uint64_t kLineNodes = 4096;

std::uint64_t reduce(const BigInt& c, std::uint64_t p);

// f(r t + s) over F_q, q = kTestPrime, as a polynomial in t: its values at
// t = 0, 1, ..., nodes - 1 (nodes above its degree), then Newton's divided
// differences, whose denominators are 1, 2, ... on these nodes.
DensePolyFp line_image(const MultiPoly& f, std::span<const std::uint64_t> r,
                       std::span<const std::uint64_t> s, std::uint64_t nodes) {
  constexpr std::uint64_t q = kTestPrime;
  const Montgomery m(q);
  const std::size_t nv = r.size();
  std::vector<std::uint32_t> top(nv, 0);
  std::vector<std::uint64_t> coeff;
  std::vector<std::uint32_t> exps;  // nv per term
  coeff.reserve(f.terms().size());
  exps.reserve(f.terms().size() * nv);
  for (const auto& [e, c] : f.terms()) {
    coeff.push_back(reduce(c, q));
    for (std::size_t i = 0; i < nv; ++i) {
      const std::uint32_t k = i < e.size() ? e[i] : 0;
      exps.push_back(k);
      top[i] = std::max(top[i], k);
    }
  }
  std::vector<std::vector<std::uint64_t>> powers(nv);
  for (std::size_t i = 0; i < nv; ++i) powers[i].resize(std::size_t{top[i]} + 1);
  std::vector<std::uint64_t> c(nodes);
  for (std::uint64_t t = 0; t < nodes; ++t) {
    if ((t & 63) == 63) poll_budget();
    for (std::size_t i = 0; i < nv; ++i) {
      const std::uint64_t x = m.to_form(add_mod(s[i], mul_mod(r[i], t, q), q));
      auto& row = powers[i];
      row[0] = m.one();
      for (std::size_t k = 1; k < row.size(); ++k) row[k] = m.mul(row[k - 1], x);
    }
    std::uint64_t value = 0;
    for (std::size_t j = 0; j < coeff.size(); ++j) {
      std::uint64_t v = coeff[j];
      const std::uint32_t* e = exps.data() + j * nv;
      for (std::size_t i = 0; i < nv; ++i)
        if (e[i] != 0) v = m.mul(v, powers[i][e[i]]);
      value = add_mod(value, v, q);
    }
    c[t] = value;
  }
  const auto n = static_cast<std::size_t>(nodes);
  for (std::size_t k = 1; k < n; ++k) {
    const std::uint64_t inv = inv_mod(k, q);
    for (std::size_t j = n - 1; j >= k; --j) c[j] = mul_mod(sub_mod(c[j], c[j - 1], q), inv, q);
  }
  // Horner on the Newton form: u = u (t - j) + c[j].
  DensePolyFp u(n, 0);
  std::size_t len = 1;
  u[0] = c[n - 1];
  for (std::size_t j = n - 1; j-- > 0;) {
    for (std::size_t i = len; i > 0; --i) u[i] = sub_mod(u[i - 1], mul_mod(j, u[i], q), q);
    u[0] = sub_mod(c[j], mul_mod(j, u[0], q), q);
    ++len;
  }
  return normalized(std::move(u));
}

std::uint64_t reduce(const BigInt& c, std::uint64_t p) {
  const std::uint64_t r = mpz_fdiv_ui(c.raw(), p);
  return r;
}

MultiPolyFp reduce_poly(const MultiPoly& f, std::uint64_t p) {
  MultiPolyFp out(f.vars, p);
  for (const auto& [e, c] : f.terms())
    if (std::uint64_t r = reduce(c, p); r != 0) out.terms.emplace_hint(out.terms.end(), e, r);
  return out;
}

std::uint32_t deg0(const ExpVec& e) { return e.empty() ? 0 : e[0]; }

std::uint32_t degree_in(const MultiPoly& f, std::size_t var) {
  std::uint32_t d = 0;
  for (const auto& [e, c] : f.terms())
    if (var < e.size()) d = std::max(d, e[var]);
  return d;
}

void trim(ExpVec& e) {
  while (!e.empty() && e.back() == 0) e.pop_back();
}

// The polynomial in variables 1.. of the terms of degree k in variable 0,
// over the list without variable 0.
std::map<std::uint32_t, MultiPoly> coefficients(const MultiPoly& f) {
  std::vector<ExprId> rest(f.vars.begin() + (f.vars.empty() ? 0 : 1), f.vars.end());
  std::map<std::uint32_t, MultiPoly> out;
  for (const auto& [e, c] : f.terms()) {
    auto [it, fresh] = out.try_emplace(deg0(e), MultiPoly(rest, {}));
    ExpVec tail(e.begin() + (e.empty() ? 0 : 1), e.end());
    it->second.mutable_terms().emplace(std::move(tail), c);
  }
  return out;
}

// A polynomial over variables 1.. put back over the full list.
MultiPoly embed(const MultiPoly& c, const std::vector<ExprId>& vars) {
  MultiPoly out(vars, {});
  for (const auto& [e, v] : c.terms()) {
    ExpVec full;
    full.reserve(e.size() + 1);
    full.push_back(0);
    full.insert(full.end(), e.begin(), e.end());
    trim(full);
    out.mutable_terms().emplace(std::move(full), v);
  }
  return out;
}

MultiPoly positive(MultiPoly p) {
  if (!p.terms().empty() && p.terms().rbegin()->second.sign() < 0) return std::move(p).neg();
  return p;
}

MultiPoly one(const std::vector<ExprId>& vars) { return MultiPoly::constant_i64(vars, 1); }

// The gcd of primitive polynomials one of which is a term: the largest
// monomial dividing every term of both.
MultiPoly monomial_gcd(const MultiPoly& f, const MultiPoly& g) {
  ExpVec low = f.terms().begin()->first;
  for (const MultiPoly* p : {&f, &g})
    for (const auto& [e, c] : p->terms()) {
      if (low.size() > e.size()) low.resize(e.size());
      for (std::size_t i = 0; i < low.size(); ++i) low[i] = std::min(low[i], e[i]);
    }
  trim(low);
  MultiPoly out(f.vars, {});
  out.mutable_terms().emplace(std::move(low), BigInt(1));
  return out;
}

MultiPoly exact_quotient(const MultiPoly& a, const MultiPoly& b) {
  auto q = MultiPoly::exact_div_flint(a, b);
  if (!q) internal_fault("sparse_gcd: a divisor found by the gcd does not divide");
  return std::move(*q);
}

BigInt norm1(const MultiPoly& f) {
  BigInt s = 0;
  for (const auto& [e, c] : f.terms()) s += c.abs();
  return s;
}

// Mignotte-type bound 2^D * |f|_1 on the coefficients of a factor of f.
std::uint64_t bound_bits(const MultiPoly& f) { return f.total_degree() + norm1(f).bit_length(); }

class Gcd {
 public:
  Gcd(std::uint64_t t, std::uint32_t d, std::uint64_t seed)
      : term_bound_(t), degree_bound_(d), seed_(seed), rng_(seed ^ 0x9E3779B97F4A7C15ull) {
    if (rng_.state() == 0) rng_ = Xorshift64(0xDEADBEEFCAFEBABEull);
  }

  // Both nonzero and primitive over the integers.
  std::expected<MultiPoly, SparseGcdError> gcd(const MultiPoly& f, const MultiPoly& g) {
    poll_budget();
    const auto& vars = f.vars;
    if (f.as_constant() || g.as_constant()) return one(vars);
    if (f.term_count() == 1 || g.term_count() == 1) return monomial_gcd(f, g);
    if (degree_in(f, 0) == 0 && degree_in(g, 0) == 0) {
      auto r = gcd(coefficients(f).begin()->second, coefficients(g).begin()->second);
      if (!r) return r;
      return embed(*r, vars);
    }
    auto cf = content(f);
    if (!cf) return std::unexpected(cf.error());
    auto cg = content(g);
    if (!cg) return std::unexpected(cg.error());
    MultiPoly fp = cf->as_constant() ? f : exact_quotient(f, embed(*cf, vars));
    MultiPoly gp = cg->as_constant() ? g : exact_quotient(g, embed(*cg, vars));
    auto c = cf->as_constant() || cg->as_constant() ? one(cf->vars) : gcd(*cf, *cg);
    if (!c) return c;
    MultiPoly cc = embed(*c, vars);
    if (degree_in(fp, 0) == 0 || degree_in(gp, 0) == 0) return cc;
    auto pg = primitive_gcd(fp, gp);
    if (!pg) return pg;
    if (cc.as_constant()) return pg;
    auto prod = MultiPoly::mul(std::move(cc), std::move(*pg));
    if (!prod) internal_fault("sparse_gcd: exponent overflow in a divisor of the inputs");
    return std::move(*prod);
  }

 private:
  // True when the polynomials (over the same list) have no common factor
  // other than constants, with a one-sided error: the restriction to a
  // random line x = r t + s maps a common factor h to h(r t + s), constant
  // only when h's top form vanishes at r. The offset s matters: without it
  // every image of polynomials without constant terms shares the factor t.
  bool coprime_by_test(std::span<const MultiPoly* const> polys) {
    const std::size_t nv = polys.front()->vars.size();
    std::uint64_t nodes = 1;
    for (const MultiPoly* p : polys) nodes = std::max<std::uint64_t>(nodes, p->total_degree() + 1);
    if (nodes > kLineNodes) return coprime_by_scaling(polys);
    std::vector<std::uint64_t> r(nv), s(nv);
    for (std::size_t i = 0; i < nv; ++i) {
      r[i] = rng_.nonzero(kTestPrime);
      s[i] = rng_.residue(kTestPrime);
    }
    DensePolyFp acc{0};
    for (const MultiPoly* p : polys) {
      acc = poly_gcd(std::move(acc), line_image(*p, r, s, p->total_degree() + 1), kTestPrime);
      if (degree(acc) == 0) return true;
    }
    return false;
  }

  // The test on x = r t alone, for degrees past the node cap: cheaper, but
  // polynomials without constant terms all fail it (they share t), which only
  // costs the full gcd.
  bool coprime_by_scaling(std::span<const MultiPoly* const> polys) {
    std::vector<std::uint64_t> r(polys.front()->vars.size());
    for (auto& x : r) x = rng_.nonzero(kTestPrime);
    DensePolyFp acc{0};
    for (const MultiPoly* p : polys) {
      DensePolyFp u;
      for (const auto& [e, c] : p->terms()) {
        std::uint64_t v = reduce(c, kTestPrime);
        std::size_t d = 0;
        for (std::size_t i = 0; i < e.size(); ++i) {
          v = mul_mod(v, pow_mod(r[i], e[i], kTestPrime), kTestPrime);
          d += e[i];
        }
        if (u.size() <= d) u.resize(d + 1, 0);
        u[d] = add_mod(u[d], v, kTestPrime);
      }
      acc = poly_gcd(std::move(acc), std::move(u), kTestPrime);
      if (degree(acc) == 0) return true;
    }
    return false;
  }

  // The content in variable 0 (over variables 1..), primitive with a
  // positive leading coefficient.
  std::expected<MultiPoly, SparseGcdError> content(const MultiPoly& f) {
    auto coeffs = coefficients(f);
    std::vector<const MultiPoly*> list;
    for (const auto& [k, c] : coeffs) list.push_back(&c);
    const MultiPoly unit = one(list.front()->vars);
    if (list.size() > 1 && coprime_by_test(list)) return unit;
    MultiPoly acc = positive(list.front()->primitive_part());
    for (std::size_t i = 1; i < list.size() && !acc.as_constant(); ++i) {
      auto r = gcd(acc, list[i]->primitive_part());
      if (!r) return r;
      acc = std::move(*r);
    }
    if (acc.as_constant()) return unit;
    return acc;
  }

  // gcd of the leading coefficients in variable 0, with integer content.
  std::expected<MultiPoly, SparseGcdError> leading_gcd(const MultiPoly& lf, const MultiPoly& lg) {
    const BigInt ci = BigInt::gcd(lf.integer_content(), lg.integer_content());
    const MultiPoly* pair[] = {&lf, &lg};
    MultiPoly prim = one(lf.vars);
    if (!lf.as_constant() && !lg.as_constant() && !coprime_by_test(pair)) {
      auto r = gcd(lf.primitive_part(), lg.primitive_part());
      if (!r) return r;
      prim = std::move(*r);
    }
    for (auto& [e, c] : prim.mutable_terms()) c *= ci;
    return prim;
  }

  // f, g primitive in variable 0, both of positive degree in it.
  std::expected<MultiPoly, SparseGcdError> primitive_gcd(const MultiPoly& f, const MultiPoly& g);

  std::uint64_t term_bound_;
  std::uint32_t degree_bound_;
  std::uint64_t seed_;
  Xorshift64 rng_;
};

struct Image {
  std::uint64_t prime;
  std::map<ExpVec, std::uint64_t> terms;
};

std::expected<MultiPoly, SparseGcdError> Gcd::primitive_gcd(const MultiPoly& f,
                                                            const MultiPoly& g) {
  const std::vector<ExprId>& vars = f.vars;
  const std::size_t n = vars.size();
  const std::uint32_t df = degree_in(f, 0), dg = degree_in(g, 0);
  auto lf = coefficients(f).rbegin()->second;
  auto lg = coefficients(g).rbegin()->second;
  auto gamma = leading_gcd(lf, lg);
  if (!gamma) return std::unexpected(gamma.error());
  std::uint32_t tail_degree = 0;
  for (std::size_t i = 1; i < n; ++i)
    tail_degree = std::max(tail_degree, std::min(degree_in(f, i), degree_in(g, i)));
  const std::uint32_t dbound = std::min(degree_bound_, tail_degree);
  const std::vector<ExprId> tail_vars(vars.begin() + 1, vars.end());
  // Primes past the size bound of the scaled gcd before giving up.
  const std::uint64_t limit_bits =
      std::min(bound_bits(f), bound_bits(g)) + norm1(*gamma).bit_length() + 64;
  std::uint64_t d_min = std::min(df, dg);
  std::vector<Image> images;
  std::map<ExpVec, BigInt> lifted;  // residues modulo `modulus`, in [0, modulus)
  BigInt modulus = 1;
  const MultiPoly gamma_full = embed(*gamma, vars);
  int past_limit = 0;
  // Unlucky primes and evaluation points are rare: a run of this many
  // rejected primes means the inputs defeat the method.
  int rejected = 0;
  PrimeStream primes;
  for (;; ++rejected) {
    poll_budget();
    if (rejected > 256) return std::unexpected(CrtFailed{"no lucky prime found"});
    const std::uint64_t q = primes.next();
    const MultiPolyFp fq = reduce_poly(f, q), gq = reduce_poly(g, q);
    const MultiPolyFp lq = reduce_poly(gamma_full, q);
    // A prime that lowers the degree in variable 0 or kills gamma is unlucky.
    auto top = [&](const MultiPolyFp& p) {
      std::uint32_t d = 0;
      for (const auto& [e, c] : p.terms) d = std::max(d, deg0(e));
      return d;
    };
    if (lq.terms.empty() || top(fq) != df || top(gq) != dg) continue;
    Xorshift64 rng((q * 11400714819323198485ull) ^ (q + seed_));
    if (rng.state() == 0) rng = Xorshift64(0xDEADBEEFCAFEBABEull);
    // Specialised gcd, scaled to leading coefficient gamma(beta); memoised
    // since the coefficient interpolations share their points.
    std::unordered_map<std::string, DensePolyFp> memo;
    const TailEvaluator eval_f(fq), eval_g(gq), eval_l(lq);
    DensePolyFp uf, ug, ul;
    auto image_at = [&](std::span<const std::uint64_t> beta) -> const DensePolyFp& {
      std::string key(reinterpret_cast<const char*>(beta.data()), beta.size_bytes());
      auto it = memo.find(key);
      if (it != memo.end()) return it->second;
      eval_f(beta, uf);
      eval_g(beta, ug);
      DensePolyFp u = poly_gcd(uf, ug, q);
      // gamma as a polynomial over the full list, constant in variable 0.
      eval_l(beta, ul);
      const std::uint64_t s = ul[0];
      for (auto& c : u) c = mul_mod(c, s, q);
      return memo.emplace(std::move(key), std::move(u)).first->second;
    };
    std::vector<std::uint64_t> beta(n - 1);
    for (auto& b : beta) b = rng.nonzero(q);
    const std::int64_t d = degree(image_at(beta));
    if (d < 0 || static_cast<std::uint64_t>(d) > d_min) continue;
    rejected = 0;
    if (static_cast<std::uint64_t>(d) < d_min) {
      d_min = static_cast<std::uint64_t>(d);
      images.clear();
      lifted.clear();
      modulus = 1;
    }
    if (d_min == 0) return one(vars);  // coprime in variable 0
    Image img{q, {}};
    if (n == 1) {
      const DensePolyFp& u = image_at(beta);
      for (std::size_t k = 0; k < u.size(); ++k)
        if (u[k] != 0) img.terms[k == 0 ? ExpVec{} : ExpVec{static_cast<std::uint32_t>(k)}] = u[k];
    } else {
      for (std::uint32_t k = 0; k <= d_min; ++k) {
        const PointOracle oracle = [&](std::span<const std::uint64_t> point) -> std::uint64_t {
          const DensePolyFp& u = image_at(point);
          return degree(u) == static_cast<std::int64_t>(d_min) ? u[k] : 0;
        };
        if (term_bound_ > q / 2) {
          using sparse_interp_op_error::PrimeTooSmall;
          return std::unexpected(
              Interpolation{PrimeTooSmall{q, term_bound_, twice_saturated(term_bound_)}});
        }
        auto pk = zippel_checked(oracle, tail_vars, term_bound_, dbound, q, seed_ + q + 1);
        if (!pk) return std::unexpected(Interpolation{pk.error()});
        for (const auto& [e, c] : pk->terms) {
          ExpVec full;
          full.push_back(k);
          full.insert(full.end(), e.begin(), e.end());
          trim(full);
          img.terms.emplace(std::move(full), c);
        }
      }
    }
    // Images must share one support; a strictly larger one replaces the rest
    // (a coefficient vanished modulo the earlier primes).
    if (!images.empty()) {
      const auto& ref = images.front().terms;
      auto same = ref.size() == img.terms.size() &&
                  std::equal(ref.begin(), ref.end(), img.terms.begin(),
                             [](const auto& a, const auto& b) { return a.first == b.first; });
      if (!same) {
        const bool larger =
            std::includes(img.terms.begin(), img.terms.end(), ref.begin(), ref.end(),
                          [](const auto& a, const auto& b) { return a.first < b.first; });
        if (!larger) continue;
        images.clear();
        lifted.clear();
        modulus = 1;
      }
    }
    // Incremental Chinese remaindering of every coefficient.
    const BigInt qb = BigInt(static_cast<unsigned long>(q));
    const std::uint64_t inv = modular::crt_inverse(modulus, q);
    for (const auto& [e, r] : img.terms) modular::crt_step(lifted[e], modulus, r, q, inv);
    modulus *= qb;
    images.push_back(std::move(img));
    // The symmetric representatives, primitive, leading coefficient positive.
    MultiPoly cand(vars, {});
    BigInt half = modulus.tdiv(BigInt(2));
    for (const auto& [e, x] : lifted) {
      BigInt v = x > half ? x - modulus : x;
      if (!v.is_zero()) cand.mutable_terms().emplace(e, std::move(v));
    }
    if (!cand.is_zero()) {
      cand = positive(cand.primitive_part());
      auto divides = [&](const MultiPoly& h) {
        return MultiPoly::exact_div_flint(f, h).has_value() &&
               MultiPoly::exact_div_flint(g, h).has_value();
      };
      if (divides(cand)) return cand;
      // gamma may exceed the leading coefficient of the gcd by a factor
      // over variables 1..: split off the content.
      if (n > 1 && !gamma->as_constant()) {
        auto c = content(cand);
        if (!c) return c;
        if (!c->as_constant()) {
          MultiPoly prim = positive(exact_quotient(cand, embed(*c, vars)).primitive_part());
          if (divides(prim)) return prim;
        }
      }
    }
    if (modulus.bit_length() > limit_bits && ++past_limit > 16)
      return std::unexpected(CrtFailed{"no lifted candidate divides both inputs"});
  }
}

}  // namespace

std::expected<MultiPoly, SparseGcdError> sparse_gcd(const MultiPoly& f, const MultiPoly& g,
                                                    std::uint64_t term_bound,
                                                    std::uint32_t degree_bound,
                                                    std::uint64_t seed) {
  if (!MultiPoly::same_vars(f.vars, g.vars))
    return std::unexpected(sparse_gcd_op_error::IncompatibleVariables{});
  if (f.is_zero()) return g;
  if (g.is_zero()) return f;
  if (f.vars.empty()) return one(f.vars);
  Gcd engine(term_bound, degree_bound, seed);
  auto r = engine.gcd(f.primitive_part(), g.primitive_part());
  if (!r) return r;
  MultiPoly out = positive(std::move(*r));
  out.vars = f.vars;
  return out;
}

}  // namespace vortanix::interp
