/*
 * Bounds an expression over a box from below and above by enclosing it on the whole box, then
 * splitting the pieces whose bound is weakest. enclosure_search computes the whole-box ball once
 * and runs search_from twice, for the minimum and then for the maximum taken as the minimum of the
 * negation. Halves are enclosed by enclose, which tries ball arithmetic at a point before building
 * a Taylor model, and the two runs share those results through one PieceMemo. An error that a
 * smaller piece may cure keeps the piece in play at minus infinity; others end the search.
 */
#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>

#include "core/budget/budget.hpp"
#include "core/validated/bounds/bounds.hpp"

namespace vortanix::bounds {
namespace {

EnclosureError invalid(std::string t) {
  return EnclosureError(EnclosureKind::InvalidRequest, std::move(t));
}
EnclosureError not_finite(std::string t) {
  return EnclosureError(EnclosureKind::NotFinite, std::move(t));
}

// These two kinds can vanish on a smaller piece, for instance once an interval no longer reaches a
// singular point, so the search splits instead of failing. Every other kind is returned at once.
bool absorbable(const EnclosureError& e) {
  return e.kind == EnclosureKind::DomainViolation || e.kind == EnclosureKind::NotFinite;
}

bool finite_ball(const ArbBall& b) {
  return mpfr_number_p(b.mid().inner()) && mpfr_number_p(b.rad().inner());
}

BigFloat neg_inf(std::uint32_t prec) {
  BigFloat v(0.0, prec);
  mpfr_set_inf(v.inner(), -1);
  return v;
}

// The result takes the precision of x, so negation is exact and a rigorous bound stays one.
BigFloat negated(const BigFloat& x) {
  BigFloat r(0.0, mpfr_get_prec(x.inner()));
  mpfr_neg(r.inner(), x.inner(), MPFR_RNDN);
  return r;
}

bool less(const BigFloat& a, const BigFloat& b) { return mpfr_less_p(a.inner(), b.inner()) != 0; }

// key is a lower bound of the objective on piece, or minus infinity where the enclosure was
// refused.
struct Entry {
  BigFloat key;
  Box piece;
};

// The order a box needs: coefficient k of a model in the normalised
// variables carries the k-th power of the half-width r, so once
// r^(order + 1) is below 2^-(prec + 20) higher terms only add work; they go
// to the remainder as every dropped term does, so any order encloses.
std::uint64_t effective_order(const Box& box, std::uint64_t order, std::uint32_t prec) {
  double r = 0.0;
  BigFloat d(0.0, 53);
  for (const BoxEntry& b : box) {
    mpfr_sub(d.inner(), b.hi.inner(), b.lo.inner(), MPFR_RNDU);
    const double w = mpfr_get_d(d.inner(), MPFR_RNDU) / 2;
    if (!(w < 1.0)) return order;  // NaN, infinite or wide: as asked
    r = std::max(r, w);
  }
  if (r == 0.0) return 1;  // a point: the model is its constant term
  const double bits = -std::log2(r);
  // At prec 128 and r = 2^-37, bits is 37 and need is ceil(148 / 37) = 4, so order 3 suffices: r^4
  // is 2^-148.
  const double need = std::ceil((static_cast<double>(prec) + 20.0) / bits);
  // Compared as doubles before the cast, because r just below 1 makes need huge. The result never
  // exceeds the order asked for.
  if (!(need - 1.0 < static_cast<double>(order))) return order;
  return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(need) - 1);
}

}  // namespace

// At 2 bits the point [5, 5] becomes [4, 6], so a point given in doubles can turn into a real
// interval and is then modelled and split like one.
Box to_box(std::span<const BoxTriple> triples, std::uint32_t prec) {
  Box box;
  for (const BoxTriple& t : triples) {
    BigFloat lo(0.0, prec), hi(0.0, prec);
    mpfr_set_d(lo.inner(), t.lo, MPFR_RNDD);
    mpfr_set_d(hi.inner(), t.hi, MPFR_RNDU);
    box.push_back({t.variable, std::move(lo), std::move(hi)});
  }
  return box;
}

