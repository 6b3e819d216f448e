/*
 * Searches, rewrites and classifies the expression graphs of an ExprPool. Walks use explicit
 * stacks instead of recursion, so a deep expression cannot exhaust the call stack, and a visited
 * set or memo keeps shared nodes from being expanded again and again. append_children lists a
 * node's children for the general walks, with a ChildSet choosing what a walk may see; yes-or-no
 * questions first try a small fixed stack. Substituter builds its results through the pool's
 * constructors and leaves the nodes it read as they were.
 */
#include "core/kernel/walk.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <unordered_set>

#include "core/kernel/walk_poll.hpp"

namespace vortanix {

namespace {

// Which children a search looks through.
enum class ChildSet : std::uint8_t {
  // The operands plus the argument of a BigO; piecewise, predicate, quantifier and root sum nodes
  // count as leaves.
  Children,  // ExprPool::children
  Operands,  // ExprPool::operands: Add, Mul, Pow, Func
  FreeOf,    // every child, except under a binder of the variable sought
  Facts,     // every child, in fact-walk order
};

// Stands for "no variable": it equals no binder's variable as long as no node has this id.
constexpr ExprId kNoVar = 0xFFFFFFFFu;

// Appends the children of `d` in the order the set lists them. For FreeOf,
// `var` is the variable sought: a quantifier or root sum binding it holds no
// free occurrence, so nothing below it is listed.
void append_children(const ExprData& d, ChildSet set, std::vector<ExprId>& out,
                     ExprId var = kNoVar) {
  const bool free_of = set == ChildSet::FreeOf;
  switch (kind_of(d)) {
    case NodeKind::Add: {
      const auto& v = std::get<node::Add>(d).terms;
      out.insert(out.end(), v.begin(), v.end());
      return;
    }
    case NodeKind::Mul: {
      const auto& v = std::get<node::Mul>(d).factors;
      out.insert(out.end(), v.begin(), v.end());
      return;
    }
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(d);
      out.push_back(p.base);
      out.push_back(p.exp);
      return;
    }
    case NodeKind::Func: {
      const auto& v = std::get<node::Func>(d).args;
      out.insert(out.end(), v.begin(), v.end());
      return;
    }
    case NodeKind::BigO:
      if (set != ChildSet::Operands) out.push_back(std::get<node::BigO>(d).arg);
      return;
    // Children and Operands list nothing here, so occurs() does not find a symbol that appears
    // only inside a piecewise.
    case NodeKind::Piecewise:
      if (free_of || set == ChildSet::Facts) {
        const auto& pw = std::get<node::Piecewise>(d);
        // Condition before value, default last: two branches give five children.
        // Substituter::rebuild and with_all_children read the list back by these positions.
        for (const auto& [c, v] : pw.branches) {
          out.push_back(c);
          out.push_back(v);
        }
        out.push_back(pw.default_value);
      }
      return;
    case NodeKind::Predicate:
      if (free_of || set == ChildSet::Facts) {
        const auto& v = std::get<node::Predicate>(d).args;
        out.insert(out.end(), v.begin(), v.end());
      }
      return;
    case NodeKind::Forall:
      // Facts lists the bound variable as a child as well, so a fact walk also reads that
      // variable's domain.
      if (set == ChildSet::Facts || (free_of && std::get<node::Forall>(d).var != var)) {
        const auto& q = std::get<node::Forall>(d);
        out.push_back(q.var);
        out.push_back(q.body);
      }
      return;
    case NodeKind::Exists:
      if (set == ChildSet::Facts || (free_of && std::get<node::Exists>(d).var != var)) {
        const auto& q = std::get<node::Exists>(d);
        out.push_back(q.var);
        out.push_back(q.body);
      }
      return;
    case NodeKind::RootSum:
      if (set == ChildSet::Facts || (free_of && std::get<node::RootSum>(d).var != var)) {
        const auto& r = std::get<node::RootSum>(d);
        // The order polynomial, variable, body is the one with_all_children expects.
        out.push_back(r.poly);
        out.push_back(r.var);
        out.push_back(r.body);
      }
      return;
    default:
      return;
  }
}

// Most searches are through small sums, products, powers and calls: those
// walk a fixed stack in the same order with no visited set, since a repeated
// visit cannot change a yes-or-no answer. Past this many visits, or for a set
// that lists other kinds' children, the search gives up (nothing) and the
// walk that visits each node once answers instead.
constexpr std::size_t kSmallReachVisits = 64;
// A shared node counts at each visit. Take x^x, then that power raised to itself, and so on: five
// levels need 63 visits and are answered here, six need 127 and give up.
std::optional<bool> small_reaches(const ExprPool& pool, std::span<const ExprId> roots,
                                  ExprId target, ChildSet set) {
  if (set != ChildSet::Operands && set != ChildSet::Children) return std::nullopt;
  std::array<ExprId, kSmallReachVisits> stack;
  if (roots.size() > stack.size()) return std::nullopt;
  std::size_t top = 0, visits = 0;
  // Pushed in reverse so that the first root is popped first; the children below are pushed the
  // same way.
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack[top++] = *it;
  while (top > 0) {
    const ExprId id = stack[--top];
    // Tested before the visit is counted, so a target met on the 65th visit still answers true.
    if (id == target) return true;
    if (++visits > kSmallReachVisits) return std::nullopt;
    const ExprData& d = pool.get(id);
    const ExprId* kids = nullptr;
    std::size_t n = 0;
    // A Pow or BigO has no id array to point into, so its ids are copied here. kids may point at
    // this pair, which lasts until the push at the end of the round.
    ExprId pair[2];
    switch (kind_of(d)) {
      case NodeKind::Add: {
        const auto& v = std::get<node::Add>(d).terms;
        kids = v.data(), n = v.size();
        break;
      }
      case NodeKind::Mul: {
        const auto& v = std::get<node::Mul>(d).factors;
        kids = v.data(), n = v.size();
        break;
      }
      case NodeKind::Pow:
        pair[0] = std::get<node::Pow>(d).base;
        pair[1] = std::get<node::Pow>(d).exp;
        kids = pair, n = 2;
        break;
      case NodeKind::Func: {
        const auto& v = std::get<node::Func>(d).args;
        kids = v.data(), n = v.size();
        break;
      }
      case NodeKind::BigO:
        if (set != ChildSet::Children) continue;
        pair[0] = std::get<node::BigO>(d).arg;
        kids = pair, n = 1;
        break;
      default:
        continue;  // no children in either set
    }
    // top never exceeds the stack's size, so the subtraction cannot wrap. With 60 entries in use a
    // node of four children still fits and one of five gives up.
    if (n > stack.size() - top) return std::nullopt;
    for (std::size_t i = n; i-- > 0;) stack[top++] = kids[i];
  }
  return false;
}

// Is target one of `roots` or below one of them? Iterative, each node once.
bool reaches(const ExprPool& pool, std::span<const ExprId> roots, ExprId target, ChildSet set) {
  // An empty answer means undecided, not "no"; only then is the allocating walk run.
  if (auto small = small_reaches(pool, roots, target, set)) return *small;
  std::vector<ExprId> stack(roots.rbegin(), roots.rend());
  std::unordered_set<ExprId> seen;
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    if (id == target) return true;
    if (!seen.insert(id).second) continue;
    const std::size_t mark = stack.size();
    // target doubles as the variable for FreeOf, which skips the binders of it; the other sets
    // ignore this argument.
    append_children(pool.get(id), set, stack, target);
    // Reverses just the new children, so they are popped in listed order. This affects how soon a
    // target is found, not the answer.
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
  }
  return false;
}

