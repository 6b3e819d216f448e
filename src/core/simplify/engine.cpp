#include "core/simplify/engine.hpp"

#include <algorithm>
#include <bit>
#include <optional>
#include <span>
#include <utility>
#include <variant>

#include "core/budget/budget.hpp"
#include "core/kernel/stack_guard.hpp"
#include "core/kernel/visit.hpp"
#include "core/simplify/expand_limit.hpp"
#include "core/simplify/rule_util.hpp"

namespace vortanix::engine {
namespace {

// The children through `rw`; nothing when none changed, so unchanged nodes
// cost no allocation.
std::optional<std::vector<ExprId>> rewrite_list(std::span<const ExprId> ids, ChildRewriter& rw) {
  std::optional<std::vector<ExprId>> out;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const ExprId n = rw.rewrite(ids[i]);
    if (!out && n != ids[i]) out.emplace(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(i));
    if (out) out->push_back(n);
  }
  return out;
}

bool ascending(std::span<const ExprId> ids) { return std::is_sorted(ids.begin(), ids.end()); }

// A sum or product of one operand is that operand (and of none, the neutral
// element), as the colored rebuild builds them: a comparison with the bare
// operand must see the same node.
ExprId lone_operand(std::span<const ExprId> ops, std::int32_t neutral, const ExprPool& pool,
                    ChildRewriter& rw) {
  return ops.empty() ? pool.integer(neutral) : rw.rewrite(ops[0]);
}

ExprId rebuild_add(ExprId id, std::span<const ExprId> terms, const ExprPool& pool,
                   ChildRewriter& rw) {
  if (terms.size() < 2) return lone_operand(terms, 0, pool, rw);
  if (auto n = rewrite_list(terms, rw)) return pool.add(std::move(*n));
  if (!ascending(terms)) return pool.add({terms.begin(), terms.end()});
  return id;
}

ExprId rebuild_mul(ExprId id, std::span<const ExprId> factors, const ExprPool& pool,
                   ChildRewriter& rw) {
  if (factors.size() < 2) return lone_operand(factors, 1, pool, rw);
  if (auto n = rewrite_list(factors, rw)) return pool.mul(std::move(*n));
  // Products with a non-commutative factor keep their order.
  if (pool.is_commutative(id) && !ascending(factors))
    return pool.mul({factors.begin(), factors.end()});
  return id;
}

ExprId rebuild_piecewise(ExprId id, const view::Piecewise& p, const ExprPool& pool,
                         ChildRewriter& rw) {
  std::vector<node::Branch> branches(p.branches.begin(), p.branches.end());
  bool changed = false;
  for (auto& [cond, value] : branches) {
    const ExprId v = rw.rewrite(value);
    changed |= v != value;
    value = v;
  }
  const ExprId d = rw.rewrite(p.default_value);
  changed |= d != p.default_value;
  return changed ? pool.piecewise(std::move(branches), d) : id;
}

class MemoChildren final : public ChildRewriter {
 public:
  MemoChildren(const ExprPool& pool, const RuleList& rules, PassMemo& memo,
               std::vector<RewriteStep>& steps)
      : pool_(pool), rules_(rules), memo_(memo), steps_(steps) {}
  ExprId rewrite(ExprId child) override {
    return rewrite_memo(child, pool_, rules_, memo_, steps_);
  }

