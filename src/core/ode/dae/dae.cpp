#include "core/ode/dae/dae.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <ranges>
#include <unordered_map>
#include <unordered_set>

#include "core/budget/budget.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/fault.hpp"
#include "core/kernel/walk.hpp"
#include "core/matrix/matrix.hpp"
#include "core/matrix/zero_test.hpp"
#include "core/ode/diff_text.hpp"
#include "core/simplify/simplify.hpp"
#include "support/overload.hpp"

namespace vortanix {

std::string DaeError::message() const {
  using namespace dae_error;
  return std::visit(
      support::Overload{
          [](const IndexTooHigh&) -> std::string { return "DAE structural index too high (> 10)"; },
          [](const Inconsistent&) -> std::string { return "DAE is structurally inconsistent"; },
          [](const Differentiation& d) { return fmt::format("differentiation error: {}", d.text); },
          [](const SingularJacobian& j) {
            return j.shown_singular
                       ? fmt::format(
                             "DAE Jacobian in the highest derivatives is singular: the structural "
                             "index {} is not its differentiation index",
                             j.index)
                       : fmt::format(
                             "DAE Jacobian in the highest derivatives is not shown nonsingular: "
                             "the structural index {} may not be its differentiation index",
                             j.index);
          },
      },
      variant());
}

std::optional<std::string> DAE::shape_error(std::size_t variables, std::size_t derivatives) {
  if (variables == derivatives) return std::nullopt;
  return fmt::format(
      "a DAE needs one derivative symbol per variable: got {} variables and {} "
      "derivatives",
      variables, derivatives);
}

std::optional<std::string> DAE::repeat_error(std::span<const ExprId> variables,
                                             ExprId time_var, const ExprPool& pool) {
  std::unordered_map<ExprId, std::size_t> seen;  // where each variable was listed first
  for (std::size_t i = 0; i < variables.size(); ++i) {
    const ExprId v = variables[i];
    if (v == time_var)
      return fmt::format("{} (variable {}) is the time variable", plain_text(pool, v), i);
    const auto [at, fresh] = seen.try_emplace(v, i);
    if (!fresh)
      return fmt::format("{} is listed twice, as variables {} and {}", plain_text(pool, v),
                         at->second, i);
  }
  return std::nullopt;
}

std::string DAE::fmt(const ExprPool& pool) const {
  std::string out;
  for (std::size_t i = 0; i < equations.size(); ++i) {
    if (i > 0) out += '\n';
    out += fmt::format("  {} = 0", plain_text(pool, equations[i]));
  }
  return out;
}

namespace dae {

ExprId jet_of(ExprId derivative, const ExprPool& pool) {
  return pool.symbol(walk::derivative_label(pool, derivative), Domain::Real, true);
}

bool contains(ExprId expr, ExprId target, const ExprPool& pool) {
  const ExprId one[] = {expr};
  return expr::any_descendant_is(pool, one, target);
}

std::expected<ExprId, std::string> total_derivative(ExprId g, std::span<const ExprId> variables,
                                                    std::span<const ExprId> derivatives,
                                                    ExprId time_var, const ExprPool& pool) {
  std::vector<ExprId> terms;
  auto d = ode::diff_value(g, time_var, pool);
  if (!d) return std::unexpected(d.error());
  if (!walk::is_integer_zero(pool, *d)) terms.push_back(*d);
  const std::size_t n = std::min(variables.size(), derivatives.size());
  const std::unordered_set<ExprId> vars(variables.begin(), variables.begin() + n);
  std::unordered_set<ExprId> seen{time_var};
  auto chain = [&](ExprId s, ExprId ds) -> std::expected<void, std::string> {
    if (!seen.insert(s).second) return {};
    budget::poll();
    auto p = ode::diff_value(g, s, pool);
    if (!p) return std::unexpected(p.error());
    if (!walk::is_integer_zero(pool, *p)) terms.push_back(pool.mul({*p, ds}));
    return {};
  };
  for (std::size_t i = 0; i < n; ++i) {
    if (auto r = chain(variables[i], derivatives[i]); !r) return std::unexpected(r.error());
    // A derivative symbol that is itself a variable has its own pair.
    if (vars.contains(derivatives[i])) continue;
    if (auto r = chain(derivatives[i], jet_of(derivatives[i], pool)); !r)
      return std::unexpected(r.error());
  }
  ExprId sum = terms.empty() ? pool.integer(0) : terms.size() == 1 ? terms[0] : pool.add(terms);
  return simplify::simplify(sum, pool).value;
}

void register_jets(std::vector<ExprId>& variables, std::vector<ExprId>& derivatives, ExprId expr,
                   const ExprPool& pool) {
  const std::size_t n = std::min(variables.size(), derivatives.size());
  for (std::size_t i = 0; i < n; ++i) {
    const ExprId d = derivatives[i];
    if (!contains(expr, d, pool)) continue;
    if (std::find(variables.begin(), variables.end(), d) != variables.end()) continue;
    variables.push_back(d);
    derivatives.push_back(jet_of(d, pool));
  }
}

std::vector<std::vector<bool>> incidence(const DAE& dae, const ExprPool& pool) {
  const std::size_t n = std::min(dae.variables.size(), dae.derivatives.size());
  std::vector<std::vector<bool>> table(dae.equations.size(),
                                       std::vector<bool>(dae.variables.size(), false));
  for (std::size_t e = 0; e < dae.equations.size(); ++e) {
    budget::poll();
    for (std::size_t j = 0; j < n; ++j)
      table[e][j] = contains(dae.equations[e], dae.variables[j], pool) ||
                    contains(dae.equations[e], dae.derivatives[j], pool);
  }
  return table;
}

namespace {

// The structural state of the reduction: every jet (a variable or one of its
// derivatives) and every equation, each linked to its time derivative once
// the algorithm has made it. Only the highest jets of each variable and the
// equations not yet differentiated take part in the matching.
class Structure {
 public:
  Structure(DAE& dae, const ExprPool& pool) : dae_(dae), pool_(pool) {
    std::unordered_map<ExprId, ExprId> next;
    std::unordered_set<ExprId> derived;
    for (std::size_t i = 0; i < dae.variables.size(); ++i) {
      next.emplace(dae.variables[i], dae.derivatives[i]);
      if (dae.derivatives[i] != dae.variables[i]) derived.insert(dae.derivatives[i]);
    }
    // Each chain starts at a variable that is no other variable's derivative
    // and runs up to its highest jet present in some equation.
    for (ExprId base : dae.variables) {
      if (derived.contains(base) || jet_index_.contains(base)) continue;
      std::vector<ExprId> chain{base};
      std::unordered_set<ExprId> on_chain{base};
      for (auto it = next.find(base); it != next.end(); it = next.find(chain.back())) {
        if (!on_chain.insert(it->second).second || jet_index_.contains(it->second)) break;
        chain.push_back(it->second);
      }
      std::size_t top = 0;
      for (std::size_t k = chain.size(); k-- > 1;) {
        budget::poll();
        if (std::ranges::any_of(dae.equations,
                                [&](ExprId e) { return contains(e, chain[k], pool); })) {
          top = k;
          break;
        }
      }
      std::optional<std::size_t> below;
      for (std::size_t k = 0; k <= top; ++k) {
        const std::size_t j = add_jet(chain[k], k);
        if (below) jets_[*below].higher = j;
        below = j;
      }
    }
    for (std::size_t e = 0; e < dae.equations.size(); ++e) add_equation(dae.equations[e], 0);
  }