// Matches Integer nodes alone: a Float holding the same value answers false.
bool is_int_value(const ExprPool& pool, ExprId id, long v) {
  const BigInt* n = pool.integer_view(id);
  return n != nullptr && *n == v;
}

std::string name_or(const ExprPool& pool, ExprId id, std::string fallback) {
  if (const auto s = pool.symbol_view(id)) return std::string(s->name);
  return fallback;
}

}  // namespace

// --- child lists and views ----------------------------------------------------

namespace {

// The operand list of Add, Mul, Pow and Func (and BigO's argument when asked),
// as a span into the node or, for Pow and BigO, inline.
IdList operand_list(const ExprData& d, bool with_big_o) {
  switch (kind_of(d)) {
    case NodeKind::Add:
      return IdList(std::get<node::Add>(d).terms);
    case NodeKind::Mul:
      return IdList(std::get<node::Mul>(d).factors);
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(d);
      // The node keeps base and exponent as two fields, so the ids are held in the list itself and
      // a span of them lives no longer than that list.
      return IdList{p.base, p.exp};
    }
    case NodeKind::Func:
      return IdList(std::get<node::Func>(d).args);
    case NodeKind::BigO:
      if (with_big_o) return IdList{std::get<node::BigO>(d).arg};
      return {};
    default:
      return {};
  }
}

}  // namespace

IdList ExprPool::children(ExprId id) const { return operand_list(get(id), true); }

// Differs from children() in BigO alone, which has an empty list here.
IdList ExprPool::operands(ExprId id) const { return operand_list(get(id), false); }

// A node that is not a product counts as a product of one factor, itself, so a caller can loop
// without testing the kind first.
IdList ExprPool::mul_factors(ExprId id) const {
  if (const auto* m = std::get_if<node::Mul>(&get(id))) return IdList(m->factors);
  return IdList{id};
}

// Exactly two factors, in stored order; a product of three gives nothing, even if two of them
// could be grouped.
std::optional<std::pair<ExprId, ExprId>> ExprPool::as_binary_mul(ExprId id) const {
  const auto* m = std::get_if<node::Mul>(&get(id));
  if (m == nullptr || m->factors.size() != 2) return std::nullopt;
  return std::pair{m->factors[0], m->factors[1]};
}

// Stricter than as_add(): an Add with fewer than two terms gives nothing.
OperandView ExprPool::as_sum_terms(ExprId id) const {
  const auto* a = std::get_if<node::Add>(&get(id));
  if (a == nullptr || a->terms.size() < 2) return {};
  return OperandView(a->terms);
}

