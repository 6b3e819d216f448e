/*
 * Writes a pooled expression as engine text and wraps such a text in a complete program.
 * append_term follows node_head down the expression, and what node_head calls opaque becomes a
 * named Var recorded in the TermWriter in both directions, so that the result can be mapped back
 * to pool nodes. term_size counts the same term without writing it. build_program_text then places
 * the finished term text after the datatype and rulesets, inside a schedule that ends in an
 * extraction; the ruleset names it declares and those the schedule runs must agree.
 */
#include "core/simplify/egraph/term_writer.hpp"

#include <fmt/format.h>

#include <array>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/kernel/fault.hpp"
#include "core/kernel/post_order.hpp"
#include "core/simplify/egraph/term_heads.hpp"

namespace vortanix::simplify::egraph {

namespace heads = vortanix::egraph::head;
using vortanix::egraph::node_head;

namespace {

void fault_empty(std::string_view kind) {
  internal_fault(
      fmt::format("{} node must have at least one argument \u2014 ExprPool invariant "
                  "violated",
                  kind));
}

// A node met again gets the name it already has, so the engine sees equal leaves as one variable.
// The writer keeps its maps between calls, so several terms written with it share their names.
void append_leaf(TermWriter& w, ExprId id, std::string& out) {
  auto it = w.leaf_names.find(id);
  if (it == w.leaf_names.end()) {
    // The number is the map's size before insertion: a0, then a1. Names stay unique only while
    // entries are never removed.
    std::string name = fmt::format("a{}", w.leaf_names.size());
    // The name is copied into this map first, because the next line moves it away.
    w.leaf_ids.emplace(name, id);
    it = w.leaf_names.emplace(id, std::move(name)).first;
  }
  out += "(Var \"";
  out += it->second;
  out += "\")";
}

void append_term(TermWriter& w, ExprId id, std::string& out);

// Operands up to which a sum or product is written as one left fold.
constexpr std::size_t kLeftFoldRun = 32;

// (Op (Op t1 t2) t3) ...: the openings first, then each operand closing one.
// A wider node is split in halves, (Op <first half> <second half>), so that
// the term's depth grows with the logarithm of the width: the reader refuses
// deep nesting, and a left fold of thousands of operands would be refused.
void append_fold(TermWriter& w, std::span<const ExprId> ops, std::string_view op,
                 std::string& out) {
  // Only a node with no operands at all gets here empty, since the halves below come from more
  // than 32 operands.
  if (ops.empty()) fault_empty(op);
  // 33 operands become halves of 16 and 17, each written as a left fold. Either shape writes n - 1
  // binary forms for n operands, the count term_size relies on.
  if (ops.size() > kLeftFoldRun) {
    const std::size_t half = ops.size() / 2;
    out += '(';
    out += op;
    out += ' ';
    append_fold(w, ops.first(half), op, out);
    out += ' ';
    append_fold(w, ops.subspan(half), op, out);
    out += ')';
    return;
  }
  // Three operands give two openings, hence (Add (Add t1 t2) t3). A single operand gives none and
  // is written bare.
  for (std::size_t i = 1; i < ops.size(); ++i) {
    out += '(';
    out += op;
    out += ' ';
  }
  append_term(w, ops[0], out);
  for (std::size_t i = 1; i < ops.size(); ++i) {
    out += ' ';
    append_term(w, ops[i], out);
    out += ')';
  }
}

// A shared sub-expression is written out in full wherever it occurs, so the text can be far larger
// than the pooled graph. The last branch takes whatever the others do not, so a new NodeHead
// alternative would silently be written as a leaf.
void append_term(TermWriter& w, ExprId id, std::string& out) {
  std::visit(
      [&](const auto& h) {
        using H = std::decay_t<decltype(h)>;
        if constexpr (std::is_same_v<H, heads::Num>) {
          fmt::format_to(std::back_inserter(out), "(Num {})", h.value);
        } else if constexpr (std::is_same_v<H, heads::Add>) {
          append_fold(w, h.operands, "Add", out);
        } else if constexpr (std::is_same_v<H, heads::Mul>) {
          append_fold(w, h.operands, "Mul", out);
        } else if constexpr (std::is_same_v<H, heads::Pow>) {
          out += "(Pow ";
          append_term(w, h.base, out);
          out += ' ';
          append_term(w, h.exponent, out);
          out += ')';
        } else if constexpr (std::is_same_v<H, heads::Unary>) {
          out += '(';
          out += h.head;
          out += ' ';
          append_term(w, h.argument, out);
          out += ')';
        } else if constexpr (std::is_same_v<H, heads::Fn>) {
          // The name goes between the quotes unescaped, which works because node_head yields Fn
          // only for letters, digits and underscores.
          out += "(Fn \"";
          out += h.name;
          out += "\" ";
          append_term(w, h.argument, out);
          out += ')';
        } else {
          append_leaf(w, id, out);
        }
      },
      node_head(w.pool, id));
}

// The second test runs only when a is below the limit, so the subtraction cannot wrap. With limit
// 101, 60 and 50 give 101, because 50 is at least 41.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b, std::uint64_t limit) {
  return (a >= limit || b >= limit - a) ? limit : a + b;
}

}  // namespace

