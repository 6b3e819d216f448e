#include "core/print/text_writer.hpp"

#include <utility>

#include "core/print/written.hpp"

namespace vortanix::display::detail {

unsigned precedence(const ExprPool& pool, ExprId id) {
  switch (pool.kind(id)) {
    case NodeKind::Add:
    case NodeKind::Predicate:
      return kPrecSum;
    case NodeKind::Mul:
      return kPrecProduct;
    case NodeKind::Pow:
      return kPrecPower;
    default:
      return kPrecAtom;
  }
}

int term_sign(const ExprPool& pool, ExprId id) {
  switch (pool.kind(id)) {
    case NodeKind::Integer:
      return pool.integer_view(id)->sign() < 0 ? -1 : 1;
    case NodeKind::Rational:
      return pool.rational_view(id)->sign() < 0 ? -1 : 1;
    case NodeKind::Mul: {
      // The coefficient's sign: a zero factor makes it 0, which counts as positive.
      int sign = 1;
      const std::span<const ExprId> factors = *pool.as_mul(id);
      for (ExprId f : factors) {
        int s = 1;
        if (const BigInt* n = pool.integer_view(f))
          s = n->sign();
        else if (const BigRat* q = pool.rational_view(f))
          s = q->sign();
        if (s == 0) return 1;
        sign *= s;
      }
      return sign;
    }
    default:
      return 1;
  }
}

std::optional<Reciprocal> as_reciprocal_power(const ExprPool& pool, ExprId factor) {
  const auto pw = pool.as_pow(factor);
  if (!pw) return std::nullopt;
  const BigInt* e = pool.integer_view(pw->second);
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
  if (plan.has_coefficient()) ++plan.numerator_count;
  return plan;
}

std::optional<BigInt> unit_fraction_denominator(const ExprPool& pool, ExprId exp) {
  const BigRat* q = pool.rational_view(exp);
  if (q == nullptr || !(q->num() == 1L)) return std::nullopt;
  return q->den();
}

void TextWriter::write(ExprId id, Mode mode) {
  tasks_.push_back({id, mode, true, {}, {}});
  run();
}

void TextWriter::run() {
  while (!tasks_.empty()) {
    Task t = std::move(tasks_.back());
    tasks_.pop_back();
    if (t.is_node)
      expand(t.id, t.mode);
    else
      out_ += t.own.empty() ? t.lit : std::string_view(t.own);
  }
}

void TextWriter::add(std::span<const ExprId> terms) {
  for (std::size_t i = 0; i < terms.size(); ++i) {
    const int s = term_sign(pool_, terms[i]);
    if (i == 0) {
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
      seq_joined(args, spelling_.predicate_ops[static_cast<std::size_t>(kind)]);
      break;
  }
  commit();
}

void TextWriter::expand(ExprId id, Mode mode) {
  switch (pool_.kind(id)) {
    case NodeKind::Symbol:
      out_ += symbol(pool_.symbol_view(id)->name);
      return;
    case NodeKind::Integer: {
      const BigInt& v = *pool_.integer_view(id);
      out_ += (mode == Mode::Magnitude ? v.abs() : v).to_string();
      return;
    }
    case NodeKind::Rational: {
      const BigRat& q = *pool_.rational_view(id);
      if (q.sign() < 0 && mode == Mode::Written) out_ += "-";
      out_ += fraction(q.num().abs(), q.den());
      return;
    }
    case NodeKind::Float:
      out_ += pool_.float_view(id)->to_decimal_string();
      return;
    case NodeKind::Add:
      return add(*pool_.as_add(id));
    case NodeKind::Mul: {
      MulPlan plan = plan_mul(pool_, *pool_.as_mul(id));
      if (mode == Mode::Written && plan.sign < 0) out_ += "-";
      return mul(std::move(plan));
    }
    case NodeKind::Pow: {
      const auto [b, e] = *pool_.as_pow(id);
      return pow(b, e);
    }
    case NodeKind::Func: {
      const view::Func f = *pool_.func_view(id);
      return func(f.head.name(), f.args);
    }
    case NodeKind::Piecewise: {
      const view::Piecewise pw = *pool_.piecewise_view(id);
      return piecewise(pw.branches, pw.default_value);
    }
    case NodeKind::Predicate: {
      const view::Predicate p = *pool_.predicate_view(id);
      return predicate(p.kind, p.args);
    }
    case NodeKind::Forall:
    case NodeKind::Exists: {
      const bool all = pool_.kind(id) == NodeKind::Forall;
      const view::Quantifier q = all ? *pool_.forall_view(id) : *pool_.exists_view(id);
      seq_text(all ? spelling_.forall : spelling_.exists);
      seq_node(q.var);
      seq_text(spelling_.bound_body);
      seq_node(q.body);
      return commit();
    }
    case NodeKind::BigO:
      seq_text(spelling_.big_o_open);
      seq_node(*pool_.big_o_view(id));
      seq_text(spelling_.big_o_close);
      return commit();
    case NodeKind::RootSum: {
      const view::RootSum r = *pool_.root_sum_view(id);
      seq_text(spelling_.root_sum_open);
      seq_node(r.var);
      seq_text(spelling_.root_sum_colon);
      seq_node(r.poly);
      seq_text(spelling_.root_sum_close);
      seq_node(r.body);
      return commit();
    }
  }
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
  for (std::size_t i = seq_.size(); i-- > first;) tasks_.push_back(std::move(seq_[i]));
  seq_.clear();
}

}  // namespace vortanix::display::detail
