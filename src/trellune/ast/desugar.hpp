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

// The command that prints a desugared command (copying, not consuming); both
// forms are instantiated in desugar.cpp.
template <class H, class L>
GenericCommand<H, L> to_command(const GenericDesugaredCommand<H, L>& d);

}  // namespace trellune
