#include "core/modular/discrete_log.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <span>

#include "core/kernel/fault.hpp"
#include "core/modular/modular.hpp"
#include "core/modular/word.hpp"

namespace vortanix::modular {
namespace {

// Baby steps kept at once: 2^20 entries of 16 bytes. A larger prime piece
// costs more giant steps, never more memory.
constexpr std::uint64_t kMaxLogBabySteps = std::uint64_t{1} << 20;

// The group modulo a word prime; exponents are words (they divide p − 1).
class WordUnits {
 public:
  using Elem = std::uint64_t;
  using Int = std::uint64_t;
  // A table key is the element itself.
  static constexpr bool kExactKey = true;
  explicit WordUnits(std::uint64_t p) : p_(p) {}
  Elem mul(Elem a, Elem b) const { return mul_mod(a, b, p_); }
  Elem pow(Elem a, Int e) const { return pow_mod(a, e, p_); }
  Elem inv(Elem a) const { return inv_mod(a, p_); }
  static std::uint64_t key(Elem a) { return a; }

  static Int div(Int a, Int b) { return a / b; }
  static Int ipow(Int q, std::uint64_t e) {
    Int r = 1;
    for (std::uint64_t i = 0; i < e; ++i) r *= q;
    return r;
  }
  static BigInt big(Int v) { return BigInt(static_cast<unsigned long>(v)); }
  static Int from_big(const BigInt& v) { return mpz_get_ui(v.raw()); }
  // ⌊√q⌋, saturated at the table's bound.
  static std::uint64_t isqrt(Int q) {
    if (q >= std::uint64_t{1} << 40) return kMaxLogBabySteps;
    std::uint64_t r = static_cast<std::uint64_t>(std::sqrt(static_cast<long double>(q)));
    while (r * r > q) --r;
    while ((r + 1) * (r + 1) <= q) ++r;
    return r;
  }
  // ⌈q / m⌉, saturated to a word.
  static std::uint64_t ceil_div(Int q, std::uint64_t m) { return q / m + (q % m != 0 ? 1 : 0); }
  // (i·m + j) mod q, with i·m < q.
  static Int index(std::uint64_t i, std::uint64_t m, std::uint64_t j, Int q) {
    return (i * m + j) % q;
  }

 private:
  std::uint64_t p_;
};

// The group modulo any prime, on GMP integers.
class BigUnits {
 public:
  using Elem = BigInt;
  using Int = BigInt;
  // A key is the low word; equal keys are checked on the full value.
  static constexpr bool kExactKey = false;
  explicit BigUnits(const BigInt& p) : p_(p) {}
  Elem mul(const Elem& a, const Elem& b) const {
    BigInt r;
    mpz_mul(r.raw(), a.raw(), b.raw());
    mpz_mod(r.raw(), r.raw(), p_.raw());
    return r;
  }
  Elem pow(const Elem& a, const Int& e) const {
    BigInt r;
    mpz_powm(r.raw(), a.raw(), e.raw(), p_.raw());
    return r;
  }
  Elem inv(const Elem& a) const {
    BigInt r;
    if (mpz_invert(r.raw(), a.raw(), p_.raw()) == 0)
      internal_fault("discrete_log: a unit of the field has no inverse");
    return r;
  }
  static std::uint64_t key(const Elem& a) { return mpz_getlimbn(a.raw(), 0); }

  static Int div(const Int& a, const Int& b) { return a.tdiv(b); }
  static Int ipow(const Int& q, std::uint64_t e) { return q.pow(static_cast<std::uint32_t>(e)); }
  static const BigInt& big(const Int& v) { return v; }
  static Int from_big(const BigInt& v) { return v; }
  // ⌊√q⌋, saturated at the table's bound.
  static std::uint64_t isqrt(const Int& q) {
    BigInt root;
    mpz_sqrt(root.raw(), q.raw());
    return mpz_cmp_ui(root.raw(), kMaxLogBabySteps) >= 0 ? kMaxLogBabySteps
                                                          : mpz_get_ui(root.raw());
  }
  // ⌈q / m⌉, saturated to a word (a search that long ends on the budget).
  static std::uint64_t ceil_div(const Int& q, std::uint64_t m) {
    BigInt c;
    mpz_cdiv_q_ui(c.raw(), q.raw(), m);
    return mpz_fits_ulong_p(c.raw()) != 0 ? mpz_get_ui(c.raw())
                                          : std::numeric_limits<std::uint64_t>::max();
  }
  static Int index(std::uint64_t i, std::uint64_t m, std::uint64_t j, const Int& q) {
    BigInt x = BigInt(static_cast<unsigned long>(i)) * BigInt(static_cast<unsigned long>(m)) +
               BigInt(static_cast<unsigned long>(j));
    BigInt r;
    mpz_fdiv_r(r.raw(), x.raw(), q.raw());
    return r;
  }

 private:
  const BigInt& p_;
};

// A baby step: its key and its exponent, ordered by both.
struct BabyStep {
  std::uint64_t key;
  std::uint64_t j;
  friend auto operator<=>(const BabyStep&, const BabyStep&) = default;
};

// Pohlig-Hellman on a group G of units modulo a prime, for one base g.
template <class G>
class PohligHellman {
 public:
  using Elem = typename G::Elem;
  using Int = typename G::Int;

