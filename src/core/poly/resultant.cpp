/*
 * Eliminates one variable from two integer polynomials, and computes their subresultant remainder
 * sequence when they are univariate. The expression-level resultant tries a cheap reading into
 * dense coefficient lists first; otherwise it lists the symbols of both operands, reads them over
 * that list and hands them to the resultant on MultiPoly. Both routes check a bound on the
 * result's size before computing anything. Unsuitable input comes back as an error value, while a
 * result past the size cap ends in a budget stop.
 */
#include "core/poly/resultant.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include "core/budget/budget.hpp"
#include "core/flint/zpoly_prem.hpp"
#include "core/kernel/fault.hpp"
#include "core/poly/mpoly.hpp"
#include "core/poly/resultant_modular.hpp"
#include "core/poly/subresultant.hpp"
#include "core/poly/uni_poly.hpp"

namespace vortanix::resultant {
namespace {

void trim(CoeffList& l) {
  while (!l.empty() && l.back().is_zero()) l.pop_back();
}

// A power b^e past the size cap is refused (a budget stop).
void check_power_size(const BigInt& b, std::uint64_t e) {
  if (e > std::numeric_limits<std::uint32_t>::max() || b.bit_length() * e > support::kMaxBits)
    multipoly::check_result_size(0, b.bit_length() * e);
}

// What the size check reads of an operand: its degree in each variable, the
// bits of its largest coefficient and its number of terms.
struct OperandShape {
  std::vector<std::uint64_t> degrees;
  std::uint64_t bits = 0;
  std::size_t terms = 0;
};

// Exponent vectors may be shorter than nvars; an absent entry counts as exponent 0. None may be
// longer, since e's positions index degrees directly.
OperandShape shape_of(const TermMap& p, std::size_t nvars) {
  OperandShape out{std::vector<std::uint64_t>(nvars, 0), 0, p.size()};
  for (const auto& [e, c] : p) {
    for (std::size_t i = 0; i < e.size(); ++i)
      out.degrees[i] = std::max<std::uint64_t>(out.degrees[i], e[i]);
    out.bits = std::max(out.bits, c.bit_length());
  }
  return out;
}

// The same for the dense coefficients of a univariate polynomial (trimmed).
OperandShape shape_of(const CoeffList& p) {
  // The empty list, which is zero, gets degree 0 with no terms and no bits.
  OperandShape out{{p.empty() ? 0 : static_cast<std::uint64_t>(p.size() - 1)}, 0, 0};
  for (const BigInt& c : p) {
    if (c.is_zero()) continue;
    ++out.terms;
    out.bits = std::max(out.bits, c.bit_length());
  }
  return out;
}

// Exponents of the resultant stay within 32 bits, and its size within the cap.
std::expected<void, ResultantOpError> check_resultant_size(const OperandShape& sp,
                                                           const OperandShape& sq,
                                                           std::size_t nvars, std::size_t k) {
  // The checks rest on a priori bounds from the Sylvester matrix, which has n rows of p's
  // coefficients and m rows of q's, so nothing of the resultant itself is computed.
  const std::vector<std::uint64_t>& dp = sp.degrees;
  const std::vector<std::uint64_t>& dq = sq.degrees;
  const std::uint64_t bp = sp.bits;
  const std::uint64_t bq = sq.bits;
  const std::uint64_t m = dp[k];
  const std::uint64_t n = dq[k];
  constexpr std::uint64_t kCap = std::uint64_t{1} << 40;
  if (m > kCap || n > kCap)
    multipoly::check_result_size(std::numeric_limits<std::uint64_t>::max(), 0);
  // One variable: the resultant is one integer, found by a polled loop.
  std::uint64_t terms = nvars == 1 ? 1 : (m + 1) * (n + 1);
  for (std::size_t j = 0; j < nvars; ++j) {
    if (j == k) continue;
    // Bound on the result's degree in variable j: n rows contribute at most dp[j] each and m rows
    // at most dq[j]. With m = 2, n = 3, dp[j] = 4, dq[j] = 5 it is 2·5 + 3·4 = 22, hence 23
    // possible exponents. The sum is formed in 128 bits so that it cannot wrap before the
    // comparison.
    const unsigned __int128 d =
        static_cast<unsigned __int128>(m) * dq[j] + static_cast<unsigned __int128>(n) * dp[j];
    if (d > std::numeric_limits<std::uint32_t>::max())
      return std::unexpected(
          resultant_op_error::NotPolynomial{PolyExprError(poly_expr_error::ExponentTooLarge{})});
    // Saturating product: once the count of possible terms would pass 64 bits it stays at the
    // maximum instead of wrapping to a small, acceptable number.
    terms = std::min<std::uint64_t>(std::numeric_limits<std::uint64_t>::max() / (d + 1) > terms
                                        ? terms * static_cast<std::uint64_t>(d + 1)
                                        : std::numeric_limits<std::uint64_t>::max(),
                                    std::numeric_limits<std::uint64_t>::max());
  }
  // Bits needed to write t, so width(5) = 3. Zero is handled apart because __builtin_clzll is
  // undefined for it.
  const auto width = [](std::uint64_t t) { return t == 0 ? 0 : 64 - __builtin_clzll(t); };
  // A row of p sums in absolute value to less than 2^(bp + width(terms)), and likewise for q; the
  // last summand leaves room for the (m + n)! products of the determinant. For m = n = 1 with
  // 3-bit coefficients and two terms on each side this gives 5 + 5 + 4 = 14 bits.
  const unsigned __int128 bits = static_cast<unsigned __int128>(n) * (bp + width(sp.terms)) +
                                 static_cast<unsigned __int128>(m) * (bq + width(sq.terms)) +
                                 static_cast<unsigned __int128>(m + n) * width(m + n);
  // The bound is clamped to one past the cap before narrowing, so a 128-bit value cannot lose its
  // high bits and pass as small.
  multipoly::check_result_size(
      terms, bits > support::kMaxBits ? support::kMaxBits + 1 : static_cast<std::uint64_t>(bits));
  return {};
}

// The dense integer coefficients of e when it is a sum of terms c·var^k
// (c an integer, var^k a power of the commutative symbol var, either alone),
// as MultiPoly::from_expr would read them over [var]; nothing for any other
// form, which takes the general reading.
std::optional<CoeffList> plain_coefficients(ExprId e, ExprId var, const ExprPool& pool) {
  // The list is dense, so a lone var^k allocates k + 1 entries; larger exponents are left to the
  // general reading.
  constexpr std::uint64_t kMaxDegree = 1u << 16;
  const auto power = [&](ExprId t) -> std::optional<std::uint64_t> {
    if (t == var) return 1;
    const auto pw = pool.as_pow(t);
    if (!pw || pw->first != var) return std::nullopt;
    const auto k = pool.small_integer(pw->second);
    if (!k || *k < 0 || static_cast<std::uint64_t>(*k) > kMaxDegree) return std::nullopt;
    return static_cast<std::uint64_t>(*k);
  };
  // Returns the term's coefficient and sets k to its degree, or null when the term has another
  // form. The pointer refers to the pool's integer or to the static one, so nothing is copied. A
  // product must have exactly two factors, accepted in either order.
  const auto one_term = [&](ExprId t, std::uint64_t& k) -> const BigInt* {
    static const BigInt kOne(1);
    if (const BigInt* c = pool.integer_view(t)) {
      k = 0;
      return c;
    }
    if (const auto d = power(t)) {
      k = *d;
      return &kOne;
    }
    const auto fs = pool.as_mul(t);
    if (!fs || fs->size() != 2) return nullptr;
    for (std::size_t i = 0; i < 2; ++i) {
      const BigInt* c = pool.integer_view((*fs)[i]);
      const auto d = power((*fs)[1 - i]);
      if (c != nullptr && d) {
        k = *d;
        return c;
      }
    }
    return nullptr;
  };
  const auto sum = pool.as_add(e);
  // An expression that is not a sum is treated as a sum of one term; the span then points at the
  // parameter e.
  const std::span<const ExprId> terms = sum ? *sum : std::span<const ExprId>(&e, 1);
  CoeffList out;
  for (const ExprId t : terms) {
    std::uint64_t k = 0;
    const BigInt* c = one_term(t, k);
    if (c == nullptr) return std::nullopt;
    // Terms of equal degree add up, and gaps stay zero: 3·x^2 + 5 gives [0, 0, 3] and then [5, 0,
    // 3].
    if (out.size() <= k) out.resize(k + 1);
    out[k] += *c;
  }
  // Leading terms may have cancelled in the additions above, and callers take size() − 1 as the
  // degree.
  trim(out);
  return out;
}

// The univariate coefficient list of an expression in var alone, read the way
// every other univariate operation reads its input.
std::expected<CoeffList, ResultantOpError> coefficients(ExprId e, ExprId var,
                                                        const ExprPool& pool) {
  auto p = UniPoly::from_symbolic(e, var, pool);
  if (!p) return std::unexpected(resultant_op_error::NotPolynomial{std::move(p.error())});
  return p->coefficients();
}

// The coefficients of a polynomial in one variable, trimmed.
CoeffList dense(const TermMap& t) {
  CoeffList out;
  for (const auto& [e, c] : t) {
    // An empty exponent vector is the constant term. The coefficient is assigned, not added, so
    // each degree must come from one key only.
    const std::size_t d = e.empty() ? 0 : e[0];
    if (out.size() <= d) out.resize(d + 1);
    out[d] = c;
  }
  trim(out);
  return out;
}

}  // namespace

std::optional<CoeffList> pseudo_remainder(const CoeffList& a, const CoeffList& b) {
  // Both lists must be trimmed, since b.back() is taken as the leading coefficient and the sizes
  // as degrees.
  if (b.empty()) return std::nullopt;
  // With deg a < deg b there is nothing to reduce, and a is returned without any power multiplied
  // in.
  if (b.size() > a.size()) return a;
  check_power_size(b.back(), a.size() - b.size() + 1);
  FlintPoly r;
  std::uint64_t steps = 0;
  // The false flag asks for the power of lc(b) itself, where the subresultant chain passes true to
  // divide by −b. For a = x^2 + 1 and b = 2x + 1 the result is 2^2·a mod b = 5. The step count is
  // known only after the call, so the polls follow it.
  flint::poly_pseudo_rem_signed(r, FlintPoly::from_integers(a), FlintPoly::from_integers(b), false,
                                &steps);
  // One step of the budget per reduction step of the division.
  for (std::uint64_t i = 0; i < steps; ++i) budget::poll();
  return r.coefficients();
}

std::optional<CoeffList> exact_div_scalar(const CoeffList& l, const BigInt& t) {
  if (t.is_zero()) return std::nullopt;
  CoeffList out;
  out.reserve(l.size());
  for (const BigInt& c : l) {
    // One inexact entry rejects the whole list: [4, 6] by 2 gives [2, 3], but [4, 5] by 2 gives
    // nothing.
    if (!c.tmod(t).is_zero()) return std::nullopt;
    out.push_back(c.tdiv(t));
  }
  trim(out);
  return out;
}

std::expected<MultiPoly, ResultantOpError> resultant(const MultiPoly& p, const MultiPoly& q,
                                                     std::size_t k) {
  if (!MultiPoly::same_vars(p.vars, q.vars) || k >= p.vars.size())
    internal_fault("resultant: operands over different lists or no such variable");
  const std::size_t nvars = p.vars.size();
  const TermMap& tp = p.terms();
  const TermMap& tq = q.terms();
  if (auto ok = check_resultant_size(shape_of(tp, nvars), shape_of(tq, nvars), nvars, k); !ok)
    return std::unexpected(ok.error());
  if (nvars == 1) {
    const CoeffList a = dense(tp), b = dense(tq);
    // Both operands must have positive degree here; constants and zero go on to the general route
    // below.
    if (a.size() >= 2 && b.size() >= 2) {
      const BigInt r = univariate_resultant(a, b);
      MultiPoly value{{}, {}};
      // Zero is represented by an empty term map, so a zero coefficient is never stored.
      if (!r.is_zero()) value.mutable_terms().emplace(ExpVec{}, r);
      return value;
    }
  }
  auto r = modular_resultant(tp, tq, nvars, k);
  // The modular route declines inputs it does not suit, including everything in one variable, and
  // FLINT then takes them.
  if (!r) r = multipoly::flint_kernel::resultant(tp, tq, nvars, k);
  if (!r) return std::unexpected(resultant_op_error::FlintFailed{});
  std::vector<ExprId> rest = p.vars;
  rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(k));
  MultiPoly value{std::move(rest), {}};
  for (auto& [e, c] : *r) {
    ExpVec v = e;
    // Both routes return exponents over the full list, so slot k is removed and later variables
    // move down one. With k = 1, {2, 0, 3} becomes {2, 3}. A vector too short to reach k has no
    // slot to remove, and trailing zeros are then stripped so that equal monomials share one key.
    if (v.size() > k) v.erase(v.begin() + static_cast<std::ptrdiff_t>(k));
    while (!v.empty() && v.back() == 0) v.pop_back();
    auto [it, inserted] = value.mutable_terms().try_emplace(std::move(v), c);
    if (!inserted) it->second += c;
  }
  // Merging can cancel coefficients, and the term map must hold no zeros.
  std::erase_if(value.mutable_terms(), [](const auto& t) { return t.second.is_zero(); });
  return value;
}

