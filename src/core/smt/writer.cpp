/*
 * Turns expressions and Formula trees into SMT-LIB 2 text and refuses what it cannot render
 * exactly. Two passes share one SmtWriter: info_of records sort, symbol content and estimated size
 * for a node and all below it, and an estimate over the limit ends the export; Emitter then
 * appends the text to one string, using the recorded sorts to place to_real. While writing, it
 * sets the writer's int_used, real_used, nonlinear and quantified flags, so they are complete only
 * after a successful write. mixed_sorts is only read here and must be settled beforehand, as it
 * decides every coercion.
 */
#include "core/smt/writer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "core/budget/budget.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/post_order.hpp"
#include "core/kernel/stack_guard.hpp"
#include "core/kernel/visit.hpp"
#include "core/kernel/walk_poll.hpp"
#include "support/saturating.hpp"

namespace vortanix::smtlib {

using support::sat_add;
using support::sat_mul;

namespace {

using Info = SmtWriter::Info;
using E = SmtExportError;
using K = SmtErrorKind;


// Every child the writer or the symbol walk may visit, in reading order.
void for_each_child(const ExprPool& pool, ExprId id, auto&& f) {
  const auto each = [&f](std::span<const ExprId> ids) {
    for (ExprId c : ids) f(c);
  };
  // A node kind with children but no case of its own would fall into the last lambda and pass for
  // a leaf, so the symbols and sizes below it would be missed.
  visit(
      pool, id, [&](const view::Add& a) { each(a.terms); },
      [&](const view::Mul& m) { each(m.factors); },
      [&](const view::Pow& p) {
        f(p.base);
        f(p.exp);
      },
      [&](const view::Func& fn) { each(fn.args); }, [&](const view::BigO& o) { f(o.arg); },
      [&](const view::Piecewise& pw) {
        for (const auto& [c, v] : pw.branches) {
          f(c);
          f(v);
        }
        f(pw.default_value);
      },
      [&](const view::Predicate& p) { each(p.args); },
      [&](const view::Forall& q) {
        f(q.var);
        f(q.body);
      },
      [&](const view::Exists& q) {
        f(q.var);
        f(q.body);
      },
      [&](const view::RootSum& r) {
        f(r.poly);
        f(r.var);
        f(r.body);
      },
      [](const auto&) {});  // symbols and numbers
}

// A power's exponent when it is an Integer within the expansion bound.
std::optional<std::int64_t> expandable_exponent(const ExprPool& pool, ExprId e) {
  // The i64 test must come before the conversion. No value is not an error yet: node_info then
  // counts a single copy, and power() reports the reason when it reaches the node.
  const BigInt* v = pool.integer_view(e);
  if (v == nullptr || !v->fits_i64()) return std::nullopt;
  const std::int64_t n = v->to_i64();
  if (n < -MAX_POW_EXPANSION || n > MAX_POW_EXPANSION) return std::nullopt;
  return n;
}

// Combines the records of the children, which must already be in w.info; the post-order walk in
// info_of sees to that. The sort has to match what Emitter later writes, because coercions are
// decided from this record before the operand's text exists.
Info node_info(const SmtWriter& w, ExprId id) {
  const ExprPool& pool = w.pool;
  auto child = [&w](ExprId c) -> const Info& { return w.info.at(c); };
  Info out;
  std::uint64_t children_size = 0;
  bool any_real = false;
  for_each_child(pool, id, [&](ExprId c) {
    const Info& ci = child(c);
    out.has_symbol = out.has_symbol || ci.has_symbol;
    // The 24 bytes per child leave room for a separating space and a "(to_real …)" wrapper,
    // together 11 bytes.
    children_size = sat_add(children_size, sat_add(ci.size, 24));
  });
  // Follows nary(): one Real operand makes the whole sum or product Real, a lone operand passes
  // its own sort on, and no operands give Int.
  const auto sum_or_product = [&](std::span<const ExprId> ops) {
    for (ExprId c : ops) any_real = any_real || child(c).sort == Sort::Real;
    out.sort = ops.size() == 1 ? child(ops[0]).sort : (any_real ? Sort::Real : Sort::Int);
    out.size = children_size;
  };
  // The variable is written up to three times (binder, domain guard), the body once.
  const auto quantifier = [&](ExprId var, ExprId body) {
    out.size = sat_add(sat_mul(sat_add(child(var).size, 24), 3), sat_add(child(body).size, 64));
  };
  visit(
      pool, id,
      [&](const view::Symbol& s) {
        out.has_symbol = true;
        // Every domain but Integer counts as Real, even Complex, which symbol() refuses later.
        out.sort = s.domain == Domain::Integer ? Sort::Int : Sort::Real;
        out.size = s.name.size() + 2;
      },
      [&](const view::Integer& n) { out.size = n.value.bit_length() / 3 + 8; },
      [&](const view::Rational& q) {
        out.sort = Sort::Real;
        // A decimal digit carries more than three bits, so bits / 3 is enough for the digits: 30
        // bits get 10. The doubling makes room for numerator and denominator, the 48 for the
        // division and its coercions.
        out.size = q.value.bit_length() / 3 * 2 + 48;
      },
      [&](const view::Add& a) { sum_or_product(a.terms); },
      [&](const view::Mul& m) { sum_or_product(m.factors); },
      [&](const view::Pow& p) {
        auto n = expandable_exponent(pool, p.exp);
        // A negative power is written as a division and is therefore Real even over an Int base; a
        // positive one keeps the sort of its base.
        if (n && *n < 0) {
          out.sort = Sort::Real;
        } else if (n && *n > 0) {
          out.sort = child(p.base).sort;
        }
        // x^-3 counts its base three times. Exponent 0 counts it once, because power() writes the
        // base before replacing it with 1.
        const std::uint64_t copies =
            n && *n != 0 ? static_cast<std::uint64_t>(*n < 0 ? -*n : *n) : 1;
        // Nested powers multiply: ((x^10)^10)^10 holds 1,000 copies of x. Saturating arithmetic
        // keeps such a product from wrapping round to a small size that would pass the limit.
        out.size = sat_add(sat_mul(copies, sat_add(child(p.base).size, 1)), 64);
      },
      [&](const view::Func& f) {
        // Only abs is written: "(abs t)" over Int, "(ite (>= t 0) t (- t))" over Real.
        if (f.args.size() == 1) out.sort = child(f.args[0]).sort;
        // Over Real the argument's text appears twice, so ten nested abs calls repeat the
        // innermost term 1,024 times.
        out.size = out.sort == Sort::Int ? children_size : sat_mul(children_size, 2);
      },
      [&](const view::Piecewise& pw) {
        // Only the values and the default decide the sort; the conditions are formulas and add to
        // the size alone.
        any_real = child(pw.default_value).sort == Sort::Real;
        for (const auto& br : pw.branches)
          any_real = any_real || child(br.second).sort == Sort::Real;
        out.sort = any_real ? Sort::Real : Sort::Int;
        out.size = children_size;
      },
      [&](const view::Forall& q) { quantifier(q.var, q.body); },
      [&](const view::Exists& q) { quantifier(q.var, q.body); },
      [&](const auto&) { out.size = children_size; });
  out.size = sat_add(out.size, 16);
  return out;
}

// Fills w.info for id and everything below it, in one post-order walk.
const Info& info_of(SmtWriter& w, ExprId root) {
  // Records stay in w.info, so a subexpression shared by several terms is analysed once per
  // writer, and later lookups by Emitter cost no walk.
  if (auto it = w.info.find(root); it != w.info.end()) return it->second;
  walk::post_order(
      root, w.info, [] {},
      [&w](ExprId id, std::vector<ExprId>& kids) {
        for_each_child(w.pool, id, [&kids](ExprId c) { kids.push_back(c); });
      },
      [&w](ExprId id) {
        walk::tick();
        return node_info(w, id);
      });
  return w.info.at(root);
}

// Tested before any text is built, so an oversized export costs only the analysis. A size of
// exactly kMaxTextBytes still passes, and a saturated sum counts as too large.
std::optional<E> size_refusal(std::uint64_t size) {
  if (size <= kMaxTextBytes) return std::nullopt;
  return E{K::UnsupportedExpression,
           fmt::format("the SMT-LIB text would exceed {} bytes; shared subexpressions and "
                       "expanded powers are written out at each occurrence",
                       kMaxTextBytes)};
}

// The default serves Eq. Ne does not get here, since formula_here writes it as a negated equality.
std::string_view relation_text(PredicateKind k) {
  switch (k) {
    case PredicateKind::Lt:
      return "<";
    case PredicateKind::Le:
      return "<=";
    case PredicateKind::Gt:
      return ">";
    case PredicateKind::Ge:
      return ">=";
    default:
      return "=";
  }
}

std::string_view sort_name(Sort s) { return s == Sort::Int ? "Int" : "Real"; }

// Writes into one growing text, so nesting costs no copying. Every recursive
// step goes through nested(), which moves the rest of a deep walk onto a
// fresh big-stack thread every kSegmentLevels levels.
class Emitter {
 public:
  Emitter(SmtWriter& w, std::string& out) : w_(w), pool_(w.pool), out_(out) {}

