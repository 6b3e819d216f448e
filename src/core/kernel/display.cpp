/*
 * Turns pool expressions into text in two forms, the one-line plain text and the field-by-field
 * diagnostic form of a single node. Plain text takes two passes: printed_tree_size counts the
 * nodes the output would show, and a Renderer writes it only when that count is within the limit.
 * Otherwise the caller gets a short placeholder or a DisplayTooLarge error. Both passes keep their
 * own heap stacks, and they have to agree on which children get printed. The diagnostic form names
 * children by id without descending into them, so it needs no size check.
 */
#include "core/kernel/display.hpp"

#include <fmt/format.h>

#include <unordered_map>
#include <utility>
#include <vector>

#include "core/kernel/errors.hpp"
#include "core/kernel/walk_poll.hpp"

namespace vortanix {

namespace {

// Kinds that get outer parentheses as the base or exponent of a power: a Pow base gives "(x^2)^3".
// Add and Mul are absent because their own text already starts and ends with parentheses.
bool needs_operand_parens(NodeKind k) {
  switch (k) {
    case NodeKind::Rational:
    case NodeKind::Pow:
    case NodeKind::Piecewise:
    case NodeKind::Predicate:
    case NodeKind::Forall:
    case NodeKind::Exists:
    case NodeKind::BigO:
    case NodeKind::RootSum:
      return true;
    default:
      return false;
  }
}

// The rendering runs on an explicit stack of pending pieces, so a deep
// expression costs heap, not native stack.
struct Task {
  // Text uses only `text`, while Node and Operand use only `id`. The view owns nothing, so it must
  // point at storage that outlives the run, such as a literal or a predicate sign.
  enum class Kind : std::uint8_t { Text, Node, Operand } kind;
  ExprId id = 0;
  std::string_view text{};
};

// Holds references to the pool and the output, so both must outlive it. It only appends, and
// leaves whatever `out` already contains in place.
class Renderer {
 public:
  Renderer(const ExprPool& pool, std::string& out) : pool_(pool), out_(out) {}

  void run(ExprId root, bool as_operand) {
    tasks_.push_back({as_operand ? Task::Kind::Operand : Task::Kind::Node, root});
    while (!tasks_.empty()) {
      // A copy, not a reference: the handlers below push onto the same vector, which may
      // reallocate it.
      const Task t = tasks_.back();
      tasks_.pop_back();
      switch (t.kind) {
        case Task::Kind::Text:
          out_.append(t.text);
          break;
        case Task::Kind::Operand:
          if (needs_operand_parens(pool_.kind(t.id))) {
            later_text(")");
            later_node(t.id);
            later_text("(");
          } else {
            later_node(t.id);
          }
          break;
        case Task::Kind::Node:
          // One tick per printed node. Text pieces and the Operand wrapper do not tick, since an
          // Operand comes back as a Node.
          walk::tick();
          node(t.id);
          break;
      }
    }
  }

 private:
  // Pieces are pushed in reverse: the last pushed is written first.
  void later_text(std::string_view s) { tasks_.push_back({Task::Kind::Text, 0, s}); }
  void later_node(ExprId id) { tasks_.push_back({Task::Kind::Node, id}); }
  void later_operand(ExprId id) { tasks_.push_back({Task::Kind::Operand, id}); }

  // "open" a0 sep a1 sep ... "close"
  void later_list(std::string_view open, std::span<const ExprId> ids, std::string_view sep,
                  std::string_view close) {
    // For ids a, b, c and " + " this pushes ")", c, " + ", b, " + ", a, "(", which pops as "(a + b
    // + c)". An empty list gives just open and close, as the countdown loop then never runs.
    later_text(close);
    for (std::size_t i = ids.size(); i-- > 0;) {
      later_node(ids[i]);
      if (i != 0) later_text(sep);
    }
    later_text(open);
  }

  // Writes "(left sign right)". With only x present and the sign "<" the text is "(x < ?)";
  // arguments after the second are not printed, which for_each_printed_child mirrors when
  // counting.
  void relation(std::span<const ExprId> args, std::string_view sign) {
    // Only direct interning makes a relation with missing arguments; show "?".
    later_text(")");
    if (args.size() > 1)
      later_node(args[1]);
    else
      later_text("?");
    later_text(" ");
    later_text(sign);
    later_text(" ");
    if (!args.empty())
      later_node(args[0]);
    else
      later_text("?");
    later_text("(");
  }

