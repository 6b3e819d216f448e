// collect_add_terms and collect_mul_factors: one pass over the operands with
// a hash map keyed by the rest (or base) id, output in order of first
// appearance. Short lists are grouped by a linear scan, which beats hashing
// there.
#include <algorithm>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/simplify/builtin_rules.hpp"
#include "core/simplify/rule_util.hpp"

namespace vortanix::rules {
namespace {

constexpr std::size_t kLinearGroupLimit = 16;

// Distinct keys in order of first appearance, each with its accumulated sum.
template <class Sum>
class Groups {
 public:
  explicit Groups(std::size_t n) : hashed_(n > kLinearGroupLimit) {
    entries_.reserve(n);
    if (hashed_) index_.reserve(n);
  }
  // The sum of `key`, created at its first appearance; `fresh` tells which.
  Sum& at(ExprId key, bool& fresh) {
    if (!hashed_) {
      for (auto& [k, s] : entries_)
        if (k == key) return fresh = false, s;
    } else if (auto it = index_.find(key); it != index_.end()) {
      fresh = false;
      return entries_[it->second].second;
    }
    fresh = true;
    if (hashed_) index_.emplace(key, entries_.size());
    return entries_.emplace_back(key, Sum{}).second;
  }
  std::vector<std::pair<ExprId, Sum>>& entries() { return entries_; }

 private:
  bool hashed_;
  std::vector<std::pair<ExprId, Sum>> entries_;
  std::unordered_map<ExprId, std::size_t> index_;
};

// A rest that holds a division by zero: those terms are not cancelled.
bool holds_division_by_zero(ExprId rest, const ExprPool& pool) {
  if (is_zero_to_negative_power(rest, pool)) return true;
  const auto f = pool.as_mul(rest);
  return f && std::any_of(f->begin(), f->end(),
                          [&](ExprId x) { return is_zero_to_negative_power(x, pool); });
}

}  // namespace

namespace {

// The rest of a term as the pool would build it, without building it: a
// product's factor list (a stable span into a pool node when the numeric
// factors form a prefix) or one non-product node. Equal keys are equal rest
// ids, so terms group exactly as by the interned rest, but most terms cost
// no intern.
struct RestKey {
  const ExprId* data = nullptr;
  std::uint32_t len = 0;
  bool product = false;
  ExprId single = 0;
  friend bool operator==(const RestKey& a, const RestKey& b) {
    if (a.product != b.product) return false;
    if (!a.product) return a.single == b.single;
    return a.len == b.len && std::equal(a.data, a.data + a.len, b.data);
  }
};

struct RestKeyHash {
  std::size_t operator()(const RestKey& k) const {
    std::uint64_t h = k.product ? 0x9e3779b97f4a7c15ull : k.single;
    if (k.product)
      for (std::uint32_t i = 0; i < k.len; ++i) h = (h ^ k.data[i]) * 0xff51afd7ed558ccdull;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
};

RestKey key_of_node(ExprId rest, const ExprPool& pool) {
  if (const auto f = pool.as_mul(rest))
    return {f->data(), static_cast<std::uint32_t>(f->size()), true, 0};
  return {nullptr, 0, false, rest};
}

// A product's factors are already what pool.mul makes of them: no nested
// product, and in ascending order unless some factor does not commute.
bool canonical_factors(std::span<const ExprId> fs, const ExprPool& pool) {
  bool commute = true;
  for (const ExprId f : fs) {
    if (pool.kind(f) == NodeKind::Mul) return false;
    commute = commute && pool.is_commutative(f);
  }
  return !commute || std::is_sorted(fs.begin(), fs.end());
}

struct SplitTerm {
  std::optional<BigRat> coefficient;
  RestKey key;
};

SplitTerm split_term(ExprId t, const ExprPool& pool) {
  const auto fs = pool.as_mul(t);
  if (fs && fs->size() > 1) {
    std::size_t numeric = 0;
    while (numeric < fs->size() && (pool.kind((*fs)[numeric]) == NodeKind::Integer ||
                                    pool.kind((*fs)[numeric]) == NodeKind::Rational))
      ++numeric;
    const std::span<const ExprId> rest = fs->subspan(numeric);
    const bool more_numbers = std::any_of(rest.begin(), rest.end(), [&](ExprId f) {
      return pool.kind(f) == NodeKind::Integer || pool.kind(f) == NodeKind::Rational;
    });
    if (numeric > 0 && rest.size() > 1 && !more_numbers && canonical_factors(rest, pool)) {
      std::optional<BigRat> c = *numeric_value((*fs)[0], pool);
      for (std::size_t i = 1; i < numeric; ++i) *c *= *numeric_value((*fs)[i], pool);
      return {std::move(c), {rest.data(), static_cast<std::uint32_t>(rest.size()), true, 0}};
    }
  }
  TermSplit s = split_coefficient(t, pool, true);
  return {std::move(s.coefficient), key_of_node(s.rest, pool)};
}

ExprId rest_node(const RestKey& k, const ExprPool& pool) {
  if (!k.product) return k.single;
  return pool.mul(std::vector<ExprId>(k.data, k.data + k.len));
}

}  // namespace

std::optional<RuleFiring> CollectAddTerms::apply(ExprId id, const ExprPool& pool) const {
  const auto terms = pool.as_add(id);
  if (!terms || terms->size() < 2) return std::nullopt;
  const BigRat one(BigInt(1));
  std::vector<std::pair<RestKey, BigRat>> entries;
  entries.reserve(terms->size());
  std::unordered_map<RestKey, std::size_t, RestKeyHash> index;
  const bool hashed = terms->size() > kLinearGroupLimit;
  if (hashed) index.reserve(terms->size());
  for (const ExprId t : *terms) {
    SplitTerm s = split_term(t, pool);
    std::size_t at = entries.size();
    if (hashed) {
      at = index.emplace(s.key, entries.size()).first->second;
    } else {
      for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].first == s.key) {
          at = i;
          break;
        }
    }
    if (at == entries.size())
      entries.emplace_back(s.key, s.coefficient ? std::move(*s.coefficient) : one);
    else
      entries[at].second += s.coefficient ? *s.coefficient : one;
  }
  const bool some_zero =
      std::any_of(entries.begin(), entries.end(), [](const auto& e) { return e.second.is_zero(); });
  if (!some_zero && entries.size() == terms->size()) return std::nullopt;
  std::vector<ExprId> rests;
  rests.reserve(entries.size());
  for (const auto& [key, sum] : entries) {
    rests.push_back(rest_node(key, pool));
    if (sum.is_zero() && holds_division_by_zero(rests.back(), pool)) return std::nullopt;
  }
  std::vector<ExprId> out;
  out.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (!entries[i].second.is_zero()) out.push_back(build_term(entries[i].second, rests[i], pool));
  const ExprId r = out.empty()       ? pool.integer(0)
                   : out.size() == 1 ? out[0]
                                     : pool.add(std::move(out));
  if (r == id) return std::nullopt;
  return fired(name(), id, r);
}