// Reads a two-factor product as a quotient when one factor is a power with the Integer exponent
// -1. The last field is the position of that factor: a * b^-1 gives {a, b, 0} and a^-1 * b gives
// {b, a, 1}.
std::optional<Quotient> ExprPool::as_quotient(ExprId id) const {
  const auto pair = as_binary_mul(id);
  if (!pair) return std::nullopt;
  auto reciprocal_of = [&](ExprId f) -> std::optional<ExprId> {
    const auto p = as_pow(f);
    if (p && walk::is_minus_one(*this, p->second)) return p->first;
    return std::nullopt;
  };
  // The second factor is tried first, so when both are reciprocals, a^-1 * b^-1 gives {a^-1, b,
  // 0}.
  if (auto d = reciprocal_of(pair->second)) return Quotient{pair->first, *d, 0};
  if (auto d = reciprocal_of(pair->first)) return Quotient{pair->second, *d, 1};
  return std::nullopt;
}

// The Sqrt kind means a call of the sqrt head with one argument, and its third field is a filler,
// not an exponent. A power with exponent 1/2 is reported as Pow.
SqrtOrPow ExprPool::sqrt_or_pow_view(ExprId id) const {
  if (const auto f = func_view(id); f && f->head == fn::sqrt() && f->args.size() == 1)
    return {SqrtOrPow::Kind::Sqrt, f->args[0], 0};
  if (const auto p = as_pow(id)) return {SqrtOrPow::Kind::Pow, p->first, p->second};
  return {};
}

std::optional<BigInt> ExprPool::as_integer(ExprId id) const {
  if (const BigInt* n = integer_view(id)) return *n;
  return std::nullopt;
}

std::optional<std::uint32_t> ExprPool::as_u32(ExprId id) const {
  const BigInt* n = integer_view(id);
  // The range test must come first: mpz_get_ui drops the sign and the high bits, so -3 would read
  // as 3.
  if (n == nullptr || !n->fits_u32()) return std::nullopt;
  return static_cast<std::uint32_t>(mpz_get_ui(n->raw()));
}

// Takes a single Integer or Rational node. Floats, sums and products give nothing here;
// walk::to_exact_rational handles those.
std::optional<BigRat> ExprPool::as_rational(ExprId id) const {
  if (const BigInt* n = integer_view(id)) return BigRat(*n);
  if (const BigRat* r = rational_view(id)) return *r;
  return std::nullopt;
}

std::optional<std::string> ExprPool::symbol_name(ExprId id) const {
  if (const auto s = symbol_view(id)) return std::string(s->name);
  return std::nullopt;
}

// Nothing for a commutative symbol as well as for a node that is no symbol.
std::optional<std::string> ExprPool::noncommutative_symbol_name(ExprId id) const {
  const auto s = symbol_view(id);
  if (!s || s->commutative) return std::nullopt;
  return std::string(s->name);
}

// expr itself counts, so occurs(x, x) is true, while walk::occurs_in starts at the operands and
// answers false for it.
bool ExprPool::occurs(ExprId expr, ExprId target) const {
  const ExprId root[] = {expr};
  return reaches(*this, root, target, ChildSet::Operands);
}

// --- substitution -----------------------------------------------------------

namespace {

using SubstMap = std::unordered_map<ExprId, ExprId>;

// Substitution under binders: a quantifier or root sum whose bound variable is
// a key continues under a copy of the map without it (a "scope"). When a
// replacement for a key that occurs in the body mentions the bound variable,
// the variable is renamed first (to a name no symbol of the body or of the
// replacements has), so subs(∃x. x > y, {y: x}) is ∃x_1. x_1 > x and the free
// x is not captured. Results are memoised per (scope, node), and the walk is
// an explicit stack of frames.
class Substituter {
 public:
  // Scope 0 is the caller's map, held by pointer and not copied, so the map must outlive this
  // object.
  Substituter(const ExprPool& pool, const SubstMap& map) : pool_(pool) {
    scopes_.push_back({&map, {}});
  }

  // Post-order: each round either moves to the next child of the top frame or, when none is left,
  // rebuilds that node from its children's results and closes the frame.
  ExprId run(ExprId root) {
    push(root, 0);
    while (!frames_.empty()) {
      walk::tick();
      Frame& f = frames_.back();
      if (f.next < f.kids.size()) {
        // Copied out, and next advanced, before push(): that call may grow frames_ and leave f
        // dangling.
        const auto [kid, scope] = f.kids[f.next++];
        if (!done(kid, scope)) push(kid, scope);
        continue;
      }
      const ExprId result = rebuild(f);
      memo_.emplace(key(f.id, f.scope), result);
      frames_.pop_back();
    }
    // Present even if push() opened no frame for the root, because a leaf or a key of the map is
    // recorded there directly.
    return memo_.at(key(root, 0));
  }

 private:
  // owned is empty for the caller's map. A derived map lives on the heap, so map stays valid when
  // scopes_ grows and moves its elements.
  struct Scope {
    const SubstMap* map;
    std::unique_ptr<SubstMap> owned;
  };
  // Each child carries its own scope, since a binder's body continues under another one than the
  // binder. For binders, kids leaves the bound variable out.
  struct Frame {
    ExprId id;
    std::uint32_t scope;
    std::vector<std::pair<ExprId, std::uint32_t>> kids;
    std::size_t next = 0;
    std::optional<ExprId> bound;  // the renamed bound variable
  };

  // Looks through binders too, so an occurrence bound further inside also counts. That can cause a
  // rename that was not needed, but does not miss a free occurrence.
  bool mentions(std::span<const ExprId> roots, ExprId target) const {
    return reaches(pool_, roots, target, ChildSet::Facts);
  }

