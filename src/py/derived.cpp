/*
 * Exposes a finished kernel derivation to Python as the class DerivedResult and answers questions
 * about it: value, step log, Lean certificate, evidence, and a dict or JSON envelope. Each object
 * pairs an immutable record with a strong reference to the pool in which the record's expression
 * ids are looked up. The getters work from the record on demand; only the rendered step texts are
 * cached. derived_certificate_text picks the claim to prove from the record's contexts, and both
 * status dictionaries depend on whether it gave a text. new_derived_result makes the objects and
 * must fetch the type first, because that also sets g_derived_alloc.
 */
#include "py/derived.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "core/diff/diff.hpp"
#include "core/integrate/engine.hpp"
#include "core/jit/sampler.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/fault.hpp"
#include "core/kernel/pool.hpp"
#include "core/lean/certificate.hpp"
#include "core/lean/integral.hpp"
#include "core/lean/sum.hpp"
#include "core/simplify/simplify.hpp"
#include "py/bind/kit.hpp"
#include "py/errors.hpp"
#include "py/expr.hpp"
#include "py/pool.hpp"
#include "py/registry.hpp"

namespace vortanix::py {

namespace {

// PyObject_HEAD has to stay first, since the same address is used both as a PyObject and as this
// struct. CPython hands out raw memory and runs no C++ constructor or destructor, so the two smart
// pointers are started and ended by hand in new_derived_result and derived_dealloc.
struct DerivedObject {
  PyObject_HEAD PyObject* pool;  // strong reference to the owning ExprPool object
  // Built in place when the object is made, destroyed by its dealloc.
  std::unique_ptr<const DerivedRecord> record;
  std::unique_ptr<const RenderedDerivation> texts;  // made on first use
};

// An unchecked cast. Slots and getters get a fitting self from CPython; for any other object, call
// is_derived_result first.
DerivedObject* as_derived(PyObject* o) { return reinterpret_cast<DerivedObject*>(o); }

bool too_deep(const ExprPool& pool, ExprId id) { return !pool.check_depth(id); }

// Gives the kernel's own text when the expression is within the depth limit. Otherwise it rebuilds
// the same kind of phrase around the placeholder from render_expr_guarded, for example
// "<expression too deep to render: depth N> ≠ 0".
std::string side_condition_guarded(const ExprPool& pool, const SideCondition& c) {
  if (!too_deep(pool, c.expr)) return side_condition_text(pool, c);
  std::string out = render_expr_guarded(pool, c.expr);
  switch (c.kind) {
    case SideConditionKind::NonZero:
      return out + " ≠ 0";
    case SideConditionKind::Positive:
      return out + " > 0";
    case SideConditionKind::InDomain:
      return fmt::format("{} ∈ {}", out, domain_name(c.domain));
  }
  internal_fault("SideCondition: unknown kind");
}

// One deep expression anywhere in the log, in a step's before, after or side conditions, is enough
// to rule out the kernel's renderer for the whole log, because that renderer takes all steps at
// once.
bool any_too_deep(const ExprPool& pool, std::span<const RewriteStep> steps) {
  for (const RewriteStep& s : steps) {
    if (too_deep(pool, s.before) || too_deep(pool, s.after)) return true;
    for (const SideCondition& c : s.side_conditions)
      if (too_deep(pool, c.expr)) return true;
  }
  return false;
}

// The step log in the kernel's layout, every expression through the guard.
std::string guarded_step_log(std::span<const RenderedStep> steps) {
  // Matches the other renderer's role for an empty log, so the derivation text is a readable
  // phrase and not an empty string.
  if (steps.empty()) return "(no steps)";
  std::string out;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const RenderedStep& s = steps[i];
    if (i > 0) out += '\n';
    // Steps are counted from 1 here, while the "index" in blocking_steps counts from 0. A first
    // step with one condition reads "step 1: rule applied to a → b  [c ≠ 0]", with no newline
    // after the last step.
    fmt::format_to(std::back_inserter(out), "step {}: {} applied to {} → {}", i + 1, s.rule,
                   s.before, s.after);
    for (const std::string& c : s.side_conditions)
      fmt::format_to(std::back_inserter(out), "  [{}]", c);
  }
  return out;
}

// ------------------------------------------------------------ certificates

std::optional<std::string> accepted(std::string text) {
  // Lean compiles a file containing sorry or admit without proving the claim, so such a text
  // counts as no certificate. Empty text is refused too, which lets derived_lean_text use an empty
  // string to mean "none".
  if (text.empty() || lean::contains_sorry_or_admit(text)) return std::nullopt;
  return text;
}

// A chain recorded with a variable is one of differentiation steps.
int certificate_mode(const DerivedRecord& r) { return r.variable ? 1 : 0; }
// The 0 is only a filler for a record without a variable; certificate_mode is 0 in exactly those
// cases, so the two values must be passed together.
ExprId certificate_variable(const DerivedRecord& r) { return r.variable.value_or(0); }

// The claim d/dx F = f of an indefinite integral, F the result's value.
std::optional<std::string> antiderivative_certificate(const DerivedRecord& r,
                                                      const ExprPool& pool) {
  // Needs contexts.derivative to be set; derived_certificate_text tests it before calling. The
  // certificate is about the derivative of the result, so F is differentiated afresh here and the
  // recorded integration steps are not used.
  const auto [f, x] = *r.contexts.derivative;
  if (!pool.check_depth(r.value())) return std::nullopt;
  auto d = diff::diff(r.value(), x, pool);
  if (!d) return std::nullopt;
  return accepted(lean::derivative_certificate(r.value(), f, x, *d, pool));
}

// ------------------------------------------------------------ verification

enum class Verdict : std::uint8_t { exact, numeric, neither };

// Whether F differentiates back to f, by the integrators' own test: exactly
// when the simplified residual is the number zero, numerically when the two
// agree at two or more of its sample points and disagree at none.
Verdict verify_antiderivative(ExprId F, ExprId f, ExprId x, const ExprPool& pool) {
  // An expression past the depth limit on either side is not tested at all. The verdict is then
  // neither, which leaves the status in verification_dict as it was.
  if (!pool.check_depth(F) || !pool.check_depth(f)) return Verdict::neither;
  switch (engine::verify_antiderivative(F, f, x, pool)) {
    case engine::Verification::Exact:
      return Verdict::exact;
    case engine::Verification::Numeric:
      return Verdict::numeric;
    case engine::Verification::Unverified:
      break;
  }
  return Verdict::neither;
}

// ------------------------------------------------------------ dictionaries

void put(PyObject* dict, const char* key, PyObject* value) {
  // PyDict_SetItemString takes its own reference and steals none. Callers can therefore pass the
  // pointer of a temporary Ref, which lives until the end of the full call expression, or a
  // borrowed constant such as Py_None.
  if (PyDict_SetItemString(dict, key, value) != 0) {
    // The pending Python error is dropped first, so that the fault is reported on its own and not
    // on top of another exception.
    PyErr_Clear();
    internal_fault("DerivedResult: a result dictionary could not be filled");
  }
}

Ref str_list(const std::vector<std::string>& items) {
  // The new list starts with null slots. PyList_SetItem steals the reference it is given, hence
  // release(), and if a later string cannot be made, the list can still be freed with its
  // remaining slots null.
  Ref list = check(PyList_New(static_cast<Py_ssize_t>(items.size())));
  for (std::size_t i = 0; i < items.size(); ++i)
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), new_str(items[i]).release());
  return list;
}

