#pragma once
// Desugaring: every surface command becomes the short list of the 17 core
// command forms; and the reverse mapping used to print desugared programs.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "trellune/ast/desugared.hpp"
#include "trellune/ast/parse.hpp"
#include "trellune/ast/tree.hpp"
#include "trellune/error.hpp"

namespace trellune {

// Deepest chain of nested includes: each level holds a parse and a
// desugaring on the stack.
inline constexpr std::size_t kMaxIncludeDepth = 64;

// What desugaring needs of the engine object: its parser (which owns the
// fresh-name generator) for included files and generated names.
struct DesugarContext {
  explicit DesugarContext(Parser& p) : parser(p) {}

  Parser& parser;
  bool seminaive = true;
  // Relative include paths are resolved against this directory when set.
  std::optional<std::filesystem::path> fact_directory;
  // Files being included, outermost first; an include that would re-enter
  // one of them is refused.
  std::vector<std::filesystem::path> include_stack;

  SymbolGen& symbol_gen() { return parser.symbol_gen(); }
};

using DesugarResult = std::expected<std::vector<DesugaredCommand>, EngineError>;

DesugarResult desugar_commands(std::vector<Command> commands, DesugarContext& ctx);
DesugarResult desugar_command(Command command, DesugarContext& ctx);

// The rule of one rewrite direction; a subsumed rewrite needs a call on its
// left side.
std::expected<DesugaredCommand, EngineError> rewrite_to_rule(EngineSymbol ruleset,
                                                             EngineSymbol name,
                                                             const Rewrite& rewrite, bool subsume);

// The default name of a rule: the command's text with '"' replaced by '\''.
EngineSymbol rule_name(const Command& command);

// The command that prints a desugared command (copying, not consuming).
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
          static_assert(std::is_same_v<T, typename D::Input>);
          return typename C::InputCommand{x.span, x.name, x.file};
        }
      },
      d.node);
}

}  // namespace trellune
