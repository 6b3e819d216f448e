// The q-Zeilberger entry: distinct symbols, the parse, the search, and the
// verdict on the sum from the support of the summand and of G = R·F.
#include "core/holonomic/qzeil/qzeil.hpp"

#include <fmt/format.h>

#include <utility>

#include "core/budget/budget.hpp"

namespace vortanix {

namespace {

constexpr std::string_view kVanishesReason =
    "the summand was proved to have finite support in k and to be finite at every integer k, so "
    "the sum over all integer k obeys the homogeneous recurrence for every n >= {}";

}  // namespace

// The variant has two alternatives, so once the Unknown test fails the std::get on Vanishes cannot
// throw. An Unknown verdict returns its stored text, while the other text is built on demand from
// n_min.
std::string QBoundaryVerdict::reason() const {
  if (const auto* u = std::get_if<Unknown>(&value)) return u->reason;
  return fmt::format(fmt::runtime(kVanishesReason), std::get<Vanishes>(value).n_min);
}

// An Unknown verdict returns early with two entries, and the std::get below relies on that. For
// Vanishes the window sentence is added only when a window was recorded, so the length of the list
// varies.
std::vector<std::string> QZeilbergerCertificate::side_conditions(const QBoundaryVerdict& v) {
  if (const auto* u = std::get_if<QBoundaryVerdict::Unknown>(&v.value))
    return {fmt::format("no recurrence for the sum follows from this certificate: {}. The verified "
                        "statement is the telescoping identity in k for the summand, and nothing "
                        "more",
                        u->reason),
            "q is treated as transcendental: every identity here is an identity in Q(q)"};
  const auto& van = std::get<QBoundaryVerdict::Vanishes>(v.value);
  std::vector<std::string> out{
      fmt::format("the summand was proved to have finite support in k and to be finite at every "
                  "integer k, so the homogeneous recurrence sum_i a_i(q**n)*S(n+i) = 0 holds for "
                  "S(n) = sum over all integer k of F(n,k), for every integer n >= {} at which the "
                  "coefficients a_i(q**n) are defined",
                  van.n_min),
      "q is treated as transcendental: this is an identity in Q(q) and does not by itself license "
      "specialising q to a root of unity"};
  if (van.window)
    out.push_back(
        fmt::format("the sum over all integer k is the finite sum over {} <= k <= {}, "
                    "where the summand was proved to vanish outside that window",
                    van.window->first, van.window->second));
  return out;
}

namespace qzeil {

// Collects proofs in order and returns Unknown at the first one that fails: first the support of F
// at each n-shift, then that of G = R·F. Vanishes is reached only when all of them hold, so a new
// check belongs before the final return.
static QBoundaryVerdict boundary_verdict_impl(const QHyperTerm& term, const QFrac3& cert,
                                              std::uint64_t J, std::int64_t n_min) {
  using U = QBoundaryVerdict::Unknown;
  QBoundaryVerdict::Vanishes van{std::nullopt, n_min};
  // The bound is inclusive because a recurrence of order J involves F(n,k) up to F(n+J,k): order 2
  // checks the shifts 0, 1 and 2.
  for (std::uint64_t i = 0; i <= J; ++i) {
    budget::poll();
    const SupportAnalysis a = summand_support(term, static_cast<std::int64_t>(i), n_min);
    if (!a.finite)
      return {U{fmt::format(
          "at the n-shift {}, {}", i,
          a.reason.value_or("the summand could not be proved finite at every integer k"))}};
    if (!a.lower_established || !a.upper_established)
      return {U{fmt::format(
          "at the n-shift {}, {}", i,
          a.reason.value_or("the summand's support in k could not be bounded on both sides"))}};
    // Only the unshifted summand supplies the reported window. The bounds are optional apart from
    // the established flags, so a proved support may still leave the window empty, and
    // side_conditions then omits it.
    if (i == 0 && a.lower && a.upper)
      van.window = std::pair{affine_bound_text(*a.lower), affine_bound_text(*a.upper)};
  }
  const auto g = boundary_term(term, cert);
  if (!g)
    return {
        U{"the certificate's denominator is not a product of factors 1 - q^(a*n + b*k + c) "
          "over a monomial, so G = R*F was not proved finite at every integer k"}};
  // Shift 0 is enough for G: the telescoping right-hand side is G(n,k+1) - G(n,k), which involves
  // G at n itself and at no n+i.
  const SupportAnalysis ga = summand_support(*g, 0, n_min);
  if (!ga.finite || !ga.lower_established || !ga.upper_established)
    return {U{fmt::format("for G = R*F, the certificate times the summand: {}",
                          ga.reason.value_or("its support in k could not be bounded"))}};
  return {van};
}

// Hitting the dense size limit here becomes an Unknown verdict instead of an exception, so
// q_zeilberger_impl still returns the recurrence and certificate it has found, only without a
// claim about the sum.
QBoundaryVerdict boundary_verdict(const QHyperTerm& term, const QFrac3& cert, std::uint64_t J,
                                  std::int64_t n_min) {
  try {
    return boundary_verdict_impl(term, cert, J, n_min);
  } catch (const DenseLimit& d) {
    return {QBoundaryVerdict::Unknown{dense_limit_text(d)}};
  }
}

static std::expected<QZeilbergerCertificate, QHolonomicError> q_zeilberger_impl(
    ExprId summand, ExprId q, ExprId n, ExprId k, const ExprPool& pool,
    const QZeilbergerOptions& options) {
  // Checked before parsing, since the summand is read as a function of q, n and k separately.
  if (n == k || q == n || q == k)
    return std::unexpected(QHolonomicError{
        QHolonomicKind::InvalidInput,
        "q, the outer index n and the summation index k must be three distinct symbols"});
  auto term = qterm::parse(summand, QParseContext{pool, q, n, k}, 0);
  if (!term) return std::unexpected(term.error());
  auto found = search(*term, q, n, k, pool, options);
  if (!found) return std::unexpected(found.error());
  QZeilbergerCertificate c;
  // The verdict must come before the moves below: it reads the term and certificate_frac, and both
  // are moved into the result afterwards.
  c.boundary = boundary_verdict(*term, found->certificate_frac, found->order, options.n_min);
  c.coeffs = std::move(found->coeffs);
  c.coeff_polys = std::move(found->coeff_polys);
  c.certificate_frac = std::move(found->certificate_frac);
  c.order = found->order;
  c.certificate = found->certificate;
  c.probes = found->probes;
  c.order_is_minimal = found->order_is_minimal;
  c.term = std::move(*term);
  c.steps = {RewriteStep{{}, "q_zeilberger_certificate", summand, c.certificate}};
  c.n_min = options.n_min;
  return c;
}

std::expected<QZeilbergerCertificate, QHolonomicError> q_zeilberger(
    ExprId summand, ExprId q, ExprId n, ExprId k, const ExprPool& pool,
    const QZeilbergerOptions& options) {
  // The lambda captures by reference, which is enough because its result is returned directly from
  // this call.
  return qterm::dense_guarded([&] { return q_zeilberger_impl(summand, q, n, k, pool, options); });
}

}  // namespace qzeil

}  // namespace vortanix
