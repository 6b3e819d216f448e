/*
 * Infers sorts for the terms of queries and actions, then rebuilds the mapped program with those
 * sorts and with resolved call heads. Atoms and actions become constraints in a Problem, solve
 * repeats them over one Assignment until nothing changes, and the annotate functions read that
 * Assignment, so solving must come first. The basic constraints only give sorts to terms that have
 * none; a clash comes back as an error that converts to a TypeError. Call heads are worked out
 * again during annotation, from the sorts found, because an Assignment does not record which
 * overload held.
 */
#include "trellune/typecheck/constraint.hpp"

#include <fmt/format.h>

#include <optional>
#include <random>

#include "trellune/fresh.hpp"
#include "trellune/registry/type_info.hpp"
#include "trellune/sort/i64.hpp"
#include "trellune/typecheck/resolved_access.hpp"
#include "trellune/util/fault.hpp"

namespace trellune {

namespace detail = typecheck_detail;

// With this key two handles count as the same sort when their names match, even if they point to
// different objects. Comparing the handles themselves would be too strict: add_actions, for one,
// builds a new I64Sort for each extract.
EngineSymbol sort_name_key(const SortHandle& sort) { return sort->name(); }

// ------------------------------------------------------------- assignment

namespace {

// One generator per thread, so drawing a seed needs no lock and random_device is read just once
// per thread.
std::uint64_t next_seed() {
  thread_local std::mt19937_64 source{std::random_device{}()};
  return source();
}

}  // namespace

// Equal terms hash alike within one map because the seed is part of the hash object. A new
// assignment draws its own seed, so no result may depend on the order of its buckets.
std::size_t SeededTermHash::operator()(const AtomTerm& t) const noexcept {
  const std::uint64_t h = AtomTermHash{}(t);
  return static_cast<std::size_t>((h ^ seed) * 0x9E3779B97F4A7C15ull ^ (h >> 29));
}

Assignment::Assignment() : map_(SeededTermHash{next_seed()}) {}

// ------------------------------------------------------------ constraints

namespace {

std::string sort_debug(const SortHandle& s) { return s ? s->fmt() : "<none>"; }

class HasSort final : public Constraint {
 public:
  HasSort(AtomTerm t, SortHandle s) : term_(std::move(t)), sort_(std::move(s)) {}
  // Returns true only when it gave the term a sort, which is what makes solve run another pass. A
  // sort already present is compared by key and never replaced.
  std::expected<bool, ConstraintError> propagate(Assignment& a, const SortKey& key) const override {
    if (const SortHandle* have = a.get(term_)) {
      if (key(*have) == key(sort_)) return false;
      // The demanded sort goes first and the one already held second; to_type_error passes them on
      // in this order.
      return std::unexpected(ConstraintError(ConstraintError::SortConflict{term_, sort_, *have}));
    }
    a.insert(term_, sort_);
    return true;
  }
  std::string describe() const override {
    return to_debug_string(term_) + " = " + sort_debug(sort_);
  }

 private:
  AtomTerm term_;
  SortHandle sort_;
};

// Copies the sort from whichever side has one to the other. With neither side known it reports no
// change and waits: another constraint has to assign one side before this one can act.
class SameSort final : public Constraint {
 public:
  SameSort(AtomTerm a, AtomTerm b) : a_(std::move(a)), b_(std::move(b)) {}
  std::expected<bool, ConstraintError> propagate(Assignment& a, const SortKey& key) const override {
    const SortHandle* sa = a.get(a_);
    const SortHandle* sb = a.get(b_);
    if (sa && sb) {
      if (key(*sa) == key(*sb)) return false;
      return std::unexpected(ConstraintError(ConstraintError::SortConflict{a_, *sa, *sb}));
    }
    if (sa) {
      a.insert(b_, *sa);
      return true;
    }
    if (sb) {
      a.insert(a_, *sb);
      return true;
    }
    return false;
  }
  std::string describe() const override {
    return to_debug_string(a_) + " = " + to_debug_string(b_);
  }

 private:
  AtomTerm a_, b_;
};

std::string join_described(const Constraints& parts, std::string_view sep) {
  std::string out = "(";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i]->describe();
  }
  return out + ")";
}

// Applies its parts in order to the same assignment, so a sort found by one part is visible to the
// next. It holds only as a whole; with no parts it succeeds and changes nothing.
class AllOf final : public Constraint {
 public:
  explicit AllOf(Constraints parts) : parts_(std::move(parts)) {}
  std::expected<bool, ConstraintError> propagate(Assignment& a, const SortKey& key) const override {
    // Needed for undoing: if the first part assigns x and the second conflicts, x must lose its
    // sort again, or a failed overload would leave traces behind.
    const Assignment snapshot = a;
    bool changed = false;
    for (const auto& part : parts_) {
      auto r = part->propagate(a, key);
      if (!r) {
        a = snapshot;
        return r;
      }
      changed = changed || *r;
    }
    return changed;
  }
  std::string describe() const override { return join_described(parts_, " /\\ "); }

