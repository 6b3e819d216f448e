#include "core/logic/satisfiable.hpp"

#include <gmp.h>

#include <map>
#include <optional>
#include <set>

#include "core/logic/formula.hpp"

namespace vortanix::logic {

bool VarInterval::is_empty() const {
  if (!lower || !upper) return false;
  if (lower->value > upper->value) return true;
  return lower->value == upper->value && (lower->strict || upper->strict);
}

namespace {

// A variable is its symbol together with the quantifier that binds it (0 for
// a free occurrence), so that bound variables are apart from their namesakes.
using Key = std::pair<ExprId, std::uint32_t>;
using Bounds = std::map<Key, VarInterval>;

// A union of boxes: each alternative is a conjunction of bounds, and every
// point of every box satisfies the formula. `exact` tells whether the boxes
// also cover every solution; only then may an empty result be called Unsat
// (a disjunct left unread, or a truncated union, leaves solutions outside).
enum class Out : std::uint8_t { Bounds, Unsat, Unsupported };
struct Outcome {
  Out kind;
  std::vector<Bounds> alts;
  bool exact = true;
};

Outcome unsat() { return {Out::Unsat, {}, true}; }
Outcome unsupported() { return {Out::Unsupported, {}, false}; }
Outcome boxes(std::vector<Bounds> alts, bool exact) {
  if (!alts.empty()) return {Out::Bounds, std::move(alts), exact};
  return exact ? unsat() : unsupported();
}

// Past this many alternatives a union keeps its first ones and is inexact.
constexpr std::size_t kMaxAlternatives = 256;

BigRat floor_of(const BigRat& q) {
  BigInt r;
  mpz_fdiv_q(r.raw(), mpq_numref(q.raw()), mpq_denref(q.raw()));
  return BigRat(r);
}
BigRat ceil_of(const BigRat& q) {
  BigInt r;
  mpz_cdiv_q(r.raw(), mpq_numref(q.raw()), mpq_denref(q.raw()));
  return BigRat(r);
}

// The symbol's domain applied to its interval: a sign bound for Positive and
// NonNegative, inward rounding to integer ends for Integer.
void apply_domain(Domain d, VarInterval& v) {
  auto tighten_lower = [&v](IntervalEnd e) {
    if (!v.lower || v.lower->value < e.value || (v.lower->value == e.value && e.strict))
      v.lower = std::move(e);
  };
  if (d == Domain::Positive) tighten_lower({BigRat(), true});
  if (d == Domain::NonNegative) tighten_lower({BigRat(), false});
  if (d != Domain::Integer) return;
  if (v.lower) {
    BigRat l =
        v.lower->strict ? floor_of(v.lower->value) + BigRat(BigInt(1)) : ceil_of(v.lower->value);
    v.lower = IntervalEnd{std::move(l), false};
  }
  if (v.upper) {
    BigRat u =
        v.upper->strict ? ceil_of(v.upper->value) - BigRat(BigInt(1)) : floor_of(v.upper->value);
    v.upper = IntervalEnd{std::move(u), false};
  }
}

bool domain_supported(Domain d) { return d != Domain::Complex && d != Domain::NonZero; }

std::optional<BigRat> literal(const ExprPool& pool, ExprId e) {
  if (const BigInt* n = pool.integer_view(e)) return BigRat(*n);
  if (const BigRat* q = pool.rational_view(e)) return *q;
  return std::nullopt;
}

PredicateKind mirrored(PredicateKind k) {
  switch (k) {
    case PredicateKind::Lt:
      return PredicateKind::Gt;
    case PredicateKind::Le:
      return PredicateKind::Ge;
    case PredicateKind::Gt:
      return PredicateKind::Lt;
    case PredicateKind::Ge:
      return PredicateKind::Le;
    default:
      return k;
  }
}

void intersect_into(VarInterval& a, const VarInterval& b) {
  if (b.lower && (!a.lower || b.lower->value > a.lower->value ||
                  (b.lower->value == a.lower->value && b.lower->strict)))
    a.lower = b.lower;
  if (b.upper && (!a.upper || b.upper->value < a.upper->value ||
                  (b.upper->value == a.upper->value && b.upper->strict)))
    a.upper = b.upper;
}

// Narrows `a` to its intersection with `b`; false when that is empty.
bool meet_into(Bounds& a, const Bounds& b) {
  for (const auto& [key, iv] : b) {
    auto [it, fresh] = a.try_emplace(key, iv);
    if (fresh) continue;
    intersect_into(it->second, iv);
    if (it->second.is_empty()) return false;
  }
  return true;
}

class Search {
 public:
  Search(const ExprPool& pool, const Formula& f, std::uint32_t first_scope = 0)
      : pool_(pool), f_(f), next_scope_(first_scope) {}
  std::uint32_t next_scope() const { return next_scope_; }
  static Outcome meet(Outcome a, const Outcome& b) { return conjoin(std::move(a), b); }

