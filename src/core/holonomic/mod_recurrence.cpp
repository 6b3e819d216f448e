// The forward pass of a P-recursive sequence modulo p^K, after a scan of
// the leading coefficient that budgets the precision the singular steps
// cost.
#include "core/holonomic/mod_recurrence.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <type_traits>

#include "core/budget/budget.hpp"
#include "core/holonomic/mod_arith.hpp"
#include "core/kernel/fault.hpp"

namespace vortanix::modular_recurrence {

namespace {

// Steps between two budget polls, in the scan as well as in the forward pass.
constexpr std::size_t kBlock = 1024;
// Cap on the listed singular indices; n_singular still counts those beyond it.
constexpr std::size_t kSingularListed = 64;
using i128 = __int128;

ModRecurrenceError invalid(std::string t) {
  return ModRecurrenceError(ModRecurrenceKind::InvalidInput, std::move(t));
}
ModRecurrenceError unsupported(std::string t) {
  return ModRecurrenceError(ModRecurrenceKind::UnsupportedModulus, std::move(t));
}
ModRecurrenceError undetermined(std::string t) {
  return ModRecurrenceError(ModRecurrenceKind::NotPAdic, std::move(t));
}
ModRecurrenceError work_limit(std::string t) {
  return ModRecurrenceError(ModRecurrenceKind::WorkLimit, std::move(t));
}

// Floor remainder, so negative v also lands in [0, m): −7 mod 5 is 3. Moduli here are at most
// 2^62, which is why the result fits a signed word.
u64 residue(const BigInt& v, u64 m) {
  BigInt r;
  mpz_fdiv_r_ui(r.raw(), v.raw(), m);
  if (!r.fits_i64()) internal_fault("residue of a positive modulus fits u64");
  return static_cast<u64>(r.to_i64());
}

// Same convention as residue, for a word-sized index: n = −7, m = 5 gives r = 2 and returns 3.
// Adding 1 before negating keeps INT64_MIN representable.
u64 index_residue(std::int64_t n, u64 m) {
  if (n >= 0) return static_cast<u64>(n) % m;
  const u64 r = (static_cast<u64>(-(n + 1)) % m + 1) % m;  // |n| mod m without overflow
  return r == 0 ? 0 : m - r;
}

std::vector<u64> reduce(const std::vector<BigInt>& c, u64 m) {
  std::vector<u64> out;
  out.reserve(c.size());
  for (const BigInt& v : c) out.push_back(residue(v, m));
  return out;
}

// Horner over big integers. The scan falls back on it when a residue of 0 cannot tell a true zero
// from a high power of p.
BigInt exact_eval(const std::vector<BigInt>& c, std::int64_t n) {
  BigInt acc;
  const BigInt x{static_cast<long>(n)};
  for (auto it = c.rbegin(); it != c.rend(); ++it) {
    acc *= x;
    acc += *it;
  }
  return acc;
}

// Divisibility by an odd p without a division: x·p^(−1) mod 2^64 is at most
// (2^64 − 1)/p exactly when p | x, and is then x/p.
struct Divider {
  // pinv is the inverse of p mod 2^64 and limit is the largest quotient a word multiple of p can
  // have. For p = 2 there is no such inverse; pinv stays 1 and valuation counts trailing zero bits
  // instead.
  u64 p, pinv, limit;
  explicit Divider(u64 prime) : p(prime), pinv(1), limit(UINT64_MAX / prime) {
    if (p % 2 == 1)
      for (int i = 0; i < 6; ++i) pinv *= 2 - p * pinv;
  }
  // The number of factors p in x (x ≠ 0), at most cap.
  std::uint32_t valuation(u64 x, std::uint32_t cap) const {
    std::uint32_t e = 0;
    if (p == 2) {
      // The count of trailing zeros is undefined for 0, so callers must handle x = 0 themselves.
      const auto z = static_cast<std::uint32_t>(__builtin_ctzll(x));
      return z < cap ? z : cap;
    }
    while (e < cap) {
      // For p = 3 and x = 18 the quotients are 6 and 2; the next product exceeds limit, so the
      // valuation is 2.
      const u64 q = x * pinv;
      if (q > limit) break;
      x = q;
      ++e;
    }
    return e;
  }
};

// Factors p in v, up to `cap`.
std::uint32_t valuation(u64 v, u64 p, std::uint32_t cap) {
  // Zero yields 0 here, not cap. The error text in run_steps passes a numerator that p^cap does
  // not divide, which is therefore nonzero.
  std::uint32_t e = 0;
  while (e < cap && v % p == 0 && v != 0) {
    v /= p;
    ++e;
  }
  return e;
}

std::string_view not_prime_text() {
  return "is not prime; the lifting argument this module rests on needs a prime power modulus, "
         "and v_p is not defined otherwise";
}

// Residues as they stand; the multiplication estimates the quotient.
struct PlainArith {
  // At most 2^62, the bound that mul_mod and add_mod need.
  u64 M;
  u64 in(u64 x) const { return x; }
  u64 out(u64 x) const { return x; }
  u64 mul(u64 a, u64 b) const { return mul_mod(a, b, M); }
};

// Montgomery form x·2^64 mod M for an odd modulus: a product costs three
// word multiplications and no division.
struct MontgomeryArith {
  u64 M;
  // Requires an odd modulus; forward_pass chooses this arithmetic only then.
  modular::Montgomery form;
  explicit MontgomeryArith(u64 m) : M(m), form(m) {}
  u64 in(u64 x) const { return form.to_form(x); }
  u64 out(u64 x) const { return form.from_form(x); }
  u64 mul(u64 a, u64 b) const { return form.mul(a, b); }
};

// Several polynomials P_q(n), P_q(n+1), … by forward differences, stored
// level by level so that one step is a run of independent additions.
template <class A>
class Stepper {
 public:
  Stepper(const A& ar, const std::vector<std::vector<u64>>& polys, std::int64_t n0)
      : M_(ar.M), count_(polys.size()) {
    // All polynomials share the highest formal degree; the extra differences of shorter ones come
    // out as 0.
    for (const auto& c : polys) degree_ = std::max(degree_, c.empty() ? 0 : c.size() - 1);
    // Entry level·count_ + q holds the level-th forward difference of polynomial q at the current
    // n, in the form of A.
    diff_.assign((degree_ + 1) * count_, 0);
    for (std::size_t q = 0; q < count_; ++q) {
      const auto& c = polys[q];
      const auto at = [&](std::size_t level) -> u64& { return diff_[level * count_ + q]; };
      for (std::size_t j = 0; j <= degree_; ++j)
        at(j) = ar.in(
            c.empty() ? 0 : horner(c, index_residue(n0 + static_cast<std::int64_t>(j), M_), M_));
      // Running j downwards keeps at(j − 1) at the previous level until it has been used. For n²
      // from 0, the values 0, 1, 4 become 0, 1, 2.
      for (std::size_t level = 1; level <= degree_; ++level)
        for (std::size_t j = degree_; j >= level; --j) at(j) = sub_mod(at(j), at(j - 1), M_);
    }
  }
  u64 value(std::size_t q) const { return diff_[q]; }
  u64 at(std::size_t level, std::size_t q) const { return diff_[level * count_ + q]; }
  std::size_t degree() const { return degree_; }
  // Levels go upwards, so each sum reads the next level before that level moves; the top level is
  // constant. For n² the table 0, 1, 2 becomes 1, 3, 2 and then 4, 5, 2. Additions suffice in
  // Montgomery form too, since the form is linear.
  void advance() {
    u64* d = diff_.data();
    for (std::size_t level = 0; level < degree_; ++level, d += count_)
      for (std::size_t q = 0; q < count_; ++q) d[q] = add_mod(d[q], d[q + count_], M_);
  }

