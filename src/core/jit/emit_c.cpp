/*
 * Turns an expression DAG into the text of a C function over math.h, returning one double or
 * filling an output array. Both entry points build a Context, count how often each node is used,
 * then write the roots recursively. The recursion returns C text for each node; a text that is
 * long or shared goes into the Context's statement list as a temporary, and its name is used from
 * then on. The use counts must therefore be complete before the first node is written. The first
 * node that cannot be written ends the whole emission with a CEmitError, and no partial source is
 * returned.
 */
#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/jit/emit.hpp"
#include "core/jit/sampler.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/fault.hpp"
#include "core/kernel/post_order.hpp"
#include "core/kernel/visit.hpp"

namespace vortanix::jit {

// What `text` holds depends on the kind: a function name, a description of the node, or a symbol
// name. Each message is phrased around that.
std::string CEmitError::message() const {
  switch (kind) {
    case Kind::UnsupportedFunction:
      return fmt::format("function '{}' has no C math.h equivalent", text);
    case Kind::UnsupportedNode:
      return fmt::format("expression node not supported in C emission: {}", text);
    case Kind::UnlistedSymbol:
      // Leaves the switch for the return below it, so the function has a return on its last path
      // without a default case.
      break;
  }
  return fmt::format("symbol '{}' is not listed in the vars/var_names parameter", text);
}

// Compares against a fixed list that covers the C23 spellings (bool, nullptr, typeof), the older
// underscore forms and asm. The match is case-sensitive and exact.
bool is_c_keyword(std::string_view name) {
  // The array size must equal the number of entries. With too few entries the rest would be empty
  // views, and the empty name would then count as a keyword.
  static constexpr std::array<std::string_view, 60> kKeywords = {"alignas",
                                                                 "alignof",
                                                                 "auto",
                                                                 "bool",
                                                                 "break",
                                                                 "case",
                                                                 "char",
                                                                 "const",
                                                                 "constexpr",
                                                                 "continue",
                                                                 "default",
                                                                 "do",
                                                                 "double",
                                                                 "else",
                                                                 "enum",
                                                                 "extern",
                                                                 "false",
                                                                 "float",
                                                                 "for",
                                                                 "goto",
                                                                 "if",
                                                                 "inline",
                                                                 "int",
                                                                 "long",
                                                                 "nullptr",
                                                                 "register",
                                                                 "restrict",
                                                                 "return",
                                                                 "short",
                                                                 "signed",
                                                                 "sizeof",
                                                                 "static",
                                                                 "static_assert",
                                                                 "struct",
                                                                 "switch",
                                                                 "thread_local",
                                                                 "true",
                                                                 "typedef",
                                                                 "typeof",
                                                                 "typeof_unqual",
                                                                 "union",
                                                                 "unsigned",
                                                                 "void",
                                                                 "volatile",
                                                                 "while",
                                                                 "_Alignas",
                                                                 "_Alignof",
                                                                 "_Atomic",
                                                                 "_BitInt",
                                                                 "_Bool",
                                                                 "_Complex",
                                                                 "_Decimal128",
                                                                 "_Decimal32",
                                                                 "_Decimal64",
                                                                 "_Generic",
                                                                 "_Imaginary",
                                                                 "_Noreturn",
                                                                 "_Static_assert",
                                                                 "_Thread_local",
                                                                 "asm"};
  for (std::string_view k : kKeywords)
    if (k == name) return true;
  return false;
}

// Accepts ASCII letters, digits and underscore only, by explicit ranges, so the answer does not
// depend on the locale. "x_1" passes; "1x", "a-b", "double" and the empty name do not.
bool is_c_identifier(std::string_view name) {
  // Must come first, because name[0] is read below.
  if (name.empty()) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  // The first character is tested apart from the loop because a digit is allowed everywhere but
  // there.
  if (!alpha(name[0])) return false;
  for (char c : name)
    if (!alpha(c) && !(c >= '0' && c <= '9')) return false;
  return !is_c_keyword(name);
}

// Takes the shortest round-trip digits in scientific form and only moves the decimal point, so the
// text still reads back to the same double.
std::string c_number(double x) {
  if (std::isnan(x)) return "NAN";
  if (std::isinf(x)) return x > 0 ? "INFINITY" : "-INFINITY";
  // Zero has no useful exponent to lay out, and the sign is kept because -0.0 and 0.0 behave
  // differently, for instance under division.
  if (x == 0.0) return std::signbit(x) ? "-0.0" : "0.0";
  // The longest shortest-form double in scientific notation has 24 characters, so the conversion
  // cannot run out of room and its error code is not looked at.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  const std::size_t e_at = sci.find('e');
  std::string_view mant = sci.substr(0, e_at);
  // to_chars writes the exponent with a sign and at least two digits, such as "e+03". Going
  // through an int drops the plus sign and the leading zero.
  const int exp10 = std::stoi(std::string(sci.substr(e_at + 1)));
  const bool neg = mant.front() == '-';
  if (neg) mant.remove_prefix(1);
  std::string digits;
  // Digits without the point: 1234.5 arrives as "1.2345e+03" and gives "12345" with exp10 = 3.
  for (char c : mant)
    if (c != '.') digits.push_back(c);
  std::string out = neg ? "-" : "";
  const double mag = std::fabs(x);
  if (mag >= 1e-4 && mag < 1e16) {
    if (exp10 >= 0) {
      // The number of digits before the point. For 1234.5 it is 4, which splits "12345" into
      // "1234" and "5".
      const auto int_len = static_cast<std::size_t>(exp10) + 1;
      if (digits.size() <= int_len) {
        // All digits lie before the point, so zeros fill the gap: 1500 has digits "15" and int_len
        // 4, which gives "1500.0". The ".0" keeps the constant a double in C.
        out += digits + std::string(int_len - digits.size(), '0') + ".0";
      } else {
        out += digits.substr(0, int_len) + "." + digits.substr(int_len);
      }
    } else {
      // Below 1 the exponent is negative, and -exp10 - 1 zeros follow the point: 0.00015 has
      // digits "15" and exp10 = -4, so three zeros give "0.00015".
      out += "0." + std::string(static_cast<std::size_t>(-exp10 - 1), '0') + digits;
    }
    return out;
  }
  out += digits.substr(0, 1);
  if (digits.size() > 1) out += "." + digits.substr(1);
  // The exponent alone makes this a floating constant in C, so a single digit needs no point: 1e16
  // becomes "1e16".
  return out + "e" + std::to_string(exp10);
}

namespace {

// The state of one emission, shared by all the write functions. It refers to the pool, which must
// outlive it. `memo` maps a written node to its text or to the name of its temporary, `statements`
// holds the temporaries' declarations in the order they must appear, and `counter` numbers them.
struct Context {
  const ExprPool& pool;
  std::unordered_map<ExprId, std::string> vars;
  std::unordered_map<ExprId, std::string> memo;
  std::vector<std::string> statements;
  unsigned counter = 0;
  // How many parents below the roots name each node: a long text used more
  // than once becomes a temporary even when parenthesised, so the source
  // follows the DAG (an e <- e*e + x chain stays linear in its node count).
  std::unordered_map<ExprId, unsigned> uses{};
  // Nodes written so far; it only spaces out the budget polls.
  std::size_t written = 0;
};

// Walks the DAG with an explicit stack and counts each mention of a node, so a parent that lists a
// child twice counts twice. Being a root counts as one use too: a node that is one output and also
// part of another has at least two.
void count_uses(Context& cx, std::span<const ExprId> roots) {
  std::vector<ExprId> stack(roots.begin(), roots.end()), kids;
  for (ExprId r : roots) ++cx.uses[r];
  std::unordered_map<ExprId, bool> seen;
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    // The same root may be listed twice and so be on the stack twice; its children must still be
    // counted once.
    if (!seen.emplace(id, true).second) continue;
    if (seen.size() % walk::kPollEvery == 0) budget::poll();
    kids.clear();
    expr::append_all_children(cx.pool, id, kids);
    for (ExprId k : kids) {
      // Only the first mention pushes a child. Roots were counted beforehand, so a root met again
      // as a child is not pushed a second time: it is on the stack or done already.
      if (++cx.uses[k] == 1) stack.push_back(k);
    }
  }
}

using Text = std::expected<std::string, CEmitError>;

CEmitError unsupported_node(std::string text) {
  return {CEmitError::Kind::UnsupportedNode, std::move(text)};
}

// Long call texts become temporaries, so a shared node is computed once and
// lines stay readable. Parenthesised texts (sums, products, ternaries) never do.
bool wants_temporary(const std::string& t) {
  // "pow(sin(alpha), cos(beta))" has 26 characters and qualifies, while "sin(x)" is too short to
  // gain from a name.
  if (t.size() < 25 || t.front() == '(') return false;
  for (unsigned char c : t) {
    const bool alnum =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
    // A character outside names and numbers shows that the text computes something. A long literal
    // contains none, and giving it a name would save no work.
    if (!alnum && c != '-' && c != '.' && c != '_') return true;
  }
  return false;
}

// Declared ahead because the writers below and write_expr call each other.
Text write_expr(Context& cx, ExprId id);

// Writes a predicate as a C truth value. Only the operands of relations go through write_expr, so
// they share its memo and temporaries; the condition text itself is built anew each time.
Text write_condition(Context& cx, ExprId id) {
  const auto pv = cx.pool.predicate_view(id);
  if (!pv)
    return std::unexpected(unsupported_node("expected a Predicate node in condition position"));
  auto relation = [&](const char* op) -> Text {
    if (pv->args.size() < 2) internal_fault("C emission: relation with fewer than two arguments");
    auto a = write_expr(cx, pv->args[0]);
    if (!a) return a;
    auto b = write_expr(cx, pv->args[1]);
    if (!b) return b;
    return fmt::format("({}) {} ({})", *a, op, *b);
  };
  auto connective = [&](const char* op) -> Text {
    std::vector<std::string> parts;
    for (ExprId a : pv->args) {
      auto t = write_condition(cx, a);
      if (!t) return t;
      parts.push_back(std::move(*t));
    }
    // Relations bind tighter than && and ||, so the parts need no parentheses of their own; the
    // outer pair keeps a nested group together. x < y and z = 0 give "((x) < (y) && (z) ==
    // (0.0))".
    return fmt::format("({})", fmt::join(parts, op));
  };
  switch (pv->kind) {
    case PredicateKind::Lt:
      return relation("<");
    case PredicateKind::Le:
      return relation("<=");
    case PredicateKind::Gt:
      return relation(">");
    case PredicateKind::Ge:
      return relation(">=");
    case PredicateKind::Eq:
      return relation("==");
    case PredicateKind::Ne:
      return relation("!=");
    case PredicateKind::And:
      return connective(" && ");
    case PredicateKind::Or:
      return connective(" || ");
    case PredicateKind::Not: {
      if (pv->args.empty()) internal_fault("C emission: Not without an argument");
      auto t = write_condition(cx, pv->args[0]);
      if (!t) return t;
      return fmt::format("!({})", *t);
    }
    case PredicateKind::True:
      return "1";
    case PredicateKind::False:
      return "0";
  }
  // Reached only when the kind is none of the enumerators handled above.
  return std::unexpected(unsupported_node("expected a Predicate node in condition position"));
}

// Joins the operands in their stored order. The outer parentheses keep the grouping wherever the
// text is inserted: the product of x + y and z becomes "((x + y) * z)".
Text write_list(Context& cx, std::span<const ExprId> ops, const char* sep) {
  std::vector<std::string> parts;
  for (ExprId op : ops) {
    auto t = write_expr(cx, op);
    if (!t) return t;
    parts.push_back(std::move(*t));
  }
  return fmt::format("({})", fmt::join(parts, sep));
}

// Small integer exponents become plain arithmetic, and everything else calls pow. Both operands
// are written first, so a base that cannot be written is an error even under exponent 0, where its
// text is not used.
Text write_pow(Context& cx, ExprId base, ExprId exp) {
  auto b = write_expr(cx, base);
  if (!b) return b;
  auto e = write_expr(cx, exp);
  if (!e) return e;
  // Exponents beyond 64 bits skip the switch and go to pow, as do those that are not integers.
  if (const BigInt* n = cx.pool.integer_view(exp); n != nullptr && n->fits_i64()) {
    switch (n->to_i64()) {
      case 0:
        return "1.0";
      case 1:
        return *b;
      case 2:
        return fmt::format("({} * {})", *b, *b);
      case 3:
        return fmt::format("({} * {} * {})", *b, *b, *b);
      case -1:
        return fmt::format("(1.0 / {})", *b);
      default:
        break;
    }
  }
  return fmt::format("pow({}, {})", *b, *e);
}

// Maps a function to its math.h name by name and argument count together, so a known name with the
// wrong number of arguments is unsupported. Arguments are written first, and an error in one of
// them is reported ahead of one about the function itself.
Text write_func(Context& cx, view::Func f) {
  std::vector<std::string> args;
  for (ExprId a : f.args) {
    auto t = write_expr(cx, a);
    if (!t) return t;
    args.push_back(std::move(*t));
  }
  const std::string_view name = f.head.name();
  if (args.size() == 2) {
    for (auto [from, to] :
         {std::pair{"pow", "pow"}, {"min", "fmin"}, {"max", "fmax"}, {"atan2", "atan2"}})
      if (name == from) return fmt::format("{}({}, {})", to, args[0], args[1]);
  }
  if (args.size() == 1) {
    static constexpr std::string_view kSame[] = {
        "sin",  "cos", "tan",  "exp",   "log",  "sqrt",  "asin", "acos", "atan",  "sinh", "cosh",
        "tanh", "erf", "erfc", "floor", "ceil", "round", "cbrt", "log2", "log10", "exp2", "tgamma"};
    for (std::string_view s : kSame)
      if (name == s) return fmt::format("{}({})", name, args[0]);
    if (name == "abs") return fmt::format("fabs({})", args[0]);
    if (name == "gamma") return fmt::format("tgamma({})", args[0]);
    if (name == "sign")
      return fmt::format("(({0}) > 0.0 ? 1.0 : (({0}) < 0.0 ? -1.0 : 0.0))", args[0]);
  }
  return std::unexpected(CEmitError{CEmitError::Kind::UnsupportedFunction, std::string(name)});
}

// Nests ternaries from the inside out, starting with the default. Temporaries needed by a branch
// value go into the statement list, so they are computed ahead of the ternary whichever branch is
// taken.
Text write_piecewise(Context& cx, view::Piecewise pw) {
  auto acc = write_expr(cx, pw.default_value);
  if (!acc) return acc;
  // Backwards, so that the first branch ends up outermost and is tested first: branches (c1, v1),
  // (c2, v2) and default d give "((c1) ? (v1) : (((c2) ? (v2) : (d))))".
  for (auto it = pw.branches.rbegin(); it != pw.branches.rend(); ++it) {
    auto c = write_condition(cx, it->first);
    if (!c) return c;
    auto v = write_expr(cx, it->second);
    if (!v) return v;
    acc = fmt::format("(({}) ? ({}) : ({}))", *c, *v, *acc);
  }
  return acc;
}

Text write_node(Context& cx, ExprId id) {
  const ExprPool& pool = cx.pool;
  const auto number = [&](const auto&) -> Text {
    return c_number(sampler::number_to_double(pool, id));
  };
  return visit(
      pool, id,
      [](const view::Symbol& s) -> Text {
        // write_expr looks the listed variables up before it comes here, so a symbol that arrives
        // has no parameter name.
        return std::unexpected(CEmitError{CEmitError::Kind::UnlistedSymbol, std::string(s.name)});
      },
      [](const view::Integer& n) -> Text { return n.value.to_string() + ".0"; },
      [&](const view::Rational& q) { return number(q); },
      [&](const view::Float& f) { return number(f); },
      [&](const view::Add& a) { return write_list(cx, a.terms, " + "); },
      [&](const view::Mul& m) { return write_list(cx, m.factors, " * "); },
      [&](const view::Pow& p) { return write_pow(cx, p.base, p.exp); },
      [&](const view::Func& f) { return write_func(cx, f); },
      [&](const view::Piecewise& pw) { return write_piecewise(cx, pw); },
      [&](const auto&) -> Text {
        // The node kinds not named above are refused with their debug text.
        return std::unexpected(unsupported_node(display::debug(pool, id)));
      });
}

// Returns the text to use for a node wherever it occurs. Children are written inside write_node,
// before this node's own statement is added, so each temporary is declared ahead of those that
// read it.
Text write_expr(Context& cx, ExprId id) {
  if (const auto it = cx.memo.find(id); it != cx.memo.end()) return it->second;
  // The lookup goes by node id, so a listed compound expression is replaced whole by its name and
  // nothing below it is written.
  if (const auto it = cx.vars.find(id); it != cx.vars.end()) return it->second;
  if (++cx.written % walk::kPollEvery == 0) budget::poll();
  auto t = write_node(cx, id);
  if (!t) return t;
  const auto u = cx.uses.find(id);
  // "(sin(x) + cos(y) + exp(z))" has 26 characters: with two uses it becomes "double _t0 = ...;"
  // and both places read _t0, while with one use it stays in place.
  const bool shared = u != cx.uses.end() && u->second > 1 && t->size() >= 25;
  if (shared || wants_temporary(*t)) {
    std::string name = fmt::format("_t{}", cx.counter++);
    cx.statements.push_back(fmt::format("    double {} = {};", name, *t));
    t = name;
  }
  // After the replacement, so that later uses get the temporary's name and not the text again.
  cx.memo.emplace(id, *t);
  return t;
}

// Pairs each variable with the name at the same position; differing lengths are an internal fault
// and not a CEmitError.
Context make_context(const ExprPool& pool, std::span<const ExprId> vars,
                     std::span<const std::string> names) {
  if (vars.size() != names.size()) internal_fault("vars and var_names must have the same length");
  // Positional initialisation in the order of Context's members: a member added or moved there
  // must be matched here.
  Context cx{pool, {}, {}, {}, 0, {}, 0};
  for (std::size_t i = 0; i < vars.size(); ++i) cx.vars.insert_or_assign(vars[i], names[i]);
  return cx;
}

std::vector<std::string> params_of(std::span<const std::string> names) {
  std::vector<std::string> out;
  for (const auto& n : names) out.push_back("double " + n);
  return out;
}

}  // namespace

