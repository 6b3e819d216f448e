#pragma once
// Generic-join evaluation of compiled queries over the function tables, in
// seminaive stages: stage i reads the rows of function atom i written at or
// after the caller's timestamp and the rows of earlier atoms written before,
// so each match with a new row is found exactly once. The caller keeps the
// timestamps (per rule and rule set) and passes the one to use.
#include <cstddef>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

#include "trellune/db/table.hpp"
#include "trellune/query/plan.hpp"

namespace trellune {

class ValueTables;

// A non-owning callable reference; the callee must outlive the call.
template <class Sig>
class FunctionRef;
template <class R, class... A>
class FunctionRef<R(A...)> {
 public:
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef>) FunctionRef(F&& f)
      : obj_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* o, A... a) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<A>(a)...);
        }) {}
  R operator()(A... a) const { return call_(obj_, std::forward<A>(a)...); }

 private:
  void* obj_;
  R (*call_)(void*, A...);
};

// Receives one value per query variable, in slot order.
using MatchCallback = FunctionRef<MatchControl(std::span<const Value>)>;

struct QueryEnv {
  const FunctionMap& functions;
  // Primitives of filters are applied with these tables and no engine.
  ValueTables& values;
  bool seminaive = true;
};

// All stages of the query. Rows below `timestamp` are old, the others new.
void run_query(const QueryEnv& env, const CompiledQuery& query, Timestamp timestamp,
               bool include_subsumed, MatchCallback on_match);

// One stage: `stage` is the function atom reading new rows (none when
// seminaive evaluation is off); one window per function atom.
void evaluate_stage(const QueryEnv& env, std::optional<std::size_t> stage,
                    std::span<const Window> windows, const CompiledQuery& query,
                    bool include_subsumed, MatchCallback on_match);

}  // namespace trellune
