// The steps of FLINT's integer factorisation (fmpz_poly_factor and its
// Zassenhaus and van Hoeij stages), in FLINT's order with FLINT's kernels,
// so that every result and its order stay FLINT's; only the loops are ours,
// polled between kernel calls. Modular factorisations of large degree split
// into a distinct-degree loop one Frobenius power at a time and FLINT's
// equal-degree splitting per part, which is what nmod_poly_factor does for
// a squarefree input.
#include "core/flint/poly_factor.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "core/flint/thread.hpp"
#include "core/kernel/fault.hpp"
// FLINT last: its macros must not reach the headers above.
#include <flint/fmpz_lll.h>
#include <flint/fmpz_poly_factor.h>
#include <flint/nmod_poly_factor.h>

#include "core/flint/raw.hpp"

namespace vortanix {

using flint::raw;

namespace {

struct Fz {
  fmpz_t v;
  Fz() { fmpz_init(v); }
  ~Fz() { fmpz_clear(v); }
  Fz(const Fz&) = delete;
  Fz& operator=(const Fz&) = delete;
};

struct ZFac {
  fmpz_poly_factor_t f;
  ZFac() { fmpz_poly_factor_init(f); }
  ~ZFac() { fmpz_poly_factor_clear(f); }
  ZFac(const ZFac&) = delete;
  ZFac& operator=(const ZFac&) = delete;
};

struct NFac {
  nmod_poly_factor_t f;
  NFac() { nmod_poly_factor_init(f); }
  ~NFac() { nmod_poly_factor_clear(f); }
  NFac(const NFac&) = delete;
  NFac& operator=(const NFac&) = delete;
};

struct NPoly {
  nmod_poly_t p;
  explicit NPoly(ulong n) { nmod_poly_init(p, n); }
  ~NPoly() { nmod_poly_clear(p); }
  NPoly(const NPoly&) = delete;
  NPoly& operator=(const NPoly&) = delete;
};

struct ZPoly {
  fmpz_poly_t p;
  ZPoly() { fmpz_poly_init(p); }
  ~ZPoly() { fmpz_poly_clear(p); }
  ZPoly(const ZPoly&) = delete;
  ZPoly& operator=(const ZPoly&) = delete;
};

struct ZMat {
  fmpz_mat_t m;
  ZMat(slong r, slong c) { fmpz_mat_init(m, r, c); }
  ~ZMat() { fmpz_mat_clear(m); }
  ZMat(const ZMat&) = delete;
  ZMat& operator=(const ZMat&) = delete;
};

struct Prune {
  zassenhaus_prune_t z;
  Prune() { zassenhaus_prune_init(z); }
  ~Prune() { zassenhaus_prune_clear(z); }
  Prune(const Prune&) = delete;
  Prune& operator=(const Prune&) = delete;
};

// The Hensel tree of r local factors: 2r - 2 nodes with their cofactors.
struct Tree {
  std::vector<slong> link;
  std::vector<fmpz_poly_struct> v, w;
  explicit Tree(slong r)
      : link(static_cast<std::size_t>(2 * r - 2)),
        v(static_cast<std::size_t>(2 * r - 2)),
        w(static_cast<std::size_t>(2 * r - 2)) {
    for (std::size_t i = 0; i < v.size(); ++i) {
      fmpz_poly_init(&v[i]);
      fmpz_poly_init(&w[i]);
    }
  }
  ~Tree() {
    for (std::size_t i = 0; i < v.size(); ++i) {
      fmpz_poly_clear(&v[i]);
      fmpz_poly_clear(&w[i]);
    }
  }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
  fmpz_poly_t* vs() { return reinterpret_cast<fmpz_poly_t*>(v.data()); }
  fmpz_poly_t* ws() { return reinterpret_cast<fmpz_poly_t*>(w.data()); }
};

// Modular factorisations from this degree on run in polled steps; below it
// one nmod_poly_factor call takes under about 50 ms (degree 512: 20-40 ms,
// 1024: about 0.1 s, 2048: 0.5-0.8 s), and the polled distinct-degree loop
// is several times slower than FLINT's baby-step giant-step one.
constexpr slong kSteppedLocalDegree = 768;
// Subsets tried between polls in the Zassenhaus recombination.
constexpr slong kSubsetsPerPoll = 32;
// The knapsack LLL runs on a helper thread from this many local factors, or
// once a call of the run took this long: smaller calls take milliseconds, and
// a thread and a copy of the lattice would cost more than they save.
constexpr slong kHelperLatticeRows = 40;
constexpr std::uint64_t kHelperLllNs = 20'000'000;

class Factorer {
 public:
  explicit Factorer(FactorPoll poll) : poll_(poll) {}

