#pragma once
// Sort inference by constraints over the untyped core form: every term of a
// query or action list must end with a sort; sorts are compared by a key
// (the sort's name), so a fresh sort object matches the registered one.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "trellune/ast/resolved.hpp"
#include "trellune/sort/primitive.hpp"
#include "trellune/sort/sort.hpp"
#include "trellune/typecheck/core.hpp"
#include "trellune/typecheck/type_error.hpp"
#include "trellune/util/ordered_map.hpp"
#include "trellune/util/persistent_map.hpp"

namespace trellune {

class TypeInfo;
class SymbolGen;

using SortKey = std::function<EngineSymbol(const SortHandle&)>;
// The key every caller uses: the sort's name.
EngineSymbol sort_name_key(const SortHandle& sort);

// Hash of a term under a per-assignment random key.
struct SeededTermHash {
  std::uint64_t seed = 0;
  std::size_t operator()(const AtomTerm& t) const noexcept;
};

// A sort per term. Copies are O(1) and share structure; entries are only
// added, so going back means keeping an earlier copy.
class Assignment {
 public:
  Assignment();  // empty, with a fresh random key
  const SortHandle* get(const AtomTerm& t) const { return map_.find(t); }
  void insert(AtomTerm t, SortHandle s) { map_.insert(std::move(t), std::move(s)); }
  std::size_t size() const { return map_.size(); }

 private:
  PersistentMap<AtomTerm, SortHandle, SeededTermHash> map_;
};

// ------------------------------------------------------------------- errors

struct ArityMismatch {
  // Head: the called name; args: the call's terms, the result last.
  GenericAtom<EngineSymbol, EngineSymbol> atom;
  std::size_t expected = 0;  // terms, the result included
};

struct FunctionMismatch {
  SortHandle expected_output;
  std::vector<SortHandle> expected_input;
  SortHandle actual_output;
  std::vector<SortHandle> actual_input;
};

using UnsatisfiableReason = std::variant<ArityMismatch, FunctionMismatch>;

struct ConstraintError {
  struct SortConflict {
    AtomTerm term;
    SortHandle first;
    SortHandle second;
  };
  struct UnassignedTerm {
    AtomTerm term;
  };
  struct NoAlternative {
    std::vector<ConstraintError> errors;
  };
  struct Unsatisfiable {
    UnsatisfiableReason reason;
  };
  using Node = std::variant<SortConflict, UnassignedTerm, NoAlternative, Unsatisfiable>;
  Node node;

  template <class T>
  requires std::is_constructible_v<Node, T&&> &&
      (!std::is_same_v<std::remove_cvref_t<T>, ConstraintError>)ConstraintError(T&& x)
      : node(std::forward<T>(x)) {}

  template <class T>
  const T* as() const {
    return std::get_if<T>(&node);
  }

  TypeError to_type_error() const;
};

// -------------------------------------------------------------- constraints

class Constraint {
 public:
  virtual ~Constraint() = default;
  // May add entries; reports whether it did.
  virtual std::expected<bool, ConstraintError> propagate(Assignment& a,
                                                         const SortKey& key) const = 0;
  virtual std::string describe() const = 0;
};

using ConstraintBox = std::unique_ptr<Constraint>;
using Constraints = std::vector<ConstraintBox>;

ConstraintBox has_sort(AtomTerm term, SortHandle sort);
ConstraintBox same_sort(AtomTerm a, AtomTerm b);
ConstraintBox all_of(Constraints parts);
ConstraintBox exactly_one_of(Constraints alternatives);
ConstraintBox unsatisfiable(const UnsatisfiableReason& reason);

// A primitive's constraint for one call, over the call's terms (result last).
Constraints expand_type_constraint(const TypeConstraint& tc, const std::vector<AtomTerm>& args,
                                   const TypeInfo& info);

// The alternatives of a call: the declared function first, then each
// primitive overload in registration order.
std::expected<Constraints, TypeError> call_constraints(EngineSymbol head,
                                                       const std::vector<AtomTerm>& args,
                                                       const Span& span, const TypeInfo& info);
std::expected<Constraints, TypeError> atom_constraints(const Atom& atom, const TypeInfo& info);
std::expected<Constraints, TypeError> query_constraints(const std::vector<Atom>& atoms,
                                                        const TypeInfo& info);
// The sort a literal or a global has on its own; nothing for a variable.
ConstraintBox literal_or_global_constraint(const AtomTerm& term, const TypeInfo& info);

struct Problem {
  Constraints constraints;
  OrderedSet<AtomTerm, AtomTermHash> range;  // terms that must end with a sort

  std::expected<void, TypeError> add_query(const Query& query, const TypeInfo& info);
  std::expected<void, TypeError> add_actions(const std::vector<CoreAction>& actions,
                                             const TypeInfo& info, SymbolGen& gen);
  std::expected<void, TypeError> add_rule(const Query& query,
                                          const std::vector<CoreAction>& actions,
                                          const TypeInfo& info, SymbolGen& gen);
  void add_binding(EngineSymbol name, const Span& span, SortHandle sort);

  // Propagates to a fixpoint, then demands a sort for every range term.
  std::expected<Assignment, ConstraintError> solve(const SortKey& key) const;

  std::string to_debug_string() const;
};

// ---------------------------------------------------------------- annotation

// The heads a call of `name` with these sorts (arguments, then result) can
// stand for: the declared function, then each accepting primitive overload.
std::vector<ResolvedCall> call_head_candidates(EngineSymbol name,
                                               const std::vector<SortHandle>& sorts,
                                               const TypeInfo& info);
// The one candidate; anything else is an engine fault "Ambiguous resolution
// for <name>". Annotation does not fault: it reports no candidate as
// UnboundFunction and several as InferenceFailure of the call.
ResolvedCall resolve_call_head(EngineSymbol name, const std::vector<SortHandle>& sorts,
                               const TypeInfo& info);
// Whether the primitive's constraint holds for these sorts (arguments, then result).
bool prim_accepts_sorts(const Prim& prim, const std::vector<SortHandle>& sorts,
                        const TypeInfo& info);

std::expected<ResolvedExpr, TypeError> annotate_expr(const Assignment& a, const MappedExpr& e,
                                                     const TypeInfo& info);
std::expected<ResolvedFact, TypeError> annotate_fact(const Assignment& a, const MappedFact& f,
                                                     const TypeInfo& info);
std::expected<std::vector<ResolvedFact>, TypeError> annotate_facts(
    const Assignment& a, const std::vector<MappedFact>& fs, const TypeInfo& info);
std::expected<ResolvedAction, TypeError> annotate_action(const Assignment& a,
                                                         const MappedAction& act,
                                                         const TypeInfo& info);
std::expected<std::vector<ResolvedAction>, TypeError> annotate_actions(
    const Assignment& a, const std::vector<MappedAction>& acts, const TypeInfo& info);

}  // namespace trellune