 private:
  const ExprPool& pool_;
  const RuleList& rules_;
  PassMemo& memo_;
  std::vector<RewriteStep>& steps_;
};

// A stop by the wall clock or a cancel (not a step limit, which stays where
// the firings' own poll puts it).
bool out_of_time() {
  const std::optional<BudgetError> e = budget::spent();
  return e && !std::holds_alternative<BudgetError::StepLimit>(e->variant());
}

// Every kVisitPoll visits a pass looks at the wall clock and a cancel: a
// pass over many nodes where few rules fire (a long sum of monomials) polls
// nowhere else. No step is counted, so a step-limited pass stops where it
// did.
constexpr std::uint64_t kVisitPoll = 256;

void visit_poll(FiringCounter& counter) {
  if (counter.stopped || ++counter.visits % kVisitPoll != 0) return;
  if (out_of_time()) counter.stopped = counter.out_of_time = true;
}

// Where a rule loop ended: `settled` when a whole sweep fired nothing (not
// when a cap or the budget cut it short).
struct LoopEnd {
  ExprId id;
  bool settled;
};

// The rule loop; with an index, only the rules of the node's kind are walked.
LoopEnd rule_loop(ExprId id, const ExprPool& pool, const RuleList& rules, const RuleIndex* index,
                  std::vector<RewriteStep>& steps, FiringCounter& counter) {
  if (counter.stopped) return {id, false};
  std::uint16_t bit = kind_bit_of(pool, id);
  std::span<const std::uint32_t> order;
  if (index != nullptr) order = index->for_bit(bit);
  std::size_t n = index != nullptr ? order.size() : rules.size();
  std::uint32_t here = 0;
  std::size_t i = 0;
  while (i < n) {
    const SimplifyRule& rule = index != nullptr ? *rules[order[i]] : *rules[i];
    if (index == nullptr && (rule.kinds() & bit) == 0) {
      ++i;
      continue;
    }
    std::optional<RuleFiring> f = rule.apply(id, pool);
    // A replacement equal to the node is no firing; taking it for one would
    // restart the list without end.
    if (!f || f->value == id) {
      ++i;
      continue;
    }
    steps.insert(steps.end(), std::make_move_iterator(f->steps.begin()),
                 std::make_move_iterator(f->steps.end()));
    id = f->value;
    bit = kind_bit_of(pool, id);
    if (index != nullptr) {
      order = index->for_bit(bit);
      n = order.size();
    }
    i = 0;
    ++counter.firings;
    if (!may_continue()) {
      counter.stopped = true;
      counter.out_of_time = out_of_time();
    }
    if (counter.firings >= kMaxFiringsPerPass) counter.stopped = true;
    if (counter.stopped || ++here >= kMaxFiringsPerNode) return {id, false};
  }
  return {id, true};
}

// A node rewrite of these engines run by the kernel's stack guard. A
// segment's expansion-limit hits are its thread's own: they go back to the
// waiting thread's list as though recorded there, so the steps of a run are
// the same wherever its stack ran out.
class EngineWork : public kernel::GuardedWork {
 public:
  void leave_segment(std::vector<RewriteStep>&) override {
    hits_ = rules::take_expand_limit_hits();
  }
  void back_from_segment() override {
    for (const rules::ExpandLimitHit& h : hits_)
      rules::record_expand_limit_hit(h.node, h.exponent, h.terms);
    hits_.clear();
  }

 protected:
  ~EngineWork() = default;

 private:
  std::vector<rules::ExpandLimitHit> hits_;
};

class NodeWork final : public EngineWork {
 public:
  NodeWork(ExprId id, const ExprPool& pool, const RuleList& rules, PassMemo& memo)
      : id_(id), pool_(pool), rules_(rules), memo_(memo) {}
  ExprId run(std::vector<RewriteStep>& steps) override {
    const budget::Handoff::Enter caller(budget_);
    const ExprId rebuilt = rewrite_children(id_, pool_, rules_, memo_, steps);
    return rule_loop(rebuilt, pool_, rules_, memo_.index, steps, memo_.counter).id;
  }

 private:
  ExprId id_;
  const ExprPool& pool_;
  const RuleList& rules_;
  PassMemo& memo_;
  budget::Handoff budget_;  // the caller's, wherever run() runs
};

ExprId rewrite_tabled(ExprId id, const ExprPool& pool, const RuleList& rules, PassMemo& memo,
                      std::vector<RewriteStep>& steps, bool& final);

// Children through the call's table, noting whether every one is final.
class TabledChildren final : public ChildRewriter {
 public:
  TabledChildren(const ExprPool& pool, const RuleList& rules, PassMemo& memo,
                 std::vector<RewriteStep>& steps)
      : pool_(pool), rules_(rules), memo_(memo), steps_(steps) {}
  ExprId rewrite(ExprId child) override {
    bool final = false;
    const ExprId out = rewrite_tabled(child, pool_, rules_, memo_, steps_, final);
    all_final = all_final && final;
    return out;
  }
  bool all_final = true;