Ref verification_dict(PyObject* self, bool has_certificate) {
  const DerivedRecord& r = derived_record(self);
  const ExprPool& pool = pool_of(derived_pool_object(self));
  // Starts from what the certificate alone supports; the checks below then replace status,
  // evidence and method together. Their order decides the winner, so moving one changes the
  // answers that users see.
  const char* status = has_certificate ? "certificate_available" : "unverified";
  const char* evidence = has_certificate ? "derivation_log" : "none";
  const char* method = "derivation_log";
  // A successful check of the antiderivative outranks a certificate. With a certificate and a
  // numeric verdict, status becomes "numerically_checked" while artifact_format stays "lean4";
  // with the verdict neither, "certificate_available" remains.
  if (r.contexts.derivative) {
    const auto [f, x] = *r.contexts.derivative;
    switch (verify_antiderivative(r.value(), f, x, pool)) {
      case Verdict::exact:
        status = "exactly_verified";
        evidence = "antiderivative_derivative_identity";
        method = "in_kernel_symbolic_residual";
        break;
      case Verdict::numeric:
        status = "numerically_checked";
        evidence = "antiderivative_numeric_samples";
        method = "floating_point_samples";
        break;
      case Verdict::neither:
        break;
    }
  }
  // Applies whether or not there is a certificate, so for such a record "certificate_available"
  // gives way to "numerically_checked".
  if (r.contexts.partial_sums_checked) {
    status = "numerically_checked";
    evidence = "partial_sums_with_tail_estimate";
    method = "floating_point_partial_sums";
  }
  // Unlike the partial sums above, agreement by quadrature counts only when no certificate exists;
  // otherwise "certificate_available" is kept.
  if (r.contexts.definite_integral && r.contexts.definite_quadrature_agreed && !has_certificate) {
    status = "numerically_checked";
    evidence = "definite_integral_quadrature";
    method = "double_exponential_quadrature";
  }
  // The weakest evidence comes last and only fills a gap: it never replaces a status set above.
  // The string_view makes this a comparison of characters and not of pointers.
  if (r.contexts.numerically_checked && std::string_view(status) == "unverified") {
    status = "numerically_checked";
    evidence = "numeric_samples_at_the_point";
    method = "ball_samples";
  }
  // Conditions of all steps go into one flat list in step order, with repeats kept. They come from
  // the cached texts, so the first call may render the whole log.
  std::vector<std::string> conditions;
  for (const RenderedStep& s : derived_texts(self).steps)
    conditions.insert(conditions.end(), s.side_conditions.begin(), s.side_conditions.end());
  Ref dict = check(PyDict_New());
  put(dict.get(), "status", new_str(status).get());
  put(dict.get(), "evidence", new_str(evidence).get());
  put(dict.get(), "externally_verified", Py_False);
  // The temporary made by new_str lives until the whole put call has ended, by which time the
  // dictionary holds its own reference.
  put(dict.get(), "artifact_format", has_certificate ? new_str("lean4").get() : Py_None);
  put(dict.get(), "side_conditions", str_list(conditions).get());
  put(dict.get(), "method", new_str(method).get());
  return dict;
}

