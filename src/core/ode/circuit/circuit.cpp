/*
 * Builds circuit elements as symbolic equations over port potentials and flows, then merges them
 * into one DAE. Each element factory starts from a two-port skeleton and adds its constitutive
 * equations, written as expressions equal to zero. Flattening collects these, pairs every variable
 * with a derivative symbol and appends two equations per connection.
 */
#include "core/ode/circuit/circuit.hpp"

#include <algorithm>

#include "core/kernel/walk.hpp"

namespace vortanix {

namespace {
ExprId sym(const std::string& name, const ExprPool& pool) {
  return pool.symbol(name, Domain::Real, true);
}
ExprId neg(ExprId u, const ExprPool& pool) { return pool.mul({pool.integer(-1), u}); }
// p.potential − n.potential as the sum of p and −1·n.
ExprId drop(const Component& c, const ExprPool& pool) {
  return pool.add({c.ports[0].potential, neg(c.ports[1].potential, pool)});
}
Component two_port(std::string name, const ExprPool& pool) {
  Component c;
  c.ports.push_back(Port::make(name + ".p", pool));
  c.ports.push_back(Port::make(name + ".n", pool));
  // Moved last, since both port names are built from it.
  c.name = std::move(name);
  return c;
}
}  // namespace

Port Port::make(std::string name, const ExprPool& pool) {
  Port p;
  p.potential = sym(name + ".v", pool);
  p.flow = sym(name + ".i", pool);
  p.name = std::move(name);
  return p;
}

std::optional<Port> Component::port(std::string_view full_name) const {
  for (const Port& p : ports)
    if (p.name == full_name) return p;
  return std::nullopt;
}

// Equations keep component order, with the connection equations after them; no simplification or
// solving happens here.
DAE AcausalSystem::flatten(ExprId time_var, const ExprPool& pool) const {
  DAE out;
  out.time_var = time_var;
  auto add_variable = [&](ExprId v, ExprId d) {
    // A variable met again keeps its first derivative symbol; skipping both pushes keeps the two
    // lists equal in length, as DAE::shape_error demands.
    if (std::find(out.variables.begin(), out.variables.end(), v) != out.variables.end()) return;
    out.variables.push_back(v);
    out.derivatives.push_back(d);
  };
  for (const Component& c : components) {
    out.equations.insert(out.equations.end(), c.equations.begin(), c.equations.end());
    for (const Port& p : c.ports) {
      for (ExprId v : {p.potential, p.flow})
        add_variable(v, sym(walk::derivative_label(pool, v), pool));
    }
    // Entries without a partner in the other list are left out.
    const std::size_t n = std::min(c.internal_variables.size(), c.internal_derivatives.size());
    for (std::size_t i = 0; i < n; ++i)
      add_variable(c.internal_variables[i], c.internal_derivatives[i]);
  }
  for (const auto& [a, b] : connections) {
    // Joined ports share one potential, and their flows cancel: 0.5 at a means -0.5 at b.
    out.equations.push_back(pool.add({a.potential, neg(b.potential, pool)}));
    out.equations.push_back(pool.add({a.flow, b.flow}));
  }
  return out;
}

namespace circuit {

Component resistor(std::string name, ExprId resistance, const ExprPool& pool) {
  Component c = two_port(std::move(name), pool);
  // p.v - n.v - R·p.i = 0: a drop of 5 across a resistance of 10 gives p.i = 0.5.
  c.equations.push_back(
      pool.add({drop(c, pool), neg(pool.mul({resistance, c.ports[0].flow}), pool)}));
  return c;
}

Component voltage_source(std::string name, ExprId voltage, const ExprPool& pool) {
  Component c = two_port(std::move(name), pool);
  c.equations.push_back(pool.add({drop(c, pool), neg(voltage, pool)}));
  return c;
}

Component capacitor(std::string name, ExprId capacitance, const ExprPool& pool) {
  // Passes a copy of the name, which the two symbols below still need.
  Component c = two_port(name, pool);
  const ExprId vc = sym(name + ".vc", pool);
  const ExprId dvc = sym("d" + name + ".vc/dt", pool);
  // C·dvc - p.i = 0 uses the derivative symbol, so vc must be listed with dvc as an internal pair
  // for flatten to link them. A capacitor thus brings five variables: four from its ports, and vc.
  c.equations.push_back(pool.add({pool.mul({capacitance, dvc}), neg(c.ports[0].flow, pool)}));
  c.equations.push_back(pool.add({vc, neg(drop(c, pool), pool)}));
  c.internal_variables.push_back(vc);
  c.internal_derivatives.push_back(dvc);
  return c;
}

}  // namespace circuit
}  // namespace vortanix