std::string expr_to_term_text(TermWriter& writer, ExprId id) {
  std::string out;
  append_term(writer, id, out);
  return out;
}

// A term larger than cap is reported as cap + 1, so the caller can tell "too big" from "exactly
// cap"; when cap is the largest value there is no room for that and it is itself the limit. A
// shared node counts once per occurrence, as in the text: for a sum of x*y and 1, the product is 1
// + 1 + 1 = 3 and the whole 1 + 3 + 1 = 5.
std::uint64_t term_size(const ExprPool& pool, ExprId root, std::uint64_t cap) {
  const std::uint64_t limit = cap == UINT64_MAX ? cap : cap + 1;
  // The children of a node in the term, and the node's own price: a sum or
  // product of n operands writes n - 1 binary nodes.
  auto priced = [&](ExprId id, std::vector<ExprId>& kids) {
    const auto h = node_head(pool, id);
    std::uint64_t own = 1;
    if (const auto* a = std::get_if<heads::Add>(&h)) {
      kids.assign(a->operands.begin(), a->operands.end());
      own = kids.empty() ? 1 : kids.size() - 1;
    } else if (const auto* m = std::get_if<heads::Mul>(&h)) {
      kids.assign(m->operands.begin(), m->operands.end());
      own = kids.empty() ? 1 : kids.size() - 1;
    } else if (const auto* p = std::get_if<heads::Pow>(&h)) {
      kids = {p->base, p->exponent};
    } else if (const auto* u = std::get_if<heads::Unary>(&h)) {
      kids = {u->argument};
    } else if (const auto* f = std::get_if<heads::Fn>(&h)) {
      kids = {f->argument};
    }
    return own;
  };
  // Each node priced once; the saturating sum is the same in any order.
  walk::Memo<std::uint64_t> size;
  std::vector<ExprId> kids;
  // Children are finished before their parent, so each lookup of a child's size finds an entry.
  return walk::post_order(
      root, size, [] {}, [&](ExprId id, std::vector<ExprId>& out) { priced(id, out); },
      [&](ExprId id) {
        // priced leaves the list untouched for a Num or an opaque leaf, so without this the
        // children of an earlier node would be added in.
        kids.clear();
        std::uint64_t total = priced(id, kids);
        for (ExprId k : kids) total = saturating_add(total, size.at(k), limit);
        return total;
      });
}