// Meant for results whose certificate was refused. The contexts are tested before the step log, so
// a limit with an empty log reports "withheld_tendsto_shape" and not "withheld_no_derivation". The
// last reason is left for a plain chain that has steps.
const char* withheld_reason(const DerivedRecord& r) {
  const DerivedContexts& c = r.contexts;
  if (c.limit) return "withheld_tendsto_shape";
  if (c.sum) return "withheld_gosper_shape";
  if (c.product) return "withheld_product_shape";
  if (c.derivative || c.definite_integral) return "withheld_integration_shape";
  if (r.derivation.steps.empty()) return "withheld_no_derivation";
  return "withheld_uncertifiable_step";
}

// The steps without a Lean encoding, with their 0-based positions.
Ref blocking_steps(const DerivedRecord& r, const ExprPool& pool) {
  Ref list = check(PyList_New(0));
  const auto& steps = r.derivation.steps;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // Uses the same mode and variable as the certificate itself, so a step is judged in the
    // setting in which it would have been written out.
    if (lean::step_is_certifiable(steps[i], certificate_mode(r), certificate_variable(r), pool))
      continue;
    Ref step = check(PyDict_New());
    put(step.get(), "index", check(PyLong_FromSize_t(i)).get());
    put(step.get(), "rule", new_str(steps[i].rule).get());
    put(step.get(), "before", new_str(render_expr_guarded(pool, steps[i].before)).get());
    put(step.get(), "after", new_str(render_expr_guarded(pool, steps[i].after)).get());
    // PyList_Append adds a reference of its own, unlike PyList_SetItem, so step keeps its Ref and
    // is not released.
    if (PyList_Append(list.get(), step.get()) != 0) {
      PyErr_Clear();
      internal_fault("DerivedResult: the blocking-step list could not be filled");
    }
  }
  return list;
}

Ref certificate_status_dict(PyObject* self, bool has_certificate) {
  const DerivedRecord& r = derived_record(self);
  const ExprPool& pool = pool_of(derived_pool_object(self));
  const char* reason = has_certificate ? "emitted" : withheld_reason(r);
  // Only a plain step chain can be blocked by single steps. For every other reason, including
  // "emitted", the list is present but empty, so readers can rely on the key.
  const bool by_step = std::string_view(reason) == "withheld_uncertifiable_step";
  Ref dict = check(PyDict_New());
  put(dict.get(), "certifiable", has_certificate ? Py_True : Py_False);
  put(dict.get(), "reason", new_str(reason).get());
  put(dict.get(), "blocking_steps",
      by_step ? blocking_steps(r, pool).get() : check(PyList_New(0)).get());
  return dict;
}

// Builds the complete certificate text just to see whether there is one. Nothing is cached, so
// envelope calls this once and hands the answer to both dictionaries.
bool has_certificate(PyObject* self) {
  return derived_certificate_text(derived_record(self), pool_of(derived_pool_object(self)))
      .has_value();
}

// ------------------------------------------------------------ envelope

