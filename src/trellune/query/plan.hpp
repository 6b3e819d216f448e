#pragma once
// Query plans: a core query compiled once to its tuple layout, and planned
// per evaluation stage into a program of join instructions from the sizes of
// the atoms' timestamp windows.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "trellune/db/table.hpp"
#include "trellune/typecheck/core.hpp"

namespace trellune {

class ValueTables;

enum class MatchControl : std::uint8_t { Continue, Stop };

// Marks a tuple slot that no instruction has bound yet.
inline constexpr Value kUnboundSlot{1234567890};

struct VarInfo {
  // Function-atom indices, one per occurrence, in query order.
  std::vector<std::size_t> occurences;
};

struct CompiledQuery {
  ResolvedQuery query;
  // Position = tuple slot.
  OrderedMap<EngineSymbol, VarInfo, DbSymbolHash> vars;
  // Atoms whose head is a function table, and primitive atoms, in query order.
  std::vector<const ResolvedAtom*> function_atoms;
  std::vector<const ResolvedAtom*> filters;

  CompiledQuery() = default;
  CompiledQuery(const CompiledQuery& o) { *this = o; }
  CompiledQuery& operator=(const CompiledQuery& o);
  CompiledQuery(CompiledQuery&&) noexcept = default;
  CompiledQuery& operator=(CompiledQuery&&) noexcept = default;

  std::optional<std::size_t> slot(EngineSymbol var) const;
  void index_atoms();
};

// The query's variables in order of first occurrence (all atoms, Var terms).
std::vector<EngineSymbol> leading_variables(const ResolvedQuery& query);
// Slot of a variable = its position among `leading`, then first occurrence.
CompiledQuery compile_query(ResolvedQuery query, std::span<const EngineSymbol> leading);
inline CompiledQuery compile_query(ResolvedQuery query) {
  auto leading = leading_variables(query);
  return compile_query(std::move(query), leading);
}

struct VarPlan {
  std::vector<std::size_t> occurences;  // ascending, no repeats
  std::uint64_t placed_neighbours = 0;
  std::uint64_t min_atom_size = 0;
};

struct ColumnCheck {
  enum class Kind : std::uint8_t { Columns, Constant };
  Kind kind = Kind::Columns;
  std::size_t a = 0;
  std::size_t b = 0;  // Columns
  Value value;        // Constant
};

struct AtomAccess {
  std::vector<ColumnCheck> checks;
  const Function* function = nullptr;
  Window window;
  std::size_t column = 0;
  bool include_subsumed = false;
  // Set when the table has no stale row and no subsumed row that counts:
  // a row is then live and in the window when it lies in [lo, hi), which
  // is known without reading the row.
  bool by_position = false;
  std::size_t lo = 0;
  std::size_t hi = 0;
  // A live, in-window row that passes every check.
  bool passes(std::size_t row) const {
    const Table& t = function->nodes();
    if (by_position) {
      if (row < lo || row >= hi) return false;
    } else {
      if (row >= t.num_rows() || !t.live(row)) return false;
      if (t.subsumed(row) && !include_subsumed) return false;
      if (!window.contains(t.timestamp(row))) return false;
    }
    for (const ColumnCheck& c : checks) {
      const Value other = c.kind == ColumnCheck::Kind::Columns ? t.column(row, c.b) : c.value;
      if (t.column(row, c.a) != other) return false;
    }
    return true;
  }
};

struct JoinInstr {
  struct Intersect {
    std::size_t value_idx;
    EngineSymbol variable;
    VarPlan plan;
    std::vector<std::pair<std::size_t, AtomAccess>> accesses;
  };
  struct ConstrainConstant {
    std::size_t atom;
    Value value;
    AtomAccess access;
  };
  struct Call {
    SpecializedPrimitive primitive;
    std::vector<ResolvedAtomTerm> args;  // inputs, then the output
    bool check;
  };
  std::variant<Intersect, ConstrainConstant, Call> node;
};

struct JoinContext {
  std::vector<EngineSymbol> join_order;
  std::vector<Value> tuple;
  const CompiledQuery* query = nullptr;
  std::uint64_t matches = 0;
  std::vector<JoinInstr> program;
  std::vector<std::optional<std::size_t>> first_columns;

  // Nothing when some function atom has no row in its window.
  static std::optional<JoinContext> make(const FunctionMap& functions, const CompiledQuery& query,
                                         std::span<const Window> windows, bool include_subsumed);
};

// A literal as an engine word.
Value literal_value(const Literal& lit);
// One line per instruction (the debug log's form).
std::string program_text(const std::vector<JoinInstr>& program);

}  // namespace trellune