  // Handles one node without recursion: leaves are appended at once, compound nodes push their
  // pieces. A direct append in a compound case still comes out first, even when it stands after
  // the pushes, because pushed pieces are written only once this call has returned. Each case must
  // use the accessor of its own kind, as the result is dereferenced unchecked.
  void node(ExprId id) {
    switch (pool_.kind(id)) {
      case NodeKind::Symbol:
        out_.append(pool_.symbol_view(id)->name);
        break;
      case NodeKind::Integer:
        out_.append(pool_.integer_view(id)->to_string());
        break;
      case NodeKind::Rational:
        out_.append(pool_.rational_view(id)->to_string());
        break;
      case NodeKind::Float:
        out_.append(pool_.float_view(id)->to_decimal_string());
        break;
      case NodeKind::Add:
        later_list("(", *pool_.as_add(id), " + ", ")");
        break;
      case NodeKind::Mul:
        later_list("(", *pool_.as_mul(id), " * ", ")");
        break;
      case NodeKind::Pow: {
        const auto [base, exp] = *pool_.as_pow(id);
        // The exponent is pushed first so that the base is written first. Both go through the
        // operand form, so nested powers stay unambiguous on either side.
        later_operand(exp);
        later_text("^");
        later_operand(base);
        break;
      }
      case NodeKind::Func: {
        const view::Func f = *pool_.func_view(id);
        later_list("(", f.args, ", ", ")");
        out_.append(f.head.name());
        break;
      }
      case NodeKind::Piecewise: {
        const view::Piecewise pw = *pool_.piecewise_view(id);
        later_text(")");
        later_node(pw.default_value);
        later_text("; default=");
        // Walks the branches backwards so they print forwards: two branches give "Piecewise((c0,
        // v0), (c1, v1); default=d)". The separator is pushed after the opening parenthesis of its
        // branch and so lands in front of it; branch 0 has none.
        for (std::size_t i = pw.branches.size(); i-- > 0;) {
          later_text(")");
          later_node(pw.branches[i].second);
          later_text(", ");
          later_node(pw.branches[i].first);
          later_text("(");
          if (i != 0) later_text(", ");
        }
        out_.append("Piecewise(");
        break;
      }
      case NodeKind::Predicate: {
        const view::Predicate p = *pool_.predicate_view(id);
        const std::string_view sign = predicate_sign(p.kind);
        switch (p.kind) {
          case PredicateKind::And:
          case PredicateKind::Or:
            later_list("(", p.args, fmt_sep(sign), ")");
            break;
          case PredicateKind::Not:
            later_text(")");
            // A negation without arguments prints as "¬()", and arguments after the first are
            // ignored.
            if (!p.args.empty()) later_node(p.args[0]);
            out_.append("\u00AC(");
            break;
          case PredicateKind::True:
          case PredicateKind::False:
            out_.append(sign);
            break;
          // The remaining kinds are the binary relations, written infix with their sign.
          default:
            relation(p.args, sign);
            break;
        }
        break;
      }
      case NodeKind::Forall:
      case NodeKind::Exists: {
        const bool all = pool_.kind(id) == NodeKind::Forall;
        const view::Quantifier q = all ? *pool_.forall_view(id) : *pool_.exists_view(id);
        // Gives "∀ x . body" with no closing delimiter, so as an operand it depends on the
        // parentheses added by needs_operand_parens.
        later_node(q.body);
        later_text(" . ");
        later_node(q.var);
        out_.append(all ? "\u2200 " : "\u2203 ");
        break;
      }
      case NodeKind::BigO:
        later_text(")");
        later_node(*pool_.big_o_view(id));
        out_.append("O(");
        break;
      case NodeKind::RootSum: {
        const view::RootSum r = *pool_.root_sum_view(id);
        // Gives "RootSum(poly, var . body)".
        later_text(")");
        later_node(r.body);
        later_text(" . ");
        later_node(r.var);
        later_text(", ");
        later_node(r.poly);
        out_.append("RootSum(");
        break;
      }
    }
  }