 private:
  const ExprPool& pool_;
  const RuleList& rules_;
  PassMemo& memo_;
  std::vector<RewriteStep>& steps_;
};

// A node rewrite that uses and extends what the call knows: a node whose
// children are all final and which is itself swept skips its rule loop.
class TabledWork final : public EngineWork {
 public:
  TabledWork(ExprId id, std::uint32_t flags, const ExprPool& pool, const RuleList& rules,
             PassMemo& memo)
      : id_(id), flags_(flags), pool_(pool), rules_(rules), memo_(memo) {}
  ExprId run(std::vector<RewriteStep>& steps) override {
    const budget::Handoff::Enter caller(budget_);
    const std::size_t before = steps.size();
    TabledChildren rw(pool_, rules_, memo_, steps);
    const ExprId rebuilt = rebuild_children(id_, pool_, rw);
    const bool unchanged = rebuilt == id_ && steps.size() == before && rw.all_final;
    if (unchanged && (flags_ & NodeInfo::kSwept) != 0) {
      flags_ |= NodeInfo::kFinal;
      return id_;
    }
    const std::uint64_t records = rules::expand_limit_records();
    const std::size_t mid = steps.size();
    const LoopEnd end = rule_loop(rebuilt, pool_, rules_, memo_.index, steps, memo_.counter);
    if (end.settled && rules::expand_limit_records() == records) {
      if (end.id != id_) {
        memo_.table->emplace(end.id, NodeInfo{}).flags |= NodeInfo::kSwept;
      } else {
        flags_ |= NodeInfo::kSwept;
        if (unchanged && steps.size() == mid) flags_ |= NodeInfo::kFinal;
      }
    }
    return end.id;
  }
  std::uint32_t flags() const { return flags_; }

