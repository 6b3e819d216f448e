/*
 * Parses the text of an extracted term and builds the matching expression in the pool. Reader
 * scans once from left to right with its own stack of open forms; each closing parenthesis turns
 * the newest form into an Item and hands it to the form around it, or to the top-level list, which
 * must end with exactly one entry. Sums and products travel upwards as unbuilt operand lists, and
 * a pool node is made only when another kind of parent, or the end of the text, asks for one. A
 * failed step ends the whole reading with a default ReadBack. next_token is a separate splitter
 * that shares only the white space test.
 */
#include "core/simplify/egraph/read_back.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <vector>

#include "core/simplify/egraph/post_passes.hpp"

namespace vortanix::simplify::egraph {

namespace {

// The Unicode White_Space characters, read from UTF-8: the byte length of
// the one starting `text`, or 0.
std::size_t white_space_at(std::string_view t) {
  if (t.empty()) return 0;
  const auto b = static_cast<unsigned char>(t[0]);
  if (b == ' ' || (b >= 0x09 && b <= 0x0D)) return 1;
  if (b < 0x80) return 0;
  // Past the end this gives 0, which matches none of the bytes tested below, so a sequence cut
  // short at the end of the text is not taken for white space.
  const auto at = [&](std::size_t i) {
    return i < t.size() ? static_cast<unsigned char>(t[i]) : 0u;
  };
  if (b == 0xC2 && (at(1) == 0x85 || at(1) == 0xA0)) return 2;
  if (b == 0xE1 && at(1) == 0x9A && at(2) == 0x80) return 3;  // U+1680
  if (b == 0xE2 && at(1) == 0x80) {
    // The last byte selects U+2000 to U+200A, U+2028, U+2029 or U+202F. U+200B, the zero width
    // space, has last byte 0x8B and falls outside.
    const unsigned c = at(2);
    if ((c >= 0x80 && c <= 0x8A) || c == 0xA8 || c == 0xA9 || c == 0xAF) return 3;
  }
  if (b == 0xE2 && at(1) == 0x81 && at(2) == 0x9F) return 3;  // U+205F
  if (b == 0xE3 && at(1) == 0x80 && at(2) == 0x80) return 3;  // U+3000
  return 0;
}

// A nonzero length means those bytes were all seen in the text, so the prefix removed never runs
// past its end.
std::string_view trim_front(std::string_view t) {
  while (std::size_t n = white_space_at(t)) t.remove_prefix(n);
  return t;
}

}  // namespace

// Digits are checked by hand first, so "+-5", "-" and "" are all absent. A value outside the
// range, such as 9223372036854775808, passes that check and is refused by from_chars instead.
std::optional<std::int64_t> parse_i64(std::string_view t) {
  std::string_view digits = t;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  // from_chars accepts a leading minus but not a plus. The minus must stay, since the smallest
  // value has no positive counterpart to negate.
  if (t[0] == '+') t.remove_prefix(1);
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc{} || end != t.data() + t.size()) return std::nullopt;
  return v;
}

// For "(a (b)) c" the pair is "(a (b))" and " c". Empty text gives two empty views, and text
// starting with ")" gives an empty token with nothing consumed, so a loop over tokens must check
// for progress.
std::optional<std::pair<std::string_view, std::string_view>> next_token(std::string_view text) {
  text = trim_front(text);
  if (!text.empty() && text[0] == '(') {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '"') {
        in_string = !in_string;
      } else if (!in_string && c == '(') {
        ++depth;
      } else if (!in_string && c == ')') {
        // Depth is at least 1 here, because the scan starts on the opening parenthesis and returns
        // at the one that matches it.
        if (depth == 1) return std::pair{text.substr(0, i + 1), text.substr(i + 1)};
        --depth;
      }
    }
    return std::nullopt;
  }
  // Unlike a word in Reader, this run does not stop at "(" or a double quote: "ab(c d" gives
  // "ab(c".
  std::size_t i = 0;
  while (i < text.size() && text[i] != ')' && white_space_at(text.substr(i)) == 0) ++i;
  return std::pair{text.substr(0, i), text.substr(i)};
}