// The text as a quoted literal: quotes, backslashes and control characters
// escaped, so the message shows exactly what was passed.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    // Where char is signed, a UTF-8 byte such as 0xE2 would be -30 and pass the test for being
    // below 0x20. Compared as unsigned it is 226, so multibyte characters are copied through
    // unbroken.
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", c);
        } else {
          out += ch;
        }
    }
  }
  return out + '"';
}

enum class Mode : std::uint8_t { full, compact };

// The match is exact and case-sensitive: "Full" raises ValueError, with the given text quoted in
// the message.
Mode parse_derived_mode(std::string_view mode) {
  if (mode == "full") return Mode::full;
  if (mode == "compact") return Mode::compact;
  throw_error(PyExc_ValueError,
              fmt::format("DerivedResult.to_dict/to_json: mode must be 'full' or 'compact', got {}",
                          quoted(mode)));
}

// Declared ahead because derived_steps_to_list uses it, while the definition stands with the slots
// below.
Ref step_dict(const RenderedStep& s);

Ref derived_steps_to_list(const std::vector<RenderedStep>& steps, bool compact) {
  Ref list = check(PyList_New(static_cast<Py_ssize_t>(steps.size())));
  for (std::size_t i = 0; i < steps.size(); ++i) {
    Ref item;
    // Compact items keep the rule under "r" and have "s" only when there are conditions, so a
    // missing "s" means none. Full items come from step_dict, as in the steps getter.
    if (compact) {
      item = check(PyDict_New());
      put(item.get(), "r", new_str(steps[i].rule).get());
      if (!steps[i].side_conditions.empty())
        put(item.get(), "s", str_list(steps[i].side_conditions).get());
    } else {
      item = step_dict(steps[i]);
    }
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item.release());
  }
  return list;
}

// A new dictionary of `keys` looked up in `from`; a missing one is a fault.
Ref reduced(PyObject* from, std::initializer_list<std::pair<const char*, const char*>> keys) {
  Ref dict = check(PyDict_New());
  for (const auto& [key, fault] : keys) {
    // The borrowed pointer stays valid because `from` still holds the value; put then adds the new
    // dictionary's own reference.
    PyObject* v = PyDict_GetItemString(from, key);  // borrowed
    if (v == nullptr) internal_fault(fault);
    put(dict.get(), key, v);
  }
  return dict;
}

Ref envelope(PyObject* self, Mode mode) {
  // Computed once and shared by both dictionaries and by has_certificate below, so the three
  // cannot disagree within one envelope.
  const bool certified = has_certificate(self);
  Ref verification = verification_dict(self, certified);
  Ref status = certificate_status_dict(self, certified);
  Ref dict = check(PyDict_New());
  // Python dictionaries keep insertion order, and the documentation of to_dict promises this order
  // of keys, so new entries should not be slipped in between without changing that text.
  put(dict.get(), "kind", new_str("vortanix.derived_result").get());
  put(dict.get(), "schema_version", check(PyLong_FromLong(1)).get());
  put(dict.get(), "steps_schema_version", check(PyLong_FromLong(1)).get());
  put(dict.get(), "value",
      render_expr_checked(derived_pool_object(self), derived_record(self).value()).get());
  if (mode == Mode::full) {
    put(dict.get(), "verification", verification.get());
    put(dict.get(), "certificate_status", status.get());
  } else {
    put(dict.get(), "verification",
        reduced(verification.get(),
                {{"status", "verification always sets status"},
                 {"externally_verified", "verification always sets externally_verified"}})
            .get());
    put(dict.get(), "certificate_status",
        reduced(status.get(), {{"certifiable", "certificate_status always sets certifiable"},
                               {"reason", "certificate_status always sets reason"}})
            .get());
  }
  put(dict.get(), "steps",
      derived_steps_to_list(derived_texts(self).steps, mode == Mode::compact).get());
  put(dict.get(), "has_certificate", certified ? Py_True : Py_False);
  return dict;
}

Ref derived_to_dict(PyObject* self, std::string_view mode) {
  return envelope(self, parse_derived_mode(mode));
}

Ref derived_to_json(PyObject* self, std::string_view mode) {
  // The mode is parsed before the envelope is built, so a bad mode fails without any rendering or
  // certificate work.
  Ref dict = envelope(self, parse_derived_mode(mode));
  Ref json = check(PyImport_ImportModule("json"));
  Ref dumps = check(PyObject_GetAttrString(json.get(), "dumps"));
  return check(PyObject_CallFunctionObjArgs(dumps.get(), dict.get(), nullptr));
}

// ------------------------------------------------------------------ slots