  // term and formula are the only ways down: a piecewise term leads into formula, a relation back
  // into term. A helper that called term_here or formula_here directly would escape the depth
  // count. After an error the partial text stays in out_, and the callers discard it.
  std::expected<Sort, E> term(ExprId id) {
    return nested([&] { return term_here(id); });
  }
  std::expected<void, E> formula(const Formula& f, std::uint32_t i) {
    return nested([&] { return formula_here(f, i); });
  }

 private:
  static constexpr std::uint64_t kSegmentLevels = 2048;

  template <class F>
  auto nested(F&& f) -> decltype(f()) {
    // Undoes the increment on every way out, so depth_ is the current nesting and not a count of
    // nodes visited.
    struct Level {
      std::uint64_t& depth;
      ~Level() { --depth; }
    } level{++depth_};
    walk::tick();  // the text of a large formula is written polled, node by node
    if (depth_ < hop_at_) return f();
    using R = decltype(f());
    // The first hop comes at depth 2048 and moves the next one to 4096. The old mark is put back
    // afterwards, because the following sibling at depth 2048 runs on the original stack again and
    // must hop for itself.
    const std::uint64_t saved = hop_at_;
    hop_at_ = depth_ + kSegmentLevels;
    std::optional<R> result;
    // The callback captures nothing and receives one void pointer, so all it needs travels in this
    // struct. Pointers to locals are valid because this thread waits for the call to end.
    struct Ctx {
      F* f;
      std::optional<R>* result;
      void (*poll)();
      budget::Handoff budget;  // taken here, on the waiting thread
    } ctx{&f, &result, walk::current_poll(), {}};
    kernel::run_on_big_stack(
        [](void* p) {
          auto* c = static_cast<Ctx*>(p);
          // The caller's budget and poll go on below, so a deep text stops too.
          const budget::Handoff::Enter caller(c->budget);
          const walk::PollScope polled(c->poll);
          c->result->emplace((*c->f)());
        },
        &ctx);
    hop_at_ = saved;
    return std::move(*result);
  }

