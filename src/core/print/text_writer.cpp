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