Ref step_dict(const RenderedStep& s) {
  Ref dict = check(PyDict_New());
  Ref conditions = check(PyList_New(static_cast<Py_ssize_t>(s.side_conditions.size())));
  for (std::size_t i = 0; i < s.side_conditions.size(); ++i)
    PyList_SetItem(conditions.get(), static_cast<Py_ssize_t>(i),
                   new_str(s.side_conditions[i]).release());
  // The array owns a reference to each value until the function ends, and the dictionary adds its
  // own, so an early exit through the fault leaks nothing.
  const std::pair<const char*, Ref> items[] = {{"rule", new_str(s.rule)},
                                               {"before", new_str(s.before)},
                                               {"after", new_str(s.after)},
                                               {"side_conditions", conditions}};
  for (const auto& [key, value] : items) {
    if (PyDict_SetItemString(dict.get(), key, value.get()) != 0) {
      PyErr_Clear();
      internal_fault("DerivedResult.steps: a step dictionary could not be filled");
    }
  }
  return dict;
}

PyObject* get_value(PyObject* self, void*) {
  return guarded<PyObject*>(
      nullptr, [&] { return wrap_expr(as_derived(self)->pool, derived_record(self).value()); });
}

PyObject* get_derivation(PyObject* self, void*) {
  return guarded<PyObject*>(nullptr, [&] { return new_str(derived_texts(self).text).release(); });
}

PyObject* get_steps(PyObject* self, void*) {
  return guarded<PyObject*>(nullptr, [&] {
    // The list and its dictionaries are new on each access; changing them in Python does not touch
    // the cached texts.
    const auto& steps = derived_texts(self).steps;
    Ref list = check(PyList_New(static_cast<Py_ssize_t>(steps.size())));
    for (std::size_t i = 0; i < steps.size(); ++i)
      PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), step_dict(steps[i]).release());
    return list.release();
  });
}

PyObject* derived_repr(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] {
    Ref text = render_expr_checked(as_derived(self)->pool, derived_record(self).value());
    return PyUnicode_FromFormat("DerivedResult(value=%U)", text.get());
  });
}

int derived_bool(PyObject* self) {
  // CPython reads -1 from this slot as "an exception is set", 0 as false and 1 as true. Only a
  // value that is the number zero is false; no simplification is tried here.
  return guarded<int>(-1, [&] {
    return is_zero_number(pool_of(as_derived(self)->pool), derived_record(self).value()) ? 0 : 1;
  });
}

// Equal to a DerivedResult or an Expr with the same value in the same pool;
// any other operand is simply unequal.
PyObject* derived_richcompare(PyObject* self, PyObject* other, int op) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    // For <, <=, > and >= NotImplemented lets Python try the other operand and, failing that,
    // raise TypeError.
    if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
    if (!is_derived_result(self)) Py_RETURN_NOTIMPLEMENTED;
    const ExprId value = derived_record(self).value();
    bool eq = false;
    if (is_derived_result(other)) {
      // Ids have meaning only within one pool, so the pool objects must be identical before equal
      // ids count as equal values.
      eq = as_derived(other)->pool == as_derived(self)->pool &&
           derived_record(other).value() == value;
    } else if (is_expr(other)) {
      eq = expr_pool_object(other) == as_derived(self)->pool && expr_id(other) == value;
    }
    return PyBool_FromLong(op == Py_EQ ? eq : !eq);
  });
}

PyObject* get_certificate(PyObject* self, void*) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    // The text is generated again on each access; None covers both a missing derivation and a text
    // that accepted() turned down.
    auto text = derived_certificate_text(derived_record(self), pool_of(as_derived(self)->pool));
    if (!text) Py_RETURN_NONE;
    return new_str(*text).release();
  });
}

PyObject* get_verification(PyObject* self, void*) {
  return guarded<PyObject*>(
      nullptr, [&] { return verification_dict(self, has_certificate(self)).release(); });
}

PyObject* get_certificate_status(PyObject* self, void*) {
  return guarded<PyObject*>(
      nullptr, [&] { return certificate_status_dict(self, has_certificate(self)).release(); });
}

constexpr const char* kCertificateDoc =
    "Lean 4 proof certificate (``.lean`` source), when the derivation log is\n"
    "certifiable without ``sorry`` and without false unwrapped equalities.\n"
    "\n"
    "Returns ``None`` when the log is empty, records an integration (where\n"
    "``integrand = F`` would be false), the Tendsto emitter does not\n"
    "recognise the limit pattern, or the proof would require an admission\n"
    "(B3).";

