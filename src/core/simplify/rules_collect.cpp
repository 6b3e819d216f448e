// collect_add_terms and collect_mul_factors: one pass over the operands with
// a hash map keyed by the rest (or base) id, output in order of first
// appearance. Short lists are grouped by a linear scan, which beats hashing
// there.
#include <algorithm>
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

std::optional<RuleFiring> CollectAddTerms::apply(ExprId id, const ExprPool& pool) const {
  const auto terms = pool.as_add(id);
  if (!terms || terms->size() < 2) return std::nullopt;
  Groups<BigRat> groups(terms->size());
  const BigRat one(BigInt(1));
  for (const ExprId t : *terms) {
    TermSplit s = split_coefficient(t, pool, true);
    bool fresh = false;
    BigRat& sum = groups.at(s.rest, fresh);
    if (fresh)
      sum = s.coefficient ? std::move(*s.coefficient) : one;
    else
      sum += s.coefficient ? *s.coefficient : one;
  }
  auto& entries = groups.entries();
  const bool some_zero =
      std::any_of(entries.begin(), entries.end(), [](const auto& e) { return e.second.is_zero(); });
  if (!some_zero && entries.size() == terms->size()) return std::nullopt;
  for (const auto& [rest, sum] : entries)
    if (sum.is_zero() && holds_division_by_zero(rest, pool)) return std::nullopt;
  std::vector<ExprId> out;
  out.reserve(entries.size());
  for (const auto& [rest, sum] : entries)
    if (!sum.is_zero()) out.push_back(build_term(sum, rest, pool));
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