  const Info& info(ExprId id) { return info_of(w_, id); }
  // Without mixed_sorts Int text is left bare even in a Real place; the coercion is needed only
  // where a document uses both sorts.
  bool wrap_int(ExprId id, bool real_wanted) {
    return real_wanted && w_.mixed_sorts && info(id).sort == Sort::Int;
  }
  // The term, inside "(to_real …)" when an Int text meets a Real place.
  std::expected<Sort, E> term_as(ExprId id, bool real_wanted) {
    // The sort returned is that of the term inside the wrapper, not Real. Callers use the result
    // only to detect failure and work out their own sort from the recorded ones.
    const bool wrap = wrap_int(id, real_wanted);
    if (wrap) out_ += "(to_real ";
    auto s = term(id);
    if (s && wrap) out_ += ')';
    return s;
  }

  std::expected<Sort, E> term_here(ExprId id);
  std::expected<Sort, E> symbol(ExprId id);
  std::expected<Sort, E> rational(const BigRat& r);
  std::expected<Sort, E> nary(char op, std::span<const ExprId> ops, char identity, bool check);
  std::expected<Sort, E> power(ExprId b, ExprId e);
  std::expected<Sort, E> abs(ExprId a);
  std::expected<Sort, E> piecewise(ExprId id);
  std::expected<void, E> formula_here(const Formula& f, std::uint32_t i);
  std::expected<void, E> relation(std::string_view rel, ExprId lhs, ExprId rhs);
  std::expected<void, E> quantifier(std::string_view keyword, ExprId var, const Formula& f,
                                    std::uint32_t body);