constexpr const char* kVerificationDoc =
    "Machine-readable evidence metadata for this derived result.\n"
    "\n"
    "A new dict with the keys ``status`` (\"exactly_verified\", \"numerically_checked\",\n"
    "\"unverified\" or \"certificate_available\"), ``evidence``, ``externally_verified``\n"
    "(always False: a generated Lean text is not a claim that Lean checked it),\n"
    "``artifact_format`` (\"lean4\" when a certificate exists, else None),\n"
    "``side_conditions`` (the texts of every step's conditions) and ``method``.";

constexpr const char* kCertificateStatusDoc =
    "Why this result does (or does not) carry a Lean certificate.\n"
    "\n"
    "A new dict with the keys ``certifiable`` (bool), ``reason`` (\"emitted\" or one of\n"
    "the \"withheld_*\" reasons) and ``blocking_steps`` (for\n"
    "\"withheld_uncertifiable_step\": the steps without a Lean encoding, each with its\n"
    "``index``, ``rule``, ``before`` and ``after``).";

constexpr const char* kToDictDoc =
    "The versioned envelope of this result: kind, schema versions, value text,\n"
    "verification, certificate status, steps and has_certificate, in that order.\n"
    "mode=\"compact\" keeps only the verdicts and the rule names, for small outputs.";

constexpr const char* kToJsonDoc =
    "``json.dumps`` of ``to_dict(mode)``: the same envelope as JSON text.";

void derived_dealloc(PyObject* self) {
  // Ends the lifetimes begun in new_derived_result, in reverse order. The pool reference goes
  // after the record whose ids belong to it, and the memory is freed last, since the lines before
  // still read the struct.
  std::destroy_at(&as_derived(self)->texts);
  std::destroy_at(&as_derived(self)->record);
  Py_XDECREF(as_derived(self)->pool);
  free_instance(self);
}

TypeCell g_derived_type;
// Filled by make_derived_type and read by new_derived_result, which asks for the type first so
// that this is set.
allocfunc g_derived_alloc = nullptr;

// The null setter makes each attribute read-only: assigning to it from Python raises
// AttributeError.
PyGetSetDef get_def(const char* name, getter fn, const char* doc = nullptr) {
  return PyGetSetDef{name, fn, nullptr, doc, nullptr};
}

// Returns a new reference, or null with a Python error set, as new_derived_result expects when it
// throws ErrorSet. Objects cannot be made by calling the class, because tp_new is no_constructor.
PyObject* make_derived_type() {
  ClassSpec cls("DerivedResult", "", "", sizeof(DerivedObject));
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&derived_dealloc))
      .slot(Py_tp_new, reinterpret_cast<void*>(&no_constructor))
      .slot(Py_tp_repr, reinterpret_cast<void*>(&derived_repr))
      .slot(Py_tp_richcompare, reinterpret_cast<void*>(&derived_richcompare))
      .slot(Py_nb_bool, reinterpret_cast<void*>(&derived_bool));
  cls.getset({get_def("value", &get_value), get_def("derivation", &get_derivation),
              get_def("steps", &get_steps),
              get_def("certificate", &get_certificate, kCertificateDoc),
              get_def("verification", &get_verification, kVerificationDoc),
              get_def("certificate_status", &get_certificate_status, kCertificateStatusDoc)});
  cls.methods(
      {method<derived_to_dict>("DerivedResult", "to_dict($self, mode=\"full\")", kToDictDoc),
       method<derived_to_json>("DerivedResult", "to_json($self, mode=\"full\")", kToJsonDoc)});
  Ref type(cls.create());
  if (!type) return nullptr;
  // Both class attributes are 1, the same numbers that envelope writes as schema_version and
  // steps_schema_version; a change to one place needs the other.
  for (const char* name : {"SCHEMA_VERSION", "STEPS_SCHEMA_VERSION"}) {
    Ref one = check(PyLong_FromLong(1));
    if (PyObject_SetAttrString(type.get(), name, one.get()) != 0) return nullptr;
  }
  g_derived_alloc = reinterpret_cast<allocfunc>(
      PyType_GetSlot(reinterpret_cast<PyTypeObject*>(type.get()), Py_tp_alloc));
  return type.release();
}

const Registrar kDerivedClass{"DerivedResult", &derived_result_type};

