/*
 * Tests whether a conjunction of predicates contradicts itself by narrowing an interval with
 * excluded points for each compared expression until one becomes empty. read_conjunction unrolls a
 * formula with an explicit stack, hands relation atoms to Facts and sets disjunctions aside; once
 * the plain facts are in, the members of a disjunction are read into separate probes layered over
 * them. conjunction_contradicts does this in one pass, while SignConjunction keeps the facts
 * between calls and stages a candidate in a child that commit() merges.
 */
#include "core/logic/sign_facts.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/budget/budget.hpp"

namespace vortanix::logic {

namespace {

struct End {
  BigRat value;
  bool strict = false;
};

// What the facts read so far allow for one expression: an interval and the
// points excluded from it.
struct Range {
  // An absent end means unbounded on that side, so a fresh Range allows everything.
  std::optional<End> lower;
  std::optional<End> upper;
  std::vector<BigRat> excluded;

  void raise_lower(const BigRat& v, bool strict) {
    // At equal values a strict bound replaces a non-strict one, never the reverse: after x ≥ 2,
    // reading x > 2 makes the end strict, and a later x ≥ 2 leaves it so. Bounds therefore only
    // tighten, whatever the reading order.
    if (!lower || v > lower->value || (v == lower->value && strict && !lower->strict))
      lower = End{v, strict};
  }
  void lower_upper(const BigRat& v, bool strict) {
    if (!upper || v < upper->value || (v == upper->value && strict && !upper->strict))
      upper = End{v, strict};
  }
  // Excluded points matter only once the interval has shrunk to one value: x ≥ 2, x ≤ 2 and x ≠ 2
  // leave nothing. 0 < x < 1 counts as non-empty even for an Integer symbol, since no rounding is
  // done here.
  bool empty() const {
    if (!lower || !upper) return false;
    if (lower->value > upper->value) return true;
    if (lower->value < upper->value) return false;
    return lower->strict || upper->strict ||
           std::find(excluded.begin(), excluded.end(), lower->value) != excluded.end();
  }
};

std::optional<BigRat> literal(const ExprPool& pool, ExprId id) {
  if (const BigInt* n = pool.integer_view(id)) return BigRat(*n);
  if (const BigRat* r = pool.rational_view(id)) return *r;
  return std::nullopt;
}

// Compound expressions give false even when built from real symbols, because only a symbol's own
// domain is looked up.
bool known_real(const ExprPool& pool, ExprId id) {
  const auto s = pool.symbol_view(id);
  return s && s->domain != Domain::Complex;
}

bool holds(PredicateKind rel, const BigRat& a, const BigRat& b) {
  switch (rel) {
    case PredicateKind::Lt: return a < b;
    case PredicateKind::Le: return a <= b;
    case PredicateKind::Gt: return a > b;
    case PredicateKind::Ge: return a >= b;
    case PredicateKind::Eq: return a == b;
    case PredicateKind::Ne: return a != b;
    default: return true;
  }
}

PredicateKind complement(PredicateKind rel) {
  switch (rel) {
    case PredicateKind::Lt: return PredicateKind::Ge;
    case PredicateKind::Le: return PredicateKind::Gt;
    case PredicateKind::Gt: return PredicateKind::Le;
    case PredicateKind::Ge: return PredicateKind::Lt;
    case PredicateKind::Eq: return PredicateKind::Ne;
    default: return PredicateKind::Eq;
  }
}

// c rel t read as t rel' c.
PredicateKind mirrored(PredicateKind rel) {
  switch (rel) {
    case PredicateKind::Lt: return PredicateKind::Gt;
    case PredicateKind::Le: return PredicateKind::Ge;
    case PredicateKind::Gt: return PredicateKind::Lt;
    case PredicateKind::Ge: return PredicateKind::Le;
    default: return rel;
  }
}

bool is_order(PredicateKind rel) {
  return rel == PredicateKind::Lt || rel == PredicateKind::Le || rel == PredicateKind::Gt ||
         rel == PredicateKind::Ge;
}

bool is_relation(PredicateKind k) {
  return is_order(k) || k == PredicateKind::Eq || k == PredicateKind::Ne;
}

// A formula still to be read, with the negation gathered from the Not nodes above it, so no
// negated expression has to be built in the pool.
struct Item {
  ExprId id;
  bool negated;
};
using Disjunction = std::vector<Item>;

// Consults the budget once every 1024 steps. One Poll is shared by the main reading and its
// probes, so many short readings still add up to a checkpoint, and a stop is sticky.
class Poll {
 public:
  bool step() {
    if (stopped_) return false;
    if (++count_ % 1024 == 0 && !budget::checkpoint()) stopped_ = true;
    return !stopped_;
  }
  bool stopped() const { return stopped_; }