 private:
  Constraints parts_;
};

// Commits an alternative only when it is the only one that does not conflict. Take overloads over
// (i64, i64) and (String, String): with no argument known both fit, so nothing is assigned. Once
// another constraint makes the first argument i64, the String overload conflicts and the other one
// gives the second argument its sort.
class ExactlyOneOf final : public Constraint {
 public:
  explicit ExactlyOneOf(Constraints alts) : alts_(std::move(alts)) {}
  std::expected<bool, ConstraintError> propagate(Assignment& a, const SortKey& key) const override {
    // Each alternative is tried from the state in start, while kept holds the outcome of the first
    // one that fits.
    const Assignment start = a;
    Assignment kept = a;
    std::vector<ConstraintError> errors;
    bool succeeded = false;
    bool changed = false;
    for (const auto& alt : alts_) {
      auto r = alt->propagate(a, key);
      if (!r) {
        errors.push_back(std::move(r.error()));
        a = start;
        continue;
      }
      if (succeeded) {
        // Two alternatives fit: leave the choice to a later pass.
        a = start;
        return false;
      }
      succeeded = true;
      changed = *r;
      // The swap stores the outcome in kept and puts the starting state back into a for the next
      // alternative. If nothing changed, both already hold that state.
      if (*r) std::swap(a, kept);
    }
    // Reached with all alternatives in conflict, and also with an empty list. The errors are in
    // the order of the alternatives.
    if (!succeeded) {
      return std::unexpected(ConstraintError(ConstraintError::NoAlternative{std::move(errors)}));
    }
    a = std::move(kept);
    return changed;
  }
  std::string describe() const override { return join_described(alts_, " \\/ "); }

 private:
  Constraints alts_;
};

std::string reason_debug(const UnsatisfiableReason& r) {
  if (const auto* m = std::get_if<ArityMismatch>(&r)) {
    std::string args;
    for (std::size_t i = 0; i < m->atom.args.size(); ++i) {
      if (i) args += ", ";
      args += to_debug_string(m->atom.args[i]);
    }
    return fmt::format(
        "ArityMismatch {{ atom: GenericAtom {{ span: {}, head: \"{}\", args: [{}] }}, expected: {} "
        "}}",
        m->atom.span.to_string(), m->atom.head, args, m->expected);
  }
  // Only two kinds of reason are handled; a third would make this std::get throw, so it would need
  // its own branch above.
  const auto& f = std::get<FunctionMismatch>(r);
  auto list = [](const std::vector<SortHandle>& xs) {
    std::string out;
    for (std::size_t i = 0; i < xs.size(); ++i) out += (i ? ", " : "") + sort_debug(xs[i]);
    return out;
  };
  return fmt::format(
      "FunctionMismatch {{ expected_output: {}, expected_input: [{}], actual_output: {}, "
      "actual_input: [{}] }}",
      sort_debug(f.expected_output), list(f.expected_input), sort_debug(f.actual_output),
      list(f.actual_input));
}

// Fails whenever it is propagated and leaves the assignment alone. As a direct member of a Problem
// it ends solve with an error; inside exactly_one_of it merely rules out its own alternative,
// which is how an overload with the wrong number of terms drops out.
class Unsatisfiable final : public Constraint {
 public:
  explicit Unsatisfiable(const UnsatisfiableReason& r) : reason_(r) {}
  std::expected<bool, ConstraintError> propagate(Assignment&, const SortKey&) const override {
    return std::expected<bool, ConstraintError>(std::unexpect,
                                                ConstraintError::Unsatisfiable{reason_});
  }
  std::string describe() const override { return reason_debug(reason_); }

 private:
  UnsatisfiableReason reason_;
};

}  // namespace

ConstraintBox has_sort(AtomTerm term, SortHandle sort) {
  return std::make_unique<HasSort>(std::move(term), std::move(sort));
}
ConstraintBox same_sort(AtomTerm a, AtomTerm b) {
  return std::make_unique<SameSort>(std::move(a), std::move(b));
}
ConstraintBox all_of(Constraints parts) { return std::make_unique<AllOf>(std::move(parts)); }
ConstraintBox exactly_one_of(Constraints alternatives) {
  return std::make_unique<ExactlyOneOf>(std::move(alternatives));
}
ConstraintBox unsatisfiable(const UnsatisfiableReason& reason) {
  return std::make_unique<Unsatisfiable>(reason);
}

