#pragma once
// Acausal circuit components: ports of potential and flow symbols,
// constitutive equations, connections, and the flattening to one DAE.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/ode/dae/dae.hpp"

namespace vortanix {

struct Port {
  std::string name;      // "R1.p"
  ExprId potential = 0;  // "<name>.v"
  ExprId flow = 0;       // "<name>.i"
  static Port make(std::string name, const ExprPool& pool);
};

struct Component {
  std::string name;
  std::vector<Port> ports;
  std::vector<ExprId> equations;  // each = 0
  std::vector<ExprId> internal_variables;
  std::vector<ExprId> internal_derivatives;
  std::optional<Port> port(std::string_view full_name) const;
};

struct AcausalSystem {
  std::vector<Component> components;
  std::vector<std::pair<Port, Port>> connections;

  void add_component(Component c) { components.push_back(std::move(c)); }
  void connect(const Port& a, const Port& b) { connections.emplace_back(a, b); }
  DAE flatten(ExprId time_var, const ExprPool& pool) const;
};

namespace circuit {
Component resistor(std::string name, ExprId resistance, const ExprPool& pool);
Component capacitor(std::string name, ExprId capacitance, const ExprPool& pool);
Component voltage_source(std::string name, ExprId voltage, const ExprPool& pool);
}  // namespace circuit

}  // namespace vortanix
