#include "core/integrate/exact/integrate_error.hpp"

#include <fmt/format.h>

#include <cstdio>

#include "core/budget/budget.hpp"
#include "core/kernel/fault.hpp"
#include "support/overload.hpp"

namespace vortanix {
namespace {

constexpr ErrorRow kIntegration[] = {
    {"E-INT-001",
     "only power, linearity, sin/cos/exp rules and algebraic (sqrt) rules are implemented; use a "
     "numeric integrator for arbitrary functions"},
    {"E-INT-002", ""},
    {"E-INT-003",
     "v1.1 supports sqrt(P(x)) only; higher-degree radicals (cbrt, nth-root) are planned for v2.0"},
    {"E-INT-004",
     "this integrand has no closed-form antiderivative in terms of elementary functions; use a "
     "numeric integrator or elliptic-integral library"},
};

}  // namespace

std::span<const ErrorRow> ErrorTraits<IntegrateError>::rows() {
  return table_of<IntegrateError>(kIntegration);
}

std::string IntegrateError::message() const {
  using namespace integrate_error;
  return std::visit(
      support::Overload{
          [](const NotImplemented& v) {
            std::string_view t = v.text;
            if (budget::has_marker(t))
              return fmt::format("integrate: {}", t.substr(budget::kMarker.size()));
            return fmt::format("integrate: not implemented: {}", t);
          },
          VX_FIXED(DivisionByZero, "integrate: division by zero"),
          [](const AlgebraicExtension& v) {
            return fmt::format(
                "integrate: algebraic extension of degree {} is not supported (v1.1 supports only "
                "degree-2 / sqrt extensions)",
                v.degree);
          },
          [](const NonElementary& v) {
            return fmt::format("integrate: no elementary antiderivative exists: {}", v.text);
          },
      },
      variant());
}
bool IntegrateError::is_budget() const {
  auto* n = get_if<integrate_error::NotImplemented>();
  return n != nullptr && budget::has_marker(n->text);
}
namespace {
ErrorRow integrate_row(const IntegrateError& e) {
  if (auto* n = e.get_if<integrate_error::NotImplemented>()) {
    if (auto code = budget::marker_code(n->text)) {
      for (const ErrorRow& r : ErrorTraits<BudgetError>::rows())
        if (r.code == *code) return r;
    }
  }
  return error_row(kIntegration, e.index());
}
}  // namespace
IntegrateError integrate_error::budget_stop(const BudgetError& e) {
  return NotImplemented{budget::error_message(e)};
}
namespace {
// "1.5s", "250ms", "12.004µs", "7ns" (format_duration's forms) read back.
std::optional<BudgetDuration> read_duration(std::string_view t) {
  struct Unit {
    std::string_view suffix;
    std::uint64_t nanos;
  };
  constexpr Unit kUnits[] = {
      {"ms", 1'000'000}, {"\u00b5s", 1'000}, {"ns", 1}, {"s", 1'000'000'000}};
  for (const Unit& u : kUnits) {
    if (!t.ends_with(u.suffix)) continue;
    const std::string_view num = t.substr(0, t.size() - u.suffix.size());
    const std::size_t dot = num.find('.');
    const std::string_view whole = num.substr(0, dot);
    const std::string_view frac = dot == std::string_view::npos ? "" : num.substr(dot + 1);
    std::uint64_t w = 0, f = 0, scale = u.nanos;
    if (whole.empty()) return std::nullopt;
    for (char c : whole) {
      if (c < '0' || c > '9') return std::nullopt;
      w = w * 10 + static_cast<std::uint64_t>(c - '0');
    }
    for (char c : frac) {
      if (c < '0' || c > '9' || scale < 10) return std::nullopt;
      scale /= 10;
      f += static_cast<std::uint64_t>(c - '0') * scale;
    }
    if (u.nanos == 1'000'000'000) return BudgetDuration{w, static_cast<std::uint32_t>(f)};
    return BudgetDuration::from_nanos(w * u.nanos + f);
  }
  return std::nullopt;
}

std::optional<BudgetError> read_stop(std::string_view code, std::string_view m) {
  if (code == "E-BUDGET-003") return BudgetError(BudgetError::Cancelled{});
  if (code == "E-BUDGET-002") {
    constexpr std::string_view head = "budget exceeded: step limit ";
    if (!m.starts_with(head)) return std::nullopt;
    unsigned long long a = 0, b = 0;
    const std::string rest(m.substr(head.size()));
    if (std::sscanf(rest.c_str(), "%llu reached (%llu steps taken)", &a, &b) != 2)
      return std::nullopt;
    return BudgetError(BudgetError::StepLimit{a, b});
  }
  constexpr std::string_view head = "budget exceeded: wall-clock limit ";
  const std::size_t mid = m.find(" elapsed (");
  if (!m.starts_with(head) || mid == std::string_view::npos || !m.ends_with(" elapsed)"))
    return std::nullopt;
  auto limit = read_duration(m.substr(head.size(), mid - head.size()));
  const std::size_t from = mid + std::string_view(" elapsed (").size();
  auto elapsed =
      read_duration(m.substr(from, m.size() - std::string_view(" elapsed)").size() - from));
  if (!limit || !elapsed) return std::nullopt;
  return BudgetError(BudgetError::WallClock{*limit, *elapsed});
}
}  // namespace

std::optional<BudgetError> integrate_error::stop_of(const IntegrateError& e) {
  if (!e.is_budget()) return std::nullopt;
  const std::string_view text = e.get_if<NotImplemented>()->text;
  auto code = budget::marker_code(text);
  if (!code) internal_fault("integrate: a budget-marked failure without a budget code");
  auto stop = read_stop(*code, text.substr(budget::kMarker.size() + code->size() + 3));
  // The text is budget::error_message's: it must come back exactly.
  if (!stop || budget::error_message(*stop) != text)
    internal_fault("integrate: a budget-marked failure that does not read back");
  return stop;
}

void integrate_error::rethrow_stop(const IntegrateError& e) {
  if (auto s = stop_of(e)) budget::stop(*s);
}

std::string_view IntegrateError::code() const { return integrate_row(*this).code; }
std::optional<std::string_view> IntegrateError::remediation() const {
  return integrate_row(*this).remediation_or_none();
}

}  // namespace vortanix
