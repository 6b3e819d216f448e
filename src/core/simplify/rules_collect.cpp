// collect_add_terms and collect_mul_factors: one pass over the operands with
// a hash map keyed by the rest (or base) id, output in order of first
// appearance. Short lists are grouped by a linear scan, which beats hashing
// there.
#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/simplify/builtin_rules.hpp"
#include "core/simplify/engine.hpp"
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
// product's factor list (a stable span into a pool node) or one non-product
// node. Equal keys are equal rest ids, so terms group exactly as by the
// interned rest, but most terms cost no intern.
struct RestKey {
  const ExprId* data = nullptr;
  std::uint32_t len = 0;
  bool product = false;
  ExprId single = 0;
  friend bool operator==(const RestKey& a, const RestKey& b) {
    if (a.product != b.product) return false;
    if (!a.product) return a.single == b.single;
    if (a.len != b.len) return false;
    // Rests are a few factors: a plain loop beats a call to memcmp.
    for (std::uint32_t i = 0; i < a.len; ++i)
      if (a.data[i] != b.data[i]) return false;
    return true;
  }
  std::uint64_t hash() const {
    std::uint64_t h = product ? 0x9e3779b97f4a7c15ull : single;
    if (product)
      for (std::uint32_t i = 0; i < len; ++i) h = (h ^ data[i]) * 0xff51afd7ed558ccdull;
    return h ^ (h >> 29);
  }
};

RestKey product_key(std::span<const ExprId> fs) {
  return {fs.data(), static_cast<std::uint32_t>(fs.size()), true, 0};
}

RestKey key_of_node(ExprId rest, const ExprPool& pool) {
  if (const auto f = pool.as_mul(rest)) return product_key(*f);
  return {nullptr, 0, false, rest};
}

