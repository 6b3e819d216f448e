#pragma once
// The hash-consed expression pool. Every expression is a node of one pool,
// named by a dense 32-bit ExprId; equal nodes are one node, so structural
// equality of two expressions of a pool is equality of their ids. Nodes are
// never changed or removed while the pool lives, and reading a node by id
// takes no lock, even while other threads intern.
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/kernel/errors.hpp"
#include "core/kernel/fault.hpp"
#include "core/kernel/number.hpp"
#include "core/kernel/operand_list.hpp"
#include "core/kernel/view.hpp"

namespace vortanix {

enum class Domain : std::uint8_t {
  Real = 0,
  Complex = 1,
  Integer = 2,
  Positive = 3,
  NonNegative = 4,
  NonZero = 5
};

enum class PredicateKind : std::uint8_t {
  Lt = 0,
  Le = 1,
  Gt = 2,
  Ge = 3,
  Eq = 4,
  Ne = 5,  // relations, two arguments
  And = 6,
  Or = 7,   // connectives, any number of arguments
  Not = 8,  // one argument
  True = 9,
  False = 10,  // no arguments
};

// The position of a kind in ExprData (also its hash tag).
enum class NodeKind : std::uint8_t {
  Symbol,
  Integer,
  Rational,
  Float,
  Add,
  Mul,
  Pow,
  Func,
  Piecewise,
  Predicate,
  Forall,
  Exists,
  BigO,
  RootSum,
};

namespace node {
struct Symbol {
  std::string name;
  Domain domain = Domain::Real;
  bool commutative = true;
  friend bool operator==(const Symbol&, const Symbol&) = default;
};
struct Integer {
  BigInt value;
  friend bool operator==(const Integer&, const Integer&) = default;
};
struct Rational {
  BigRat value;
  friend bool operator==(const Rational&, const Rational&) = default;
};
struct Float {
  BigFloat value;
  friend bool operator==(const Float& a, const Float& b) {
    return a.value.same_node_value(b.value);
  }
};
struct Add {
  OperandList terms;
  friend bool operator==(const Add&, const Add&) = default;
};
struct Mul {
  OperandList factors;
  friend bool operator==(const Mul&, const Mul&) = default;
};
struct Pow {
  ExprId base;
  ExprId exp;
  friend bool operator==(const Pow&, const Pow&) = default;
};
struct Func {
  FunctionId head;
  OperandList args;
  friend bool operator==(const Func&, const Func&) = default;
};
using Branch = std::pair<ExprId, ExprId>;  // (condition, value)
struct Piecewise {
  std::vector<Branch> branches;
  ExprId default_value;  // taken when no condition holds
  friend bool operator==(const Piecewise&, const Piecewise&) = default;
};
struct Predicate {
  PredicateKind kind;
  OperandList args;
  friend bool operator==(const Predicate&, const Predicate&) = default;
};
struct Forall {
  ExprId var;
  ExprId body;
  friend bool operator==(const Forall&, const Forall&) = default;
};
struct Exists {
  ExprId var;
  ExprId body;
  friend bool operator==(const Exists&, const Exists&) = default;
};
struct BigO {
  ExprId arg;
  friend bool operator==(const BigO&, const BigO&) = default;
};
struct RootSum {
  ExprId poly;
  ExprId var;  // bound: neither depth, commutativity nor substitution looks at it
  ExprId body;
  friend bool operator==(const RootSum&, const RootSum&) = default;
};
}  // namespace node

// A node. The alternative index is the NodeKind. Copies are deep.
using ExprData = std::variant<node::Symbol, node::Integer, node::Rational, node::Float, node::Add,
                              node::Mul, node::Pow, node::Func, node::Piecewise, node::Predicate,
                              node::Forall, node::Exists, node::BigO, node::RootSum>;

inline NodeKind kind_of(const ExprData& d) { return static_cast<NodeKind>(d.index()); }

// What the pool's view accessors return: the fields of one node kind, with
// operand lists as spans into the node (valid for the pool's life).
namespace view {
struct Symbol {
  std::string_view name;
  Domain domain;
  bool commutative;
};
struct Func {
  FunctionId head;
  std::span<const ExprId> args;
};
struct Predicate {
  PredicateKind kind;
  std::span<const ExprId> args;
};
struct Piecewise {
  std::span<const node::Branch> branches;
  ExprId default_value;
};
// Forall and Exists alike.
struct Quantifier {
  ExprId var;
  ExprId body;
};
struct RootSum {
  ExprId poly;
  ExprId var;
  ExprId body;
};
}  // namespace view

// The error of the nesting check that entry points run before recursive work.
struct DepthLimit {
  std::uint32_t depth;
  std::uint32_t limit;
  std::string_view code() const { return "E-DEPTH-001"; }
  std::string message() const;
  std::string_view remediation() const;
  friend bool operator==(const DepthLimit&, const DepthLimit&) = default;
};

VX_ERROR_TRAITS(DepthLimit, "depth", DepthLimitError);

inline constexpr std::uint32_t kMaxDepth = 2048;
// Flattening of sums and products stops short of lists longer than this.
inline constexpr std::size_t kMaxFlatOperands = 131072;

// A fact gathered from symbol domains: kind 0 non-zero, 1 positive.
struct SignFact {
  std::uint8_t kind;
  ExprId id;
  friend bool operator==(const SignFact&, const SignFact&) = default;
};

// What sqrt_or_pow_view sees in a node.
struct SqrtOrPow {
  enum class Kind : std::uint8_t { Sqrt, Pow, Other } kind = Kind::Other;
  ExprId arg = 0;  // Sqrt: the argument; Pow: the base
  ExprId exp = 0;  // Pow only
};

// (numerator, denominator, side): side 0 when the reciprocal is the second factor.
struct Quotient {
  ExprId numerator;
  ExprId denominator;
  std::uint8_t side;
  friend bool operator==(const Quotient&, const Quotient&) = default;
};

class ExprPool;

namespace detail {
class ShardedIndex;

// One store slot. The node lives in raw storage because buckets are allocated
// zero-filled and a slot is only constructed when its append writes it.
// Consecutive ids are mostly written by different threads: a slot to a cache
// line keeps their writes from contending for one line.
struct alignas(64) Slot {
  alignas(ExprData) unsigned char storage[sizeof(ExprData)];
  std::uint32_t depth;
  bool commutative;
  std::atomic<bool> finished;