  // The scope under a binder of `var` over `bodies`, renaming `var` in it
  // when a replacement would be captured; `renamed` gets the new variable.
  std::uint32_t enter(std::uint32_t scope, ExprId var, std::span<const ExprId> bodies,
                      std::optional<ExprId>& renamed) {
    // The bound variable hides a key of the same id, so that key is dropped before captures are
    // looked for.
    const std::uint32_t inner = without(scope, var);
    const SubstMap& m = *scopes_[inner].map;
    bool captured = false;
    for (const auto& [k, v] : m) {
      const ExprId value[] = {v};
      // Capture needs both: the replacement contains var, and its key occurs below the binder.
      // With {y: x}, a body under x that has no y keeps its variable.
      if (mentions(value, var) && mentions(bodies, k)) {
        captured = true;
        break;
      }
    }
    if (!captured) return inner;
    const auto sym = pool_.symbol_view(var);
    if (!sym) return inner;
    // Holds names, not ids, so a symbol of the same name with another domain also blocks a
    // candidate.
    std::unordered_set<std::string> used;
    auto collect = [&](ExprId root) {
      std::vector<ExprId> stack{root};
      std::unordered_set<ExprId> seen;
      while (!stack.empty()) {
        const ExprId id = stack.back();
        stack.pop_back();
        if (!seen.insert(id).second) continue;
        if (auto s = pool_.symbol_view(id)) used.emplace(s->name);
        append_children(pool_.get(id), ChildSet::Facts, stack);
      }
    };
    for (ExprId b : bodies) collect(b);
    for (const auto& [k, v] : m) {
      collect(k);
      collect(v);
    }
    std::string name;
    // Takes the first free number: for x, if x_1 is in use, the result is x_2. The loop ends
    // because used is finite.
    for (std::uint64_t i = 1;; ++i) {
      name = fmt::format("{}_{}", sym->name, i);
      if (!used.contains(name)) break;
    }
    // Domain and commutativity are carried over, so the renamed variable keeps the properties of
    // the one it replaces.
    const ExprId fresh = pool_.symbol(name, sym->domain, sym->commutative);
    auto copy = std::make_unique<SubstMap>(m);
    // The rename is itself a substitution: walking the body under this scope turns var into fresh
    // along with the other replacements.
    copy->insert_or_assign(var, fresh);
    // Braced initialisers run left to right, so get() reads the pointer before the move empties
    // copy.
    scopes_.push_back({copy.get(), std::move(copy)});
    renamed = fresh;
    return static_cast<std::uint32_t>(scopes_.size() - 1);
  }

  // Both halves are 32 bits wide, so two pairs cannot collide: scope 2 with id 5 gives 8589934597.
  static std::uint64_t key(ExprId id, std::uint32_t scope) {
    return (std::uint64_t{scope} << 32) | id;
  }

  bool done(ExprId id, std::uint32_t scope) const { return memo_.contains(key(id, scope)); }
  ExprId result(ExprId id, std::uint32_t scope) const { return memo_.at(key(id, scope)); }

  std::uint32_t without(std::uint32_t scope, ExprId var) {
    const SubstMap& m = *scopes_[scope].map;
    // Keeping the scope when var is no key lets the body share memo entries with the nodes outside
    // the binder.
    if (!m.contains(var)) return scope;
    // derived_ reuses one scope for each variable and outer scope, so a body shared by several
    // binders of that variable is rewritten once.
    const std::uint64_t k = key(var, scope);
    if (auto it = derived_.find(k); it != derived_.end()) return it->second;
    auto copy = std::make_unique<SubstMap>(m);
    copy->erase(var);
    const SubstMap* raw = copy.get();
    scopes_.push_back({raw, std::move(copy)});
    const auto s = static_cast<std::uint32_t>(scopes_.size() - 1);
    derived_.emplace(k, s);
    return s;
  }

  // Either records the result for the node at once or opens a frame for it; run() finds the result
  // in memo_ in both cases.
  void push(ExprId id, std::uint32_t scope) {
    const SubstMap& m = *scopes_[scope].map;
    // Looked up before the children, so a key may be a compound node and is replaced whole. The
    // replacement is not walked again, so {x: y, y: x} swaps the two.
    if (auto it = m.find(id); it != m.end()) {
      memo_.emplace(key(id, scope), it->second);
      return;
    }
    Frame f{id, scope, {}, 0, std::nullopt};
    const ExprData& d = pool_.get(id);
    auto all = [&](std::uint32_t s) {
      std::vector<ExprId> ids;
      append_children(d, ChildSet::Facts, ids);
      for (ExprId c : ids) f.kids.emplace_back(c, s);
    };
    switch (kind_of(d)) {
      // A leaf that is no key stands for itself and needs no frame.
      case NodeKind::Symbol:
      case NodeKind::Integer:
      case NodeKind::Rational:
      case NodeKind::Float:
        memo_.emplace(key(id, scope), id);
        return;
      case NodeKind::Forall: {
        const auto& q = std::get<node::Forall>(d);
        const ExprId body[] = {q.body};
        // The variable is not walked as a child; rebuild() puts it, or its renamed form from
        // f.bound, back into the new node.
        f.kids.emplace_back(q.body, enter(scope, q.var, body, f.bound));
        break;
      }
      case NodeKind::Exists: {
        const auto& q = std::get<node::Exists>(d);
        const ExprId body[] = {q.body};
        f.kids.emplace_back(q.body, enter(scope, q.var, body, f.bound));
        break;
      }
      case NodeKind::RootSum: {
        // The variable is bound in both the polynomial and the body.
        const auto& r = std::get<node::RootSum>(d);
        const ExprId bodies[] = {r.poly, r.body};
        const std::uint32_t inner = enter(scope, r.var, bodies, f.bound);
        f.kids.emplace_back(r.poly, inner);
        f.kids.emplace_back(r.body, inner);
        break;
      }
      default:
        all(scope);
        break;
    }
    frames_.push_back(std::move(f));
  }