  // nmod_poly_factor(out, t) for t squarefree of full degree.
  void local_factor(nmod_poly_factor_t out, const nmod_poly_t t);

  void poll(std::uint64_t need_ns = 0) const {
    if (poll_ != nullptr) poll_(need_ns);
  }

  // fmpz_poly_factor_deflation.
  void factor(fmpz_poly_factor_t fac, const fmpz_poly_t G, bool deflation);
  // _fmpz_poly_factor_zassenhaus with use_van_hoeij set.
  void zassenhaus(fmpz_poly_factor_t final_fac, slong exp, const fmpz_poly_t f, slong cutoff);

 private:
  using Parts = std::vector<std::pair<slong, std::unique_ptr<NPoly>>>;
  void kaltofen_shoup(nmod_poly_factor_t out, const nmod_poly_t t);
  void distinct_degree(Parts& parts, const nmod_poly_t f);
  slong start_lift(fmpz_poly_factor_t lifted, Tree& tree, const fmpz_poly_t f,
                   const nmod_poly_factor_t local, slong N);
  slong continue_lift(fmpz_poly_factor_t lifted, Tree& tree, const fmpz_poly_t f, slong prev,
                      slong curr, slong N, const fmpz_t p);
  void recombine(fmpz_poly_factor_t final_fac, const fmpz_poly_factor_t lifted,
                 const fmpz_poly_t F, const fmpz_t P, slong exp, const zassenhaus_prune_t Z);
  void van_hoeij(fmpz_poly_factor_t final_fac, const nmod_poly_factor_t fac, const fmpz_poly_t f,
                 slong exp, ulong p);
  slong knapsack_lll(fmpz_mat_t M, const fmpz_t B, const fmpz_lll_t fl, bool on_helper) const;