  // Returns a literal with the spaces included because tasks store only views; a string
  // concatenated here would be gone before its piece is written. Only And and Or reach this, so
  // any sign other than "∧" means "∨".
  static std::string_view fmt_sep(std::string_view sign) {
    if (sign == "\u2227") return " \u2227 ";
    return " \u2228 ";
  }

  const ExprPool& pool_;
  std::string& out_;
  std::vector<Task> tasks_;
};

// Calls f(child) for every child the renderer writes out, in any order.
template <class F>
void for_each_printed_child(const ExprPool& pool, ExprId id, F&& f) {
  auto all = [&](std::span<const ExprId> ids) {
    for (ExprId c : ids) f(c);
  };
  // Must follow Renderer::node case by case. A child written there but not visited here would let
  // a text slip past the size limit, and one visited but not written would inflate the count. A
  // child printed twice must be visited twice.
  switch (pool.kind(id)) {
    case NodeKind::Symbol:
    case NodeKind::Integer:
    case NodeKind::Rational:
    case NodeKind::Float:
      return;
    case NodeKind::Piecewise: {
      const view::Piecewise pw = *pool.piecewise_view(id);
      for (const auto& [c, v] : pw.branches) f(c), f(v);
      f(pw.default_value);
      return;
    }
    case NodeKind::Predicate: {
      const view::Predicate p = *pool.predicate_view(id);
      switch (p.kind) {
        case PredicateKind::And:
        case PredicateKind::Or:
          return all(p.args);
        case PredicateKind::True:
        case PredicateKind::False:
          return;
        case PredicateKind::Not:
          // The min keeps first() within the span when arguments are missing, since asking for
          // more elements than it has is undefined behaviour. The "?" shown for a missing argument
          // is not counted as a node.
          return all(p.args.first(std::min<std::size_t>(p.args.size(), 1)));
        default:
          return all(p.args.first(std::min<std::size_t>(p.args.size(), 2)));
      }
    }
    case NodeKind::Forall:
    case NodeKind::Exists: {
      const auto q = pool.kind(id) == NodeKind::Forall ? pool.forall_view(id) : pool.exists_view(id);
      f(q->var), f(q->body);
      return;
    }
    case NodeKind::RootSum: {
      const view::RootSum r = *pool.root_sum_view(id);
      f(r.poly), f(r.var), f(r.body);
      return;
    }
    default: {
      // Kept in a local so the ids stay alive while the span passed to `all` is walked.
      const IdList kids = pool.children(id);  // Add, Mul, Pow, Func, BigO
      return all(kids);
    }
  }
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // Unsigned addition wraps at most once, and the wrapped sum is then smaller than either operand:
  // (2^64 - 2) + 3 gives 1, so the result becomes UINT64_MAX.
  const std::uint64_t s = a + b;
  return s < a ? UINT64_MAX : s;
}

// Number of nodes of the printed tree, where a shared subexpression counts
// once per occurrence; saturates. Each distinct node is summed once (post-order
// over an explicit stack), so sharing costs nothing here.
std::uint64_t printed_tree_size(const ExprPool& pool, ExprId root) {
  // Finished sizes by node; an id is present only once all its printed children have been summed.
  std::unordered_map<ExprId, std::uint64_t> size;
  std::vector<std::pair<ExprId, bool>> stack{{root, false}};  // (id, children done)
  while (!stack.empty()) {
    const auto [id, expanded] = stack.back();
    stack.pop_back();
    walk::tick();
    if (expanded) {
      // The node itself counts as 1. For f(s, s) with s = x + y, s has size 3 and f has 1 + 3 + 3
      // = 7, although only four distinct nodes exist. The at() call relies on every child being
      // finished, which the stack order ensures.
      std::uint64_t sum = 1;
      for_each_printed_child(pool, id, [&](ExprId c) { sum = saturating_add(sum, size.at(c)); });
      size.emplace(id, sum);
      continue;
    }
    // A shared node can be pushed several times before its first visit completes, so the later
    // entries are dropped here.
    if (size.contains(id)) continue;
    // Pushed beneath the children, so this entry is popped again only when all of them have their
    // sizes.
    stack.emplace_back(id, true);
    for_each_printed_child(pool, id, [&](ExprId c) {
      if (!size.contains(c)) stack.emplace_back(c, false);
    });
  }
  return size.at(root);
}

std::string too_large_text(std::uint64_t tree_size) {
  return fmt::format("<expression too large to render: {} nodes>", tree_size);
}

std::string debug_ids(std::span<const ExprId> ids) {
  std::string out = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i != 0) out += ", ";
    out += display::debug_id(ids[i]);
  }
  return out + "]";
}

}  // namespace

