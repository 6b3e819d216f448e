/*
 * Rewrites resolved commands one by one, in order, until global references have become calls or
 * rule variables. remove_globals feeds each command to remove_globals_cmd, which picks a rewrite
 * by kind and may return more commands than it got. Expressions, facts and actions share one
 * substitution, while rule heads get a separate two-pass treatment. A single SymbolGen serves the
 * whole run, since rules draw new variable names from it.
 */
#include "trellune/ast/remove_globals.hpp"

#include "trellune/util/fault.hpp"
#include "trellune/util/ordered_map.hpp"

namespace trellune {

namespace {

using RD = ResolvedDesugaredCommand;

ResolvedExpr global_call(const Span& span, const ResolvedVar& var) {
  return ResolvedExpr::call(span, resolved_var_to_call(var), {});
}

// Every global reference becomes a call of its function.
ResolvedExpr replace_globals(const ResolvedExpr& e) {
  return e.visit_exprs([](ResolvedExpr node) {
    if (const auto* v = node.as_var(); v && v->var.is_global_ref) {
      return global_call(v->span, v->var);
    }
    return node;
  });
}

ResolvedFact replace_globals(const ResolvedFact& f) {
  return f.map_exprs([](const ResolvedExpr& e) { return replace_globals(e); });
}

ResolvedAction replace_globals(const ResolvedAction& a) {
  return a.map_exprs([](const ResolvedExpr& e) { return replace_globals(e); });
}

// The replace_globals overloads must be declared above this template: they sit in an unnamed
// namespace, where argument-dependent lookup at instantiation would not find them.
template <class T>
std::vector<T> replace_all(const std::vector<T>& xs) {
  std::vector<T> out;
  out.reserve(xs.size());
  for (const auto& x : xs) out.push_back(replace_globals(x));
  return out;
}

std::vector<RD> one(RD d) {
  std::vector<RD> out;
  out.push_back(std::move(d));
  return out;
}

// The declaration comes first because the set action writes to the function it declares. A let of
// b to (+ a 1), with a global, gives a function b without inputs, then a set of (b) to (+ (a) 1).
std::vector<RD> define_global(const ResolvedAction::LetAction& let) {
  const SortHandle sort = output_sort(let.expr);
  ResolvedFunctionDecl decl;
  decl.name = let.var.name;
  decl.subtype = FunctionSubtype::Custom;
  decl.schema = Schema{{}, sort->name()};
  decl.unextractable = true;
  decl.ignore_viz = true;
  decl.span = let.span;
  FuncType type{let.var.name, FunctionSubtype::Custom, {}, sort};
  std::vector<RD> out;
  out.push_back(RD::Function{std::move(decl)});
  out.push_back(RD::Action{ResolvedAction::SetAction{
      let.span, ResolvedCall::func(std::move(type)), {}, replace_globals(let.expr)}});
  return out;
}

// Binds each global of the head to a fresh variable in the body, then rewrites the head to use it.
// If the head is visited as x, y, x with fresh names f1, f2, f3, the map ends as x to f3 and y to
// f2; the body gains (= (x) f3) and (= (y) f2), and both uses of x become f3.
RD rule_without_globals(const RD::Rule& r, SymbolGen& gen) {
  OrderedMap<ResolvedVar, ResolvedExpr> globals;
  auto collect = [&](const ResolvedExpr& e) {
    e.visit_exprs([&](ResolvedExpr node) {
      if (const auto* v = node.as_var(); v && v->var.is_global_ref) {
        // A name is drawn for each use, repeats included, so gen advances even when an earlier
        // name is dropped.
        ResolvedVar fresh{gen.fresh(v->var.name), v->var.sort, false};
        ResolvedExpr replacement = ResolvedExpr::var(v->span, std::move(fresh));
        // A later use replaces the value but keeps the first use's position.
        if (auto it = globals.find(v->var); it != globals.end()) {
          it.value() = std::move(replacement);
        } else {
          globals.emplace(v->var, std::move(replacement));
        }
      }
      return node;
    });
    return e;
  };
  for (const auto& a : r.rule.head) a.map_exprs(collect);

  std::vector<ResolvedFact> body = replace_all(r.rule.body);
  for (const auto& [global, var] : globals) {
    const Span& span = var.span();
    body.push_back(ResolvedFact::Eq{span, global_call(span, global), var});
  }
  std::vector<ResolvedAction> head;
  head.reserve(r.rule.head.size());
  for (const auto& a : r.rule.head) {
    head.push_back(a.map_exprs([&](const ResolvedExpr& e) {
      return e.visit_exprs([&](ResolvedExpr node) {
        if (const auto* v = node.as_var(); v && v->var.is_global_ref) {
          auto it = globals.find(v->var);
          // Both passes apply the same test to the same head, so a miss means they have drifted
          // apart.
          if (it == globals.end()) engine_fault("global of a rule head missing from its map");
          return it->second;
        }
        return node;
      });
    }));
  }
  return RD::Rule{r.name, r.ruleset, ResolvedRule{r.rule.span, std::move(head), std::move(body)}};
}

}  // namespace

// The signature has to agree with the one define_global builds, whose sort comes from the bound
// expression instead of the variable.
ResolvedCall resolved_var_to_call(const ResolvedVar& var) {
  if (!var.is_global_ref) engine_fault("resolved_var_to_call called on non-global var");
  return ResolvedCall::func(FuncType{var.name, FunctionSubtype::Custom, {}, var.sort});
}

std::vector<RD> remove_globals_cmd(RD command, SymbolGen& gen) {
  auto& node = command.node;
  if (auto* a = std::get_if<RD::Action>(&node)) {
    if (const auto* let = a->action.as<ResolvedAction::LetAction>()) return define_global(*let);
    return one(RD::Action{replace_globals(a->action)});
  }
  if (auto* r = std::get_if<RD::Rule>(&node)) return one(rule_without_globals(*r, gen));
  if (auto* f = std::get_if<RD::Fail>(&node)) {
    // A let inside Fail expands to two commands: the declaration stays in front unwrapped and only
    // the set is wrapped. back() needs a non-empty list, which holds because each branch returns
    // at least one command.
    auto inner = remove_globals_cmd(std::move(*f->command), gen);
    RD last = std::move(inner.back());
    inner.pop_back();
    inner.push_back(RD::Fail{f->span, Box<RD>(std::move(last))});
    return inner;
  }
  if (auto* s = std::get_if<RD::SetOption>(&node)) {
    return one(RD::SetOption{s->name, replace_globals(s->value)});
  }
  if (auto* fn = std::get_if<RD::Function>(&node)) {
    if (fn->decl.merge) fn->decl.merge = replace_globals(*fn->decl.merge);
    return one(std::move(command));
  }
  if (auto* rs = std::get_if<RD::RunSchedule>(&node)) {
    return one(RD::RunSchedule{
        rs->schedule.map_facts([](const ResolvedFact& f) { return replace_globals(f); })});
  }
  if (auto* c = std::get_if<RD::Check>(&node))
    return one(RD::Check{c->span, replace_all(c->facts)});
  if (auto* o = std::get_if<RD::Output>(&node)) {
    return one(RD::Output{o->span, o->file, replace_all(o->exprs)});
  }
  return one(std::move(command));
}

std::vector<RD> remove_globals(std::vector<RD> commands, SymbolGen& gen) {
  std::vector<RD> out;
  for (auto& c : commands) {
    for (auto& d : remove_globals_cmd(std::move(c), gen)) out.push_back(std::move(d));
  }
  return out;
}

}  // namespace trellune