// ------------------------------------------------------- constraint sources

Constraints expand_type_constraint(const TypeConstraint& tc, const std::vector<AtomTerm>& args,
                                   const TypeInfo& info) {
  // Even a call without arguments has its result term, so args must hold at least one term.
  if (args.empty()) engine_fault("all arguments should have length > 0");
  // Positions come from the primitive's own constraint, so they are checked against this call
  // before indexing.
  auto at = [&](std::size_t i) -> const AtomTerm& {
    if (i >= args.size()) engine_fault("type constraint names a term beyond the call");
    return args[i];
  };
  // A function value's constraint reads the String literal naming its function.
  std::vector<const Literal*> literals;
  literals.reserve(args.size());
  // These pointers lead into args, so the list is usable only while args stays in place.
  for (const auto& a : args) literals.push_back(a.is_literal() ? &a.lit : nullptr);
  Constraints out;
  // Bound as non-const so that the visitor can move the sort handles out of the temporary vector.
  for (auto& elem : tc.constraints_for_call(literals, info)) {
    std::visit(
        [&](auto& c) {
          using T = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<T, TermSortIs>) {
            out.push_back(has_sort(at(c.term), std::move(c.sort)));
          } else if constexpr (std::is_same_v<T, TermSortsEqual>) {
            out.push_back(same_sort(at(c.first), at(c.second)));
          } else if constexpr (std::is_same_v<T, CallArityMismatch>) {
            // The atom carries all terms including the result, and the expected count includes the
            // result as well.
            out.push_back(unsatisfiable(ArityMismatch{{tc.span(), tc.name(), args}, c.expected}));
          } else {
            out.push_back(unsatisfiable(
                FunctionMismatch{std::move(c.expected_output), std::move(c.expected_input),
                                 std::move(c.actual_output), std::move(c.actual_input)}));
          }
        },
        elem);
  }
  return out;
}

// Builds one alternative for each meaning of the head: first the function of that name, then the
// primitives registered under it. The last element of args must be the term for the result.
std::expected<Constraints, TypeError> call_constraints(EngineSymbol head,
                                                       const std::vector<AtomTerm>& args,
                                                       const Span& span, const TypeInfo& info) {
  std::vector<Constraints> alternatives;
  if (const FuncType* ft = info.func_type(head)) {
    Constraints alt;
    // Inputs plus one result: a function of two inputs needs three terms.
    if (args.size() == ft->input.size() + 1) {
      for (std::size_t i = 0; i < ft->input.size(); ++i)
        alt.push_back(has_sort(args[i], ft->input[i]));
      alt.push_back(has_sort(args.back(), ft->output));
    } else {
      alt.push_back(unsatisfiable(ArityMismatch{{span, head, args}, ft->input.size() + 1}));
    }
    alternatives.push_back(std::move(alt));
  }
  if (const auto* prims = info.primitives(head)) {
    for (const auto& prim : *prims) {
      const TypeConstraintBox tc = prim->get_type_constraints(span);
      alternatives.push_back(expand_type_constraint(*tc, args, info));
    }
  }
  // Empty only if the name is neither a function nor a primitive. A known head called with the
  // wrong number of terms has an unsatisfiable alternative instead, and fails later, in solve.
  if (alternatives.empty()) {
    return std::unexpected(TypeError(TypeError::UnboundFunction{head, span}));
  }
  // A lone meaning is returned as separate constraints. Each can then assign sorts on its own, and
  // a conflict is reported directly instead of being wrapped in NoAlternative.
  if (alternatives.size() == 1) return std::move(alternatives.front());
  Constraints alts;
  // An overload has to fit as a whole, so its constraints are bundled before the overloads
  // compete.
  for (auto& alt : alternatives) alts.push_back(all_of(std::move(alt)));
  Constraints out;
  out.push_back(exactly_one_of(std::move(alts)));
  return out;
}

// Gives null for an ordinary variable, whose sort has to come from other constraints, so callers
// must test the result.
ConstraintBox literal_or_global_constraint(const AtomTerm& term, const TypeInfo& info) {
  if (term.is_literal()) return has_sort(term, literal_output_sort(term.lit));
  if (term.is_global()) {
    SortHandle sort = info.global_type(term.var);
    if (!sort) engine_fault("All global variables should be bound before type checking");
    return has_sort(term, std::move(sort));
  }
  return nullptr;
}

namespace {

void append_literal_or_global(Constraints& out, const AtomTerm& term, const TypeInfo& info) {
  if (auto c = literal_or_global_constraint(term, info)) out.push_back(std::move(c));
}

void append_all(Constraints& out, Constraints more) {
  for (auto& c : more) out.push_back(std::move(c));
}

}  // namespace

