#include "core/ode/dae/dae.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "core/budget/budget.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/fault.hpp"
#include "core/kernel/walk.hpp"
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

namespace {

std::vector<std::vector<std::size_t>> adjacency(std::span<const ExprId> equations,
                                                std::span<const ExprId> variables,
                                                std::span<const ExprId> derivatives,
                                                const ExprPool& pool) {
  const std::size_t n = std::min(variables.size(), derivatives.size());
  std::vector<std::vector<std::size_t>> adj(equations.size());
  for (std::size_t e = 0; e < equations.size(); ++e) {
    budget::poll();
    for (std::size_t j = 0; j < n; ++j)
      if (contains(equations[e], variables[j], pool) ||
          contains(equations[e], derivatives[j], pool))
        adj[e].push_back(j);
  }
  return adj;
}

class Matching {
 public:
  explicit Matching(const std::vector<std::vector<std::size_t>>& adj, std::size_t columns)
      : adj_(adj), match_(columns) {}

  // The equations that no column is assigned to, in increasing order.
  std::vector<std::size_t> unmatched() {
    for (std::size_t e = 0; e < adj_.size(); ++e) {
      budget::poll();
      visited_.assign(match_.size(), false);
      try_assign(e);
    }
    std::vector<bool> matched(adj_.size(), false);
    for (const auto& m : match_)
      if (m) matched[*m] = true;
    std::vector<std::size_t> out;
    for (std::size_t e = 0; e < adj_.size(); ++e)
      if (!matched[e]) out.push_back(e);
    return out;
  }

 private:
  bool try_assign(std::size_t e) {
    for (std::size_t j : adj_[e]) {
      if (visited_[j]) continue;
      visited_[j] = true;
      if (!match_[j] || try_assign(*match_[j])) {
        match_[j] = e;
        return true;
      }
    }
    return false;
  }

  const std::vector<std::vector<std::size_t>>& adj_;
  std::vector<std::optional<std::size_t>> match_;
  std::vector<bool> visited_;
};

}  // namespace

std::vector<std::vector<bool>> incidence(const DAE& dae, const ExprPool& pool) {
  const auto adj = adjacency(dae.equations, dae.variables, dae.derivatives, pool);
  std::vector<std::vector<bool>> table(dae.equations.size(),
                                       std::vector<bool>(dae.variables.size(), false));
  for (std::size_t e = 0; e < adj.size(); ++e)
    for (std::size_t j : adj[e]) table[e][j] = true;
  return table;
}

std::expected<PantelidesResult, DaeError> pantelides(const DAE& dae, const ExprPool& pool) {
  if (DAE::shape_error(dae.variables.size(), dae.derivatives.size()))
    internal_fault("pantelides: variables and derivatives differ in length");
  PantelidesResult r{dae, std::vector<std::uint64_t>(dae.equations.size(), 0), 0};
  DAE& cur = r.dae;
  for (std::uint64_t rounds = 0;; ++rounds) {
    const auto adj = adjacency(cur.equations, cur.variables, cur.derivatives, pool);
    Matching m(adj, std::min(cur.variables.size(), cur.derivatives.size()));
    const std::vector<std::size_t> open = m.unmatched();
    if (open.empty()) {
      cur.index = rounds;
      return r;
    }
    if (rounds == kMaxRounds) return std::unexpected(DaeError(dae_error::IndexTooHigh{}));
    r.total_differentiations += open.size();
    for (std::size_t e : open) {
      auto d =
          total_derivative(cur.equations[e], cur.variables, cur.derivatives, dae.time_var, pool);
      if (!d) return std::unexpected(DaeError(dae_error::Differentiation{d.error()}));
      cur.equations.push_back(*d);
      r.differentiation_counts.push_back(r.differentiation_counts[e] + 1);
      register_jets(cur.variables, cur.derivatives, *d, pool);
    }
  }
}

}  // namespace dae
}  // namespace vortanix
