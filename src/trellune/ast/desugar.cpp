/*
 * Rewrites parsed commands into a smaller set of desugared ones, and turns desugared commands back
 * into command form. desugar_commands passes each command in order to desugar_command and joins
 * the results; one command may give several, or none when it includes an empty file. Includes are
 * read, parsed and desugared in place through the same functions, so the two call each other
 * recursively. The context passed along carries the parser, the source of fresh names and the
 * stack of files being included. The first error ends the whole run and drops what was produced so
 * far.
 */
#include "trellune/ast/desugar.hpp"

#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>

#include "trellune/ast/print.hpp"
#include "trellune/ast/resolved.hpp"

namespace trellune {

namespace {

using D = DesugaredCommand;
using C = Command;

EngineError program_error(const Span& span, std::string message) {
  return EngineError(EngineError::ProgramError{span, std::move(message)});
}

// A variant becomes a constructor whose output sort is the datatype itself. No merge is set.
FunctionDecl constructor_decl(const Variant& v, EngineSymbol datatype) {
  FunctionDecl decl;
  decl.name = v.name;
  decl.subtype = FunctionSubtype::Constructor;
  decl.schema = Schema{v.types, datatype};
  decl.cost = v.cost;
  decl.unextractable = false;
  decl.ignore_viz = false;
  decl.span = v.span;
  return decl;
}

// Built with push_back because a braced list would copy the command instead of moving it.
std::vector<D> one(D d) {
  std::vector<D> out;
  out.push_back(std::move(d));
  return out;
}

// A plain variable is extracted directly. Any other expression e becomes a check of e, a new
// ruleset, a rule in it that matches v = e and extracts v, and a run of that ruleset.
DesugarResult desugar_query_extract(const Span& span, std::uint64_t variants, SurfaceExpr expr,
                                    DesugarContext& ctx) {
  // The count travels as a signed 64-bit literal, so 9223372036854775807 is the largest accepted;
  // one more would turn negative in the cast.
  if (variants > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::unexpected(program_error(span, "number of variants is too large"));
  }
  const SurfaceExpr count =
      SurfaceExpr::lit(span, Literal::Int(static_cast<std::int64_t>(variants)));
  if (expr.as_var()) {
    return one(D::Action{Action::ExtractAction{span, std::move(expr), count}});
  }
  // Fresh names keep several extracts in one program from clashing over rulesets, rules or
  // variables.
  const EngineSymbol v = ctx.symbol_gen().fresh("desugar_qextract_var");
  const EngineSymbol r = ctx.symbol_gen().fresh("desugar_qextract_ruleset");
  const EngineSymbol q = ctx.symbol_gen().fresh("desugar_qextract_rulename");
  const SurfaceExpr var = SurfaceExpr::var(span, v);
  std::vector<D> out;
  // The expression is copied here because the rule below still needs it. A rule whose body matches
  // nothing simply does not fire, so the check in front is what tests that the expression is
  // there.
  out.push_back(D::Check{span, {Fact(Fact::Fact{expr})}});
  out.push_back(D::Ruleset{r});
  Rule rule{span,
            {Action(Action::ExtractAction{span, var, count})},
            {Fact(Fact::Eq{span, var, std::move(expr)})}};
  out.push_back(D::Rule{q, r, std::move(rule)});
  out.push_back(D::RunSchedule{Schedule(Schedule::Run{span, RunConfig{r, std::nullopt}})});
  return out;
}

// A relative name is taken from the fact directory if one is set: "a.egg" under "facts" gives
// "facts/a.egg". Absolute names stay as they are.
std::filesystem::path resolve_include(const std::string& file, const DesugarContext& ctx) {
  std::filesystem::path p(file);
  if (ctx.fact_directory && p.is_relative()) p = *ctx.fact_directory / p;
  return p;
}

DesugarResult desugar_include(const Span& span, const std::string& file, DesugarContext& ctx) {
  const std::filesystem::path path = resolve_include(file, ctx);
  std::error_code ec;
  // Resolves symbolic links and dots, so that different spellings of one file compare equal in the
  // cycle test. If the system cannot do that, the path is normalised by its text alone, so
  // "a/../b" becomes "b".
  std::filesystem::path key = std::filesystem::weakly_canonical(path, ec);
  if (ec) key = path.lexically_normal();
  // Only files still being processed are on the stack, so including one file twice in a row is
  // allowed; including it from within itself is not.
  for (const auto& open : ctx.include_stack) {
    if (open == key) {
      return std::unexpected(program_error(
          span, fmt::format("Include cycle: {} is already being included", quote_text(file))));
    }
  }
  if (ctx.include_stack.size() >= kMaxIncludeDepth) {
    return std::unexpected(program_error(
        span, fmt::format("includes nested deeper than {} levels", kMaxIncludeDepth)));
  }
  // Only regular files: a device or FIFO could block or never end. A name
  // holding a NUL byte would be cut short there by the system, naming
  // another file.
  std::ifstream in;
  // The overload taking `ec` reports a failed lookup as false instead of throwing. The stream then
  // stays closed, and the test below turns that into the read error.
  if (file.find('\0') == std::string::npos && std::filesystem::is_regular_file(path, ec)) {
    in.open(path, std::ios::binary);
  }
  std::ostringstream text;
  if (in) text << in.rdbuf();
  // The state of `text` is deliberately not tested: inserting an empty buffer sets its failbit,
  // yet an empty file is a valid program without commands.
  if (!in.is_open() || in.bad()) {
    return std::unexpected(EngineError(
        EngineError::ProgramError{span, fmt::format("Failed to read file {}", file), true}));
  }
  // The parser gets the name as written in the include, not the resolved path.
  auto commands = ctx.parser.parse_program(file, text.str());
  if (!commands) return std::unexpected(EngineError(std::move(commands.error())));
  // The key is on the stack only while the file's own commands are desugared. The result is held
  // until after the pop, so success and failure both leave the stack as it was.
  ctx.include_stack.push_back(key);
  auto result = desugar_commands(std::move(*commands), ctx);
  ctx.include_stack.pop_back();
  return result;
}

}  // namespace

// Names a rule by its own printed text, with double quotes turned into single ones. Two commands
// that print alike therefore get the same name.
EngineSymbol rule_name(const Command& command) {
  std::string text = to_text(command);
  for (char& c : text)
    if (c == '"') c = '\'';
  return EngineSymbol(text);
}

// The rule binds rewrite_var__ to the left side and unions it with the right. Rewriting (Add a b)
// to (Add b a) gives the body (= rewrite_var__ (Add a b)) and the head (union rewrite_var__ (Add b
// a)). The conditions follow the equation in the body.
std::expected<DesugaredCommand, EngineError> rewrite_to_rule(EngineSymbol ruleset,
                                                             EngineSymbol name,
                                                             const Rewrite& rewrite, bool subsume) {
  const Span& s = rewrite.span;
  const SurfaceExpr var = SurfaceExpr::var(s, EngineSymbol("rewrite_var__"));
  std::vector<Action> head;
  head.push_back(Action::UnionAction{s, var, rewrite.rhs});
  if (subsume) {
    // Subsuming names a function and its arguments, so the left side has to be a call; a variable
    // or literal has no row to subsume. This is the only way this function fails.
    const auto* call = rewrite.lhs.as_call();
    if (!call) {
      return std::unexpected(
          program_error(s, "Subsumed rewrite must have a function call on the lhs"));
    }
    head.push_back(Action::ChangeAction{s, ChangeKind::Subsume, call->head, call->args});
  }
  std::vector<Fact> body;
  body.push_back(Fact::Eq{s, var, rewrite.lhs});
  for (const auto& c : rewrite.conditions) body.push_back(c);
  return D(D::Rule{name, ruleset, Rule{s, std::move(head), std::move(body)}});
}

DesugarResult desugar_commands(std::vector<Command> commands, DesugarContext& ctx) {
  std::vector<D> out;
  for (auto& c : commands) {
    auto r = desugar_command(std::move(c), ctx);
    if (!r) return std::unexpected(std::move(r.error()));
    for (auto& d : *r) out.push_back(std::move(d));
  }
  return out;
}

// Most kinds map to one command. The command is taken by value so that its fields can be moved
// into the result.
DesugarResult desugar_command(Command command, DesugarContext& ctx) {
  // Names are computed from the command before its fields are moved out.
  auto& node = command.node;
  if (auto* x = std::get_if<C::SetOptionCommand>(&node)) {
    return one(D::SetOption{x->name, std::move(x->value)});
  }
  if (auto* x = std::get_if<C::SortCommand>(&node)) {
    return one(D::Sort{x->span, x->name, std::move(x->presort)});
  }
  if (auto* x = std::get_if<C::DatatypeCommand>(&node)) {
    std::vector<D> out;
    out.push_back(D::Sort{x->span, x->name, std::nullopt});
    for (const auto& v : x->variants) out.push_back(D::Function{constructor_decl(v, x->name)});
    return out;
  }
  if (auto* x = std::get_if<C::MutualDatatypesCommand>(&node)) {
    std::vector<D> out;
    // Three passes, so that names exist before they are used: first the sorts of all members with
    // variants, then the sorts built from presorts, whose arguments may name the former, and last
    // the constructors, whose fields may name any of them. Each pass keeps the written order.
    for (const auto& m : x->members) {
      if (std::holds_alternative<DatatypeBody::Variants>(m.body.node)) {
        out.push_back(D::Sort{m.span, m.name, std::nullopt});
      }
    }
    for (const auto& m : x->members) {
      if (const auto* ns = std::get_if<DatatypeBody::NewSort>(&m.body.node)) {
        out.push_back(D::Sort{m.span, m.name, PresortApp{ns->presort, ns->args}});
      }
    }
    for (const auto& m : x->members) {
      if (const auto* vs = std::get_if<DatatypeBody::Variants>(&m.body.node)) {
        for (const auto& v : vs->variants) out.push_back(D::Function{constructor_decl(v, m.name)});
      }
    }
    return out;
  }
  if (auto* x = std::get_if<C::ConstructorCommand>(&node)) {
    // The fields are positional: after the schema come merge, cost, unextractable, ignore_viz and
    // span.
    return one(D::Function{FunctionDecl{x->name, FunctionSubtype::Constructor, std::move(x->schema),
                                        std::nullopt, x->cost, x->unextractable, false, x->span}});
  }
  if (auto* x = std::get_if<C::RelationCommand>(&node)) {
    // A relation is a function to Unit, with neither merge nor cost, and it is marked
    // unextractable.
    return one(D::Function{FunctionDecl{x->name, FunctionSubtype::Relation,
                                        Schema{std::move(x->inputs), EngineSymbol("Unit")},
                                        std::nullopt, std::nullopt, true, false, x->span}});
  }
  if (auto* x = std::get_if<C::FunctionCommand>(&node)) {
    return one(D::Function{FunctionDecl{x->name, FunctionSubtype::Custom, std::move(x->schema),
                                        std::move(x->merge), std::nullopt, true, false, x->span}});
  }
  if (auto* x = std::get_if<C::RulesetCommand>(&node)) return one(D::Ruleset{x->name});
  if (auto* x = std::get_if<C::CombinedRulesetCommand>(&node)) {
    return one(D::CombinedRuleset{x->name, std::move(x->rulesets)});
  }
  if (auto* x = std::get_if<C::RuleCommand>(&node)) {
    // An unnamed rule is named by its printed text, so this has to run before the rule is moved
    // out on the next line.
    const EngineSymbol name = x->name.empty() ? rule_name(command) : x->name;
    return one(D::Rule{name, x->ruleset, std::move(x->rule)});
  }
  if (auto* x = std::get_if<C::RewriteCommand>(&node)) {
    auto rule = rewrite_to_rule(x->ruleset, rule_name(command), x->rewrite, x->subsume);
    if (!rule) return std::unexpected(std::move(rule.error()));
    return one(std::move(*rule));
  }
  if (auto* x = std::get_if<C::BirewriteCommand>(&node)) {
    // Both directions share the command's text as their name and differ only in the suffix, "=>"
    // or "<=", which keeps the two rules apart.
    const EngineSymbol n = rule_name(command);
    auto forward =
        rewrite_to_rule(x->ruleset, EngineSymbol(fmt::format("{}=>", n)), x->rewrite, false);
    // Only the two sides trade places; the conditions hold for both directions.
    Rewrite reversed{x->rewrite.span, x->rewrite.rhs, x->rewrite.lhs, x->rewrite.conditions};
    auto backward =
        rewrite_to_rule(x->ruleset, EngineSymbol(fmt::format("{}<=", n)), reversed, false);
    std::vector<D> out;
    // Used without a check: rewrite_to_rule fails only when asked to subsume, and both calls pass
    // false.
    out.push_back(std::move(*forward));
    out.push_back(std::move(*backward));
    return out;
  }
  if (auto* x = std::get_if<C::ActionCommand>(&node)) return one(D::Action{std::move(x->action)});
  if (auto* x = std::get_if<C::RunScheduleCommand>(&node)) {
    return one(D::RunSchedule{std::move(x->schedule)});
  }
  if (std::holds_alternative<C::PrintStatsCommand>(node)) return one(D::PrintStats{});
  if (auto* x = std::get_if<C::SimplifyCommand>(&node)) {
    const Span span = x->span;
    std::vector<D> out;
    // The push here and the pop at the end bracket the let and the schedule, so that the work of
    // simplifying stays in a scope of its own.
    out.push_back(D::Push{1});
    const EngineSymbol v = ctx.symbol_gen().fresh("desugar_simplify");
    // The let comes before the schedule so that the expression is present when the rules run.
    out.push_back(D::Action{Action::LetAction{span, v, std::move(x->expr)}});
    out.push_back(D::RunSchedule{std::move(x->schedule)});
    const bool seminaive = ctx.seminaive;
    ctx.seminaive = false;
    // Passing a variable takes the direct path, so this yields a single extract action with a
    // count of 0 and no extra rule.
    auto extract = desugar_query_extract(span, 0, SurfaceExpr::var(span, v), ctx);
    // Restored before the error test, so that a failure does not leave the context changed.
    ctx.seminaive = seminaive;
    if (!extract) return std::unexpected(std::move(extract.error()));
    for (auto& d : *extract) out.push_back(std::move(d));
    out.push_back(D::Pop{span, 1});
    return out;
  }
  if (auto* x = std::get_if<C::QueryExtractCommand>(&node)) {
    return desugar_query_extract(x->span, x->variants, std::move(x->expr), ctx);
  }
  if (auto* x = std::get_if<C::CheckCommand>(&node)) {
    return one(D::Check{x->span, std::move(x->facts)});
  }
  if (auto* x = std::get_if<C::PrintFunctionCommand>(&node)) {
    return one(D::PrintFunction{x->span, x->name, x->rows});
  }
  if (auto* x = std::get_if<C::PrintSizeCommand>(&node)) return one(D::PrintSize{x->span, x->name});
  if (auto* x = std::get_if<C::InputCommand>(&node)) {
    return one(D::Input{x->span, x->name, std::move(x->file)});
  }
  if (auto* x = std::get_if<C::OutputCommand>(&node)) {
    return one(D::Output{x->span, std::move(x->file), std::move(x->exprs)});
  }
  if (auto* x = std::get_if<C::PushCommand>(&node)) return one(D::Push{x->count});
  if (auto* x = std::get_if<C::PopCommand>(&node)) return one(D::Pop{x->span, x->count});
  if (auto* x = std::get_if<C::FailCommand>(&node)) {
    const Span span = x->span;
    auto inner = desugar_command(std::move(*x->command), ctx);
    if (!inner) return std::unexpected(std::move(inner.error()));
    // This happens when the inner command includes a file that holds no commands.
    if (inner->empty()) {
      return std::unexpected(program_error(span, "fail needs a command, but its command is empty"));
    }
    // Only the last command of the expansion is expected to fail; those before it run as usual.
    // For a datatype with one variant, that gives the plain sort and then Fail around the
    // constructor.
    D last = std::move(inner->back());
    inner->pop_back();
    inner->push_back(D::Fail{span, Box<D>(std::move(last))});
    return std::move(*inner);
  }
  auto& inc = std::get<C::IncludeCommand>(node);
  return desugar_include(inc.span, inc.file, ctx);
}

// Maps each desugared command to one command, copying its fields. Sugar is not rebuilt: a rewrite
// comes back as a rule, and a datatype as a sort and its constructors.
template <class H, class L>
GenericCommand<H, L> to_command(const GenericDesugaredCommand<H, L>& d) {
  using D = GenericDesugaredCommand<H, L>;
  using C = GenericCommand<H, L>;
  return std::visit(
      [](const auto& x) -> C {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, typename D::SetOption>) {
          return typename C::SetOptionCommand{x.name, x.value};
        } else if constexpr (std::is_same_v<T, typename D::Sort>) {
          return typename C::SortCommand{x.span, x.name, x.presort};
        } else if constexpr (std::is_same_v<T, typename D::Function>) {
          const auto& f = x.decl;
          // The subtype decides which declaration form is used. A relation keeps only its inputs,
          // since its output is always Unit after desugaring; Custom leaves the switch for the
          // return below it.
          switch (f.subtype) {
            case FunctionSubtype::Constructor:
              return
                  typename C::ConstructorCommand{f.span, f.name, f.schema, f.cost, f.unextractable};
            case FunctionSubtype::Relation:
              return typename C::RelationCommand{f.span, f.name, f.schema.input};
            case FunctionSubtype::Custom:
              break;
          }
          return typename C::FunctionCommand{f.span, f.name, f.schema, f.merge};
        } else if constexpr (std::is_same_v<T, typename D::Ruleset>) {
          return typename C::RulesetCommand{x.name};
        } else if constexpr (std::is_same_v<T, typename D::CombinedRuleset>) {
          return typename C::CombinedRulesetCommand{x.name, x.rulesets};
        } else if constexpr (std::is_same_v<T, typename D::Rule>) {
          return typename C::RuleCommand{x.name, x.ruleset, x.rule};
        } else if constexpr (std::is_same_v<T, typename D::Action>) {
          return typename C::ActionCommand{x.action};
        } else if constexpr (std::is_same_v<T, typename D::RunSchedule>) {
          return typename C::RunScheduleCommand{x.schedule};
        } else if constexpr (std::is_same_v<T, typename D::PrintStats>) {
          return typename C::PrintStatsCommand{};
        } else if constexpr (std::is_same_v<T, typename D::Check>) {
          return typename C::CheckCommand{x.span, x.facts};
        } else if constexpr (std::is_same_v<T, typename D::PrintFunction>) {
          return typename C::PrintFunctionCommand{x.span, x.name, x.rows};
        } else if constexpr (std::is_same_v<T, typename D::PrintSize>) {
          return typename C::PrintSizeCommand{x.span, x.name};
        } else if constexpr (std::is_same_v<T, typename D::Output>) {
          return typename C::OutputCommand{x.span, x.file, x.exprs};
        } else if constexpr (std::is_same_v<T, typename D::Push>) {
          return typename C::PushCommand{x.count};
        } else if constexpr (std::is_same_v<T, typename D::Pop>) {
          return typename C::PopCommand{x.span, x.count};
        } else if constexpr (std::is_same_v<T, typename D::Fail>) {
          return typename C::FailCommand{x.span, Box<C>(to_command(*x.command))};
        } else {
          // The last branch takes whatever is left, so this stops a newly added command kind from
          // compiling as Input.
          static_assert(std::is_same_v<T, typename D::Input>);
          return typename C::InputCommand{x.span, x.name, x.file};
        }
      },
      d.node);
}

// The template body is visible only here, so both tree forms are instantiated for callers
// elsewhere.
template Command to_command(const DesugaredCommand&);
template ResolvedCommand to_command(const ResolvedDesugaredCommand&);

}  // namespace trellune
