/*
 * Resolves desugared commands by solving constraints. Actions and facts are lowered to a core
 * form, a Problem gathers constraints from it, solve yields an Assignment of sorts, and the
 * annotate functions carry that back onto the mapped syntax. typecheck_program walks the commands
 * in order and typecheck_command picks the check for each kind. They share one TypeInfo, which
 * declarations extend and the other checks only read, so a later command sees what earlier ones
 * declared. The first error ends a check and travels up as a TypeError.
 */
#include "trellune/typecheck/typecheck.hpp"

#include <fmt/format.h>

#include "trellune/fresh.hpp"
#include "trellune/sort/eq_sort.hpp"
#include "trellune/typecheck/constraint.hpp"
#include "trellune/typecheck/core.hpp"
#include "trellune/typecheck/resolved_access.hpp"
#include "trellune/util/fault.hpp"

namespace trellune {

namespace detail = typecheck_detail;

namespace {

using DC = DesugaredCommand;
using RDC = ResolvedDesugaredCommand;

// Wraps one TypeError case so that a function returning any Checked<T> can return it directly,
// whatever its T.
template <class T>
std::unexpected<TypeError> fail(T&& e) {
  return std::unexpected(TypeError(std::forward<T>(e)));
}

// Converts the solver's own error into a TypeError here, so that the callers pass on a single
// error type.
Checked<Assignment> solve(const Problem& problem) {
  auto solved = problem.solve(sort_name_key);
  if (!solved) return std::unexpected(solved.error().to_type_error());
  return std::move(*solved);
}

// Depth first, with a call tested before its arguments: in f(g(x)) with both Custom, the error
// names f. Literals and variables are no calls and pass.
std::optional<TypeError> check_lookup_expr(const ResolvedExpr& e) {
  const auto* call = e.as_call();
  if (call == nullptr) return std::nullopt;
  // as_func may give null, so ft is tested before its subtype is read. Heads that are not Custom
  // pass, but their arguments are still searched below.
  if (const FuncType* ft = call->head.as_func(); ft && ft->subtype == FunctionSubtype::Custom) {
    return TypeError(TypeError::LookupInRuleDisallowed{ft->name, call->span});
  }
  for (const auto& arg : call->args)
    if (auto err = check_lookup_expr(arg)) return err;
  return std::nullopt;
}

}  // namespace

// Collects pointers to the expressions each action evaluates, then searches them in order, so the
// error reported is the first one in the order of the actions.
std::optional<TypeError> check_head_lookups(const std::vector<ResolvedAction>& actions) {
  using RA = ResolvedAction;
  for (const auto& action : actions) {
    std::vector<const ResolvedExpr*> exprs;
    if (const auto* let = action.as<RA::LetAction>()) {
      exprs = {&let->expr};
    } else if (const auto* set = action.as<RA::SetAction>()) {
      // The function being set is not itself a lookup, so only its arguments and value are
      // collected. Setting f(a) to g(b) with both Custom is refused because of g, not f.
      for (const auto& a : set->args) exprs.push_back(&a);
      exprs.push_back(&set->value);
    } else if (const auto* change = action.as<RA::ChangeAction>()) {
      // As for a set, the changed function is a target and not a read; only its arguments can hold
      // a lookup.
      for (const auto& a : change->args) exprs.push_back(&a);
    } else if (const auto* u = action.as<RA::UnionAction>()) {
      exprs = {&u->lhs, &u->rhs};
    } else if (const auto* x = action.as<RA::ExtractAction>()) {
      exprs = {&x->expr, &x->variants};
    } else if (const auto* ea = action.as<RA::ExprAction>()) {
      exprs = {&ea->expr};
    }
    // An action kind not named above leaves exprs empty and passes.
    for (const ResolvedExpr* e : exprs)
      if (auto err = check_lookup_expr(*e)) return err;
  }
  return std::nullopt;
}

// Returns a copy because a pointer into the TypeInfo could go stale when a signature is set or
// removed.
std::optional<FuncType> function_type_of(const TypeInfo& info, EngineSymbol name) {
  if (const FuncType* ft = info.func_type(name)) return *ft;
  return std::nullopt;
}

// ------------------------------------------------------- expressions, actions

Checked<ResolvedAction> typecheck_action(const TypeInfo& info, SymbolGen& gen, const Action& action,
                                         const Bindings& bindings) {
  // The lowering takes a list, so the single action is wrapped in one; the size test at the end
  // relies on this.
  const std::vector<Action> actions{action};
  BoundSet<EngineSymbol> bound;
  // The lowering needs only the bound names. Their sorts enter the problem further down, through
  // add_binding.
  for (const auto& [name, where] : bindings) bound.insert(name);
  auto lowered = core::to_core_actions(actions, bound, info, gen);
  if (!lowered) return std::unexpected(std::move(lowered.error()));
  Problem problem;
  if (auto r = problem.add_actions(lowered->actions, info, gen); !r) {
    return std::unexpected(std::move(r.error()));
  }
  // Must come before solve: without it nothing would tie a bound name, such as "old" in a merge
  // expression, to its sort.
  for (const auto& [name, where] : bindings) problem.add_binding(name, where.first, where.second);
  auto solution = solve(problem);
  if (!solution) return std::unexpected(std::move(solution.error()));
  // The solution is applied to the mapped actions, while the constraints came from the core
  // actions of the same lowering.
  auto typed = annotate_actions(*solution, lowered->mapped, info);
  if (!typed) return std::unexpected(std::move(typed.error()));
  // A different count is a broken engine invariant and not an error in the program, so it faults
  // instead of returning a TypeError. front() below depends on it.
  if (typed->size() != 1) engine_fault("assertion failed: one action checked, one typed");
  return std::move(typed->front());
}

// Checks the expression as an action holding nothing else, so that expressions and actions share
// one path of lowering, solving and annotation.
Checked<ResolvedExpr> typecheck_expr(const TypeInfo& info, SymbolGen& gen, const SurfaceExpr& e,
                                     const Bindings& bindings) {
  auto typed = typecheck_action(info, gen, Action(Action::ExprAction{e.span(), e}), bindings);
  if (!typed) return std::unexpected(std::move(typed.error()));
  const auto* ea = typed->as<ResolvedAction::ExprAction>();
  // An ExprAction went in, so any other kind coming back is an engine fault.
  if (ea == nullptr) engine_fault("internal error: entered unreachable code");
  // Copied out, since ea points into typed, which ends with this function.
  return ea->expr;
}

Checked<std::vector<ResolvedFact>> typecheck_facts(const TypeInfo& info, SymbolGen& gen,
                                                   const std::vector<Fact>& facts) {
  // Lowering a query has no error result, unlike lowering actions; the first error can come from
  // add_query. No bindings are added, so variable sorts have to follow from the facts and the
  // TypeInfo.
  auto lowered = core::lower_query(facts, info, gen);
  Problem problem;
  if (auto r = problem.add_query(lowered.query, info); !r) {
    return std::unexpected(std::move(r.error()));
  }
  auto solution = solve(problem);
  if (!solution) return std::unexpected(std::move(solution.error()));
  return annotate_facts(*solution, lowered.mapped, info);
}

// Body and head end up in one Problem, so a variable used in both is constrained from both sides
// and gets one sort.
Checked<ResolvedRule> typecheck_rule(const TypeInfo& info, SymbolGen& gen, const Rule& rule) {
  auto lowered = core::lower_query(rule.body, info, gen);
  // Errors in the body are reported before the head is looked at.
  if (auto cs = query_constraints(lowered.query.atoms, info); !cs) {
    return std::unexpected(std::move(cs.error()));
  }
  // The variables of the body count as bound when the head is lowered: a body that mentions x lets
  // the head use x.
  BoundSet<EngineSymbol> bound = core::query_variables(lowered.query);
  auto head = core::to_core_actions(rule.head, bound, info, gen);
  if (!head) return std::unexpected(std::move(head.error()));
  // The constraints computed for the early body check served only for their error; the joint
  // problem is built from the lowered query itself.
  Problem problem;
  if (auto r = problem.add_rule(lowered.query, head->actions, info, gen); !r) {
    return std::unexpected(std::move(r.error()));
  }
  auto solution = solve(problem);
  if (!solution) return std::unexpected(std::move(solution.error()));
  // The one solution annotates both halves, which keeps their shared variables consistent.
  auto body = annotate_facts(*solution, lowered.mapped, info);
  if (!body) return std::unexpected(std::move(body.error()));
  auto actions = annotate_actions(*solution, head->mapped, info);
  if (!actions) return std::unexpected(std::move(actions.error()));
  // Runs on the annotated actions because it reads the subtype of each resolved call head, which
  // the surface syntax does not carry.
  if (auto err = check_head_lookups(*actions)) return std::unexpected(std::move(*err));
  return ResolvedRule{rule.span, std::move(*actions), std::move(*body)};
}

Checked<ResolvedSchedule> typecheck_schedule(const TypeInfo& info, SymbolGen& gen,
                                             const Schedule& schedule) {
  using S = Schedule;
  using RS = ResolvedSchedule;
  // Rebuilds the same tree from resolved parts. An error can only start in the until facts of a
  // Run; the other kinds just pass on what their inner schedules return.
  if (const auto* sat = schedule.as<S::Saturate>()) {
    auto inner = typecheck_schedule(info, gen, *sat->inner);
    if (!inner) return std::unexpected(std::move(inner.error()));
    return RS(RS::Saturate{sat->span, Box<RS>(std::move(*inner))});
  }
  if (const auto* rep = schedule.as<S::Repeat>()) {
    auto inner = typecheck_schedule(info, gen, *rep->inner);
    if (!inner) return std::unexpected(std::move(inner.error()));
    return RS(RS::Repeat{rep->span, rep->count, Box<RS>(std::move(*inner))});
  }
  if (const auto* run = schedule.as<S::Run>()) {
    // The ruleset name is copied without a check here. until stays nullopt when the run has no
    // condition, which keeps that case distinct from an empty list of facts.
    ResolvedRunConfig config{run->config.ruleset, std::nullopt};
    if (run->config.until) {
      auto facts = typecheck_facts(info, gen, *run->config.until);
      if (!facts) return std::unexpected(std::move(facts.error()));
      config.until = std::move(*facts);
    }
    return RS(RS::Run{run->span, std::move(config)});
  }
  // Dereferenced without a null test: after the three tests above the schedule must be a Sequence.
  // A new schedule kind needs its own branch before this line.
  const auto& seq = *schedule.as<S::Sequence>();
  std::vector<RS> items;
  items.reserve(seq.items.size());
  for (const auto& item : seq.items) {
    auto typed = typecheck_schedule(info, gen, item);
    if (!typed) return std::unexpected(std::move(typed.error()));
    items.push_back(std::move(*typed));
  }
  return RS(RS::Sequence{seq.span, std::move(items)});
}

// ------------------------------------------------------------ declarations

namespace {

// Presort arguments name sorts, not values; the resolved command keeps their
// names (sorts where a name is a registered sort, Unit otherwise) for printing.
ResolvedExpr resolve_sort_arg(const TypeInfo& info, const SurfaceExpr& e) {
  auto sort_or_unit = [&](EngineSymbol name) {
    SortHandle s = info.sort(name);
    return s ? s : literal_output_sort(Literal::Unit());
  };
  if (const auto* lit = e.as_lit()) return ResolvedExpr::lit(lit->span, lit->value);
  if (const auto* var = e.as_var()) {
    return ResolvedExpr::var(var->span, detail::make_var(var->var, sort_or_unit(var->var), false));
  }
  const auto& call = *e.as_call();
  std::vector<ResolvedExpr> args;
  // Built on the spot for this one node and never recorded in the TypeInfo. The inputs are filled
  // in from the resolved arguments, so a call with two arguments ends up with two input sorts.
  FuncType ft{call.head, FunctionSubtype::Custom, {}, sort_or_unit(call.head)};
  for (const auto& a : call.args) {
    args.push_back(resolve_sort_arg(info, a));
    ft.input.push_back(output_sort(args.back()));
  }
  return ResolvedExpr::call(call.span, detail::make_func_call(std::move(ft)), std::move(args));
}

// Registers either a plain equality sort or one built by a presort constructor. The name is tested
// against functions and globals first, and nothing is recorded unless add_sort succeeds.
Checked<RDC> check_sort(TypeInfo& info, const DC::Sort& cmd) {
  if (info.func_type(cmd.name) || info.global_type(cmd.name))
    return fail(TypeError::FunctionAlreadyBound{cmd.name, cmd.span});
  RDC::Sort out{cmd.span, cmd.name, std::nullopt};
  if (!cmd.presort) {
    if (auto r = info.add_sort(std::make_shared<const EqSort>(cmd.name), cmd.span); !r) {
      return std::unexpected(std::move(r.error()));
    }
    return RDC(std::move(out));
  }
  const auto& app = *cmd.presort;
  if (!info.presorts().contains(app.presort)) {
    return fail(TypeError::PresortNotFound{app.presort, cmd.span});
  }
  // The presort name is known by now, so a missing constructor means something other than a
  // misspelt name and gets a different error.
  const PresortConstructor* make = info.presort(app.presort);
  // A known presort whose sort kind this engine does not provide: refused
  // with its name rather than reported as unknown.
  if (make == nullptr || !*make) {
    return fail(TypeError::DisallowedSort{
        cmd.name, fmt::format("{} sorts are not available in this engine", app.presort), cmd.span});
  }
  // The constructor sees the TypeInfo before the new sort is added, so the sort being declared is
  // not yet registered when its own arguments are read.
  auto sort = (*make)(info, cmd.name, std::span<const SurfaceExpr>(app.args));
  if (!sort) return std::unexpected(std::move(sort.error()));
  if (auto r = info.add_sort(std::move(*sort), cmd.span); !r) {
    return std::unexpected(std::move(r.error()));
  }
  // Left until after add_sort because it cannot fail: resolve_sort_arg has no error result, so a
  // registered sort always gets its resolved command.
  ResolvedPresortApp resolved{app.presort, {}};
  for (const auto& a : app.args) resolved.args.push_back(resolve_sort_arg(info, a));
  out.presort = std::move(resolved);
  return RDC(std::move(out));
}

// The order of the tests decides which error is reported: sort and primitive clashes, then
// undefined schema sorts, then function and global clashes. Redeclaring a function with an unknown
// input sort therefore gives UndefinedSort.
Checked<RDC> check_function(TypeInfo& info, SymbolGen& gen, const FunctionDecl& d) {
  const Span& s = d.span;
  if (info.sort(d.name)) return fail(TypeError::SortAlreadyBound{d.name, s});
  if (info.primitives(d.name) || info.is_reserved_primitive(d.name)) {
    return fail(TypeError::PrimitiveAlreadyBound{d.name, s});
  }
  std::vector<SortHandle> input;
  for (EngineSymbol name : d.schema.input) {
    SortHandle sort = info.sort(name);
    if (!sort) return fail(TypeError::UndefinedSort{name, s});
    input.push_back(std::move(sort));
  }
  SortHandle output = info.sort(d.schema.output);
  if (!output) return fail(TypeError::UndefinedSort{d.schema.output, s});
  // A global is a function of its name once its let has run.
  if (info.func_type(d.name) || info.global_type(d.name))
    return fail(TypeError::FunctionAlreadyBound{d.name, s});
  // Registered before the merge expression is checked, so that it may call
  // the function itself; taken back if the declaration is refused.
  info.set_func_type(FuncType{d.name, d.subtype, std::move(input), output});
  if (d.subtype == FunctionSubtype::Constructor && !output->is_eq_sort()) {
    info.remove_func_type(d.name);
    return fail(TypeError::ConstructorOutputNotSort{d.name, s});
  }
  ResolvedFunctionDecl out{d.name, d.subtype,       d.schema,     std::nullopt,
                           d.cost, d.unextractable, d.ignore_viz, d.span};
  if (d.merge) {
    // The merge expression sees two values of the output sort, under the names "old" and "new".
    // The function's inputs are not bound in it.
    Bindings bindings;
    bindings.insert({EngineSymbol("old"), {s, output}});
    bindings.insert({EngineSymbol("new"), {s, output}});
    auto merge = typecheck_expr(info, gen, *d.merge, bindings);
    if (!merge) {
      // Without this a corrected declaration of the same name would later be refused as
      // FunctionAlreadyBound.
      info.remove_func_type(d.name);
      return std::unexpected(std::move(merge.error()));
    }
    out.merge = std::move(*merge);
  }
  return RDC(RDC::Function{std::move(out)});
}

Checked<RDC> check_action_command(TypeInfo& info, SymbolGen& gen, const Action& action) {
  if (const auto* let = action.as<Action::LetAction>()) {
    // A global becomes a function without inputs of its own name, so the
    // name must be as free as a function's.
    const EngineSymbol v = let->var;
    // Each kind of clash has its own error, and all are tested before the expression, so a taken
    // name is reported even when the expression is wrong too.
    if (info.global_type(v)) return fail(TypeError::AlreadyDefined{v, let->span});
    if (info.func_type(v)) return fail(TypeError::FunctionAlreadyBound{v, let->span});
    if (info.sort(v)) return fail(TypeError::SortAlreadyBound{v, let->span});
    if (info.primitives(v) || info.is_reserved_primitive(v))
      return fail(TypeError::PrimitiveAlreadyBound{v, let->span});
    // No bindings at the top level: the expression may use globals but no local variables. The
    // let's own name is not yet a global at this point.
    auto typed = typecheck_expr(info, gen, let->expr, Bindings{});
    if (!typed) return std::unexpected(std::move(typed.error()));
    SortHandle sort = output_sort(*typed);
    // Recorded only once the expression has typed, so a failed let leaves the name free. The sort
    // is copied here because the next statement moves it away.
    info.set_global_type(let->var, sort);
    return RDC(RDC::Action{ResolvedAction(ResolvedAction::LetAction{
        let->span, detail::make_var(let->var, std::move(sort), false), std::move(*typed)})});
  }
  auto typed = typecheck_action(info, gen, action, Bindings{});
  if (!typed) return std::unexpected(std::move(typed.error()));
  return RDC(RDC::Action{std::move(*typed)});
}

Checked<std::vector<ResolvedExpr>> check_exprs(const TypeInfo& info, SymbolGen& gen,
                                               const std::vector<SurfaceExpr>& exprs) {
  // Each expression gets a Problem of its own, so no sort is inferred from one to another, and the
  // first failure drops the results before it.
  std::vector<ResolvedExpr> out;
  out.reserve(exprs.size());
  for (const auto& e : exprs) {
    auto typed = typecheck_expr(info, gen, e, Bindings{});
    if (!typed) return std::unexpected(std::move(typed.error()));
    out.push_back(std::move(*typed));
  }
  return out;
}

}  // namespace

Checked<RDC> typecheck_command(TypeInfo& info, SymbolGen& gen, const DC& command) {
  // The return type is spelled out because the branches return different types: RDC,
  // std::unexpected and Checked<RDC>.
  return std::visit(
      [&](const auto& c) -> Checked<RDC> {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, DC::SetOption>) {
          auto value = typecheck_expr(info, gen, c.value, Bindings{});
          if (!value) return std::unexpected(std::move(value.error()));
          return RDC(RDC::SetOption{c.name, std::move(*value)});
        } else if constexpr (std::is_same_v<T, DC::Sort>) {
          return check_sort(info, c);
        } else if constexpr (std::is_same_v<T, DC::Function>) {
          return check_function(info, gen, c.decl);
        } else if constexpr (std::is_same_v<T, DC::Ruleset>) {
          return RDC(RDC::Ruleset{c.name});
        } else if constexpr (std::is_same_v<T, DC::CombinedRuleset>) {
          // Ruleset names pass through without a lookup here, as they do for Ruleset and Rule.
          return RDC(RDC::CombinedRuleset{c.name, c.rulesets});
        } else if constexpr (std::is_same_v<T, DC::Rule>) {
          auto rule = typecheck_rule(info, gen, c.rule);
          if (!rule) return std::unexpected(std::move(rule.error()));
          return RDC(RDC::Rule{c.name, c.ruleset, std::move(*rule)});
        } else if constexpr (std::is_same_v<T, DC::Action>) {
          return check_action_command(info, gen, c.action);
        } else if constexpr (std::is_same_v<T, DC::RunSchedule>) {
          auto schedule = typecheck_schedule(info, gen, c.schedule);
          if (!schedule) return std::unexpected(std::move(schedule.error()));
          return RDC(RDC::RunSchedule{std::move(*schedule)});
        } else if constexpr (std::is_same_v<T, DC::PrintStats>) {
          return RDC(RDC::PrintStats{});
        } else if constexpr (std::is_same_v<T, DC::Check>) {
          auto facts = typecheck_facts(info, gen, c.facts);
          if (!facts) return std::unexpected(std::move(facts.error()));
          return RDC(RDC::Check{c.span, std::move(*facts)});
        } else if constexpr (std::is_same_v<T, DC::PrintFunction>) {
          // The name is copied without a lookup in the TypeInfo, as it is for PrintSize and Input.
          return RDC(RDC::PrintFunction{c.span, c.name, c.rows});
        } else if constexpr (std::is_same_v<T, DC::PrintSize>) {
          return RDC(RDC::PrintSize{c.span, c.name});
        } else if constexpr (std::is_same_v<T, DC::Output>) {
          auto exprs = check_exprs(info, gen, c.exprs);
          if (!exprs) return std::unexpected(std::move(exprs.error()));
          return RDC(RDC::Output{c.span, c.file, std::move(*exprs)});
        } else if constexpr (std::is_same_v<T, DC::Push>) {
          return RDC(RDC::Push{c.count});
        } else if constexpr (std::is_same_v<T, DC::Pop>) {
          return RDC(RDC::Pop{c.span, c.count});
        } else if constexpr (std::is_same_v<T, DC::Fail>) {
          // The wrapped command is checked like any other, so a declaration in it is recorded too.
          // A type error in it comes back as an error, not as the failure that Fail wraps.
          auto inner = typecheck_command(info, gen, *c.command);
          if (!inner) return std::unexpected(std::move(inner.error()));
          return RDC(RDC::Fail{c.span, Box<RDC>(std::move(*inner))});
        } else {
          // Reached by every alternative not named above, which is meant to be Input alone; a new
          // command kind needs its own branch before this one.
          return RDC(RDC::Input{c.span, c.name, c.file});
        }
      },
      command.node);
}

Checked<std::vector<RDC>> typecheck_program(TypeInfo& info, SymbolGen& gen,
                                            const std::vector<DC>& commands) {
  std::vector<RDC> out;
  out.reserve(commands.size());
  for (const auto& command : commands) {
    // Has to run in program order, since a command may add to the TypeInfo what the next one looks
    // up. If the second of three fails, the third is never checked.
    auto resolved = typecheck_command(info, gen, command);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    out.push_back(std::move(*resolved));
  }
  return out;
}

}  // namespace trellune