std::expected<Constraints, TypeError> atom_constraints(const Atom& atom, const TypeInfo& info) {
  Constraints out;
  if (atom.head.is_eq) {
    if (atom.args.size() != 2) engine_fault("assertion failed: an equality atom has two arguments");
    append_literal_or_global(out, atom.args[0], info);
    append_literal_or_global(out, atom.args[1], info);
    out.push_back(same_sort(atom.args[0], atom.args[1]));
    return out;
  }
  // Built first, so an unknown head is returned as a type error before the sorts of the arguments
  // are looked up.
  auto call = call_constraints(atom.head.name, atom.args, atom.span, info);
  if (!call) return std::unexpected(std::move(call.error()));
  // Literals and globals go ahead of the call, so their sorts are assigned by the time the call's
  // constraints run. A String literal passed for an i64 input is then reported with i64 as the
  // demanded sort and String as the one held.
  for (const auto& arg : atom.args) append_literal_or_global(out, arg, info);
  append_all(out, std::move(*call));
  return out;
}

std::expected<Constraints, TypeError> query_constraints(const std::vector<Atom>& atoms,
                                                        const TypeInfo& info) {
  Constraints out;
  for (const auto& atom : atoms) {
    auto cs = atom_constraints(atom, info);
    if (!cs) return std::unexpected(std::move(cs.error()));
    append_all(out, std::move(*cs));
  }
  return out;
}

// ----------------------------------------------------------------- problem

std::expected<void, TypeError> Problem::add_query(const Query& query, const TypeInfo& info) {
  // Nothing is added to the problem unless all atoms of the query yield constraints.
  auto cs = query_constraints(query.atoms, info);
  if (!cs) return std::unexpected(std::move(cs.error()));
  append_all(constraints, std::move(*cs));
  // Puts the terms of the query, results included, under the final check in solve that each has
  // received a sort.
  for (const auto& atom : query.atoms)
    for (const auto& arg : atom.args) range.insert(arg);
  return {};
}

// Only the variables bound by the two let forms join range; terms that an action merely uses are
// not added. On an error the constraints of the actions before it remain in the problem.
std::expected<void, TypeError> Problem::add_actions(const std::vector<CoreAction>& actions,
                                                    const TypeInfo& info, SymbolGen& gen) {
  using CA = CoreAction;
  for (const auto& action : actions) {
    Constraints cs;
    // Stays empty for actions that contain no call, so the shared tail below can append it in all
    // cases.
    std::expected<Constraints, TypeError> call = Constraints{};
    if (const auto* let = action.as<CA::Let>()) {
      for (const auto& arg : let->args) append_literal_or_global(cs, arg, info);
      auto terms = let->args;
      // The bound variable takes the place of the call's result term, so it receives the output
      // sort of the head.
      terms.push_back(AtomTerm::make_var(let->span, let->var));
      call = call_constraints(let->head, terms, let->span, info);
      range.insert(AtomTerm::make_var(let->span, let->var));
    } else if (const auto* lat = action.as<CA::LetAtomTerm>()) {
      append_literal_or_global(cs, lat->term, info);
      cs.push_back(same_sort(AtomTerm::make_var(lat->span, lat->var), lat->term));
      range.insert(AtomTerm::make_var(lat->span, lat->var));
    } else if (const auto* ex = action.as<CA::Extract>()) {
      append_literal_or_global(cs, ex->term, info);
      append_literal_or_global(cs, ex->variants, info);
      // The second operand must be i64. The first may have any sort and gets a constraint here
      // only if it is a literal or a global.
      cs.push_back(has_sort(ex->variants, std::make_shared<const I64Sort>()));
    } else if (const auto* set = action.as<CA::Set>()) {
      for (const auto& arg : set->args) append_literal_or_global(cs, arg, info);
      append_literal_or_global(cs, set->value, info);
      auto terms = set->args;
      terms.push_back(set->value);
      call = call_constraints(set->head, terms, set->span, info);
    } else if (const auto* change = action.as<CA::Change>()) {
      // A change names no result, yet call_constraints expects one as the last term. A fresh
      // variable fills the place: two arguments become three terms, which fits a function of two
      // inputs. It is kept out of range.
      const AtomTerm fresh = AtomTerm::make_var(change->span, gen.fresh(change->head));
      for (const auto& arg : change->args) append_literal_or_global(cs, arg, info);
      auto terms = change->args;
      terms.push_back(fresh);
      call = call_constraints(change->head, terms, change->span, info);
    } else if (const auto* u = action.as<CA::Union>()) {
      append_literal_or_global(cs, u->lhs, info);
      append_literal_or_global(cs, u->rhs, info);
      cs.push_back(same_sort(u->lhs, u->rhs));
    }
    if (!call) return std::unexpected(std::move(call.error()));
    append_all(constraints, std::move(cs));
    append_all(constraints, std::move(*call));
  }
  return {};
}