// The value simplified once more, the old steps kept in front of one
// "context_simplify" step and the simplifier's own; the argument is unchanged.
Ref py_context_simplify(DerivedArg dr) {
  PyObject* pool_obj = derived_pool_object(dr.obj);
  const ExprPool& pool = pool_of(pool_obj);
  const DerivedRecord& old = derived_record(dr.obj);
  Derivation simplified = simplify::simplify(old.value(), pool);
  // Nothing to add when the id is the same: the result is a new object with a copy of the old
  // record, its log and contexts included.
  if (simplified.value == old.value()) return new_derived_result(pool_obj, old);
  Derivation d;
  d.value = simplified.value;
  // Room for the old steps, the one joining step and the simplifier's steps: with 3 old and 2 new
  // ones that is 3 + 1 + 2 = 6.
  d.steps.reserve(old.derivation.steps.size() + 1 + simplified.steps.size());
  d.steps = old.derivation.steps;
  d.steps.push_back(RewriteStep{{}, "context_simplify", old.value(), simplified.value});
  for (RewriteStep& s : simplified.steps) d.steps.push_back(std::move(s));
  // Carrying the variable over keeps the chain in the same certificate mode.
  DerivedRecord r = derived_from_core(std::move(d), old.variable);
  // derived_from_core leaves the contexts empty. Without this copy, a simplified integral or limit
  // would be treated as a plain step chain when its certificate and verification are worked out.
  r.contexts = old.contexts;
  return new_derived_result(pool_obj, std::move(r));
}

const Registrar kContextSimplify{function<py_context_simplify>(
    "_derived_result_context_simplify(dr)",
    "Post-process a `DerivedResult` with algebraic `simplify` when the Python-side context\n"
    "has simplification switched on; the Python layer calls it.\n"
    "\n"
    "Returns a new `DerivedResult` (the argument itself is unchanged); raises `TypeError`\n"
    "when `dr` is not a `DerivedResult`.\n"
    "\n"
    ">>> vx._derived_result_context_simplify(vx.diff(x**2, x)).value\n"
    "(x * 2)")};

}  // namespace

std::string render_expr_guarded(const ExprPool& pool, ExprId id) {
  // The depth is tested before plain_text is called, so an expression past the limit yields a
  // short placeholder that states its depth.
  if (auto ok = pool.check_depth(id); !ok)
    return fmt::format("<expression too deep to render: depth {}>", ok.error().depth);
  return plain_text(pool, id);
}

std::string render_side_condition_guarded(const ExprPool& pool, const SideCondition& c) {
  return side_condition_guarded(pool, c);
}

RenderedDerivation render_derivation(const ExprPool& pool, std::span<const RewriteStep> steps) {
  RenderedDerivation r;
  r.steps.reserve(steps.size());
  for (const RewriteStep& s : steps) {
    RenderedStep out{
        s.rule, render_expr_guarded(pool, s.before), render_expr_guarded(pool, s.after), {}};
    out.side_conditions.reserve(s.side_conditions.size());
    for (const SideCondition& c : s.side_conditions)
      out.side_conditions.push_back(side_condition_guarded(pool, c));
    r.steps.push_back(std::move(out));
  }
  // The individual steps are always rendered through the guard. Only the joined text has two
  // routes: the kernel's renderer when everything is within the limit, and the guarded copy of its
  // layout otherwise.
  r.text = any_too_deep(pool, steps) ? guarded_step_log(r.steps) : step_log_text(pool, steps);
  return r;
}

// Contexts stay empty here; a caller that knows of an integral, limit, sum or product must set
// them afterwards, as py_context_simplify does.
DerivedRecord derived_from_core(Derivation derivation, std::optional<ExprId> variable) {
  DerivedRecord r;
  r.derivation = std::move(derivation);
  r.variable = variable;
  return r;
}

std::optional<std::string> checked_limit_certificate(const DerivedRecord& r, const ExprPool& pool) {
  if (!r.contexts.limit) return std::nullopt;
  const auto [f, x, value] = *r.contexts.limit;
  return accepted(lean::limit_certificate(f, x, value, pool));
}

std::optional<std::string> checked_sum_certificate(const DerivedRecord& r, const ExprPool& pool) {
  if (!r.contexts.sum) return std::nullopt;
  const DerivedContexts::Sum& s = *r.contexts.sum;
  std::optional<lean::SumRange> range;
  // A sum with bounds passes its two ends on in stored order; one without bounds leaves the range
  // empty.
  if (s.range) range = lean::SumRange{(*s.range)[0], (*s.range)[1]};
  return accepted(lean::sum_certificate(s.summand, s.index, range,
                                        lean::SumResults{s.antidifference, s.closed_value}, pool));
}