  // Matches the equations in turn, differentiating the structurally singular
  // subsets found on the way, until every equation that is not differentiated
  // has a highest jet of its own.
  std::expected<void, DaeError> run() {
    const std::size_t given = eqs_.size();
    for (std::size_t k = 0; k < given; ++k) {
      std::size_t e = k;
      for (;;) {
        budget::poll();
        eq_seen_.assign(eqs_.size(), false);
        jet_seen_.assign(jets_.size(), false);
        if (augment(e)) break;
        if (eqs_[e].count >= kMaxRounds)
          return std::unexpected(DaeError(dae_error::IndexTooHigh{}));
        if (auto r = differentiate_seen(); !r) return r;
        e = *eqs_[e].derivative;
      }
    }
    return {};
  }

  // Differentiations of the most differentiated equation, plus one when a
  // matched variable still occurs only undifferentiated: its value is fixed
  // algebraically and one more derivative gives its ODE.
  std::uint64_t index() const {
    std::uint64_t top = 0;
    for (const auto& q : eqs_) top = std::max(top, q.count);
    for (const auto& j : jets_)
      if (!j.higher && j.order == 0 && j.match) return top + 1;
    return top;
  }

  // Whether ∂F/∂z has full rank: F the equations not differentiated further,
  // z the highest jets (a determinant's zero test for a square system, the
  // rank for one with more jets than equations). Full rank makes the
  // structural count the differentiation index where it holds; a rank
  // deficit means the matching found structure that the equations do not
  // have (x' + y' and x' + y' + y).
  std::expected<ZeroVerdict, DaeError> jacobian_verdict() const {
    std::vector<std::size_t> rows, cols;
    for (std::size_t e = 0; e < eqs_.size(); ++e)
      if (!eqs_[e].derivative) rows.push_back(e);
    for (std::size_t j = 0; j < jets_.size(); ++j)
      if (highest(j)) cols.push_back(j);
    if (rows.size() > cols.size()) return ZeroVerdict::Undecided;
    if (rows.empty()) return ZeroVerdict::NonZero;
    std::vector<ExprId> entries;
    entries.reserve(rows.size() * cols.size());
    for (std::size_t e : rows)
      for (std::size_t j : cols) {
        budget::poll();
        auto d = ode::diff_value(eqs_[e].expr, jets_[j].id, pool_);
        if (!d) return std::unexpected(DaeError(dae_error::Differentiation{d.error()}));
        entries.push_back(*d);
      }
    const Matrix jacobian(rows.size(), cols.size(), std::move(entries));
    if (rows.size() < cols.size()) {
      auto rank = Matrix::rank(jacobian, pool_);
      if (!rank) {
        if (const auto* b = rank.error().get_if<lin_alg_error::Budget>()) budget::stop(b->error);
        return ZeroVerdict::Undecided;
      }
      return *rank == rows.size() ? ZeroVerdict::NonZero : ZeroVerdict::Zero;
    }
    auto det = Matrix::det(jacobian, pool_);
    if (!det) {
      if (const auto* b = det.error().get_if<matrix_op_error::Budget>()) budget::stop(b->error);
      return ZeroVerdict::Undecided;
    }
    return zero_test::is_zero(pool_, *det);
  }

