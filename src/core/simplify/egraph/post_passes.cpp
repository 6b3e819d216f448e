/*
 * Rewrites a pooled expression bottom-up in three independent passes: integer powers and square
 * roots are folded, integer multiples of a symbol are summed, and identity and constant rules are
 * applied until none changes the node. A pass object's run looks a node up in its memo, polls the
 * budget and hands the node to the virtual visit, which calls run again on the children. The
 * driver chains the passes in that order, so sums see folded powers and the rules see collected
 * sums. Each call makes a new pass object, so passes share only the pool. Recursion goes as deep
 * as the expression, which is why deep inputs need the driver's large stack.
 */
#include "core/simplify/egraph/post_passes.hpp"

#include <map>
#include <unordered_map>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/kernel/visit.hpp"
#include "core/simplify/builtin_rules.hpp"

namespace vortanix::simplify::egraph {

namespace {

// The operands of an Add or a Mul node.
std::span<const ExprId> nary_operands(const ExprPool& pool, ExprId id) {
  if (const auto a = pool.as_add(id)) return *a;
  return *pool.as_mul(id);
}

// Flattens nesting left to right: for Add, a + (b + c) yields a, b, c, while a node of another
// kind yields just itself.
void splice(const ExprPool& pool, ExprId id, NodeKind kind, std::vector<ExprId>& out) {
  if (pool.kind(id) != kind) {
    out.push_back(id);
    return;
  }
  for (ExprId op : nary_operands(pool, id)) splice(pool, op, kind, out);
}

// One pass over a DAG: a memo of finished nodes, and the stop that the
// budget or a cancellation sets (after which every node is kept).
class Pass {
 public:
  explicit Pass(const ExprPool& pool) : pool_(pool) {}
  virtual ~Pass() = default;

  ExprId run(ExprId id) {
    // The memo is read before the stop is checked, so a node finished earlier keeps its result
    // even after a stop.
    if (const auto it = memo_.find(id); it != memo_.end()) return it->second;
    if (stopped_ || !budget::checkpoint()) {
      // The unvisited node is returned but not memoized. Parents already under way still rebuild
      // from a mix of passed and untouched children, which stays equal to the input.
      stopped_ = true;
      return id;
    }
    const ExprId out = visit(id);
    memo_.emplace(id, out);
    return out;
  }

 protected:
  virtual ExprId visit(ExprId id) = 0;

  std::vector<ExprId> each(std::span<const ExprId> ids) {
    std::vector<ExprId> out;
    out.reserve(ids.size());
    for (ExprId i : ids) out.push_back(run(i));
    return out;
  }

  // Pow, Func, and (by default) Add and Mul rebuilt from their passed
  // children; every other node kept.
  ExprId rebuild(ExprId id) {
    const ExprPool& p = pool_;
    // Qualified: the passes' own visit(id) hides the kernel's.
    return vortanix::visit(
        p, id, [&](const view::Add& a) { return p.add(each(a.terms)); },
        [&](const view::Mul& m) { return p.mul(each(m.factors)); },
        [&](const view::Pow& pw) {
          // C++ leaves the evaluation order of arguments open; a separate statement makes the base
          // come first, so nodes are created and the budget polled in a fixed order.
          const ExprId base = run(pw.base);
          return p.pow(base, run(pw.exp));
        },
        [&](const view::Func& f) { return p.func(f.head, each(f.args)); },
        [&](const auto&) { return id; });
  }

  const ExprPool& pool_;

 private:
  std::unordered_map<ExprId, ExprId> memo_;
  bool stopped_ = false;
};

class FoldPowers final : public Pass {
 public:
  using Pass::Pass;

 private:
  ExprId visit(ExprId id) override {
    const ExprPool& p = pool_;
    if (p.kind(id) == NodeKind::Pow) {
      const auto [b, e] = *p.as_pow(id);
      const ExprId base = run(b);
      const ExprId exp = run(e);
      // Both children are already folded here, so (2^2)^3 arrives as 4^3 and becomes 64.
      if (const auto folded = fold(base, exp)) return *folded;
      return p.pow(base, exp);
    }
    const ExprId out = rebuild(id);
    if (p.kind(id) == NodeKind::Func && p.func_view(out)->head.name() == "sqrt") {
      // The rule gets the rebuilt node, so sqrt(2^4) is offered to it as sqrt(16).
      static const rules::SqrtInteger sqrt_integer;
      if (auto f = sqrt_integer.apply(out, p)) return f->value;
    }
    return out;
  }

  std::optional<ExprId> fold(ExprId base, ExprId exp) {
    const BigInt* b = pool_.integer_view(base);
    const BigInt* e = pool_.integer_view(exp);
    if (b == nullptr || e == nullptr) return std::nullopt;
    // Bases 1 and -1 are settled before the range check, so they fold for negative and huge
    // exponents too: (-1)^-3 gives -1, while 2^-1 stays a power.
    if (*b == 1L) return pool_.integer(1);
    if (*b == -1L) return pool_.integer(e->mod4() % 2 == 0 ? 1 : -1);
    if (!e->fits_u32()) return std::nullopt;  // negative, or 2^32 and beyond
    const auto n = static_cast<std::uint32_t>(e->to_i64());
    // The power has about n * bits(base) bits: refused above the size cap,
    // so no exponent can ask for an integer the machine cannot hold.
    const std::uint64_t bits = static_cast<std::uint64_t>(n) * b->abs().bit_length();
    // The estimate is an upper bound: 10^3 counts 3 * 4 = 12 bits, and 1000 needs 10. A refusal
    // leaves the power unfolded.
    if (!budget::check_size(bits)) return std::nullopt;
    return pool_.integer_big(b->pow(n));
  }
};

class CollectLikeTerms final : public Pass {
 public:
  using Pass::Pass;