// kSigns is indexed by the enumerator value, so its order must match PredicateKind. The views
// refer to literals, which lets the Renderer hold them in pending tasks.
std::string_view predicate_sign(PredicateKind k) {
  static constexpr std::string_view kSigns[] = {
      "<", "\u2264", ">", "\u2265", "=", "\u2260", "\u2227", "\u2228", "\u00AC", "True", "False"};
  const auto i = static_cast<std::size_t>(k);
  return i < std::size(kSigns) ? kSigns[i] : "?";
}

std::span<const ErrorRow> ErrorTraits<DisplayTooLarge>::rows() {
  return ErrorTraits<DepthLimit>::rows();
}

std::string DisplayTooLarge::message() const {
  return fmt::format(
      "expression too large to display: its printed tree has {} nodes, more than the limit of {}",
      tree_size, limit);
}

// Takes the first row of the depth table, which must therefore not be empty. The code, by
// contrast, is a literal in code() and does not follow that table.
std::string_view DisplayTooLarge::remediation() const {
  return ErrorTraits<DepthLimit>::rows().front().remediation;
}

std::expected<void, DisplayTooLarge> check_display_size(const ExprPool& pool, ExprId id) {
  const std::uint64_t n = printed_tree_size(pool, id);
  // The limit is inclusive: a tree of exactly 2^24 = 16777216 nodes is still rendered. It bounds
  // nodes, not characters.
  if (n > kMaxDisplayTreeSize) return std::unexpected(DisplayTooLarge{n, kMaxDisplayTreeSize});
  return {};
}

// Only `max_tree` applies here; kMaxDisplayTreeSize is not consulted, so a larger argument really
// does allow a larger text.
std::string plain_text_within(const ExprPool& pool, ExprId id, std::uint64_t max_tree) {
  const std::uint64_t n = printed_tree_size(pool, id);
  if (n > max_tree) return too_large_text(n);
  std::string out;
  Renderer(pool, out).run(id, false);
  return out;
}

std::expected<std::string, DisplayTooLarge> checked_plain_text(const ExprPool& pool, ExprId id) {
  if (auto ok = check_display_size(pool, id); !ok) return std::unexpected(ok.error());
  std::string out;
  // Uses the Renderer directly, as going through render_plain would count the tree a second time.
  Renderer(pool, out).run(id, false);
  return out;
}

void render_plain(const ExprPool& pool, ExprId id, std::string& out) {
  if (auto ok = check_display_size(pool, id); !ok) {
    out += too_large_text(ok.error().tree_size);
    return;
  }
  Renderer(pool, out).run(id, false);
}

std::string plain_text(const ExprPool& pool, ExprId id) {
  std::string out;
  render_plain(pool, id, out);
  return out;
}

std::string ExprDisplay::to_string() const { return plain_text(pool, id); }

std::string ExprDisplay::operand_text(const ExprPool& pool, ExprId id) {
  // The placeholder is returned without parentheses, even for a kind that would otherwise be
  // wrapped.
  if (auto ok = check_display_size(pool, id); !ok) return too_large_text(ok.error().tree_size);
  std::string out;
  Renderer(pool, out).run(id, true);
  return out;
}

namespace display {

void append_debug_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  // Read as unsigned char so that bytes from 0x80 up do not turn negative and pass the control
  // test below; UTF-8 sequences are copied unchanged.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F)
          out += fmt::format("\\u{{{:x}}}", c);
        else
          out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
}

std::string debug_quoted(std::string_view text) {
  std::string out;
  append_debug_quoted(out, text);
  return out;
}


std::string i64_to_string(std::int64_t n) { return fmt::format("{}", n); }