  std::vector<std::uint64_t> counts() const {
    std::vector<std::uint64_t> out;
    for (const auto& q : eqs_) out.push_back(q.count);
    return out;
  }

 private:
  struct Jet {
    ExprId id;
    std::uint64_t order;
    std::optional<std::size_t> higher;
    std::optional<std::size_t> match;  // the equation assigned to this jet
  };
  struct Equation {
    ExprId expr;
    std::uint64_t count;
    std::optional<std::size_t> derivative;
    std::vector<std::size_t> jets;  // the jets it contains, in jet order
  };

  std::size_t add_jet(ExprId id, std::uint64_t order) {
    jets_.push_back({id, order, std::nullopt, std::nullopt});
    jet_index_.emplace(id, jets_.size() - 1);
    return jets_.size() - 1;
  }

  void add_equation(ExprId expr, std::uint64_t count) {
    Equation q{expr, count, std::nullopt, {}};
    for (std::size_t j = 0; j < jets_.size(); ++j) {
      budget::poll();
      if (contains(expr, jets_[j].id, pool_)) q.jets.push_back(j);
    }
    eqs_.push_back(std::move(q));
  }

  bool highest(std::size_t j) const { return !jets_[j].higher; }

  // The augmenting-path search over the highest jets, marking what it visits.
  bool augment(std::size_t e) {
    eq_seen_[e] = true;
    for (std::size_t j : eqs_[e].jets)
      if (highest(j) && !jets_[j].match) {
        jets_[j].match = e;
        return true;
      }
    for (std::size_t j : eqs_[e].jets) {
      if (!highest(j) || jet_seen_[j]) continue;
      jet_seen_[j] = true;
      if (augment(*jets_[j].match)) {
        jets_[j].match = e;
        return true;
      }
    }
    return false;
  }