  SmtWriter& w_;
  const ExprPool& pool_;
  // Shared by every nested step, which lets power() and abs() cut an operand's text out of the
  // buffer and repeat it without a second walk.
  std::string& out_;
  std::uint64_t depth_ = 0;
  std::uint64_t hop_at_ = kSegmentLevels;
};

// Appends the term's text and returns its sort. Kinds without an arithmetic value are refused
// rather than approximated, and the first refusal travels unchanged up through all the enclosing
// calls.
std::expected<Sort, E> Emitter::term_here(ExprId id) {
  using R = std::expected<Sort, E>;
  const auto refuse = [](K kind, std::string text) -> R {
    return std::unexpected(E{kind, std::move(text)});
  };
  return visit(
      pool_, id, [&](const view::Symbol&) { return symbol(id); },
      [&](const view::Integer& n) -> R {
        // A literal leaves int_used alone; in this writer only Integer symbols, free or bound, set
        // it.
        out_ += integer_literal(n.value);
        return Sort::Int;
      },
      [&](const view::Rational& q) { return rational(q.value); },
      [&](const view::Float&) {
        return refuse(K::UnsupportedExpression,
                      fmt::format("float literal {}; a float is not an exact rational question, "
                                  "so exporting it would change what is being asked",
                                  plain_text(pool_, id)));
      },
      [&](const view::Add& a) { return nary('+', a.terms, '0', false); },
      [&](const view::Mul& m) { return nary('*', m.factors, '1', true); },
      [&](const view::Pow& p) { return power(p.base, p.exp); },
      [&](const view::Func& f) {
        // The arity counts too: abs with two arguments is refused and reported as "abs/2".
        if (f.head.name() == "abs" && f.args.size() == 1) return abs(f.args[0]);
        return refuse(K::UnsupportedFunction, fmt::format("{}/{}", f.head.name(), f.args.size()));
      },
      [&](const view::Piecewise&) { return piecewise(id); },
      [&](const view::Predicate&) {
        return refuse(K::UnsupportedExpression,
                      "a Bool-valued predicate used where an arithmetic term is "
                      "required; SMT-LIB 2 does not coerce Bool to Int/Real");
      },
      [&](const view::Forall&) {
        return refuse(K::UnsupportedExpression,
                      "a quantified formula used where an arithmetic term is required");
      },
      [&](const view::Exists&) {
        return refuse(K::UnsupportedExpression,
                      "a quantified formula used where an arithmetic term is required");
      },
      [&](const view::BigO&) {
        return refuse(
            K::UnsupportedExpression,
            "O(...) is an asymptotic order bound, not a value an SMT solver can reason about");
      },
      [&](const view::RootSum&) {
        return refuse(K::UnsupportedExpression,
                      "RootSum binds an algebraic-number placeholder; SMT-LIB 2 has no "
                      "such term");
      });
}

std::expected<Sort, E> Emitter::symbol(ExprId id) {
  auto s = pool_.symbol_view(id);
  if (s->domain == Domain::Complex)
    return std::unexpected(
        E{K::UnsupportedDomain, fmt::format("symbol {} is Complex; SMT-LIB arithmetic is ordered "
                                            "and real",
                                            display::debug_quoted(s->name))});
  // The flag is raised here, where the symbol is written, so a symbol that occurs nowhere in the
  // text does not influence it.
  const bool is_int = s->domain == Domain::Integer;
  (is_int ? w_.int_used : w_.real_used) = true;
  auto q = quote_symbol(s->name);
  if (!q) return std::unexpected(std::move(q.error()));
  out_ += *q;
  return is_int ? Sort::Int : Sort::Real;
}

// The / of SMT-LIB takes Real operands, so with mixed_sorts both parts are coerced: 3/2 becomes
// "(/ (to_real 3) (to_real 2))". Otherwise -1/2 is simply "(/ (- 1) 2)".
std::expected<Sort, E> Emitter::rational(const BigRat& r) {
  w_.real_used = true;
  auto part = [this](const BigInt& v) {
    if (w_.mixed_sorts) out_ += "(to_real ";
    out_ += integer_literal(v);
    if (w_.mixed_sorts) out_ += ')';
  };
  out_ += "(/ ";
  part(r.num());
  out_ += ' ';
  part(r.den());
  out_ += ')';
  return Sort::Real;
}

std::expected<Sort, E> Emitter::nary(char op, std::span<const ExprId> ops, char identity,
                                     bool check) {
  // An empty sum is 0 and an empty product 1, both of sort Int.
  if (ops.empty()) {
    out_ += identity;
    return Sort::Int;
  }
  // Only products ask for this check. 2*x has one operand with a symbol and stays linear; 2*x*y
  // has two and is flagged.
  if (check &&
      std::count_if(ops.begin(), ops.end(), [this](ExprId o) { return info(o).has_symbol; }) >= 2)
    w_.nonlinear = true;
  // SMT-LIB's + and * need at least two operands, so a single one is written without the operator.
  if (ops.size() == 1) return term(ops[0]);
  // Settled before the first operand is written, since an Int operand may precede the Real one
  // that forces its coercion: n + x with Integer n and Real x gives "(+ (to_real n) x)" under
  // mixed_sorts.
  const bool real =
      std::any_of(ops.begin(), ops.end(), [this](ExprId o) { return info(o).sort == Sort::Real; });
  out_ += '(';
  out_ += op;
  for (ExprId o : ops) {
    out_ += ' ';
    if (auto s = term_as(o, real); !s) return s;
  }
  out_ += ')';
  return real ? Sort::Real : Sort::Int;
}

// Writes the power as a repeated product, inside a reciprocal when the exponent is negative: x^3
// gives "(* x x x)", x^-2 gives "(/ 1 (* x x))" without mixed_sorts, and x^1 is just x. All
// exponent checks come before the first byte of output.
std::expected<Sort, E> Emitter::power(ExprId b, ExprId e) {
  const BigInt* ev = pool_.integer_view(e);
  if (ev == nullptr)
    return std::unexpected(
        E{K::UnsupportedPower, fmt::format("exponent must be an integer literal, got {}",
                                           kind_description(pool_.kind(e)))});
  if (!ev->fits_i64())
    return std::unexpected(
        E{K::UnsupportedPower, fmt::format("exponent {} does not fit in i64", ev->to_string())});
  const std::int64_t n = ev->to_i64();
  if (n < -MAX_POW_EXPANSION || n > MAX_POW_EXPANSION)
    return std::unexpected(
        E{K::UnsupportedPower,
          fmt::format("|{}| exceeds the expansion limit ({}); SMT-LIB 2 has no portable `^`, so "
                      "powers are expanded into products",
                      n, MAX_POW_EXPANSION)});
  // A power of a constant such as 2^3 stays linear. With a symbol in the base, a product of two or
  // more copies or any reciprocal is nonlinear.
  const bool base_symbolic = info(b).has_symbol;
  const std::size_t start = out_.size();
  if (n < 0) {
    w_.real_used = true;
    if (base_symbolic) w_.nonlinear = true;
    out_ += "(/ ";
    out_ += one_literal(w_.mixed_sorts);
    out_ += ' ';
  }
  // The coercion goes around the whole product, not each factor: n^-2 over an Integer n under
  // mixed_sorts gives "(/ (to_real 1) (to_real (* n n)))".
  const bool wrap = n < 0 && wrap_int(b, true);
  if (wrap) out_ += "(to_real ";
  const std::uint64_t copies = static_cast<std::uint64_t>(n < 0 ? -n : n);
  if (copies >= 2) {
    if (base_symbolic) w_.nonlinear = true;
    out_ += "(* ";
  }
  const std::size_t base_start = out_.size();
  // The base is written even for exponent 0, so a base that cannot be exported is refused and not
  // hidden behind the 1.
  auto s = term(b);
  if (!s) return s;
  if (n == 0) {
    // Cuts the base's text off again. Any flags it raised on the writer stay set.
    out_.resize(start);
    out_ += '1';
    return Sort::Int;
  }
  if (copies >= 2) {
    // A copy of its own is needed, because out_ grows while the text is appended to it. The
    // remaining factors are repeated as text, which raises no new flags and walks nothing again.
    const std::string base_text = out_.substr(base_start);
    out_.reserve(out_.size() + (copies - 1) * (base_text.size() + 1) + 2);
    for (std::uint64_t k = 1; k < copies; ++k) {
      out_ += ' ';
      out_ += base_text;
    }
    out_ += ')';
  }
  if (n > 0) return *s;
  if (wrap) out_ += ')';
  out_ += ')';
  return Sort::Real;
}

// SMT-LIB defines abs for Int only, so a Real argument becomes a case split: x gives "(ite (>= x
// 0) x (- x))". The argument is written once, right after the opening, and then copied from the
// buffer for its two further places.
std::expected<Sort, E> Emitter::abs(ExprId a) {
  const bool real = info(a).sort == Sort::Real;
  out_ += real ? "(ite (>= " : "(abs ";
  const std::size_t start = out_.size();
  auto s = term(a);
  if (!s) return s;
  if (!real) {
    out_ += ')';
    return Sort::Int;
  }
  const std::string text = out_.substr(start);
  out_ += fmt::format(" {}) {} (- {}))", zero_literal(w_.mixed_sorts), text, text);
  return Sort::Real;
}

// Builds nested ite terms whose else part is the next branch: two branches give "(ite c0 v0 (ite
// c1 v1 d))". Earlier branches therefore win, and with no branches only the default is written.
std::expected<Sort, E> Emitter::piecewise(ExprId id) {
  auto pw = pool_.piecewise_view(id);
  // The sort of the whole is applied to each value, so that both arms of every ite agree: an Int
  // value beside a Real one is coerced.
  const bool real = info(id).sort == Sort::Real;
  for (const auto& [c, v] : pw->branches) {
    // A condition is an expression in the pool and needs its own Formula; one that is neither
    // predicate nor quantifier ends the export as NotAFormula.
    auto f = Formula::from_expr(pool_, c);
    if (!f) return std::unexpected(E{K::NotAFormula, std::move(f.error())});
    out_ += "(ite ";
    if (auto r = formula(*f, f->root()); !r) return std::unexpected(std::move(r.error()));
    out_ += ' ';
    if (auto s = term_as(v, real); !s) return s;
    out_ += ' ';
  }
  if (auto s = term_as(pw->default_value, real); !s) return s;
  // Each branch opened one ite, and all of them close together after the default.
  out_.append(pw->branches.size(), ')');
  return real ? Sort::Real : Sort::Int;
}

// Writes node i of the tree and, through formula(), its operands. And and Or are binary here, so
// three conjuncts come out as "(and (and a b) c)".
std::expected<void, E> Emitter::formula_here(const Formula& f, std::uint32_t i) {
  const FormulaNode& n = f.node(i);
  switch (n.kind) {
    case FormulaKind::And:
    case FormulaKind::Or: {
      out_ += n.kind == FormulaKind::And ? "(and " : "(or ";
      if (auto r = formula(f, n.left); !r) return r;
      out_ += ' ';
      if (auto r = formula(f, n.right); !r) return r;
      out_ += ')';
      return {};
    }
    case FormulaKind::Not: {
      out_ += "(not ";
      if (auto r = formula(f, n.left); !r) return r;
      out_ += ')';
      return {};
    }
    case FormulaKind::True:
      out_ += "true";
      return {};
    case FormulaKind::False:
      out_ += "false";
      return {};
    case FormulaKind::Forall:
      return quantifier("forall", n.var, f, n.left);
    case FormulaKind::Exists:
      return quantifier("exists", n.var, f, n.left);
    case FormulaKind::Atom:
      if (n.relation == PredicateKind::Ne) {
        out_ += "(not ";
        if (auto r = relation("=", n.lhs, n.rhs); !r) return r;
        out_ += ')';
        return {};
      }
      return relation(relation_text(n.relation), n.lhs, n.rhs);
  }
  internal_fault("smtlib: unknown formula kind");
}

// Each side is written with the other side's sort as the wanted one: n < x with Integer n and Real
// x gives "(< (to_real n) x)" under mixed_sorts, while two Int sides stay as they are.
std::expected<void, E> Emitter::relation(std::string_view rel, ExprId lhs, ExprId rhs) {
  const bool left_real = info(lhs).sort == Sort::Real;
  const bool right_real = info(rhs).sort == Sort::Real;
  out_ += '(';
  out_ += rel;
  out_ += ' ';
  if (auto s = term_as(lhs, right_real); !s) return std::unexpected(std::move(s.error()));
  out_ += ' ';
  if (auto s = term_as(rhs, left_real); !s) return std::unexpected(std::move(s.error()));
  out_ += ')';
  return {};
}

// Writes the binder and, for a domain narrower than its sort, a guard around the body, because
// SMT-LIB can bind only over the whole of Int or Real.
std::expected<void, E> Emitter::quantifier(std::string_view keyword, ExprId var, const Formula& f,
                                           std::uint32_t body) {
  auto s = pool_.symbol_view(var);
  if (!s)
    return std::unexpected(E{K::NotAFormula, fmt::format("{} must bind a symbol, got {}", keyword,
                                                         kind_description(pool_.kind(var)))});
  if (s->domain == Domain::Complex)
    return std::unexpected(
        E{K::UnsupportedDomain, fmt::format("symbol {} is Complex; SMT-LIB arithmetic is ordered "
                                            "and real",
                                            display::debug_quoted(s->name))});
  const bool is_int = s->domain == Domain::Integer;
  (is_int ? w_.int_used : w_.real_used) = true;
  w_.quantified = true;
  auto q = quote_symbol(s->name);
  if (!q) return std::unexpected(std::move(q.error()));
  const auto constraint = domain_constraint(w_.mixed_sorts, *q, s->domain, !is_int);
  out_ += fmt::format("({} (({} {})) ", keyword, *q, sort_name(is_int ? Sort::Int : Sort::Real));
  // A Positive p gives "(forall ((p Real)) (=> (> p 0) body))" but "(exists ((p Real)) (and (> p
  // 0) body))" without mixed_sorts. With "and" under forall the formula would claim that every
  // real is positive; with "=>" under exists any p outside the domain would satisfy it.
  if (constraint) out_ += fmt::format("({} {} ", keyword == "forall" ? "=>" : "and", *constraint);
  w_.bound_names.emplace_back(s->name);
  w_.bound_set.emplace(s->name);
  auto r = formula(f, body);
  // Popped before the result is examined, so bound_names is balanced after a failure as well.
  w_.bound_names.pop_back();
  if (!r) return r;
  if (constraint) out_ += ')';
  out_ += ')';
  return {};
}

// Adds up the flat node list without recursion. A connective counts 64 bytes; an atom whose sides
// are 20 and 30 counts 20 + 30 + 32 = 82. A subformula shared in the pool has its own nodes at
// each occurrence and is counted as often as it is written.
std::uint64_t formula_size(SmtWriter& w, const Formula& f) {
  std::uint64_t total = 0;
  for (const FormulaNode& n : f.nodes()) {
    std::uint64_t own = 32;
    if (n.kind == FormulaKind::Atom) own = sat_add(info_of(w, n.lhs).size, info_of(w, n.rhs).size);
    if (n.kind == FormulaKind::Forall || n.kind == FormulaKind::Exists)
      own = sat_mul(info_of(w, n.var).size, 4);
    total = sat_add(total, sat_add(own, 32));
  }
  return total;
}

}  // namespace

// Each call starts a new Emitter with depth zero, but flags and records gather in w across calls.
// A failed call returns no text, though it may already have raised flags.
std::expected<std::string, SmtExportError> write_quantified_formula(SmtWriter& w,
                                                                    const Formula& f) {
  if (auto refused = size_refusal(formula_size(w, f))) return std::unexpected(std::move(*refused));
  std::string out;
  if (auto r = Emitter(w, out).formula(f, f.root()); !r)
    return std::unexpected(std::move(r.error()));
  return out;
}

std::expected<std::string, SmtExportError> write_predicate_expr(SmtWriter& w, ExprId id) {
  auto f = Formula::from_expr(w.pool, id);
  if (!f) return std::unexpected(E{K::NotAFormula, std::move(f.error())});
  return write_quantified_formula(w, *f);
}

// The sort comes back with the text, so a caller can pass both on to coerce_to_real when placing
// the term.
std::expected<std::pair<std::string, Sort>, SmtExportError> write_term(SmtWriter& w, ExprId id) {
  if (auto refused = size_refusal(info_of(w, id).size)) return std::unexpected(std::move(*refused));
  std::string out;
  auto s = Emitter(w, out).term(id);
  if (!s) return std::unexpected(std::move(s.error()));
  return std::pair{std::move(out), *s};
}

// Expects the name already quoted, so that the guard spells it exactly as the declaration or
// binder does. No value means that the sort alone covers the domain or that the domain has no
// constraint here.
std::optional<std::string> domain_constraint(bool mixed_sorts, std::string_view quoted_name,
                                             Domain d, bool sort_is_real) {
  // Zero must have the sort of the variable: under mixed_sorts a Positive p gives "(> p (to_real
  // 0))", while an Int variable is compared with a plain 0.
  const std::string_view zero = sort_is_real ? zero_literal(mixed_sorts) : "0";
  switch (d) {
    case Domain::Positive:
      return fmt::format("(> {} {})", quoted_name, zero);
    case Domain::NonNegative:
      return fmt::format("(>= {} {})", quoted_name, zero);
    case Domain::NonZero:
      return fmt::format("(not (= {} {}))", quoted_name, zero);
    default:
      return std::nullopt;
  }
}

// Does for finished text what Emitter::term_as does during writing; text that is Real already is
// returned as it came.
std::string coerce_to_real(const SmtWriter& w, std::string text, bool is_real, bool real_wanted) {
  if (real_wanted && !is_real && w.mixed_sorts) return fmt::format("(to_real {})", text);
  return text;
}

// Where both sorts are in use a bare numeral is an Int, hence the coercion before it can stand
// beside Real terms.
std::string_view one_literal(bool mixed_sorts) { return mixed_sorts ? "(to_real 1)" : "1"; }
std::string_view zero_literal(bool mixed_sorts) { return mixed_sorts ? "(to_real 0)" : "0"; }

namespace {

// Names a declaration may not take: the reserved words and commands of
// SMT-LIB 2.6, the sorts and functions of the Core, Ints, Reals, Reals_Ints
// and ArraysEx theories of the logics this writer declares, and the other
// theories a solver puts in scope under ALL (bit-vectors, floating point,
// strings, sequences, sets, transcendentals). Quoting does not help: |and|
// is the symbol and.
constexpr std::string_view kReserved[] = {
    // reserved words
    "!", "_", "as", "BINARY", "DECIMAL", "exists", "forall", "HEXADECIMAL", "let", "match",
    "NUMERAL", "par", "STRING", "lambda",
    // commands
    "assert", "check-sat", "check-sat-assuming", "declare-const", "declare-datatype",
    "declare-datatypes", "declare-fun", "declare-sort", "define-fun", "define-fun-rec",
    "define-funs-rec", "define-sort", "echo", "exit", "get-assertions", "get-assignment",
    "get-info", "get-model", "get-option", "get-proof", "get-unsat-assumptions", "get-unsat-core",
    "get-value", "pop", "push", "reset", "reset-assertions", "set-info", "set-logic", "set-option",
    // Core
    "Bool", "true", "false", "not", "=>", "and", "or", "xor", "=", "distinct", "ite",
    // Ints, Reals, Reals_Ints
    "Int", "Real", "-", "+", "*", "/", "div", "mod", "abs", "<=", "<", ">=", ">", "to_real",
    "to_int", "is_int", "divisible", "^",
    // ArraysEx
    "Array", "select", "store",
    // transcendental and other arithmetic extensions
    "exp", "sin", "cos", "tan", "csc", "sec", "cot", "arcsin", "arccos", "arctan", "arccsc",
    "arcsec", "arccot", "sqrt", "pi", "iand",
    // bit-vectors, floating point, strings, tuples (the bv… and dotted names are matched below)
    "BitVec", "concat", "extract", "repeat", "zero_extend", "sign_extend", "rotate_left",
    "rotate_right", "int2bv", "nat2bv", "FloatingPoint", "Float16", "Float32", "Float64",
    "Float128", "RoundingMode", "RNE", "RNA", "RTP", "RTN", "RTZ", "roundNearestTiesToEven",
    "roundNearestTiesToAway", "roundTowardPositive", "roundTowardNegative", "roundTowardZero",
    "to_fp", "to_fp_unsigned", "fp", "String", "RegLan", "Seq", "Set", "Bag", "Tuple", "UnitTuple",
    "tuple", "char"};

// Namespaces of theory symbols ("str.len", "fp.add", "bvadd", …).
constexpr std::string_view kReservedPrefixes[] = {"str.",   "re.",  "seq.",  "set.", "bag.",
                                                  "fp.",    "int.", "real.", "rel.", "table.",
                                                  "tuple.", "ff.",  "bv"};

// substr stops at the end of s, so a name shorter than the prefix simply compares unequal.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Control characters other than tab. A NUL ends the name early in some
// readers, and a line break inside |…|, though SMT-LIB allows it, breaks
// solvers that read their input a line at a time.
bool has_control_character(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char ch) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, fall below 0x20
    // and make every non-ASCII name look like a control character.
    const auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t') || c == 0x7F;
  });
}

}  // namespace

