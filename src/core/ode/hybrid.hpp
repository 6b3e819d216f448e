#pragma once
// Hybrid systems as models: an OdeSystem with events (guard, crossing
// direction, reset map) and their text forms. Nothing here simulates them.
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/ode/ode_system.hpp"

namespace vortanix {

struct Event {
  std::string name;
  std::vector<std::pair<ExprId, ExprId>> reset_map;
  ExprId condition = 0;
  std::int8_t direction = 0;  // 0 either way, 1 rising, -1 falling

  static Event make(std::string name, ExprId condition,
                    std::vector<std::pair<ExprId, ExprId>> reset_map);
  void rising() { direction = 1; }
  void falling() { direction = -1; }
  std::string fmt(const ExprPool& pool) const;
  // values[i], or the reset value of state_vars[i] (the last pair naming it).
  std::vector<ExprId> apply_reset(std::span<const ExprId> values,
                                  std::span<const ExprId> state_vars) const;
};

struct HybridODE {
  OdeSystem ode;
  std::vector<Event> events;

  HybridODE add_event(Event e) &&;
  std::vector<ExprId> guards() const;
  std::string fmt(const ExprPool& pool) const;
};

namespace hybrid {
// target is the guard of some event of `system` or occurs below one (through
// the operands of sums, products, powers and functions); reset maps and the
// continuous part are not looked at.
bool guard_mentions(const ExprPool& pool, const HybridODE& system, ExprId target);
}  // namespace hybrid

}  // namespace vortanix