  Outcome run(std::uint32_t i, std::uint32_t depth) {
    // Alternations of connectives nest no deeper than the expression; a tree
    // deeper than this is left undecided rather than risk the stack.
    if (depth > kMaxDepth) return unsupported();
    const FormulaNode& n = f_.node(i);
    switch (n.kind) {
      case FormulaKind::True:
        return boxes({Bounds{}}, true);
      case FormulaKind::False:
        return unsat();
      case FormulaKind::Forall:
        return unsupported();
      case FormulaKind::Exists: {
        scopes_.push_back({n.var, ++next_scope_});
        Outcome o = run(n.left, depth + 1);
        scopes_.pop_back();
        return o;
      }
      case FormulaKind::Not: {
        const FormulaNode& a = f_.node(n.left);
        if (a.kind != FormulaKind::Atom) return unsupported();
        return atom(negated(a.relation), a.lhs, a.rhs);
      }
      case FormulaKind::Atom:
        return atom(n.relation, n.lhs, n.rhs);
      case FormulaKind::And:
      case FormulaKind::Or:
        return chain(i, depth);
    }
    return unsupported();
  }

 private:
  static constexpr std::uint32_t kMaxDepth = 4096;

  static PredicateKind negated(PredicateKind k) {
    switch (k) {
      case PredicateKind::Lt:
        return PredicateKind::Ge;
      case PredicateKind::Le:
        return PredicateKind::Gt;
      case PredicateKind::Gt:
        return PredicateKind::Le;
      case PredicateKind::Ge:
        return PredicateKind::Lt;
      case PredicateKind::Eq:
        return PredicateKind::Ne;
      default:
        return PredicateKind::Eq;
    }
  }

  // The members of a run of one connective, left to right, without recursion:
  // a long conjunction of assumptions is a deep left-nested chain.
  std::vector<std::uint32_t> members(std::uint32_t i) const {
    const FormulaKind k = f_.node(i).kind;
    std::vector<std::uint32_t> out, stack{i};
    while (!stack.empty()) {
      const std::uint32_t j = stack.back();
      stack.pop_back();
      const FormulaNode& n = f_.node(j);
      if (n.kind == k) {
        stack.push_back(n.right);
        stack.push_back(n.left);
      } else {
        out.push_back(j);
      }
    }
    return out;
  }

  Outcome chain(std::uint32_t i, std::uint32_t depth) {
    const bool is_and = f_.node(i).kind == FormulaKind::And;
    const auto parts = members(i);
    Outcome acc = run(parts[0], depth + 1);
    for (std::size_t k = 1; k < parts.size(); ++k) {
      // A conjunction stops at its first member that is not a set of boxes.
      if (is_and && acc.kind != Out::Bounds) return acc;
      Outcome next = run(parts[k], depth + 1);
      if (is_and) {
        if (next.kind != Out::Bounds) return next;
        acc = conjoin(std::move(acc), next);
      } else {
        acc = disjoin(std::move(acc), std::move(next));
      }
    }
    return acc;
  }

  // Boxes are narrowed in place where one side has a single box, so a long
  // conjunction of bounds costs one map, not one copy per member.
  static Outcome conjoin(Outcome a, const Outcome& b) {
    std::vector<Bounds> alts;
    bool exact = a.exact && b.exact;
    for (std::size_t i = 0; i < a.alts.size(); ++i) {
      for (std::size_t j = 0; j < b.alts.size(); ++j) {
        const bool last = j + 1 == b.alts.size();
        Bounds box = last ? std::move(a.alts[i]) : a.alts[i];
        if (!meet_into(box, b.alts[j])) continue;
        if (alts.size() == kMaxAlternatives) {
          exact = false;
          break;
        }
        alts.push_back(std::move(box));
      }
    }
    return boxes(std::move(alts), exact);
  }

  static Outcome disjoin(Outcome a, Outcome b) {
    bool exact = a.exact && b.exact;
    for (Bounds& q : b.alts) {
      if (a.alts.size() == kMaxAlternatives) {
        exact = false;
        break;
      }
      a.alts.push_back(std::move(q));
    }
    return boxes(std::move(a.alts), exact);
  }