bool is_number(ExprId f, const ExprPool& pool) {
  const NodeKind k = pool.kind(f);
  return k == NodeKind::Integer || k == NodeKind::Rational;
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

// The Integer nodes of small values, each interned once per call: the
// coefficients of collected terms are mostly a few small values. Interning
// a value again returns the same node, so the pool grows as it would.
class IntegerNodes {
 public:
  IntegerNodes() {
    for (ExprId& id : ids_) id = kUnknown;
  }
  ExprId get(std::int64_t v, const ExprPool& pool) {
    if (v < -kHalf || v >= kHalf) return pool.integer_i64(v);
    ExprId& id = ids_[static_cast<std::size_t>(v + kHalf)];
    if (id == kUnknown) id = pool.integer_i64(v);
    return id;
  }

 private:
  static constexpr std::int64_t kHalf = 128;
  static constexpr ExprId kUnknown = 0xFFFF'FFFFu;  // never an id of a small Integer
  ExprId ids_[2 * kHalf];
};

// Products of up to this many factors are spliced into collected terms.
constexpr std::size_t kSpliceLimit = 64;

// An exact coefficient: a machine rational (support::SmallRat) while sums
// and products stay one, an integer through the whole machine word, else a
// BigRat.
class Coefficient {
 public:
  Coefficient() = default;
  explicit Coefficient(std::int64_t v) : small_{v, 1} {}

  bool is_zero() const { return big_ ? big_->is_zero() : small_.num == 0; }
  void add(const Coefficient& o) {
    if (!big_ && !o.big_) {
      if (small_.den == 1 && o.small_.den == 1) {
        std::int64_t r = 0;
        if (!__builtin_add_overflow(small_.num, o.small_.num, &r)) {
          small_.num = r;
          return;
        }
      } else if (support::small_rat_add(small_, o.small_, small_)) {
        return;
      }
    }
    promote();
    *big_ += o.exact();
  }
  // Times the Integer or Rational node `f`.
  void multiply(ExprId f, const ExprPool& pool) {
    if (!big_) {
      std::int64_t r = 0;
      if (small_.den == 1)
        if (const auto n = small_integer(f, pool))
          if (!__builtin_mul_overflow(small_.num, *n, &r)) {
            small_.num = r;
            return;
          }
      if (const auto q = small_rational(f, pool); q && support::small_rat_mul(small_, *q, small_))
        return;
    }
    promote();
    *big_ *= *numeric_value(f, pool);
  }
  ExprId node(const ExprPool& pool, IntegerNodes& ints) const {
    if (big_) return number_node(*big_, pool);
    if (small_.den == 1) return ints.get(small_.num, pool);
    return number_node(exact(), pool);
  }
  // build_term of this coefficient and `rest`.
  ExprId term(ExprId rest, const ExprPool& pool, IntegerNodes& ints) const {
    if (is_integer_one(rest, pool)) return node(pool, ints);
    if (big_ ? *big_ == BigRat(BigInt(1)) : small_.num == 1 && small_.den == 1) return rest;
    // The rest's factors spliced in as pool.mul would splice them, without
    // its flattening copies; long or nested lists go the general way.
    if (const auto fs = pool.as_mul(rest); fs && fs->size() < kSpliceLimit) {
      std::vector<ExprId> factors;
      factors.reserve(fs->size() + 1);
      const ExprId c = node(pool, ints);
      factors.push_back(c);
      for (const ExprId f : *fs) {
        if (pool.kind(f) == NodeKind::Mul) return pool.mul({c, rest});
        factors.push_back(f);
      }
      // The number commutes, so the product commutes when the rest does.
      const bool commutative = pool.is_commutative(rest);
      if (commutative)
        std::rotate(factors.begin(), factors.begin() + 1,
                    std::lower_bound(factors.begin() + 1, factors.end(), c));
      return mul_unnested(std::move(factors), commutative, pool);
    }
    return pool.mul({node(pool, ints), rest});
  }

 private:
  BigRat exact() const {
    return big_ ? *big_ : small_rat_value(small_);
  }
  void promote() {
    if (!big_) big_ = std::make_unique<BigRat>(exact());
  }
  support::SmallRat small_{1, 1};
  std::unique_ptr<BigRat> big_;
};

// One distinct rest: its key, the coefficient sum, and its id once known
// (kNoId until then).
constexpr ExprId kNoId = 0xFFFF'FFFFu;
struct Like {
  RestKey key;
  Coefficient sum;
  ExprId rest = kNoId;
};

// Groups terms by rest in order of first appearance: an open-addressing
// table of indices into the list of distinct rests, each slot with the upper
// half of its key's hash, so most probes that miss compare no factors. The
// table starts small and doubles at half load: a sum of many like terms has
// few distinct rests, and a table sized for them stays in cache.
class LikeTerms {
 public:
  explicit LikeTerms(std::size_t n) {
    std::size_t cap = 16;
    while (cap < 2 * std::min(n, kInitialRests)) cap *= 2;
    table_.assign(cap, Slot{kFree, 0, 0, 0});
    likes_.reserve(std::min(n, kInitialRests));
  }
  // The group of `key`, created with a zero sum at its first appearance.
  Like& at(const RestKey& key) {
    const std::uint64_t h = key.hash();
    ExprId k0 = 0, k1 = 0;
    const std::uint32_t shape = short_key(key, k0, k1);
    const std::uint32_t tag = (static_cast<std::uint32_t>(h >> 32) & ~kShapeMask) | shape;
    const std::size_t mask = table_.size() - 1;
    for (std::size_t i = static_cast<std::size_t>(h) & mask;; i = (i + 1) & mask) {
      const Slot s = table_[i];
      if (s.index == kFree) {
        table_[i] = Slot{static_cast<std::uint32_t>(likes_.size()), tag, k0, k1};
        likes_.push_back(Like{key, Coefficient(0), kNoId});
        Like& fresh = likes_.back();
        if (2 * likes_.size() > table_.size()) grow();
        return fresh;
      }
      if (s.tag != tag) continue;
      if (shape != kLongKey ? s.k0 == k0 && s.k1 == k1 : likes_[s.index].key == key)
        return likes_[s.index];
    }
  }
  std::vector<Like>& likes() { return likes_; }

 private:
  static constexpr std::uint32_t kFree = 0xFFFF'FFFFu;
  static constexpr std::size_t kInitialRests = 1024;
  // A key of one node or of one or two factors is held in its slot, with
  // its shape in the tag's low bits, so that most probes read nothing else.
  static constexpr std::uint32_t kShapeMask = 3, kLongKey = 0;
  static std::uint32_t short_key(const RestKey& k, ExprId& k0, ExprId& k1) {
    if (!k.product) return k0 = k.single, 1;
    if (k.len == 1) return k0 = k.data[0], 2;
    if (k.len == 2) return k0 = k.data[0], k1 = k.data[1], 3;
    return kLongKey;
  }
  struct Slot {
    std::uint32_t index;
    std::uint32_t tag;
    ExprId k0, k1;
  };
  // Doubles the table; the list of rests does not move.
  void grow() {
    std::vector<Slot> old(table_.size() * 2, Slot{kFree, 0, 0, 0});
    old.swap(table_);
    const std::size_t mask = table_.size() - 1;
    for (const Slot s : old) {
      if (s.index == kFree) continue;
      std::size_t i = static_cast<std::size_t>(likes_[s.index].key.hash()) & mask;
      while (table_[i].index != kFree) i = (i + 1) & mask;
      table_[i] = s;
    }
  }
  std::vector<Slot> table_;
  std::vector<Like> likes_;
};

// Splits term `t` as split_coefficient does (rationals admitted) and adds it
// to its group. Where that split interns a node (the Integer 1 of a numeric
// term, the product of a rest whose factors are not a stable span), the
// same node is interned here at the same moment, so the pool grows exactly
// as the split would grow it.
class TermGrouper {
 public:
  // With `rests_interned`, every rest a split of the terms interns exists
  // already.
  TermGrouper(const ExprPool& pool, std::size_t n, bool rests_interned)
      : pool_(pool), groups_(n), rests_interned_(rests_interned) {}

  // `fs` is pool.as_mul(t).
  void add(ExprId t, const std::optional<std::span<const ExprId>>& fs) {
    if (!fs) {
      if (is_number(t, pool_)) {
        Coefficient c(1);
        c.multiply(t, pool_);
        return add_to(single(one()), c, one());
      }
      return add_to(single(t), Coefficient(1), t);
    }
    if (fs->size() <= kInlineRest) return add_short(t, *fs);
    std::size_t numeric = 0, first = fs->size(), last = 0;
    for (std::size_t i = 0; i < fs->size(); ++i)
      if (is_number((*fs)[i], pool_)) {
        ++numeric;
        first = std::min(first, i);
        last = i;
      }
    if (numeric == 0) return add_to(product_key(*fs), Coefficient(1), t);
    Coefficient c(1);
    for (std::size_t i = first; i <= last; ++i)
      if (is_number((*fs)[i], pool_)) c.multiply((*fs)[i], pool_);
    const std::size_t rest_len = fs->size() - numeric;
    if (rest_len == 0) return add_to(single(one()), c, one());
    if (rest_len == 1) {
      const ExprId r = lone_rest(*fs);
      return add_to(key_of_node(r, pool_), c, r);
    }
    // Numbers in front and a canonical rest: the rest is a span of the node
    // and the split interns nothing.
    const auto tail = fs->subspan(numeric);
    if (first == 0 && last + 1 == numeric && canonical_factors(tail, pool_))
      return add_to(product_key(tail), c, kNoId);
    // Elsewhere the split interns the rest's product. Only its first intern
    // can add a node, so a group whose rest id is known skips it.
    if (rest_len <= kInlineRest) {
      ExprId buf[kInlineRest];
      std::size_t k = 0;
      for (const ExprId f : *fs)
        if (!is_number(f, pool_)) buf[k++] = f;
      const std::span<const ExprId> rs(buf, k);
      if (canonical_factors(rs, pool_)) return add_buffered_rest(rs, c);
    }
    std::vector<ExprId> rest;
    rest.reserve(rest_len);
    for (const ExprId f : *fs)
      if (!is_number(f, pool_)) rest.push_back(f);
    if (canonical_factors(rest, pool_)) {
      Like& like = groups_.at(product_key(rest));
      if (like.rest == kNoId) {
        like.rest = pool_.mul(std::move(rest));
        like.key = key_of_node(like.rest, pool_);  // the node's span outlives `rest`
      }
      like.sum.add(c);
      return;
    }
    const ExprId r = pool_.mul(std::move(rest));
    add_to(key_of_node(r, pool_), c, r);
  }

  std::vector<Like>& likes() { return groups_.likes(); }

 private:
  static constexpr std::size_t kInlineRest = 8;

  // add for a product of at most kInlineRest factors, each factor's node
  // read once: the same groups, and the same interns at the same moments.
  void add_short(ExprId t, std::span<const ExprId> fs) {
    ExprId buf[kInlineRest];
    std::size_t k = 0, first = fs.size(), last = 0;
    bool nested = false, commute = true;
    Coefficient c(1);
    for (std::size_t i = 0; i < fs.size(); ++i) {
      const ExprId f = fs[i];
      const NodeKind kind = pool_.kind(f);
      if (kind == NodeKind::Integer || kind == NodeKind::Rational) {
        first = std::min(first, i);
        last = i;
        c.multiply(f, pool_);
        continue;
      }
      nested = nested || kind == NodeKind::Mul;
      commute = commute && pool_.is_commutative(f);
      buf[k++] = f;
    }
    const std::size_t numeric = fs.size() - k;
    if (numeric == 0) return add_to(product_key(fs), Coefficient(1), t);
    if (k == 0) return add_to(single(one()), c, one());
    if (k == 1) return add_to(key_of_node(buf[0], pool_), c, buf[0]);
    const std::span<const ExprId> rs(buf, k);
    // canonical_factors of the rest, from what the loop saw.
    const bool canonical = !nested && (!commute || std::is_sorted(rs.begin(), rs.end()));
    if (canonical && first == 0 && last + 1 == numeric)
      return add_to(product_key(fs.subspan(numeric)), c, kNoId);
    if (!canonical) {
      const ExprId r = pool_.mul({rs.begin(), rs.end()});
      return add_to(key_of_node(r, pool_), c, r);
    }
    add_buffered_rest(rs, c);
  }

  // A canonical rest `rs` held in the caller's stack buffer. Only a group's
  // first intern can add a node, so a group whose rest id is known skips it.
  void add_buffered_rest(std::span<const ExprId> rs, const Coefficient& c) {
    Like& like = groups_.at(product_key(rs));
    if (like.rest == kNoId && rests_interned_) {
      // The rest exists: interning it here would add nothing, and the final
      // pass interns it if the rule fires. A key still pointing into the
      // buffer gets a copy that outlives it.
      if (like.key.data == rs.data()) {
        std::copy(rs.begin(), rs.end(), copies_.emplace_back().begin());
        like.key.data = copies_.back().data();
      }
    } else if (like.rest == kNoId) {
      like.rest = pool_.mul({rs.begin(), rs.end()});
      like.key = key_of_node(like.rest, pool_);  // the node's span outlives the buffer
    }
    like.sum.add(c);
  }
  static RestKey single(ExprId id) { return {nullptr, 0, false, id}; }
  ExprId one() {
    if (one_ == kNoId) one_ = pool_.integer(1);
    return one_;
  }
  ExprId lone_rest(std::span<const ExprId> fs) const {
    for (const ExprId f : fs)
      if (!is_number(f, pool_)) return f;
    return fs[0];
  }
  void add_to(const RestKey& key, const Coefficient& c, ExprId rest) {
    Like& like = groups_.at(key);
    like.sum.add(c);
    if (like.rest == kNoId) like.rest = rest;
  }

  const ExprPool& pool_;
  LikeTerms groups_;
  bool rests_interned_;
  std::deque<std::array<ExprId, kInlineRest>> copies_;  // keys of rests not interned
  ExprId one_ = kNoId;
};

// The sum collect_add_terms built last on this thread, when every rest a
// split of its terms interns is a node the rule interned first: offered that
// sum again (as the rule loop does after every firing), the rule may skip
// those interns, which would add no node. Nodes never change, so the fact
// holds for the pool's life; another pool is told apart by its address and
// hash keys.
struct LastCollected {
  const ExprPool* pool = nullptr;
  std::pair<std::uint64_t, std::uint64_t> keys{};
  ExprId sum = kNoId;
};
thread_local LastCollected last_collected;

bool rests_interned(ExprId id, const ExprPool& pool) {
  const LastCollected& l = last_collected;
  return l.sum == id && l.pool == &pool && l.keys == pool.hash_keys();
}

// A rest whose term the final pass builds by splicing its factors: a split
// of that term finds the rest's factors again, as a span of the term or as
// the rest itself.
bool splices_back(ExprId rest, const ExprPool& pool) {
  if (pool.kind(rest) == NodeKind::Add) return false;
  const auto fs = pool.as_mul(rest);
  // A rest holding a number (from a nested product) splits into a shorter
  // rest that may not have been interned yet.
  return !fs || (fs->size() < kSpliceLimit && canonical_factors(*fs, pool) &&
                 std::none_of(fs->begin(), fs->end(),
                              [&](ExprId f) { return is_number(f, pool); }));
}

}  // namespace