std::expected<void, TypeError> Problem::add_rule(const Query& query,
                                                 const std::vector<CoreAction>& actions,
                                                 const TypeInfo& info, SymbolGen& gen) {
  // A bad query is returned before any constraint is built for the actions.
  auto q = add_query(query, info);
  if (!q) return q;
  return add_actions(actions, info, gen);
}

// Pins a variable whose sort is known beforehand. If other constraints demand a different sort,
// solve reports a conflict.
void Problem::add_binding(EngineSymbol name, const Span& span, SortHandle sort) {
  constraints.push_back(has_sort(AtomTerm::make_var(span, name), std::move(sort)));
  range.insert(AtomTerm::make_var(span, name));
}

// Runs whole passes until one assigns nothing. This ends because a pass counts as changed only if
// a term without a sort received one. Example: with a = b followed by b = i64, the first pass can
// only assign b, the second gives a its sort, and the third finds nothing to do.
std::expected<Assignment, ConstraintError> Problem::solve(const SortKey& key) const {
  Assignment a;
  for (bool changed = true; changed;) {
    changed = false;
    for (const auto& c : constraints) {
      auto r = c->propagate(a, key);
      if (!r) return std::unexpected(std::move(r.error()));
      changed = changed || *r;
    }
  }
  // Catches terms that no constraint could decide, for instance an argument whose call still has
  // two fitting overloads.
  for (const auto& term : range) {
    if (a.get(term) == nullptr) {
      return std::unexpected(ConstraintError(ConstraintError::UnassignedTerm{term}));
    }
  }
  return a;
}

std::string Problem::to_debug_string() const {
  std::string out = "Problem { constraints: [";
  for (std::size_t i = 0; i < constraints.size(); ++i) {
    if (i) out += ", ";
    out += fmt::format("\"{}\"", constraints[i]->describe());
  }
  out += "], range: {";
  std::size_t i = 0;
  // Qualified because the member function of the same name hides the free one here.
  for (const auto& t : range) out += (i++ ? ", " : "") + trellune::to_debug_string(t);
  return out + "} }";
}

// ------------------------------------------------------------ conversion

TypeError ConstraintError::to_type_error() const {
  return std::visit(
      [](const auto& e) -> TypeError {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, SortConflict>) {
          return TypeError::Mismatch{atom_term_to_expr(e.term), e.first, e.second};
        } else if constexpr (std::is_same_v<T, UnassignedTerm>) {
          return TypeError::InferenceFailure{atom_term_to_expr(e.term)};
        } else if constexpr (std::is_same_v<T, NoAlternative>) {
          std::vector<TypeError> errors;
          errors.reserve(e.errors.size());
          // Alternatives can fail with nested errors, so each inner error goes through this same
          // conversion.
          for (const auto& inner : e.errors) errors.push_back(inner.to_type_error());
          return TypeError::AllAlternativeFailed{std::move(errors)};
        } else {
          if (const auto* m = std::get_if<ArityMismatch>(&e.reason)) {
            // The expected count includes the result term, while the type error counts arguments
            // only: 3 expected terms are reported as 2.
            return TypeError::Arity{atom_to_call_expr(m->atom), m->expected - 1};
          }
          const auto& f = std::get<FunctionMismatch>(e.reason);
          return TypeError::FunctionTypeMismatch{f.expected_output, f.expected_input,
                                                 f.actual_output, f.actual_input};
        }
      },
      node);
}

// ---------------------------------------------------------- resolution

bool prim_accepts_sorts(const Prim& prim, const std::vector<SortHandle>& sorts,
                        const TypeInfo& info) {
  // An empty list would be an engine fault in expand_type_constraint. Answering false here also
  // lets call_head_candidates take the last sort without a test of its own.
  if (sorts.empty()) return false;
  static const Span placeholder = Span::code("<accepts_sorts>", 0, 0);
  // Poses a small problem of its own: one variable per position, pinned to the given sort,
  // together with the primitive's constraints. If the two arguments must agree and the result is
  // Unit, then (i64, i64, Unit) solves while (i64, String, Unit) conflicts.
  Problem problem;
  std::vector<AtomTerm> terms;
  terms.reserve(sorts.size());
  for (std::size_t i = 0; i < sorts.size(); ++i) {
    terms.push_back(AtomTerm::make_var(placeholder, EngineSymbol(fmt::format("__arg{}", i))));
    problem.constraints.push_back(has_sort(terms.back(), sorts[i]));
  }
  const TypeConstraintBox tc = prim->get_type_constraints(placeholder);
  // The terms are all variables, so a constraint that reads literals receives null for each of
  // them.
  append_all(problem.constraints, expand_type_constraint(*tc, terms, info));
  // No conflict means accepted. The range stays empty, since each variable already has a pinned
  // sort.
  return problem.solve(sort_name_key).has_value();
}