  PohligHellman(G group, Elem g, const Int& n, std::vector<std::pair<Int, std::uint64_t>> factors,
                LogPolls polls)
      : group_(std::move(group)), g_(std::move(g)), ord_(n), polls_(polls) {
    // The order of g, and the exponent of each prime in it.
    std::vector<std::uint64_t> in_order;
    for (const auto& [q, k] : factors) {
      std::uint64_t e = k;
      while (e > 0) {
        Int smaller = G::div(ord_, q);
        if (group_.pow(g_, smaller) != Elem(1)) break;
        ord_ = std::move(smaller);
        --e;
      }
      in_order.push_back(e);
    }
    for (std::size_t i = 0; i < factors.size(); ++i) {
      const std::uint64_t e = in_order[i];
      if (e == 0) continue;
      Piece piece{factors[i].first, e, G::ipow(factors[i].first, e), {}, {}, {}, {}};
      piece.cofactor = G::div(ord_, piece.qe);
      piece.gi = group_.pow(g_, piece.cofactor);
      piece.gamma = group_.pow(piece.gi, G::div(piece.qe, piece.q));  // of order q
      piece.gi_inv = group_.inv(piece.gi);
      pieces_.push_back(std::move(piece));
    }
  }

  std::optional<Int> operator()(const Elem& h) const {
    if (group_.pow(h, ord_) != Elem(1)) return std::nullopt;
    BigInt x(0);
    BigInt modulus(1);
    for (const Piece& piece : pieces_) {
      const Elem hi = group_.pow(h, piece.cofactor);
      Int xi(0);
      Int qj(1);
      for (std::uint64_t j = 0; j < piece.e; ++j) {
        // Strip the digits found so far, then lift into the order-q subgroup.
        const Elem stripped = group_.mul(group_.pow(piece.gi_inv, xi), hi);
        const Elem target = group_.pow(stripped, G::ipow(piece.q, piece.e - 1 - j));
        auto digit = bsgs(piece.gamma, target, piece.q);
        if (!digit) return std::nullopt;
        xi += *digit * qj;
        qj *= piece.q;
      }
      // x = x (mod modulus) and x = xi (mod qe).
      crt_combine(x, modulus, G::big(xi), G::big(piece.qe));
    }
    BigInt r;
    mpz_fdiv_r(r.raw(), x.raw(), G::big(ord_).raw());
    return G::from_big(r);
  }

 private:
  struct Piece {
    Int q;
    std::uint64_t e;
    Int qe;
    Int cofactor;
    Elem gi;
    Elem gamma;
    Elem gi_inv;
  };

  // x in [0, q) with gamma^x = target, gamma of prime order q; nothing when
  // the target lies outside the subgroup.
  std::optional<Int> bsgs(const Elem& gamma, const Elem& target, const Int& q) const {
    const std::uint64_t m = std::min(G::isqrt(q) + polls_.table_extra, kMaxLogBabySteps);
    // Filled in place, uninitialised: a push per step costs a capacity test
    // and a call, a zeroed vector a pass.
    const std::unique_ptr<BabyStep[]> storage = std::make_unique_for_overwrite<BabyStep[]>(m);
    const std::span<BabyStep> table(storage.get(), m);
    // The next steps that poll, counted rather than found by a division per
    // step.
    constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t baby_poll = polls_.baby_every != 0 ? 0 : kNever;
    Elem step(1);
    for (std::uint64_t j = 0; j < m; ++j) {
      if (j == baby_poll) {
        polls_.poll();
        baby_poll += polls_.baby_every;
      }
      table[j] = BabyStep{G::key(step), j};
      step = group_.mul(step, gamma);
    }
    std::sort(table.begin(), table.end());
    const Elem giant = group_.inv(step);  // gamma^-m
    const std::uint64_t giants = G::ceil_div(q, m);
    Elem y = target;
    std::uint64_t giant_poll = polls_.giant_every != 0 ? polls_.giant_phase : kNever;
    for (std::uint64_t i = 0; i < giants; ++i) {
      if (i == giant_poll) {
        polls_.poll();
        giant_poll += polls_.giant_every;
      }
      const std::uint64_t key = G::key(y);
      auto it = std::lower_bound(table.begin(), table.end(), BabyStep{key, 0});
      for (; it != table.end() && it->key == key; ++it) {
        // Words collide unless the key is the element; the full value decides.
        if (G::kExactKey || group_.pow(gamma, Int(it->j)) == y)
          return G::index(i, m, it->j, q);
      }
      y = group_.mul(y, giant);
    }
    return std::nullopt;
  }

  G group_;
  Elem g_;
  Int ord_;
  LogPolls polls_;
  std::vector<Piece> pieces_;
};

}  // namespace

struct WordDiscreteLog::Impl {
  PohligHellman<WordUnits> log;
};

WordDiscreteLog::WordDiscreteLog(std::uint64_t g, std::uint64_t p,
                                 std::span<const std::pair<std::uint64_t, std::uint32_t>> factors,
                                 LogPolls polls) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> f;
  for (const auto& [q, k] : factors) f.emplace_back(q, k);
  impl_ = std::make_unique<Impl>(
      Impl{PohligHellman<WordUnits>(WordUnits(p), g % p, p - 1, std::move(f), polls)});
}

WordDiscreteLog::~WordDiscreteLog() = default;
WordDiscreteLog::WordDiscreteLog(WordDiscreteLog&&) noexcept = default;
WordDiscreteLog& WordDiscreteLog::operator=(WordDiscreteLog&&) noexcept = default;

std::optional<std::uint64_t> WordDiscreteLog::operator()(std::uint64_t h) const {
  return impl_->log(h);
}

std::optional<BigInt> discrete_log(const BigInt& g, const BigInt& h, const BigInt& p,
                                   std::span<const number_theory::PrimeFactor> factors,
                                   LogPolls polls) {
  std::vector<std::pair<BigInt, std::uint64_t>> f;
  for (const number_theory::PrimeFactor& pf : factors) f.emplace_back(pf.prime, pf.exponent);
  const PohligHellman<BigUnits> log(BigUnits(p), g, p - BigInt(1), std::move(f), polls);
  return log(h);
}

}  // namespace vortanix::modular