namespace {

// Both sides are patterns in the engine's syntax, where ?x stands for the same term throughout.
// They match by position and no rule here swaps operands, which is why the tables list both
// orders.
struct Rewrite {
  std::string_view lhs;
  std::string_view rhs;
};

// The shrink rewrites in their fixed order; the disjoint groups pick by index.
constexpr std::array<Rewrite, 12> kShrink = {{
    {"(Add ?x (Num 0))", "?x"},
    {"(Add (Num 0) ?x)", "?x"},
    {"(Mul ?x (Num 1))", "?x"},
    {"(Mul (Num 1) ?x)", "?x"},
    {"(Mul ?x (Num 0))", "(Num 0)"},
    {"(Mul (Num 0) ?x)", "(Num 0)"},
    {"(Pow ?x (Num 1))", "?x"},
    {"(Pow ?x (Num 0))", "(Num 1)"},
    {"(Add ?x (Mul (Num -1) ?x))", "(Num 0)"},
    {"(Add (Mul (Num -1) ?x) ?x)", "(Num 0)"},
    {"(Mul ?x (Pow ?x (Num -1)))", "(Num 1)"},
    {"(Mul (Pow ?x (Num -1)) ?x)", "(Num 1)"},
}};
// These are positions in kShrink: adding zero, then cancelling x against -1 times x. The three
// lists together use each position from 0 to 11 once, so inserting or moving an entry there means
// renumbering here.
constexpr std::array<std::size_t, 4> kShrinkAdd = {0, 1, 8, 9};
constexpr std::array<std::size_t, 6> kShrinkMul = {2, 3, 4, 5, 10, 11};
constexpr std::array<std::size_t, 2> kShrinkPow = {6, 7};

// A square may arrive as a product or as a power, and no rule turns one into the other, so each
// form has its own pair.
constexpr std::array<Rewrite, 4> kTrig = {{
    {"(Add (Mul (Sin ?x) (Sin ?x)) (Mul (Cos ?x) (Cos ?x)))", "(Num 1)"},
    {"(Add (Mul (Cos ?x) (Cos ?x)) (Mul (Sin ?x) (Sin ?x)))", "(Num 1)"},
    {"(Add (Pow (Sin ?x) (Num 2)) (Pow (Cos ?x) (Num 2)))", "(Num 1)"},
    {"(Add (Pow (Cos ?x) (Num 2)) (Pow (Sin ?x) (Num 2)))", "(Num 1)"},
}};
constexpr Rewrite kDoubleNegation{"(Mul (Num -1) (Mul (Num -1) ?x))", "?x"};

// The constructor names and argument orders must stay in step with what append_term writes and
// what the reader of the extracted term accepts.
constexpr std::string_view kDatatype =
    "(datatype Expr\n"
    "  (Num i64)\n"
    "  (Var String)\n"
    "  (Add Expr Expr)\n"
    "  (Mul Expr Expr)\n"
    "  (Pow Expr Expr)\n"
    "  (Sin Expr)\n"
    "  (Cos Expr)\n"
    "  (Exp Expr)\n"
    "  (Log Expr)\n"
    "  (Sqrt Expr)\n"
    "  (Fn String Expr))\n";

constexpr std::string_view kShrinkComment =
    "; \u2500\u2500 shrink ruleset: identity / absorption / cancellation "
    "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
    "\u2500\u2500\u2500\u2500\u2500\u2500";
constexpr std::string_view kExploreComment =
    "; \u2500\u2500 explore ruleset: trig and log/exp identities (default: both enabled) "
    "\u2500\u2500\u2500\u2500\u2500\u2500";
constexpr std::string_view kDisjointComment =
    "; \u2500\u2500 match-disjoint shrink groups (distinct LHS root symbols) "
    "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
    "\u2500";

// Built by appending strings because this character takes several bytes in UTF-8, so a fill with a
// single char could not produce it.
std::string dashes(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += "\u2500";
  return s;
}

// Gives lines such as (rewrite (Pow ?x (Num 1)) ?x :ruleset shrink).
std::string rewrite_line(const Rewrite& r, std::string_view ruleset) {
  return fmt::format("(rewrite {} {} :ruleset {})", r.lhs, r.rhs, ruleset);
}

// Lines joined by new lines, none after the last.
template <class Range, class Line>
std::string joined(const Range& items, Line&& line) {
  std::string out;
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += '\n';
    out += line(item);
    first = false;
  }
  return out;
}

// Switching trig off removes the rules but not the ruleset, which the callers declare regardless.
std::string trig_lines(const EgraphConfig& c, std::string_view ruleset) {
  if (!c.include_trig_rules) return {};
  return joined(kTrig, [&](const Rewrite& r) { return rewrite_line(r, ruleset); });
}

// The ruleset is declared ahead of the rewrites that name it.
std::string shrink_group(std::string_view ruleset, std::span<const std::size_t> picks) {
  return fmt::format("(ruleset {})\n{}", ruleset, joined(picks, [&](std::size_t i) {
                       return rewrite_line(kShrink[i], ruleset);
                     }));
}

std::string default_rulesets(const EgraphConfig& c) {
  std::string out = "\n";
  out += kShrinkComment;
  out += "\n(ruleset shrink)\n";
  out += joined(kShrink, [](const Rewrite& r) { return rewrite_line(r, "shrink"); });
  out += "\n\n";
  out += kExploreComment;
  out += "\n(ruleset explore)\n";
  out += trig_lines(c, "explore");
  out += "\n";  // the log/exp slot: an empty line
  out += "\n";
  out += rewrite_line(kDoubleNegation, "explore");
  return out;
}