  const ExprData& node() const { return *std::launder(reinterpret_cast<const ExprData*>(storage)); }
};
static_assert(sizeof(Slot) == 64, "a node, its depth and its flags fill one cache line");

inline constexpr unsigned kBucketCount = 58;
inline constexpr std::uint64_t kFirstBucketLen = 32;  // bucket k holds 32 << k slots
// Ids are 32 bits, so the skewed index (id + 32) stays below this bound.
inline constexpr std::uint64_t kSkewedLimit = (std::uint64_t{1} << 32) + kFirstBucketLen;

struct SlotPosition {
  unsigned bucket;
  std::uint64_t offset;
};
constexpr SlotPosition slot_position(std::uint64_t id) {
  const std::uint64_t s = id + kFirstBucketLen;
  const unsigned b = 63u - static_cast<unsigned>(__builtin_clzll(s));
  return {b - 5u, s - (std::uint64_t{1} << b)};
}
constexpr std::uint64_t bucket_len(unsigned bucket) { return kFirstBucketLen << bucket; }

// One attempt to claim the skewed index `expected`, the value last read from
// `next`: true when claimed; false when another thread claimed it first, with
// `expected` reloaded. At `limit` nothing is claimed and the call stops with an
// internal fault: a wrapped id would name another node.
bool try_claim_skewed_index(std::atomic<std::uint64_t>& next, std::uint64_t& expected,
                            std::uint64_t limit);

[[noreturn]] void fault_id_out_of_range();
[[noreturn]] void fault_capacity_overflow();

// Slot blocks come zero-filled and aligned to a slot (null when that fails):
// small ones from the heap, the others mapped from the kernel; each goes back
// whole, by its size.
void* map_slots(std::size_t bytes);
void unmap_slots(void* block, std::size_t bytes);

// Seams for tests of the store: the allocator of slot blocks (map_slots, or a
// stand-in that fails or passes on to it), and a call made right after an id
// is claimed, before its slot is written, which can hold a node in flight.
struct StoreHooks {
  void* (*alloc_slots)(std::size_t bytes);
  void (*after_claim)(std::uint64_t id);
};
extern StoreHooks store_hooks;

// For the pool file: the number of ids claimed so far (each is finished or
// being written), and the node of one of them once it is finished; nothing
// when its writer has not finished it within `timeout_ms`.
std::uint64_t claimed_ids(const ExprPool& pool);
const ExprData* await_node(const ExprPool& pool, ExprId id, unsigned timeout_ms);
}  // namespace detail

class ExprPool {
 public:
  ExprPool();
  // A pool with a chosen shard count (a power of two above one).
  explicit ExprPool(unsigned shard_count);
  ExprPool(const ExprPool&) = delete;
  ExprPool& operator=(const ExprPool&) = delete;
  ~ExprPool();

