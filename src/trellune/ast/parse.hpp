#pragma once
// Parsers of the rule language: S-expressions into surface commands,
// actions, facts, schedules and expressions.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trellune/ast/sexp.hpp"
#include "trellune/ast/tree.hpp"
#include "trellune/fresh.hpp"
#include "trellune/util/ordered_map.hpp"

namespace trellune {

class Parser;

// Deepest nesting of fail forms: every later stage walks a fail chain
// recursively with large frames, so a long chain must not reach them.
inline constexpr std::size_t kMaxFailDepth = 64;

// An extension that parses one call form; `args` are the elements after the
// head and `span` is the span of the whole call.
template <class Result>
class Macro {
 public:
  virtual ~Macro() = default;
  virtual EngineSymbol name() const = 0;
  virtual ParseResult<Result> parse(std::span<const Sexp> args, const Span& span,
                                    Parser& parser) const = 0;
};

using CommandMacro = Macro<std::vector<Command>>;
using ActionMacro = Macro<std::vector<Action>>;
using ExprMacro = Macro<SurfaceExpr>;

class Parser {
 public:
  Parser() = default;

  ParseResult<std::vector<Command>> parse_program(std::optional<std::string> name,
                                                  std::string_view text);
  ParseResult<std::vector<Command>> parse_command(const Sexp& sexp);
  ParseResult<SurfaceExpr> parse_expr(const Sexp& sexp);
  ParseResult<Fact> parse_fact(const Sexp& sexp);
  ParseResult<std::vector<Action>> parse_action(const Sexp& sexp);
  ParseResult<Schedule> parse_schedule(const Sexp& sexp);
  ParseResult<Schema> parse_schema(const Sexp& inputs, const Sexp& output);
  ParseResult<Variant> parse_variant(const Sexp& sexp);
  ParseResult<DatatypeMember> parse_datatype_member(const Sexp& sexp);
  // Parses the first S-expression of `text` as an expression; the rest of the
  // text is not looked at.
  ParseResult<SurfaceExpr> parse_expr_text(std::optional<std::string> name, std::string_view text);

  // A macro already registered under the same name is replaced.
  void add_command_macro(std::shared_ptr<const CommandMacro> m);
  void add_action_macro(std::shared_ptr<const ActionMacro> m);
  void add_expr_macro(std::shared_ptr<const ExprMacro> m);

  SymbolGen& symbol_gen() { return symbol_gen_; }
  const SymbolGen& symbol_gen() const { return symbol_gen_; }

 private:
  ParseResult<std::vector<Fact>> parse_facts(std::span<const Sexp> items);
  ParseResult<std::vector<SurfaceExpr>> parse_exprs(std::span<const Sexp> items);
  ParseResult<std::vector<Action>> parse_actions(std::span<const Sexp> items);
  ParseResult<std::vector<Schedule>> parse_schedules(std::span<const Sexp> items);
  ParseResult<Command> parse_builtin_command(EngineSymbol head, std::span<const Sexp> rest,
                                             const Span& span, bool& matched);
  ParseResult<Command> parse_run_command(std::span<const Sexp> rest, const Span& span);
  ParseResult<Schedule> parse_run_schedule(std::span<const Sexp> rest, const Span& span);
  struct Builtins;  // the table of built-in command parsers (parse.cpp)

  OrderedMap<EngineSymbol, std::shared_ptr<const CommandMacro>> commands_;
  OrderedMap<EngineSymbol, std::shared_ptr<const ActionMacro>> actions_;
  OrderedMap<EngineSymbol, std::shared_ptr<const ExprMacro>> exprs_;
  SymbolGen symbol_gen_;
  std::size_t fail_depth_ = 0;
};

}  // namespace trellune
