/*
 * Turns program text into the surface syntax tree. Text is read into Sexp values, and each
 * top-level one goes through parse_command, which tries a command macro, then the table of
 * built-in commands, and then falls back to an action and from there to an expression. The first
 * error ends the parse and is handed up through each ParseResult. Between calls the parser keeps
 * its macro maps and fail_depth_, the number of fail commands being parsed at the moment.
 * Expressions and schedules are built with explicit stacks that view the caller's Sexp values, so
 * those must stay alive and unchanged during a call.
 */
#include "trellune/ast/parse.hpp"

#include <string_view>

namespace trellune {

namespace {

// T must be named at each call, because nothing in the arguments determines it.
template <class T>
ParseResult<T> fail(const Span& span, std::string message) {
  return std::unexpected(ParseError{span, std::move(message)});
}

// Evaluates expr once, then either returns its error from the enclosing function or declares var
// with the value moved out. The enclosing function may return a ParseResult of another type, since
// only the error is passed on. It expands to several statements, so it cannot be the body of an
// unbraced if, and it also declares var_result, so both names must be free in the scope.
#define TRY_ASSIGN(var, expr)                                                 \
  auto var##_result = (expr);                                                 \
  if (!var##_result) return std::unexpected(std::move(var##_result.error())); \
  auto var = std::move(*var##_result)

// A literal or a list gives false rather than an error, so callers can probe for an option key
// before deciding how to read an element.
bool is_atom(const Sexp& s, std::string_view text) {
  const EngineSymbol* a = s.as_atom();
  return a && a->str() == text;
}

}  // namespace

// ---------------------------------------------------------------- program

ParseResult<std::vector<Command>> Parser::parse_program(std::optional<std::string> name,
                                                        std::string_view text) {
  auto source = SourceFile::make(std::move(name), text);
  // The whole text is read before the first command is parsed, so an unbalanced form near the end
  // is reported ahead of a bad command near the start.
  TRY_ASSIGN(sexps, read_all_sexps(source));
  std::vector<Command> out;
  for (const Sexp& s : sexps) {
    TRY_ASSIGN(cmds, parse_command(s));
    // One form may yield several commands, or none, when a macro is involved; they are appended in
    // source order.
    for (auto& c : cmds) out.push_back(std::move(c));
  }
  return out;
}

ParseResult<SurfaceExpr> Parser::parse_expr_text(std::optional<std::string> name,
                                                 std::string_view text) {
  SexpCursor cursor(SourceFile::make(std::move(name), text));
  // Takes a single s-expression from the cursor; what follows it in the text is not examined here.
  TRY_ASSIGN(sexp, cursor.next_sexp());
  return parse_expr(sexp);
}

// A later registration under the same name replaces the earlier one. parse_command looks in this
// map before the built-in table, so a macro named run hides the built-in run.
void Parser::add_command_macro(std::shared_ptr<const CommandMacro> m) {
  const EngineSymbol n = m->name();
  commands_.insert_or_assign(n, std::move(m));
}
// parse_action looks here before its own heads. A top-level form reaches this map too, but only
// when neither a command macro nor a built-in command has its head.
void Parser::add_action_macro(std::shared_ptr<const ActionMacro> m) {
  const EngineSymbol n = m->name();
  actions_.insert_or_assign(n, std::move(m));
}
// Consulted only for the head of a call: a bare atom that happens to have a macro's name is still
// parsed as a variable.
void Parser::add_expr_macro(std::shared_ptr<const ExprMacro> m) {
  const EngineSymbol n = m->name();
  exprs_.insert_or_assign(n, std::move(m));
}

// ------------------------------------------------------------------ lists

ParseResult<std::vector<Fact>> Parser::parse_facts(std::span<const Sexp> items) {
  return read_form_list(items, [this](const Sexp& s) { return parse_fact(s); });
}
ParseResult<std::vector<SurfaceExpr>> Parser::parse_exprs(std::span<const Sexp> items) {
  return read_form_list(items, [this](const Sexp& s) { return parse_expr(s); });
}
ParseResult<std::vector<Schedule>> Parser::parse_schedules(std::span<const Sexp> items) {
  return read_form_list(items, [this](const Sexp& s) { return parse_schedule(s); });
}
// A single form may yield several actions, so the results are flattened into one list that keeps
// source order.
ParseResult<std::vector<Action>> Parser::parse_actions(std::span<const Sexp> items) {
  std::vector<Action> out;
  for (const Sexp& s : items) {
    TRY_ASSIGN(acts, parse_action(s));
    for (auto& a : acts) out.push_back(std::move(a));
  }
  return out;
}

// ------------------------------------------------------------ expressions

// Iterative over the nesting of calls: generated programs hold expressions
// as deep as the reader allows, and a recursive descent would need several
// megabytes of stack for them.
ParseResult<SurfaceExpr> Parser::parse_expr(const Sexp& sexp) {
  // A call whose arguments are still being collected. The size of args doubles as the index of the
  // next element of rest to parse, so exactly one expression must be added for each element.
  struct Open {
    Span span;
    EngineSymbol head;
    std::span<const Sexp> rest;
    std::vector<SurfaceExpr> args;
  };
  std::vector<Open> stack;
  const Sexp* current = &sexp;
  // Each turn looks at one Sexp. For (f (g 1) x), f is opened, then g; 1 completes g, which closes
  // and becomes the first argument of f; x becomes the second, f closes, and with the stack empty
  // it is returned.
  while (true) {
    std::optional<SurfaceExpr> done;
    if (const Literal* lit = current->as_literal()) {
      done = SurfaceExpr::lit(current->span(), *lit);
    } else if (const EngineSymbol* a = current->as_atom()) {
      done = SurfaceExpr::var(current->span(), *a);
    } else if (const auto* l = current->as_list(); l && l->empty()) {
      // The empty list is the unit literal. It has to be caught before expect_call, which wants a
      // head.
      done = SurfaceExpr::lit(current->span(), Literal::Unit());
    } else {
      TRY_ASSIGN(call, current->expect_call("call expression"));
      if (auto it = exprs_.find(call.head); it != exprs_.end()) {
        // A macro gets its arguments unparsed, together with this parser. If it parses them by
        // calling back, that nesting does use the C++ stack, unlike the nesting of plain calls.
        TRY_ASSIGN(e, it->second->parse(call.rest, call.span, *this));
        done = std::move(e);
      } else {
        stack.push_back(Open{call.span, call.head, call.rest, {}});
        stack.back().args.reserve(call.rest.size());
      }
    }
    // Hand finished expressions to their calls, closing every call whose
    // arguments are all read, until one still has an argument to parse.
    while (true) {
      if (done) {
        if (stack.empty()) return std::move(*done);
        stack.back().args.push_back(std::move(*done));
        done.reset();
      }
      // The stack cannot be empty here: either a call has just been pushed, or a finished
      // expression was handed to the call on top, the empty case having returned above.
      Open& top = stack.back();
      if (top.args.size() < top.rest.size()) {
        current = &top.rest[top.args.size()];
        break;
      }
      // A call without arguments, such as (f), gets here in the same turn that opened it. The
      // fields are moved out of top before pop_back destroys it.
      done = SurfaceExpr::call(std::move(top.span), top.head, std::move(top.args));
      stack.pop_back();
    }
  }
}

// Only an = at the top of a fact becomes Eq, and it takes exactly two sides: (= a b c) is an
// error. An = nested deeper is an ordinary call. Since expect_call comes first, a bare variable or
// literal is refused as a fact although parse_expr would accept it.
ParseResult<Fact> Parser::parse_fact(const Sexp& sexp) {
  TRY_ASSIGN(call, sexp.expect_call("fact"));
  if (call.head.str() == "=") {
    if (call.rest.size() != 2) return fail<Fact>(call.span, "usage: (= <expr> <expr>)");
    TRY_ASSIGN(lhs, parse_expr(call.rest[0]));
    TRY_ASSIGN(rhs, parse_expr(call.rest[1]));
    return Fact(Fact::Eq{call.span, std::move(lhs), std::move(rhs)});
  }
  // The whole form is parsed again, not just call.rest, so that the head stays part of the
  // expression and expression macros get their chance.
  TRY_ASSIGN(e, parse_expr(sexp));
  return Fact(Fact::Fact{std::move(e)});
}

// ----------------------------------------------------------------- actions

ParseResult<std::vector<Action>> Parser::parse_action(const Sexp& sexp) {
  TRY_ASSIGN(call, sexp.expect_call("action"));
  // Macros go first and receive unparsed arguments, so one named let takes the place of the
  // built-in let.
  if (auto it = actions_.find(call.head); it != actions_.end()) {
    return it->second->parse(call.rest, call.span, *this);
  }
  const std::string_view head = call.head.str();
  const auto& args = call.rest;
  const Span& span = call.span;
  auto one = [](Action a) { return std::vector<Action>{std::move(a)}; };

  if (head == "let") {
    if (args.size() != 2) return fail<std::vector<Action>>(span, "usage: (let <name> <expr>)");
    TRY_ASSIGN(name, args[0].expect_atom("binding name"));
    TRY_ASSIGN(e, parse_expr(args[1]));
    return one(Action::LetAction{span, name, std::move(e)});
  }
  if (head == "set") {
    if (args.size() != 2) {
      return fail<std::vector<Action>>(span, "usage: (set (<table name> <expr>*) <expr>)");
    }
    // The target is taken apart here instead of by parse_expr: its head names the table and only
    // the arguments are expressions. An expression macro with the table's name is therefore not
    // applied to it.
    TRY_ASSIGN(lookup, args[0].expect_call("table lookup"));
    TRY_ASSIGN(targs, parse_exprs(lookup.rest));
    TRY_ASSIGN(value, parse_expr(args[1]));
    return one(Action::SetAction{span, lookup.head, std::move(targs), std::move(value)});
  }
  // The two forms have the same shape and differ only in the ChangeKind they store and in their
  // usage text.
  if (head == "delete" || head == "subsume") {
    const bool del = head == "delete";
    if (args.size() != 1) {
      return fail<std::vector<Action>>(span, del ? "usage: (delete (<table name> <expr>*))"
                                                 : "usage: (subsume (<table name> <expr>*))");
    }
    TRY_ASSIGN(lookup, args[0].expect_call("table lookup"));
    TRY_ASSIGN(targs, parse_exprs(lookup.rest));
    return one(Action::ChangeAction{span, del ? ChangeKind::Delete : ChangeKind::Subsume,
                                    lookup.head, std::move(targs)});
  }
  if (head == "union") {
    if (args.size() != 2) return fail<std::vector<Action>>(span, "usage: (union <expr> <expr>)");
    TRY_ASSIGN(a, parse_expr(args[0]));
    TRY_ASSIGN(b, parse_expr(args[1]));
    return one(Action::UnionAction{span, std::move(a), std::move(b)});
  }
  if (head == "panic") {
    if (args.size() != 1) return fail<std::vector<Action>>(span, "usage: (panic <string>)");
    TRY_ASSIGN(msg, args[0].expect_string("error message"));
    return one(Action::PanicAction{span, std::move(msg)});
  }
  if (head == "extract") {
    // Tested before args[0] is read, since (extract) has no first argument.
    if (args.empty() || args.size() > 2) {
      return fail<std::vector<Action>>(span, "usage: (extract <expr> <number of variants>?)");
    }
    TRY_ASSIGN(e, parse_expr(args[0]));
    if (args.size() == 2) {
      TRY_ASSIGN(v, parse_expr(args[1]));
      return one(Action::ExtractAction{span, std::move(e), std::move(v)});
    }
    // Without a second argument the number of variants becomes the literal 0, so ExtractAction
    // carries an expression in both cases. A number that is given may be any expression; its type
    // is not checked here.
    return one(Action::ExtractAction{span, std::move(e), SurfaceExpr::lit(span, Literal::Int(0))});
  }
  // Any other head is taken as an expression. A misspelt action such as (unoin a b) thus parses as
  // a call and is not rejected at this point.
  TRY_ASSIGN(e, parse_expr(sexp));
  return one(Action::ExprAction{span, std::move(e)});
}

// --------------------------------------------------------------- schedules

// The run form of a schedule: one rule set and its until facts.
ParseResult<Schedule> Parser::parse_run_schedule(std::span<const Sexp> rest, const Span& span) {
  // Stays default-constructed when the form names no rule set.
  EngineSymbol ruleset;
  std::size_t first_option = 0;
  // In (run r :until f) the options start at index 1, in (run :until f) at index 0. The key :until
  // is itself an atom, so without this test it would be taken for the name of a rule set.
  if (!rest.empty() && !is_atom(rest[0], ":until")) {
    TRY_ASSIGN(rs, rest[0].expect_atom("ruleset name"));
    ruleset = rs;
    first_option = 1;
  }
  TRY_ASSIGN(opts, parse_options(rest.subspan(first_option)));
  RunConfig config{ruleset, std::nullopt};
  if (opts.size() == 1 && opts[0].key == ":until") {
    // Each value after the key is parsed as one fact, so :until f g gives two. Having no :until
    // leaves config.until empty, which differs from holding an empty list.
    TRY_ASSIGN(facts, parse_facts(opts[0].values));
    config.until = std::move(facts);
  } else if (!opts.empty()) {
    return fail<Schedule>(span, "could not parse run options");
  }
  return Schedule(Schedule::Run{span, std::move(config)});
}

// Iterative over the nesting of saturate, seq and repeat, like parse_expr.
ParseResult<Schedule> Parser::parse_schedule(const Sexp& sexp) {
  enum class Form { Saturate, Sequence, Repeat };
  // A saturate, seq or repeat whose inner schedules are still being collected; as in parse_expr,
  // the size of items is the index of the next one to parse.
  struct Open {
    Form form;
    Span span;
    // Read only for Repeat; the other forms store 0.
    std::uint64_t count;
    std::span<const Sexp> rest;  // the inner schedules
    std::vector<Schedule> items;
  };
  std::vector<Open> stack;
  const Sexp* current = &sexp;
  while (true) {
    std::optional<Schedule> done;
    const auto* list = current->as_list();
    // Null when the form is not a list, is an empty list, or starts with something other than an
    // atom. Of these cases only a bare atom is a valid schedule.
    const EngineSymbol* head_atom = list && !list->empty() ? list->front().as_atom() : nullptr;
    if (const EngineSymbol* a = current->as_atom()) {
      // A bare name is short for a run without conditions: r gives the same schedule as (run r),
      // apart from the span.
      done = Schedule(Schedule::Run{current->span(), RunConfig{*a, std::nullopt}});
    } else if (!head_atom) {
      return std::unexpected(error_expected(current->span(), "schedule"));
    } else {
      const std::string_view head = head_atom->str();
      const Span& span = current->span();
      const auto rest = std::span<const Sexp>(*list).subspan(1);
      if (head == "run") {
        // A run has no inner schedules, so it is finished at once, while the other three forms
        // open an entry on the stack even when they are empty.
        TRY_ASSIGN(run, parse_run_schedule(rest, span));
        done = std::move(run);
      } else if (head == "saturate") {
        stack.push_back(Open{Form::Saturate, span, 0, rest, {}});
      } else if (head == "seq") {
        stack.push_back(Open{Form::Sequence, span, 0, rest, {}});
      } else if (head == "repeat") {
        if (rest.empty()) {
          return fail<Schedule>(span, "usage: (repeat <number of iterations> <schedule>*)");
        }
        // The count is taken off the front, and rest.subspan(1) leaves only schedules in the
        // entry. Otherwise the closing loop would try to parse the number as a schedule.
        TRY_ASSIGN(count, rest[0].expect_uint("number of iterations"));
        stack.push_back(Open{Form::Repeat, span, count, rest.subspan(1), {}});
      } else {
        return fail<Schedule>(span, "expected either saturate, seq, repeat, or run");
      }
    }
    // Hands finished schedules to the entry on top and closes entries that are complete, until one
    // still has an inner schedule to parse or the outermost is returned.
    while (true) {
      if (done) {
        if (stack.empty()) return std::move(*done);
        stack.back().items.push_back(std::move(*done));
        done.reset();
      }
      Open& top = stack.back();
      if (top.items.size() < top.rest.size()) {
        current = &top.rest[top.items.size()];
        break;
      }
      // The items go into a Sequence for all three forms, because Saturate and Repeat hold a
      // single schedule: (repeat 3 a b) becomes Repeat 3 over the Sequence of a and b. The span is
      // copied here and moved only below, as the outer node needs it as well.
      Schedule seq(Schedule::Sequence{top.span, std::move(top.items)});
      if (top.form == Form::Sequence) {
        done = std::move(seq);
      } else if (top.form == Form::Saturate) {
        done = Schedule(Schedule::Saturate{std::move(top.span), Box<Schedule>(std::move(seq))});
      } else {
        done = Schedule(
            Schedule::Repeat{std::move(top.span), top.count, Box<Schedule>(std::move(seq))});
      }
      stack.pop_back();
    }
  }
}

// ----------------------------------------------------------------- pieces

ParseResult<Schema> Parser::parse_schema(const Sexp& inputs, const Sexp& output) {
  TRY_ASSIGN(items, inputs.expect_list("input sorts"));
  TRY_ASSIGN(names, read_name_list(items, "input sort"));
  // Only a name fits here; a container sort written in place, such as (C A), is refused.
  TRY_ASSIGN(out, output.expect_atom("output sort"));
  return Schema{std::move(names), out};
}

ParseResult<Variant> Parser::parse_variant(const Sexp& sexp) {
  TRY_ASSIGN(call, sexp.expect_call("datatype variant"));
  std::optional<std::uint64_t> cost;
  std::span<const Sexp> types = call.rest;
  const std::size_t n = call.rest.size();
  // The key counts only as the second to last element. In (Add M M :cost 2), n is 4, so rest[2] is
  // the key, rest[3] the cost, and the first 2 elements are the argument types. Testing n >= 2
  // first keeps n - 2 from wrapping around.
  if (n >= 2 && is_atom(call.rest[n - 2], ":cost")) {
    TRY_ASSIGN(c, call.rest[n - 1].expect_uint("cost"));
    cost = c;
    types = types.first(n - 2);
  }
  TRY_ASSIGN(names, read_name_list(types, "variant argument type"));
  return Variant{call.span, call.head, std::move(names), cost};
}

ParseResult<DatatypeMember> Parser::parse_datatype_member(const Sexp& sexp) {
  TRY_ASSIGN(call, sexp.expect_call("datatype"));
  // The head sort marks a container sort, so a datatype in this list cannot itself be called sort.
  // With any other head, as in (M (Num A) (Neg M)), the head is the datatype's name and the rest
  // are its variants.
  if (call.head.str() == "sort") {
    if (call.rest.size() != 2) {
      return fail<DatatypeMember>(call.span,
                                  "usage: (sort <name> (<container sort> <argument sort>*))");
    }
    TRY_ASSIGN(name, call.rest[0].expect_atom("sort name"));
    TRY_ASSIGN(decl, call.rest[1].expect_call("container sort declaration"));
    TRY_ASSIGN(args, parse_exprs(decl.rest));
    return DatatypeMember{call.span, name,
                          DatatypeBody(DatatypeBody::NewSort{decl.head, std::move(args)})};
  }
  TRY_ASSIGN(variants,
             read_form_list(call.rest, [this](const Sexp& s) { return parse_variant(s); }));
  return DatatypeMember{call.span, call.head,
                        DatatypeBody(DatatypeBody::Variants{std::move(variants)})};
}

// ----------------------------------------------------------------- commands

ParseResult<std::vector<Command>> Parser::parse_command(const Sexp& sexp) {
  TRY_ASSIGN(call, sexp.expect_call("command"));
  if (auto it = commands_.find(call.head); it != commands_.end()) {
    return it->second->parse(call.rest, call.span, *this);
  }
  // Both an unknown head and a built-in command with bad arguments come back as an error in cmd.
  // This flag tells them apart: only an unknown head may go on to be tried as an action, while a
  // matched command must report its own error.
  bool matched = false;
  auto cmd = parse_builtin_command(call.head, call.rest, call.span, matched);
  if (matched) {
    if (!cmd) return std::unexpected(std::move(cmd.error()));
    std::vector<Command> out;
    out.push_back(std::move(*cmd));
    return out;
  }
  // The whole form is passed on, as parse_action reads the head again. Each action it yields
  // becomes a command of its own.
  TRY_ASSIGN(actions, parse_action(sexp));
  std::vector<Command> out;
  for (auto& a : actions) out.push_back(Command::ActionCommand{std::move(a)});
  return out;
}

namespace {

// Gives an empty span when there are fewer than `from` elements; calling subspan with an offset
// past the end would be undefined behaviour.
std::span<const Sexp> tail(std::span<const Sexp> v, std::size_t from) {
  return v.subspan(std::min(from, v.size()));
}

constexpr std::string_view kConstructorUsage =
    "usages:\n(constructor <name> (<input sort>*) <output sort>)\n"
    "(constructor <name> (<input sort>*) <output sort> :cost <cost>)\n"
    "(constructor <name> (<input sort>*) <output sort> :unextractable)";
constexpr std::string_view kFunctionUsage =
    "usages:\n(function <name> (<input sort>*) <output sort> :merge <expr>)\n"
    "(function <name> (<input sort>*) <output sort> :no-merge)";
constexpr std::string_view kSortUsage =
    "usages:\n(sort <name>)\n(sort <name> (<container sort> <argument sort>*))";

}  // namespace

// Requires a non-empty rest, which Builtins::run checks before calling: with fewer than two
// elements, rest[0] is read without a further test.
ParseResult<Command> Parser::parse_run_command(std::span<const Sexp> rest, const Span& span) {
  EngineSymbol ruleset;
  std::size_t options_from = 1;
  std::uint64_t count = 0;
  // The second element decides the form. In (run r 5) it is a number, so the first must be a name;
  // in (run 5 :until f) it is not, so the first must be the count. The error of a failed probe is
  // dropped. For (run 3 4) the complaint is therefore that 3 is no rule set name.
  if (rest.size() >= 2 && rest[1].expect_uint("number of iterations")) {
    TRY_ASSIGN(rs, rest[0].expect_atom("ruleset name"));
    TRY_ASSIGN(c, rest[1].expect_uint("number of iterations"));
    ruleset = rs;
    count = c;
    options_from = 2;
  } else {
    TRY_ASSIGN(c, rest[0].expect_uint("number of iterations"));
    count = c;
  }
  // Clamped by tail, though options_from never exceeds the size here: it is 2 only if two elements
  // exist, and 1 otherwise.
  TRY_ASSIGN(opts, parse_options(tail(rest, options_from)));
  RunConfig config{ruleset, std::nullopt};
  if (opts.size() == 1 && opts[0].key == ":until") {
    TRY_ASSIGN(facts, parse_facts(opts[0].values));
    config.until = std::move(facts);
  } else if (!opts.empty()) {
    return fail<Command>(span, "could not parse run options");
  }
  // (run r 5) becomes Repeat 5 over a Run of r. The Run is held directly, without the Sequence
  // that parse_schedule puts inside a repeat.
  Schedule run = Schedule::Run{span, std::move(config)};
  return Command(Command::RunScheduleCommand{
      Schedule(Schedule::Repeat{span, count, Box<Schedule>(std::move(run))})});
}

namespace {
// Copies the text into a string, because the error owns its message while callers pass views.
ParseResult<Command> usage(const Span& span, std::string_view text) {
  return fail<Command>(span, std::string(text));
}
}  // namespace

// The parsers of the built-in commands, one per head; `rest` holds the
// elements after the head and `span` is the whole command's.
struct Parser::Builtins {
  using Args = std::span<const Sexp>;

  static ParseResult<Command> set_option(Parser& p, Args rest, const Span& span) {
    if (rest.size() != 2) return usage(span, "usage: (set-option <name> <value>)");
    TRY_ASSIGN(name, rest[0].expect_atom("option name"));
    TRY_ASSIGN(value, p.parse_expr(rest[1]));
    return Command(Command::SetOptionCommand{name, std::move(value)});
  }

  // One argument declares a plain sort, two a container sort: (sort V (C A B)) names V and stores
  // C with the arguments A and B. These go through parse_exprs, so sort names among them arrive as
  // variables.
  static ParseResult<Command> sort(Parser& p, Args rest, const Span& span) {
    if (rest.size() == 1) {
      TRY_ASSIGN(name, rest[0].expect_atom("sort name"));
      return Command(Command::SortCommand{span, name, std::nullopt});
    }
    if (rest.size() == 2) {
      TRY_ASSIGN(decl, rest[1].expect_call("container sort declaration"));
      TRY_ASSIGN(name, rest[0].expect_atom("sort name"));
      TRY_ASSIGN(args, p.parse_exprs(decl.rest));
      return Command(Command::SortCommand{span, name, PresortApp{decl.head, std::move(args)}});
    }
    return usage(span, kSortUsage);
  }

  static ParseResult<Command> datatype(Parser& p, Args rest, const Span& span) {
    if (rest.empty()) return usage(span, "usage: (datatype <name> <variant>*)");
    TRY_ASSIGN(name, rest[0].expect_atom("sort name"));
    TRY_ASSIGN(variants,
               read_form_list(tail(rest, 1), [&p](const Sexp& s) { return p.parse_variant(s); }));
    return Command(Command::DatatypeCommand{span, name, std::move(variants)});
  }

  static ParseResult<Command> datatypes(Parser& p, Args rest, const Span& span) {
    TRY_ASSIGN(members,
               read_form_list(rest, [&p](const Sexp& s) { return p.parse_datatype_member(s); }));
    return Command(Command::MutualDatatypesCommand{span, std::move(members)});
  }

  static ParseResult<Command> constructor(Parser& p, Args rest, const Span& span) {
    if (rest.size() < 3) return usage(span, kConstructorUsage);
    // Options are read before the name and the schema, so when several parts are wrong the error
    // in the options is the one reported.
    TRY_ASSIGN(opts, parse_options(tail(rest, 3)));
    std::optional<std::uint64_t> cost;
    bool unextractable = false;
    // With at most one option, :cost and :unextractable exclude each other, and the loop below
    // runs once or not at all.
    if (opts.size() > 1) return usage(span, "could not parse constructor options");
    for (const auto& o : opts) {
      if (o.key == ":cost" && o.values.size() == 1) {
        TRY_ASSIGN(c, o.values[0].expect_uint("cost"));
        cost = c;
      } else if (o.key == ":unextractable" && o.values.empty()) {
        unextractable = true;
      } else {
        return usage(span, "could not parse constructor options");
      }
    }
    TRY_ASSIGN(name, rest[0].expect_atom("constructor name"));
    TRY_ASSIGN(schema, p.parse_schema(rest[1], rest[2]));
    return Command(Command::ConstructorCommand{span, name, std::move(schema), cost, unextractable});
  }

  static ParseResult<Command> relation(Parser&, Args rest, const Span& span) {
    if (rest.size() != 2) return usage(span, "usage: (relation <name> (<input sort>*))");
    TRY_ASSIGN(name, rest[0].expect_atom("relation name"));
    TRY_ASSIGN(items, rest[1].expect_list("input sorts"));
    TRY_ASSIGN(inputs, read_name_list(items, "input sort"));
    return Command(Command::RelationCommand{span, name, std::move(inputs)});
  }

  static ParseResult<Command> function(Parser& p, Args rest, const Span& span) {
    if (rest.size() < 3) return usage(span, kFunctionUsage);
    TRY_ASSIGN(name, rest[0].expect_atom("function name"));
    TRY_ASSIGN(schema, p.parse_schema(rest[1], rest[2]));
    TRY_ASSIGN(opts, parse_options(tail(rest, 3)));
    if (opts.empty()) return usage(span, "functions are required to specify merge behaviour");
    if (opts.size() != 1) return usage(span, "could not parse function options");
    // Stays empty for :no-merge. Since exactly one option is required above, an empty merge means
    // that :no-merge was written, not that the choice was left out.
    std::optional<SurfaceExpr> merge;
    if (opts[0].key == ":merge" && opts[0].values.size() == 1) {
      TRY_ASSIGN(m, p.parse_expr(opts[0].values[0]));
      merge = std::move(m);
    } else if (!(opts[0].key == ":no-merge" && opts[0].values.empty())) {
      return usage(span, "could not parse function options");
    }
    return Command(Command::FunctionCommand{span, name, std::move(schema), std::move(merge)});
  }

  static ParseResult<Command> ruleset(Parser&, Args rest, const Span& span) {
    if (rest.size() != 1) return usage(span, "usage: (ruleset <name>)");
    TRY_ASSIGN(name, rest[0].expect_atom("ruleset name"));
    return Command(Command::RulesetCommand{name});
  }

  static ParseResult<Command> combined_ruleset(Parser&, Args rest, const Span& span) {
    if (rest.empty()) {
      return usage(span, "usage: (unstable-combined-ruleset <name> <child ruleset>*)");
    }
    TRY_ASSIGN(name, rest[0].expect_atom("combined ruleset name"));
    TRY_ASSIGN(subs, read_name_list(tail(rest, 1), "subruleset name"));
    return Command(Command::CombinedRulesetCommand{name, std::move(subs)});
  }

  static ParseResult<Command> rule(Parser& p, Args rest, const Span& span) {
    if (rest.size() < 2) return usage(span, "usage: (rule (<fact>*) (<action>*) <option>*)");
    TRY_ASSIGN(body_items, rest[0].expect_list("rule query"));
    TRY_ASSIGN(body, p.parse_facts(body_items));
    TRY_ASSIGN(head_items, rest[1].expect_list("rule actions"));
    TRY_ASSIGN(actions, p.parse_actions(head_items));
    TRY_ASSIGN(opts, parse_options(tail(rest, 2)));
    EngineSymbol ruleset;
    EngineSymbol name;
    // Options may come in any order, and each overwrites its variable, so a later value replaces
    // an earlier one. Without an option the symbol stays default-constructed.
    for (const auto& o : opts) {
      if (o.key == ":ruleset" && o.values.size() == 1) {
        TRY_ASSIGN(rs, o.values[0].expect_atom("ruleset name"));
        ruleset = rs;
      } else if (o.key == ":name" && o.values.size() == 1) {
        // The rule's name is a string literal, unlike the rule set's, which is an atom: :name "my
        // rule" :ruleset r.
        TRY_ASSIGN(nm, o.values[0].expect_string("rule name"));
        name = EngineSymbol(nm);
      } else {
        return usage(span, "could not parse rule option");
      }
    }
    // Rule takes the actions before the body, the reverse of the order in the source.
    return Command(
        Command::RuleCommand{name, ruleset, Rule{span, std::move(actions), std::move(body)}});
  }

  // rewrite and birewrite; only a one-way rewrite may subsume.
  template <bool Bi>
  static ParseResult<Command> rewrite(Parser& p, Args rest, const Span& span) {
    if (rest.size() < 2) {
      return usage(span, Bi ? "usage: (birewrite <expr> <expr> <option>*)"
                            : "usage: (rewrite <expr> <expr> <option>*)");
    }
    const std::string_view bad =
        Bi ? "could not parse birewrite options" : "could not parse rewrite options";
    TRY_ASSIGN(lhs, p.parse_expr(rest[0]));
    TRY_ASSIGN(rhs, p.parse_expr(rest[1]));
    TRY_ASSIGN(opts, parse_options(tail(rest, 2)));
    EngineSymbol ruleset;
    std::vector<Fact> conditions;
    bool subsume = false;
    for (const auto& o : opts) {
      if (o.key == ":ruleset" && o.values.size() == 1) {
        TRY_ASSIGN(rs, o.values[0].expect_atom("ruleset name"));
        ruleset = rs;
      } else if (o.key == ":when" && o.values.size() == 1) {
        // Unlike the until condition of a run, :when takes one list that holds the facts: :when
        // ((= a b) (p a)) is a single value with two conditions.
        TRY_ASSIGN(items, o.values[0].expect_list("rewrite conditions"));
        TRY_ASSIGN(facts, p.parse_facts(items));
        // Assigned, not appended: the facts of a later :when would replace those of an earlier
        // one.
        conditions = std::move(facts);
      } else if (!Bi && o.key == ":subsume" && o.values.empty()) {
        subsume = true;
      } else {
        return usage(span, bad);
      }
    }
    Rewrite rw{span, std::move(lhs), std::move(rhs), std::move(conditions)};
    if (Bi) return Command(Command::BirewriteCommand{ruleset, std::move(rw)});
    return Command(Command::RewriteCommand{ruleset, std::move(rw), subsume});
  }

  static ParseResult<Command> run(Parser& p, Args rest, const Span& span) {
    if (rest.empty()) return usage(span, "usage: (run <ruleset>? <uint> <:until (<fact>*)>?)");
    return p.parse_run_command(rest, span);
  }

  // The schedules are wrapped in one Sequence even when there is only one, or none.
  static ParseResult<Command> run_schedule(Parser& p, Args rest, const Span& span) {
    TRY_ASSIGN(items, p.parse_schedules(rest));
    return Command(
        Command::RunScheduleCommand{Schedule(Schedule::Sequence{span, std::move(items)})});
  }

  static ParseResult<Command> print_stats(Parser&, Args rest, const Span& span) {
    if (!rest.empty()) return usage(span, "usage: (print-stats)");
    return Command(Command::PrintStatsCommand{});
  }

  // The source gives the schedule first, while SimplifyCommand takes the expression first.
  static ParseResult<Command> simplify(Parser& p, Args rest, const Span& span) {
    if (rest.size() != 2) return usage(span, "usage: (simplify <schedule> <expr>)");
    TRY_ASSIGN(schedule, p.parse_schedule(rest[0]));
    TRY_ASSIGN(e, p.parse_expr(rest[1]));
    return Command(Command::SimplifyCommand{span, std::move(e), std::move(schedule)});
  }

  static ParseResult<Command> query_extract(Parser& p, Args rest, const Span& span) {
    if (rest.empty()) return usage(span, "usage: (query-extract <:variants <uint>>? <expr>)");
    // Here the options precede the expression, so everything but the last element is read as
    // options: in (query-extract :variants 3 e) they are :variants 3, and e is taken from
    // rest.back(). The empty case is refused above, which keeps size() - 1 from wrapping around.
    TRY_ASSIGN(opts, parse_options(rest.first(rest.size() - 1)));
    // Stays 0 when the option is absent, the same default that extract uses.
    std::uint64_t variants = 0;
    if (opts.size() > 1) return usage(span, "could not parse query-extract options");
    for (const auto& o : opts) {
      if (o.key == ":variants" && o.values.size() == 1) {
        TRY_ASSIGN(v, o.values[0].expect_uint("number of variants"));
        variants = v;
      } else {
        return usage(span, "could not parse query-extract options");
      }
    }
    TRY_ASSIGN(e, p.parse_expr(rest.back()));
    return Command(Command::QueryExtractCommand{span, variants, std::move(e)});
  }

  static ParseResult<Command> check(Parser& p, Args rest, const Span& span) {
    TRY_ASSIGN(facts, p.parse_facts(rest));
    return Command(Command::CheckCommand{span, std::move(facts)});
  }

  static ParseResult<Command> print_function(Parser&, Args rest, const Span& span) {
    if (rest.size() != 2) {
      return usage(span, "usage: (print-function <table name> <number of rows>)");
    }
    TRY_ASSIGN(name, rest[0].expect_atom("table name"));
    TRY_ASSIGN(rows, rest[1].expect_uint("number of rows to print"));
    return Command(Command::PrintFunctionCommand{span, name, rows});
  }

  static ParseResult<Command> print_size(Parser&, Args rest, const Span& span) {
    if (rest.size() > 1) return usage(span, "usage: (print-size <table name>?)");
    // Left empty for a bare (print-size), which is distinct from naming a table.
    std::optional<EngineSymbol> name;
    if (rest.size() == 1) {
      TRY_ASSIGN(nm, rest[0].expect_atom("table name"));
      name = nm;
    }
    return Command(Command::PrintSizeCommand{span, name});
  }

  static ParseResult<Command> input(Parser&, Args rest, const Span& span) {
    if (rest.size() != 2) return usage(span, "usage: (input <table name> \"<file name>\")");
    TRY_ASSIGN(name, rest[0].expect_atom("table name"));
    TRY_ASSIGN(file, rest[1].expect_string("file name"));
    return Command(Command::InputCommand{span, name, std::move(file)});
  }

  static ParseResult<Command> output(Parser& p, Args rest, const Span& span) {
    if (rest.empty()) return usage(span, "usage: (output <file name> <expr>+)");
    TRY_ASSIGN(file, rest[0].expect_string("file name"));
    TRY_ASSIGN(exprs, p.parse_exprs(tail(rest, 1)));
    return Command(Command::OutputCommand{span, std::move(file), std::move(exprs)});
  }

  // push and pop: an optional count, 1 when absent.
  template <bool Push>
  static ParseResult<Command> push_pop(Parser&, Args rest, const Span& span) {
    if (rest.size() > 1) {
      return usage(span, Push ? "usage: (push <uint>?)" : "usage: (pop <uint>?)");
    }
    std::uint64_t count = 1;
    if (rest.size() == 1) {
      TRY_ASSIGN(c,
                 rest[0].expect_uint(Push ? "number of times to push" : "number of times to pop"));
      count = c;
    }
    if (Push) return Command(Command::PushCommand{count});
    return Command(Command::PopCommand{span, count});
  }

  static ParseResult<Command> fail_command(Parser& p, Args rest, const Span& span) {
    if (rest.size() != 1) return usage(span, "usage: (fail <command>)");
    // A fail holds a command, which may be another fail, so parse_command recurses here and the
    // limit bounds the stack it uses. The outermost fail sees a depth of 0, so exactly
    // kMaxFailDepth levels are accepted and the next one is refused.
    if (p.fail_depth_ >= kMaxFailDepth) {
      return usage(span, fmt::format("fail nested deeper than {} levels", kMaxFailDepth));
    }
    ++p.fail_depth_;
    // Written out instead of using TRY_ASSIGN, whose early return would skip the decrement. The
    // depth would then stay raised after an error and count against later commands parsed with the
    // same Parser.
    auto inner_result = p.parse_command(rest[0]);
    --p.fail_depth_;
    if (!inner_result) return std::unexpected(std::move(inner_result.error()));
    auto inner = std::move(*inner_result);
    // Only a macro could yield other than one command; fail wraps exactly one.
    if (inner.size() != 1) return usage(span, "usage: (fail <command>)");
    return Command(Command::FailCommand{span, Box<Command>(std::move(inner.front()))});
  }

  // Records the file name only; the file is not opened while parsing.
  static ParseResult<Command> include(Parser&, Args rest, const Span& span) {
    if (rest.size() != 1) return usage(span, "usage: (include <file name>)");
    TRY_ASSIGN(file, rest[0].expect_string("file name"));
    return Command(Command::IncludeCommand{span, std::move(file)});
  }

  using Handler = ParseResult<Command> (*)(Parser&, Args, const Span&);
  struct Entry {
    std::string_view head;
    Handler parse;
  };
  // Searched from the top, so heads must be unique: a second entry with the same head would not be
  // reached. A new built-in command needs a function with the Handler signature and an entry here;
  // a command macro of the same name still takes precedence.
  static constexpr Entry kTable[] = {
      {"set-option", &set_option},
      {"sort", &sort},
      {"datatype", &datatype},
      {"datatype*", &datatypes},
      {"constructor", &constructor},
      {"relation", &relation},
      {"function", &function},
      {"ruleset", &ruleset},
      {"unstable-combined-ruleset", &combined_ruleset},
      {"rule", &rule},
      {"rewrite", &rewrite<false>},
      {"birewrite", &rewrite<true>},
      {"run", &run},
      {"run-schedule", &run_schedule},
      {"print-stats", &print_stats},
      {"simplify", &simplify},
      {"query-extract", &query_extract},
      {"check", &check},
      {"print-function", &print_function},
      {"print-size", &print_size},
      {"input", &input},
      {"output", &output},
      {"push", &push_pop<true>},
      {"pop", &push_pop<false>},
      {"fail", &fail_command},
      {"include", &include},
  };
};

ParseResult<Command> Parser::parse_builtin_command(EngineSymbol head, std::span<const Sexp> rest,
                                                   const Span& span, bool& matched) {
  for (const Builtins::Entry& e : Builtins::kTable) {
    if (e.head == head.str()) {
      // Set before the handler runs, so that a handler's error still counts as a match and
      // parse_command reports it.
      matched = true;
      return e.parse(*this, rest, span);
    }
  }
  matched = false;
  // The result must hold something, so this error with an empty message fills it. Callers have to
  // look at matched first and drop the error when it is false.
  return fail<Command>(span, "");
}

}  // namespace trellune