 private:
  std::uint32_t count_ = 0;
  bool stopped_ = false;
};

// The ranges of the expressions of one conjunction. A member of a
// disjunction is read over the conjunction around it: its ranges start as
// the parent's, copied when first touched.
class Facts {
 public:
  // The parent is held by pointer and must outlive this object. A range already copied from it
  // does not see later changes there.
  explicit Facts(const ExprPool& pool, const Facts* parent = nullptr)
      : pool_(pool), parent_(parent) {}

  bool contradictory() const { return contradictory_; }
  void add_false() { contradictory_ = true; }

  // The range of `term`, starting from the sign its domain declares.
  Range& range(ExprId term) {
    auto [it, fresh] = ranges_.try_emplace(term);
    if (fresh) {
      // An inherited range already includes the sign from the domain, added by whichever ancestor
      // touched the term first; the domain is read only when no ancestor holds the term.
      if (const Range* inherited = parent_ != nullptr ? parent_->find(term) : nullptr) {
        it->second = *inherited;
      } else if (const auto s = pool_.symbol_view(term)) {
        const BigRat zero;
        if (s->domain == Domain::Positive) it->second.raise_lower(zero, true);
        if (s->domain == Domain::NonNegative) it->second.raise_lower(zero, false);
        if (s->domain == Domain::NonZero) it->second.excluded.push_back(zero);
      }
    }
    return it->second;
  }
  const Range* find(ExprId term) const {
    const auto it = ranges_.find(term);
    if (it != ranges_.end()) return &it->second;
    return parent_ != nullptr ? parent_->find(term) : nullptr;
  }
  // Takes over the ranges of a child read over this one.
  void absorb(Facts&& child) {
    // Overwriting loses nothing: a child's range started as a copy of the one held here, if there
    // was one, and was only tightened. The child's contradictory flag is not carried over, so
    // absorb only a child without a contradiction.
    for (auto& [term, r] : child.ranges_) ranges_[term] = std::move(r);
  }

  // term rel c.
  void add_bound(ExprId term, PredicateKind rel, const BigRat& c) {
    Range& r = range(term);
    switch (rel) {
      case PredicateKind::Lt: r.lower_upper(c, true); break;
      case PredicateKind::Le: r.lower_upper(c, false); break;
      case PredicateKind::Gt: r.raise_lower(c, true); break;
      case PredicateKind::Ge: r.raise_lower(c, false); break;
      case PredicateKind::Eq:
        r.raise_lower(c, false);
        r.lower_upper(c, false);
        break;
      case PredicateKind::Ne: r.excluded.push_back(c); break;
      default: return;
    }
    // The declared sign takes part in this check: a Positive x starts with a strict lower end 0,
    // so x ≤ 0 puts both ends at 0 and empties the range.
    if (r.empty()) contradictory_ = true;
  }

  // One relation atom, under `negated`; atoms it cannot read are left out.
  void add_atom(PredicateKind rel, ExprId a, ExprId b, bool negated) {
    const auto la = literal(pool_, a);
    const auto lb = literal(pool_, b);
    if (la && lb) {
      // Two literals decide the atom outright, and it fails when its truth equals `negated`: 2 < 1
      // contradicts as written, 1 < 2 contradicts under Not.
      if (holds(rel, *la, *lb) == negated) contradictory_ = true;
      return;
    }
    const ExprId term = la ? b : a;
    if (negated) {
      // Over non-real values an order relation and its complement are both
      // false, so only a real term's negated order is its complement.
      if (is_order(rel) && !known_real(pool_, term)) return;
      rel = complement(rel);
    }
    // This comes after the complement, so Not(x = x) arrives here as Ne and contradicts. Le, Ge
    // and Eq of a term with itself add no fact.
    if (a == b) {
      if (rel == PredicateKind::Lt || rel == PredicateKind::Gt || rel == PredicateKind::Ne)
        contradictory_ = true;
      return;
    }
    if (lb) return add_bound(a, rel, *lb);
    // With a real x, Not(3 < x) becomes 3 ≥ x by the complement and x ≤ 3 by mirroring. Two
    // different non-literal terms pass both returns and leave no fact.
    if (la) return add_bound(b, mirrored(rel), *la);
  }

