/*
 * Turns surface or resolved facts, actions and whole rules into flat core form, where a nested
 * call becomes an atom or Let over plain terms and a variable stands for its result. Each lowering
 * also returns a mapped tree that keeps the source shape and records the variable given to every
 * call. Queries go through flatten_rec and actions through ActionLowering, which share one
 * SymbolGen and pass bound variables from body to head in a BoundSet. lower_rule joins both
 * halves, removes equalities by substitution and rejects a rule with a variable that nothing
 * binds. Hashing of literals and leaves, conversion back to expressions and text output complete
 * the code.
 */
#include "trellune/typecheck/core.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <unordered_set>

#include "trellune/ast/print.hpp"
#include "trellune/ast/tree_impl.hpp"
#include "trellune/fresh.hpp"
#include "trellune/registry/type_info.hpp"
#include "trellune/typecheck/resolved_access.hpp"
#include "trellune/util/fault.hpp"

namespace trellune {

namespace detail = typecheck_detail;

// What other files hold of the mapped forms; the rest is instantiated here
// as the lowering uses it.
TRELLUNE_INSTANTIATE_LIFETIME(GenericExpr, CorrespondingVar<EngineSymbol, EngineSymbol>,
                              EngineSymbol);
TRELLUNE_INSTANTIATE_LIFETIME(GenericFact, CorrespondingVar<EngineSymbol, EngineSymbol>,
                              EngineSymbol);
TRELLUNE_INSTANTIATE_LIFETIME(GenericAction, CorrespondingVar<EngineSymbol, EngineSymbol>,
                              EngineSymbol);

// ------------------------------------------------------------------ hashing

namespace {

// The multiplier is odd, so multiplying modulo 2^64 maps distinct words to distinct words.
constexpr std::uint64_t kMul = 0x517cc1b727220a95ull;

// The rotation makes the result depend on the order of the words. From h = 0 it reduces to word *
// kMul, so a zero word on a zero state stays zero.
std::uint64_t mix(std::uint64_t h, std::uint64_t word) { return (std::rotl(h, 5) ^ word) * kMul; }

// Hashing the raw bits would give NaNs with different payloads different hashes, and would
// separate the two zeros by their sign bit.
std::uint64_t canonical_float_bits(double d) {
  if (std::isnan(d)) return 0x7ff8000000000000ull;
  if (d == 0.0) return 0;  // -0.0 like 0.0
  return std::bit_cast<std::uint64_t>(d);
}

}  // namespace

std::uint64_t literal_hash(const Literal& lit) {
  // The kind goes in first, so Int 1 and Bool true differ although both then mix in the word 1.
  // The added 1 keeps a kind numbered zero from leaving the state at zero.
  std::uint64_t h = mix(0, static_cast<std::uint64_t>(lit.kind()) + 1);
  switch (lit.kind()) {
    case Literal::Kind::Int:
      return mix(h, static_cast<std::uint64_t>(lit.expect_int()));
    case Literal::Kind::Float:
      return mix(h, canonical_float_bits(lit.expect_float()));
    case Literal::Kind::String:
      return mix(h, lit.expect_string().id());
    case Literal::Kind::Bool:
      return mix(h, std::get<bool>(lit.storage()) ? 1 : 0);
    case Literal::Kind::Unit:
      return h;
  }
  return h;
}

std::size_t LeafHash::operator()(EngineSymbol s) const noexcept {
  return static_cast<std::size_t>(std::uint64_t{s.id()} * kMul);
}

std::size_t LeafHash::operator()(const ResolvedVar& v) const noexcept {
  std::uint64_t h = mix(0, v.name.id());
  // The sort enters by its name, not its address, so two sort objects of the same name hash alike.
  // A variable without a sort hashes by name alone.
  if (v.sort) h = mix(h, v.sort->name().id());
  return static_cast<std::size_t>(h);
}

// ------------------------------------------------------------- small helpers

namespace {

EngineSymbol name_of(EngineSymbol s) { return s; }
EngineSymbol name_of(const ResolvedVar& v) { return v.name; }

bool is_global_name(const TypeInfo& info, EngineSymbol name) {
  return info.global_type(name) != nullptr;
}

template <class H, class L>
using Atoms = std::vector<GenericAtom<AtomHead<H>, L>>;

// A call under construction. Flattening recurses once per
// nesting level (up to the reader's depth limit), so the recursive functions
// keep only this on their frames and leave the rest to out-of-line helpers.
template <class H, class L>
struct PendingCall {
  // The variable that stands for the call's result. It must be set before finish_call moves it
  // into the mapped head.
  L var{};
  // Flat argument terms, built in step with mapped; they are moved into the emitted atom or Let.
  std::vector<GenericAtomTerm<L>> args;
  std::vector<GenericMappedExpr<H, L>> mapped;
};

// Handles literals and variables only: a call would leave var null, so callers test as_call first.
template <class H, class L>
[[gnu::noinline]] GenericMappedExpr<H, L> map_leaf(const GenericExpr<H, L>& e) {
  using ME = GenericMappedExpr<H, L>;
  if (const auto* lit = e.as_lit()) return ME::lit(lit->span, lit->value);
  const auto* var = e.as_var();
  return ME::var(var->span, var->var);
}

// The extra slot is 1 in query form, where push_call_atom appends the result variable to the
// arguments, and 0 in action form, where the Let holds that variable apart.
template <class H, class L>
[[gnu::noinline]] void start_call(PendingCall<H, L>& p,
                                  const typename GenericExpr<H, L>::Call& call, std::size_t extra) {
  p.args.reserve(call.args.size() + extra);
  p.mapped.reserve(call.args.size());
}

// The child just mapped becomes the call's next argument term.
template <class H, class L>
[[gnu::noinline]] void take_child(PendingCall<H, L>& p, GenericMappedExpr<H, L>&& child,
                                  const TypeInfo& info) {
  // The child is stored first and the term is then read from its new place, because child has been
  // moved from by that point.
  p.mapped.push_back(std::move(child));
  p.args.push_back(core::to_atom_term<H, L>(p.mapped.back(), info));
}

// Empties p.var and p.mapped, so it comes last, after the atom or Let has taken its own copy of
// the variable.
template <class H, class L>
[[gnu::noinline]] GenericMappedExpr<H, L> finish_call(
    PendingCall<H, L>& p, const typename GenericExpr<H, L>::Call& call) {
  return GenericMappedExpr<H, L>::call(
      call.span, CorrespondingVar<H, L>{call.head, std::move(p.var)}, std::move(p.mapped));
}

template <class H, class L>
[[gnu::noinline]] void draw_call_var(PendingCall<H, L>& p, const H& head, SymbolGen& gen) {
  p.var = core::fresh_call_var(gen, head);
}

template <class H, class L>
[[gnu::noinline]] void push_call_atom(PendingCall<H, L>& p,
                                      const typename GenericExpr<H, L>::Call& call,
                                      Atoms<H, L>& atoms) {
  p.args.push_back(GenericAtomTerm<L>::make_var(call.span, p.var));
  atoms.push_back({call.span, AtomHead<H>::call(call.head), std::move(p.args)});
}

// Query form of flattening. For (f (g x)) the call of f draws v1 and g draws v2, yet the atoms
// come out as (g x v2), then (f v2 v1), since a call's atom is pushed only after its children's.
// The result variable is always the last argument.
template <class H, class L>
GenericMappedExpr<H, L> flatten_rec(const GenericExpr<H, L>& e, const TypeInfo& info,
                                    SymbolGen& gen, Atoms<H, L>& atoms) {
  const auto* call = e.as_call();
  if (call == nullptr) return map_leaf(e);
  PendingCall<H, L> p;
  // Drawn before the children: an outer call gets the smaller number.
  draw_call_var(p, call->head, gen);
  start_call(p, *call, 1);
  for (const auto& child : call->args) take_child(p, flatten_rec(child, info, gen, atoms), info);
  push_call_atom(p, *call, atoms);
  return finish_call(p, *call);
}

// Literals and calls are never unbound, and a global counts as bound without being in the set.
template <class H, class L>
[[gnu::noinline]] bool is_unbound(const GenericExpr<H, L>& e, const BoundSet<L>& bound,
                                  const TypeInfo& info) {
  const auto* var = e.as_var();
  return var != nullptr && !bound.contains(var->var) && !is_global_name(info, name_of(var->var));
}

template <class H, class L>
[[gnu::noinline]] TypeError unbound_error(const GenericExpr<H, L>& e) {
  const auto* var = e.as_var();
  return TypeError(TypeError::Unbound{name_of(var->var), var->span});
}

// Puts the new variable into bound as well, since from here on the core actions define it. The Let
// keeps its arguments without the result, unlike a query atom.
template <class H, class L>
[[gnu::noinline]] void push_call_let(PendingCall<H, L>& p,
                                     const typename GenericExpr<H, L>::Call& call, SymbolGen& gen,
                                     BoundSet<L>& bound,
                                     std::vector<GenericCoreAction<H, L>>& out) {
  using CA = GenericCoreAction<H, L>;
  p.var = core::fresh_call_var(gen, call.head);
  bound.insert(p.var);
  out.push_back(CA(typename CA::Let{call.span, p.var, call.head, std::move(p.args)}));
}

// Action form of flattening: children first, each call bound by a Let. The
// first error is kept in `error`.
template <class H, class L>
struct ExprLowering {
  // Refers to the set owned by the caller of to_core_actions, so variables bound by one action are
  // visible to the next.
  BoundSet<L>& bound;
  const TypeInfo& info;
  SymbolGen& gen;
  std::vector<GenericCoreAction<H, L>>& out;
  std::optional<TypeError> error;