  // --- store and index ---
  // The id of the equal node, existing or newly appended. No canonicalisation.
  ExprId intern(ExprData node) const;
  // The node itself: for the kernel and tests only. Other code reads nodes
  // through the views below, which scripts/check-layering enforces.
  const ExprData& get(ExprId id) const { return slot(id).node(); }
  // The node, or null for an id this pool has not (yet completely) appended.
  const ExprData* try_get(ExprId id) const {
    const detail::Slot* s = try_slot(id);
    return s != nullptr ? &s->node() : nullptr;
  }
  ExprData node(ExprId id) const { return get(id); }
  NodeKind kind(ExprId id) const { return kind_of(get(id)); }
  std::uint32_t depth(ExprId id) const { return slot(id).depth; }
  bool is_commutative(ExprId id) const { return slot(id).commutative; }
  // Number of completely appended nodes.
  std::uint64_t len() const;
  bool is_empty() const { return len() == 0; }
  unsigned shard_count() const;
  std::pair<std::uint64_t, std::uint64_t> hash_keys() const { return {key0_, key1_}; }
  // SipHash-1-3 of the node under this pool's keys.
  std::uint64_t hash(const ExprData& node) const;

  std::expected<void, DepthLimit> check_depth(ExprId id) const;
  std::expected<void, DepthLimit> check_depth_all(std::span<const ExprId> ids) const;
  // The gate of the simplification entry points: too deep fails only when a
  // symbol of domain Positive or NonZero occurs.
  std::expected<void, DepthLimit> check_depth_for_facts(ExprId id) const;

  // --- constructors: build one node and intern it ---
  ExprId symbol(std::string_view name, Domain domain, bool commutative = true) const;
  ExprId symbol_from_string(const std::string& name, Domain domain) const {
    return symbol(name, domain);
  }
  ExprId pos_infinity() const;
  ExprId imaginary_unit() const;
  bool is_imaginary_unit(ExprId id) const;
  ExprId integer(std::int32_t v) const;
  ExprId integer_i64(std::int64_t v) const;
  ExprId integer_big(BigInt v) const;
  // Canonical Rational nodes (also when the denominator reduces to 1); a zero
  // denominator is the internal fault "division by zero".
  ExprId rational(std::int32_t n, std::int32_t d) const;
  ExprId rational_i64(std::int64_t n, std::int64_t d) const;
  ExprId rational_big(BigInt n, BigInt d) const;
  // The Rational -n/d.
  ExprId rational_from_parts(const BigInt& n, BigInt d) const;
  // The Rational node of q, also when q is an integer.
  ExprId rational_of(BigRat q) const;
  // The number q: an Integer node when its denominator is 1, else a Rational.
  ExprId number(const BigRat& q) const;
  ExprId number(BigRat&& q) const;
  // `float` is a keyword: the double rounded to `prec` bits.
  ExprId float_(double value, std::uint32_t prec) const;