std::string debug_id(ExprId id) { return fmt::format("ExprId({})", id); }

std::string debug(const ExprPool& pool, ExprId id) { return debug(pool.get(id)); }

// Shows one level only, as in "Add([ExprId(0), ExprId(1)])". Each std::get must name the
// alternative that kind_of reported, or it throws. The switch has no default, so a kind without a
// case would yield an empty string.
std::string debug(const ExprData& d) {
  std::string out;
  switch (kind_of(d)) {
    case NodeKind::Symbol: {
      const auto& s = std::get<node::Symbol>(d);
      out = "Symbol { name: ";
      append_debug_quoted(out, s.name);
      out += fmt::format(", domain: {}, commutative: {} }}", domain_name(s.domain), s.commutative);
      break;
    }
    case NodeKind::Integer:
      out = fmt::format("Integer(BigInt({}))", std::get<node::Integer>(d).value.to_string());
      break;
    case NodeKind::Rational:
      out = fmt::format("Rational(BigRat({}))", std::get<node::Rational>(d).value.to_string());
      break;
    case NodeKind::Float: {
      const auto& f = std::get<node::Float>(d).value;
      // Includes the precision, which tells apart floats whose decimal texts are equal.
      out =
          fmt::format("Float(BigFloat {{ inner: {}, prec: {} }})", f.to_decimal_string(), f.prec());
      break;
    }
    case NodeKind::Add:
      out = fmt::format("Add({})", debug_ids(std::get<node::Add>(d).terms));
      break;
    case NodeKind::Mul:
      out = fmt::format("Mul({})", debug_ids(std::get<node::Mul>(d).factors));
      break;
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(d);
      out = fmt::format("Pow {{ base: {}, exp: {} }}", debug_id(p.base), debug_id(p.exp));
      break;
    }
    case NodeKind::Func: {
      const auto& f = std::get<node::Func>(d);
      out = "Func { name: ";
      append_debug_quoted(out, f.head.name());
      out += fmt::format(", args: {} }}", debug_ids(f.args));
      break;
    }
    case NodeKind::Piecewise: {
      const auto& pw = std::get<node::Piecewise>(d);
      out = "Piecewise { branches: [";
      for (std::size_t i = 0; i < pw.branches.size(); ++i) {
        if (i != 0) out += ", ";
        out += fmt::format("({}, {})", debug_id(pw.branches[i].first),
                           debug_id(pw.branches[i].second));
      }
      out += fmt::format("], default: {} }}", debug_id(pw.default_value));
      break;
    }
    case NodeKind::Predicate: {
      const auto& p = std::get<node::Predicate>(d);
      // Lists every argument under the kind's name, including surplus ones that the plain text
      // leaves out.
      out = fmt::format("Predicate {{ kind: {}, args: {} }}", predicate_kind_name(p.kind),
                        debug_ids(p.args));
      break;
    }
    case NodeKind::Forall: {
      const auto& q = std::get<node::Forall>(d);
      out = fmt::format("Forall {{ var: {}, body: {} }}", debug_id(q.var), debug_id(q.body));
      break;
    }
    case NodeKind::Exists: {
      const auto& q = std::get<node::Exists>(d);
      out = fmt::format("Exists {{ var: {}, body: {} }}", debug_id(q.var), debug_id(q.body));
      break;
    }
    case NodeKind::BigO:
      out = fmt::format("BigO({})", debug_id(std::get<node::BigO>(d).arg));
      break;
    case NodeKind::RootSum: {
      const auto& r = std::get<node::RootSum>(d);
      out = fmt::format("RootSum {{ poly: {}, var: {}, body: {} }}", debug_id(r.poly),
                        debug_id(r.var), debug_id(r.body));
      break;
    }
  }
  return out;
}

}  // namespace display

}  // namespace vortanix

fmt::format_context::iterator fmt::formatter<vortanix::ExprDisplay>::format(
    const vortanix::ExprDisplay& d, fmt::format_context& ctx) const {
  // Delegating to the string_view formatter makes width and alignment apply to the whole text, as
  // in "{:>20}".
  return fmt::formatter<std::string_view>::format(d.to_string(), ctx);
}
