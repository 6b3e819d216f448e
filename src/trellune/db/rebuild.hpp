#pragma once
// The database's rebuild loop: every function's rows are made canonical,
// collisions reconciled, and the whole pass repeated until it performs no
// union. The engine object calls it before each command and each iteration.
#include <cstdint>
#include <expected>
#include <functional>

#include "trellune/db/table.hpp"
#include "trellune/db/union_find.hpp"
#include "trellune/error.hpp"

namespace trellune {

// Runs a function's merge program on (old, new) and answers the merged
// output. A program that fails, or leaves no value, answers an error; the
// rebuild hands that error to its caller.
using MergeRunner =
    std::function<std::expected<Value, EngineError>(const Function& f, Value old_value,
                                                    Value new_value)>;

// The number of unions the rebuild performed, or the first error a
// function's rebuild or a merge reported (tables keep what was changed).
std::expected<std::uint64_t, EngineError> rebuild_functions(FunctionMap& functions,
                                                            UnionFind& uf, Timestamp ts,
                                                            const MergeRunner& run_merge);

}  // namespace trellune
