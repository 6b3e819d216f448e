#include "core/poly/interp/prime_field.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/flint/word.hpp"
#include "core/kernel/fault.hpp"
#include "core/modular/modular.hpp"
#include "core/poly/dense/dense_poly_impl.hpp"
#include "core/poly/dense/fields.hpp"

namespace vortanix::interp {
namespace {

// Primes ascending, each with its exponent.
std::vector<std::pair<std::uint64_t, std::uint32_t>> factor_u64(std::uint64_t n) {
  std::vector<std::pair<std::uint64_t, std::uint32_t>> out;
  for (const flint::WordPrimePower& f : flint::word_factor(n)) out.emplace_back(f.prime, f.exponent);
  return out;
}

void trim(DensePolyFp& a) {
  while (a.size() > 1 && a.back() == 0) a.pop_back();
  if (a.empty()) a.push_back(0);
}

bool is_zero(const DensePolyFp& a) { return degree(a) < 0; }

}  // namespace

namespace {
thread_local PollHook* t_poll_hook = nullptr;
}  // namespace

PollHook* exchange_poll_hook(PollHook* hook) { return std::exchange(t_poll_hook, hook); }

void poll_budget() {
  if (t_poll_hook != nullptr) t_poll_hook->at_poll();
  budget::poll();
}

void check_alloc(std::uint64_t entries) {
  if (t_poll_hook != nullptr) t_poll_hook->at_poll();
  budget::poll_size(entries);
}

std::int64_t degree(const DensePolyFp& a) {
  for (std::size_t i = a.size(); i-- > 0;)
    if (a[i] != 0) return static_cast<std::int64_t>(i);
  return -1;
}

DensePolyFp normalized(DensePolyFp a) {
  trim(a);
  return a;
}

std::uint64_t eval(const DensePolyFp& a, std::uint64_t x, std::uint64_t p) {
  std::uint64_t acc = 0;
  for (std::size_t i = a.size(); i-- > 0;) acc = add_mod(mul_mod(acc, x, p), a[i], p);
  return acc;
}

namespace {
// F_p as the dense layer's field object, with the division's work poll: a
// quotient term costs deg b + 1 word operations.
struct WorkPolledFp : dense::FpField {
  WorkPolledFp(std::uint64_t p, std::uint64_t divisor_length)
      : dense::FpField(p), width(divisor_length) {}
  void division_step() const { work(width); }
  std::uint64_t width;
  mutable WorkPoll work;
};

// The layer's lists have no zero entry for zero; these have one.
DensePolyFp with_zero_entry(DensePolyFp a) {
  if (a.empty()) a.push_back(0);
  return a;
}
}  // namespace

std::optional<DivRem> poly_divrem(const DensePolyFp& a, const DensePolyFp& b, std::uint64_t p) {
  const std::int64_t db = degree(b);
  if (db < 0) return std::nullopt;
  const WorkPolledFp f(p, static_cast<std::uint64_t>(db) + 1);
  auto qr = dense::list::divrem(f, a, b);
  if (!qr) return std::nullopt;
  return DivRem{with_zero_entry(std::move(qr->first)), with_zero_entry(std::move(qr->second))};
}

DensePolyFp poly_mulmod(const DensePolyFp& a, const DensePolyFp& b, const DensePolyFp& m,
                        std::uint64_t p) {
  if (is_zero(a) || is_zero(b) || is_zero(m)) return {0};
  const auto da = static_cast<std::size_t>(degree(a)), dbb = static_cast<std::size_t>(degree(b));
  // The product's work poll, one row of b per nonzero coefficient of a, as
  // the rows are formed.
  WorkPoll poll;
  for (std::size_t i = 0; i <= da; ++i)
    if (a[i] != 0) poll(dbb + 1);
  const dense::FpField f(p);
  return poly_divrem(dense::list::mul(f, a, b), m, p)->remainder;
}

DensePolyFp poly_powmod(const DensePolyFp& base0, std::uint64_t e, const DensePolyFp& m,
                        std::uint64_t p) {
  if (is_zero(m)) return {0};
  const auto times = [&](const DensePolyFp& a, const DensePolyFp& b) {
    return poly_mulmod(a, b, m, p);
  };
  // The products poll their work (poly_mulmod): the rounds need no poll.
  return *dense::list::poly_pow_with(dense::FpField(p), poly_divrem(base0, m, p)->remainder, e,
                                     times, [] { return true; });
}

DensePolyFp poly_monic(const DensePolyFp& a, std::uint64_t p) {
  auto m = dense::list::monic(dense::FpField(p), normalized(a));
  if (!m) internal_fault("interp::poly_monic: a nonzero residue has no inverse");
  return with_zero_entry(std::move(*m));
}

namespace {
// The layer's Euclid polled by its word operations in place of once per
// pass: each quotient term costs its divisor's length, counted across the
// whole gcd.
struct GcdWorkPolledFp : dense::FpField {
  explicit GcdWorkPolledFp(std::uint64_t p) : dense::FpField(p) {}
  void gcd_step(const DensePolyFp& divisor) const { width = divisor.size(); }
  void division_step() const { work(width); }
  mutable std::uint64_t width = 0;
  mutable WorkPoll work;
};
}  // namespace

DensePolyFp poly_gcd(DensePolyFp a, DensePolyFp b, std::uint64_t p) {
  auto g = dense::list::gcd(GcdWorkPolledFp(p), a, b);
  if (!g) internal_fault("interp::poly_gcd: a nonzero residue has no inverse");
  return with_zero_entry(std::move(*g));
}

std::expected<void, SparseInterpError> find_roots(const DensePolyFp& f0, std::uint64_t p,
                                                  Xorshift64& rng,
                                                  std::vector<std::uint64_t>& out) {
  const DensePolyFp f = poly_monic(f0, p);
  const std::int64_t deg = degree(f);
  if (deg <= 0) return {};
  if (deg == 1) {
    out.push_back(sub_mod(0, f[0], p));
    return {};
  }
  const auto n = static_cast<std::size_t>(deg);
  const std::uint64_t k = (p - 1) / 2;
  for (int attempt = 0; attempt < 256; ++attempt) {
    DensePolyFp a(n);
    bool all_zero = true;
    for (auto& c : a) {
      c = rng.residue(p);
      all_zero = all_zero && c == 0;
    }
    if (all_zero) {
      const std::uint64_t v = rng.nonzero(p);
      a[rng.next() % n] = v;
    }
    const DensePolyFp h = poly_powmod(a, k, f, p);
    for (const std::uint64_t shift : {p - 1, std::uint64_t{1}}) {
      DensePolyFp cand = h;
      cand[0] = add_mod(cand[0], shift % p, p);
      const DensePolyFp g = poly_gcd(f, cand, p);
      const std::int64_t dg = degree(g);
      if (dg > 0 && dg < deg) {
        if (auto r = find_roots(g, p, rng, out); !r) return r;
        return find_roots(poly_monic(poly_divrem(f, g, p)->quotient, p), p, rng, out);
      }
    }
  }
  if (static_cast<unsigned __int128>(p) * n > 2'500'000)
    return std::unexpected(sparse_interp_op_error::RootsNotFound{});
  for (std::uint64_t m = 0; m < p; ++m)
    if (eval(f, m, p) == 0) out.push_back(m);
  return {};
}

std::expected<std::vector<std::uint64_t>, SparseInterpError> roots_of(const DensePolyFp& c,
                                                                      std::uint64_t p,
                                                                      Xorshift64& rng) {
  DensePolyFp f = poly_monic(c, p);
  for (;;) {
    DensePolyFp df(f.size() > 1 ? f.size() - 1 : 1, 0);
    for (std::size_t i = 1; i < f.size(); ++i) df[i - 1] = mul_mod(i % p, f[i], p);
    const DensePolyFp g = poly_gcd(f, df, p);
    if (degree(g) < 1) break;
    f = poly_monic(poly_divrem(f, g, p)->quotient, p);
  }
  std::vector<std::uint64_t> roots;
  if (degree(f) < 1) return roots;
  DensePolyFp h = poly_powmod({0, 1}, p, f, p);
  if (h.size() < 2) h.resize(2, 0);
  h[1] = sub_mod(h[1], 1 % p, p);
  const DensePolyFp g = poly_gcd(f, normalized(std::move(h)), p);
  if (degree(g) >= 1) {
    if (auto r = find_roots(g, p, rng, roots); !r) return std::unexpected(r.error());
  }
  std::sort(roots.begin(), roots.end());
  roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
  return roots;
}

std::uint64_t primitive_root(std::uint64_t p) {
  if (p == 2) return 1;
  if (p == 3) return 2;
  const auto factors = factor_u64(p - 1);
  for (std::uint64_t g = 2; g < p; ++g) {
    bool generator = true;
    for (const auto& [q, k] : factors) {
      if (pow_mod(g, (p - 1) / q, p) == 1) {
        generator = false;
        break;
      }
    }
    if (generator) return g;
  }
  internal_fault("primitive_root: no generator of a prime field");
}

// ------------------------------------------------------------ discrete logarithms

namespace {
std::vector<std::pair<std::uint64_t, std::uint32_t>> group_order_factors(std::uint64_t p) {
  if (p <= 2) return {};
  return factor_u64(p - 1);
}
}  // namespace

DiscreteLog::DiscreteLog(std::uint64_t g, std::uint64_t p)
    : p_(p),
      log_(g, p, group_order_factors(p),
           {.poll = poll_budget, .giant_every = 0x1000, .giant_phase = 0xFFF, .table_extra = 2}) {}

std::optional<std::uint64_t> DiscreteLog::operator()(std::uint64_t y) const {
  y %= p_;
  if (y == 0) return std::nullopt;
  if (p_ == 2) return 0;
  return log_(y);
}

std::optional<std::uint64_t> discrete_log(std::uint64_t g, std::uint64_t y, std::uint64_t p) {
  return DiscreteLog(g, p)(y);
}

// ------------------------------------------------------------ linear algebra

std::optional<std::vector<std::uint64_t>> solve_linear(std::vector<std::vector<std::uint64_t>> a,
                                                       std::vector<std::uint64_t> rhs,
                                                       std::uint64_t p) {
  const std::size_t n = a.size();
  WorkPoll poll;
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t r = c;
    while (r < n && a[r][c] == 0) ++r;
    if (r == n) return std::nullopt;
    std::swap(a[r], a[c]);
    std::swap(rhs[r], rhs[c]);
    const std::uint64_t inv = inv_mod(a[c][c], p);
    for (std::size_t k = c; k < a[c].size(); ++k) a[c][k] = mul_mod(a[c][k], inv, p);
    rhs[c] = mul_mod(rhs[c], inv, p);
    for (std::size_t j = 0; j < n; ++j) {
      poll(1);
      if (j == c || a[j][c] == 0) continue;
      poll(a[c].size() - c);
      const std::uint64_t f = a[j][c];
      for (std::size_t k = c; k < a[c].size(); ++k)
        a[j][k] = sub_mod(a[j][k], mul_mod(f, a[c][k], p), p);
      rhs[j] = sub_mod(rhs[j], mul_mod(f, rhs[c], p), p);
    }
  }
  return rhs;
}

