/*
 * Turns a formula into a complete SMT-LIB 2 script, or returns an error saying why it cannot. The
 * work runs through write_document: symbols are gathered into a table of names, sorts and domains,
 * then the writer renders the body and records the features it used, and these records decide the
 * logic, the declarations and the bound-versus-free check. The other exporters wrap that function.
 * Walks over formulas and expressions keep explicit stacks, so deep nesting does not consume the
 * call stack.
 */
#include "core/smt/document.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/kernel/display.hpp"
#include "core/kernel/walk.hpp"
#include "core/kernel/walk_poll.hpp"

namespace vortanix::smtlib {

namespace {

using E = SmtExportError;
using K = SmtErrorKind;

// The four flags are positional: quantifiers, nonlinear terms, Int, Real. So QF_NIA, with {false,
// true, true, false}, permits nonlinear Int terms but neither quantifiers nor Reals.
struct NamedLogic {
  std::string_view name;
  LogicCaps caps;
};
// Each name automatic_logic can build must be listed here, or its choice would be refused when
// passed back as options.logic.
constexpr std::array<NamedLogic, 15> kLogics = {{
    {"QF_LIA", {false, false, true, false}},
    {"QF_NIA", {false, true, true, false}},
    {"QF_LRA", {false, false, false, true}},
    {"QF_NRA", {false, true, false, true}},
    {"QF_LIRA", {false, false, true, true}},
    {"QF_NIRA", {false, true, true, true}},
    {"LIA", {true, false, true, false}},
    {"NIA", {true, true, true, false}},
    {"LRA", {true, false, false, true}},
    {"NRA", {true, true, false, true}},
    {"LIRA", {true, false, true, true}},
    {"NIRA", {true, true, true, true}},
    {"AUFLIRA", {true, false, true, true}},
    {"AUFNIRA", {true, true, true, true}},
    {"ALL", {true, true, true, true}},
}};

// Pushes the children of an expression so they pop in reading order.
void push_children(const ExprPool& pool, ExprId id, std::vector<ExprId>& stack) {
  const std::size_t mark = stack.size();
  expr::append_all_children(pool, id, stack);
  // Only the part above mark is turned round, leaving pending entries alone: [x] with children a,
  // b becomes [x, b, a], and a pops first.
  std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
}

// What a visit of a formula node asks of the walk.
enum class Walk { Into, Over, Stop };

// Visits the formula's nodes in reading order (a connective's left side
// first, a quantifier before its body); true when a visit stopped the walk.
template <class Visit>
bool walk_formula(const Formula& f, Visit&& visit) {
  std::vector<std::uint32_t> stack{f.root()};
  while (!stack.empty()) {
    walk::tick();
    const FormulaNode& n = f.node(stack.back());
    stack.pop_back();
    const Walk w = visit(n);
    if (w == Walk::Stop) return true;
    if (w == Walk::Over) continue;
    switch (n.kind) {
      case FormulaKind::And:
      case FormulaKind::Or:
        stack.push_back(n.right);
        stack.push_back(n.left);
        break;
      case FormulaKind::Not:
      case FormulaKind::Forall:
      case FormulaKind::Exists:
        stack.push_back(n.left);
        break;
      default:
        break;
    }
  }
  return false;
}

// The formula's argument expressions in reading order: atoms' sides,
// quantifiers' variables before their bodies.
std::vector<ExprId> formula_exprs(const Formula& f) {
  std::vector<ExprId> out;
  walk_formula(f, [&](const FormulaNode& n) {
    if (n.kind == FormulaKind::Atom) {
      out.push_back(n.lhs);
      out.push_back(n.rhs);
    } else if (n.kind == FormulaKind::Forall || n.kind == FormulaKind::Exists) {
      // A bound variable goes in even if its body does not mention it, so it too gets a sort and
      // has its domain checked.
      out.push_back(n.var);
    }
    return Walk::Into;
  });
  return out;
}

// Adds to whatever the table already holds, so repeated calls with one table also detect conflicts
// between expressions. After an error, the symbols entered before it remain in the table.
std::expected<void, E> collect_from(const ExprPool& pool, std::span<const ExprId> roots,
                                    SymbolTable& table) {
  std::unordered_set<ExprId> seen;
  std::vector<ExprId> stack(roots.rbegin(), roots.rend());
  while (!stack.empty()) {
    walk::tick();
    const ExprId id = stack.back();
    stack.pop_back();
    if (!seen.insert(id).second) continue;
    auto s = pool.symbol_view(id);
    if (!s) {
      push_children(pool, id, stack);
      continue;
    }
    const std::string name(s->name);
    if (s->domain == Domain::Complex)
      return std::unexpected(
          E{K::UnsupportedDomain, fmt::format("symbol {} is Complex; SMT-LIB arithmetic is ordered "
                                              "and real",
                                              display::debug_quoted(name))});
    // Complex has been rejected above, so any other domain than Integer becomes Real here. The
    // domain is stored beside the sort because domain_constraint needs it later.
    const Sort sort = s->domain == Domain::Integer ? Sort::Int : Sort::Real;
    auto [it, inserted] = table.emplace(name, std::pair{sort, s->domain});
    // Domains are compared rather than sorts: two different domains that both map to Real still
    // clash, because a name gets one declaration with one domain.
    if (!inserted && it->second.second != s->domain)
      return std::unexpected(
          E{K::SymbolConflict,
            fmt::format("symbol {} occurs with domains {} and {}", display::debug_quoted(name),
                        domain_name(it->second.second), domain_name(s->domain))});
  }
  return {};
}

// Callers share seen between calls to skip nodes already searched without a hit. Once a call
// returns true the set must not be reused, since that search stops with nodes marked but not fully
// explored.
bool mentions_name(const ExprPool& pool, ExprId root, std::string_view name,
                   std::unordered_set<ExprId>& seen) {
  std::vector<ExprId> stack{root};
  while (!stack.empty()) {
    walk::tick();
    const ExprId id = stack.back();
    stack.pop_back();
    if (!seen.insert(id).second) continue;
    if (auto s = pool.symbol_view(id)) {
      if (s->name == name) return true;
      continue;
    }
    push_children(pool, id, stack);
  }
  return false;
}

// The names of `names` that occur in the formula outside every quantifier
// binding them, in one walk: each atom's expressions are read once for that
// atom, under the binders around it (a per-name walk would read the whole
// formula once per bound name).
std::unordered_set<std::string> free_among(const Formula& f, const ExprPool& pool,
                                           const std::set<std::string>& names) {
  std::unordered_set<std::string> free;
  if (names.empty()) return free;
  std::unordered_map<std::string, std::uint32_t> scope;  // binders around the current node
  std::unordered_map<ExprId, std::uint32_t> read_in;     // node → last atom that read it
  std::uint32_t atom = 0;
  std::vector<ExprId> exprs;
  auto read_atom = [&](ExprId lhs, ExprId rhs) {
    ++atom;
    exprs.assign({rhs, lhs});
    while (!exprs.empty()) {
      walk::tick();
      const ExprId id = exprs.back();
      exprs.pop_back();
      // The stamp limits reading to once per atom, not once per formula, because the scope can
      // change between atoms. A node stamped 1 is read again by atom 2; a second meeting inside
      // atom 2 is skipped.
      auto [it, fresh] = read_in.try_emplace(id, atom);
      if (!fresh) {
        if (it->second == atom) continue;
        it->second = atom;
      }
      if (auto s = pool.symbol_view(id)) {
        const std::string name(s->name);
        if (names.contains(name)) {
          auto b = scope.find(name);
          // A count of zero means the name was bound earlier but that quantifier has been left, so
          // this occurrence is free.
          if (b == scope.end() || b->second == 0) free.insert(name);
        }
        continue;
      }
      push_children(pool, id, exprs);
    }
  };
  // (node, leaving): a quantifier's name leaves the scope after its body.
  std::vector<std::pair<std::uint32_t, bool>> stack{{f.root(), false}};
  while (!stack.empty()) {
    walk::tick();
    const auto [i, leaving] = stack.back();
    stack.pop_back();
    const FormulaNode& n = f.node(i);
    switch (n.kind) {
      case FormulaKind::Atom:
        read_atom(n.lhs, n.rhs);
        break;
      case FormulaKind::And:
      case FormulaKind::Or:
        stack.emplace_back(n.right, false);
        stack.emplace_back(n.left, false);
        break;
      case FormulaKind::Not:
        stack.emplace_back(n.left, false);
        break;
      case FormulaKind::Forall:
      case FormulaKind::Exists: {
        auto v = pool.symbol_view(n.var);
        if (!v) {
          // A variable that is no symbol binds no name; its body is walked without a leaving
          // entry, so the scope stays untouched.
          if (!leaving) stack.emplace_back(n.left, false);
          break;
        }
        // A count rather than a flag, since quantifiers may rebind a name. In ∀x.((∃x.P) ∧ Q) the
        // count for x is 2 while P is read, 1 for Q, where x is still bound, and 0 after the outer
        // body.
        std::uint32_t& count = scope[std::string(v->name)];
        if (leaving) {
          --count;
        } else {
          ++count;
          // The leaving entry lies beneath the body, so it is popped only when the whole body has
          // been processed.
          stack.emplace_back(i, true);
          stack.emplace_back(n.left, false);
        }
        break;
      }
      default:
        break;
    }
  }
  return free;
}

// Compares the requested logic with what the writer recorded, so it must run after the body is
// written. A logic wider than needed passes, and the first missing capability is the one reported.
std::expected<void, E> check_logic(std::string_view name, const SmtWriter& w) {
  auto caps = parse_logic(name);
  const std::string quoted = display::debug_quoted(name);
  if (!caps) {
    std::string list;
    for (const auto& l : kLogics) {
      if (!list.empty()) list += ", ";
      list += display::debug_quoted(l.name);
    }
    return std::unexpected(E{K::UnusableLogic, fmt::format("{} is not one of [{}]", quoted, list)});
  }
  if (w.quantified && !caps->quantifiers)
    return std::unexpected(
        E{K::UnusableLogic,
          fmt::format("formula has quantifiers but {} is quantifier-free", quoted)});
  if (w.nonlinear && !caps->nonlinear)
    return std::unexpected(
        E{K::UnusableLogic, fmt::format("formula is nonlinear but {} is a linear logic", quoted)});
  if (w.int_used && !caps->ints)
    return std::unexpected(
        E{K::UnusableLogic,
          fmt::format("formula has Int-sorted symbols but {} has no Int sort", quoted)});
  if (w.real_used && !caps->reals)
    return std::unexpected(
        E{K::UnusableLogic,
          fmt::format("formula needs Real arithmetic but {} has no Real sort", quoted)});
  return {};
}

// Quantified and nonlinear with Int alone gives NIA. With no quantifiers, no nonlinear terms and
// neither sort recorded the result is QF_LRA, since Real is the fallback.
std::string automatic_logic(const SmtWriter& w) {
  std::string logic = w.quantified ? "" : "QF_";
  logic += w.nonlinear ? "N" : "L";
  if (w.int_used && w.real_used) {
    logic += "IRA";
  } else if (w.int_used) {
    logic += "IA";
  } else {
    logic += "RA";
  }
  return logic;
}

}  // namespace

std::optional<LogicCaps> parse_logic(std::string_view name) {
  for (const auto& l : kLogics)
    if (l.name == name) return l.caps;
  return std::nullopt;
}

std::expected<void, SmtExportError> collect_symbols(const ExprPool& pool, ExprId id,
                                                    SymbolTable& table) {
  const ExprId roots[] = {id};
  return collect_from(pool, roots, table);
}

std::expected<void, SmtExportError> collect_formula_symbols(const Formula& f, const ExprPool& pool,
                                                            SymbolTable& table) {
  return collect_from(pool, formula_exprs(f), table);
}

bool occurs_free(const Formula& f, const ExprPool& pool, std::string_view name) {
  // One seen set can serve all atoms because bodies that bind the name are skipped whole, so every
  // expression read lies outside such a quantifier.
  std::unordered_set<ExprId> seen;
  return walk_formula(f, [&](const FormulaNode& n) {
    if (n.kind == FormulaKind::Atom)
      return mentions_name(pool, n.lhs, name, seen) || mentions_name(pool, n.rhs, name, seen)
                 ? Walk::Stop
                 : Walk::Into;
    if (n.kind == FormulaKind::Forall || n.kind == FormulaKind::Exists) {
      auto v = pool.symbol_view(n.var);
      if (v && v->name == name) return Walk::Over;
    }
    return Walk::Into;
  });
}

std::expected<ExportResult, SmtExportError> write_document(const Formula& f, const ExprPool& pool,
                                                           const SmtLibOptions& options) {
  SymbolTable table;
  if (auto r = collect_formula_symbols(f, pool, table); !r) return std::unexpected(r.error());

  SmtWriter w(pool);
  bool any_int = false;
  for (const auto& [name, sd] : table) any_int = any_int || sd.first == Sort::Int;
  // One Int symbol is enough for mixed sorts. Without one, a requested logic offering both Int and
  // Real, such as LIRA, has the same effect; an unknown name leaves the flag false here and is
  // rejected later by check_logic.
  if (any_int) {
    w.mixed_sorts = true;
  } else if (options.logic) {
    auto caps = parse_logic(*options.logic);
    w.mixed_sorts = caps && caps->ints && caps->reals;
  }
  // Besides the text, this leaves the bound names and the use flags in w, which the code below
  // relies on.
  auto body = write_quantified_formula(w, f);
  if (!body) return std::unexpected(std::move(body.error()));

  ExportResult result;
  // Quantifiers introduce their own variables, so bound names get no declare-fun.
  for (const auto& [name, sd] : table)
    if (!w.bound_set.contains(name)) result.declarations.push_back({name, sd.first, sd.second});
  const std::unordered_set<std::string> free = free_among(f, pool, w.bound_set);
  // A name both bound and free was left out of the declarations above, so its free occurrence
  // would be undeclared. Looping over the table ties the reported name to the table's order, not
  // to the unordered set's.
  for (const auto& [name, sd] : table) {
    if (w.bound_set.contains(name) && free.contains(name))
      return std::unexpected(E{K::SymbolConflict, fmt::format("symbol {} occurs both "
                                                              "quantifier-bound and free",
                                                              display::debug_quoted(name))});
  }
  if (options.logic) {
    if (auto r = check_logic(*options.logic, w); !r) return std::unexpected(std::move(r.error()));
    result.logic = *options.logic;
  } else {
    result.logic = automatic_logic(w);
  }

  std::string& doc = result.document;
  doc.reserve(body->size() + 256);
  doc += "; vortanix SMT-LIB 2 export\n";
  const bool any_renamed = std::any_of(table.begin(), table.end(),
                                       [](const auto& e) { return renamed_symbol(e.first); });
  if (any_renamed)
    doc += fmt::format("; symbols named like SMT-LIB words carry the prefix {}\n", kRenamePrefix);
  doc += fmt::format("(set-logic {})\n", result.logic);
  if (options.get_model) doc += "(set-option :produce-models true)\n";
  std::vector<std::string> quoted;
  // quoted grows in step with declarations, so index i names the same symbol in the next loop.
  // That loop is separate so that the declarations all precede the assertions.
  for (const Declaration& d : result.declarations) {
    auto q = quote_symbol(d.name);
    if (!q) return std::unexpected(std::move(q.error()));
    doc += fmt::format("(declare-fun {} () {})\n", *q, d.sort == Sort::Int ? "Int" : "Real");
    quoted.push_back(std::move(*q));
  }
  for (std::size_t i = 0; i < result.declarations.size(); ++i) {
    const Declaration& d = result.declarations[i];
    if (auto c = domain_constraint(w.mixed_sorts, quoted[i], d.domain, d.sort == Sort::Real))
      doc += fmt::format("(assert {})\n", *c);
  }
  doc += "(assert ";
  doc += *body;
  doc += ")\n";
  if (options.check_sat) doc += "(check-sat)\n";
  if (options.get_model) doc += "(get-model)\n";
  result.int_used = w.int_used;
  result.real_used = w.real_used;
  result.nonlinear = w.nonlinear;
  result.quantified = w.quantified;
  return result;
}

std::expected<ExportResult, SmtExportError> export_formula(const ExprPool& pool, ExprId id,
                                                           const SmtLibOptions& options) {
  auto f = Formula::from_expr(pool, id);
  if (!f) return std::unexpected(E{K::NotAFormula, std::move(f.error())});
  return write_document(*f, pool, options);
}

std::expected<std::string, SmtExportError> to_smtlib(const ExprPool& pool, ExprId id,
                                                     const SmtLibOptions& options) {
  auto r = export_formula(pool, id, options);
  if (!r) return std::unexpected(std::move(r.error()));
  // A member of r is not moved implicitly on return, so the explicit move saves copying the whole
  // script.
  return std::move(r->document);
}

std::expected<std::string, SmtExportError> export_document_only(const Formula& f,
                                                                const ExprPool& pool,
                                                                const SmtLibOptions& options) {
  auto r = write_document(f, pool, options);
  if (!r) return std::unexpected(std::move(r.error()));
  return std::move(r->document);
}

// Performs the full export with default options and discards both text and error, so it costs as
// much as to_smtlib.
bool to_smtlib_default(const ExprPool& pool, ExprId id) {
  return to_smtlib(pool, id, SmtLibOptions{}).has_value();
}

}  // namespace vortanix::smtlib