std::expected<ArbBall, EnclosureError> enclose(ExprId expr, const ExprPool& pool, const Box& box,
                                               std::uint64_t order, std::uint32_t prec) {
  if (auto b = enclose_point(expr, pool, box, prec)) return std::move(*b);
  auto ctx = TaylorContext::create(pool, box, effective_order(box, order, prec), prec);
  if (!ctx) return std::unexpected(ctx.error());
  auto m = ctx->model_of(expr);
  if (!m) {
    if (const auto* e = std::get_if<EnclosureError>(&m.error())) return std::unexpected(*e);
    // The other error alternative becomes InvalidRequest, which absorbable rejects, so a search
    // stops here instead of splitting.
    return std::unexpected(invalid("the expression nests too deeply"));
  }
  ArbBall b = ArbBall::add(m->range_bound(), m->remainder);
  // NotFinite is absorbable, so an overflowing bound on a wide piece leads to a split.
  if (!finite_ball(b)) return std::unexpected(not_finite("range enclosure"));
  return b;
}

}  // namespace vortanix::bounds

namespace vortanix::taylor {

// Both ends are x itself, so enclose tries the point route first. The radius is dropped, and with
// it the guarantee.
std::optional<BigFloat> value_at(ExprId expr, const ExprPool& pool, ExprId var, const BigFloat& x,
                                 std::uint64_t order, std::uint32_t prec) {
  auto b = bounds::enclose(expr, pool, bounds::Box{BoxEntry{var, x, x}}, order, prec);
  if (!b || !mpfr_number_p(b->mid().inner())) return std::nullopt;
  return b->mid();
}

}  // namespace vortanix::taylor

namespace vortanix::bounds {

double max_width(const Box& box, std::uint32_t prec) {
  double w = 0.0;
  BigFloat d(0.0, prec);
  for (const BoxEntry& b : box) {
    mpfr_sub(d.inner(), b.hi.inner(), b.lo.inner(), MPFR_RNDN);
    const double v = mpfr_get_d(d.inner(), MPFR_RNDU);
    if (!std::isnan(v) && v > w) w = v;
  }
  return w;
}

BigFloat midpoint(const BigFloat& lo, const BigFloat& hi, std::uint32_t prec) {
  BigFloat m(0.0, prec);
  mpfr_add(m.inner(), lo.inner(), hi.inner(), MPFR_RNDN);
  mpfr_div_ui(m.inner(), m.inner(), 2, MPFR_RNDN);
  return m;
}

// Needs a box with at least one interval. The strict comparison gives ties to the first variable,
// and both halves keep m, so no gap opens between them: x in [0, 4] with y in [0, 1] splits x into
// [0, 2] and [2, 4].
std::pair<Box, Box> bisect_widest(const Box& box, std::uint32_t prec) {
  std::size_t pick = 0;
  BigFloat best(0.0, prec), w(0.0, prec);
  mpfr_set_inf(best.inner(), -1);
  for (std::size_t i = 0; i < box.size(); ++i) {
    mpfr_sub(w.inner(), box[i].hi.inner(), box[i].lo.inner(), MPFR_RNDN);
    if (mpfr_greater_p(w.inner(), best.inner())) {
      mpfr_set(best.inner(), w.inner(), MPFR_RNDN);
      pick = i;
    }
  }
  const BigFloat m = midpoint(box[pick].lo, box[pick].hi, prec);
  Box left = box, right = box;
  left[pick].hi = m;
  right[pick].lo = m;
  return {std::move(left), std::move(right)};
}

namespace {

// Enclosures of the pieces one range search has built, by the exact bits of
// the piece's ends. An enclosure is a pure function of (expression, piece,
// order, prec), and both sides bisect by the same rule from the same box, so
// every piece the minimum side split near the top (or everywhere, when the
// models are wide or refuse) comes back on the maximum side: it is read here
// instead of being modelled again, which leaves every answer as it was.
class PieceMemo {
 public:
  using Result = std::expected<ArbBall, EnclosureError>;

  // The key holds only the piece, so one memo must serve a single expression, order and precision.
  // Refusals are stored like balls, and the returned reference survives later insertions because
  // the map never moves its nodes.
  const Result& get(ExprId expr, const ExprPool& pool, const Box& piece, std::uint64_t order,
                    std::uint32_t prec) {
    std::string key;
    for (const BoxEntry& b : piece) {
      append(key, b.lo);
      append(key, b.hi);
    }
    if (auto it = map_.find(key); it != map_.end()) return it->second;
    return map_.emplace(std::move(key), enclose(expr, pool, piece, order, prec)).first->second;
  }

