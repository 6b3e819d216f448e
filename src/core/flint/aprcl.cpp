#include "core/flint/aprcl.hpp"

#include <flint/aprcl.h>
#include <flint/ulong_extras.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

#include "core/flint/raw.hpp"
#include "core/kernel/fault.hpp"

// The proof (Cohen and Lenstra's Jacobi-sum test, in Cohen's formulation):
// take t = R and s = e(t) = 2·Π q^(v_q(t)+1) over the primes q with q - 1 | t,
// trimmed to a divisor still above √n. If gcd(n, s·t) = 1, every Jacobi-sum
// power s(q) below is a root of unity, and the condition L_p holds for every
// prime p | t, then each divisor of n is n^i mod s for some 0 ≤ i < t, which
// the final divisions rule out. The powers are FLINT's checks
// (_aprcl_is_prime_jacobi_check_*) written out on FLINT's ring arithmetic so
// that the one long power in each can poll; the tests compare them with
// FLINT's on primes and composites.
namespace vortanix::flint {
namespace {

struct Fz {
  fmpz_t v;
  Fz() { fmpz_init(v); }
  explicit Fz(ulong x) { fmpz_init_set_ui(v, x); }
  ~Fz() { fmpz_clear(v); }
  Fz(const Fz&) = delete;
  Fz& operator=(const Fz&) = delete;
};

// An element of Z[ζ_{p^k}]/(n).
struct Uz {
  unity_zp v;
  Uz(ulong p, ulong k, const fmpz_t n) { unity_zp_init(v, p, k, n); }
  ~Uz() { unity_zp_clear(v); }
  Uz(const Uz&) = delete;
  Uz& operator=(const Uz&) = delete;
  void set_one() {
    unity_zp_set_zero(v);
    unity_zp_coeff_set_ui(v, 0, 1);
  }
};

struct Ring {
  ulong p, k, pk;
  const fmpz* n;
  void (*poll)();
  std::unique_ptr<Uz> make() const { return std::make_unique<Uz>(p, k, n); }
};

// f := f·g (f and g distinct), through a scratch element.
void mul_into(Uz& f, const Uz& g, Uz& tmp) {
  unity_zp_mul(tmp.v, f.v, g.v);
  unity_zp_swap(tmp.v, f.v);
}

void sqr_into(Uz& f, Uz& tmp) {
  unity_zp_sqr(tmp.v, f.v);
  unity_zp_swap(tmp.v, f.v);
}

// f := g^e, left to right with a window of odd powers; a poll per squaring.
void pow_polled(const Ring& r, Uz& f, const Uz& g, const fmpz_t e) {
  constexpr slong kWindow = 4;
  std::vector<std::unique_ptr<Uz>> odd;  // g, g^3, …, g^(2^kWindow - 1)
  auto tmp = r.make();
  auto g2 = r.make();
  odd.push_back(r.make());
  unity_zp_copy(odd[0]->v, g.v);
  unity_zp_sqr(g2->v, g.v);
  for (int i = 1; i < (1 << (kWindow - 1)); ++i) {
    odd.push_back(r.make());
    unity_zp_mul(odd[i]->v, odd[i - 1]->v, g2->v);
  }
  f.set_one();
  bool started = false;
  for (slong i = static_cast<slong>(fmpz_bits(e)) - 1; i >= 0;) {
    r.poll();
    if (!fmpz_tstbit(e, i)) {
      if (started) sqr_into(f, *tmp);
      --i;
      continue;
    }
    slong j = std::max<slong>(i - kWindow + 1, 0);
    while (!fmpz_tstbit(e, j)) ++j;
    ulong val = 0;
    for (slong b = i; b >= j; --b) val = 2 * val + static_cast<ulong>(fmpz_tstbit(e, b));
    if (started) {
      for (slong b = i; b >= j; --b) {
        r.poll();
        sqr_into(f, *tmp);
      }
      mul_into(f, *odd[(val - 1) / 2], *tmp);
    } else {
      unity_zp_copy(f.v, odd[(val - 1) / 2]->v);
      started = true;
    }
    i = j - 1;
  }
}

// x ∈ (Z/p^k)* taken into θ: all of them, or for p = 2 and k ≥ 3 those
// ≡ 1 or 3 (mod 8).
bool in_theta(const Ring& r, ulong x, bool eighths) {
  if (x % r.p == 0) return false;
  return !eighths || x % 8 == 1 || x % 8 == 3;
}

// f := Π σ_x^{-1}(j^{c(x)}) over the x of θ, with c(x) = x (θ itself) when
// v = 0, else ⌊v·x/p^k⌋ (the part α of n mod p^k). c is nondecreasing in x, so
// the power of j is carried along.
void theta_power(const Ring& r, Uz& f, const Uz& j, ulong v, bool eighths) {
  auto power = r.make();
  auto aut = r.make();
  auto tmp = r.make();
  power->set_one();
  f.set_one();
  ulong have = 0;
  for (ulong x = 1; x < r.pk; ++x) {
    if (!in_theta(r, x, eighths)) continue;
    const ulong c = v == 0 ? x : (v * x) / r.pk;
    for (; have < c; ++have) {
      r.poll();
      mul_into(*power, j, *tmp);
    }
    r.poll();
    unity_zp_aut_inv(aut->v, power->v, x);
    mul_into(f, *aut, *tmp);
  }
}

// x := b^e mod n for a small base, polled.
void powm_polled(fmpz_t x, ulong b, const fmpz_t e, const fmpz_t n, void (*poll)()) {
  fmpz_one(x);
  for (slong i = static_cast<slong>(fmpz_bits(e)) - 1; i >= 0; --i) {
    poll();
    fmpz_mul(x, x, x);
    if (fmpz_tstbit(e, i)) fmpz_mul_ui(x, x, b);
    fmpz_mod(x, x, n);
  }
}

// The check for the pair (q, p^k), p^k exactly dividing q - 1.
slong check(const fmpz_t n, ulong q, ulong p, ulong k, void (*poll)()) {
  const ulong pk = n_pow(p, static_cast<ulong>(k));
  Fz u;
  fmpz_tdiv_q_ui(u.v, n, pk);
  const ulong v = fmpz_tdiv_ui(n, pk);
  if (p == 2 && k == 1) {
    // s(q) = (-q)^((n-1)/2) = ±1.
    Fz e, x, nm1;
    fmpz_sub_ui(nm1.v, n, 1);
    fmpz_fdiv_q_2exp(e.v, nm1.v, 1);
    powm_polled(x.v, q, e.v, n, poll);
    if (fmpz_is_odd(e.v)) fmpz_sub(x.v, n, x.v);  // (-1)^e
    fmpz_mod(x.v, x.v, n);
    if (fmpz_is_one(x.v)) return 0;
    if (fmpz_equal(x.v, nm1.v)) return 1;
    return -1;
  }
  const Ring r{p, k, pk, n, poll};
  auto j = r.make();
  auto s = r.make();
  auto tmp = r.make();
  unity_zp_jacobi_sum_pq(j->v, q, p);
  if (p == 2 && k == 2) {
    // s(q) = (q·J²)^⌊n/4⌋, times J² when n ≡ 3 (mod 4).
    auto j2 = r.make();
    auto base = r.make();
    unity_zp_sqr(j2->v, j->v);
    unity_zp_mul_scalar_ui(base->v, j2->v, q);
    pow_polled(r, *s, *base, u.v);
    if (v == 3) mul_into(*s, *j2, *tmp);
    return unity_zp_is_unity(s->v);
  }
  const bool eighths = p == 2;
  if (eighths) {
    // J3 = j(χ,χ)·j(χ,χ²); the correction J2 = j(χ^{2^{k-3}}, χ^{3·2^{k-3}})².
    auto j21 = r.make();
    unity_zp_jacobi_sum_2q_one(j21->v, q);
    mul_into(*j, *j21, *tmp);
  }
  auto j0 = r.make();
  auto jv = r.make();
  theta_power(r, *j0, *j, 0, eighths);
  pow_polled(r, *s, *j0, u.v);
  theta_power(r, *jv, *j, v, eighths);
  mul_into(*s, *jv, *tmp);
  if (eighths && (v % 8 == 5 || v % 8 == 7)) {
    auto j22 = r.make();
    auto sq = r.make();
    unity_zp_jacobi_sum_2q_two(j22->v, q);
    unity_zp_sqr(sq->v, j22->v);
    mul_into(*s, *sq, *tmp);
  }
  return unity_zp_is_unity(s->v);
}

struct Modulus {
  ulong q;
  ulong e;
};

// 2^(v_2(t)+2) and q^(v_q(t)+1) for the odd primes q with q - 1 | t.
std::vector<Modulus> moduli(ulong t, const n_factor_t& tf) {
  std::vector<ulong> divisors{1};
  for (int i = 0; i < tf.num; ++i) {
    const std::size_t before = divisors.size();
    ulong pw = 1;
    for (int e = 0; e < tf.exp[i]; ++e) {
      pw *= tf.p[i];
      for (std::size_t d = 0; d < before; ++d) divisors.push_back(divisors[d] * pw);
    }
  }
  std::sort(divisors.begin(), divisors.end());
  std::vector<Modulus> out;
  for (ulong d : divisors) {
    const ulong q = d + 1;
    if (!n_is_prime(q)) continue;
    ulong e = q == 2 ? 2 : 1;
    for (ulong x = t; x % q == 0; x /= q) ++e;
    out.push_back({q, e});
  }
  return out;
}

}  // namespace

AprclVerdict aprcl_prove_polled(const BigInt& big, void (*poll)()) {
  install_abort_handler();
  const FlintInteger fn = integer_from_big_int(big);
  const fmpz* n = raw(fn);
  if (fmpz_bits(n) <= 64 || fmpz_is_even(n))
    internal_fault("aprcl_prove_polled: n must be odd and above 2^64");
  // t: FLINT's choice for the size of n, else a larger one of its table
  // where that leaves a Jacobi sum over a prime q above kMaxQ (the sum takes
  // O(q) memory and time in one call: 3·10^8 words at 3000 digits).
  constexpr ulong kMaxQ = ulong{1} << 22;
  constexpr ulong kLargerT[] = {8648640,   24504480,   73513440,
                                367567200, 1396755360, 6983776800};
  ulong t = aprcl_R_value(n);
  n_factor_t tf;
  std::vector<Modulus> ms;
  std::vector<bool> kept;
  Fz s, s2, pe;
  for (std::size_t next = 0;;) {
    poll();
    n_factor_init(&tf);
    n_factor(&tf, t, 1);
    ms = moduli(t, tf);
    fmpz_one(s.v);
    for (const Modulus& m : ms) {
      fmpz_set_ui(pe.v, m.q);
      fmpz_pow_ui(pe.v, pe.v, m.e);
      fmpz_mul(s.v, s.v, pe.v);
    }
    // Largest q first out while s² > n.
    kept.assign(ms.size(), true);
    ulong max_q = 0;
    for (std::size_t i = ms.size(); i-- > 1;) {
      fmpz_set_ui(pe.v, ms[i].q);
      fmpz_pow_ui(pe.v, pe.v, ms[i].e);
      Fz smaller;
      fmpz_divexact(smaller.v, s.v, pe.v);
      fmpz_mul(s2.v, smaller.v, smaller.v);
      if (fmpz_cmp(s2.v, n) > 0) {
        fmpz_swap(s.v, smaller.v);
        kept[i] = false;
      } else {
        max_q = std::max(max_q, ms[i].q);
      }
    }
    fmpz_mul(s2.v, s.v, s.v);
    if (fmpz_cmp(s2.v, n) > 0 && max_q <= kMaxQ) break;
    while (next < std::size(kLargerT) && kLargerT[next] <= t) ++next;
    if (next == std::size(kLargerT)) return AprclVerdict::Undecided;  // n past the table
    t = kLargerT[next];
  }
  {
    Fz g, st;
    fmpz_mul_ui(st.v, s.v, t);
    fmpz_gcd(g.v, n, st.v);
    // n is above every prime of s·t, so a common factor is a proper one.
    if (!fmpz_is_one(g.v)) return AprclVerdict::Composite;
  }
  // L_p, the condition on every prime of t.
  std::vector<bool> lp(static_cast<std::size_t>(tf.num));
  for (int i = 0; i < tf.num; ++i) {
    const ulong p = tf.p[i];
    if (p == 2) {
      lp[i] = fmpz_fdiv_ui(n, 4) == 3;
    } else {
      Fz x, p2(p * p);
      fmpz_powm_ui(x.v, n, p - 1, p2.v);
      lp[i] = !fmpz_is_one(x.v);
    }
  }
  const auto index_of = [&](ulong p) {
    for (int i = 0; i < tf.num; ++i)
      if (tf.p[i] == p) return static_cast<std::size_t>(i);
    internal_fault("aprcl_prove_polled: a prime of q - 1 does not divide t");
  };
  const bool n_1mod4 = fmpz_fdiv_ui(n, 4) == 1;
  for (std::size_t i = 0; i < ms.size(); ++i) {
    const ulong q = ms[i].q;
    if (!kept[i] || q == 2) continue;
    n_factor_t qf;
    n_factor_init(&qf);
    n_factor(&qf, q - 1, 1);
    for (int f = 0; f < qf.num; ++f) {
      const ulong p = qf.p[f];
      const auto k = static_cast<ulong>(qf.exp[f]);
      poll();
      const slong h = check(n, q, p, k, poll);
      if (h < 0) return AprclVerdict::Composite;
      // A primitive root of unity settles L_p: for p odd when h is prime to
      // p, for p = 2 from (-q)^((n-1)/2) = -1 with n ≡ 1 (mod 4). (The rule
      // for p = 2 with k ≥ 2 is left out: it only saves a fallback.)
      if (p != 2 && h % static_cast<slong>(p) != 0) lp[index_of(p)] = true;
      if (p == 2 && k == 1 && h == 1 && n_1mod4) lp[index_of(2)] = true;
    }
  }
  if (std::find(lp.begin(), lp.end(), false) != lp.end()) return AprclVerdict::Undecided;
  // Final divisions: the residues n^i mod s, 0 < i < t, none a proper divisor.
  Fz r(1), step;
  fmpz_mod(step.v, n, s.v);
  for (ulong i = 1; i < t; ++i) {
    if (i % 1024 == 0) poll();
    fmpz_mul(r.v, r.v, step.v);
    fmpz_mod(r.v, r.v, s.v);
    if (fmpz_is_one(r.v)) break;  // the residues repeat from here
    if (fmpz_cmp(r.v, n) < 0 && fmpz_divisible(n, r.v)) return AprclVerdict::Composite;
  }
  return AprclVerdict::Prime;
}

std::int64_t aprcl_check_polled(const BigInt& big, std::uint64_t q, std::uint64_t p,
                                std::uint64_t k, void (*poll)()) {
  install_abort_handler();
  const FlintInteger n = integer_from_big_int(big);
  return check(raw(n), q, p, k, poll);
}

std::int64_t aprcl_check_flint(const BigInt& big, std::uint64_t q, std::uint64_t p,
                               std::uint64_t k) {
  install_abort_handler();
  const FlintInteger fn = integer_from_big_int(big);
  const fmpz* n = raw(fn);
  if (p == 2 && k == 1) return _aprcl_is_prime_jacobi_check_21(q, n);
  const ulong pk = n_pow(p, k);
  Fz u;
  fmpz_tdiv_q_ui(u.v, n, pk);
  const ulong v = fmpz_tdiv_ui(n, pk);
  Uz j(p, k, n);
  unity_zp_jacobi_sum_pq(j.v, q, p);
  if (p == 2 && k == 2) return _aprcl_is_prime_jacobi_check_22(j.v, u.v, v, q);
  if (p == 2) {
    Uz j1(p, k, n), j2(p, k, n);
    unity_zp_jacobi_sum_2q_one(j1.v, q);
    unity_zp_jacobi_sum_2q_two(j2.v, q);
    return _aprcl_is_prime_jacobi_check_2k(j.v, j1.v, j2.v, u.v, v);
  }
  return _aprcl_is_prime_jacobi_check_pk(j.v, u.v, v);
}

}  // namespace vortanix::flint