namespace {

enum class Head : std::uint8_t { Num, Var, Add, Mul, Pow, Sin, Cos, Exp, Log, Sqrt, Fn };

constexpr std::array<std::pair<std::string_view, Head>, 11> kHeads = {{
    {"Num", Head::Num},
    {"Var", Head::Var},
    {"Add", Head::Add},
    {"Mul", Head::Mul},
    {"Pow", Head::Pow},
    {"Sin", Head::Sin},
    {"Cos", Head::Cos},
    {"Exp", Head::Exp},
    {"Log", Head::Log},
    {"Sqrt", Head::Sqrt},
    {"Fn", Head::Fn},
}};

// The match is exact and case-sensitive; an unknown or empty word is absent, which makes Reader
// refuse the form.
std::optional<Head> head_of(std::string_view word) {
  for (const auto& [name, h] : kHeads)
    if (word == name) return h;
  return std::nullopt;
}

// Called from the default branch of close, which the five function heads reach. A new Head without
// its own case there would end up here and be built as sqrt.
std::string_view function_of(Head h) {
  switch (h) {
    case Head::Sin:
      return "sin";
    case Head::Cos:
      return "cos";
    case Head::Exp:
      return "exp";
    case Head::Log:
      return "log";
    default:
      return "sqrt";
  }
}

// One argument of an open form. A sum or product read from a chain of
// binary forms keeps its operand list unbuilt until a different parent needs
// it, so a long left-nested chain is built once, not once per level.
struct Item {
  // The kind says which field counts: id for Node, ops for the two pending kinds, text for Quoted
  // and Word. The text is a view into the input, which must outlive the item.
  enum class Kind : std::uint8_t { Node, PendingAdd, PendingMul, Quoted, Word } kind;
  ExprId id = 0;
  std::vector<ExprId> ops;
  std::string_view text;
};

struct Form {
  Head head;
  std::vector<Item> args;
};

// Keeps references to the pool and the leaf map, so both must outlive the reader.
class Reader {
 public:
  Reader(const ExprPool& pool, const std::unordered_map<std::string, ExprId>& leaves)
      : pool_(pool), leaves_(leaves) {}

  ReadBack read(std::string_view text) {
    std::vector<Form> open;
    std::vector<Item> top;
    std::string_view rest = text;
    while (true) {
      rest = trim_front(rest);
      if (rest.empty()) break;
      // This reference is stale once the stack grows or shrinks, so the ")" branch picks its
      // target again after popping.
      std::vector<Item>& into = open.empty() ? top : open.back().args;
      const char c = rest[0];
      if (c == '(') {
        rest.remove_prefix(1);
        rest = trim_front(rest);
        std::size_t n = 0;
        while (n < rest.size() && rest[n] != '(' && rest[n] != ')' && rest[n] != '"' &&
               white_space_at(rest.substr(n)) == 0)
          ++n;
        const auto h = head_of(rest.substr(0, n));
        // The head must be followed by white space before its arguments.
        if (!h || white_space_at(rest.substr(n)) == 0) return {};
        open.push_back(Form{*h, {}});
        rest.remove_prefix(n);
      } else if (c == ')') {
        if (open.empty()) return {};
        Form form = std::move(open.back());
        open.pop_back();
        auto item = close(std::move(form));
        if (!item) return {};
        (open.empty() ? top : open.back().args).push_back(std::move(*item));
        rest.remove_prefix(1);
      } else if (c == '"') {
        // There are no escapes: the quoted text runs to the very next double quote, and the view
        // leaves both quotes out.
        const std::size_t end = rest.find('"', 1);
        if (end == std::string_view::npos) return {};
        into.push_back(Item{Item::Kind::Quoted, 0, {}, rest.substr(1, end - 1)});
        rest.remove_prefix(end + 1);
      } else {
        // The first character is already known not to be a delimiter, so a word takes at least one
        // byte and the outer loop advances.
        std::size_t n = 0;
        while (n < rest.size() && rest[n] != '(' && rest[n] != ')' && rest[n] != '"' &&
               white_space_at(rest.substr(n)) == 0)
          ++n;
        into.push_back(Item{Item::Kind::Word, 0, {}, rest.substr(0, n)});
        rest.remove_prefix(n);
      }
    }
    // Empty text, a form left open and two terms side by side all fail here.
    if (!open.empty() || top.size() != 1) return {};
    const auto id = term(std::move(top[0]));
    if (!id) return {};
    return {true, *id};
  }