  // With x and y bound, (f x (g y)) emits v1 = (g y), then v2 = (f x v1), so every Let reads only
  // what earlier ones defined. A set error unwinds through each level before another child is
  // lowered, which is why the first error is the one kept.
  GenericMappedExpr<H, L> lower(const GenericExpr<H, L>& e) {
    const auto* call = e.as_call();
    if (call == nullptr) {
      if (is_unbound(e, bound, info)) error = unbound_error(e);
      return map_leaf(e);
    }
    PendingCall<H, L> p;
    start_call(p, *call, 0);
    for (const auto& child : call->args) {
      take_child(p, lower(child), info);
      // The partial result is dropped by the caller once an error is set.
      if (error) return finish_call(p, *call);
    }
    // Drawn after the children: inner calls get the smaller numbers.
    push_call_let(p, *call, gen, bound, out);
    return finish_call(p, *call);
  }
};

template <class H, class L>
struct ActionLowering {
  using ME = GenericMappedExpr<H, L>;
  using MA = GenericMappedAction<H, L>;
  using CA = GenericCoreAction<H, L>;
  using Action = GenericAction<H, L>;
  using Term = GenericAtomTerm<L>;

  BoundSet<L>& bound;
  const TypeInfo& info;
  SymbolGen& gen;
  // Collects the core actions of all source actions in execution order.
  std::vector<CA> core;

