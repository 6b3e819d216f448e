/*
 * Builds events and hybrid systems, renders them as text, and answers queries on their guards and
 * resets. Everything stays symbolic: resets replace state expressions by other expressions, and
 * guards are collected from the event list whenever they are needed.
 */
#include "core/ode/hybrid.hpp"

#include <fmt/format.h>

#include "core/kernel/display.hpp"
#include "core/kernel/walk.hpp"

namespace vortanix {

Event Event::make(std::string name, ExprId condition,
                  std::vector<std::pair<ExprId, ExprId>> reset_map) {
  return Event{std::move(name), std::move(reset_map), condition, 0};
}

std::string Event::fmt(const ExprPool& pool) const {
  // A direction other than 1 or -1 is shown as either way.
  const char* mark = direction == 1 ? "↑" : direction == -1 ? "↓" : "↕";
  std::string resets;
  for (const auto& [var, value] : reset_map) {
    if (!resets.empty()) resets += ", ";
    resets += fmt::format("{} := {}", plain_text(pool, var), plain_text(pool, value));
  }
  if (reset_map.empty()) resets = "no reset";
  return fmt::format("event '{}' {} [{}]: {}", name, mark, plain_text(pool, condition), resets);
}

std::vector<ExprId> Event::apply_reset(std::span<const ExprId> values,
                                       std::span<const ExprId> state_vars) const {
  std::vector<ExprId> out;
  // The result has the length of the shorter list. Reset expressions are inserted unevaluated:
  // with states (p, q), values (3, 7) and q := p, the result is (3, p).
  for (std::size_t i = 0; i < std::min(values.size(), state_vars.size()); ++i) {
    ExprId v = values[i];
    for (const auto& [var, value] : reset_map)
      if (var == state_vars[i]) v = value;
    out.push_back(v);
  }
  return out;
}

// Callable only on an rvalue, so a named system must be passed through std::move and replaced by
// the result.
HybridODE HybridODE::add_event(Event e) && {
  events.push_back(std::move(e));
  return std::move(*this);
}

std::vector<ExprId> HybridODE::guards() const {
  std::vector<ExprId> out;
  for (const Event& e : events) out.push_back(e.condition);
  return out;
}

std::string HybridODE::fmt(const ExprPool& pool) const {
  std::string out = "Continuous dynamics:\n" + ode.fmt(pool);
  if (!events.empty()) {
    out += "\nEvents:";
    for (const Event& e : events) out += "\n  " + e.fmt(pool);
  }
  return out;
}

bool hybrid::guard_mentions(const ExprPool& pool, const HybridODE& system, ExprId target) {
  const std::vector<ExprId> guards = system.guards();
  return expr::any_algebraic_descendant_is(pool, guards, target);
}

}  // namespace vortanix