  // Called when every child has its entry in memo_ under the scope stored beside it. The children
  // come in the order push() listed them.
  ExprId rebuild(const Frame& f) const {
    std::vector<ExprId> kids;
    kids.reserve(f.kids.size());
    for (const auto& [c, s] : f.kids) kids.push_back(result(c, s));
    const ExprData& d = pool_.get(f.id);
    switch (kind_of(d)) {
      case NodeKind::Add:
        return pool_.add(std::move(kids));
      case NodeKind::Mul:
        return pool_.mul(std::move(kids));
      case NodeKind::Pow:
        return pool_.pow(kids[0], kids[1]);
      case NodeKind::Func:
        return pool_.func(std::get<node::Func>(d).head, std::move(kids));
      case NodeKind::Piecewise: {
        std::vector<node::Branch> branches;
        // The bound leaves the last child out: five children give the pairs 0-1 and 2-3, and child
        // 4 is the default.
        for (std::size_t i = 0; i + 1 < kids.size(); i += 2)
          branches.emplace_back(kids[i], kids[i + 1]);
        return pool_.piecewise(std::move(branches), kids.back());
      }
      case NodeKind::Predicate:
        return pool_.predicate(std::get<node::Predicate>(d).kind, std::move(kids));
      case NodeKind::Forall:
        return pool_.forall(f.bound.value_or(std::get<node::Forall>(d).var), kids[0]);
      case NodeKind::Exists:
        return pool_.exists(f.bound.value_or(std::get<node::Exists>(d).var), kids[0]);
      case NodeKind::BigO:
        return pool_.big_o(kids[0]);
      case NodeKind::RootSum:
        // The frame holds the polynomial and the body without the variable, so the body is child 1
        // here.
        return pool_.root_sum(kids[0], f.bound.value_or(std::get<node::RootSum>(d).var),
                              kids[1]);
      default:
        return f.id;
    }
  }

  const ExprPool& pool_;
  // Grows only, since frames and memo keys refer to scopes by index.
  std::vector<Scope> scopes_;
  std::unordered_map<std::uint64_t, std::uint32_t> derived_;
  // Result of each finished node, by node and scope: the same node can have different results
  // inside and outside a binder.
  std::unordered_map<std::uint64_t, ExprId> memo_;
  std::vector<Frame> frames_;
};

}  // namespace

ExprId ExprPool::substitute(ExprId id, const std::unordered_map<ExprId, ExprId>& map) const {
  if (map.empty()) return id;
  return Substituter(*this, map).run(id);
}

// --- depth gate of the simplification entry points ----------------------------

std::expected<void, DepthLimit> ExprPool::check_depth_for_facts(ExprId id) const {
  // Depth alone is no reason to refuse: an expression deeper than kMaxDepth is rejected only if
  // some symbol in it yields a sign fact, and the walk stops at the first one.
  const std::uint32_t d = depth(id);
  if (d <= kMaxDepth) return {};
  std::vector<SignFact> facts;
  std::vector<ExprId> stack{id};
  std::unordered_set<ExprId> seen;
  while (!stack.empty()) {
    const ExprId next = stack.back();
    stack.pop_back();
    if (!seen.insert(next).second) continue;
    assumptions::domain_facts(*this, next, facts, stack);
    if (!facts.empty()) return std::unexpected(DepthLimit{d, kMaxDepth});
  }
  return {};
}

// --- walk:: ---------------------------------------------------------------------

namespace walk {

IdList operands(const ExprPool& pool, ExprId id) { return pool.operands(id); }

// For a Pow the span points into the caller's pair, so pair must outlive it, and a second call
// with the same pair overwrites the ids. The other kinds ignore pair.
std::span<const ExprId> operands(const ExprPool& pool, ExprId id, std::array<ExprId, 2>& pair) {
  const ExprData& d = pool.get(id);
  switch (kind_of(d)) {
    case NodeKind::Add:
      return std::get<node::Add>(d).terms;
    case NodeKind::Mul:
      return std::get<node::Mul>(d).factors;
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(d);
      pair = {p.base, p.exp};
      return pair;
    }
    case NodeKind::Func:
      return std::get<node::Func>(d).args;
    default:
      return {};
  }
}

// Appends to what out already holds. On false out is untouched, so the caller can treat the node
// as a single operand.
bool append_sum_or_product_operands(const ExprPool& pool, ExprId id, std::vector<ExprId>& out) {
  const ExprData& d = pool.get(id);
  std::span<const ExprId> ops;
  switch (kind_of(d)) {
    case NodeKind::Add:
      ops = std::get<node::Add>(d).terms;
      break;
    case NodeKind::Mul:
      ops = std::get<node::Mul>(d).factors;
      break;
    default:
      return false;
  }
  out.insert(out.end(), ops.begin(), ops.end());
  return true;
}