  // Appends the Lets for the calls inside e to core as a side effect. On an error those already
  // appended stay there, and to_core_actions then returns without handing core out.
  std::expected<ME, TypeError> expr(const GenericExpr<H, L>& e) {
    ExprLowering<H, L> lowering{bound, info, gen, core, std::nullopt};
    ME m = lowering.lower(e);
    if (lowering.error) return std::unexpected(std::move(*lowering.error));
    return m;
  }
  Term term(const ME& m) const { return core::to_atom_term<H, L>(m, info); }

  std::expected<std::vector<ME>, TypeError> exprs(const std::vector<GenericExpr<H, L>>& es) {
    std::vector<ME> out;
    out.reserve(es.size());
    for (const auto& e : es) {
      auto m = expr(e);
      if (!m) return std::unexpected(std::move(m.error()));
      out.push_back(std::move(*m));
    }
    return out;
  }
  std::vector<Term> terms(const std::vector<ME>& ms) const {
    std::vector<Term> out;
    out.reserve(ms.size());
    for (const auto& m : ms) out.push_back(term(m));
    return out;
  }

  // Each case lowers its operands from left to right, which pushes their Lets, and pushes its own
  // core action afterwards, so operands are defined before they are read. Terms are taken from the
  // mapped operands before these are moved into the mapped action.
  std::expected<MA, TypeError> action(const Action& a) {
    using A = Action;
    if (const auto* let = a.template as<typename A::LetAction>()) {
      if (bound.contains(let->var)) {
        return std::unexpected(TypeError(TypeError::AlreadyDefined{name_of(let->var), let->span}));
      }
      auto m = expr(let->expr);
      if (!m) return std::unexpected(std::move(m.error()));
      core.push_back(CA(typename CA::LetAtomTerm{let->span, let->var, term(*m)}));
      // Bound only after the expression is lowered, so (let x (f x)) with no earlier x reports x
      // as Unbound instead of letting it refer to itself.
      bound.insert(let->var);
      return MA(typename MA::LetAction{let->span, let->var, std::move(*m)});
    }
    if (const auto* set = a.template as<typename A::SetAction>()) {
      auto args = exprs(set->args);
      if (!args) return std::unexpected(std::move(args.error()));
      auto value = expr(set->value);
      if (!value) return std::unexpected(std::move(value.error()));
      core.push_back(CA(typename CA::Set{set->span, set->head, terms(*args), term(*value)}));
      // This variable only fills the slot that a mapped head has for a call's result. No core
      // action defines it, so it is not added to bound.
      L v = core::fresh_call_var(gen, set->head);
      return MA(typename MA::SetAction{set->span, CorrespondingVar<H, L>{set->head, std::move(v)},
                                       std::move(*args), std::move(*value)});
    }
    if (const auto* change = a.template as<typename A::ChangeAction>()) {
      auto args = exprs(change->args);
      if (!args) return std::unexpected(std::move(args.error()));
      core.push_back(
          CA(typename CA::Change{change->span, change->kind, change->head, terms(*args)}));
      // As for a set, the variable serves the mapped head alone.
      L v = core::fresh_call_var(gen, change->head);
      return MA(typename MA::ChangeAction{change->span, change->kind,
                                          CorrespondingVar<H, L>{change->head, std::move(v)},
                                          std::move(*args)});
    }
    if (const auto* u = a.template as<typename A::UnionAction>()) {
      auto lhs = expr(u->lhs);
      if (!lhs) return std::unexpected(std::move(lhs.error()));
      auto rhs = expr(u->rhs);
      if (!rhs) return std::unexpected(std::move(rhs.error()));
      core.push_back(CA(typename CA::Union{u->span, term(*lhs), term(*rhs)}));
      return MA(typename MA::UnionAction{u->span, std::move(*lhs), std::move(*rhs)});
    }
    if (const auto* x = a.template as<typename A::ExtractAction>()) {
      auto e = expr(x->expr);
      if (!e) return std::unexpected(std::move(e.error()));
      auto n = expr(x->variants);
      if (!n) return std::unexpected(std::move(n.error()));
      core.push_back(CA(typename CA::Extract{x->span, term(*e), term(*n)}));
      return MA(typename MA::ExtractAction{x->span, std::move(*e), std::move(*n)});
    }
    if (const auto* p = a.template as<typename A::PanicAction>()) {
      core.push_back(CA(typename CA::Panic{p->span, p->message}));
      return MA(typename MA::PanicAction{p->span, p->message});
    }
    // The last remaining alternative, hence the dereference without a test; a new kind of action
    // needs its own case above.
    const auto& ea = *a.template as<typename A::ExprAction>();
    auto e = expr(ea.expr);
    if (!e) return std::unexpected(std::move(e.error()));
    // Adds no core action of its own: the Lets pushed while lowering carry the effect, so a bare
    // variable or literal leaves nothing in core.
    return MA(typename MA::ExprAction{ea.span, std::move(*e)});
  }
};

}  // namespace

// ---------------------------------------------------------------- lowering

namespace core {

EngineSymbol fresh_call_var(SymbolGen& gen, EngineSymbol head) { return gen.fresh(head); }

// The variable takes the call's output sort, so terms built from it answer output_sort without
// another lookup.
ResolvedVar fresh_call_var(SymbolGen& gen, const ResolvedCall& head) {
  return detail::make_var(gen.fresh(head.name()), head.output(), false);
}

// The atoms are in dependency order, inner calls first. A leaf gives no atoms, only its mapped
// form.
template <class H, class L>
FlattenedExpr<H, L> flatten_expr(const GenericExpr<H, L>& e, const TypeInfo& info, SymbolGen& gen) {
  Atoms<H, L> atoms;
  auto mapped = flatten_rec(e, info, gen, atoms);
  return {std::move(atoms), std::move(mapped)};
}

// A call is represented by the variable already recorded in its mapped head, so the call must have
// been mapped first. Globals are told apart from variables here, by name.
template <class H, class L>
GenericAtomTerm<L> to_atom_term(const GenericMappedExpr<H, L>& e, const TypeInfo& info) {
  using Term = GenericAtomTerm<L>;
  if (const auto* lit = e.as_lit()) return Term::make_literal(lit->span, lit->value);
  if (const auto* var = e.as_var()) {
    if (is_global_name(info, name_of(var->var))) return Term::make_global(var->span, var->var);
    return Term::make_var(var->span, var->var);
  }
  const auto& call = *e.as_call();
  return Term::make_var(call.span, call.head.var);
}

// An equality atom follows the atoms of both its sides and has exactly two arguments, with no
// result term. For (= x (g y)) the atoms are (g y v) and then the equality of x and v.
template <class H, class L>
LoweredQuery<H, L> lower_query(const std::vector<GenericFact<H, L>>& facts, const TypeInfo& info,
                               SymbolGen& gen) {
  using MF = GenericMappedFact<H, L>;
  LoweredQuery<H, L> out;
  auto& atoms = out.query.atoms;
  for (const auto& fact : facts) {
    if (const auto* eq = fact.as_eq()) {
      auto lhs = flatten_rec(eq->lhs, info, gen, atoms);
      auto rhs = flatten_rec(eq->rhs, info, gen, atoms);
      atoms.push_back({eq->span,
                       AtomHead<H>::eq(),
                       {to_atom_term<H, L>(lhs, info), to_atom_term<H, L>(rhs, info)}});
      out.mapped.push_back(MF(typename MF::Eq{eq->span, std::move(lhs), std::move(rhs)}));
    } else {
      // The fact's own value is not constrained further; a fact that is a bare variable adds no
      // atom at all, and lower_rule finds such a variable unbound unless another atom binds it.
      auto e = flatten_rec(fact.as_fact()->expr, info, gen, atoms);
      out.mapped.push_back(MF(typename MF::Fact{std::move(e)}));
    }
  }
  return out;
}

// Also collects the generated result variables and those seen only in equalities, as their atoms
// hold them as ordinary arguments.
template <class Head, class L>
BoundSet<L> query_variables(const GenericQuery<Head, L>& q) {
  BoundSet<L> vars;
  for (const auto& atom : q.atoms)
    for (const auto& arg : atom.args)
      if (arg.is_var()) vars.insert(arg.var);
  return vars;
}

// The caller seeds bound with the variables the actions may read, and the set grows as they are
// lowered, even if a later action fails. There is one mapped entry per source action, while the
// core list may be longer or shorter.
template <class H, class L>
std::expected<LoweredActions<H, L>, TypeError> to_core_actions(
    const std::vector<GenericAction<H, L>>& actions, BoundSet<L>& bound, const TypeInfo& info,
    SymbolGen& gen) {
  ActionLowering<H, L> lowering{bound, info, gen, {}};
  LoweredActions<H, L> out;
  for (const auto& action : actions) {
    auto mapped = lowering.action(action);
    if (!mapped) return std::unexpected(std::move(mapped.error()));
    out.mapped.push_back(std::move(*mapped));
  }
  out.actions = std::move(lowering.core);
  return out;
}

namespace {

using TypedAtom = GenericAtom<AtomHead<ResolvedCall>, ResolvedVar>;

// Index of the first equality that can be solved by substitution, or npos.
std::size_t find_substitutable(const std::vector<TypedAtom>& atoms) {
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    const auto& atom = atoms[i];
    if (!atom.head.is_eq || atom.args.size() != 2) continue;
    const auto& a = atom.args[0];
    const auto& b = atom.args[1];
    // A substitution turns its own equality into one of this form. Returning it again would keep
    // canonicalize_equalities looping forever.
    if (a == b) continue;
    // Equalities with no variable on either side are passed over here and become value-eq filters
    // later.
    if (a.is_var() || b.is_var()) return i;
  }
  return static_cast<std::size_t>(-1);
}

SortHandle term_sort(const ResolvedAtomTerm& t) { return output_sort(t); }

}  // namespace

// Each round removes one variable from all atoms, so the loop ends after at most as many rounds as
// there are variables. The actions are not rewritten; the Lets put before them give the removed
// variables their values.
LoweredRule canonicalize_equalities(const Span& span, std::vector<TypedAtom> atoms,
                                    std::vector<ResolvedCoreAction> actions, const Prim& value_eq) {
  std::vector<ResolvedCoreAction> lets;  // in pass order; prepended reversed
  for (;;) {
    const std::size_t at = find_substitutable(atoms);
    if (at == static_cast<std::size_t>(-1)) break;
    const auto& a = atoms[at].args[0];
    const auto& b = atoms[at].args[1];
    // Both terms must be copies: a and b refer into the very atoms that the next loop overwrites.
    const ResolvedAtomTerm variable = a.is_var() ? a : b;
    const ResolvedAtomTerm replacement = a.is_var() ? b : a;
    // The chosen equality is rewritten too, so both its sides become the replacement and it is
    // skipped from then on.
    for (auto& atom : atoms)
      for (auto& arg : atom.args)
        if (arg.is_var() && arg.var == variable.var) arg = replacement;
    lets.push_back(ResolvedCoreAction(
        ResolvedCoreAction::LetAtomTerm{replacement.span, variable.var, replacement}));
  }
  std::vector<ResolvedCoreAction> head;
  head.reserve(lets.size() + actions.size());
  // A later round may remove the variable that an earlier Let reads. For (= x y) and (= y 3) the
  // rounds give x = y, then y = 3; reversed, the head sets y to 3 before x reads it.
  for (auto it = lets.rbegin(); it != lets.rend(); ++it) head.push_back(std::move(*it));
  for (auto& act : actions) head.push_back(std::move(act));

  LoweredRule out{span, {}, std::move(head)};
  for (auto& atom : atoms) {
    if (!atom.head.is_eq) {
      out.body.atoms.push_back({atom.span, std::move(atom.head.name), std::move(atom.args)});
      continue;
    }
    // find_substitutable passes over an equality with another argument count, so the count is
    // checked here before both arguments are read.
    if (atom.args.size() != 2) engine_fault("assertion failed: an equality atom has two arguments");
    const auto& a = atom.args[0];
    const auto& b = atom.args[1];
    if (a.is_var() && b.is_var()) {
      if (!(a == b)) engine_fault("assertion failed: equal variables left after canonicalisation");
      continue;
    }
    if (a.is_var() || b.is_var()) {
      engine_fault(
          "equalities between variable and non-variable arguments should have been canonicalized");
    }
    // Identical terms hold trivially and need no filter.
    if (a == b) continue;
    // Two different terms without variables, such as a global and a literal, must be compared at
    // run time. The primitive gets both as inputs, and the Unit literal stands in the result
    // position.
    auto head_call = detail::make_prim_call(value_eq, {term_sort(a), term_sort(b)},
                                            literal_output_sort(Literal::Unit()));
    out.body.atoms.push_back({atom.span,
                              std::move(head_call),
                              {a, b, ResolvedAtomTerm::make_literal(atom.span, Literal::Unit())}});
  }
  return out;
}

namespace {

// The first variable the query cannot give a value: the planner binds the
// variables of function atoms, then the output of each primitive atom whose
// inputs are bound, and the head's equalities read what is bound before
// them. (= x (+ x 1)) or a bare variable as a rule's left side binds nothing.
const ResolvedAtomTerm* first_ungrounded(const LoweredRule& rule,
                                         const std::vector<TypedAtom>& written) {
  // Holds names only, so the same name under two sorts counts as one variable.
  std::unordered_set<EngineSymbol, SymbolHash> bound;
  std::vector<const ResolvedAtom*> pending;
  for (const auto& atom : rule.body.atoms) {
    if (!atom.head.is_primitive()) {
      // A function atom binds its inputs as well as its output, because matching a row supplies
      // them all.
      for (const auto& arg : atom.args)
        if (arg.is_var()) bound.insert(arg.var.name);
    } else if (!atom.args.empty()) {
      // The empty case is left out because the loop below takes end() - 1 and back().
      pending.push_back(&atom);
    }
  }
  auto is_bound = [&](const ResolvedAtomTerm& t) {
    return !t.is_var() || bound.contains(t.var.name);
  };
  // Repeats until a round binds nothing, as atoms may be written in any order. With x bound, (* y
  // 2 z) before (+ x 1 y) waits in the first round, which binds y, and binds z in the second.
  for (bool progress = true; progress && !pending.empty();) {
    progress = false;
    for (auto it = pending.begin(); it != pending.end();) {
      const auto& args = (*it)->args;
      if (!std::all_of(args.begin(), args.end() - 1, is_bound)) {
        ++it;
        continue;
      }
      if (args.back().is_var()) bound.insert(args.back().var.name);
      it = pending.erase(it);
      progress = true;
    }
  }
  // An atom still pending has an unbound input. For (= x (+ x 1)) the substitution of v for x
  // leaves (+ v 1 v), whose input v is its own output, so v is returned. The pointer refers into
  // rule or written, which must outlive it.
  for (const ResolvedAtom* atom : pending)
    for (const auto& arg : atom->args)
      if (!is_bound(arg)) return &arg;
  for (const auto& action : rule.head) {
    if (const auto* call = std::get_if<ResolvedCoreAction::Let>(&action.node))
      bound.insert(call->var.name);
    const auto* let = std::get_if<ResolvedCoreAction::LetAtomTerm>(&action.node);
    if (let == nullptr) continue;
    // Checked in head order: a rule whose only fact is (= x y) becomes the Let x = y, and y has no
    // value at that point.
    if (!is_bound(let->term)) return &let->term;
    bound.insert(let->var.name);
  }
  // The head may read every variable of the query as written; one that an
  // equality with itself was the only atom of is bound by nothing.
  for (const auto& atom : written)
    for (const auto& arg : atom.args)
      if (!is_bound(arg)) return &arg;
  return nullptr;
}

// For the message: the first variable of the atoms as written that nothing
// binds (an equality binds either side from the other), preferring a name of
// the program's own to a generated one.
const ResolvedAtomTerm* first_unbound_written(const std::vector<TypedAtom>& atoms,
                                              const SymbolGen& gen) {
  std::unordered_set<EngineSymbol, SymbolHash> bound;
  auto is_bound = [&](const ResolvedAtomTerm& t) {
    return !t.is_var() || bound.contains(t.var.name);
  };
  std::vector<const TypedAtom*> pending;
  for (const auto& atom : atoms) {
    // The equality test comes first, so the name of an equality head is not consulted.
    if (!atom.head.is_eq && !atom.head.name.is_primitive()) {
      for (const auto& arg : atom.args)
        if (arg.is_var()) bound.insert(arg.var.name);
    } else if (!atom.args.empty()) {
      pending.push_back(&atom);
    }
  }
  for (bool progress = true; progress;) {
    progress = false;
    for (auto it = pending.begin(); it != pending.end();) {
      const auto& args = (*it)->args;
      // One known side is enough for an equality, and literals and globals count as known. A
      // primitive needs every argument but the last.
      const bool ready = (*it)->head.is_eq ? std::any_of(args.begin(), args.end(), is_bound)
                                           : std::all_of(args.begin(), args.end() - 1, is_bound);
      if (!ready) {
        ++it;
        continue;
      }
      // An equality passes the value to both sides, a primitive only to its last argument.
      for (const auto& arg : args)
        if (arg.is_var() && ((*it)->head.is_eq || &arg == &args.back()))
          bound.insert(arg.var.name);
      it = pending.erase(it);
      progress = true;
    }
  }
  // Remembers the first generated name in case no other unbound one turns up. The result is null
  // when every pending atom could be resolved.
  const ResolvedAtomTerm* first = nullptr;
  for (const TypedAtom* atom : pending) {
    for (const auto& arg : atom->args) {
      if (is_bound(arg)) continue;
      const std::string_view name = arg.var.name.str();
      // A name counts as generated if it begins with the generator's reserved prefix or ends in
      // two underscores.
      const bool generated = name.starts_with(gen.reserved()) || name.ends_with("__");
      if (!generated) return &arg;
      if (first == nullptr) first = &arg;
    }
  }
  return first;
}

}  // namespace

// The order matters: the body is lowered first because its variables decide what the head may
// read, and groundedness is tested only once substitution has settled which atoms bind what.
std::expected<LoweredRule, TypeError> lower_rule(const ResolvedRule& rule, const TypeInfo& info,
                                                 SymbolGen& gen) {
  const auto* overloads = info.primitives(EngineSymbol("value-eq"));
  if (overloads == nullptr || overloads->empty()) engine_fault("value-eq is not registered");
  const Prim value_eq = overloads->front();
  auto lowered = lower_query(rule.body, info, gen);
  // Taken before equalities are substituted away, so a head may still name a variable that the
  // body loses; the prepended Lets define it.
  BoundSet<ResolvedVar> bound = query_variables(lowered.query);
  auto actions = to_core_actions(rule.head, bound, info, gen);
  if (!actions) return std::unexpected(std::move(actions.error()));
  // Copied before the move below. Both checks read these atoms, and the pointers they return may
  // refer into this vector or into out.
  const std::vector<TypedAtom> atoms_before = lowered.query.atoms;
  LoweredRule out = canonicalize_equalities(rule.span, std::move(lowered.query.atoms),
                                            std::move(actions->actions), value_eq);
  // first_ungrounded alone decides whether the rule fails; the second search only picks a better
  // name and span. For (= x (+ x 1)) the first finds the generated variable and the second finds
  // x.
  if (const ResolvedAtomTerm* t = first_ungrounded(out, atoms_before)) {
    const ResolvedAtomTerm* named = first_unbound_written(atoms_before, gen);
    const ResolvedAtomTerm& at = named != nullptr ? *named : *t;
    return std::unexpected(TypeError(TypeError::Unbound{at.var.name, at.span}));
  }
  return out;
}

// The template bodies are in this source file, so other files can link only to the forms
// instantiated here. A new pair of head and leaf types needs its own lines.
template FlattenedExpr<EngineSymbol, EngineSymbol> flatten_expr(const SurfaceExpr&, const TypeInfo&,
                                                                SymbolGen&);
template FlattenedExpr<ResolvedCall, ResolvedVar> flatten_expr(const ResolvedExpr&, const TypeInfo&,
                                                               SymbolGen&);
template AtomTerm to_atom_term<EngineSymbol, EngineSymbol>(const MappedExpr&, const TypeInfo&);
template ResolvedAtomTerm to_atom_term<ResolvedCall, ResolvedVar>(
    const GenericMappedExpr<ResolvedCall, ResolvedVar>&, const TypeInfo&);
template LoweredQuery<EngineSymbol, EngineSymbol> lower_query(const std::vector<Fact>&,
                                                              const TypeInfo&, SymbolGen&);
template LoweredQuery<ResolvedCall, ResolvedVar> lower_query(const std::vector<ResolvedFact>&,
                                                             const TypeInfo&, SymbolGen&);
template BoundSet<EngineSymbol> query_variables(const Query&);
// For atoms that may still be equalities, as lower_rule needs; the ResolvedQuery form below has
// plain call heads.
template BoundSet<ResolvedVar> query_variables(
    const GenericQuery<AtomHead<ResolvedCall>, ResolvedVar>&);
template BoundSet<ResolvedVar> query_variables(const ResolvedQuery&);
template std::expected<LoweredActions<EngineSymbol, EngineSymbol>, TypeError> to_core_actions(
    const std::vector<Action>&, BoundSet<EngineSymbol>&, const TypeInfo&, SymbolGen&);
template std::expected<LoweredActions<ResolvedCall, ResolvedVar>, TypeError> to_core_actions(
    const std::vector<ResolvedAction>&, BoundSet<ResolvedVar>&, const TypeInfo&, SymbolGen&);

}  // namespace core