namespace {

// (base, exponent) of a factor: b^k with an Integer k, else (f, 1).
std::pair<ExprId, BigInt> base_and_exponent(ExprId f, const ExprPool& pool) {
  if (const auto p = pool.as_pow(f))
    if (const BigInt* k = pool.integer_view(p->second)) return {p->first, *k};
  return {f, BigInt(1)};
}

ExprId power_factor(ExprId base, const BigInt& e, const ExprPool& pool) {
  return make_power(base, e, pool);
}

}  // namespace

std::optional<RuleFiring> CollectMulFactors::apply(ExprId id, const ExprPool& pool) const {
  const auto factors = pool.as_mul(id);
  if (!factors || factors->size() < 2) return std::nullopt;
  const std::size_t n = factors->size();
  const bool commutative = std::all_of(factors->begin(), factors->end(),
                                       [&](ExprId f) { return pool.is_commutative(f); });
  for (const ExprId f : *factors) {
    const auto p = pool.as_pow(f);
    if (p && is_integer_zero(p->first, pool)) {
      const BigInt* k = pool.integer_view(p->second);
      if (k != nullptr && k->sign() < 0) return std::nullopt;
    }
  }
  std::vector<std::pair<ExprId, BigInt>> merged;
  bool merge_happened = false;
  if (commutative) {
    Groups<BigInt> groups(n);
    for (const ExprId f : *factors) {
      auto [b, k] = base_and_exponent(f, pool);
      bool fresh = false;
      BigInt& sum = groups.at(b, fresh);
      if (fresh)
        sum = std::move(k);
      else
        sum += k;
    }
    merged = std::move(groups.entries());
    merge_happened = merged.size() < n;
  } else {
    // Only adjacent factors of one base merge; the order never changes.
    for (const ExprId f : *factors) {
      auto [b, k] = base_and_exponent(f, pool);
      if (!merged.empty() && merged.back().first == b) {
        merged.back().second += k;
        merge_happened = true;
      } else {
        merged.emplace_back(b, std::move(k));
      }
    }
  }
  const bool some_zero =
      std::any_of(merged.begin(), merged.end(), [](const auto& e) { return e.second.is_zero(); });
  if (!merge_happened && !some_zero) return std::nullopt;
  std::vector<ExprId> out;
  out.reserve(merged.size());
  for (const auto& [b, e] : merged)
    if (!e.is_zero()) out.push_back(power_factor(b, e, pool));
  const ExprId r = out.empty()       ? pool.integer(1)
                   : out.size() == 1 ? out[0]
                                     : pool.mul(std::move(out));
  if (r == id) return std::nullopt;
  return fired(name(), id, r);
}

}  // namespace vortanix::rules