std::expected<std::string, CEmitError> emit_c_expr(const ExprPool& pool, ExprId expr,
                                                   std::span<const ExprId> vars,
                                                   std::span<const std::string> names,
                                                   std::string_view fn_name) {
  Context cx = make_context(pool, vars, names);
  // A single root is passed as a span of length one.
  count_uses(cx, std::span<const ExprId>(&expr, 1));
  auto body = write_expr(cx, expr);
  if (!body) return body;
  std::string block;
  if (!cx.statements.empty()) block = fmt::format("{}\n", fmt::join(cx.statements, "\n"));
  block += fmt::format("    return {};\n", *body);
  return fmt::format("double {}({}) {{\n{}}}\n", fn_name, fmt::join(params_of(names), ", "), block);
}

// One Context serves all the outputs, so a subexpression they share is computed once.
std::expected<std::string, CEmitError> emit_c_vec(const ExprPool& pool,
                                                  std::span<const ExprId> exprs,
                                                  std::span<const ExprId> vars,
                                                  std::span<const std::string> names,
                                                  std::string_view fn_name) {
  Context cx = make_context(pool, vars, names);
  // Counting over all roots together lets a node used once in each of two outputs count as shared.
  count_uses(cx, exprs);
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < exprs.size(); ++i) {
    auto t = write_expr(cx, exprs[i]);
    if (!t) return t;
    // Kept apart from the temporaries, because writing a later output may still add some; the
    // block places all temporaries ahead of the first assignment.
    lines.push_back(fmt::format("    out[{}] = {};", i, *t));
  }
  std::string block;
  if (!cx.statements.empty()) block = fmt::format("{}\n", fmt::join(cx.statements, "\n"));
  block += fmt::format("{}\n", fmt::join(lines, "\n"));
  std::vector<std::string> params = params_of(names);
  // The output array comes after the inputs in the parameter list.
  params.emplace_back("double *out");
  return fmt::format("void {}({}) {{\n{}}}\n", fn_name, fmt::join(params, ", "), block);
}

}  // namespace vortanix::jit