std::expected<std::pair<ExprId, std::vector<RewriteStep>>, ResultantOpError> resultant(
    ExprId p, ExprId q, ExprId var, const ExprPool& pool) {
  // Two plain univariate sums, read straight into coefficient lists: the
  // same lists, size check and answer as through the general reading.
  if (pool.kind(var) == NodeKind::Symbol && pool.is_commutative(var) &&
      !pool.is_imaginary_unit(var)) {
    auto a = plain_coefficients(p, var, pool);
    // The second operand is read only if the first qualified with degree at least 1; otherwise
    // both are read again by the general route.
    auto b = a && a->size() >= 2 ? plain_coefficients(q, var, pool) : std::nullopt;
    if (b && b->size() >= 2) {
      if (auto ok = check_resultant_size(shape_of(*a), shape_of(*b), 1, 0); !ok)
        return std::unexpected(ok.error());
      const BigInt r = univariate_resultant(*a, *b);
      MultiPoly value{{}, {}};
      if (!r.is_zero()) value.mutable_terms().emplace(ExpVec{}, r);
      const ExprId out = value.to_expr(pool);
      return std::pair{out, std::vector<RewriteStep>{RewriteStep{{}, "Resultant", p, out}}};
    }
  }
  // Seeding the set with var guarantees that the search for k finds it, even when neither operand
  // contains it. One list for both operands also meets the precondition of the MultiPoly overload.
  std::set<ExprId> symbols{var};
  multipoly::free_symbols_into(p, pool, symbols);
  multipoly::free_symbols_into(q, pool, symbols);
  std::vector<ExprId> list(symbols.begin(), symbols.end());
  const auto k = static_cast<std::size_t>(std::ranges::find(list, var) - list.begin());
  auto tp = MultiPoly::from_expr(p, list, pool);
  if (!tp) return std::unexpected(resultant_op_error::NotPolynomial{tp.error()});
  auto tq = MultiPoly::from_expr(q, list, pool);
  if (!tq) return std::unexpected(resultant_op_error::NotPolynomial{tq.error()});
  auto r = resultant(MultiPoly(list, std::move(*tp)), MultiPoly(list, std::move(*tq)), k);
  if (!r) return std::unexpected(std::move(r.error()));
  const ExprId out = r->to_expr(pool);
  return std::pair{out, std::vector<RewriteStep>{RewriteStep{{}, "Resultant", p, out}}};
}