// ------------------------------------------------------- back to expressions

SurfaceExpr atom_term_to_expr(const AtomTerm& t) {
  // A global also becomes a variable expression; its kind is not kept, and lowering it again finds
  // it by name.
  if (t.is_literal()) return SurfaceExpr::lit(t.span, t.lit);
  return SurfaceExpr::var(t.span, t.var);
}

ResolvedExpr atom_term_to_expr(const ResolvedAtomTerm& t) {
  if (t.is_literal()) return ResolvedExpr::lit(t.span, t.lit);
  return ResolvedExpr::var(t.span, t.var);
}

SurfaceExpr atom_to_call_expr(const GenericAtom<EngineSymbol, EngineSymbol>& atom) {
  std::vector<SurfaceExpr> args;
  // Drops the last argument, the call's result: (f a b r) becomes (f a b). Writing i + 1 < size
  // instead of i < size - 1 keeps an atom without arguments from wrapping around.
  for (std::size_t i = 0; i + 1 < atom.args.size(); ++i)
    args.push_back(atom_term_to_expr(atom.args[i]));
  return SurfaceExpr::call(atom.span, atom.head, std::move(args));
}

// ----------------------------------------------------------------- display

namespace {

std::string literal_text(const Literal& lit) {
  std::string out;
  print_literal(out, lit);
  return out;
}

template <class L>
std::string term_text(const GenericAtomTerm<L>& t) {
  if (t.is_literal()) return literal_text(t.lit);
  return name_of(t.var).to_string();
}

// The text ends in a space after the bracket, as in "(f x y) ", and a head without arguments gives
// "(f ) ".
std::string atom_text(EngineSymbol head, const std::vector<ResolvedAtomTerm>& args) {
  std::string out = fmt::format("({} ", head);
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) out += ' ';
    out += term_text(args[i]);
  }
  return out + ") ";
}

}  // namespace