 private:
  const ExprPool& pool_;
  const Facts* parent_;
  std::unordered_map<ExprId, Range> ranges_;
  bool contradictory_ = false;
};

// Reads the conjunctive part of `items` into `facts`: And, Not and relation
// atoms; each disjunction met goes to `disjunctions` when given, else is left
// out. False when the poll stopped it.
bool read_conjunction(const ExprPool& pool, std::vector<Item> stack, Facts& facts,
                      std::vector<Disjunction>* disjunctions, Poll& poll) {
  // A contradiction ends the loop early and still returns true, so callers must check
  // facts.contradictory(); `disjunctions` may then be incomplete.
  while (!stack.empty() && !facts.contradictory()) {
    if (!poll.step()) return false;
    const Item item = stack.back();
    stack.pop_back();
    const auto p = pool.predicate_view(item.id);
    if (!p) continue;  // not a formula: says nothing this test can use
    // De Morgan's laws without rewriting: a negated Or is a conjunction of negated members, a
    // negated And a disjunction of them. The value has meaning only for And and Or.
    const bool conjunctive = (p->kind == PredicateKind::And) != item.negated;
    switch (p->kind) {
      case PredicateKind::And:
      case PredicateKind::Or:
        if (conjunctive) {
          // Pushed in reverse so that the stack pops the members in their written order.
          for (auto it = p->args.rbegin(); it != p->args.rend(); ++it)
            stack.push_back({*it, item.negated});
        } else if (disjunctions != nullptr) {
          Disjunction d;
          for (ExprId arg : p->args) d.push_back({arg, item.negated});
          disjunctions->push_back(std::move(d));
        }
        break;
      case PredicateKind::Not:
        if (p->args.size() == 1) stack.push_back({p->args[0], !item.negated});
        break;
      case PredicateKind::True:
        if (item.negated) facts.add_false();
        break;
      case PredicateKind::False:
        if (!item.negated) facts.add_false();
        break;
      default:
        if (is_relation(p->kind) && p->args.size() == 2)
          facts.add_atom(p->kind, p->args[0], p->args[1], item.negated);
        break;
    }
  }
  return true;
}

}  // namespace

SignVerdict conjunction_contradicts(const ExprPool& pool, std::span<const ExprId> predicates) {
  Poll poll;
  Facts base(pool);
  std::vector<Item> items;
  items.reserve(predicates.size());
  for (auto it = predicates.rbegin(); it != predicates.rend(); ++it) items.push_back({*it, false});
  std::vector<Disjunction> disjunctions;
  if (!read_conjunction(pool, std::move(items), base, &disjunctions, poll))
    return SignVerdict::Interrupted;
  if (base.contradictory()) return SignVerdict::Contradiction;

  for (const Disjunction& d : disjunctions) {
    // Starting from true makes a disjunction without members fail, as an empty Or is false.
    bool every_member_fails = true;
    for (const Item& member : d) {
      // Each member gets a new probe, so that facts from one alternative never count against the
      // next.
      Facts probe(pool, &base);
      if (!read_conjunction(pool, {member}, probe, nullptr, poll)) return SignVerdict::Interrupted;
      if (!probe.contradictory()) {
        every_member_fails = false;
        break;
      }
    }
    if (every_member_fails) return SignVerdict::Contradiction;
  }
  return SignVerdict::NotShown;
}

// Lives on the heap, so `child` can keep its pointer to `base` when the owning SignConjunction is
// moved.
struct SignConjunction::State {
  explicit State(const ExprPool& p) : pool(&p), base(p) {}
  const ExprPool* pool;
  Facts base;
  std::vector<Disjunction> disjunctions;
  std::vector<ExprId> members;
  bool stale = false;  // an interrupted reading left `base` incomplete
  // The reading of the member under test, kept for commit().
  std::unique_ptr<Facts> child;
  std::vector<Disjunction> child_disjunctions;
  ExprId candidate{};
  // candidate_ok lets commit() add the candidate; candidate_read says that `child` holds its
  // complete reading and can be merged as it stands.
  bool candidate_ok = false;
  bool candidate_read = false;
};

SignConjunction::SignConjunction() = default;
SignConjunction::~SignConjunction() = default;
SignConjunction::SignConjunction(SignConjunction&&) noexcept = default;
SignConjunction& SignConjunction::operator=(SignConjunction&&) noexcept = default;

SignVerdict SignConjunction::contradicts(const ExprPool& pool, ExprId member) {
  if (!state_) state_ = std::make_unique<State>(pool);
  State& st = *state_;
  st.candidate = member;
  st.candidate_ok = false;
  st.candidate_read = false;
  st.child.reset();
  st.child_disjunctions.clear();
  // With `base` incomplete, all members are tested from scratch. candidate_read stays false, which
  // makes commit() attempt a full reading again.
  if (st.stale) {
    std::vector<ExprId> all = st.members;
    all.push_back(member);
    const SignVerdict v = conjunction_contradicts(pool, all);
    st.candidate_ok = v != SignVerdict::Contradiction;
    return v;
  }
  Poll poll;
  st.child = std::make_unique<Facts>(pool, &st.base);
  if (!read_conjunction(pool, {{member, false}}, *st.child, &st.child_disjunctions, poll)) {
    // An interrupted test proves nothing against the member, so it may still be committed, but
    // only through the rereading path.
    st.candidate_ok = true;
    return SignVerdict::Interrupted;
  }
  // candidate_ok is still false here, so a following commit() does nothing.
  if (st.child->contradictory()) return SignVerdict::Contradiction;
  // A held disjunction may fail only now, over the new facts.
  for (const auto* list : {&st.disjunctions, &st.child_disjunctions})
    for (const Disjunction& d : *list) {
      bool every_member_fails = true;
      for (const Item& m : d) {
        // Layered over the child, the probe sees the held facts and the candidate's together.
        Facts probe(pool, st.child.get());
        if (!read_conjunction(pool, {m}, probe, nullptr, poll)) {
          st.candidate_ok = true;
          return SignVerdict::Interrupted;
        }
        if (!probe.contradictory()) {
          every_member_fails = false;
          break;
        }
      }
      if (every_member_fails) return SignVerdict::Contradiction;
    }
  st.candidate_ok = true;
  st.candidate_read = true;
  return SignVerdict::NotShown;
}

void SignConjunction::commit() {
  if (!state_ || !state_->candidate_ok) return;
  State& st = *state_;
  st.members.push_back(st.candidate);
  // Cleared so that a second commit() without a new test cannot add the member twice.
  st.candidate_ok = false;
  if (!st.candidate_read) {
    // Interrupted, or tested from scratch: read every member again, and
    // test from scratch until that reading completes.
    auto fresh = std::make_unique<State>(*st.pool);
    std::vector<Item> items;
    for (auto it = st.members.rbegin(); it != st.members.rend(); ++it)
      items.push_back({*it, false});
    Poll poll;
    if (read_conjunction(*st.pool, std::move(items), fresh->base, &fresh->disjunctions, poll)) {
      // The members move only after the reading completes; on failure the old state still has them
      // all for the next attempt.
      fresh->members = std::move(st.members);
      state_ = std::move(fresh);
    } else {
      st.stale = true;
      st.child.reset();
    }
    return;
  }
  // The child's ranges are moved out, so it is dropped right after. Its disjunctions join the held
  // ones, to be tried again over each later candidate's facts.
  st.base.absorb(std::move(*st.child));
  st.child.reset();
  for (Disjunction& d : st.child_disjunctions) st.disjunctions.push_back(std::move(d));
  st.child_disjunctions.clear();
}

}  // namespace vortanix::logic