std::vector<SparseTermFp> interpolate_dense(std::span<const std::uint64_t> values,
                                            std::uint64_t p) {
  const std::size_t n = values.size();
  check_alloc(static_cast<std::uint64_t>(n) * n);
  std::vector<std::vector<std::uint64_t>> rows(n, std::vector<std::uint64_t>(n));
  WorkPoll poll;
  for (std::size_t i = 0; i < n; ++i) {
    poll(n);
    const std::uint64_t x = (i + 1) % p;
    std::uint64_t acc = 1 % p;
    for (std::size_t k = 0; k < n; ++k, acc = mul_mod(acc, x, p)) rows[i][k] = acc;
  }
  std::vector<std::uint64_t> rhs(values.begin(), values.end());
  for (auto& v : rhs) v %= p;
  auto c = solve_linear(std::move(rows), std::move(rhs), p);
  std::vector<SparseTermFp> out;
  if (!c) return out;
  for (std::size_t k = 0; k < n; ++k)
    if ((*c)[k] != 0) out.push_back({(*c)[k], static_cast<std::uint32_t>(k)});
  return out;
}

TailEvaluator::TailEvaluator(const MultiPolyFp& poly)
    : p_(poly.modulus), mont_(p_ % 2 == 1 ? p_ : 1) {
  for (const auto& [e, c] : poly.terms) {
    if (!e.empty()) len_ = std::max<std::size_t>(len_, std::size_t{e[0]} + 1);
    if (top_.size() + 1 < e.size()) top_.resize(e.size() - 1, 0);
    for (std::size_t i = 1; i < e.size(); ++i) top_[i - 1] = std::max(top_[i - 1], e[i]);
  }
  // Tail exponents of each term, top_.size() per term.
  const std::size_t m = top_.size();
  std::vector<std::uint32_t> tails(poly.terms.size() * m, 0);
  std::size_t t = 0;
  for (const auto& [e, c] : poly.terms) {
    coeff_.push_back(c % p_);
    deg0_.push_back(e.empty() ? 0 : e[0]);
    for (std::size_t i = 1; i < e.size(); ++i) tails[t * m + i - 1] = e[i];
    ++t;
  }
  if (!top_.empty()) build(0, top_.size(), tails, root_);
  std::size_t total = 0;
  for (Node& n : nodes_) {
    n.start = total;
    total += n.size;
  }
  check_alloc(total);
  values_.resize(total);
}

