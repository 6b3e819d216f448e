// Specialising a proved q-recurrence at a primitive root of unity.
#include "core/holonomic/qzeil/root_of_unity.hpp"

#include <fmt/format.h>

#include <utility>

#include "core/budget/budget.hpp"

namespace vortanix {

namespace {

using Kind = QHolonomicKind;
using Status = QRootOfUnitySpecialization::Status;

// Returning std::unexpected rather than a full expected lets the caller's return type supply the
// value type.
std::unexpected<QHolonomicError> fail(Kind k, std::string text) {
  return std::unexpected(QHolonomicError{k, std::move(text)});
}

}  // namespace

std::string_view QRootOfUnitySpecialization::status_text(Status s) {
  switch (s) {
    case Status::Specializes:
      return "specializes";
    case Status::Obstructed:
      return "obstructed";
    default:
      return "unknown";
  }
}

// An empty coefficient list has to be excluded first: the loop would find no non-zero entry in it
// and report a vacuous recurrence that was never computed.
bool QRootOfUnitySpecialization::is_vacuous(const QRootOfUnitySpecialization& r) {
  if (r.status != Status::Specializes || r.coefficients.empty()) return false;
  for (const RatUniPoly& c : r.coefficients)
    if (!c.is_zero()) return false;
  return true;
}

// The Obstructed and Unknown cases return early, because the later sentences describe a
// specialised recurrence that exists only when the status is Specializes.
std::vector<std::string> QRootOfUnitySpecialization::side_conditions(
    const QRootOfUnitySpecialization& r) {
  const std::uint32_t d = r.d;
  if (r.status == Status::Obstructed)
    return {fmt::format("the specialisation at a primitive {}-th root of unity is obstructed: {}. "
                        "Nothing about the specialised sum or recurrence follows; the proved "
                        "statement remains the Q(q) one with q transcendental",
                        d, r.reason),
            "an obstruction here is a proof that this route is blocked, not a proof that the "
            "specialised identity is false"};
  if (r.status == Status::Unknown)
    return {fmt::format("the specialisation was not decided: {}. Nothing follows about q = zeta_{}",
                        r.reason, d)};
  const std::int64_t n = r.n;
  std::vector<std::string> out{fmt::format(
      "every coefficient a_i(q**{0}) and every sum S({0}+i) was proved to have non-negative "
      "Phi_{1}-adic valuation, so the specialisation map at a primitive {1}-th root of unity is "
      "defined on all of them and carries the proved Q(q) recurrence to "
      "sum_i a_i(zeta^{0})*S_zeta({0}+i) = 0 in Q(zeta_{1}); the specialised identity was "
      "re-checked in exact cyclotomic arithmetic",
      n, d)};
  // The vacuous case is tested first because it also has a zero leading coefficient. In the other
  // order the weaker remark about the last value would hide that nothing is constrained at all.
  if (is_vacuous(r))
    out.push_back(fmt::format(
        "the specialised recurrence is VACUOUS: every a_i(zeta^{}) vanishes at a primitive {}-th "
        "root of unity, so the statement is 0 = 0 and constrains nothing. The specialised sum "
        "values are still correct",
        n, d));
  else if (r.coefficients.empty() || r.coefficients.back().is_zero())
    out.push_back(fmt::format(
        "the leading coefficient a_J(zeta^{}) vanishes at a primitive {}-th root of unity, so the "
        "specialised recurrence does not determine the last value from the earlier ones",
        n, d));
  if (!r.termwise_regular)
    out.push_back(fmt::format(
        "at least one individual summand F(m, k) inside the window has a pole at a primitive "
        "{}-th root of unity: the reported S_zeta values are the images of the exact Q(q) sums, "
        "and are NOT the sums of the specialised summands",
        d));
  if (r.effective_support.size() < r.support_count)
    out.push_back(fmt::format(
        "the support shrank under specialisation: {} of the {} terms that are non-zero in Q(q) "
        "vanish at a primitive {}-th root of unity (the q-Lucas phenomenon). The sum is still "
        "over the same window; the vanishing terms simply contribute nothing",
        r.support_count - r.effective_support.size(), r.support_count, d));
  out.push_back(
      "zeta_d is any primitive d-th root of unity: the statement is an identity in Q(zeta_d) = "
      "Q[q]/(Phi_d(q)), so it holds for every primitive d-th root at once, not for one chosen "
      "embedding");
  return out;
}

namespace qzeil {

// Works in stages: build the field, require a proved boundary verdict, recompute the sums and
// coefficients at n exactly in Q(q), map them to Q(zeta_d), and check the identity on both sides
// of that map. Bad input and failed checks are errors, whereas an obstruction or an undecided
// premise is a normal result with a status and a reason.
static std::expected<QRootOfUnitySpecialization, QHolonomicError> specialize_impl(
    const QZeilbergerCertificate& cert, std::uint32_t d, std::int64_t n) {
  const auto field = CyclotomicField::make(d);
  if (!field)
    return fail(Kind::InvalidInput,
                fmt::format("the order of the root of unity must be between 1 and {}, got {}",
                            CyclotomicField::kMaxOrder, d));
  QRootOfUnitySpecialization out;
  out.field = *field;
  out.n = n;
  out.d = d;
  // This is a successful return, not an error. Only the field, n, d, status and reason are filled
  // in, so the window is absent and the value lists are empty.
  if (const auto* u = std::get_if<QBoundaryVerdict::Unknown>(&cert.boundary.value)) {
    out.status = Status::Unknown;
    out.reason = fmt::format(
        "the generic boundary verdict is already \"unknown\", so there is no proved Q(q) "
        "recurrence for the sum to specialise: {}",
        u->reason);
    return out;
  }
  const std::int64_t n_min = std::get<QBoundaryVerdict::Vanishes>(cert.boundary.value).n_min;
  // The proof of finite support starts at n_min, so below it there is no proved recurrence for the
  // sum to carry over.
  if (n < n_min)
    return fail(Kind::InvalidInput,
                fmt::format("the boundary verdict covers n >= {}, so it cannot be specialised at "
                            "n = {}",
                            n_min, n));
  // The order is clamped to INT64_MAX before the cast in the check below, since a larger unsigned
  // value would turn negative. Subtracting from INT64_MAX keeps the check itself from overflowing,
  // which computing n + J directly would not.
  const std::uint64_t J = cert.order;
  // n + J must stay a 64-bit value.
  if (n > INT64_MAX - static_cast<std::int64_t>(std::min<std::uint64_t>(J, INT64_MAX)))
    return fail(Kind::Unsupported, fmt::format("n = {} plus the order {} leaves the signed 64-bit "
                                               "range",
                                               n, J));
  auto window = support_window(cert.term, n, n_min);
  if (!window) return std::unexpected(window.error());
  std::vector<QFrac> sums;
  // Afterwards sums[i] holds S(n+i), giving J + 1 entries that line up with the coefficients by
  // index.
  for (std::uint64_t i = 0; i <= J; ++i) {
    auto s = sum_term(cert.term, n + static_cast<std::int64_t>(i), n_min);
    if (!s) return std::unexpected(s.error());
    sums.push_back(std::move(*s));
  }
  // a_i(q^n): the powers of q^n each coefficient builds must stay dense-sized.
  std::vector<QFrac> coeffs;
  for (const QFracPoly& p : cert.coeff_polys) {
    // The product is taken in 128 bits because n may be any 64-bit value. The coefficient count is
    // one more than the largest possible degree, so the estimate errs on the high side: three
    // coefficients at n = 10 give 30, while the highest power built is (q**10)**2 = q**20.
    const __int128 e = static_cast<__int128>(p.coeffs.size()) * n;
    if (e > kMaxQPower || e < -kMaxQPower)
      return fail(Kind::Unsupported,
                  fmt::format("evaluating the coefficients at n = {} needs a power of q past the "
                              "supported limit |e| <= {}",
                              n, kMaxQPower));
    coeffs.push_back(eval_q_power(p, n));
  }
  // The loops below index sums with the position of a coefficient, so the two lists must have
  // equal length before they are combined.
  if (coeffs.size() != J + 1)
    return fail(Kind::VerificationFailed,
                fmt::format("the certificate reports order {} but carries {} coefficients", J,
                            coeffs.size()));
  // Recomputes sum_i a_i(q**n)*S(n+i) from the exact sums, independently of the proof behind the
  // certificate. A non-zero result stops here, before anything is mapped to the root of unity.
  QFrac premise = QFrac::zero();
  for (std::size_t i = 0; i < coeffs.size(); ++i)
    premise = QFrac::add(premise, QFrac::mul(coeffs[i], sums[i]));
  if (!premise.is_zero())
    return fail(Kind::VerificationFailed,
                fmt::format("the proved Q(q) recurrence does not annihilate the exact q-series "
                            "sums at n = {}; refusing to specialise a premise that does not hold",
                            n));
  // The valuations and the window are stored before the first obstruction exit, so an Obstructed
  // result still shows them.
  for (const QFrac& s : sums) out.sum_valuations.push_back(field->valuation(s));
  out.window = *window;
  // The images are gathered in local lists and moved into the result only at the end, so an
  // obstruction found midway leaves no partial coefficients or sums behind.
  std::vector<RatUniPoly> cs, ss;
  for (std::size_t i = 0; i < coeffs.size(); ++i) {
    auto c = field->specialize(coeffs[i]);
    if (!c) {
      out.status = Status::Obstructed;
      out.reason = fmt::format(
          "the recurrence coefficient a_{}(q**{}) has Phi_{}-adic valuation {} (< 0), i.e. a pole "
          "at a primitive {}-th root of unity",
          i, n, d, field->valuation(coeffs[i]).value_or(0), d);
      return out;
    }
    cs.push_back(std::move(*c));
  }
  // A sum may have a pole even when every coefficient maps, so the sums are tested separately. The
  // reason names the shifted argument: n = 5 with i = 2 reports S(7).
  for (std::size_t i = 0; i < sums.size(); ++i) {
    auto s = field->specialize(sums[i]);
    if (!s) {
      out.status = Status::Obstructed;
      out.reason = fmt::format(
          "the sum S({}) has Phi_{}-adic valuation {} (< 0), i.e. a pole at a primitive {}-th "
          "root of unity",
          n + static_cast<std::int64_t>(i), d, field->valuation(sums[i]).value_or(0), d);
      return out;
    }
    ss.push_back(std::move(*s));
  }
  // The default polynomial serves as zero for the accumulation. Additions and multiplications go
  // through the field so that the result is reduced there before the zero test.
  RatUniPoly check;
  for (std::size_t i = 0; i < cs.size(); ++i) check = field->add(check, field->mul(cs[i], ss[i]));
  if (!check.is_zero())
    return fail(Kind::VerificationFailed,
                fmt::format("the specialised recurrence failed its own re-check in Q(zeta_{}) at "
                            "n = {}; refusing to return it",
                            d, n));
  // Regularity is asked of the summands of every S(n+j) in the recurrence, so each shift gets its
  // own window. One term that has no value or no image settles the answer, and both loops then
  // stop. The sums themselves may still map, since poles of single terms can cancel, so this
  // affects only the flag and not the status.
  bool regular = true;
  for (std::uint64_t j = 0; j <= J && regular; ++j) {
    const std::int64_t m = n + static_cast<std::int64_t>(j);
    auto w = support_window(cert.term, m, n_min);
    if (!w) return std::unexpected(w.error());
    for (std::int64_t k = w->first; k <= w->second; ++k) {
      budget::poll();
      auto f = eval_summand(cert.term, m, k);
      if (!f || !field->specialize(*f)) {
        regular = false;
        break;
      }
    }
  }
  // Unlike the scan above, this one covers only the row at n, over the window that is reported.
  for (std::int64_t k = window->first; k <= window->second; ++k) {
    budget::poll();
    auto f = eval_summand(cert.term, n, k);
    // Terms that are already zero in Q(q) are left out, so support_count measures the generic
    // support and not the width of the window.
    if (!f || f->is_zero()) continue;
    ++out.support_count;
    auto z = field->specialize(*f);
    if (z && !z->is_zero()) out.effective_support.push_back(k);
  }
  // Reached only after the identity has been confirmed in Q(zeta_d), so this status is never set
  // on an unchecked recurrence.
  out.status = Status::Specializes;
  out.sum_values = std::move(ss);
  out.coefficients = std::move(cs);
  out.termwise_regular = regular;
  return out;
}

std::expected<QRootOfUnitySpecialization, QHolonomicError> specialize_at_root_of_unity(
    const QZeilbergerCertificate& cert, std::uint32_t d, std::int64_t n) {
  return qterm::dense_guarded([&] { return specialize_impl(cert, d, n); });
}

}  // namespace qzeil

}  // namespace vortanix
