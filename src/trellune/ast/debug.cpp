/*
 * Renders expressions, facts and function declarations as diagnostic text by walking the tree
 * recursively. Facts and declarations embed the full form of the expressions they hold. Names pass
 * through debug_leaf and debug_head, so one set of templates serves both surface and resolved
 * trees. The length-limited form has a walk of its own that stops early, and it borrows the full
 * form only for literals and variables. The templates are defined here and instantiated at the
 * end.
 */
#include "trellune/ast/debug.hpp"

#include "trellune/ast/print.hpp"
#include "trellune/ast/resolved.hpp"

namespace trellune {

std::string debug_leaf(EngineSymbol s) { return quote_text(s.str()); }
std::string debug_head(EngineSymbol s) { return quote_text(s.str()); }

namespace {

// Appends the debug form of `e` to `out` until `out` holds `limit` bytes.
// Every call shows its span's text, which holds all the calls inside it, so
// the full form of a deep argument grows with the square of its depth.
template <class H, class L>
void append_debug(const GenericExpr<H, L>& e, std::string& out, std::size_t limit) {
  // The limit is tested between pieces, not inside them, so `out` can run past it by a piece; the
  // caller trims the excess.
  if (out.size() >= limit) return;
  if (e.as_lit() != nullptr || e.as_var() != nullptr) {
    out += to_debug_string(e);
    return;
  }
  const auto& c = *e.as_call();
  out += fmt::format("Call({}, {}, [", c.span.to_string(), debug_head(c.head));
  for (std::size_t i = 0; i < c.args.size() && out.size() < limit; ++i) {
    if (i) out += ", ";
    append_debug(c.args[i], out, limit);
  }
  // Written even when the loop stopped at the limit. These two bytes then push `out` past the
  // limit, which is how the caller can tell that arguments were left out.
  out += "])";
}

}  // namespace

template <class H, class L>
std::string to_debug_string(const GenericExpr<H, L>& e, std::size_t limit) {
  std::string out;
  append_debug(e, out, limit);
  if (out.size() <= limit) return out;
  out.resize(limit);
  // Cut at a character boundary.
  while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
  // The loop above removed the UTF-8 continuation bytes; this removes the lead byte they belonged
  // to. A complete character that ends at the cut goes too: with C3 A9 last, both bytes are
  // dropped. The "..." is added on top of the limit.
  if (!out.empty() && (static_cast<unsigned char>(out.back()) & 0x80) != 0) out.pop_back();
  return out + "...";
}

template <class H, class L>
std::string to_debug_string(const GenericExpr<H, L>& e) {
  if (const auto* lit = e.as_lit()) {
    return fmt::format("Lit({}, {})", lit->span.to_string(), lit->value.to_debug_string());
  }
  if (const auto* v = e.as_var()) {
    return fmt::format("Var({}, {})", v->span.to_string(), debug_leaf(v->var));
  }
  const auto& c = *e.as_call();
  std::string args;
  for (std::size_t i = 0; i < c.args.size(); ++i) {
    if (i) args += ", ";
    args += to_debug_string(c.args[i]);
  }
  return fmt::format("Call({}, {}, [{}])", c.span.to_string(), debug_head(c.head), args);
}

template <class H, class L>
std::string to_debug_string(const GenericFact<H, L>& f) {
  if (const auto* eq = f.as_eq()) {
    return fmt::format("Eq({}, {}, {})", eq->span.to_string(), to_debug_string(eq->lhs),
                       to_debug_string(eq->rhs));
  }
  // A fact that is no equation must be a plain expression; the pointer is used without a check.
  return fmt::format("Fact({})", to_debug_string(f.as_fact()->expr));
}

template <class H, class L>
std::string to_debug_string(const GenericFunctionDecl<H, L>& d) {
  // Doubled braces print as single ones. An absent merge or cost shows as None, a present one as
  // Some(...).
  return fmt::format(
      "GenericFunctionDecl {{ name: {}, subtype: {}, schema: {}, merge: {}, cost: {}, "
      "unextractable: {}, ignore_viz: {}, span: {} }}",
      quote_text(d.name.str()), to_string(d.subtype), d.schema.to_debug_string(),
      d.merge ? fmt::format("Some({})", to_debug_string(*d.merge)) : std::string("None"),
      d.cost ? fmt::format("Some({})", *d.cost) : std::string("None"), d.unextractable,
      d.ignore_viz, d.span.to_string());
}

// A further pair of head and variable types needs its own line below, or its users fail to link.
#define TRELLUNE_DEBUG_FORM(H, L)                                            \
  template std::string to_debug_string(const GenericExpr<H, L>&);            \
  template std::string to_debug_string(const GenericExpr<H, L>&, std::size_t); \
  template std::string to_debug_string(const GenericFact<H, L>&);            \
  template std::string to_debug_string(const GenericFunctionDecl<H, L>&)
TRELLUNE_DEBUG_FORM(EngineSymbol, EngineSymbol);
TRELLUNE_DEBUG_FORM(ResolvedCall, ResolvedVar);
#undef TRELLUNE_DEBUG_FORM

}  // namespace trellune