 private:
  // (symbol, coefficient) of a symbol or a two-factor integer multiple of one.
  std::optional<std::pair<ExprId, std::int64_t>> counted(ExprId t) const {
    const ExprPool& p = pool_;
    if (p.kind(t) == NodeKind::Symbol) return std::pair{t, std::int64_t{1}};
    const auto f = p.as_mul(t);
    if (!f || f->size() != 2) return std::nullopt;
    // The coefficient may be either factor. One that does not fit 64 bits makes the term
    // uncounted, and visit then keeps it whole.
    for (int i = 0; i < 2; ++i) {
      const BigInt* c = p.integer_view((*f)[i]);
      const ExprId s = (*f)[1 - i];
      if (c != nullptr && c->fits_i64() && p.kind(s) == NodeKind::Symbol)
        return std::pair{s, c->to_i64()};
    }
    return std::nullopt;
  }

  ExprId visit(ExprId id) override {
    const ExprPool& p = pool_;
    if (p.kind(id) != NodeKind::Add) return rebuild(id);
    const std::vector<ExprId> terms = each(*p.as_add(id));
    std::vector<ExprId> kept;
    // BigInt totals cannot overflow when many 64-bit coefficients add up.
    std::map<ExprId, BigInt> sums;  // ascending ExprId
    for (ExprId t : terms) {
      if (const auto c = counted(t)) {
        sums[c->first] += BigInt(static_cast<long long>(c->second));
      } else {
        kept.push_back(t);
      }
    }
    if (sums.empty()) return p.add(terms);
    for (auto& [sym, sum] : sums) {
      // A cancelled symbol vanishes: 2*x + y + x + -1*y sums to x: 3, y: 0, leaving the single
      // term 3*x, returned without an Add around it.
      if (sum.is_zero()) continue;
      kept.push_back(sum == 1L ? sym : p.mul({p.integer_big(std::move(sum)), sym}));
    }
    if (kept.empty()) return p.integer(0);
    if (kept.size() == 1) return kept[0];
    return p.add(std::move(kept));
  }
};

class BasicRules final : public Pass {
 public:
  using Pass::Pass;

 private:
  // A bound far past any real chain of identity rewrites at one node, so a
  // rule pair that undid each other could not spin for ever.
  static constexpr int kMaxRounds = 4096;

  // Empty operands give the neutral element, 0 or 1, and a single operand stands alone.
  ExprId joined(std::vector<ExprId> ops, NodeKind kind) const {
    if (ops.empty()) return pool_.integer(kind == NodeKind::Add ? 0 : 1);
    if (ops.size() == 1) return ops[0];
    return kind == NodeKind::Add ? pool_.add(std::move(ops)) : pool_.mul(std::move(ops));
  }

  // A fired rule may return a nested sum or product; flattening it lets the next round see all
  // operands at one level.
  ExprId respliced(ExprId id) const {
    const NodeKind k = pool_.kind(id);
    if (k != NodeKind::Add && k != NodeKind::Mul) return id;
    return joined(k == NodeKind::Add ? add_operands(pool_, id) : mul_operands(pool_, id), k);
  }

  ExprId visit(ExprId id) override {
    const ExprPool& p = pool_;
    ExprId cur = id;
    const NodeKind k = p.kind(id);
    if (k == NodeKind::Add || k == NodeKind::Mul) {
      std::vector<ExprId> ops;
      for (ExprId op : nary_operands(p, id)) {
        const ExprId r = run(op);
        // An operand that its own visit turned into this node's kind is merged: if the second
        // operand of x + p becomes y + z, the list is x, y, z.
        splice(p, r, k, ops);
      }
      cur = joined(std::move(ops), k);
    } else {
      cur = rebuild(id);
    }
    static const rules::AddZero add_zero;
    static const rules::MulZero mul_zero;
    static const rules::MulOne mul_one;
    static const rules::PowZero pow_zero;
    static const rules::PowOne pow_one;
    static const rules::ConstFold const_fold;
    static const SimplifyRule* const kRules[] = {&add_zero, &mul_zero, &mul_one,
                                                 &pow_zero, &pow_one,  &const_fold};
    for (int round = 0; round < kMaxRounds; ++round) {
      // The first round needs no poll, since run has just made one. Stopping later keeps the last
      // value reached.
      if (round > 0 && !budget::checkpoint()) break;
      std::optional<RuleFiring> fired;
      for (const SimplifyRule* r : kRules) {
        // The kind is taken from cur each time, because a firing can turn, say, a Mul into an
        // Integer.
        if ((r->kinds() & kind_bit_of(p, cur)) == 0) continue;
        if ((fired = r->apply(cur, p))) break;
      }
      if (!fired || fired->value == cur) break;
      cur = respliced(fired->value);
    }
    return cur;
  }
};

}  // namespace

std::vector<ExprId> add_operands(const ExprPool& pool, ExprId id) {
  std::vector<ExprId> out;
  splice(pool, id, NodeKind::Add, out);
  return out;
}

std::vector<ExprId> mul_operands(const ExprPool& pool, ExprId id) {
  std::vector<ExprId> out;
  splice(pool, id, NodeKind::Mul, out);
  return out;
}

ExprId post_fold_powers_and_sqrt(ExprId id, const ExprPool& pool) {
  return FoldPowers(pool).run(id);
}

ExprId post_collect_like_terms(ExprId id, const ExprPool& pool) {
  return CollectLikeTerms(pool).run(id);
}

ExprId post_basic_rules(ExprId id, const ExprPool& pool) { return BasicRules(pool).run(id); }

}  // namespace vortanix::simplify::egraph