// Handles numbers joined by sums and products. A Pow gives nothing, even one such as 2^3, and so
// does a symbol anywhere in the expression.
std::optional<BigRat> to_exact_rational(const ExprPool& pool, ExprId id) {
  // Post-order over Add and Mul with a value per finished node.
  struct Frame {
    ExprId id;
    std::size_t next;
  };
  // Keyed by node, so a shared operand is computed once however many parents use it.
  std::unordered_map<ExprId, BigRat> value;
  std::vector<Frame> frames{{id, 0}};
  while (!frames.empty()) {
    Frame& f = frames.back();
    const bool sum = pool.kind(f.id) == NodeKind::Add;
    const OperandView ops = sum ? pool.as_add(f.id) : pool.as_mul(f.id);
    if (!ops) {
      std::optional<BigRat> leaf;
      if (const BigInt* n = pool.integer_view(f.id)) leaf = BigRat(*n);
      if (const BigRat* r = pool.rational_view(f.id)) leaf = *r;
      // Goes through a double, so digits beyond its precision are rounded away first; the double
      // is then taken exactly. A Float nearest to 0.1 becomes 3602879701896397/36028797018963968.
      if (const BigFloat* x = pool.float_view(f.id))
        leaf = BigRat::from_double(x->to_double(MPFR_RNDN));
      if (!leaf) return std::nullopt;  // one unknown operand spoils the whole value
      value.insert_or_assign(f.id, std::move(*leaf));
      frames.pop_back();
      continue;
    }
    if (f.next < ops->size()) {
      // next is advanced before the push, which may move the frames and leave f dangling.
      const ExprId c = (*ops)[f.next++];
      if (!value.contains(c)) frames.push_back({c, 0});
      continue;
    }
    // Starts a sum at 0 and a product at 1. For 2 + 3 * 1/2 the product ends at 3/2 and the sum at
    // 7/2.
    BigRat acc = BigRat::zero_or_one(!sum);
    for (ExprId c : *ops) {
      if (sum)
        acc += value.at(c);
      else
        acc *= value.at(c);
    }
    value.insert_or_assign(f.id, std::move(acc));
    frames.pop_back();
  }
  return value.at(id);
}

std::string symbol_name_or_x(const ExprPool& pool, ExprId id) { return name_or(pool, id, "x"); }
std::string symbol_name_or_xn(const ExprPool& pool, ExprId id, std::size_t n) {
  return name_or(pool, id, fmt::format("x{}", n));
}
std::string symbol_name_or_yn(const ExprPool& pool, ExprId id, std::size_t n) {
  return name_or(pool, id, fmt::format("y{}", n));
}
std::string symbol_name_or_pn(const ExprPool& pool, ExprId id, std::size_t n) {
  return name_or(pool, id, fmt::format("p{}", n));
}
// A symbol x gives "dx/dt"; a node that is no symbol gives "d?/dt".
std::string derivative_label(const ExprPool& pool, ExprId id) {
  return fmt::format("d{}/dt", name_or(pool, id, "?"));
}

bool is_minus_one(const ExprPool& pool, ExprId id) { return is_int_value(pool, id, -1); }
bool is_integer_zero(const ExprPool& pool, ExprId id) { return is_int_value(pool, id, 0); }
bool is_integer_two(const ExprPool& pool, ExprId id) { return is_int_value(pool, id, 2); }
bool is_add(const ExprPool& pool, ExprId id) { return pool.kind(id) == NodeKind::Add; }
bool is_mul(const ExprPool& pool, ExprId id) { return pool.kind(id) == NodeKind::Mul; }

// Compares the argument by id, not by structure, and wants the exp head with exactly one argument.
bool is_exp_of(const ExprPool& pool, ExprId id, ExprId x) {
  const auto f = pool.func_view(id);
  return f && f->head == fn::exp() && f->args.size() == 1 && f->args[0] == x;
}

ExprId pi(const ExprPool& pool) { return pool.symbol("pi", Domain::Real); }

// Goes by name alone, so a symbol called pi counts in whatever domain it was made, not just the
// Real one that pi() asks for.
bool is_pi_symbol(const ExprPool& pool, ExprId id) {
  const auto s = pool.symbol_view(id);
  return s && s->name == "pi";
}

bool is_imaginary_symbol(const ExprPool& pool, ExprId id) {
  const auto s = pool.symbol_view(id);
  return s && s->domain == Domain::Complex && (s->name == "I" || s->name == "ImagUnit");
}

ConstantsUsed constants_used(const ExprPool& pool, ExprId id) {
  ConstantsUsed used;
  std::vector<ExprId> stack{id}, kids;
  // Nodes are marked when pushed rather than when popped, so the stack holds each of them at most
  // once.
  std::unordered_set<ExprId> seen{id};
  while (!stack.empty()) {
    const ExprId e = stack.back();
    stack.pop_back();
    used.pi = used.pi || is_pi_symbol(pool, e);
    used.imaginary = used.imaginary || is_imaginary_symbol(pool, e);
    kids.clear();
    expr::append_all_children(pool, e, kids);
    for (ExprId k : kids)
      if (seen.insert(k).second) stack.push_back(k);
  }
  return used;
}