namespace {

bool same_sort_names(const std::vector<SortHandle>& a, const std::vector<SortHandle>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i]->name() != b[i]->name()) return false;
  return true;
}

}  // namespace

// Here sorts is a full signature, arguments followed by the result. The result is matched too, so
// overloads that differ only in their result are told apart.
std::vector<ResolvedCall> call_head_candidates(EngineSymbol name,
                                               const std::vector<SortHandle>& sorts,
                                               const TypeInfo& info) {
  std::vector<ResolvedCall> candidates;
  if (const FuncType* ft = info.func_type(name)) {
    auto sig = ft->input;
    sig.push_back(ft->output);
    if (same_sort_names(sig, sorts)) candidates.push_back(detail::make_func_call(*ft));
  }
  if (const auto* prims = info.primitives(name)) {
    for (const auto& prim : *prims) {
      if (!prim_accepts_sorts(prim, sorts, info)) continue;
      // Splits off the result sort; sorts has at least one element here because prim_accepts_sorts
      // returned true.
      std::vector<SortHandle> input(sorts.begin(), sorts.end() - 1);
      candidates.push_back(detail::make_prim_call(prim, std::move(input), sorts.back()));
    }
  }
  return candidates;
}

ResolvedCall resolve_call_head(EngineSymbol name, const std::vector<SortHandle>& sorts,
                               const TypeInfo& info) {
  auto candidates = call_head_candidates(name, sorts, info);
  // Having no candidate ends here as well as having several. Callers must already know that the
  // sorts select one head; resolve_for_annotation returns the same cases as type errors.
  if (candidates.size() != 1) engine_fault(fmt::format("Ambiguous resolution for {}", name));
  return std::move(candidates.front());
}

// ------------------------------------------------------------ annotation

namespace {

const Span& placeholder_span() {
  static const Span span;
  return span;
}

SortHandle assigned(const Assignment& a, EngineSymbol var) {
  // The lookup uses a placeholder span, so it relies on spans playing no part in the identity of
  // an atom term.
  const SortHandle* s = a.get(AtomTerm::make_var(placeholder_span(), var));
  // By this time solve must have given the variable a sort, so a missing one is an engine fault
  // and not a type error.
  if (s == nullptr) engine_fault("All variables should be assigned before annotation");
  return *s;
}

std::vector<SortHandle> sorts_of(const std::vector<ResolvedExpr>& es) {
  std::vector<SortHandle> out;
  out.reserve(es.size());
  for (const auto& e : es) out.push_back(output_sort(e));
  return out;
}

// A mapped call as the user wrote it, one level deep: inner calls show as
// the variables that hold their values.
SurfaceExpr call_as_written(const Span& span, EngineSymbol head,
                            const std::vector<MappedExpr>& args) {
  std::vector<SurfaceExpr> out;
  out.reserve(args.size());
  for (const auto& arg : args) {
    if (const auto* lit = arg.as_lit()) {
      out.push_back(SurfaceExpr::lit(lit->span, lit->value));
    } else if (const auto* var = arg.as_var()) {
      out.push_back(SurfaceExpr::var(var->span, var->var));
    } else {
      const auto& call = *arg.as_call();
      out.push_back(SurfaceExpr::var(call.span, call.head.var));
    }
  }
  return SurfaceExpr::call(span, head, std::move(out));
}

// The one head these sorts select. No candidate is an unknown function;
// several (overloads that accept the same sorts, which only sorts registered
// from outside can bring about) leave the call's meaning undetermined.
std::expected<ResolvedCall, TypeError> resolve_for_annotation(const Span& span, EngineSymbol head,
                                                              const std::vector<MappedExpr>& args,
                                                              const std::vector<SortHandle>& sorts,
                                                              const TypeInfo& info) {
  auto candidates = call_head_candidates(head, sorts, info);
  if (candidates.size() == 1) return std::move(candidates.front());
  if (candidates.empty()) return std::unexpected(TypeError(TypeError::UnboundFunction{head, span}));
  return std::unexpected(TypeError(TypeError::InferenceFailure{call_as_written(span, head, args)}));
}

// Annotation of expressions; the first failure is kept in `error` and the
// rest of the expression is then skipped. Frames stay small: nesting can be
// as deep as the reader allows.
struct Annotator {
  const Assignment& a;
  const TypeInfo& info;
  std::optional<TypeError> error;