 private:
  // An argument that must be a term: a finished form or a bare integer.
  std::optional<ExprId> term(Item item) {
    switch (item.kind) {
      case Item::Kind::Node:
        return item.id;
      case Item::Kind::PendingAdd:
        return pool_.add(std::move(item.ops));
      case Item::Kind::PendingMul:
        return pool_.mul(std::move(item.ops));
      case Item::Kind::Word: {
        const auto v = parse_i64(item.text);
        if (!v) return std::nullopt;
        return pool_.integer_i64(*v);
      }
      default:
        return std::nullopt;
    }
  }

  // Rules out quoted text only. A word that is not an integer passes and is refused later by term.
  bool is_term(const Item& i) { return i.kind != Item::Kind::Quoted; }

  // Operands of a chain argument, spliced as the pool's own sums and products are.
  std::optional<std::vector<ExprId>> spliced(Item item, Item::Kind pending, bool sum) {
    // Moving the list up is what keeps a long chain cheap: for (Add (Add x y) z) the inner form
    // hands over [x, y], z is appended, and the pool is asked for one sum of three.
    if (item.kind == pending) return std::move(item.ops);
    const auto id = term(std::move(item));
    if (!id) return std::nullopt;
    return sum ? add_operands(pool_, *id) : mul_operands(pool_, *id);
  }

  std::optional<Item> node(std::optional<ExprId> id) {
    if (!id) return std::nullopt;
    return Item{Item::Kind::Node, *id, {}, {}};
  }

  // Each case checks the argument count and kinds before moving anything out of the form; an
  // absent result makes read give up.
  std::optional<Item> close(Form f) {
    auto& a = f.args;
    switch (f.head) {
      case Head::Num: {
        if (a.size() != 1 || a[0].kind != Item::Kind::Word) return std::nullopt;
        const auto v = parse_i64(a[0].text);
        if (!v) return std::nullopt;
        return node(pool_.integer_i64(*v));
      }
      case Head::Var: {
        if (a.size() != 1 || a[0].kind != Item::Kind::Quoted) return std::nullopt;
        const auto it = leaves_.find(std::string(a[0].text));
        if (it == leaves_.end()) return std::nullopt;
        return node(it->second);
      }
      case Head::Fn: {
        if (a.size() != 2 || a[0].kind != Item::Kind::Quoted || !is_term(a[1])) return std::nullopt;
        const auto arg = term(std::move(a[1]));
        if (!arg) return std::nullopt;
        return node(pool_.func(a[0].text, {*arg}));
      }
      case Head::Add:
      case Head::Mul: {
        if (a.size() != 2 || !is_term(a[0]) || !is_term(a[1])) return std::nullopt;
        const bool sum = f.head == Head::Add;
        const auto pending = sum ? Item::Kind::PendingAdd : Item::Kind::PendingMul;
        auto ops = spliced(std::move(a[0]), pending, sum);
        if (!ops) return std::nullopt;
        auto more = spliced(std::move(a[1]), pending, sum);
        if (!more) return std::nullopt;
        // Left operands stay ahead of right ones, so the order in the text is the order given to
        // the pool.
        ops->insert(ops->end(), more->begin(), more->end());
        return Item{pending, 0, std::move(*ops), {}};
      }
      case Head::Pow: {
        if (a.size() != 2 || !is_term(a[0]) || !is_term(a[1])) return std::nullopt;
        const auto base = term(std::move(a[0]));
        // The exponent is read only if the base succeeded, so the one test below covers both.
        const auto exp = base ? term(std::move(a[1])) : std::nullopt;
        if (!exp) return std::nullopt;
        return node(pool_.pow(*base, *exp));
      }
      default: {
        if (a.size() != 1 || !is_term(a[0])) return std::nullopt;
        const auto arg = term(std::move(a[0]));
        if (!arg) return std::nullopt;
        return node(pool_.func(function_of(f.head), {*arg}));
      }
    }
  }

  const ExprPool& pool_;
  const std::unordered_map<std::string, ExprId>& leaves_;
};

}  // namespace

ReadBack term_text_to_expr(std::string_view text, const ExprPool& pool,
                           const std::unordered_map<std::string, ExprId>& leaf_ids) {
  return Reader(pool, leaf_ids).read(text);
}

}  // namespace vortanix::simplify::egraph