 private:
  u64 M_;
  std::size_t count_;
  std::size_t degree_ = 0;
  std::vector<u64> diff_;
};

// The same with the count and the degree fixed at compile time, so that the
// table lives in registers and the step is unrolled.
template <class A, std::size_t P, std::size_t D>
class FixedStepper {
 public:
  FixedStepper(const A& ar, std::vector<std::vector<u64>> polys, std::int64_t n0) : M_(ar.M) {
    // Missing polynomials are padded with empty ones, which evaluate to 0.
    polys.resize(P);
    const Stepper<A> s(ar, polys, n0);
    // A degree above D would silently lose its top differences, so the choice of D must cover the
    // formal degree.
    if (s.degree() > D) internal_fault("fixed stepper chosen below the degree");
    // Levels above the actual degree stay 0, which lets a polynomial of low degree run in a larger
    // table.
    diff_.fill(0);
    for (std::size_t level = 0; level <= s.degree(); ++level)
      for (std::size_t q = 0; q < P; ++q) diff_[level * P + q] = s.at(level, q);
  }
  u64 value(std::size_t q) const { return diff_[q]; }
  void advance() {
    for (std::size_t level = 0; level < D; ++level)
      for (std::size_t q = 0; q < P; ++q)
        diff_[level * P + q] = add_mod(diff_[level * P + q], diff_[(level + 1) * P + q], M_);
  }

