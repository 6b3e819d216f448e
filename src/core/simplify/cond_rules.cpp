/*
 * Matches nodes whose rewrite is valid only for positive or non-zero operands, and decides whether
 * known facts cover what a rewrite asks for. The colored rebuild walks CONDITIONAL_RULES for each
 * node, gets back a replacement with its conditions, and passes these to FactIndex::entail. The
 * replacement is built in the pool before that check, so a matcher does its interning even when
 * the firing is then turned down. Entailment is written twice, in entails and in
 * FactIndex::entail, and the two must change together.
 */
#include "core/simplify/cond_rules.hpp"

#include <algorithm>
#include <utility>

namespace vortanix::rules {

namespace {

ConditionalFiring firing(ExprId value, std::vector<SideCondition> conditions) {
  return ConditionalFiring{value, std::move(conditions)};
}

ExprId log_of(const ExprPool& pool, ExprId u) { return pool.func(fn::log(), {u}); }

bool is_negative_integer(const ExprPool& pool, ExprId id) {
  const BigInt* n = pool.integer_view(id);
  return n != nullptr && n->sign() < 0;
}

// The factors of log(Mul) with at least two factors.
std::optional<std::span<const ExprId>> log_product_factors(const ExprPool& pool, ExprId id) {
  const auto arg = match_unary_func("log", id, pool);
  if (!arg) return std::nullopt;
  const auto factors = pool.as_mul(*arg);
  // The result is a view, not a copy. Both callers intern new nodes while walking it, so they rely
  // on the pool keeping operand storage in place as it grows.
  if (!factors || factors->size() < 2) return std::nullopt;
  return factors;
}

}  // namespace

std::optional<ExprId> match_unary_func(std::string_view name, ExprId id, const ExprPool& pool) {
  const auto f = pool.func_view(id);
  if (!f || f->args.size() != 1 || f->head.name() != name) return std::nullopt;
  return f->args[0];
}

bool integer_equals(ExprId id, std::int64_t k, const ExprPool& pool) {
  // An integer too large for small_integer gives no value and so compares unequal to any k.
  const auto n = pool.small_integer(id);
  return n && *n == k;
}

std::optional<ConditionalFiring> sqrt_of_square_positive(ExprId id, const ExprPool& pool) {
  const auto arg = match_unary_func("sqrt", id, pool);
  if (!arg) return std::nullopt;
  const auto p = pool.as_pow(*arg);
  if (!p || !integer_equals(p->second, 2, pool)) return std::nullopt;
  // Positivity is needed because the root is never negative: for x = -3, sqrt(x^2) is 3, not x.
  // Only the exponent 2 matches, so sqrt(x^4) is left alone.
  return firing(p->first, {SideCondition::positive(p->first)});
}

std::optional<ConditionalFiring> abs_of_positive(ExprId id, const ExprPool& pool) {
  const auto arg = match_unary_func("abs", id, pool);
  if (!arg) return std::nullopt;
  // The condition names the whole argument. For abs(x*y), facts about x and y do not help, since
  // entailment compares ids and derives nothing.
  return firing(*arg, {SideCondition::positive(*arg)});
}

std::optional<ConditionalFiring> log_of_product_positive(ExprId id, const ExprPool& pool) {
  const auto factors = log_product_factors(pool, id);
  if (!factors) return std::nullopt;
  std::vector<ExprId> logs;
  std::vector<SideCondition> conditions;
  logs.reserve(factors->size());
  conditions.reserve(factors->size());
  for (ExprId f : *factors) {
    logs.push_back(log_of(pool, f));
    // Each factor needs its own fact, as a positive product is not enough: (-2)*(-3) = 6 has a
    // real logarithm while neither factor has one.
    conditions.push_back(SideCondition::positive(f));
  }
  return firing(pool.add(std::move(logs)), std::move(conditions));
}

std::optional<ConditionalFiring> exp_of_log(ExprId id, const ExprPool& pool) {
  const auto inner = match_unary_func("exp", id, pool);
  if (!inner) return std::nullopt;
  const auto x = match_unary_func("log", *inner, pool);
  if (!x) return std::nullopt;
  return firing(*x, {SideCondition::positive(*x)});
}

std::optional<ConditionalFiring> sum_of_logs(ExprId id, const ExprPool& pool) {
  const auto terms = pool.as_add(id);
  if (!terms || terms->size() < 2) return std::nullopt;
  std::vector<ExprId> args;
  std::vector<SideCondition> conditions;
  args.reserve(terms->size());
  conditions.reserve(terms->size());
  for (ExprId t : *terms) {
    const auto x = match_unary_func("log", t, pool);
    // A single term that is not a log rejects the whole sum, so log(x) + log(y) + 1 is not partly
    // combined.
    if (!x) return std::nullopt;
    args.push_back(*x);
    conditions.push_back(SideCondition::positive(*x));
  }
  // This undoes log_of_product_positive. The two do not chase each other for ever, because the
  // rebuild skips a firing whose sides already share a class.
  return firing(log_of(pool, pool.mul(std::move(args))), std::move(conditions));
}

std::optional<ConditionalFiring> log_of_pow(ExprId id, const ExprPool& pool) {
  const auto arg = match_unary_func("log", id, pool);
  if (!arg) return std::nullopt;
  const auto p = pool.as_pow(*arg);
  if (!p) return std::nullopt;
  // The condition is on the base, not on the power: with x = -3, log(x^2) is log(9), but 2*log(x)
  // has no real value.
  return firing(pool.mul({p->second, log_of(pool, p->first)}),
                {SideCondition::positive(p->first)});
}

std::optional<ConditionalFiring> log_of_quotient(ExprId id, const ExprPool& pool) {
  const auto factors = log_product_factors(pool, id);
  if (!factors) return std::nullopt;
  const bool has_reciprocal = std::any_of(factors->begin(), factors->end(), [&](ExprId f) {
    const auto p = pool.as_pow(f);
    return p && is_negative_integer(pool, p->second);
  });
  // Without a negative Integer exponent the product is left to log_of_product_positive. For
  // log(x*y^-1) that rule asks for Positive(y^-1), which a fact about y does not entail; this one
  // asks for Positive(y) and gives log(x) + (-1)*log(y).
  if (!has_reciprocal) return std::nullopt;
  std::vector<ExprId> terms;
  std::vector<SideCondition> conditions;
  terms.reserve(factors->size());
  conditions.reserve(factors->size());
  for (ExprId f : *factors) {
    // Once the rule applies, any power is unfolded, not just the reciprocals: log(x^2*y^-1)
    // becomes 2*log(x) + (-1)*log(y).
    if (const auto p = pool.as_pow(f)) {
      terms.push_back(pool.mul({p->second, log_of(pool, p->first)}));
      conditions.push_back(SideCondition::positive(p->first));
    } else {
      terms.push_back(log_of(pool, f));
      conditions.push_back(SideCondition::positive(f));
    }
  }
  return firing(pool.add(std::move(terms)), std::move(conditions));
}

std::optional<ConditionalFiring> pow_zero_nonzero(ExprId id, const ExprPool& pool) {
  const auto p = pool.as_pow(id);
  if (!p || !integer_equals(p->second, 0, pool)) return std::nullopt;
  return firing(pool.integer(1), {SideCondition::non_zero(p->first)});
}

std::optional<ConditionalFiring> mul_inverse_nonzero(ExprId id, const ExprPool& pool) {
  const auto factors = pool.as_mul(id);
  // Exactly two factors: x*x^-1*y does not match.
  if (!factors || factors->size() != 2) return std::nullopt;
  const ExprId m = (*factors)[0];
  const ExprId l = (*factors)[1];
  auto is_inverse_of = [&](ExprId candidate, ExprId base) {
    const auto p = pool.as_pow(candidate);
    return p && p->first == base && integer_equals(p->second, -1, pool);
  };
  // Both orders are tried because the inverse may stand on either side. Bases are compared by id,
  // which suffices for equal structure in a hash-consed pool.
  if (is_inverse_of(l, m)) return firing(pool.integer(1), {SideCondition::non_zero(m)});
  if (is_inverse_of(m, l)) return firing(pool.integer(1), {SideCondition::non_zero(l)});
  return std::nullopt;
}

// The rebuild does not stop at the first hit, and each accepted replacement becomes the class
// root, so a later rule's form displaces an earlier one's. Keep the size equal to the number of
// entries: a missing one would leave a null apply for the rebuild to call.
const std::array<ConditionalRule, 9> CONDITIONAL_RULES{{
    {"sqrt_of_square_positive", &sqrt_of_square_positive},
    {"abs_of_positive", &abs_of_positive},
    {"log_of_product_positive", &log_of_product_positive},
    {"exp_of_log", &exp_of_log},
    {"sum_of_logs", &sum_of_logs},
    {"log_of_pow", &log_of_pow},
    {"log_of_quotient", &log_of_quotient},
    {"pow_zero_nonzero", &pow_zero_nonzero},
    {"mul_inverse_nonzero", &mul_inverse_nonzero},
}};

namespace {

bool entails(const SideCondition& fact, const SideCondition& c) {
  if (fact.expr != c.expr) return false;
  using K = SideConditionKind;
  switch (c.kind) {
    case K::NonZero: return fact.kind == K::NonZero || fact.kind == K::Positive;
    case K::Positive: return fact.kind == K::Positive;
    case K::InDomain: break;
  }
  // A sign fact does not answer a domain condition: Positive(x) does not entail that x is in Real.
  if (fact.kind != K::InDomain) return false;
  switch (c.domain) {
    case Domain::Real: return fact.domain != Domain::Complex;
    case Domain::NonNegative:
    case Domain::NonZero: return fact.domain == c.domain || fact.domain == Domain::Positive;
    case Domain::Complex:
    case Domain::Integer:
    case Domain::Positive: return fact.domain == c.domain;
  }
  return false;
}

}  // namespace

bool facts_entail(std::span<const SideCondition> conditions,
                  std::span<const SideCondition> facts) {
  // An empty condition list is entailed even when there are no facts.
  return std::all_of(conditions.begin(), conditions.end(), [&](const SideCondition& c) {
    return std::any_of(facts.begin(), facts.end(),
                       [&](const SideCondition& f) { return entails(f, c); });
  });
}

namespace {

std::uint64_t fact_key(ExprId e, SideConditionKind kind, Domain d) {
  // Sign facts ignore the domain, so it is zeroed here; otherwise a stray domain value in a fact
  // would keep the lookup from finding it.
  const auto domain = kind == SideConditionKind::InDomain ? static_cast<std::uint64_t>(d) : 0u;
  // The id sits above bit 16, the kind in bits 8 to 15 and the domain in the low 8 bits, so both
  // enums must stay below 256. Id 5 with kind 1 and domain 0 gives 327680 + 256 = 327936.
  return (std::uint64_t{e} << 16) | (static_cast<std::uint64_t>(kind) << 8) | domain;
}

}  // namespace

FactIndex::FactIndex(std::span<const SideCondition> facts) {
  for (const SideCondition& f : facts) keys_.insert(fact_key(f.expr, f.kind, f.domain));
}

bool FactIndex::entail(std::span<const SideCondition> conditions) const {
  using K = SideConditionKind;
  auto has = [&](ExprId e, K kind, Domain d = Domain::Real) {
    return keys_.contains(fact_key(e, kind, d));
  };
  auto in = [&](ExprId e, Domain d) { return has(e, K::InDomain, d); };
  return std::all_of(conditions.begin(), conditions.end(), [&](const SideCondition& c) {
    const ExprId e = c.expr;
    switch (c.kind) {
      case K::NonZero: return has(e, K::NonZero) || has(e, K::Positive);
      case K::Positive: return has(e, K::Positive);
      case K::InDomain: break;
    }
    switch (c.domain) {
      case Domain::Real:
        // Lists each domain that counts as real, where entails merely excludes Complex. A new
        // Domain value would be accepted there at once but has to be added here by hand.
        return in(e, Domain::Real) || in(e, Domain::Integer) || in(e, Domain::Positive) ||
               in(e, Domain::NonNegative) || in(e, Domain::NonZero);
      case Domain::NonNegative:
      case Domain::NonZero: return in(e, c.domain) || in(e, Domain::Positive);
      case Domain::Complex:
      case Domain::Integer:
      case Domain::Positive: return in(e, c.domain);
    }
    return false;
  });
}

}  // namespace vortanix::rules