 private:
  static void append(std::string& key, const BigFloat& v) {
    const mpfr_srcptr x = v.inner();
    const mpfr_prec_t p = mpfr_get_prec(x);
    const int sign = mpfr_signbit(x) ? 1 : 0;
    const int kind = mpfr_nan_p(x) ? 0 : mpfr_inf_p(x) ? 1 : mpfr_zero_p(x) ? 2 : 3;
    // Only regular numbers have a meaningful exponent and significand; the rest store 0 and skip
    // the limbs.
    const mpfr_exp_t e = kind == 3 ? mpfr_get_exp(x) : 0;
    key.append(reinterpret_cast<const char*>(&p), sizeof p);
    // Kind stays below 4, so adding 4 for the sign keeps all cases apart: +0 gives 2 and -0 gives
    // 6.
    key.push_back(static_cast<char>(sign * 4 + kind));
    key.append(reinterpret_cast<const char*>(&e), sizeof e);
    if (kind == 3) {
      // Rounds up to whole limbs: 128 bits in 64-bit limbs make 2. Precision and kind come first
      // and fix the record's length, so records need no separator.
      const std::size_t limbs =
          (static_cast<std::size_t>(p) + mp_bits_per_limb - 1) / mp_bits_per_limb;
      key.append(reinterpret_cast<const char*>(x->_mpfr_d), limbs * sizeof(mp_limb_t));
    }
  }
  std::unordered_map<std::string, Result> map_;
};

// The search with the whole box's enclosure given: it is a pure function of
// (expression, box, order, prec), so both sides of a range search can share
// the one computation, and through `memo` the pieces' too.
std::expected<SearchBound, EnclosureError> search_from(
    ExprId expr, const ExprPool& pool, const Box& box, const EnclosureConfig& config, bool maximize,
    bool sign_stop, const std::expected<ArbBall, EnclosureError>& whole,
    PieceMemo* memo = nullptr) {
  const std::uint32_t prec = config.prec;
  // Pieces at or below 2^-60 of the starting width are not split further. A zero-width box gives 0
  // here and so is never split.
  const double min_width = max_width(box, prec) * std::ldexp(1.0, -60);
  BigFloat tol(config.tol, prec);
  std::vector<Entry> list;
  std::optional<BigFloat> best_upper;
  std::optional<BigFloat> accepted_lower;
  std::uint64_t count = 0;
  bool exhausted = false;

  // Key and upper value of a ball for the objective (the expression, or its
  // negation when maximising).
  auto key_of = [&](const ArbBall& b) {
    // Negation swaps the ends: for a ball [2, 5] when maximising, the key is -5 and the upper
    // value -2.
    return maximize ? negated(b.upper_bound()) : b.lower_bound();
  };
  auto upper_of = [&](const ArbBall& b) {
    return maximize ? negated(b.lower_bound()) : b.upper_bound();
  };
  auto note_upper = [&](const ArbBall& b) {
    // The objective's minimum over the box is at most the upper value of any piece, so the
    // smallest one seen bounds it from above.
    BigFloat u = upper_of(b);
    if (!best_upper || less(u, *best_upper)) best_upper = std::move(u);
  };

  {
    const auto& b = whole;
    if (b) {
      note_upper(*b);
      list.push_back({key_of(*b), box});
    } else if (absorbable(b.error()) && !(min_width >= max_width(box, prec))) {
      list.push_back({neg_inf(prec), box});
    } else {
      return std::unexpected(b.error());
    }
  }
  while (!list.empty()) {
    budget::poll();
    // Takes the smallest key by a linear scan. List order carries no meaning, so the gap is filled
    // from the back.
    std::size_t sel = 0;
    for (std::size_t i = 1; i < list.size(); ++i)
      if (!mpfr_lessequal_p(list[sel].key.inner(), list[i].key.inner())) sel = i;
    Entry e = std::move(list[sel]);
    list[sel] = std::move(list.back());
    list.pop_back();
    // The popped key is the smallest in the list, so the lesser of it and accepted_lower bounds
    // the objective on all pieces not discarded.
    const BigFloat& g = accepted_lower && less(*accepted_lower, e.key) ? *accepted_lower : e.key;
    if (sign_stop && mpfr_number_p(g.inner()) && mpfr_sgn(g.inner()) > 0) {
      // The entry goes back before each break because the final bound is read from the keys left
      // in the list.
      list.push_back(std::move(e));
      break;
    }
    // A piece with key 3 cannot hold the minimum once best_upper is 2.
    if (best_upper && mpfr_greater_p(e.key.inner(), best_upper->inner())) continue;
    if (!sign_stop && best_upper) {
      BigFloat gap(0.0, prec);
      // Rounding to nearest is enough, since the gap only decides when to stop and never enters
      // the bound.
      mpfr_sub(gap.inner(), best_upper->inner(), g.inner(), MPFR_RNDN);
      if (mpfr_lessequal_p(gap.inner(), tol.inner())) {
        list.push_back(std::move(e));
        break;
      }
    }
    if (count >= config.max_subdivisions) {
      list.push_back(std::move(e));
      exhausted = true;
      break;
    }
    // Too narrow to split: its key is kept in accepted_lower and the piece leaves the list.
    if (min_width >= max_width(e.piece, prec)) {
      if (!accepted_lower || less(e.key, *accepted_lower)) accepted_lower = e.key;
      continue;
    }
    auto halves = bisect_widest(e.piece, prec);
    ++count;
    for (Box* half : {&halves.first, &halves.second}) {
      auto b = memo ? memo->get(expr, pool, *half, config.order, prec)
                    : enclose(expr, pool, *half, config.order, prec);
      if (b) {
        note_upper(*b);
        list.push_back({key_of(*b), std::move(*half)});
      } else if (absorbable(b.error()) && !(min_width >= max_width(*half, prec))) {
        list.push_back({neg_inf(prec), std::move(*half)});
      } else {
        // Skipping a refused half would leave part of the box uncovered, so the whole search
        // fails.
        return std::unexpected(b.error());
      }
    }
  }
  // The list ran dry without meeting a stopping test, so the flag is set even if count is below
  // the budget.
  if (list.empty() && accepted_lower) exhausted = true;
  std::optional<BigFloat> low = accepted_lower;
  for (const Entry& e : list)
    if (!low || less(e.key, *low)) low = e.key;
  if (!low) low = best_upper;
  if (!low) return std::unexpected(invalid("no enclosure was produced"));
  if (best_upper && mpfr_greater_p(low->inner(), best_upper->inner())) low = best_upper;
  // A refused piece still at minus infinity when the budget runs out ends here as an error.
  if (!mpfr_number_p(low->inner())) return std::unexpected(not_finite("range enclosure"));
  return SearchBound{maximize ? negated(*low) : *low, count, exhausted};
}

}  // namespace

std::expected<SearchBound, EnclosureError> best_first_search(ExprId expr, const ExprPool& pool,
                                                             const Box& box,
                                                             const EnclosureConfig& config,
                                                             bool maximize, bool sign_stop) {
  return search_from(expr, pool, box, config, maximize, sign_stop,
                     enclose(expr, pool, box, config.order, config.prec));
}

std::expected<RangeEnclosure, EnclosureError> enclosure_search(ExprId expr, const ExprPool& pool,
                                                               const Box& box,
                                                               const EnclosureConfig& config) {
  if (box.empty()) return std::unexpected(invalid("the box must constrain at least one variable"));
  if (config.order < 1 || config.order > TaylorContext::kMaxOrder)
    return std::unexpected(
        invalid(fmt::format("Taylor order must be between 1 and {}", TaylorContext::kMaxOrder)));
  // An error is not returned yet: search_from decides whether splitting may cure it.
  const auto whole = enclose(expr, pool, box, config.order, config.prec);
  if (whole && is_point_box(box)) {
    // Nothing to subdivide: the search would take the enclosure as it is and
    // call the budget spent when it is wider than tol.
    const BigFloat lo = whole->lower_bound(), hi = whole->upper_bound();
    BigFloat gap(0.0, config.prec);
    const BigFloat tol(config.tol, config.prec);
    mpfr_sub(gap.inner(), hi.inner(), lo.inner(), MPFR_RNDN);
    const bool wide = !mpfr_lessequal_p(gap.inner(), tol.inner());
    return RangeEnclosure{ArbBall::from_endpoints(lo.inner(), hi.inner(), config.prec), 0, wide};
  }
  PieceMemo memo;
  // The minimum side runs first and fills the memo that the maximum side reads.
  auto lo = search_from(expr, pool, box, config, false, false, whole, &memo);
  if (!lo) return std::unexpected(lo.error());
  auto hi = search_from(expr, pool, box, config, true, false, whole, &memo);
  if (!hi) return std::unexpected(hi.error());
  ArbBall ball = ArbBall::from_endpoints(lo->bound.inner(), hi->bound.inner(), config.prec);
  if (!finite_ball(ball)) return std::unexpected(not_finite("range enclosure"));
  // Each side has its own budget, so with max_subdivisions at 2048 the sum can reach 4096.
  return RangeEnclosure{std::move(ball), lo->subdivisions + hi->subdivisions,
                        lo->exhausted || hi->exhausted};
}

std::expected<RangeEnclosure, EnclosureError> enclose_on_box(ExprId expr, const ExprPool& pool,
                                                             std::span<const BoxTriple> triples,
                                                             const EnclosureConfig& config) {
  return enclosure_search(expr, pool, to_box(triples, config.prec), config);
}

}  // namespace vortanix::bounds