  std::uint32_t scope_of(ExprId var) const {
    for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it)
      if (it->first == var) return it->second;
    return 0;
  }

  Outcome atom(PredicateKind rel, ExprId lhs, ExprId rhs) {
    if (rel == PredicateKind::And || rel == PredicateKind::Or || rel == PredicateKind::Not)
      return unsupported();
    ExprId var = lhs;
    std::optional<BigRat> c;
    const bool left_var = pool_.symbol_view(lhs).has_value() && (c = literal(pool_, rhs));
    if (!left_var) {
      if (!pool_.symbol_view(rhs) || !(c = literal(pool_, lhs))) return unsupported();
      // A literal on the left reads mirrored; c = x is left undecided.
      if (rel == PredicateKind::Eq) return unsupported();
      var = rhs;
      rel = mirrored(rel);
    }
    const Domain d = pool_.symbol_view(var)->domain;
    if (!domain_supported(d) || rel == PredicateKind::Ne) return unsupported();
    VarInterval iv;
    const bool strict = rel == PredicateKind::Lt || rel == PredicateKind::Gt;
    if (rel == PredicateKind::Lt || rel == PredicateKind::Le || rel == PredicateKind::Eq)
      iv.upper = IntervalEnd{*c, strict};
    if (rel == PredicateKind::Gt || rel == PredicateKind::Ge || rel == PredicateKind::Eq)
      iv.lower = IntervalEnd{*c, strict};
    apply_domain(d, iv);
    if (iv.is_empty()) return unsat();
    Bounds box;
    box.emplace(Key{var, scope_of(var)}, std::move(iv));
    return boxes({std::move(box)}, true);
  }

  const ExprPool& pool_;
  const Formula& f_;
  std::vector<std::pair<ExprId, std::uint32_t>> scopes_;
  std::uint32_t next_scope_ = 0;
};

BigRat witness_value(const VarInterval& v, Domain d) {
  const BigRat step = BigRat(BigInt(1), BigInt(10000));
  if (!v.lower && !v.upper) return BigRat();
  if (v.lower && !v.upper) return v.lower->strict ? v.lower->value + step : v.lower->value;
  if (!v.lower) return v.upper->strict ? v.upper->value - step : v.upper->value;
  BigRat mid = (v.lower->value + v.upper->value) / BigRat(BigInt(2));
  // Integer ends are closed here, so the floor of the midpoint lies between.
  return d == Domain::Integer ? floor_of(mid) : mid;
}

}  // namespace

namespace {
std::optional<Outcome> search(const ExprPool& pool, ExprId expr) {
  auto f = Formula::from_expr(pool, expr);
  if (!f) return std::nullopt;
  const Formula g = nnf(simplify(*f));
  return Search(pool, g).run(g.root(), 0);
}
}  // namespace

struct BoundConjunction::State {
  Outcome boxes{Out::Bounds, {Bounds{}}, true};
  // Bound variables of different members stay apart by their scope numbers.
  std::uint32_t next_scope = 0;
  // The reading under test: one box to meet with the single held box in
  // place, or else the whole conjunction to take over.
  std::optional<Bounds> member;
  bool member_exact = true;
  std::optional<Outcome> joined;
};

BoundConjunction::BoundConjunction() : held_(std::make_unique<State>()) {}
BoundConjunction::~BoundConjunction() = default;
BoundConjunction::BoundConjunction(BoundConjunction&&) noexcept = default;
BoundConjunction& BoundConjunction::operator=(BoundConjunction&&) noexcept = default;

bool BoundConjunction::contradicts(const ExprPool& pool, ExprId member) {
  pending_ = std::make_unique<State>(
      State{{Out::Unsupported, {}, false}, held_->next_scope, {}, true, {}});
  auto f = Formula::from_expr(pool, member);
  if (!f) return false;
  const Formula g = nnf(simplify(*f));
  Search search(pool, g, held_->next_scope);
  Outcome o = search.run(g.root(), 0);
  pending_->next_scope = search.next_scope();
  if (o.kind == Out::Unsat) return true;
  // Once the held boxes are no longer a set of boxes nothing is narrowed.
  const Outcome& held = held_->boxes;
  if (o.kind != Out::Bounds || held.kind != Out::Bounds) return false;
  if (held.alts.size() == 1 && o.alts.size() == 1) {
    // Only the variables of the member are read: the held box stays as it is.
    const Bounds& box = held.alts.front();
    for (const auto& [key, iv] : o.alts.front()) {
      const auto it = box.find(key);
      if (it == box.end()) continue;
      VarInterval meet = it->second;
      intersect_into(meet, iv);
      if (!meet.is_empty()) continue;
      if (held.exact && o.exact) return true;
      pending_->joined = unsupported();
      return false;
    }
    pending_->member = std::move(o.alts.front());
    pending_->member_exact = o.exact;
    return false;
  }
  Outcome joined = Search::meet(held, o);
  if (joined.kind == Out::Unsat) return true;
  pending_->joined = std::move(joined);
  return false;
}

