/*
 * Turns the records of a derivation into text: side conditions, rewrite steps, positivity
 * certificates, limit verdicts and a few small values. Steps and side conditions come in two
 * forms, a readable one that renders expressions through the pool and a structural one that prints
 * node ids and needs no pool. The append functions write to the end of a caller's string, and the
 * text functions wrap them with a new one. An enumerator outside the known kinds ends in
 * internal_fault.
 */
#include "core/kernel/derivation.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "core/kernel/display.hpp"

namespace vortanix {
namespace {

// The expression is written first for every kind; the domain is read only for InDomain.
void append_side_condition(const ExprPool& pool, const SideCondition& c, std::string& out) {
  render_plain(pool, c.expr, out);
  switch (c.kind) {
    case SideConditionKind::NonZero:
      out += " ≠ 0";
      return;
    case SideConditionKind::Positive:
      out += " > 0";
      return;
    case SideConditionKind::InDomain:
      out += " ∈ ";
      out += domain_name(c.domain);
      return;
  }
  internal_fault("SideCondition: unknown kind");
}

}  // namespace

std::string side_condition_text(const ExprPool& pool, const SideCondition& c) {
  std::string out;
  append_side_condition(pool, c, out);
  return out;
}

std::string side_condition_structural(const SideCondition& c) {
  switch (c.kind) {
    case SideConditionKind::NonZero:
      return fmt::format("nonzero({})", display::debug_id(c.expr));
    case SideConditionKind::Positive:
      return fmt::format("positive({})", display::debug_id(c.expr));
    case SideConditionKind::InDomain:
      return fmt::format("in_domain({}, {})", display::debug_id(c.expr), domain_name(c.domain));
  }
  internal_fault("SideCondition: unknown kind");
}

// Steps are numbered from 1 and separated by newlines, with none after the last, so the caller
// decides what follows. A step with the condition x ≠ 0 ends in "  [x ≠ 0]", and further
// conditions follow in their own brackets.
void append_step_log(const ExprPool& pool, std::span<const RewriteStep> steps, std::string& out) {
  if (steps.empty()) {
    out += "(no steps)";
    return;
  }
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const RewriteStep& s = steps[i];
    if (i > 0) out += '\n';
    fmt::format_to(std::back_inserter(out), "step {}: {} applied to ", i + 1, s.rule);
    render_plain(pool, s.before, out);
    out += " → ";
    render_plain(pool, s.after, out);
    for (const SideCondition& c : s.side_conditions) {
      out += "  [";
      append_side_condition(pool, c, out);
      out += ']';
    }
  }
}

std::string step_log_text(const ExprPool& pool, std::span<const RewriteStep> steps) {
  std::string out;
  append_step_log(pool, steps, out);
  return out;
}

// Leaves out the side conditions, unlike append_step_log; the text for an empty list is the same
// in both.
std::string step_log_structural(std::span<const RewriteStep> steps) {
  if (steps.empty()) return "(no steps)";
  std::string out;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (i > 0) out += '\n';
    fmt::format_to(std::back_inserter(out), "step {}: {} ({} → {})", i + 1, steps[i].rule,
                   display::debug_id(steps[i].before), display::debug_id(steps[i].after));
  }
  return out;
}

std::string_view positivity_certificate_kind_name(PositivityCertificateKind k) {
  switch (k) {
    case PositivityCertificateKind::Sos:
      return "sos";
    case PositivityCertificateKind::Handelman:
      return "handelman";
    case PositivityCertificateKind::Putinar:
      return "putinar";
  }
  internal_fault("PositivityCertificateKind: unknown kind");
}

std::string positivity_certificate_text(const PositivityCertificateSummary& s) {
  return fmt::format("{} certificate (degree {}): {}", positivity_certificate_kind_name(s.kind),
                     s.degree, s.identity);
}

// Writes no exponent: 1e22 comes out as 1 and 22 zeros, 0.5 as "0.5". Tiny values need the most
// room: 5e-324 takes 326 characters, "0." and 324 decimals, and a minus sign adds one.
std::string plain_decimal(double x) {
  // Fixed notation of the shortest round-trip digits; 1e308 needs 309 digits.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  if (r.ec != std::errc{}) internal_fault("plain_decimal: buffer too small");
  // to_chars writes no terminating zero, so the string is cut at the end pointer it returns.
  return std::string(buf, r.ptr);
}

// The text for Value does not include the limit itself. With the first two alternatives ruled out,
// std::get can take DoesNotExist, whose two paths with their differing limits are spelled out as
// the evidence.
std::string limit_verdict_text(const LimitVerdict& v) {
  if (std::holds_alternative<limit_verdict::Value>(v)) return "Value";
  if (std::holds_alternative<limit_verdict::Undecided>(v)) return "Undecided";
  const auto& d = std::get<limit_verdict::DoesNotExist>(v);
  return fmt::format("DoesNotExist (along {} → {}; along {} → {})", d.first_path,
                     plain_decimal(d.first_limit), d.second_path, plain_decimal(d.second_limit));
}

std::string rational_function_text(std::string_view numerator, std::string_view denominator) {
  return fmt::format("RationalFunction({} / {})", numerator, denominator);
}

std::string float_interval_text(const FloatInterval& iv) {
  return fmt::format("[{}, {}]", iv.lower.to_decimal_string(), iv.upper.to_decimal_string());
}

}  // namespace vortanix