  // Flattened, sorted by id.
  ExprId add(std::vector<ExprId> terms) const;
  // Flattened, sorted by id only when every factor is commutative.
  ExprId mul(std::vector<ExprId> factors) const;
  // add and mul of operands none of which is a sum (a product), as the caller
  // knows: the same node, without the scan for operands to flatten.
  // `commutative` tells whether every factor commutes.
  ExprId add_unnested(std::vector<ExprId> terms) const;
  ExprId mul_unnested(std::vector<ExprId> factors, bool commutative) const;
  ExprId pow(ExprId base, ExprId exp) const;
  ExprId func(std::string_view name, std::vector<ExprId> args) const;
  ExprId func(FunctionId head, std::vector<ExprId> args) const;
  ExprId func_owned(std::string name, std::vector<ExprId> args) const;
  ExprId func_from_string(const std::string& name, std::vector<ExprId> args) const {
    return func(name, std::move(args));
  }
  ExprId piecewise(std::vector<node::Branch> branches, ExprId default_value) const;
  ExprId big_o(ExprId arg) const;
  ExprId root_sum(ExprId poly, ExprId var, ExprId body) const;
  ExprId forall(ExprId var, ExprId body) const;
  ExprId exists(ExprId var, ExprId body) const;

  ExprId pred_lt(ExprId a, ExprId b) const;
  ExprId pred_le(ExprId a, ExprId b) const;
  ExprId pred_gt(ExprId a, ExprId b) const;
  ExprId pred_ge(ExprId a, ExprId b) const;
  ExprId pred_eq(ExprId a, ExprId b) const;
  ExprId pred_ne(ExprId a, ExprId b) const;
  ExprId pred_and(std::vector<ExprId> args) const;
  ExprId pred_or(std::vector<ExprId> args) const;
  ExprId pred_not(ExprId a) const;
  ExprId pred_true() const;
  ExprId pred_false() const;
  // No arity check.
  ExprId predicate(PredicateKind kind, std::vector<ExprId> args) const;

  // --- views (view.cpp): the fields of one kind, nothing for another kind ---
  std::optional<view::Symbol> symbol_view(ExprId id) const;
  const BigInt* integer_view(ExprId id) const;
  // The value of an Integer node that fits 64 bits; nothing for any other node.
  std::optional<std::int64_t> small_integer(ExprId id) const;
  const BigRat* rational_view(ExprId id) const;
  const BigFloat* float_view(ExprId id) const;
  OperandView as_add(ExprId id) const;
  OperandView as_mul(ExprId id) const;
  std::optional<std::pair<ExprId, ExprId>> as_pow(ExprId id) const;
  std::optional<view::Func> func_view(ExprId id) const;
  std::optional<view::Piecewise> piecewise_view(ExprId id) const;
  std::optional<view::Predicate> predicate_view(ExprId id) const;
  std::optional<view::Quantifier> forall_view(ExprId id) const;
  std::optional<view::Quantifier> exists_view(ExprId id) const;
  // The argument of O(arg).
  std::optional<ExprId> big_o_view(ExprId id) const;
  std::optional<view::RootSum> root_sum_view(ExprId id) const;