// The node over tail variables [lo, hi); `index` gets each term's entry.
std::size_t TailEvaluator::build(std::size_t lo, std::size_t hi,
                                 const std::vector<std::uint32_t>& tails,
                                 std::vector<std::uint32_t>& index) {
  const std::size_t m = top_.size(), terms = coeff_.size();
  index.resize(terms);
  Node node;
  if (hi - lo == 1) {
    node.var = lo;
    node.size = std::size_t{top_[lo]} + 1;
    check_alloc(node.size);
    for (std::size_t t = 0; t < terms; ++t) index[t] = tails[t * m + lo];
  } else {
    const std::size_t mid = lo + (hi - lo) / 2;
    std::vector<std::uint32_t> li, ri;
    node.left = build(lo, mid, tails, li);
    node.right = build(mid, hi, tails, ri);
    node.leaf = false;
    std::unordered_map<std::uint64_t, std::uint32_t> seen;
    seen.reserve(terms);
    for (std::size_t t = 0; t < terms; ++t) {
      const std::uint64_t key = (std::uint64_t{li[t]} << 32) | ri[t];
      auto [it, fresh] = seen.try_emplace(key, static_cast<std::uint32_t>(node.pairs.size()));
      if (fresh) node.pairs.push_back(key);
      index[t] = it->second;
    }
    node.size = node.pairs.size();
  }
  nodes_.push_back(std::move(node));
  return nodes_.size() - 1;
}