std::string to_string(const AtomTerm& t) { return term_text(t); }
std::string to_string(const ResolvedAtomTerm& t) { return term_text(t); }
std::string to_string(const ResolvedAtom& a) { return atom_text(a.head.name(), a.args); }

// Function atoms are printed before primitive ones whatever their order in the query, and the
// "where" line appears only if there is a primitive atom.
std::string to_string(const ResolvedQuery& q) {
  std::string out;
  for (const auto& atom : function_atoms(q)) out += to_string(atom) + "\n";
  const auto filters = filter_atoms(q);
  if (!filters.empty()) {
    out += "where \n";
    for (const auto& f : filters) {
      out += fmt::format("({} ", f.head.name());
      for (std::size_t i = 0; i < f.args.size(); ++i) {
        if (i) out += ' ';
        out += term_text(f.args[i]);
      }
      out += ")\n";
    }
  }
  return out;
}

std::string to_debug_string(const AtomTerm& t) {
  // Indexed by the numeric value of kind, so the names must stay in the order of that enum.
  static constexpr const char* kNames[] = {"Var", "Literal", "Global"};
  const std::string payload = t.is_literal() ? t.lit.to_debug_string() : t.var.to_string();
  return fmt::format("{}({}, {})", kNames[static_cast<int>(t.kind)], t.span.to_string(), payload);
}

// A literal's sort follows from its value; a variable or global carries its own.
SortHandle output_sort(const ResolvedAtomTerm& t) {
  if (t.is_literal()) return literal_output_sort(t.lit);
  return t.var.sort;
}

// Returns copies in query order. Together with filter_atoms it splits the query by kind of head.
std::vector<ResolvedAtom> function_atoms(const ResolvedQuery& q) {
  std::vector<ResolvedAtom> out;
  for (const auto& a : q.atoms)
    if (a.head.is_func()) out.push_back(a);
  return out;
}

std::vector<ResolvedAtom> filter_atoms(const ResolvedQuery& q) {
  std::vector<ResolvedAtom> out;
  for (const auto& a : q.atoms)
    if (a.head.is_primitive()) out.push_back(a);
  return out;
}

}  // namespace trellune