  // Once error is set, the returned expression is only a filler, so callers must test error before
  // using it.
  ResolvedExpr expr(const MappedExpr& e);
  std::vector<ResolvedExpr> list(const std::vector<MappedExpr>& es);
};

// Kept out of line so that its locals take no stack space in the recursion of Annotator::expr.
[[gnu::noinline]] ResolvedExpr annotate_leaf(const Assignment& a, const MappedExpr& e,
                                             const TypeInfo& info) {
  if (const auto* lit = e.as_lit()) return ResolvedExpr::lit(lit->span, lit->value);
  const auto* var = e.as_var();
  // The registry is asked first: a name registered as a global is marked as one and takes its
  // registered sort, without a look at the assignment.
  if (SortHandle g = info.global_type(var->var)) {
    return ResolvedExpr::var(var->span, detail::make_var(var->var, std::move(g), true));
  }
  return ResolvedExpr::var(var->span, detail::make_var(var->var, assigned(a, var->var), false));
}

// Picks the head after the arguments are resolved. Their output sorts, followed by the sort of the
// variable that holds this call's value, form the signature: an i64 and a String argument with a
// Unit result give (i64, String, Unit).
[[gnu::noinline]] ResolvedExpr annotate_call(Annotator& an, const MappedExpr::Call& call,
                                             std::vector<ResolvedExpr> args) {
  auto sorts = sorts_of(args);
  sorts.push_back(assigned(an.a, call.head.var));
  auto head = resolve_for_annotation(call.span, call.head.head, call.args, sorts, an.info);
  if (!head) {
    an.error = std::move(head.error());
    // Some expression has to be returned; this one is a filler to be dropped, as error is now set.
    return ResolvedExpr::lit(call.span, Literal::Unit());
  }
  return ResolvedExpr::call(call.span, std::move(*head), std::move(args));
}

// Wrapped so that the code of reserve is not inlined into the recursive function, where it could
// enlarge each frame.
[[gnu::noinline]] void reserve_args(std::vector<ResolvedExpr>& args, std::size_t n) {
  args.reserve(n);
}

ResolvedExpr Annotator::expr(const MappedExpr& e) {
  const auto* call = e.as_call();
  if (call == nullptr) return annotate_leaf(a, e, info);
  std::vector<ResolvedExpr> args;
  reserve_args(args, call->args.size());
  for (const auto& arg : call->args) {
    args.push_back(expr(arg));
    // Leaves at once, because annotating further arguments could overwrite the first error with a
    // later one.
    if (error) return std::move(args.back());
  }
  return annotate_call(*this, *call, std::move(args));
}

std::vector<ResolvedExpr> Annotator::list(const std::vector<MappedExpr>& es) {
  std::vector<ResolvedExpr> out;
  out.reserve(es.size());
  for (const auto& e : es) {
    out.push_back(expr(e));
    // From here the list is shorter than es, so the two may be matched by position only when error
    // is empty.
    if (error) break;
  }
  return out;
}

ResolvedFact fact_with(Annotator& an, const MappedFact& f) {
  if (const auto* eq = f.as_eq()) {
    auto lhs = an.expr(eq->lhs);
    // After a failure on the left, a copy of it fills the right side. Annotating the right side as
    // well could replace the first error.
    auto rhs = an.error ? lhs : an.expr(eq->rhs);
    return ResolvedFact(ResolvedFact::Eq{eq->span, std::move(lhs), std::move(rhs)});
  }
  return ResolvedFact(ResolvedFact::Fact{an.expr(f.as_fact()->expr)});
}

// Exchanges the value for the stored error if there is one, so filler expressions do not leave the
// annotate functions that end with it.
template <class T>
std::expected<T, TypeError> checked(Annotator& an, T value) {
  if (an.error) return std::unexpected(std::move(*an.error));
  return value;
}

}  // namespace

std::expected<ResolvedExpr, TypeError> annotate_expr(const Assignment& a, const MappedExpr& e,
                                                     const TypeInfo& info) {
  Annotator an{a, info, std::nullopt};
  auto out = an.expr(e);
  return checked(an, std::move(out));
}

std::expected<ResolvedFact, TypeError> annotate_fact(const Assignment& a, const MappedFact& f,
                                                     const TypeInfo& info) {
  Annotator an{a, info, std::nullopt};
  auto out = fact_with(an, f);
  return checked(an, std::move(out));
}

std::expected<std::vector<ResolvedFact>, TypeError> annotate_facts(
    const Assignment& a, const std::vector<MappedFact>& fs, const TypeInfo& info) {
  // One Annotator serves the whole list, so an error in one fact is seen by the loop and ends it.
  Annotator an{a, info, std::nullopt};
  std::vector<ResolvedFact> out;
  out.reserve(fs.size());
  for (const auto& f : fs) {
    out.push_back(fact_with(an, f));
    if (an.error) break;
  }
  return checked(an, std::move(out));
}