template <class Mul>
void TailEvaluator::evaluate(std::span<const std::uint64_t> point, DensePolyFp& out, const Mul& mul,
                             std::uint64_t unit, bool montgomery) const {
  const std::uint64_t p = p_;
  std::uint64_t* values = values_.data();
  for (const Node& n : nodes_) {
    std::uint64_t* row = values + n.start;
    if (n.leaf) {
      std::uint64_t b = n.var < point.size() ? point[n.var] % p : 0;
      if (montgomery) b = mont_.to_form(b);
      row[0] = unit;
      for (std::size_t k = 1; k < n.size; ++k) row[k] = mul(row[k - 1], b);
    } else {
      const std::uint64_t* l = values + nodes_[n.left].start;
      const std::uint64_t* r = values + nodes_[n.right].start;
      for (std::size_t k = 0; k < n.size; ++k)
        row[k] = mul(l[n.pairs[k] >> 32], r[n.pairs[k] & 0xFFFFFFFFu]);
    }
  }
  out.assign(len_, 0);
  if (nodes_.empty()) {
    for (std::size_t t = 0; t < coeff_.size(); ++t)
      out[deg0_[t]] = add_mod(out[deg0_[t]], coeff_[t], p);
  } else {
    const std::uint64_t* root = values + nodes_.back().start;
    for (std::size_t t = 0; t < coeff_.size(); ++t)
      out[deg0_[t]] = add_mod(out[deg0_[t]], mul(coeff_[t], root[root_[t]]), p);
  }
  while (out.size() > 1 && out.back() == 0) out.pop_back();
}

void TailEvaluator::operator()(std::span<const std::uint64_t> point, DensePolyFp& out) const {
  const std::uint64_t p = p_;
  if (p % 2 == 1) {
    // Entries in Montgomery form, so the product with a plain coefficient
    // leaves a plain residue.
    const Montgomery& m = mont_;
    evaluate(
        point, out, [&m](std::uint64_t a, std::uint64_t b) { return m.mul(a, b); }, m.one(), true);
  } else {
    evaluate(
        point, out, [p](std::uint64_t a, std::uint64_t b) { return mul_mod(a, b, p); }, 1 % p,
        false);
  }
}

DensePolyFp specialize_tail(const MultiPolyFp& poly, std::span<const std::uint64_t> point) {
  return TailEvaluator(poly)(point);
}

}  // namespace vortanix::interp