// The same twelve shrink rewrites as the default layout, split by the root of their left side,
// with explore split in three as well. Every set is declared whatever the flags say, so
// schedule_lines may run any of them.
std::string disjoint_rulesets(const EgraphConfig& c) {
  std::string out = "\n";
  out += kDisjointComment;
  out += '\n';
  out += shrink_group("shrink-add", kShrinkAdd);
  out += "\n\n";
  out += shrink_group("shrink-mul", kShrinkMul);
  out += "\n\n";
  out += shrink_group("shrink-pow", kShrinkPow);
  out += "\n\n(ruleset explore-trig)\n";
  out += trig_lines(c, "explore-trig");
  out += "\n\n(ruleset explore-log)\n";
  out += "\n\n(ruleset explore-mul)\n";
  out += rewrite_line(kDoubleNegation, "explore-mul");
  return out;
}

// The let comes first because the extraction at the end refers to the name it binds. Shrinking and
// folding run again after exploring to use what that exposed: in x * (sin(y)^2 + cos(y)^2)
// exploring turns the sum into 1, and only then can the product shrink to x.
std::vector<std::string> schedule_lines(const std::string& term, const EgraphConfig& c) {
  const auto run = [](std::string_view set, std::uint64_t n) {
    return fmt::format("(run {} {})", set, n);
  };
  const std::uint64_t s = c.shrink_iters, e = c.explore_iters, k = c.const_fold_iters;
  std::vector<std::string> lines{fmt::format("(let __expr {})", term)};
  if (!c.disjoint_schedule) {
    for (auto&& l : {run("shrink", s), run("const-fold", k), run("explore", e), run("shrink", s),
                     run("const-fold", k)})
      lines.push_back(l);
  } else {
    // The groups run one after another, so a later one can leave work for an earlier one. In x + y
    // * 0, shrink-add finds nothing, shrink-mul makes the product 0, and the second phase's
    // shrink-add reduces the sum to x.
    const auto shrink_phase = [&] {
      lines.push_back(run("shrink-add", s));
      lines.push_back(run("shrink-mul", s));
      lines.push_back(run("shrink-pow", s));
      lines.push_back(run("const-fold", k));
    };
    shrink_phase();
    if (c.include_trig_rules) lines.push_back(run("explore-trig", e));
    if (c.include_log_exp_rules) lines.push_back(run("explore-log", e));
    lines.push_back(run("explore-mul", e));
    shrink_phase();
  }
  lines.emplace_back("(extract __expr)");
  return lines;
}

}  // namespace

// The order matters: the datatype precedes the rules that use its constructors, and the rulesets
// precede the schedule that runs them. The term is pasted in as it stands, so it must already be
// valid engine text, as expr_to_term_text produces.
std::string build_program_text(const std::string& term, const EgraphConfig& config) {
  std::string out = "\n";
  if (config.iter_limit)
    out += fmt::format("(set-option iteration_limit {})\n", *config.iter_limit);
  out += kDatatype;
  // The same flag picks the branch in schedule_lines; if the two disagreed, the schedule would run
  // rulesets that were never declared.
  out += config.disjoint_schedule ? disjoint_rulesets(config) : default_rulesets(config);
  out += "\n; \u2500\u2500 constant folding ";
  out += dashes(58);
  out += "\n(ruleset const-fold)\n";
  // A union records the folded number as equal to the original form instead of replacing it: (Add
  // (Num 2) (Num 3)) gains (Num 5) as an equal, and extraction chooses between them.
  out +=
      "(rule ((= e (Add (Num ?a) (Num ?b))))\n"
      "      ((union e (Num (+ ?a ?b))))\n"
      "      :ruleset const-fold)\n"
      "(rule ((= e (Mul (Num ?a) (Num ?b))))\n"
      "      ((union e (Num (* ?a ?b))))\n"
      "      :ruleset const-fold)\n";
  out += "; integer powers are folded after extraction: the engine's i64 ^ is exclusive or\n";
  out += "\n; \u2500\u2500 phased schedule ";
  out += dashes(59);
  out += '\n';
  out += joined(schedule_lines(term, config), [](const std::string& l) { return l; });
  out += '\n';
  return out;
}

}  // namespace vortanix::simplify::egraph