std::optional<RuleFiring> CollectAddTerms::apply(ExprId id, const ExprPool& pool) const {
  const auto terms = pool.as_add(id);
  if (!terms || terms->size() < 2) return std::nullopt;
  TermGrouper grouper(pool, terms->size(), rests_interned(id, pool));
  // The terms' nodes are read a block at a time in one tight pass, whose
  // independent loads overlap; the grouping pass then finds them in cache
  // and fetches each factor list a few terms ahead. Blocks keep the buffer
  // small, so a wide sum costs no large allocation.
  const std::size_t n = terms->size();
  constexpr std::size_t kBlock = 256, kAhead = 8;
  std::optional<std::span<const ExprId>> products[kBlock];
  for (std::size_t start = 0; start < n; start += kBlock) {
    // A wide sum polls cancellation and the budget as it goes; stopping
    // leaves the sum as it stands.
    if (start % (16 * kBlock) == 0 && start > 0 && !engine::may_continue()) return std::nullopt;
    const std::size_t len = std::min(kBlock, n - start);
    for (std::size_t i = 0; i < len; ++i) products[i] = pool.as_mul((*terms)[start + i]);
    for (std::size_t i = 0; i < len; ++i) {
      if (i + kAhead < len && products[i + kAhead])
        __builtin_prefetch(products[i + kAhead]->data());
      grouper.add((*terms)[start + i], products[i]);
    }
  }
  std::vector<Like>& likes = grouper.likes();
  const bool some_zero =
      std::any_of(likes.begin(), likes.end(), [](const Like& l) { return l.sum.is_zero(); });
  if (!some_zero && likes.size() == terms->size()) return std::nullopt;
  for (Like& l : likes) {
    // Interned in order of first appearance, as the rests are wherever the
    // id is not known yet.
    if (l.rest == kNoId) l.rest = pool.mul(std::vector<ExprId>(l.key.data, l.key.data + l.key.len));
    if (l.sum.is_zero() && holds_division_by_zero(l.rest, pool)) return std::nullopt;
  }
  std::vector<ExprId> out;
  out.reserve(likes.size());
  IntegerNodes ints;
  for (const Like& l : likes)
    if (!l.sum.is_zero()) out.push_back(l.sum.term(l.rest, pool, ints));
  const bool spliced = std::all_of(likes.begin(), likes.end(), [&](const Like& l) {
    return l.sum.is_zero() || splices_back(l.rest, pool);
  });
  const ExprId r = out.empty()       ? pool.integer(0)
                   : out.size() == 1 ? out[0]
                                     : pool.add(std::move(out));
  if (r == id) return std::nullopt;
  if (spliced) last_collected = LastCollected{&pool, pool.hash_keys(), r};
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

// The base of a factor as base_and_exponent takes it apart; `zero` is set
// for a power with Integer exponent 0.
ExprId base_of(ExprId f, const ExprPool& pool, bool& zero) {
  if (pool.kind(f) != NodeKind::Pow) return f;
  const auto [b, e] = *pool.as_pow(f);
  if (pool.kind(e) != NodeKind::Integer) return f;
  zero = zero || is_integer_zero(e, pool);
  return b;
}

constexpr std::size_t kQuickFactors = 16;

// Nothing to merge and no zero exponent, told without any allocation: the
// usual product declines here.
bool nothing_to_collect(std::span<const ExprId> fs, const ExprPool& pool) {
  if (fs.size() > kQuickFactors) return false;
  ExprId bases[kQuickFactors];
  bool zero = false, commutative = true;
  for (std::size_t i = 0; i < fs.size(); ++i) {
    bases[i] = base_of(fs[i], pool, zero);
    commutative = commutative && pool.is_commutative(fs[i]);
  }
  if (zero) return false;
  for (std::size_t i = 1; i < fs.size(); ++i) {
    if (bases[i] == bases[i - 1]) return false;
    if (commutative)
      for (std::size_t j = 0; j + 1 < i; ++j)
        if (bases[j] == bases[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<RuleFiring> CollectMulFactors::apply(ExprId id, const ExprPool& pool) const {
  const auto factors = pool.as_mul(id);
  if (!factors || factors->size() < 2) return std::nullopt;
  if (nothing_to_collect(*factors, pool)) return std::nullopt;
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