bool renamed_symbol(std::string_view name) {
  // Names that already start with the prefix move too, so that no renamed
  // name meets a name kept as it was.
  if (starts_with(name, kRenamePrefix)) return true;
  if (!name.empty() && (name[0] == '@' || name[0] == '.')) return true;  // solver-internal
  if (std::find(std::begin(kReserved), std::end(kReserved), name) != std::end(kReserved))
    return true;
  // Any name that begins this way is moved, not just real operators: a symbol called "bvalue" is
  // renamed because of "bv".
  return std::any_of(std::begin(kReservedPrefixes), std::end(kReservedPrefixes),
                     [&](std::string_view p) { return starts_with(name, p); });
}

// Checks, then renames, then quotes, in that order, since bars do not protect a reserved word.
// Declarations, binders and uses must all take their spelling from here, or they would name
// different symbols.
std::expected<std::string, SmtExportError> quote_symbol(std::string_view name) {
  if (name.find_first_of("|\\") != std::string_view::npos)
    return std::unexpected(
        E{K::SymbolConflict, fmt::format("symbol name {} contains '|' or '\\', which SMT-LIB 2 "
                                         "cannot quote",
                                         display::debug_quoted(name))});
  if (has_control_character(name))
    return std::unexpected(
        E{K::SymbolConflict, fmt::format("symbol name {} contains a control character, which "
                                         "SMT-LIB 2 cannot quote",
                                         display::debug_quoted(name))});
  std::string text =
      renamed_symbol(name) ? fmt::format("{}{}", kRenamePrefix, name) : std::string(name);
  constexpr std::string_view kPunct = "~!@$%^&*_-+=<>.?/";
  // Explicit ASCII ranges keep the answer independent of the locale; a non-ASCII letter leads to
  // bars.
  auto simple_char = [&](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kPunct.find(c) != std::string_view::npos;
  };
  // x_1 stays bare, while 2x, which starts with a digit, and a name with a space are put between
  // bars.
  const bool bare = !text.empty() && !(text[0] >= '0' && text[0] <= '9') &&
                    std::all_of(text.begin(), text.end(), simple_char);
  if (bare) return text;
  return fmt::format("|{}|", text);
}

// SMT-LIB numerals carry no sign, so -5 is written as the negation "(- 5)".
std::string integer_literal(const BigInt& v) {
  if (v.sign() < 0) return fmt::format("(- {})", v.abs().to_string());
  return v.to_string();
}

// Uses a throwaway writer, so each call analyses the whole expression again. Bound variables count
// as symbols too.
bool mentions_symbol(const ExprPool& pool, ExprId id) {
  SmtWriter w(pool);
  return info_of(w, id).has_symbol;
}

std::string_view kind_description(NodeKind k) {
  // Indexed directly by the numeric value of NodeKind without a range check, so the order must
  // follow that enum and a new kind needs its name at the matching position.
  static constexpr std::string_view kNames[] = {"a symbol",
                                                "an integer",
                                                "a rational",
                                                "a float",
                                                "a sum",
                                                "a product",
                                                "a power",
                                                "a function application",
                                                "a piecewise expression",
                                                "a predicate",
                                                "a universally quantified formula",
                                                "an existentially quantified formula",
                                                "a big-O remainder",
                                                "a root sum"};
  return kNames[static_cast<std::size_t>(k)];
}

}  // namespace vortanix::smtlib