std::optional<std::string> checked_product_certificate(const DerivedRecord& r,
                                                       const ExprPool& pool) {
  if (!r.contexts.product) return std::nullopt;
  const auto [term, k, lo, hi] = *r.contexts.product;
  return accepted(lean::factorial_product_certificate(term, k, lo, hi, pool));
}

std::optional<std::string> derived_certificate_text(const DerivedRecord& r, const ExprPool& pool) {
  const DerivedContexts& c = r.contexts;
  // The first context that is set decides, and there is no second try: if its certificate is
  // refused the answer is nullopt, even when the step log is not empty. A plain chain is used only
  // when no context is set and at least one step exists.
  if (c.derivative) return antiderivative_certificate(r, pool);
  if (c.definite_integral) {
    const auto [f, x, a, b] = *c.definite_integral;
    return accepted(lean::definite_integral_certificate(f, x, a, b, pool));
  }
  if (c.limit) return checked_limit_certificate(r, pool);
  if (c.sum) return checked_sum_certificate(r, pool);
  if (c.product) return checked_product_certificate(r, pool);
  if (r.derivation.steps.empty()) return std::nullopt;
  return accepted(
      lean::steps_to_lean(r.derivation, pool, certificate_mode(r), certificate_variable(r)));
}

std::string derived_lean_text(const DerivedRecord& r, const ExprPool& pool) {
  // to_lean writes the step chain of an empty log too; the getter refuses it.
  const DerivedContexts& c = r.contexts;
  // Differs from derived_certificate_text in one case only: no context and no steps. There the
  // certificate getter gives None, while this function still asks for the chain of the empty log.
  const bool by_context =
      c.derivative || c.definite_integral || c.limit || c.sum || c.product;
  std::optional<std::string> text =
      by_context || !r.derivation.steps.empty()
          ? derived_certificate_text(r, pool)
          : accepted(lean::steps_to_lean(r.derivation, pool, certificate_mode(r),
                                         certificate_variable(r)));
  // An empty string means that no certificate was accepted, since accepted() never lets an empty
  // text through.
  return text ? std::move(*text) : std::string();
}

PyObject* derived_result_type() { return g_derived_type.get(make_derived_type); }

bool is_derived_result(PyObject* o) { return g_derived_type.holds(o); }

PyObject* derived_pool_object(PyObject* o) { return as_derived(o)->pool; }

// The reference points into the object, so it is valid only while the caller keeps that object
// alive.
const DerivedRecord& derived_record(PyObject* o) { return *as_derived(o)->record; }

const RenderedDerivation& derived_texts(PyObject* o) {
  DerivedObject* d = as_derived(o);
  // Once set, the texts are not replaced before dealloc, so the returned reference lasts as long
  // as the object. If rendering throws, the pointer is still null and the next call tries again.
  if (!d->texts)  // under the interpreter lock: no other thread renders meanwhile
    d->texts = std::make_unique<const RenderedDerivation>(
        render_derivation(pool_of(d->pool), d->record->derivation.steps));
  return *d->texts;
}

Ref new_derived_result(PyObject* pool_obj, DerivedRecord record) {
  // The allocation that may throw is done before the Python object exists. After g_derived_alloc
  // succeeds, the remaining steps cannot fail, so dealloc never meets an object whose pointers
  // were not constructed.
  auto owned = std::make_unique<const DerivedRecord>(std::move(record));
  PyObject* type = derived_result_type();
  // ErrorSet carries no message of its own: the Python error was set by the call that returned
  // null.
  if (type == nullptr) throw ErrorSet{};
  Ref o(g_derived_alloc(reinterpret_cast<PyTypeObject*>(type), 0));
  if (!o) throw ErrorSet{};
  // The object's own reference, released in derived_dealloc; the caller keeps the one it had.
  Py_INCREF(pool_obj);
  as_derived(o.get())->pool = pool_obj;
  std::construct_at(&as_derived(o.get())->record, std::move(owned));
  std::construct_at(&as_derived(o.get())->texts);
  return o;
}

namespace kit {

Ref To<Derived>::convert(Derived&& d) {
  // A kernel result converted this way has no variable and no contexts, so its certificate, if
  // any, comes from the plain step chain in mode 0.
  return new_derived_result(d.pool_obj, derived_from_core(std::move(d.derivation), std::nullopt));
}

DerivedArg From<DerivedArg>::read(PyObject* o, std::string_view param, CallPools&) {
  if (!is_derived_result(o)) throw_conversion_error(param, o, "DerivedResult");
  // Wraps the caller's pointer without adding a reference; py_context_simplify relies on the
  // argument staying alive during the call.
  return DerivedArg{o};
}

}  // namespace kit

}  // namespace vortanix::py
