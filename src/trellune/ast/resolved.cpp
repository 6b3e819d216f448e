/*
 * Compares resolved variables and calls, finds the sort of an expression, and turns resolved trees
 * back into surface or diagnostic form. The equality operators all rest on same_sort, so sorts
 * match by name and not by handle. The tree functions test for each node kind in turn and treat
 * the last kind as certain, dereferencing it without a check.
 */
#include "trellune/ast/resolved.hpp"

#include "trellune/ast/print.hpp"

namespace trellune {

namespace {
// Two handles may be distinct objects for one sort, as with the new handle output_sort makes for a
// literal, so the names decide. Two null handles are equal; a null and a non-null one are not.
bool same_sort(const SortHandle& a, const SortHandle& b) {
  if (!a || !b) return a == b;
  return a->name() == b->name();
}
bool same_sorts(const std::vector<SortHandle>& a, const std::vector<SortHandle>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!same_sort(a[i], b[i])) return false;
  return true;
}
}  // namespace

// Since the flag is ignored, code that cares about globals must test it separately. The std::hash
// specialization uses these same two parts and has to change along with this operator.
bool operator==(const ResolvedVar& a, const ResolvedVar& b) {
  return a.name == b.name && same_sort(a.sort, b.sort);
}

std::string ResolvedVar::to_debug_string() const {
  return fmt::format("ResolvedVar {{ name: {}, sort: {}, is_global_ref: {} }}",
                     quote_text(name.str()), sort ? sort->name().str() : std::string_view("?"),
                     is_global_ref);
}

// Overloads share a name, so the sorts tell them apart. A null primitive compares as the default
// symbol.
bool operator==(const SpecializedPrimitive& a, const SpecializedPrimitive& b) {
  const EngineSymbol na = a.primitive ? a.primitive->name() : EngineSymbol();
  const EngineSymbol nb = b.primitive ? b.primitive->name() : EngineSymbol();
  return na == nb && same_sorts(a.input, b.input) && same_sort(a.output, b.output);
}

EngineSymbol ResolvedCall::name() const {
  if (const FuncType* f = as_func()) return f->name;
  const auto& p = std::get<SpecializedPrimitive>(node_);
  return p.primitive ? p.primitive->name() : EngineSymbol();
}

// The reference points into this call and lasts no longer than it does.
const SortHandle& ResolvedCall::output() const {
  if (const FuncType* f = as_func()) return f->output;
  return std::get<SpecializedPrimitive>(node_).output;
}

// The index check makes the later dereferences of b valid. For functions the subtype must match as
// well.
bool operator==(const ResolvedCall& a, const ResolvedCall& b) {
  if (a.node_.index() != b.node_.index()) return false;
  if (const FuncType* fa = a.as_func()) {
    const FuncType* fb = b.as_func();
    return fa->name == fb->name && fa->subtype == fb->subtype && same_sorts(fa->input, fb->input) &&
           same_sort(fa->output, fb->output);
  }
  return *a.as_primitive() == *b.as_primitive();
}

SortHandle output_sort(const ResolvedExpr& e) {
  if (const auto* lit = e.as_lit()) return literal_output_sort(lit->value);
  if (const auto* v = e.as_var()) return v->var.sort;
  return e.as_call()->head.output();
}

SurfaceExpr to_surface(const ResolvedExpr& e) {
  if (const auto* lit = e.as_lit()) return SurfaceExpr::lit(lit->span, lit->value);
  if (const auto* v = e.as_var()) return SurfaceExpr::var(v->span, v->var.name);
  const auto& c = *e.as_call();
  std::vector<SurfaceExpr> args;
  args.reserve(c.args.size());
  for (const auto& a : c.args) args.push_back(to_surface(a));
  return SurfaceExpr::call(c.span, c.head.name(), std::move(args));
}

Fact to_surface(const ResolvedFact& f) {
  if (const auto* eq = f.as_eq())
    return Fact::Eq{eq->span, to_surface(eq->lhs), to_surface(eq->rhs)};
  return Fact::Fact{to_surface(f.as_fact()->expr)};
}

std::string debug_leaf(const ResolvedVar& v) { return v.to_debug_string(); }

// A primitive + over two i64 sorts has the input part "[i64, i64]"; a null sort shows as "?".
std::string debug_head(const ResolvedCall& c) {
  if (const FuncType* f = c.as_func()) return fmt::format("Func({})", f->to_debug_string());
  const auto& p = *c.as_primitive();
  std::string in;
  for (std::size_t i = 0; i < p.input.size(); ++i) {
    if (i) in += ", ";
    in += p.input[i] ? p.input[i]->fmt() : "?";
  }
  return fmt::format(
      "Primitive(SpecializedPrimitive {{ primitive: Prim({}), input: [{}], output: {} }})",
      c.name(), in, p.output ? p.output->fmt() : "?");
}

}  // namespace trellune