  FactorPoll poll_;
};

void Factorer::factor(fmpz_poly_factor_t fac, const fmpz_poly_t G, bool deflation) {
  const slong lenG = G->length;
  fac->num = 0;
  if (lenG <= 1) {
    if (lenG < 1)
      fmpz_zero(&fac->c);
    else
      fmpz_set(&fac->c, G->coeffs + 0);
    return;
  }
  ZPoly g;
  if (lenG < 5) {
    fmpz_poly_content(&fac->c, G);
    if (fmpz_sgn(fmpz_poly_lead(G)) < 0) fmpz_neg(&fac->c, &fac->c);
    fmpz_poly_scalar_divexact_fmpz(g.p, G, &fac->c);
    if (lenG < 3)
      fmpz_poly_factor_insert(fac, g.p, 1);
    else if (lenG == 3)
      _fmpz_poly_factor_quadratic(fac, g.p, 1);
    else
      _fmpz_poly_factor_cubic(fac, g.p, 1);
    return;
  }
  slong k = 0;
  while (fmpz_is_zero(G->coeffs + k)) ++k;
  if (k != 0) {
    ZPoly t;
    fmpz_poly_set_coeff_ui(t.p, 1, 1);
    fmpz_poly_factor_insert(fac, t.p, k);
  }
  fmpz_poly_shift_right(g.p, G, k);
  slong d = 0;
  if (deflation && (d = fmpz_poly_deflation(G)) > 1) {
    ZFac gfac;
    fmpz_poly_deflate(g.p, g.p, static_cast<ulong>(d));
    factor(gfac.f, g.p, true);
    fmpz_set(&fac->c, &gfac.f->c);
    for (slong i = 0; i < gfac.f->num; ++i) {
      poll();
      ZFac hfac;
      fmpz_poly_inflate(gfac.f->p + i, gfac.f->p + i, static_cast<ulong>(d));
      factor(hfac.f, gfac.f->p + i, false);
      for (slong j = 0; j < hfac.f->num; ++j)
        fmpz_poly_factor_insert(fac, hfac.f->p + j, gfac.f->exp[i] * hfac.f->exp[j]);
    }
    return;
  }
  poll();
  ZFac sq;
  fmpz_poly_factor_squarefree(sq.f, g.p);
  fmpz_set(&fac->c, &sq.f->c);
  for (slong j = 0; j < sq.f->num; ++j) zassenhaus(fac, sq.f->exp[j], sq.f->p + j, 8);
}

// x^(p^d) - x one power at a time, gathered in blocks before one gcd: the
// distinct-degree parts of f (monic, squarefree) in increasing degree, as
// nmod_poly_factor_distinct_deg gives them.
constexpr slong kDistinctDegreeBlock = 16;

void Factorer::distinct_degree(Parts& parts, const nmod_poly_t f) {
  const ulong p = f->mod.n;
  NPoly rest(p), inv(p), h(p), x(p), prod(p), g(p), t(p);
  nmod_poly_set(rest.p, f);
  nmod_poly_set_coeff_ui(x.p, 1, 1);
  nmod_poly_set(h.p, x.p);
  // The inverse of reversed rest, for divisions by rest without a division.
  const auto reinvert = [&] {
    nmod_poly_reverse(inv.p, rest.p, rest.p->length);
    nmod_poly_inv_series(inv.p, inv.p, rest.p->length);
  };
  reinvert();
  std::vector<std::unique_ptr<NPoly>> powers;
  const auto found = [&](slong degree, const nmod_poly_t part) {
    parts.emplace_back(degree, std::make_unique<NPoly>(p));
    nmod_poly_set(parts.back().second->p, part);
    nmod_poly_div(rest.p, rest.p, part);
  };
  slong d = 0;
  while (true) {
    const slong n = nmod_poly_degree(rest.p);
    if (2 * (d + 1) > n) {
      if (n > 0) {
        NPoly last(p);
        nmod_poly_set(last.p, rest.p);
        found(n, last.p);
      }
      break;
    }
    const slong first = d + 1;
    powers.clear();
    nmod_poly_one(prod.p);
    for (slong i = 0; i < kDistinctDegreeBlock && 2 * (d + 1) <= n; ++i, ++d) {
      poll();
      nmod_poly_powmod_ui_binexp_preinv(h.p, h.p, p, rest.p, inv.p);
      powers.push_back(std::make_unique<NPoly>(p));
      nmod_poly_set(powers.back()->p, h.p);
      nmod_poly_sub(t.p, h.p, x.p);
      nmod_poly_mulmod_preinv(prod.p, prod.p, t.p, rest.p, inv.p);
    }
    nmod_poly_gcd(g.p, prod.p, rest.p);
    if (nmod_poly_degree(g.p) <= 0) continue;
    for (std::size_t j = 0; j < powers.size() && nmod_poly_degree(g.p) > 0; ++j) {
      // g holds what is left of the block's factors; each power takes its own.
      NPoly e(p);
      nmod_poly_sub(t.p, powers[j]->p, x.p);
      nmod_poly_gcd(e.p, t.p, g.p);
      if (nmod_poly_degree(e.p) > 0) {
        found(first + static_cast<slong>(j), e.p);
        nmod_poly_div(g.p, g.p, e.p);
      }
    }
    reinvert();
    nmod_poly_rem(h.p, h.p, rest.p);
  }
}

// nmod_poly_factor(out, t) for t squarefree of full degree with t(0) != 0.
// For large degree and no deflation mod p, nmod_poly_factor takes the
// Kaltofen-Shoup route: the monic t split by distinct degrees, then each
// part by FLINT's equal-degree splitting (seeded afresh per part), which is
// done here in the same order with polls between.
void Factorer::local_factor(nmod_poly_factor_t out, const nmod_poly_t t) {
  const slong n = nmod_poly_degree(t);
  if (n < kSteppedLocalDegree) {
    nmod_poly_factor(out, t);
    return;
  }
  out->num = 0;
  const ulong deflation = nmod_poly_deflation(t);
  if (deflation == 1) return kaltofen_shoup(out, t);
  // As nmod_poly_factor: the deflated polynomial's factors, each inflated
  // back and factored in turn (all squarefree, since t is).
  NPoly def(t->mod.n);
  nmod_poly_deflate(def.p, t, deflation);
  NFac low;
  kaltofen_shoup(low.f, def.p);
  for (slong i = 0; i < low.f->num; ++i) {
    poll();
    NPoly up(t->mod.n);
    nmod_poly_inflate(up.p, low.f->p + i, deflation);
    kaltofen_shoup(out, up.p);
  }
}

// nmod_poly_factor_kaltofen_shoup(out, t) for t squarefree, appended to out;
// polled steps from kSteppedLocalDegree on.
void Factorer::kaltofen_shoup(nmod_poly_factor_t out, const nmod_poly_t t) {
  const slong n = nmod_poly_degree(t);
  if (n < kSteppedLocalDegree) {
    nmod_poly_factor_kaltofen_shoup(out, t);
    return;
  }
  NPoly v(t->mod.n);
  nmod_poly_make_monic(v.p, t);
  Parts parts;
  distinct_degree(parts, v.p);
  // FLINT's baby-step giant-step split lists the part left over when its
  // giant steps stop (one irreducible factor of degree at least d) first:
  // replay its step count on the part degrees to find it.
  const double beta = 0.5 * (1. - std::log(2.0) / std::log(static_cast<double>(n)));
  const slong l = static_cast<slong>(std::ceil(std::pow(static_cast<double>(n), beta)));
  const slong m = static_cast<slong>(std::ceil(0.5 * static_cast<double>(n) / static_cast<double>(l)));
  slong vdeg = n, d = 1;
  std::size_t removed = 0;
  for (slong j = 0; j < m; j++) {
    for (slong i = l - 1; i >= 0 && 2 * d <= vdeg; i--) d++;
    while (removed < parts.size() && parts[removed].first < d)
      vdeg -= nmod_poly_degree(parts[removed++].second->p);
    if (vdeg < 2 * d) break;
  }
  if (removed + 1 == parts.size())
    std::rotate(parts.begin(), parts.end() - 1, parts.end());
  else if (removed != parts.size())
    internal_fault("factor_stepwise: distinct-degree parts disagree with the step count");
  for (const auto& [deg, part] : parts) {
    poll();
    nmod_poly_factor_equal_deg(out, part->p, deg);
  }
}

void Factorer::zassenhaus(fmpz_poly_factor_t final_fac, slong exp, const fmpz_poly_t f,
                          slong cutoff) {
  const slong lenF = f->length;
  if (lenF < 5) {
    if (lenF < 3)
      fmpz_poly_factor_insert(final_fac, f, exp);
    else if (lenF == 3)
      _fmpz_poly_factor_quadratic(final_fac, f, exp);
    else
      _fmpz_poly_factor_cubic(final_fac, f, exp);
    return;
  }
  slong r = lenF;
  ulong p = 2;
  Prune Z;
  NFac fac;
  zassenhaus_prune_set_degree(Z.z, lenF - 1);
  for (int i = 0; i < 3; ++i) {
    for (;; p = n_nextprime(p, 0)) {
      poll();
      NPoly t(p), d(p), g(p);
      fmpz_poly_get_nmod_poly(t.p, f);
      if (t.p->length != lenF || t.p->coeffs[0] == 0) continue;
      nmod_poly_derivative(d.p, t.p);
      nmod_poly_gcd(g.p, t.p, d.p);
      if (!nmod_poly_is_one(g.p)) continue;
      NFac temp;
      local_factor(temp.f, t.p);
      zassenhaus_prune_start_add_factors(Z.z);
      for (slong j = 0; j < temp.f->num; ++j)
        zassenhaus_prune_add_factor(Z.z, temp.f->p[j].length - 1, temp.f->exp[j]);
      zassenhaus_prune_end_add_factors(Z.z);
      if (temp.f->num <= r) {
        r = temp.f->num;
        nmod_poly_factor_set(fac.f, temp.f);
      }
      break;
    }
    p = n_nextprime(p, 0);
  }
  p = (fac.f->p + 0)->mod.n;
  // The local degrees at the three primes may prove f irreducible, and then
  // FLINT's recombination would return f alone.
  if ((r == 1 && r <= cutoff) || zassenhaus_prune_must_be_irreducible(Z.z)) {
    fmpz_poly_factor_insert(final_fac, f, exp);
    return;
  }
  if (r > cutoff) {
    van_hoeij(final_fac, fac.f, f, exp, p);
    return;
  }
  Fz T;
  fmpz_poly_factor_mignotte(T.v, f);
  fmpz_mul(T.v, T.v, f->coeffs + f->length - 1);
  fmpz_abs(T.v, T.v);
  fmpz_mul_ui(T.v, T.v, 2);
  fmpz_add_ui(T.v, T.v, 1);
  const slong a = fmpz_clog_ui(T.v, p);
  ZFac lifted;
  {
    Tree tree(fac.f->num);
    start_lift(lifted.f, tree, f, fac.f, a);
  }
  fmpz_set_ui(T.v, p);
  fmpz_pow_ui(T.v, T.v, static_cast<ulong>(a));
  recombine(final_fac, lifted.f, f, T.v, exp, Z.z);
}

// f times the inverse of its leading coefficient modulo p^N.
void monic_mod(fmpz_poly_t monic_f, const fmpz_poly_t f, const fmpz_t P) {
  if (fmpz_is_one(fmpz_poly_lead(f))) {
    fmpz_poly_set(monic_f, f);
  } else if (fmpz_cmp_si(fmpz_poly_lead(f), -1) == 0) {
    fmpz_poly_neg(monic_f, f);
  } else {
    Fz t;
    fmpz_mod(t.v, fmpz_poly_lead(f), P);
    if (fmpz_invmod(t.v, t.v, P) == 0)
      internal_fault("factor_stepwise: leading coefficient not invertible modulo p^N");
    fmpz_poly_scalar_mul_fmpz(monic_f, f, t.v);
    fmpz_poly_scalar_mod_fmpz(monic_f, monic_f, P);
  }
}

void store_lifted(fmpz_poly_factor_t lifted, Tree& tree, slong r, const fmpz_t P) {
  fmpz_poly_factor_fit_length(lifted, r);
  for (slong i = 0; i < 2 * r - 2; ++i) {
    if (tree.link[static_cast<std::size_t>(i)] < 0) {
      const slong j = -tree.link[static_cast<std::size_t>(i)] - 1;
      fmpz_poly_scalar_smod_fmpz(lifted->p + j, &tree.v[static_cast<std::size_t>(i)], P);
      lifted->exp[j] = 1;
    }
  }
  lifted->num = r;
}

// _fmpz_poly_hensel_start_lift, one lifting step of the tree at a time.
slong Factorer::start_lift(fmpz_poly_factor_t lifted, Tree& tree, const fmpz_poly_t f,
                           const nmod_poly_factor_t local, slong N) {
  const slong r = local->num;
  Fz p, P;
  ZPoly monic_f;
  fmpz_set_ui(p.v, (local->p + 0)->mod.n);
  fmpz_pow_ui(P.v, p.v, static_cast<ulong>(N));
  monic_mod(monic_f.p, f, P.v);
  fmpz_poly_hensel_build_tree(tree.link.data(), tree.vs(), tree.ws(), local);
  std::vector<slong> e;
  e.push_back(N);
  while (e.back() > 1) e.push_back((e.back() + 1) / 2);
  slong i = static_cast<slong>(e.size()) - 2;
  for (; i > 0; --i) {
    poll();
    fmpz_poly_hensel_lift_tree(tree.link.data(), tree.vs(), tree.ws(), monic_f.p, r, p.v,
                               e[static_cast<std::size_t>(i + 1)], e[static_cast<std::size_t>(i)],
                               1);
  }
  if (N > 1) {
    poll();
    fmpz_poly_hensel_lift_tree(tree.link.data(), tree.vs(), tree.ws(), monic_f.p, r, p.v,
                               e[static_cast<std::size_t>(i + 1)], e[static_cast<std::size_t>(i)],
                               0);
  }
  const slong preve = e[static_cast<std::size_t>(i + 1)];
  store_lifted(lifted, tree, r, P.v);
  return preve;
}

// _fmpz_poly_hensel_continue_lift, one lifting step at a time.
slong Factorer::continue_lift(fmpz_poly_factor_t lifted, Tree& tree, const fmpz_poly_t f,
                              slong prev, slong curr, slong N, const fmpz_t p) {
  const slong r = lifted->num;
  Fz P;
  ZPoly monic_f;
  fmpz_pow_ui(P.v, p, static_cast<ulong>(N));
  monic_mod(monic_f.p, f, P.v);
  std::vector<slong> e;
  e.push_back(N);
  while (e.back() > curr) e.push_back((e.back() + 1) / 2);
  slong i = static_cast<slong>(e.size()) - 1;
  e[static_cast<std::size_t>(i)] = curr;
  e.push_back(prev);
  const auto at = [&](slong k) { return e[static_cast<std::size_t>(k)]; };
  if (prev < curr) {
    poll();
    fmpz_poly_hensel_lift_tree(tree.link.data(), tree.vs(), tree.ws(), monic_f.p, r, p, at(i + 1),
                               at(i), -1);
  }
  for (i--; i > 0; i--) {
    poll();
    fmpz_poly_hensel_lift_tree(tree.link.data(), tree.vs(), tree.ws(), monic_f.p, r, p, at(i + 1),
                               at(i), 1);
  }
  poll();
  fmpz_poly_hensel_lift_tree(tree.link.data(), tree.vs(), tree.ws(), monic_f.p, r, p, at(i + 1),
                             at(i), 0);
  const slong new_prev = at(i + 1);
  store_lifted(lifted, tree, r, P.v);
  return new_prev;
}

// The product of the chosen lifted factors, smallest first, times leadf,
// reduced modulo P (FLINT's order of multiplication).
void subset_product(fmpz_poly_t res, const fmpz_poly_struct* lifted, const slong* subset,
                    slong len, const fmpz_t P, const fmpz_t leadf,
                    std::vector<fmpz_poly_struct*>& stack, std::vector<fmpz_poly_struct>& tmp) {
  slong k = 0;
  for (slong i = 0; i < len; i++) {
    if (subset[i] < 0) continue;
    stack[static_cast<std::size_t>(k)] = const_cast<fmpz_poly_struct*>(lifted) + subset[i];
    k++;
    for (slong j = k - 1; j > 0 && stack[static_cast<std::size_t>(j - 1)]->length <
                                       stack[static_cast<std::size_t>(j)]->length;
         j--)
      std::swap(stack[static_cast<std::size_t>(j - 1)], stack[static_cast<std::size_t>(j)]);
  }
  while (k > 1) {
    fmpz_poly_mul(res, stack[static_cast<std::size_t>(k - 2)], stack[static_cast<std::size_t>(k - 1)]);
    fmpz_poly_scalar_smod_fmpz(res, res, P);
    k--;
    stack[static_cast<std::size_t>(k - 1)] = &tmp[static_cast<std::size_t>(k - 1)];
    fmpz_poly_swap(res, stack[static_cast<std::size_t>(k - 1)]);
    for (slong j = k - 1; j > 0 && stack[static_cast<std::size_t>(j - 1)]->length <
                                       stack[static_cast<std::size_t>(j)]->length;
         j--)
      std::swap(stack[static_cast<std::size_t>(j - 1)], stack[static_cast<std::size_t>(j)]);
  }
  if (k == 1) {
    fmpz_poly_scalar_mul_fmpz(res, stack[0], leadf);
    fmpz_poly_scalar_smod_fmpz(res, res, P);
  } else {
    fmpz_poly_one(res);
  }
}

// fmpz_poly_factor_zassenhaus_recombination_with_prune, polled per batch of
// subsets.
void Factorer::recombine(fmpz_poly_factor_t final_fac, const fmpz_poly_factor_t lifted,
                         const fmpz_poly_t F, const fmpz_t P, slong exp,
                         const zassenhaus_prune_t Z) {
  const slong r = lifted->num;
  std::vector<slong> subset(static_cast<std::size_t>(r));
  for (slong k = 0; k < r; k++) subset[static_cast<std::size_t>(k)] = k;
  std::vector<fmpz_poly_struct*> stack(static_cast<std::size_t>(r));
  std::vector<fmpz_poly_struct> tmp(static_cast<std::size_t>(r));
  for (auto& t : tmp) fmpz_poly_init(&t);
  struct TmpOwner {
    std::vector<fmpz_poly_struct>& t;
    ~TmpOwner() {
      for (auto& q : t) fmpz_poly_clear(&q);
    }
  } tmp_owner{tmp};
  ZPoly Fcopy, Q, tryme;
  const fmpz_poly_struct* f = F;
  slong len = r, tried = 0;
  slong* s = subset.data();
  for (slong k = 1; k <= len / 2; k++) {
    zassenhaus_subset_first(s, len, k);
    while (true) {
      if (++tried % kSubsetsPerPoll == 0) poll();
      slong total = 0;
      for (slong i = 0; i < len; i++)
        if (s[i] >= 0) total += fmpz_poly_degree(lifted->p + s[i]);
      if (!zassenhaus_prune_degree_is_possible(Z, total)) {
        if (!zassenhaus_subset_next(s, len)) break;
        continue;
      }
      subset_product(tryme.p, lifted->p, s, len, P, fmpz_poly_lead(f), stack, tmp);
      fmpz_poly_primitive_part(tryme.p, tryme.p);
      if (fmpz_poly_divides(Q.p, f, tryme.p)) {
        fmpz_poly_factor_insert(final_fac, tryme.p, exp);
        f = Fcopy.p;
        fmpz_poly_swap(Fcopy.p, Q.p);
        len -= k;
        if (!zassenhaus_subset_next_disjoint(s, len + k)) break;
      } else {
        if (!zassenhaus_subset_next(s, len)) break;
      }
    }
  }
  if (fmpz_poly_degree(f) > 0) fmpz_poly_factor_insert(final_fac, f, exp);
}

slong van_hoeij_starting_precision(const fmpz_poly_t f, slong r, ulong p) {
  Fz lead_b, trail_b;
  fmpz_poly_CLD_bound(lead_b.v, f, f->length - 2);
  fmpz_poly_CLD_bound(trail_b.v, f, 0);
  const slong min_b = static_cast<slong>(FLINT_MIN(fmpz_bits(lead_b.v), fmpz_bits(trail_b.v)));
  return static_cast<slong>(((2.5 * static_cast<double>(r) + static_cast<double>(min_b)) * std::log(2.0) +
                             std::log(static_cast<double>(f->length)) / 2.0) /
                            std::log(static_cast<double>(p)));
}

// Keeps the first num_rows rows of M (as LLL left them) in M's own storage.
void resize_rows(fmpz_mat_t M, slong num_rows) {
  if (M->r == num_rows) return;
  std::vector<fmpz*> empty_rows;
  fmpz* end = M->entries + num_rows * M->c;
  for (slong i = num_rows; i < M->r; i++) {
    _fmpz_vec_zero(M->rows[i], M->c);
    if (M->rows[i] < end) empty_rows.push_back(M->rows[i]);
  }
  for (slong i = 0; i < num_rows; i++) {
    if (M->rows[i] >= end) {
      fmpz* old_row = M->rows[i];
      fmpz* new_row = empty_rows.back();
      empty_rows.pop_back();
      for (slong j = 0; j < M->c; j++) fmpz_swap(old_row + j, new_row + j);
      M->rows[i] = new_row;
    }
  }
  M->r = num_rows;
}

// One knapsack LLL call cannot be interrupted (it takes up to about a second
// on lattices of a hundred local factors). On a lattice this large it runs on
// a helper thread, on its own copy of M and the bound, while the caller
// polls: on a stop the caller leaves at once and the helper drops its copy.
// The reduced rows come back into M in their order, so the result is the
// inline call's.
struct LllCopy {
  ZMat m;
  Fz bound;
  fmpz_lll_struct fl{};
  slong rows = 0;
  LllCopy(slong r, slong c) : m(r, c) {}
};

slong Factorer::knapsack_lll(fmpz_mat_t M, const fmpz_t B, const fmpz_lll_t fl,
                             bool on_helper) const {
  if (!on_helper) return fmpz_lll_wrapper_with_removal_knapsack(M, nullptr, B, fl);
  auto copy = std::make_shared<LllCopy>(M->r, M->c);
  fmpz_mat_set(copy->m.m, M);
  fmpz_set(copy->bound.v, B);
  copy->fl = *fl;
  flint::run_abandonable(
      [copy] {
        copy->rows =
            fmpz_lll_wrapper_with_removal_knapsack(copy->m.m, nullptr, copy->bound.v, &copy->fl);
      },
      [this] { poll(); });
  for (slong i = 0; i < M->r; i++)
    for (slong j = 0; j < M->c; j++) fmpz_swap(M->rows[i] + j, copy->m.m->rows[i] + j);
  return copy->rows;
}

// fmpz_poly_factor_van_hoeij: the knapsack lattice on the lifted factors'
// logarithmic-derivative coefficients, one column and one LLL call at a time,
// the lift doubled when the columns run out. Polled between kernel calls.
void Factorer::van_hoeij(fmpz_poly_factor_t final_fac, const nmod_poly_factor_t fac,
                         const fmpz_poly_t f, slong exp, ulong p) {
  const slong r = fac->num;
  const slong bit_r = FLINT_MAX(r, 20);
  ZMat Mh(r, r);
  // M's rows change under LLL and resizing, but its storage is always cleared
  // through the original matrix: fmpz_mat_clear frees entries and rows.
  fmpz_mat_struct* M = Mh.m;
  for (slong i = 0; i < r; i++) fmpz_set_ui(M->rows[i] + i, 1);
  const slong U_exp = static_cast<slong>(FLINT_BIT_COUNT(static_cast<ulong>(bit_r)));
  fmpz_mat_scalar_mul_2exp(M, M, static_cast<ulong>(U_exp));
  Fz B;
  fmpz_poly_factor_mignotte(B.v, f);
  fmpz_mul(B.v, B.v, f->coeffs + f->length - 1);
  fmpz_abs(B.v, B.v);
  fmpz_mul_ui(B.v, B.v, 2);
  fmpz_add_ui(B.v, B.v, 1);
  slong a = fmpz_clog_ui(B.v, p);
  a = FLINT_MIN(a, van_hoeij_starting_precision(f, r, p));
  ZFac lifted;
  Tree tree(r);
  slong prev_exp = start_lift(lifted.f, tree, f, fac, a);
  fmpz_set_ui(B.v, static_cast<ulong>(r + 1));
  fmpz_mul_2exp(B.v, B.v, static_cast<ulong>(2 * U_exp));
  const slong N = f->length - 1;
  const ulong sqN = static_cast<ulong>(std::sqrt(static_cast<double>(N)));
  Fz lc, P, fp, bound_sum;
  fmpz_set(lc.v, f->coeffs + N);
  int hensel_loops = 0;
  fmpz_set_ui(fp.v, p);
  fmpz_pow_ui(P.v, fp.v, static_cast<ulong>(a));
  ZMat col(r, 1);
  fmpz_lll_t fl;
  fmpz_lll_context_init_default(fl);
  // One LLL call cannot be interrupted and its time varies widely with the
  // lattice; the longest call so far in this run is the estimate for the next,
  // which the poll may refuse up front.
  std::uint64_t longest_lll_ns = 0;
  while (true) {
    poll();
    if (fmpz_poly_factor_van_hoeij_check_if_solved(M, final_fac, lifted.f, f, P.v, exp, lc.v))
      return;
    slong num_coeffs = (hensel_loops < 3 && 3 * r > N + 1) ? (r > 200 ? 50 : 30) : 10;
    num_coeffs = FLINT_MIN(num_coeffs, (N + 1) / 2);
    slong prev_num_coeffs = 0;
    do {
      poll();
      ZMat data(r + 1, 2 * num_coeffs);
      const slong num_data_cols =
          _fmpz_poly_factor_CLD_mat(data.m, f, lifted.f, P.v, static_cast<ulong>(num_coeffs));
      for (slong next_col = prev_num_coeffs; next_col < num_data_cols - prev_num_coeffs;
           next_col++) {
        const slong diff = next_col - prev_num_coeffs;
        const slong alt_col = (diff % 2) == 0 ? prev_num_coeffs + diff / 2
                                              : num_data_cols - prev_num_coeffs - (diff + 1) / 2;
        fmpz_mul_ui(bound_sum.v, data.m->rows[r] + alt_col, sqN);
        const slong worst_exp = static_cast<slong>(fmpz_bits(bound_sum.v));
        for (slong i = 0; i < r; i++) fmpz_set(col.m->rows[i], data.m->rows[i] + alt_col);
        if (fmpz_mat_next_col_van_hoeij(M, P.v, col.m, worst_exp, U_exp)) {
          poll(longest_lll_ns);
          const auto start = std::chrono::steady_clock::now();
          const slong num_rows = knapsack_lll(
              M, B.v, fl, r >= kHelperLatticeRows || longest_lll_ns > kHelperLllNs);
          const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(
              std::chrono::steady_clock::now() - start);
          longest_lll_ns = std::max(longest_lll_ns, static_cast<std::uint64_t>(took.count()));
          resize_rows(M, num_rows);
          poll();
          if (fmpz_poly_factor_van_hoeij_check_if_solved(M, final_fac, lifted.f, f, P.v, exp,
                                                         lc.v))
            return;
        }
      }
      prev_num_coeffs = num_coeffs;
      num_coeffs = FLINT_MIN(2 * num_coeffs, (N + 1) / 2);
    } while (num_coeffs != prev_num_coeffs);
    hensel_loops++;
    prev_exp = continue_lift(lifted.f, tree, f, prev_exp, a, 2 * a, fp.v);
    a = 2 * a;
    fmpz_pow_ui(P.v, fp.v, static_cast<ulong>(a));
  }
}

FlintPolyFactors take_factors(const fmpz_poly_factor_struct* fac) {
  FlintPolyFactors out;
  fmpz_set(raw(out.content), &fac->c);
  out.factors.reserve(static_cast<std::size_t>(fac->num));
  for (slong i = 0; i < fac->num; ++i) {
    FlintPoly g;
    fmpz_poly_set(raw(g), fac->p + i);
    out.factors.emplace_back(std::move(g), static_cast<std::uint32_t>(fac->exp[i]));
  }
  return out;
}

}  // namespace

std::optional<FlintPolyFactors> factor_stepwise(const FlintPoly& f, FactorPoll poll) {
  if (f.is_zero()) return std::nullopt;
  Factorer run(poll);
  ZFac fac;
  run.factor(fac.f, raw(f), true);
  return take_factors(fac.f);
}

std::vector<NmodPoly> factor_mod_stepwise(const NmodPoly& t, FactorPoll poll) {
  if (t.degree() < 1) internal_fault("factor_mod_stepwise: a constant has no factors");
  Factorer run(poll);
  NFac fac;
  run.local_factor(fac.f, raw(t));
  std::vector<NmodPoly> out;
  for (slong i = 0; i < fac.f->num; ++i) {
    out.emplace_back(t.modulus());
    nmod_poly_set(raw(out.back()), fac.f->p + i);
  }
  return out;
}

std::optional<FlintPolyFactors> factor_squarefree_primitive_stepwise(const FlintPoly& f,
                                                                     FactorPoll poll) {
  const fmpz_poly_struct* r = raw(f);
  if (r->length < 2 || fmpz_is_zero(r->coeffs) || fmpz_sgn(r->coeffs + r->length - 1) <= 0)
    return std::nullopt;
  Fz content;
  fmpz_poly_content(content.v, r);
  if (!fmpz_is_one(content.v)) return std::nullopt;
  Factorer run(poll);
  ZFac fac;
  run.zassenhaus(fac.f, 1, r, 10);
  return take_factors(fac.f);
}

}  // namespace vortanix
