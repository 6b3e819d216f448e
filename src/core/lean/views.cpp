/*
 * Recognises the shapes of pooled expressions relative to one variable x, and writes Lean
 * derivative terms for the simplest of them. Small matchers take apart a power, a two-term sum or
 * a two-factor product; the atom classifiers and the recursive whole-expression tests build on
 * them. deriv_term is the hinge: it writes the lemma text for an argument linear in x, and its
 * success also serves as the test that sin, cos or exp of that argument can be handled. Nothing is
 * kept between calls, and a shape that does not fit gives nullopt, false or a marked value.
 * Several results record operand order, which the Lean text follows.
 */
#include "core/lean/views.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>
#include <unordered_set>

#include "core/kernel/visit.hpp"
#include "core/kernel/walk.hpp"
#include "core/lean/term.hpp"

namespace vortanix::lean {

namespace {

std::optional<std::pair<std::string_view, ExprId>> unary_call(const ExprPool& pool, ExprId id) {
  auto f = pool.func_view(id);
  if (!f || f->args.size() != 1) return std::nullopt;
  return std::pair{f->head.name(), f->args[0]};
}

// Takes the optional itself so that as_add and as_mul results can be passed straight in. A sum of
// three terms gives nothing, so callers match exact binary shapes and not parts of longer ones.
std::optional<std::pair<ExprId, ExprId>> two(std::optional<std::span<const ExprId>> ops) {
  if (!ops || ops->size() != 2) return std::nullopt;
  return std::pair{(*ops)[0], (*ops)[1]};
}

// The names that basic_deriv_term can put after "Real.hasDerivAt_" to get a lemma; a name added
// here must have such a lemma.
bool is_sin_cos_exp(std::string_view n) { return n == "sin" || n == "cos" || n == "exp"; }

// Children searched by the whole-expression tests: every child, except a
// root sum's polynomial.
void push_all_children(const ExprPool& pool, ExprId id, std::vector<ExprId>& out) {
  if (auto r = pool.root_sum_view(id)) {
    out.push_back(r->var);
    out.push_back(r->body);
    return;
  }
  expr::append_all_children(pool, id, out);
}

// Whether `ok` holds for every operand, in order.
template <class Ok>
bool all_operands(std::span<const ExprId> ops, Ok&& ok) {
  // Stops at the first operand that fails, so a test with side effects may not see the rest; an
  // empty list passes.
  return std::all_of(ops.begin(), ops.end(), ok);
}
template <class Ok>
bool both_operands(const view::Pow& p, Ok&& ok) {
  return ok(p.base) && ok(p.exp);
}
bool true_for(const auto&) { return true; }

}  // namespace

// A Rational node with a whole value matches too, so 3/1 equals 3. Callers that need an Integer
// node check the kind as well.
bool is_integer_value(const ExprPool& pool, ExprId id, std::int64_t v) {
  if (const BigInt* n = pool.integer_view(id)) return *n == static_cast<long>(v);
  if (const BigRat* r = pool.rational_view(id))
    return r->is_integer() && r->num() == static_cast<long>(v);
  return false;
}
bool is_one(const ExprPool& pool, ExprId id) { return is_integer_value(pool, id, 1); }
bool is_zero_number(const ExprPool& pool, ExprId id) {
  if (const BigInt* n = pool.integer_view(id)) return n->is_zero();
  if (const BigRat* r = pool.rational_view(id)) return r->is_zero();
  return false;
}
bool is_positive_number(const ExprPool& pool, ExprId id) {
  if (const BigInt* n = pool.integer_view(id)) return n->sign() > 0;
  if (const BigRat* r = pool.rational_view(id)) return r->sign() > 0;
  return false;
}
// Goes by node kind, so a Float is refused even when its value is whole.
bool is_exact_number(const ExprPool& pool, ExprId id) {
  const NodeKind k = pool.kind(id);
  return k == NodeKind::Integer || k == NodeKind::Rational;
}

std::optional<ExprId> reciprocal_base(const ExprPool& pool, ExprId id) {
  auto p = pool.as_pow(id);
  // An exponent without a small integer value gives an empty optional, which also differs from -1,
  // so one comparison rejects both cases.
  if (!p || pool.small_integer(p->second) != -1) return std::nullopt;
  return p->first;
}
// Gives b for (b^-1)^-1, with both reciprocals present as nodes; a single b^-1 gives nothing.
std::optional<ExprId> double_reciprocal_base(const ExprPool& pool, ExprId id) {
  auto inner = reciprocal_base(pool, id);
  return inner ? reciprocal_base(pool, *inner) : std::nullopt;
}
std::optional<std::pair<ExprId, std::int64_t>> int_power_parts(const ExprPool& pool, ExprId id) {
  auto p = pool.as_pow(id);
  if (!p) return std::nullopt;
  auto n = pool.small_integer(p->second);
  if (!n) return std::nullopt;
  return std::pair{p->first, *n};
}
// Has an answer for every expression: x^3 gives (x, 3), and whatever is not an integer power
// counts as its own first power, so sin(x) gives (sin(x), 1).
std::pair<ExprId, std::int64_t> split_int_power(const ExprPool& pool, ExprId id) {
  return int_power_parts(pool, id).value_or(std::pair{id, std::int64_t{1}});
}
// The exponent n of x^n for n from 1 to 64. Bare x is not a power node and gives nothing, so
// callers must test for it themselves.
std::optional<std::int64_t> is_symbol_power(const ExprPool& pool, ExprId id, ExprId x) {
  auto p = int_power_parts(pool, id);
  if (!p || p->first != x || p->second < 1 || p->second > 64) return std::nullopt;
  return p->second;
}
std::optional<std::int64_t> negative_var_power(const ExprPool& pool, ExprId id, ExprId x) {
  auto p = int_power_parts(pool, id);
  if (!p || p->first != x || p->second >= 0) return std::nullopt;
  return p->second;
}
// For x^3 the text is "hasDerivAt_pow 3 x". Exponents of 1 and below give nothing; bare x has its
// own lemma in scaled_var_deriv_term.
std::optional<std::string> pow_lemma_text(const ExprPool& pool, ExprId id, ExprId x) {
  auto p = int_power_parts(pool, id);
  if (!p || p->first != x || p->second <= 1) return std::nullopt;
  return fmt::format("hasDerivAt_pow {} {}", p->second, lean_symbol_name(pool, x));
}
// The integer a in a product equal to a * x^-1, with the factors in any order: 2 * x^-1 * 3 gives
// 6. A bare x^-1 is not a product and gives nothing, so compound_interest_form tests for it first.
std::optional<std::int64_t> reciprocal_multiple(const ExprPool& pool, ExprId id, ExprId x) {
  auto factors = pool.as_mul(id);
  if (!factors || factors->empty()) return std::nullopt;
  int reciprocals = 0;
  // Wide enough for one multiplication of two 64-bit values. The range check after each step keeps
  // the running product within 64 bits, so the next multiplication cannot overflow either.
  __int128 product = 1;
  for (ExprId f : *factors) {
    if (is_reciprocal_of(pool, f, x)) {
      ++reciprocals;
      continue;
    }
    auto n = pool.small_integer(f);
    if (!n) return std::nullopt;
    product *= *n;
    if (product > INT64_MAX || product < INT64_MIN) return std::nullopt;
  }
  // Exactly one x^-1 must occur: 2 * 3 has none, and x^-1 * x^-1 would be a second power.
  if (reciprocals != 1) return std::nullopt;
  return static_cast<std::int64_t>(product);
}
// The integer a in (1 + a * x^-1)^x, with the terms of the sum in either order: (1 + 3 * x^-1)^x
// gives 3, and (1 + x^-1)^x gives 1. The outer exponent must be x itself, so 2 * x there gives
// nothing.
std::optional<std::int64_t> compound_interest_form(const ExprPool& pool, ExprId id, ExprId x) {
  auto p = pool.as_pow(id);
  if (!p || p->second != x) return std::nullopt;
  auto ab = two(pool.as_add(p->first));
  if (!ab) return std::nullopt;
  ExprId g;
  // The kind test matters because is_integer_value alone would also take a Rational equal to 1.
  if (is_integer_value(pool, ab->first, 1) && pool.kind(ab->first) == NodeKind::Integer) {
    g = ab->second;
  } else if (is_integer_value(pool, ab->second, 1) && pool.kind(ab->second) == NodeKind::Integer) {
    g = ab->first;
  } else {
    return std::nullopt;
  }
  if (is_reciprocal_of(pool, g, x)) return 1;
  return reciprocal_multiple(pool, g, x);
}
// Returns 1 for (1 + x^2)^-1, 0 for (x^2 + 1)^-1 and 2 for no match. Compare the result with 2: as
// a truth value, 0 would read as a failure and 2 as a success.
int match_reciprocal_sum(const ExprPool& pool, ExprId id, ExprId x) {
  auto b = reciprocal_base(pool, id);
  auto ab = b ? two(pool.as_add(*b)) : std::nullopt;
  if (!ab) return 2;
  auto is_sq = [&](ExprId e) {
    auto p = int_power_parts(pool, e);
    return p && p->first == x && p->second == 2;
  };
  auto is_int_one = [&](ExprId e) {
    return pool.kind(e) == NodeKind::Integer && is_integer_value(pool, e, 1);
  };
  if (is_int_one(ab->first) && is_sq(ab->second)) return 1;
  if (is_sq(ab->first) && is_int_one(ab->second)) return 0;
  return 2;
}
// The number multiplying x: 3 for 3 * x, 3 for 5 + 3 * x, 1 for 5 + x. Bare x gives nothing, being
// neither a sum nor a product. The result may be zero, as for 0 * x, which general_atom checks
// for.
std::optional<ExprId> linear_coefficient(const ExprPool& pool, ExprId id, ExprId x) {
  if (auto fg = two(pool.as_mul(id))) {
    if (fg->first == x && is_exact_number(pool, fg->second)) return fg->second;
    if (fg->second == x && is_exact_number(pool, fg->first)) return fg->first;
    return std::nullopt;
  }
  if (auto hf = two(pool.as_add(id))) {
    const bool n0 = is_exact_number(pool, hf->first), n1 = is_exact_number(pool, hf->second);
    // Exactly one term must be a number; with two there is no x, and with none there is no
    // constant to set aside.
    if (n0 == n1) return std::nullopt;
    const ExprId t = n0 ? hf->second : hf->first;
    if (t == x) return pool.integer(1);
    return linear_coefficient(pool, t, x);
  }
  return std::nullopt;
}
// Returns the number, the other factor, and 1 if the number came first or 0 if second. When both
// are numbers the first is taken: 2 * 3 gives (2, 3, 1).
std::optional<std::tuple<ExprId, ExprId, int>> split_numeric_factor(const ExprPool& pool,
                                                                    ExprId id) {
  auto fg = two(pool.as_mul(id));
  if (!fg) return std::nullopt;
  if (is_exact_number(pool, fg->first)) return std::tuple{fg->first, fg->second, 1};
  if (is_exact_number(pool, fg->second)) return std::tuple{fg->second, fg->first, 0};
  return std::nullopt;
}
std::optional<LeanAtom> general_atom(const ExprPool& pool, std::string_view fname, ExprId u,
                                     ExprId x) {
  // deriv_term admits the forms that have a derivative text, and linear_coefficient then supplies
  // the slope. A slope of zero is refused, since the call would be constant in x.
  if (!deriv_term(pool, u, x)) return std::nullopt;
  auto k = linear_coefficient(pool, u, x);
  if (!k || is_zero_number(pool, *k)) return std::nullopt;
  if (fname == "cos") return LeanAtom{AtomClass::CosOfLinear, 0, u};
  if (fname == "sin") return LeanAtom{AtomClass::SinOfLinear, 0, u};
  if (fname == "exp") return LeanAtom{AtomClass::ExpOfLinear, 0, u};
  return std::nullopt;
}
// Sorts x, x^n with n at least 1, and calls on x or on a linear argument. The last field holds the
// argument for the linear classes and is 0 for the others, so read it only after checking the
// class.
std::optional<LeanAtom> classify_atom(const ExprPool& pool, ExprId id, ExprId x) {
  if (id == x) return LeanAtom{AtomClass::Power, 1, 0};
  if (pool.kind(id) == NodeKind::Symbol) return std::nullopt;
  if (pool.kind(id) == NodeKind::Pow) {
    auto p = int_power_parts(pool, id);
    if (p && p->first == x && p->second >= 1) return LeanAtom{AtomClass::Power, p->second, 0};
    return std::nullopt;
  }
  auto c = unary_call(pool, id);
  if (!c) return std::nullopt;
  if (c->second == x) {
    if (c->first == "sin") return LeanAtom{AtomClass::Sin, 0, 0};
    if (c->first == "cos") return LeanAtom{AtomClass::Cos, 0, 0};
    if (c->first == "exp") return LeanAtom{AtomClass::Exp, 0, 0};
    return std::nullopt;
  }
  return general_atom(pool, c->first, c->second, x);
}
// The first value is the place of the number, 1 or 2, unlike split_numeric_factor, which uses 1
// and 0. For 3 * sin(x) the result is (1, 3, the Sin atom).
std::optional<std::tuple<int, ExprId, LeanAtom>> scaled_atom(const ExprPool& pool, ExprId id,
                                                             ExprId x) {
  auto fg = two(pool.as_mul(id));
  if (!fg) return std::nullopt;
  int position;
  ExprId number, atom;
  if (!is_exact_number(pool, fg->first)) {
    if (!is_exact_number(pool, fg->second)) return std::nullopt;
    position = 2, number = fg->second, atom = fg->first;
  } else {
    position = 1, number = fg->first, atom = fg->second;
  }
  // Must come before classify_atom, which refuses a power whose base is not x. The atom's second
  // field then holds the order of the sum, 0 or 1, instead of an exponent.
  if (int order = match_reciprocal_sum(pool, atom, x); order != 2)
    return std::tuple{position, number, LeanAtom{AtomClass::ReciprocalSquareSum, order, 0}};
  auto a = classify_atom(pool, atom, x);
  if (!a) return std::nullopt;
  return std::tuple{position, number, *a};
}
std::optional<std::pair<std::string, ExprId>> chain_rule_call(const ExprPool& pool, ExprId id,
                                                              ExprId x) {
  auto c = unary_call(pool, id);
  // The argument may be x itself, since deriv_term accepts it, so sin(x) matches as well as sin(2
  // * x).
  if (!c || !is_sin_cos_exp(c->first) || !deriv_term(pool, c->second, x)) return std::nullopt;
  return std::pair{std::string(c->first), c->second};
}
std::optional<std::string> atom_literal(const ExprPool& pool, ExprId id) {
  if (auto s = pool.symbol_view(id)) {
    // These two are refused because writing them as ordinary names would turn them into variables.
    if (s->name == "pi" || s->name == "∞") return std::nullopt;
    return lean_name(s->name);
  }
  // Negative integers give nothing, as do fractions, which are not Integer nodes; zero passes.
  if (const BigInt* v = pool.integer_view(id); v && v->sign() >= 0) return v->to_string();
  return std::nullopt;
}
bool is_call_on_var(const ExprPool& pool, ExprId id, ExprId x) {
  auto c = unary_call(pool, id);
  return c && c->second == x;
}
std::optional<std::string_view> call_name_on_var(const ExprPool& pool, ExprId id, ExprId x) {
  auto c = unary_call(pool, id);
  if (!c || c->second != x) return std::nullopt;
  return c->first;
}
bool is_reciprocal_of(const ExprPool& pool, ExprId id, ExprId x) {
  // A failed match is an empty optional, which is unequal to one that holds x.
  return reciprocal_base(pool, id) == std::optional<ExprId>(x);
}
// Matches exp(-1 * x) with the factors in either order, where -1 is an Integer node.
bool is_exp_of_neg_var(const ExprPool& pool, ExprId id, ExprId x) {
  auto c = unary_call(pool, id);
  if (!c || c->first != "exp") return false;
  auto fg = two(pool.as_mul(c->second));
  if (!fg) return false;
  auto minus_one = [&](ExprId e) {
    return pool.kind(e) == NodeKind::Integer && is_integer_value(pool, e, -1);
  };
  return (fg->first == x && minus_one(fg->second)) || (fg->second == x && minus_one(fg->first));
}
bool is_sin_over_var(const ExprPool& pool, ExprId id, ExprId x) {
  auto fg = two(pool.as_mul(id));
  if (!fg) return false;
  auto is_sin = [&](ExprId e) {
    auto c = unary_call(pool, e);
    return c && c->first == "sin" && c->second == x;
  };
  return (is_sin(fg->first) && is_reciprocal_of(pool, fg->second, x)) ||
         (is_sin(fg->second) && is_reciprocal_of(pool, fg->first, x));
}
// Matches an explicit product of 1 and x^-1; a bare x^-1 has no factor 1 and gives false.
bool is_one_over_var(const ExprPool& pool, ExprId id, ExprId x) {
  auto fg = two(pool.as_mul(id));
  if (!fg) return false;
  auto one = [&](ExprId e) {
    return pool.kind(e) == NodeKind::Integer && is_integer_value(pool, e, 1);
  };
  return (one(fg->first) && is_reciprocal_of(pool, fg->second, x)) ||
         (one(fg->second) && is_reciprocal_of(pool, fg->first, x));
}
bool is_infinity_symbol(const ExprPool& pool, ExprId id) {
  auto s = pool.symbol_view(id);
  return s && s->name == "∞";
}

// A search that stops at the first meeting with x, over its own child set
// (a root sum's polynomial left out): a plain stack, not the valued walk.
bool depends_on(const ExprPool& pool, ExprId id, ExprId x) {
  std::vector<ExprId> stack;
  std::unordered_set<ExprId> seen;
  // The search starts from the children, so depends_on(x, x) is false. Callers that care about the
  // node itself compare it with x first.
  push_all_children(pool, id, stack);
  while (!stack.empty()) {
    const ExprId c = stack.back();
    stack.pop_back();
    if (c == x) return true;
    // Pooled nodes can be shared by many parents; expanding each once keeps the cost in line with
    // the number of nodes and not of paths.
    if (seen.insert(c).second) push_all_children(pool, c, stack);
  }
  return false;
}

bool contains_infinity(const ExprPool& pool, ExprId id) {
  const IdList ops = pool.operands(id);
  return expr::any_algebraic_descendant_is(pool, ops, pool.pos_infinity());
}

bool has_var_denominator(const ExprPool& pool, ExprId id, ExprId x) {
  if (auto p = pool.as_pow(id)) {
    const BigInt* n = pool.integer_view(p->second);
    // True for (x + 1)^-2 but not for 2^-1. The separate comparison with x is needed because
    // depends_on does not test the node it is given.
    if (n && n->sign() < 0 && (p->first == x || depends_on(pool, p->first, x))) return true;
    return has_var_denominator(pool, p->first, x) || has_var_denominator(pool, p->second, x);
  }
  const NodeKind k = pool.kind(id);
  if (k != NodeKind::Add && k != NodeKind::Mul && k != NodeKind::Func) return false;
  auto ops = pool.operands(id);
  return std::any_of(ops.begin(), ops.end(),
                     [&](ExprId o) { return has_var_denominator(pool, o, x); });
}

bool is_rational_in(const ExprPool& pool, ExprId id, ExprId x) {
  // Operands equal to x are accepted here and not in the visit, so bare x at the top gives false.
  // Exponents pass the same test as bases, so 2^x is accepted.
  auto ok = [&](ExprId o) { return o == x || is_rational_in(pool, o, x); };
  return visit(
      pool, id, [](const view::Integer& n) { return true_for(n); },
      [](const view::Rational& q) { return true_for(q); },
      [&](const view::Add& a) { return all_operands(a.terms, ok); },
      [&](const view::Mul& m) { return all_operands(m.factors, ok); },
      [&](const view::Pow& p) { return both_operands(p, ok); }, [](const auto&) { return false; });
}

// The exponent is searched in full by depends_on, so the recursion follows the base alone: (2^x)^3
// is found through its base.
bool var_in_exponent(const ExprPool& pool, ExprId id, ExprId x) {
  if (auto p = pool.as_pow(id))
    return p->second == x || depends_on(pool, p->second, x) || var_in_exponent(pool, p->first, x);
  const NodeKind k = pool.kind(id);
  if (k != NodeKind::Add && k != NodeKind::Mul && k != NodeKind::Func) return false;
  auto ops = pool.operands(id);
  return std::any_of(ops.begin(), ops.end(), [&](ExprId o) { return var_in_exponent(pool, o, x); });
}

// Where x occurs in an exponent, the base must be an Integer with absolute value from 2 to
// INT64_MAX: 2^x and (-3)^x pass, while 1^x, x^x and (1/2)^x fail. The exponent is then tested
// too, so 2^(x^x) fails.
bool var_exponent_base_ok(const ExprPool& pool, ExprId id, ExprId x) {
  if (auto p = pool.as_pow(id)) {
    if (p->second == x || depends_on(pool, p->second, x)) {
      const BigInt* b = pool.integer_view(p->first);
      if (b == nullptr) return false;
      const BigInt m = b->abs();
      return m >= 2L && m <= static_cast<long>(INT64_MAX) &&
             var_exponent_base_ok(pool, p->second, x);
    }
    return var_exponent_base_ok(pool, p->first, x) && var_exponent_base_ok(pool, p->second, x);
  }
  const NodeKind k = pool.kind(id);
  // Sums and products are entered; other nodes, calls included, pass without a look inside, unlike
  // in var_in_exponent.
  if (k != NodeKind::Add && k != NodeKind::Mul) return true;
  auto ops = pool.operands(id);
  return std::all_of(ops.begin(), ops.end(),
                     [&](ExprId o) { return var_exponent_base_ok(pool, o, x); });
}

// Numbers and the one `allowed` symbol, joined by sums, products and powers. With `allowed` set to
// c, 2 * c + 1 passes and 2 * c + x fails; with it empty, no symbol passes.
bool is_constant_term(const ExprPool& pool, ExprId id, ExprId x, std::optional<ExprId> allowed) {
  auto ok = [&](ExprId o) { return o != x && is_constant_term(pool, o, x, allowed); };
  return visit(
      pool, id,
      [&](const view::Symbol&) {
        return allowed == std::optional<ExprId>(id) && !is_infinity_symbol(pool, id);
      },
      [](const view::Integer& n) { return true_for(n); },
      [](const view::Rational& q) { return true_for(q); },
      [&](const view::Add& a) { return all_operands(a.terms, ok); },
      [&](const view::Mul& m) { return all_operands(m.factors, ok); },
      [&](const view::Pow& p) { return both_operands(p, ok); }, [](const auto&) { return false; });
}

// Symbols other than x pass too. Powers must be x^n with n at least 0 and calls must be on x
// itself, so (x + 1)^2, 2^3 and sin(2 * x) all fail.
bool is_basic_elementary_in(const ExprPool& pool, ExprId id, ExprId x, bool allow_sqrt_log) {
  auto ok = [&](ExprId o) { return is_basic_elementary_in(pool, o, x, allow_sqrt_log); };
  return visit(
      pool, id, [](const view::Symbol& s) { return true_for(s); },
      [](const view::Integer& n) { return true_for(n); },
      [](const view::Rational& q) { return true_for(q); },
      [](const view::Float& f) { return true_for(f); },
      [&](const view::Add& a) { return all_operands(a.terms, ok); },
      [&](const view::Mul& m) { return all_operands(m.factors, ok); },
      [&](const view::Pow&) {
        auto p = int_power_parts(pool, id);
        return p && p->first == x && p->second >= 0;
      },
      [&](const view::Func&) {
        auto n = call_name_on_var(pool, id, x);
        if (!n) return false;
        if (*n == "sin" || *n == "cos" || *n == "exp" || *n == "sinh" || *n == "cosh") return true;
        return allow_sqrt_log && (*n == "sqrt" || *n == "log");
      },
      [](const auto&) { return false; });
}

// Sets saw_negative but does not clear it, so the caller starts it at false. It can be set even
// when the result is false, as for x^-1 + sin(x), and means something only after a true result.
// Positive powers such as x^2 fail.
bool is_negative_power_form(const ExprPool& pool, ExprId id, ExprId x, bool& saw_negative) {
  auto ok = [&](ExprId o) { return is_negative_power_form(pool, o, x, saw_negative); };
  return visit(
      pool, id, [](const view::Symbol& s) { return true_for(s); },
      [](const view::Integer& n) { return true_for(n); },
      [](const view::Rational& q) { return true_for(q); },
      [](const view::Float& f) { return true_for(f); },
      [&](const view::Add& a) { return all_operands(a.terms, ok); },
      [&](const view::Mul& m) { return all_operands(m.factors, ok); },
      [&](const view::Pow&) {
        if (!negative_var_power(pool, id, x)) return false;
        saw_negative = true;
        return true;
      },
      [](const auto&) { return false; });
}

// in_product is true for the factors of a product, where a sum is refused: 3 * x + 1 passes but 3
// * (x + 1) does not. Callers start with false unless the expression is itself a factor.
bool is_provable_derivative_form(const ExprPool& pool, ExprId id, ExprId x, bool in_product) {
  auto term = [&](ExprId o) { return is_provable_derivative_form(pool, o, x, false); };
  auto factor = [&](ExprId o) { return is_provable_derivative_form(pool, o, x, true); };
  return visit(
      pool, id, [](const view::Symbol& s) { return true_for(s); },
      [](const view::Integer& n) { return true_for(n); },
      [](const view::Rational& q) { return true_for(q); },
      [](const view::Float& f) { return true_for(f); },
      [&](const view::Add& a) { return !in_product && all_operands(a.terms, term); },
      [&](const view::Mul& m) { return all_operands(m.factors, factor); },
      [&](const view::Pow& p) { return p.base == x && pool.kind(p.exp) == NodeKind::Integer; },
      [&](const view::Func&) {
        auto c = unary_call(pool, id);
        if (!c) return false;
        if (c->first == "log" || c->first == "atan") return c->second == x;
        // Wider than the log and atan case: sin(2 * x + 1) passes because deriv_term can write its
        // argument, while sin(x^2) fails.
        if (is_sin_cos_exp(c->first)) return deriv_term(pool, c->second, x).has_value();
        return false;
      },
      [](const auto&) { return false; });
}

// Covers x, a number times x, and either of these plus a number. For 2 * x + 1 the text applies
// const_mul to hasDerivAt_id' x, then add_const to that.
std::optional<std::string> deriv_term(const ExprPool& pool, ExprId id, ExprId x) {
  if (id == x) return fmt::format("hasDerivAt_id' {}", lean_symbol_name(pool, x));
  if (auto fg = two(pool.as_mul(id))) return scaled_var_deriv_term(pool, fg->first, fg->second, x);
  if (auto ab = two(pool.as_add(id))) return sum_deriv_term(pool, ab->first, ab->second, x);
  return std::nullopt;
}

// The lemma follows the stored order: mul_const is about x * c and const_mul about c * x. Swapping
// them would prove a statement about a differently written function.
std::optional<std::string> scaled_var_deriv_term(const ExprPool& pool, ExprId a, ExprId b,
                                                 ExprId x) {
  const std::string name = lean_symbol_name(pool, x);
  if (a == x && is_exact_number(pool, b))
    return fmt::format("(hasDerivAt_id' {}).mul_const {}", name, expr_to_lean(pool, b, false));
  if (b == x && is_exact_number(pool, a))
    return fmt::format("(hasDerivAt_id' {}).const_mul {}", name, expr_to_lean(pool, a, false));
  return std::nullopt;
}

std::optional<std::string> sum_deriv_term(const ExprPool& pool, ExprId a, ExprId b, ExprId x) {
  // Does not accept a sum, so 1 + (2 + x) gives nothing and sum_deriv_term handles a single level
  // of addition.
  auto linear = [&](ExprId t) -> std::optional<std::string> {
    if (t == x) return fmt::format("hasDerivAt_id' {}", lean_symbol_name(pool, x));
    if (auto fg = two(pool.as_mul(t))) return scaled_var_deriv_term(pool, fg->first, fg->second, x);
    return std::nullopt;
  };
  if (is_exact_number(pool, b))
    if (auto t = linear(a))
      return fmt::format("({}).add_const {}", *t, expr_to_lean(pool, b, false));
  if (is_exact_number(pool, a))
    if (auto t = linear(b))
      return fmt::format("({}).const_add {}", *t, expr_to_lean(pool, a, false));
  return std::nullopt;
}

// Adds c * x^n and x^n * c, with n at least 2, to the linear products. The linear case goes first
// because pow_lemma_text has no text for bare x. For 4 * x^3 the text is hasDerivAt_pow 3 x with
// const_mul applied.
std::optional<std::string> product_deriv_term(const ExprPool& pool, ExprId a, ExprId b, ExprId x) {
  if (auto t = scaled_var_deriv_term(pool, a, b, x)) return t;
  if (auto p = pow_lemma_text(pool, a, x); p && is_exact_number(pool, b))
    return fmt::format("({}).mul_const {}", *p, expr_to_lean(pool, b, false));
  if (auto p = pow_lemma_text(pool, b, x); p && is_exact_number(pool, a))
    return fmt::format("({}).const_mul {}", *p, expr_to_lean(pool, a, false));
  return std::nullopt;
}

// A binary sum or product is settled by its own helper, with no later case tried. Bare x and a
// bare power such as x^3 give nothing here.
std::optional<std::string> basic_deriv_term(const ExprPool& pool, ExprId id, ExprId x) {
  if (auto ab = two(pool.as_add(id))) return sum_deriv_term(pool, ab->first, ab->second, x);
  if (auto fg = two(pool.as_mul(id))) return product_deriv_term(pool, fg->first, fg->second, x);
  if (auto c = unary_call(pool, id); c && c->second == x && is_sin_cos_exp(c->first))
    return fmt::format("Real.hasDerivAt_{} {}", c->first, lean_symbol_name(pool, x));
  return std::nullopt;
}

}  // namespace vortanix::lean

namespace vortanix::display {

// Multiplies into the running values without reducing: starting from 1 and 1, the factors 2, 3/4
// and x leave numerator 6, denominator 4 and x in others. Non-numeric factors, Floats among them,
// keep their order, and the sign of a fraction goes where num() and den() carry it.
void accumulate_factor(const ExprPool& pool, ExprId factor, FactorAccumulator& acc) {
  if (const BigInt* n = pool.integer_view(factor)) {
    acc.numerator *= *n;
  } else if (const BigRat* r = pool.rational_view(factor)) {
    acc.numerator *= r->num();
    acc.denominator *= r->den();
  } else {
    acc.others.push_back(factor);
  }
}

}  // namespace vortanix::display