std::expected<std::pair<std::vector<ExprId>, std::vector<RewriteStep>>, ResultantOpError>
subresultant_prs(ExprId p, ExprId q, ExprId var, const ExprPool& pool) {
  auto ca = coefficients(p, var, pool);
  if (!ca) return std::unexpected(ca.error());
  auto cb = coefficients(q, var, pool);
  if (!cb) return std::unexpected(cb.error());
  FlintPoly a = FlintPoly::from_integers(*ca);
  FlintPoly b = FlintPoly::from_integers(*cb);
  // The chain needs the operand of higher degree first. The swap changes no sign, and the returned
  // sequence then begins with q.
  if (a.length() < b.length()) std::swap(a, b);
  // The chain stays empty when the lower-degree operand is constant or zero; the result is then
  // just the two operands.
  std::vector<FlintPoly> chain;
  // Every element and every reduction step of its divisions is a step of
  // the budget here; the powers are refused past the size cap.
  if (b.degree() >= 1 && !a.is_zero())
    chain = subresultant_chain(
        a, b, {.polls = {.element = true, .reduction = true}, .checked = true, .keep_all = true});
  std::vector<ExprId> out;
  out.reserve(chain.size() + 2);
  out.push_back(UniPoly(std::move(a), var).to_expr(pool));
  out.push_back(UniPoly(std::move(b), var).to_expr(pool));
  for (FlintPoly& e : chain) out.push_back(UniPoly(std::move(e), var).to_expr(pool));
  // Built before out is moved from, as it reads the first and last elements; the two operands make
  // out non-empty.
  RewriteStep step{{}, "SubresultantPRS", out.front(), out.back()};
  return std::pair{std::move(out), std::vector<RewriteStep>{std::move(step)}};
}

}  // namespace vortanix::resultant
