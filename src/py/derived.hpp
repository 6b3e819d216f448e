#pragma once
// The Python `DerivedResult`: a value with the derivation that led to it,
// rendered once when the object is made. Engine operations that record their
// steps return one through `Derived` (a kit result type) or new_derived_result.
#include <Python.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/kernel/derivation.hpp"
#include "py/bind/kit.hpp"

namespace vortanix::py {

// One step as Python sees it: texts rendered with the depth guard.
struct RenderedStep {
  std::string rule;
  std::string before;
  std::string after;
  std::vector<std::string> side_conditions;
};

// The claims a producing operation may attach after construction; the
// certificate and verification views read them. All absent from from_core.
struct DerivedContexts {
  std::optional<std::array<ExprId, 3>> limit;  // f, variable, limit value
  // The producing engine's exit check: samples of the input confirmed the
  // value (no exact proof behind it).
  bool numerically_checked = false;
  // Of an indefinite integral: the integrand and the variable; the result's
  // value is the antiderivative.
  std::optional<std::array<ExprId, 2>> derivative;
  std::optional<std::array<ExprId, 4>> definite_integral;  // integrand, variable, lower, upper
  // The definite value agreed with numeric quadrature of the integrand.
  bool definite_quadrature_agreed = false;
  std::optional<std::array<ExprId, 4>> product;            // term, index, lower, upper
  struct Sum {
    ExprId summand;
    ExprId index;
    std::optional<std::array<ExprId, 2>> range;  // lower, upper; absent: indefinite
    std::optional<ExprId> antidifference;        // what the summation found, if anything
    std::optional<ExprId> closed_value;
    friend bool operator==(const Sum&, const Sum&) = default;
  };
  std::optional<Sum> sum;
  // A value to infinity that partial sums (or products) with a tail estimate
  // confirmed numerically.
  bool partial_sums_checked = false;
  friend bool operator==(const DerivedContexts&, const DerivedContexts&) = default;
};

// The texts of a derivation: the step log ("(no steps)" when empty) and each
// step's texts, every expression rendered with the depth guard.
struct RenderedDerivation {
  std::string text;
  std::vector<RenderedStep> steps;
};
RenderedDerivation render_derivation(const ExprPool& pool, std::span<const RewriteStep> steps);

struct DerivedRecord {
  Derivation derivation;
  std::optional<ExprId> variable;  // of differentiation
  DerivedContexts contexts;
  ExprId value() const { return derivation.value; }
};

// The record for `derivation`: contexts absent.
DerivedRecord derived_from_core(Derivation derivation, std::optional<ExprId> variable);

// The plain text of `id`, or "<expression too deep to render: depth {d}>"
// when its nesting exceeds the limit.
std::string render_expr_guarded(const ExprPool& pool, ExprId id);
std::string render_side_condition_guarded(const ExprPool& pool, const SideCondition& c);

// The Lean certificate of a result: by its first context (indefinite
// integral, definite integral, limit, sum, product), else by its step chain;
// nothing for an empty log, and nothing for a text that is empty or holds
// "sorry" or "admit".
std::optional<std::string> derived_certificate_text(const DerivedRecord& r, const ExprPool& pool);
// What to_lean writes for a result: the same choice, but an empty step log
// still gets the step writer's text; the empty string when refused.
std::string derived_lean_text(const DerivedRecord& r, const ExprPool& pool);
// The context writers alone: nothing when the record lacks that context.
std::optional<std::string> checked_limit_certificate(const DerivedRecord& r, const ExprPool& pool);
std::optional<std::string> checked_sum_certificate(const DerivedRecord& r, const ExprPool& pool);
std::optional<std::string> checked_product_certificate(const DerivedRecord& r,
                                                       const ExprPool& pool);

// The type object (borrowed), made on first use; nullptr with an exception set.
PyObject* derived_result_type();
bool is_derived_result(PyObject* o);
// The pool object (borrowed) and the record of a DerivedResult.
PyObject* derived_pool_object(PyObject* o);
const DerivedRecord& derived_record(PyObject* o);
// Its texts, rendered on first use and kept: the pool only grows, so they
// read the same whenever they are made, and a caller that never looks at them
// does not pay for texts of huge intermediate expressions.
const RenderedDerivation& derived_texts(PyObject* o);

// A new DerivedResult of `pool_obj` (an ExprPool object) holding `record`.
Ref new_derived_result(PyObject* pool_obj, DerivedRecord record);

// A binding body's result that becomes a DerivedResult: the derivation of an
// engine call in the pool of the call's expressions. Plain data, so a body
// run without the interpreter lock may return it.
struct Derived {
  PyObject* pool_obj;  // borrowed: the call holds it
  Derivation derivation;
};

// A DerivedResult argument (borrowed); anything else is a TypeError naming
// the parameter.
struct DerivedArg {
  PyObject* obj;
};

namespace kit {
template <>
struct To<Derived> {
  static Ref convert(Derived&& d);
};
template <>
struct From<DerivedArg> {
  static DerivedArg read(PyObject* o, std::string_view param, CallPools& pools);
};
}  // namespace kit

}  // namespace vortanix::py