 private:
  ExprId id_;
  std::uint32_t flags_;
  const ExprPool& pool_;
  const RuleList& rules_;
  PassMemo& memo_;
  budget::Handoff budget_;  // the caller's, wherever run() runs
};

bool plain_symbol(ExprId id, const ExprPool& pool) {
  return pool.kind(id) == NodeKind::Symbol && pool.is_commutative(id) &&
         !pool.is_imaginary_unit(id);
}

constexpr ExprId kNotPlain = 0xFFFF'FFFFu;
constexpr ExprId kPlainNumber = 0xFFFF'FFFEu;

// What a factor is to a plain product: the base of a symbol or of its
// power, kPlainNumber for a machine Integer other than 0 and 1, else
// kNotPlain.
ExprId plain_factor(ExprId f, const ExprPool& pool) {
  return visit(
      pool, f, [&](const view::Symbol&) { return plain_symbol(f, pool) ? f : kNotPlain; },
      [&](const view::Pow& p) {
        const auto k = rules::small_integer(p.exp, pool);
        return k && *k != 0 && *k != 1 && plain_symbol(p.base, pool) ? p.base : kNotPlain;
      },
      [&](const view::Integer&) {
        const auto c = rules::small_integer(f, pool);
        return c && *c != 0 && *c != 1 ? kPlainNumber : kNotPlain;
      },
      [](const auto&) { return kNotPlain; });
}

constexpr std::size_t kPlainFactors = 16;

template <class FactorOf>
bool plain_product(std::span<const ExprId> fs, FactorOf&& factor_of) {
  if (fs.size() < 2 || fs.size() > kPlainFactors) return false;
  ExprId bases[kPlainFactors];
  std::size_t n = 0;
  bool number = false;
  for (std::size_t i = 0; i < fs.size(); ++i) {
    if (i > 0 && fs[i - 1] >= fs[i]) return false;
    const ExprId b = factor_of(fs[i]);
    if (b == kNotPlain) return false;
    if (b == kPlainNumber) {
      if (number) return false;
      number = true;
      continue;
    }
    for (std::size_t j = 0; j < n; ++j)
      if (bases[j] == b) return false;
    bases[n++] = b;
  }
  return true;
}

template <class FactorOf>
bool plain_node(ExprId id, const ExprPool& pool, FactorOf&& factor_of) {
  auto power_or_symbol = [&] {
    const ExprId b = factor_of(id);
    return b != kNotPlain && b != kPlainNumber;
  };
  return visit(
      pool, id, [&](const view::Symbol&) { return power_or_symbol(); },
      [&](const view::Pow&) { return power_or_symbol(); },
      [&](const view::Mul& m) { return plain_product(m.factors, factor_of); },
      [](const auto&) { return false; });
}

// plain_factor through the pass's cache.
ExprId cached_plain_factor(ExprId f, const ExprPool& pool, PlainFactorCache& cache) {
  if (!cache.cleared) {
    std::fill(std::begin(cache.key), std::end(cache.key), PlainFactorCache::kFree);
    cache.cleared = true;
  }
  const std::size_t i = PlainFactorCache::slot(f);
  if (cache.key[i] == f && f != PlainFactorCache::kFree) return cache.base[i];
  const ExprId b = plain_factor(f, pool);
  cache.key[i] = f;
  cache.base[i] = b;
  return b;
}

// The node offered to the rules of its kind that intern while declining:
// false when one fires after all.
bool offer_one(ExprId id, const ExprPool& pool, const RuleList& rules, PassMemo& memo) {
  const std::uint16_t bit = kind_bit_of(pool, id);
  if (((memo.index->plain_offer_bits() & ~memo.plain_offered) & bit) == 0) return true;
  for (const std::uint32_t r : memo.index->plain_offers(bit))
    if (const auto f = rules[r]->apply(id, pool); f && f->value != id) return false;
  memo.plain_offered |= bit;
  return true;
}

// A plain monomial and its parts offered in the order of their bottom-up
// rewrite to the rules that intern while declining, for the first node of
// each kind in the pass: what those rules intern depends on the pool alone,
// so a later offer would intern nothing.
bool offer_plain(ExprId id, const ExprPool& pool, const RuleList& rules, PassMemo& memo) {
  if ((memo.index->plain_offer_bits() & ~memo.plain_offered) == 0) return true;
  const auto offer_part = [&](ExprId f) {
    if (const auto p = pool.as_pow(f))
      if (!offer_one(p->first, pool, rules, memo) || !offer_one(p->second, pool, rules, memo))
        return false;
    return offer_one(f, pool, rules, memo);
  };
  if (const auto fs = pool.as_mul(id)) {
    for (const ExprId f : *fs)
      if (!offer_part(f)) return false;
    return offer_one(id, pool, rules, memo);
  }
  return offer_part(id);
}

ExprId rewrite_tabled(ExprId id, const ExprPool& pool, const RuleList& rules, PassMemo& memo,
                      std::vector<RewriteStep>& steps, bool& final) {
  visit_poll(memo.counter);
  // A stopped pass offers no rule, so it skips the offers too.
  if (memo.index != nullptr && memo.index->plain_final() && !memo.counter.stopped &&
      plain_node(id, pool,
                 [&](ExprId f) { return cached_plain_factor(f, pool, memo.plain_factors); }) &&
      offer_plain(id, pool, rules, memo)) {
    final = true;
    return id;
  }
  std::uint32_t flags = 0;
  if (NodeInfo* e = memo.table->find(id)) {
    if (e->pass == memo.pass) {
      final = (e->flags & NodeInfo::kFinal) != 0;
      return e->value;
    }
    if ((e->flags & NodeInfo::kFinal) != 0) {
      e->pass = memo.pass;
      e->value = id;
      final = true;
      return id;
    }
    flags = e->flags;
  }
  if (memo.counter.out_of_time) return id;
  TabledWork work(id, flags, pool, rules, memo);
  const ExprId out = kernel::stack_guard(pool, id, work, steps);
  NodeInfo& e = memo.table->emplace(id, NodeInfo{});
  e.value = out;
  e.pass = memo.pass;
  e.flags |= work.flags();
  final = (e.flags & NodeInfo::kFinal) != 0;
  return out;
}

}  // namespace

bool is_plain_monomial(ExprId id, const ExprPool& pool) {
  return plain_node(id, pool, [&](ExprId f) { return plain_factor(f, pool); });
}

bool may_continue() { return !budget::is_cancelled() && budget::tick().has_value(); }