void BoundConjunction::commit() {
  if (!pending_) return;
  held_->next_scope = pending_->next_scope;
  if (pending_->member) {
    meet_into(held_->boxes.alts.front(), *pending_->member);
    held_->boxes.exact = held_->boxes.exact && pending_->member_exact;
  } else if (pending_->joined) {
    held_->boxes = std::move(*pending_->joined);
  }
  pending_.reset();
}

SatKind satisfiable_kind(const ExprPool& pool, ExprId expr) {
  const auto o = search(pool, expr);
  if (!o || o->kind == Out::Unsupported) return SatKind::Unsupported;
  return o->kind == Out::Unsat ? SatKind::Unsat : SatKind::Witness;
}

SatAnswer satisfiable(const ExprPool& pool, ExprId expr) {
  auto found = search(pool, expr);
  if (!found) return {SatKind::Unsupported, {}};
  Outcome& o = *found;
  if (o.kind == Out::Unsat) return {SatKind::Unsat, {}};
  if (o.kind == Out::Unsupported) return {SatKind::Unsupported, {}};
  SatAnswer a{SatKind::Witness, {}};
  std::set<std::string> named;
  // Free variables first; a bound one is shown only under an unused name.
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& [key, iv] : o.alts.front()) {
      if ((key.second == 0) != (pass == 0)) continue;
      const auto s = pool.symbol_view(key.first);
      std::string name(s->name);
      if (!named.insert(name).second) continue;
      a.witness.emplace_back(std::move(name), witness_value(iv, s->domain).to_string());
    }
  }
  return a;
}

namespace {

enum : std::uint8_t { kFalse = 0, kTrue = 1, kUnset = 2 };

bool literal_true(std::int32_t lit, const std::vector<std::uint8_t>& a) {
  const std::uint8_t v = a[static_cast<std::size_t>(lit > 0 ? lit : -lit)];
  return v != kUnset && (v == kTrue) == (lit > 0);
}

bool dpll(const std::vector<std::vector<std::int32_t>>& clauses, std::vector<std::uint8_t>& a) {
  std::vector<std::size_t> assigned;
  auto undo = [&] {
    for (std::size_t v : assigned) a[v] = kUnset;
    return false;
  };
  for (bool changed = true; changed;) {
    changed = false;
    for (const auto& c : clauses) {
      bool sat = false;
      std::int32_t open = 0;
      std::size_t n_open = 0;
      for (std::int32_t lit : c) {
        const auto v = static_cast<std::size_t>(lit > 0 ? lit : -lit);
        if (a[v] == kUnset) {
          open = lit;
          ++n_open;
        } else if (literal_true(lit, a)) {
          sat = true;
        }
      }
      if (sat) continue;
      if (n_open == 0) return undo();
      if (n_open == 1) {
        const auto v = static_cast<std::size_t>(open > 0 ? open : -open);
        a[v] = open > 0 ? kTrue : kFalse;
        assigned.push_back(v);
        changed = true;
      }
    }
  }
  std::size_t branch = 0;
  for (std::size_t v = 1; v < a.size(); ++v)
    if (a[v] == kUnset) {
      branch = v;
      break;
    }
  if (branch == 0) return true;
  for (std::uint8_t value : {kFalse, kTrue}) {
    a[branch] = value;
    if (dpll(clauses, a)) return true;
  }
  a[branch] = kUnset;
  return undo();
}

}  // namespace

std::optional<std::vector<bool>> solve_cnf(std::vector<std::vector<std::int32_t>> clauses,
                                           std::uint32_t n) {
  std::vector<std::uint8_t> a(std::size_t{n} + 1, kUnset);
  if (!dpll(clauses, a)) return std::nullopt;
  std::vector<bool> model(n);
  for (std::uint32_t v = 0; v < n; ++v) model[v] = a[v + 1] == kTrue;
  return model;
}

}  // namespace vortanix::logic