bool is_integer_symbol(const ExprPool& pool, ExprId id) {
  const auto s = pool.symbol_view(id);
  return s && s->domain == Domain::Integer;
}

// One bit per kind, so the kinds of several nodes can be joined with "or": an Add and a Pow give
// 5. Kinds without a bit of their own share 256.
std::uint16_t kind_bit(const ExprPool& pool, ExprId id) {
  switch (pool.kind(id)) {
    case NodeKind::Add:
      return 1;
    case NodeKind::Mul:
      return 2;
    case NodeKind::Pow:
      return 4;
    case NodeKind::Func:
      return 8;
    case NodeKind::Integer:
      return 16;
    case NodeKind::Rational:
      return 32;
    case NodeKind::Float:
      return 64;
    case NodeKind::Symbol:
      return 128;
    default:
      return 256;
  }
}

// Starts below expr, so an expression does not occur in itself; expr::occurs_in counts it.
bool occurs_in(const ExprPool& pool, ExprId expr, ExprId target) {
  const IdList ops = pool.operands(expr);
  return reaches(pool, ops, target, ChildSet::Operands);
}

// The derived commutative flag is false exactly when a non-commutative
// symbol lies below (a root sum's bound variable excluded), so it answers
// in one read.
bool has_noncommutative_symbol(const ExprPool& pool, ExprId id) { return !pool.is_commutative(id); }

}  // namespace walk

// --- expr:: ---------------------------------------------------------------------

