/*
 * Walks an expression and writes it as text without recursion, using an explicit stack of pending
 * pieces. write pushes the root and run pops pieces: a text goes to out_, a node goes through
 * expand, which either writes a leaf at once or queues the node's pieces in seq_. commit then
 * moves the queue to the stack in reverse, so each child is written in full before the text after
 * it. Products, powers, functions, symbols and fractions are laid out by the derived writer.
 */
#include "core/print/text_writer.hpp"

#include <utility>

#include "core/kernel/visit.hpp"
#include "core/kernel/walk_poll.hpp"
#include "core/print/written.hpp"

namespace vortanix::display::detail {

// Writers compare this with a bound to decide on parentheses. A predicate ranks with sums, so it
// is wrapped when it is a factor or the base of a power.
unsigned precedence(const ExprPool& pool, ExprId id) {
  return visit(
      pool, id, [](const view::Add&) { return kPrecSum; },
      [](const view::Predicate&) { return kPrecSum; },
      [](const view::Mul&) { return kPrecProduct; }, [](const view::Pow&) { return kPrecPower; },
      [](const auto&) { return kPrecAtom; });
}

// The sign must match what Mode::Magnitude leaves out in expand, or add would lose or double a
// minus. A Float gets 1 because expand writes its whole value in either mode.
int term_sign(const ExprPool& pool, ExprId id) {
  return visit(
      pool, id, [](const view::Integer& n) { return n.value.sign() < 0 ? -1 : 1; },
      [](const view::Rational& q) { return q.value.sign() < 0 ? -1 : 1; },
      [&pool](const view::Mul& m) {
        // The coefficient's sign: a zero factor makes it 0, which counts as positive.
        int sign = 1;
        for (ExprId f : m.factors) {
          int s = 1;
          if (const BigInt* n = pool.integer_view(f))
            s = n->sign();
          else if (const BigRat* q = pool.rational_view(f))
            s = q->sign();
          // Zero ends the scan at once: -2 * 0 counts as positive, just as a product of 0 leaves
          // plan.sign at 1 in plan_mul.
          if (s == 0) return 1;
          sign *= s;
        }
        return sign;
      },
      [](const auto&) { return 1; });
}

std::optional<Reciprocal> as_reciprocal_power(const ExprPool& pool, ExprId factor) {
  const auto pw = pool.as_pow(factor);
  if (!pw) return std::nullopt;
  const BigInt* e = pool.integer_view(pw->second);
  // An exponent of -3 gives n = "3" and -1 gives "1"; a positive, zero or oversized exponent stays
  // above the bar.
  if (e == nullptr || e->sign() >= 0 || !e->fits_i64()) return std::nullopt;
  return Reciprocal{pw->first, e->abs().to_string()};
}

MulPlan plan_mul(const ExprPool& pool, std::span<const ExprId> factors) {
  MulPlan plan;
  for (ExprId f : factors) {
    if (const BigInt* n = pool.integer_view(f)) {
      plan.num *= *n;
    } else if (const BigRat* q = pool.rational_view(f)) {
      plan.num *= q->num();
      plan.den *= q->den();
    } else {
      auto below = as_reciprocal_power(pool, f);
      ++(below ? plan.denominator_count : plan.numerator_count);
      plan.factors.push_back({f, std::move(below)});
    }
  }
  if (plan.num.sign() < 0) {
    plan.sign = -plan.sign;
    plan.num = -plan.num;
  }
  if (plan.den.sign() < 0) {
    plan.sign = -plan.sign;
    plan.den = -plan.den;
  }
  // This comes after the signs are taken out: for -1 * x num is 1 by now, so no coefficient is
  // counted and the text is a minus and x.
  if (plan.has_coefficient()) ++plan.numerator_count;
  return plan;
}

std::optional<BigInt> unit_fraction_denominator(const ExprPool& pool, ExprId exp) {
  const BigRat* q = pool.rational_view(exp);
  // 1/3 gives 3, while 2/3, -1/3 and an Integer exponent give nothing.
  if (q == nullptr || !(q->num() == 1L)) return std::nullopt;
  return q->den();
}

void TextWriter::write(ExprId id, Mode mode) {
  tasks_.push_back({id, mode, true, {}, {}});
  run();
}

void TextWriter::run() {
  while (!tasks_.empty()) {
    // The task is moved out before expand runs, because expand pushes onto tasks_ and may
    // reallocate it.
    Task t = std::move(tasks_.back());
    tasks_.pop_back();
    if (t.is_node) {
      walk::tick();
      expand(t.id, t.mode);
    } else {
      out_ += t.own.empty() ? t.lit : std::string_view(t.own);
    }
  }
}

void TextWriter::add(std::span<const ExprId> terms) {
  for (std::size_t i = 0; i < terms.size(); ++i) {
    walk::tick();
    const int s = term_sign(pool_, terms[i]);
    if (i == 0) {
      // Signs move from the terms into the separators: x and -2 give x - 2, the second written as
      // its magnitude.
      if (s < 0) seq_text("-");
    } else {
      seq_text(s < 0 ? " - " : " + ");
    }
    seq_node(terms[i], Mode::Magnitude);
  }
  commit();
}

void TextWriter::piecewise(std::span<const node::Branch> branches, ExprId default_value) {
  seq_text(spelling_.cases_open);
  for (const auto& [c, v] : branches) {
    seq_node(v);
    seq_text(spelling_.cases_if);
    seq_node(c);
    seq_text(spelling_.cases_next);
  }
  seq_node(default_value);
  seq_text(spelling_.cases_otherwise);
  commit();
}

void TextWriter::predicate(PredicateKind kind, std::span<const ExprId> args) {
  switch (kind) {
    case PredicateKind::Not:
      if (args.empty()) {
        seq_text(spelling_.not_empty);
      } else {
        seq_text(spelling_.not_prefix);
        seq_node(args[0]);
      }
      break;
    case PredicateKind::True:
      seq_text(spelling_.top);
      break;
    case PredicateKind::False:
      seq_text(spelling_.bottom);
      break;
    default:
      // The kind is the table index, so only kinds with an entry in predicate_ops may reach this
      // branch. A single argument is written without an operator, and an empty list writes
      // nothing.
      seq_joined(args, spelling_.predicate_ops[static_cast<std::size_t>(kind)]);
      break;
  }
  commit();
}

void TextWriter::expand(ExprId id, Mode mode) {
  const auto quantifier = [this](std::string_view head, ExprId var, ExprId body) {
    seq_text(head);
    seq_node(var);
    seq_text(spelling_.bound_body);
    seq_node(body);
    commit();
  };
  // Leaves may append to out_ directly, because everything that precedes this node has already
  // left the stack.
  visit(
      pool_, id, [this](const view::Symbol& s) { out_ += symbol(s.name); },
      [&](const view::Integer& n) {
        out_ += (mode == Mode::Magnitude ? n.value.abs() : n.value).to_string();
      },
      [&](const view::Rational& r) {
        const BigRat& q = r.value;
        if (q.sign() < 0 && mode == Mode::Written) out_ += "-";
        out_ += fraction(q.num().abs(), q.den());
      },
      [this](const view::Float& f) { out_ += f.value.to_decimal_string(); },
      [this](const view::Add& a) { add(a.terms); },
      [&](const view::Mul& m) {
        MulPlan plan = plan_mul(pool_, m.factors);
        // The minus has to be written before mul queues its pieces; in Magnitude mode add has
        // already put it in the separator.
        if (mode == Mode::Written && plan.sign < 0) out_ += "-";
        mul(std::move(plan));
      },
      [this](const view::Pow& p) { pow(p.base, p.exp); },
      [this](const view::Func& f) { func(f.head.name(), f.args); },
      [this](const view::Piecewise& pw) { piecewise(pw.branches, pw.default_value); },
      [this](const view::Predicate& p) { predicate(p.kind, p.args); },
      [&](const view::Forall& q) { quantifier(spelling_.forall, q.var, q.body); },
      [&](const view::Exists& q) { quantifier(spelling_.exists, q.var, q.body); },
      [this](const view::BigO& o) {
        seq_text(spelling_.big_o_open);
        seq_node(o.arg);
        seq_text(spelling_.big_o_close);
        commit();
      },
      [this](const view::RootSum& r) {
        seq_text(spelling_.root_sum_open);
        seq_node(r.var);
        seq_text(spelling_.root_sum_colon);
        seq_node(r.poly);
        seq_text(spelling_.root_sum_close);
        seq_node(r.body);
        commit();
      });
}

void TextWriter::seq_text(std::string_view lit) {
  if (!lit.empty()) seq_.push_back({0, Mode::Written, false, lit, {}});
}

void TextWriter::seq_owned(std::string text) {
  if (!text.empty()) seq_.push_back({0, Mode::Written, false, {}, std::move(text)});
}

void TextWriter::seq_node(ExprId id, Mode mode) { seq_.push_back({id, mode, true, {}, {}}); }

void TextWriter::seq_wrapped(ExprId id, bool wrap, std::string_view open, std::string_view close) {
  if (wrap) seq_text(open);
  seq_node(id);
  if (wrap) seq_text(close);
}

void TextWriter::seq_joined(std::span<const ExprId> ids, std::string_view sep) {
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i != 0) seq_text(sep);
    seq_node(ids[i]);
  }
}

void TextWriter::commit() {
  // Leading texts are due now; the rest goes on the stack last piece first.
  std::size_t first = 0;
  for (; first < seq_.size() && !seq_[first].is_node; ++first)
    out_ += seq_[first].own.empty() ? seq_[first].lit : std::string_view(seq_[first].own);
  // For pieces a, +, b the pushes are b, +, a, so a is popped first and its own pieces land above
  // the +.
  for (std::size_t i = seq_.size(); i-- > first;) tasks_.push_back(std::move(seq_[i]));
  // The next expansion relies on starting with an empty seq_.
  seq_.clear();
}

}  // namespace vortanix::display::detail