ExprId rebuild_children(ExprId id, const ExprPool& pool, ChildRewriter& rw) {
  return visit(
      pool, id, [&](const view::Add& a) { return rebuild_add(id, a.terms, pool, rw); },
      [&](const view::Mul& m) { return rebuild_mul(id, m.factors, pool, rw); },
      [&](const view::Pow& p) {
        const ExprId b = rw.rewrite(p.base);
        const ExprId e = rw.rewrite(p.exp);
        return b != p.base || e != p.exp ? pool.pow(b, e) : id;
      },
      [&](const view::Func& f) {
        if (auto n = rewrite_list(f.args, rw)) return pool.func(f.head, std::move(*n));
        return id;
      },
      [&](const view::Piecewise& pw) { return rebuild_piecewise(id, pw, pool, rw); },
      [&](const view::Predicate& p) {
        if (auto n = rewrite_list(p.args, rw)) return pool.predicate(p.kind, std::move(*n));
        return id;
      },
      [&](const view::Forall& q) {
        const ExprId b = rw.rewrite(q.body);
        return b != q.body ? pool.forall(q.var, b) : id;
      },
      [&](const view::Exists& q) {
        const ExprId b = rw.rewrite(q.body);
        return b != q.body ? pool.exists(q.var, b) : id;
      },
      [&](const view::BigO& o) {
        const ExprId a = rw.rewrite(o.arg);
        return a != o.arg ? pool.big_o(a) : id;
      },
      [&](const auto&) { return id; });  // leaves and root sums
}

ExprId rewrite_memo(ExprId id, const ExprPool& pool, const RuleList& rules, PassMemo& memo,
                    std::vector<RewriteStep>& steps) {
  if (memo.table != nullptr) {
    bool final = false;
    return rewrite_tabled(id, pool, rules, memo, steps, final);
  }
  visit_poll(memo.counter);
  if (const ExprId* v = memo.map.find(id)) return *v;
  if (memo.counter.out_of_time) return id;
  NodeWork work(id, pool, rules, memo);
  const ExprId out = kernel::stack_guard(pool, id, work, steps);
  memo.map.emplace(id, out);
  return out;
}

ExprId rewrite_children(ExprId id, const ExprPool& pool, const RuleList& rules, PassMemo& memo,
                        std::vector<RewriteStep>& steps) {
  MemoChildren rw(pool, rules, memo, steps);
  return rebuild_children(id, pool, rw);
}

ExprId apply_rules_at(ExprId id, const ExprPool& pool, const RuleList& rules,
                      std::vector<RewriteStep>& steps, FiringCounter& counter) {
  return rule_loop(id, pool, rules, nullptr, steps, counter).id;
}

ExprId apply_rules_at(ExprId id, const ExprPool& pool, const RuleList& rules,
                      std::vector<RewriteStep>& steps) {
  FiringCounter counter;
  return apply_rules_at(id, pool, rules, steps, counter);
}

RuleIndex::RuleIndex(const RuleList& rules) {
  // The kinds a plain monomial and its parts are made of.
  constexpr std::uint16_t kPlainKinds =
      kind_bit::Mul | kind_bit::Pow | kind_bit::Symbol | kind_bit::Integer;
  for (std::uint32_t r = 0; r < rules.size(); ++r) {
    const std::uint16_t mask = rules[r]->kinds();
    const PlainMonomials plain = rules[r]->plain_monomials();
    if ((mask & kPlainKinds) != 0 && plain == PlainMonomials::may_rewrite) plain_final_ = false;
    for (std::size_t b = 0; b < kBits; ++b) {
      if ((mask & (1u << b)) == 0) continue;
      rules_[b].push_back(r);
      if (plain != PlainMonomials::declines_interning) continue;
      plain_offers_[b].push_back(r);
      plain_offer_bits_ |= static_cast<std::uint16_t>(1u << b);
    }
  }
}

std::span<const std::uint32_t> RuleIndex::plain_offers(std::uint16_t bit) const {
  return plain_offers_[static_cast<std::size_t>(std::countr_zero(bit))];
}

std::span<const std::uint32_t> RuleIndex::for_bit(std::uint16_t bit) const {
  return rules_[static_cast<std::size_t>(std::countr_zero(bit))];
}

}  // namespace vortanix::engine