namespace expr {

// Answers 0 for zero, 1 for a positive and 2 for a negative Integer, and 3 for any other node, so
// the Rational -1/2 gives 3.
std::uint8_t integer_sign_class(const ExprPool& pool, ExprId id) {
  const BigInt* n = pool.integer_view(id);
  if (n == nullptr) return 3;
  const int s = n->sign();
  return s == 0 ? 0 : (s > 0 ? 1 : 2);
}

bool occurs_in(const ExprPool& pool, ExprId expr, ExprId target) {
  return pool.occurs(expr, target);
}

// The entries of list count themselves, not just what lies below them. any_algebraic_descendant_is
// differs in not looking inside a BigO.
bool any_descendant_is(const ExprPool& pool, std::span<const ExprId> list, ExprId target) {
  return reaches(pool, list, target, ChildSet::Children);
}

bool any_algebraic_descendant_is(const ExprPool& pool, std::span<const ExprId> list,
                                 ExprId target) {
  return reaches(pool, list, target, ChildSet::Operands);
}

// The memo is keyed by expression alone, so one memo must serve a single variable and a single
// pool; reused for another variable it would give that variable the old answers.
bool is_free_of_memo(const ExprPool& pool, ExprId expr, ExprId var, FreeOfMemo& memo) {
  if (expr == var) return false;
  if (auto it = memo.find(expr); it != memo.end()) return it->second;
  // Depth-first with explicit frames; meeting var marks every open frame
  // (the path to it) as dependent, a finished frame is free.
  struct Frame {
    ExprId id;
    std::vector<ExprId> kids;
    std::size_t next = 0;
  };
  std::vector<Frame> frames;
  auto open = [&](ExprId id) {
    Frame f{id, {}};
    // A binder of var lists no children, so its frame closes as free at once: a quantifier over x
    // counts as free of x.
    append_children(pool.get(id), ChildSet::FreeOf, f.kids, var);
    frames.push_back(std::move(f));
  };
  open(expr);
  while (!frames.empty()) {
    Frame& f = frames.back();
    if (f.next == f.kids.size()) {
      // Reached only if no child depended on var, because the first dependent child ends the whole
      // call.
      memo[f.id] = true;
      frames.pop_back();
      continue;
    }
    const ExprId c = f.kids[f.next++];
    bool dependent = c == var;
    if (!dependent) {
      if (auto it = memo.find(c); it != memo.end()) {
        dependent = !it->second;
        if (!dependent) continue;
      } else {
        open(c);
        continue;
      }
    }
    // The open frames are exactly the path from expr to this child, so each of them contains var.
    // Subtrees finished earlier keep their true entries for later calls.
    for (const Frame& g : frames) memo[g.id] = false;
    return false;
  }
  return true;
}

namespace {
// Most questions are about small sums, products, powers and calls: those are
// walked on a fixed stack, with no memo and nothing allocated. A node of
// another kind, or more than this many visits, gives up (nothing), and the
// memoised walk answers instead.
constexpr std::size_t kSmallFreeOfVisits = 64;
std::span<const ExprId> as_span(const OperandList& v) { return {v.data(), v.size()}; }
std::optional<bool> small_is_free_of(const ExprPool& pool, ExprId expr, ExprId var) {
  std::array<ExprId, kSmallFreeOfVisits> stack;
  std::size_t top = 0, visits = 0;
  stack[top++] = expr;
  while (top > 0) {
    const ExprId id = stack[--top];
    if (id == var) return false;
    if (++visits > kSmallFreeOfVisits) return std::nullopt;
    const ExprData& d = pool.get(id);
    std::span<const ExprId> kids;
    ExprId pair[2];
    switch (kind_of(d)) {
      case NodeKind::Symbol:
      case NodeKind::Integer:
      case NodeKind::Rational:
      case NodeKind::Float:
        continue;
      case NodeKind::Add:
        kids = as_span(std::get<node::Add>(d).terms);
        break;
      case NodeKind::Mul:
        kids = as_span(std::get<node::Mul>(d).factors);
        break;
      case NodeKind::Pow:
        pair[0] = std::get<node::Pow>(d).base;
        pair[1] = std::get<node::Pow>(d).exp;
        kids = pair;
        break;
      case NodeKind::Func:
        kids = as_span(std::get<node::Func>(d).args);
        break;
      // A binder may hide var, which this loop does not track, so such nodes are left to the
      // memoised walk.
      default:
        return std::nullopt;
    }
    if (kids.size() > stack.size() - top) return std::nullopt;
    // Pushed in forward order, so the last child is visited first; a yes-or-no answer does not
    // depend on it.
    for (ExprId c : kids) stack[top++] = c;
  }
  return true;
}
}  // namespace

// The memo is dropped on return. To ask about many expressions and one variable, share a memo
// through is_free_of_memo.
bool is_free_of(const ExprPool& pool, ExprId expr, ExprId var) {
  if (auto small = small_is_free_of(pool, expr, var)) return *small;
  FreeOfMemo memo;
  return is_free_of_memo(pool, expr, var, memo);
}

// Gives the answer through reaches(), which skips the small stack for FreeOf and goes straight to
// the walk with a visited set.
bool is_free_of_plain(const ExprPool& pool, ExprId expr, ExprId var) {
  const ExprId root[] = {expr};
  return !reaches(pool, root, var, ChildSet::FreeOf);
}


// Includes bound variables and fixes the order in which with_all_children takes the replacements.
void append_all_children(const ExprPool& pool, ExprId id, std::vector<ExprId>& out) {
  append_children(pool.get(id), ChildSet::Facts, out);
}

// Rebuilds a node of the same kind from r, given in append_all_children order. Sums, products,
// calls and predicates take any number of children; kinds with a fixed shape fault on a wrong
// count.
ExprId with_all_children(const ExprPool& pool, ExprId id, std::span<const ExprId> r) {
  const ExprData& d = pool.get(id);
  auto need = [&](std::size_t n) {
    if (r.size() != n) support::fault("with_all_children: child count differs from the node's");
  };
  std::vector<ExprId> kids(r.begin(), r.end());
  switch (kind_of(d)) {
    case NodeKind::Add:
      // A sum left without terms is 0 and one term stands for itself; a product below does the
      // same with 1.
      if (kids.empty()) return pool.integer(0);
      if (kids.size() == 1) return kids[0];
      return pool.add(std::move(kids));
    case NodeKind::Mul:
      if (kids.empty()) return pool.integer(1);
      if (kids.size() == 1) return kids[0];
      return pool.mul(std::move(kids));
    case NodeKind::Pow: need(2); return pool.pow(r[0], r[1]);
    case NodeKind::Func: return pool.func(std::get<node::Func>(d).head, std::move(kids));
    case NodeKind::Piecewise: {
      // One branch takes three entries: condition, value, default. An even count would leave the
      // default missing.
      if (r.size() % 2 != 1) support::fault("with_all_children: a piecewise needs 2k + 1 children");
      std::vector<node::Branch> branches;
      branches.reserve(r.size() / 2);
      for (std::size_t k = 0; k + 1 < r.size(); k += 2) branches.emplace_back(r[k], r[k + 1]);
      return pool.piecewise(std::move(branches), r.back());
    }
    case NodeKind::Predicate:
      return pool.predicate(std::get<node::Predicate>(d).kind, std::move(kids));
    // r[0] is the bound variable and r[1] the body. No renaming is done, so the caller must keep
    // replacements from being captured.
    case NodeKind::Forall: need(2); return pool.forall(r[0], r[1]);
    case NodeKind::Exists: need(2); return pool.exists(r[0], r[1]);
    case NodeKind::BigO: need(1); return pool.big_o(r[0]);
    case NodeKind::RootSum: need(3); return pool.root_sum(r[0], r[1], r[2]);
    // A leaf has no children to replace, so r is not looked at.
    case NodeKind::Symbol:
    case NodeKind::Integer:
    case NodeKind::Rational:
    case NodeKind::Float: return id;
  }
  return id;
}

}  // namespace expr

// --- assumptions:: --------------------------------------------------------------

namespace assumptions {

// One step of a walk that the caller drives: a symbol adds its facts, another node puts its
// children on stack. The caller pops the nodes and keeps track of those already seen.
void domain_facts(const ExprPool& pool, ExprId id, std::vector<SignFact>& facts,
                  std::vector<ExprId>& stack) {
  auto add_fact = [&](std::uint8_t kind) {
    const SignFact f{kind, id};
    if (std::find(facts.begin(), facts.end(), f) == facts.end()) facts.push_back(f);
  };
  if (const auto s = pool.symbol_view(id)) {
    // Positive also records the fact that NonZero gives, so a search for kind 0 finds both. Other
    // domains add nothing.
    if (s->domain == Domain::Positive) {
      add_fact(1);
      add_fact(0);
    } else if (s->domain == Domain::NonZero) {
      add_fact(0);
    }
    return;
  }
  const std::size_t mark = stack.size();
  append_children(pool.get(id), ChildSet::Facts, stack);
  // Only the entries past mark are turned round, so the caller's own stay in place and the first
  // child is popped next, which yields facts from left to right.
  std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
}

}  // namespace assumptions

}  // namespace vortanix