  // Raises every visited jet by one order, differentiates every visited
  // equation and carries the assignments over to the derivatives.
  std::expected<void, DaeError> differentiate_seen() {
    const std::size_t n_jets = jets_.size();
    for (std::size_t j = 0; j < n_jets; ++j) {
      if (!jet_seen_[j]) continue;
      const ExprId id = jets_[j].id;
      const auto at = std::ranges::find(dae_.variables, id);
      const ExprId up =
          at != dae_.variables.end()
              ? dae_.derivatives[static_cast<std::size_t>(at - dae_.variables.begin())]
              : jet_of(id, pool_);
      // Only a derivative symbol shared by two variables is a jet already.
      if (jet_index_.contains(up)) return std::unexpected(DaeError(dae_error::Inconsistent{}));
      const std::size_t k = add_jet(up, jets_[j].order + 1);
      // A symbol written in the input before it became a jet.
      for (auto& q : eqs_)
        if (contains(q.expr, up, pool_)) q.jets.push_back(k);
      jets_[j].higher = k;
    }
    const std::size_t n_eqs = eqs_.size();
    for (std::size_t e = 0; e < n_eqs; ++e) {
      if (!eq_seen_[e]) continue;
      auto d =
          total_derivative(eqs_[e].expr, dae_.variables, dae_.derivatives, dae_.time_var, pool_);
      if (!d) return std::unexpected(DaeError(dae_error::Differentiation{d.error()}));
      register_jets(dae_.variables, dae_.derivatives, *d, pool_);
      dae_.equations.push_back(*d);
      eqs_[e].derivative = eqs_.size();
      add_equation(*d, eqs_[e].count + 1);
    }
    for (std::size_t j = 0; j < n_jets; ++j)
      if (jet_seen_[j] && jets_[j].match) {
        jets_[*jets_[j].higher].match = eqs_[*jets_[j].match].derivative;
        jets_[j].match.reset();
      }
    return {};
  }

  DAE& dae_;
  const ExprPool& pool_;
  std::vector<Jet> jets_;
  std::unordered_map<ExprId, std::size_t> jet_index_;
  std::vector<Equation> eqs_;
  std::vector<bool> eq_seen_, jet_seen_;
};

}  // namespace

std::expected<PantelidesResult, DaeError> pantelides(const DAE& dae, const ExprPool& pool) {
  if (DAE::shape_error(dae.variables.size(), dae.derivatives.size()))
    internal_fault("pantelides: variables and derivatives differ in length");
  PantelidesResult r{dae, {}, 0};
  Structure s(r.dae, pool);
  if (auto ok = s.run(); !ok) return std::unexpected(ok.error());
  r.differentiation_counts = s.counts();
  r.total_differentiations = r.dae.equations.size() - dae.equations.size();
  r.dae.index = s.index();
  if (*r.dae.index > kMaxRounds) return std::unexpected(DaeError(dae_error::IndexTooHigh{}));
  auto verdict = s.jacobian_verdict();
  if (!verdict) return std::unexpected(verdict.error());
  if (*verdict != ZeroVerdict::NonZero)
    return std::unexpected(
        DaeError(dae_error::SingularJacobian{*r.dae.index, *verdict == ZeroVerdict::Zero}));
  return r;
}

}  // namespace dae
}  // namespace vortanix
