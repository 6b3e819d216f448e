/*
 * Turns infix text into a single pool node. `parse` tokenizes the text, gathers tokens, pool and
 * name table in a ParserState and starts parse_expr_bp, which reads one operand through parse_atom
 * and then joins operators to it as far as the minimum binding power allows. parse_atom calls back
 * into parse_expr_bp for signs, parentheses and, through `call`, arguments, so nested text means
 * nested calls. They share the cursor st.position, which only `take` moves. The first failure is
 * returned straight up, without rewinding the cursor.
 */
#include "core/parse/parse.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "core/kernel/stack_guard.hpp"

namespace vortanix::parse {

namespace {

// Names are compared byte for byte, so case counts: "Ei" is a function, "ei" is not. Names that
// `call` rewrites, such as "sec" and "cbrt", must be listed too, since this table is checked
// before the rewriting.
constexpr std::string_view kKnown[] = {
    "sin",       "cos",       "tan",       "sinh",       "cosh",     "tanh",      "asin",
    "acos",      "atan",      "asinh",     "acosh",      "atanh",    "atan2",     "exp",
    "log",       "sqrt",      "abs",       "sign",       "floor",    "ceil",      "round",
    "erf",       "erfc",      "gamma",     "lambert_w",  "digamma",  "bessel_j0", "bessel_j1",
    "EllipticK", "EllipticE", "EllipticF", "EllipticPi", "Ei",       "li",        "Si",
    "Ci",        "Shi",       "Chi",       "fresnels",   "fresnelc", "dilog",     "trigamma",
    "sec",       "csc",       "cot",       "sech",       "csch",     "coth",      "cbrt"};
static_assert(std::size(kKnown) == 49);

using Result = std::expected<ExprId, ExprParseError>;

ExprParseError error(std::uint8_t kind, std::string text, std::size_t start, std::size_t end) {
  return ExprParseError{kind, std::move(text), {{start, end}}};
}

ExprParseError at_token(std::uint8_t kind, std::string text, const Token& t) {
  return error(kind, std::move(text), t.start, t.start + 1);
}

const Token& current(const ParserState& st) { return st.tokens[st.position]; }

// The current token, then moves past it; Eof is never passed.
const Token& take(ParserState& st) {
  const Token& t = st.tokens[st.position];
  // Staying on Eof keeps `current` in bounds however often a caller takes at the end of the text.
  if (t.kind != TokenKind::Eof) ++st.position;
  return t;
}

// A literal beyond the double range reads as infinity when its magnitude is
// large and as zero when it is small: the side is that of the decimal
// exponent of its first significant digit.
double out_of_range_value(std::string_view text) {
  const std::size_t marker = text.find_first_of("eE");
  const std::string_view mantissa = text.substr(0, marker);
  long long exp = 0;
  if (marker != std::string_view::npos) {
    std::string_view e = text.substr(marker + 1);
    const bool negative = !e.empty() && e.front() == '-';
    // from_chars does not accept a leading plus, so the sign is removed here and applied once the
    // digits are read.
    if (!e.empty() && (e.front() == '+' || e.front() == '-')) e.remove_prefix(1);
    if (std::from_chars(e.data(), e.data() + e.size(), exp).ec != std::errc{})
      exp = std::numeric_limits<long long>::max() / 2;  // more digits than any double needs
    if (negative) exp = -exp;
  }
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return 0.0;
  // `lead` places the first significant digit: 1 for "1", -2 for "0.001". So "1e400" gives 400 + 1
  // > 0 and infinity, while "0.001e-400" gives -400 - 2 and zero.
  const long long lead = first < point ? static_cast<long long>(point - first)
                                       : -static_cast<long long>(first - point - 1);
  return exp + lead > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

// A point or an exponent marker makes a float node: "2.0" is a float, "2" an integer. The token
// holds no sign, so "9223372036854775808" is out of range even after a minus.
Result number(ParserState& st, const Token& t) {
  const std::string_view s = t.text;
  const char* end = s.data() + s.size();
  const std::size_t stop = t.start + s.size();
  if (s.find_first_of(".eE") != std::string_view::npos) {
    double v = 0.0;
    const auto r = std::from_chars(s.data(), end, v, std::chars_format::general);
    if (r.ptr != end || (r.ec != std::errc{} && r.ec != std::errc::result_out_of_range))
      return std::unexpected(
          error(1, fmt::format("malformed number literal: {}", s), t.start, stop));
    // from_chars leaves `v` unmodified when the value is out of range, so without this step a huge
    // literal would read as 0.0.
    if (r.ec == std::errc::result_out_of_range) v = out_of_range_value(s);
    return st.pool.float_(v, 53);
  }
  std::int64_t v = 0;
  const auto r = std::from_chars(s.data(), end, v);
  if (r.ptr != end || r.ec != std::errc{})
    return std::unexpected(
        error(1, fmt::format("integer literal out of range: {}", s), t.start, stop));
  return st.pool.integer_i64(v);
}

// The node of -v for a number node, else nothing.
std::optional<ExprId> negated_number(const ExprPool& pool, ExprId v) {
  if (const BigInt* n = pool.integer_view(v)) return pool.integer_big(-*n);
  if (const BigRat* q = pool.rational_view(v)) return pool.rational_big(-q->num(), q->den());
  return std::nullopt;
}

// Entered with the name taken and LParen as the current token. The name is checked before the
// arguments are read, so an unknown function is reported ahead of any error inside its
// parentheses.
Result call(ParserState& st, const Token& name) {
  const std::size_t name_end = name.start + name.text.size();
  if (std::find(std::begin(kKnown), std::end(kKnown), name.text) == std::end(kKnown))
    return std::unexpected(
        error(3, fmt::format("unknown function '{}'", name.text), name.start, name_end));
  take(st);  // LParen
  std::vector<ExprId> args;
  if (current(st).kind != TokenKind::RParen) {
    for (;;) {
      // A comma ends the argument because it is no operator, and another argument must follow it:
      // "atan2(x,)" reaches parse_atom with RParen and fails there.
      Result a = parse_expr_bp(st, 0);
      if (!a) return a;
      args.push_back(*a);
      if (current(st).kind != TokenKind::Comma) break;
      take(st);
    }
  }
  if (auto closed = expect_token(st); !closed) return std::unexpected(std::move(closed.error()));
  const ExprPool& pool = st.pool;
  if (auto base = trig_name(name.text)) {
    if (args.size() != 1)
      return std::unexpected(
          error(2, fmt::format("{} takes exactly 1 argument, got {}", name.text, args.size()),
                name.start, name_end));
    return pool.pow(pool.func(*base, {args[0]}), pool.integer(-1));
  }
  if (name.text == "cbrt") {
    if (args.size() != 1)
      return std::unexpected(
          error(2, fmt::format("cbrt takes exactly 1 argument, got {}", args.size()), name.start,
                name_end));
    return pool.pow(args[0], pool.rational(1, 3));
  }
  return pool.func(name.text, std::move(args));
}

}  // namespace

std::span<const std::string_view> known_functions() { return kKnown; }

std::optional<std::string_view> trig_name(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kPairs[] = {
      {"sec", "cos"},   {"csc", "sin"},   {"cot", "tan"},
      {"sech", "cosh"}, {"csch", "sinh"}, {"coth", "tanh"}};
  for (const auto& [r, f] : kPairs)
    if (r == name) return f;
  return std::nullopt;
}

std::expected<void, ExprParseError> expect_token(ParserState& st) {
  const Token& t = take(st);
  if (t.kind == TokenKind::RParen) return {};
  // The end of the text has no byte to mark, so the span is empty.
  if (t.kind == TokenKind::Eof)
    return std::unexpected(error(2, "expected RParen but reached end of input", t.start, t.start));
  return std::unexpected(at_token(2, "expected RParen", t));
}

Result parse_atom(ParserState& st, const Token& t) {
  const ExprPool& pool = st.pool;
  switch (t.kind) {
    case TokenKind::Num:
      return number(st, t);
    case TokenKind::Ident: {
      // Only a following parenthesis makes a name a function: "sin" alone is a symbol, and "x(y)"
      // is a call that fails as unknown even when x is in the name table.
      if (current(st).kind == TokenKind::LParen) return call(st, t);
      if (auto it = st.names.find(t.text); it != st.names.end()) return it->second;
      const ExprId s = pool.symbol(t.text, Domain::Real);
      st.names.emplace(t.text, s);
      return s;
    }
    case TokenKind::Plus:
      return parse_expr_bp(st, 25);
    // The power 25 lies between products and powers: "-x^2" is -(x^2), while "-a*b" is (-a)*b.
    case TokenKind::Minus: {
      Result v = parse_expr_bp(st, 25);
      if (!v) return v;
      // A signed integer becomes one node: "-3" is the integer -3, not the product of -1 and 3. An
      // operand such as x gets the product.
      if (auto n = negated_number(pool, *v)) return *n;
      return pool.mul({pool.integer(-1), *v});
    }
    case TokenKind::LParen: {
      if (current(st).kind == TokenKind::RParen)
        return std::unexpected(at_token(2, "empty parentheses", t));
      Result inner = parse_expr_bp(st, 0);
      if (!inner) return inner;
      if (auto closed = expect_token(st); !closed)
        return std::unexpected(std::move(closed.error()));
      return inner;
    }
    default:
      return std::unexpected(at_token(2, "unexpected token " + token_debug(t), t));
  }
}

Result parse_expr_bp(ParserState& st, unsigned min_bp) {
  // The limit is tested before a token is taken. An x inside 2047 pairs of parentheses needs 2048
  // active calls and passes; one more pair fails.
  if (st.depth + 1 > kMaxNesting)
    return std::unexpected(at_token(
        4, fmt::format("expression nesting exceeds the limit of {}", kMaxNesting), current(st)));
  ++st.depth;
  // The destructor gives the level back on every return path, errors included.
  struct Leave {
    unsigned& depth;
    ~Leave() { --depth; }
  } leave{st.depth};

  const ExprPool& pool = st.pool;
  const Token& first = take(st);
  Result lhs = parse_atom(st, first);
  if (!lhs) return lhs;
  ExprId left = *lhs;
  for (;;) {
    const TokenKind k = current(st).kind;
    unsigned right_bp = 0;
    if (k == TokenKind::Plus || k == TokenKind::Minus) {
      // Stopping on equality groups to the left: in "a-b-c" the operand after the first minus is
      // read at 10 and ends before the second, giving (a-b)-c.
      if (min_bp >= 10) break;
      right_bp = 10;
    } else if (k == TokenKind::Star || k == TokenKind::Slash) {
      if (min_bp >= 20) break;
      right_bp = 20;
    } else if (k == TokenKind::Caret || k == TokenKind::StarStar) {
      right_bp = 29;  // powers group to the right, whatever binds outside
    } else {
      break;
    }
    take(st);
    Result rhs = parse_expr_bp(st, right_bp);
    if (!rhs) return rhs;
    switch (k) {
      case TokenKind::Plus:
        left = pool.add({left, *rhs});
        break;
      case TokenKind::Minus:
        left = pool.add({left, pool.mul({pool.integer(-1), *rhs})});
        break;
      case TokenKind::Star:
        left = pool.mul({left, *rhs});
        break;
      case TokenKind::Slash:
        left = pool.mul({left, pool.pow(*rhs, pool.integer(-1))});
        break;
      default:
        left = pool.pow(left, *rhs);
        break;
    }
  }
  return left;
}

std::expected<ExprId, ExprParseError> parse(std::string_view text, const ExprPool& pool,
                                            NameTable& names) {
  auto tokens = tokenize(text);
  if (!tokens) return std::unexpected(std::move(tokens.error()));
  ParserState st{std::move(*tokens), 0, pool, names, 0};
  if (st.tokens.front().kind == TokenKind::Eof)
    return std::unexpected(ExprParseError{2, "empty expression", {{0, 0}}});
  // The descent recurses once per nesting level (up to the limit of 2048), a
  // few frames each: a text long enough to nest that deep is read on a large
  // stack, whatever the frame sizes of the build.
  struct Work {
    ParserState& st;
    std::optional<Result> out;
    static void run(void* self) {
      auto& w = *static_cast<Work*>(self);
      w.out.emplace(parse_expr_bp(w.st, 0));
    }
  } work{st, std::nullopt};
  constexpr std::size_t kInPlaceTokens = 512;
  // Each active call has taken a token of its own before it recurses, so 512 tokens, Eof included,
  // cannot nest deeper than 512 calls; such texts run on the caller's stack.
  if (st.tokens.size() > kInPlaceTokens)
    kernel::run_on_big_stack(&Work::run, &work);
  else
    Work::run(&work);
  Result e = std::move(*work.out);
  if (!e) return e;
  // Reading stops at the first token that cannot continue the expression, so leftovers show up
  // here: "2 x" fails on Ident("x"), as writing operands side by side is no product.
  if (const Token& t = current(st); t.kind != TokenKind::Eof)
    return std::unexpected(at_token(2, "unexpected token " + token_debug(t), t));
  return e;
}

}  // namespace vortanix::parse