  // --- structural queries (walk.cpp) ---
  // Operands of Add and Mul, [base, exp] of Pow, arguments of Func, the
  // argument of BigO; else empty.
  IdList children(ExprId id) const;
  // As children, without BigO.
  IdList operands(ExprId id) const;
  // The factors of a Mul, else the id itself.
  IdList mul_factors(ExprId id) const;
  std::optional<std::pair<ExprId, ExprId>> as_binary_mul(ExprId id) const;
  // The terms of an Add of two or more terms.
  OperandView as_sum_terms(ExprId id) const;
  std::optional<Quotient> as_quotient(ExprId id) const;
  SqrtOrPow sqrt_or_pow_view(ExprId id) const;
  std::optional<BigInt> as_integer(ExprId id) const;
  std::optional<std::uint32_t> as_u32(ExprId id) const;
  std::optional<BigRat> as_rational(ExprId id) const;
  std::optional<std::string> symbol_name(ExprId id) const;
  std::optional<std::string> noncommutative_symbol_name(ExprId id) const;
  // Looks through Add, Mul, Func and Pow; true when target is expr itself.
  bool occurs(ExprId expr, ExprId target) const;
  // Simultaneous substitution; replaced values are not substituted again.
  // Quantifiers and root sums keep their bound variable out of the map.
  ExprId substitute(ExprId id, const std::unordered_map<ExprId, ExprId>& map) const;

  // The step applied to the node itself: kernel and tests only, as get.
  template <class F>
  decltype(auto) with_node(ExprId id, F&& step) const {
    return std::forward<F>(step)(get(id));
  }
  // The step applied to the two terms of a two-term Add; nothing otherwise.
  template <class F>
  auto with_two_term_sum(ExprId id, F&& step) const
      -> std::optional<std::invoke_result_t<F, ExprId, ExprId>> {
    const auto terms = as_add(id);
    if (!terms || terms->size() != 2) return std::nullopt;
    return std::forward<F>(step)((*terms)[0], (*terms)[1]);
  }

 private:
  const detail::Slot* try_slot(ExprId id) const {
    const detail::SlotPosition p = detail::slot_position(id);
    const detail::Slot* bucket = buckets_[p.bucket].load(std::memory_order_acquire);
    if (bucket == nullptr || !bucket[p.offset].finished.load(std::memory_order_acquire))
        [[unlikely]]
      return nullptr;
    return &bucket[p.offset];
  }
  const detail::Slot& slot(ExprId id) const {
    const detail::Slot* s = try_slot(id);
    if (s == nullptr) [[unlikely]]
      detail::fault_id_out_of_range();
    return *s;
  }
  // Null when the block is missing and cannot be allocated.
  detail::Slot* ensure_bucket(unsigned bucket) const;
  // Appending is a claim of the next id, then a fill of its slot, both under
  // the index shard's lock.
  ExprId claim(detail::Slot*& slot) const;
  void fill(detail::Slot& slot, ExprId id, ExprData&& node, std::uint32_t depth,
            bool commutative) const;
  // The slot of an id the index holds, once its appender has finished it.
  const detail::Slot& settled(ExprId id) const;
  // The slot block of skewed index `s`, allocated if missing (std::bad_alloc
  // when that fails).
  detail::Slot* bucket_for_claim(std::uint64_t s) const;
  // Run by the appender of `id` once it holds no lock: allocates the next
  // block near the end of the current one and faults in slot pages ahead of
  // the appends, so that appenders on other threads rarely fault.
  void prepare_ahead(ExprId id) const;
  std::vector<ExprId> flatten(std::vector<ExprId> ops, NodeKind kind) const;

  friend std::uint64_t detail::claimed_ids(const ExprPool&);
  friend const ExprData* detail::await_node(const ExprPool&, ExprId, unsigned);

  std::unique_ptr<detail::ShardedIndex> index_;  // its entry count is len()
  std::uint64_t key0_;
  std::uint64_t key1_;
  mutable std::atomic<detail::Slot*> buckets_[detail::kBucketCount];
  // Every intern of a new node claims here: alone on its cache line.
  alignas(64) mutable std::atomic<std::uint64_t> next_{detail::kFirstBucketLen};
};

// Declaration names ("Real", "Lt", "Add" ...).
std::string_view domain_name(Domain d);
std::string_view predicate_kind_name(PredicateKind k);
std::string_view node_kind_name(NodeKind k);

}  // namespace vortanix