namespace {

// Failure shows in two ways. Set and change return an error directly, while kinds such as let or
// union may return an action built from fillers with an.error set, so the caller has to look at
// both.
std::expected<ResolvedAction, TypeError> action_with(Annotator& an, const MappedAction& act) {
  using MA = MappedAction;
  using RA = ResolvedAction;
  const Assignment& a = an.a;
  const TypeInfo& info = an.info;
  if (const auto* let = act.as<MA::LetAction>()) {
    // The sort comes from the assignment and not from the annotated expression, and the variable
    // is marked as not global.
    auto var = detail::make_var(let->var, assigned(a, let->var), false);
    return RA(RA::LetAction{let->span, std::move(var), an.expr(let->expr)});
  }
  if (const auto* set = act.as<MA::SetAction>()) {
    auto args = an.list(set->args);
    // Tested before any sorts are read, since the Unit sort of a filler could lead to the wrong
    // head or a misleading second error.
    if (an.error) return std::unexpected(std::move(*an.error));
    auto value = an.expr(set->value);
    if (an.error) return std::unexpected(std::move(*an.error));
    auto sorts = sorts_of(args);
    // The value stands in the result position, so its sort takes part in choosing the head.
    sorts.push_back(output_sort(value));
    auto head = resolve_for_annotation(set->span, set->head.head, set->args, sorts, info);
    // Only a function can be set. A primitive that fits these sorts is refused and reported in the
    // same way as an unknown name.
    if (head && !head->is_func()) {
      head = std::unexpected(TypeError(TypeError::UnboundFunction{set->head.head, set->span}));
    }
    if (!head) return std::unexpected(std::move(head.error()));
    return RA(RA::SetAction{set->span, std::move(*head), std::move(args), std::move(value)});
  }
  if (const auto* change = act.as<MA::ChangeAction>()) {
    auto args = an.list(change->args);
    if (an.error) return std::unexpected(std::move(*an.error));
    // A change has no value and so no full signature for call_head_candidates to match. The
    // function is looked up by name and only its inputs are compared, by number and by sort name.
    const FuncType* ft = info.func_type(change->head.head);
    if (ft == nullptr || ft->input.size() != args.size() ||
        !same_sort_names(ft->input, sorts_of(args))) {
      return std::unexpected(
          TypeError(TypeError::UnboundFunction{change->head.head, change->span}));
    }
    return RA(
        RA::ChangeAction{change->span, change->kind, detail::make_func_call(*ft), std::move(args)});
  }
  if (const auto* u = act.as<MA::UnionAction>()) {
    auto lhs = an.expr(u->lhs);
    auto rhs = an.error ? lhs : an.expr(u->rhs);
    return RA(RA::UnionAction{u->span, std::move(lhs), std::move(rhs)});
  }
  if (const auto* x = act.as<MA::ExtractAction>()) {
    auto e = an.expr(x->expr);
    // As with union, a copy of the failed first operand stands in for the second, so that the
    // first error is kept.
    auto n = an.error ? e : an.expr(x->variants);
    return RA(RA::ExtractAction{x->span, std::move(e), std::move(n)});
  }
  if (const auto* p = act.as<MA::PanicAction>()) return RA(RA::PanicAction{p->span, p->message});
  // The one kind left after the tests above. The pointer is not tested, so a new kind of action
  // needs its own branch before this line.
  const auto& ea = *act.as<MA::ExprAction>();
  return RA(RA::ExprAction{ea.span, an.expr(ea.expr)});
}

}  // namespace

std::expected<ResolvedAction, TypeError> annotate_action(const Assignment& a,
                                                         const MappedAction& act,
                                                         const TypeInfo& info) {
  // Each action gets its own Annotator, so an error moved out for one action cannot be mistaken
  // for a failure of the next.
  Annotator an{a, info, std::nullopt};
  auto out = action_with(an, act);
  // An error already handed out in `out` has been moved from `an.error`.
  if (out && an.error) return std::unexpected(std::move(*an.error));
  return out;
}

std::expected<std::vector<ResolvedAction>, TypeError> annotate_actions(
    const Assignment& a, const std::vector<MappedAction>& acts, const TypeInfo& info) {
  std::vector<ResolvedAction> out;
  out.reserve(acts.size());
  for (const auto& act : acts) {
    auto r = annotate_action(a, act, info);
    // The first failing action decides the result, and the actions annotated before it are
    // dropped.
    if (!r) return std::unexpected(std::move(r.error()));
    out.push_back(std::move(*r));
  }
  return out;
}

}  // namespace trellune