 private:
  u64 M_;
  std::array<u64, P*(D + 1)> diff_;
};

// Inputs that stay fixed during a pass. targets is held by reference and must outlive the pass;
// big_k is the K of the working modulus M = p^K.
struct PassArgs {
  const std::vector<std::int64_t>& targets;
  std::int64_t start;
  u64 p;
  std::uint32_t big_k;
  u64 steps;
  bool homogeneous;
};

// Progress of a pass: precision starts at K and loses v at each singular step, and next is the
// first target not yet answered.
struct PassState {
  std::uint64_t precision;
  std::size_t next;
  std::vector<std::pair<u64, u64>> hits;  // (S·Δ, Δ) at the targets
};

// The window holds S(n..n+j−1)·Δ for a unit Δ, the product of the unit parts
// of the leading coefficients so far: a step then needs no inverse, and one
// inverse shared by all targets recovers the values. The stepper yields the
// j coefficients, the leading one, then the right-hand side.
template <class A, class S, class W>
std::optional<ModRecurrenceError> run_steps(const A& ar, S& step, W& window, const PassArgs& a,
                                            PassState& st) {
  const u64 M = ar.M;
  const std::size_t j = window.size();
  // Δ = 1 at the start, so the initial window is simply the initial values.
  u64 delta = ar.in(1 % M);
  const Divider div(a.p);
  for (u64 first = 0; first < a.steps; first += kBlock) {
    budget::poll();
    const u64 len = std::min<u64>(kBlock, a.steps - first);
    for (u64 i = 0; i < len; ++i, step.advance()) {
      // x·R mod p^K has the valuation of x (R is a unit), and dividing the
      // representative by p^v divides the value, up to the precision lost.
      const u64 l = step.value(j);
      // A residue of 0 only says that the valuation is at least K. Testing it first also keeps 0
      // away from Divider.
      const std::uint32_t v = l == 0 ? a.big_k : div.valuation(l, a.big_k);
      u64 s = a.homogeneous ? 0 : ar.mul(step.value(j + 1), delta);
      // After this loop s = Δ·(b(n) − Σ a_t(n)·S(n+t)), which equals Δ·a_j(n)·S(n+j). Writing
      // a_j(n) = p^v·unit, removing p^v leaves S(n+j) times the next Δ, so the new term needs no
      // inverse.
      for (std::size_t t = 0; t < j; ++t) s = sub_mod(s, ar.mul(step.value(t), window[t]), M);
      u64 unit = l;
      if (v > 0) [[unlikely]] {
        const std::int64_t n = static_cast<std::int64_t>(static_cast<i128>(a.start) + first + i);
        // K is k ≥ 1 plus the sum of all scanned valuations, so a single one must stay below K.
        if (v >= a.big_k)
          return undetermined(fmt::format(
              "the leading coefficient at n = {} is 0 mod {}^{} even though the scan budgeted a "
              "finite valuation for it; please report this recurrence",
              n, a.p, a.big_k));
        // v < K, so p^v stays under the working modulus and the optional holds a value.
        const u64 q = *prime_power(a.p, v);
        // p^v divides M, so divisibility can be read off the residue. If it fails, S(n+j) has p in
        // its denominator.
        if (s % q != 0)
          return undetermined(fmt::format(
              "at n = {} the leading coefficient a_{}(n) has v_{} = {} but the numerator has v_{} "
              "= {}, so S({}) is not a p-adic integer and has no residue mod a power of {}",
              n, j, a.p, v, a.p, valuation(s, a.p, v),
              static_cast<i128>(n) + j > INT64_MAX ? 0 : n + static_cast<std::int64_t>(j), a.p));
        s /= q;
        unit = l / q;
        // The quotient is known only mod p^(K−v): 9 mod 27 divided by 9 is 1 mod 3. The loss
        // carries over to later terms, so it accumulates over the pass.
        st.precision -= v;
      }
      // The kept terms move from the old Δ to the new one. This must follow the sum above, which
      // needs all j old entries under the same Δ.
      for (std::size_t t = 0; t + 1 < j; ++t) window[t] = ar.mul(window[t + 1], unit);
      window[j - 1] = s;
      delta = ar.mul(delta, unit);
      // Index of the term just computed, in 128 bits because it may lie near the end of the 64-bit
      // range.
      const i128 reached = static_cast<i128>(a.start) + first + i + j;
      // One cursor is enough because targets strictly increase and run_any starts it past those
      // covered by the initial values.
      if (st.next < a.targets.size() && static_cast<i128>(a.targets[st.next]) == reached) {
        // Δ is stored with the term, since later steps change it; run_pass divides it out.
        st.hits.emplace_back(s, delta);
        ++st.next;
      }
    }
  }
  return std::nullopt;
}

template <class A, std::size_t J, std::size_t D>
std::optional<ModRecurrenceError> run_fixed(const A& ar, const std::vector<std::vector<u64>>& polys,
                                            std::vector<u64>& window, const PassArgs& a,
                                            PassState& st) {
  // J + 2 polynomials: J + 1 coefficients and the right-hand side.
  FixedStepper<A, J + 2, D> step(ar, polys, a.start);
  // The steps work on a local copy, and results leave through st.
  std::array<u64, J> w;
  std::copy_n(window.begin(), J, w.begin());
  return run_steps(ar, step, w, a, st);
}

template <class A, std::size_t J>
std::optional<ModRecurrenceError> run_degree(const A& ar,
                                             const std::vector<std::vector<u64>>& polys,
                                             std::size_t degree, std::vector<u64>& window,
                                             const PassArgs& a, PassState& st) {
  // Degrees 0 and 1 share a table. The default case stands for degree 4, as run_any sends nothing
  // higher here.
  switch (degree) {
    case 0:
    case 1:
      return run_fixed<A, J, 1>(ar, polys, window, a, st);
    case 2:
      return run_fixed<A, J, 2>(ar, polys, window, a, st);
    case 3:
      return run_fixed<A, J, 3>(ar, polys, window, a, st);
    default:
      return run_fixed<A, J, 4>(ar, polys, window, a, st);
  }
}

// Orders 1 to 3 with degrees up to 4 in odd moduli get the unrolled kernel.
template <class A>
std::optional<ModRecurrenceError> run_any(const A& ar, const std::vector<std::vector<u64>>& polys,
                                          std::vector<u64>& window, const PassArgs& a,
                                          PassState& st) {
  // The formal degree, counting leading zeros that the reduction mod M may have produced.
  std::size_t degree = 0;
  for (const auto& c : polys) degree = std::max(degree, c.empty() ? 0 : c.size() - 1);
  if constexpr (std::is_same_v<A, MontgomeryArith>) {
    if (degree <= 4) {
      if (window.size() == 1) return run_degree<A, 1>(ar, polys, degree, window, a, st);
      if (window.size() == 2) return run_degree<A, 2>(ar, polys, degree, window, a, st);
      if (window.size() == 3) return run_degree<A, 3>(ar, polys, degree, window, a, st);
    }
  }
  Stepper<A> step(ar, polys, a.start);
  // Remaining orders, degrees and the plain arithmetic take the table sized at run time, with the
  // same step loop.
  return run_steps(ar, step, window, a, st);
}

}  // namespace

// Establishes what the evaluation relies on: order at least 1, no empty coefficient list, a
// leading polynomial that is not identically zero, one initial value per order, and positive
// denominators. Isolated zeros of the leading coefficient are allowed here and found by the scan
// in values_mod.
std::expected<ModularRecurrence, ModRecurrenceError> ModularRecurrence::make(
    std::vector<std::vector<BigInt>> coeffs, std::vector<std::pair<BigInt, BigInt>> initial,
    std::vector<BigInt> rhs, std::int64_t start) {
  if (coeffs.size() < 2)
    return std::unexpected(invalid(fmt::format(
        "a recurrence needs at least one shift: got {} coefficient polynomials, so the order "
        "would be 0",
        coeffs.size())));
  for (const auto& c : coeffs)
    if (c.empty())
      return std::unexpected(
          invalid("every coefficient polynomial needs at least one coefficient; use [0] for a "
                  "coefficient that is identically zero"));
  const std::uint64_t j = coeffs.size() - 1;
  if (std::all_of(coeffs.back().begin(), coeffs.back().end(),
                  [](const BigInt& v) { return v.is_zero(); }))
    return std::unexpected(invalid(fmt::format(
        "the leading coefficient a_{}(n) is the zero polynomial, so the relation never "
        "determines S(n+{}); drop the trailing coefficient and use the order-{} recurrence it "
        "really is",
        j, j, j - 1)));
  if (initial.size() != j)
    return std::unexpected(invalid(fmt::format(
        "an order-{} recurrence needs exactly {} initial values, got {}", j, j, initial.size())));
  for (std::size_t i = 0; i < initial.size(); ++i) {
    auto& [u, w] = initial[i];
    if (w.is_zero())
      return std::unexpected(invalid(fmt::format("initial value {} has a zero denominator", i)));
    // The sign moves to the numerator: 3/−4 is stored as −3/4.
    if (w.sign() < 0) {
      u = -u;
      w = -w;
    }
  }
  ModularRecurrence r;
  r.coeffs_ = std::move(coeffs);
  r.initial_ = std::move(initial);
  r.rhs_ = std::move(rhs);
  r.start_ = start;
  return r;
}

// Formal degree over the coefficients and the right-hand side; stored leading zeros count.
std::uint64_t ModularRecurrence::degree() const {
  std::uint64_t d = 0;
  for (const auto& c : coeffs_) d = std::max<std::uint64_t>(d, c.empty() ? 0 : c.size() - 1);
  return std::max<std::uint64_t>(d, rhs_.empty() ? 0 : rhs_.size() - 1);
}

// True for an empty right-hand side and for one made of zeros alone; the pass then skips its
// product at each step.
bool ModularRecurrence::is_homogeneous() const {
  return std::all_of(rhs_.begin(), rhs_.end(), [](const BigInt& v) { return v.is_zero(); });
}

std::expected<std::uint64_t, ModRecurrenceError> ModularRecurrence::value_mod(
    std::int64_t n, std::uint64_t p, std::uint32_t k) const {
  auto e = values_mod({n}, p, k);
  if (!e) return std::unexpected(std::move(e.error()));
  // Success gives one residue per target, so front() exists.
  return e->residues.front();
}

// Checks the request, scans the leading coefficient over the indices the pass will visit, adds the
// valuations found to k, and only then runs the pass modulo the enlarged power. The scan must come
// first, because digits lost in a division cannot be recovered afterwards.
std::expected<ModularEvaluation, ModRecurrenceError> ModularRecurrence::values_mod(
    const std::vector<std::int64_t>& targets, std::uint64_t p, std::uint32_t k) const {
  if (k == 0)
    return std::unexpected(
        unsupported("precision k must be at least 1; p^0 = 1 has one residue and says nothing"));
  if (!modular::is_prime_u64(p))
    return std::unexpected(unsupported(fmt::format("{} {}", p, not_prime_text())));
  const auto too_big = [&] {
    return unsupported(fmt::format(
        "{}^{} does not fit the machine-word backend, whose ceiling is 2^62; reduce k, or use a "
        "smaller prime",
        p, k));
  };
  const auto m = prime_power(p, k);
  if (!m) return std::unexpected(too_big());
  if (targets.empty()) return std::unexpected(invalid("no target indices were given"));
  // Duplicates are refused along with descending pairs, since the pass matches targets with a
  // single forward cursor.
  for (std::size_t i = 0; i + 1 < targets.size(); ++i)
    if (targets[i + 1] <= targets[i])
      return std::unexpected(
          invalid(fmt::format("target indices must be strictly increasing, got {} after {}",
                              targets[i + 1], targets[i])));
  if (targets.front() < start_)
    return std::unexpected(invalid(
        fmt::format("target index {} is below start = {}; the recurrence is only run forwards",
                    targets.front(), start_)));
  const std::int64_t j = static_cast<std::int64_t>(order());
  // Number of terms to compute beyond the initial ones: start 0, order 2 and last target 10 need
  // S(2) to S(10), which is 9 steps. When every target is an initial value the span is not
  // positive and becomes 0.
  const i128 span = static_cast<i128>(targets.back()) - (static_cast<i128>(start_) + j) + 1;
  const auto steps = static_cast<u64>(span > 0 ? span : 0);

  ModularEvaluation ev;
  ev.prime = p;
  ev.modulus = *m;
  ev.precision = k;
  ev.steps = steps;
  std::uint64_t total = 0;
  if (steps > 0) {
    // The scan uses up to 16 digits more than k, as far as p^k_scan fits, so that few valuations
    // reach the cap and need exact evaluation. For p = 3 and k = 2 it works mod 3^18.
    std::uint32_t k_scan = k;
    while (k_scan < k + 16 && prime_power(p, k_scan + 1)) ++k_scan;
    const u64 ms = *prime_power(p, k_scan);
    const PlainArith plain{ms};
    const Divider div(p);
    const std::vector<std::vector<u64>> lead_poly{reduce(coeffs_.back(), ms)};
    const auto scan = [&](auto& lead) -> std::optional<ModRecurrenceError> {
      for (u64 s = 0; s < steps; ++s, lead.advance()) {
        if ((s % kBlock) == kBlock - 1) budget::poll();
        const u64 l = lead.value(0);
        std::uint64_t v = l == 0 ? k_scan : div.valuation(l, k_scan);
        if (v == 0) [[likely]]
          continue;
        const std::int64_t n = static_cast<std::int64_t>(static_cast<i128>(start_) + s);
        // At the cap the residue gives only a lower bound, so the exact value decides.
        if (v >= k_scan) {
          const BigInt exact = exact_eval(coeffs_.back(), n);
          // An exact zero has no finite valuation, and no working precision could pay for the
          // step.
          if (exact.is_zero())
            return undetermined(fmt::format(
                "the leading coefficient a_{}(n) vanishes at n = {}, so the recurrence does not "
                "determine S({}) from the terms before it — no modulus can repair that",
                j, n,
                static_cast<i128>(n) + j > INT64_MAX ? std::string("overflow")
                                                     : std::to_string(n + j)));
          // mpz_remove returns how often p divides the value; the reduced number goes to a
          // temporary and is dropped.
          v = mpz_remove(BigInt{}.raw(), exact.raw(), BigInt{static_cast<unsigned long>(p)}.raw());
        }
        ++ev.n_singular;
        total += v;
        if (ev.singular_indices.size() < kSingularListed) ev.singular_indices.push_back(n);
      }
      return std::nullopt;
    };
    const std::size_t d = coeffs_.back().size() - 1;
    std::optional<ModRecurrenceError> err;
    // The smallest fixed table that holds the degree is used; degrees above 4 take the general
    // stepper.
    if (d <= 1) {
      FixedStepper<PlainArith, 1, 1> lead(plain, lead_poly, start_);
      err = scan(lead);
    } else if (d <= 4) {
      FixedStepper<PlainArith, 1, 4> lead(plain, lead_poly, start_);
      err = scan(lead);
    } else {
      Stepper<PlainArith> lead(plain, lead_poly, start_);
      err = scan(lead);
    }
    if (err) return std::unexpected(std::move(*err));
  }
  // Checked before total is narrowed to 32 bits below, where a larger sum would be truncated.
  if (total >= (std::uint64_t{1} << 32))
    return std::unexpected(work_limit(fmt::format(
        "the singular steps of this recurrence cost {} digits of p-adic precision at p = {}, far "
        "past any workable modulus",
        total, p)));
  // With p = 3, k = 2 and leading coefficient n + 1 over n = 0 to 8, the values 3, 6 and 9 cost 1
  // + 1 + 2 digits, so K = 6 and the pass works mod 729.
  std::uint32_t big_k = 0;
  if (__builtin_add_overflow(k, static_cast<std::uint32_t>(total), &big_k))
    return std::unexpected(work_limit(fmt::format(
        "the singular steps cost {} digits of p-adic precision, so answering to {}^{} would need "
        "a working precision of {} + {}, which overflows",
        total, p, k, k, total)));
  // p^k already fits, but p^K may not; that is reported as a work limit, not as an unsupported
  // modulus.
  const auto big_m = prime_power(p, big_k);
  if (!big_m)
    return std::unexpected(work_limit(fmt::format(
        "the {} singular step(s) cost {} digits of p-adic precision, so answering to p^{} needs a "
        "working modulus of {}^{}, which is past the machine-word backend's ceiling of 2^62",
        ev.n_singular, total, k, p, big_k)));
  ev.working_precision = big_k;
  auto res = forward_pass(targets, p, k, big_k, *big_m, *m, steps);
  if (!res) return std::unexpected(std::move(res.error()));
  ev.residues = std::move(*res);
  return ev;
}

std::expected<std::vector<std::uint64_t>, ModRecurrenceError> ModularRecurrence::forward_pass(
    const std::vector<std::int64_t>& targets, std::uint64_t p, std::uint32_t k, std::uint32_t big_k,
    std::uint64_t big_m, std::uint64_t m, std::uint64_t steps) const {
  // Montgomery reduction needs an odd modulus, so powers of 2 use the plain arithmetic.
  if (big_m % 2 == 1) return run_pass(MontgomeryArith(big_m), targets, p, k, big_k, m, steps);
  return run_pass(PlainArith{big_m}, targets, p, k, big_k, m, steps);
}

template <class A>
std::expected<std::vector<std::uint64_t>, ModRecurrenceError> ModularRecurrence::run_pass(
    const A& ar, const std::vector<std::int64_t>& targets, std::uint64_t p, std::uint32_t k,
    std::uint32_t big_k, std::uint64_t m, std::uint64_t steps) const {
  const u64 M = ar.M;
  const std::size_t j = order();
  std::vector<u64> window;
  for (const auto& [u, w] : initial_) {
    // A denominator has an inverse mod p^K exactly when p does not divide it.
    const auto inv = inverse_mod(residue(w, M), M);
    if (!inv)
      return std::unexpected(undetermined(fmt::format(
          "initial value {}/{} has a denominator divisible by {}, so it is not a p-adic integer "
          "and has no residue mod {}^{}",
          u.to_string(), w.to_string(), p, p, big_k)));
    // The quotient is formed on plain residues and converted once, at the end.
    window.push_back(ar.in(mul_mod(residue(u, M), *inv, M)));
  }
  std::vector<u64> out;
  std::size_t next = 0;
  // Targets among the initial values are read off directly. Since p^k divides p^K, reducing mod m
  // afterwards is exact.
  while (next < targets.size() &&
         static_cast<i128>(targets[next]) < static_cast<i128>(start_) + j) {
    out.push_back(ar.out(window[static_cast<std::size_t>(targets[next] - start_)]) % m);
    ++next;
  }
  if (next == targets.size() || steps == 0) return out;
  std::vector<std::vector<u64>> polys;
  // The order matters: run_steps expects a_0 to a_j, with the leading one at index j, and the
  // right-hand side at j + 1.
  for (std::size_t i = 0; i <= j; ++i) polys.push_back(reduce(coeffs_[i], M));
  polys.push_back(reduce(rhs_, M));
  const PassArgs args{targets, start_, p, big_k, steps, is_homogeneous()};
  PassState st{big_k, next, {}};
  if (auto err = run_any(ar, polys, window, args, st)) return std::unexpected(std::move(*err));
  const std::uint64_t precision = st.precision;
  const auto& hits = st.hits;
  // One inverse for all the Δ: prefix products, then back down.
  if (!hits.empty()) {
    // prefix[i] is the product of the Δ of the first i hits. Each is a product of units, so the
    // whole product is invertible.
    std::vector<u64> prefix(hits.size() + 1);
    prefix[0] = ar.in(1 % M);
    for (std::size_t i = 0; i < hits.size(); ++i) prefix[i + 1] = ar.mul(prefix[i], hits[i].second);
    // inverse_mod works on plain residues, hence out() before it and in() after it.
    const auto raw_inv = inverse_mod(ar.out(prefix.back()), M);
    if (!raw_inv)
      return std::unexpected(undetermined(fmt::format(
          "the unit parts of the leading coefficients are not invertible mod {}^{}; this is an "
          "internal invariant violation, please report it",
          p, big_k)));
    u64 run = ar.in(*raw_inv);
    std::vector<u64> values(hits.size());
    // On entry run is the inverse of prefix[i + 1], so run·prefix[i] is the inverse of this hit's
    // Δ. With two hits, values[1] uses (Δ₀Δ₁)^(−1)·Δ₀; multiplying run by Δ₁ then leaves Δ₀^(−1)
    // for values[0].
    for (std::size_t i = hits.size(); i-- > 0;) {
      values[i] = ar.mul(hits[i].first, ar.mul(run, prefix[i]));
      run = ar.mul(run, hits[i].second);
    }
    // Appended after the initial values, so out keeps the order of the targets.
    for (u64 v : values) out.push_back(ar.out(v) % m);
  }
  // K minus the valuations met must leave at least k digits, or the residues mod p^k above would
  // not be determined; they are returned only after this check.
  if (precision < k)
    return std::unexpected(undetermined(fmt::format(
        "the forward pass ended with {} digits of p-adic precision at p = {}, below the {} the "
        "leading-coefficient scan budgeted for; please report this recurrence",
        precision, p, k)));
  return out;
}

}  // namespace vortanix::modular_recurrence
