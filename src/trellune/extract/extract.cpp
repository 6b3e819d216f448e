/*
 * Turns a value into its cheapest term, or into several alternative terms. Building an Extractor
 * does the heavy work: run_pass goes over the rows again and again, filling and lowering the cost
 * table until a whole pass changes nothing, and only then can find_best and term_from_row give
 * final answers. The free functions take or make such an extractor and read their terms from it;
 * extract also logs the rows behind a value that got none.
 */
#include "trellune/extract/extract.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "trellune/ast/print.hpp"
#include "trellune/db/table.hpp"
#include "trellune/db/union_find.hpp"
#include "trellune/engine/egraph.hpp"
#include "trellune/engine/extraction.hpp"
#include "trellune/util/fault.hpp"
#include "trellune/util/log.hpp"

namespace trellune {

namespace {

constexpr std::string_view kExtract = "trellune::extract";

// A subsumed row is still stored, but no term may be built from it, so each row scan below goes
// through this test.
bool readable(const Table& t, std::size_t row) { return t.live(row) && !t.subsumed(row); }

std::string names_debug(const std::vector<EngineSymbol>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += quote_text(names[i].str());
  }
  return out + "]";
}

std::string values_debug(std::span<const Value> values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out += ", ";
    out += value_debug(values[i]);
  }
  return out + "]";
}

}  // namespace

Extractor::Extractor(EGraph& egraph, TermDag& termdag) : egraph_(&egraph), termdag_(&termdag) {
  for (const auto& [name, f] : egraph.functions())
    if (!f.decl().unextractable) ctors_.push_back(name);
  log::debug(kExtract, "Extracting from ctors: {}", names_debug(ctors_));
  std::vector<TermId> children;
  // Every pass but the last adds a class or lowers a cost, so this ends.
  while (run_pass(children)) {
  }
}

// One relaxation round. A cost lowered early in the pass is already used by later rows of the same
// pass, and a row with an input that has no term yet is passed over until a later round finds one.
// Returns whether the cost table changed.
bool Extractor::run_pass(std::vector<TermId>& children) {
  bool changed = false;
  UnionFind& uf = egraph_->unionfind();
  for (const EngineSymbol name : ctors_) {
    const Function& f = egraph_->function_by_name(name);
    const ResolvedSchema& schema = f.schema();
    if (!schema.output->is_eq_sort()) continue;
    // A function without a declared cost counts as 1: over inputs costing 1 and 3, its row costs 1
    // + 1 + 3 = 5.
    const Cost own = f.decl().cost.value_or(1);
    const Table& table = f.nodes();
    for (std::size_t row = 0; row < table.num_rows(); ++row) {
      if (!readable(table, row)) continue;
      const auto inputs = table.inputs(row);
      const std::size_t n = std::min(inputs.size(), schema.input.size());
      Cost cost = own;
      children.clear();
      bool complete = true;
      for (std::size_t k = 0; k < n; ++k) {
        const auto best = find_best(inputs[k], *termdag_, schema.input[k]);
        if (!best) {
          complete = false;
          break;
        }
        cost = saturating_add(cost, best->cost);
        children.push_back(best->term);
      }
      if (!complete) continue;
      const Value cls(uf.find(table.output(row).bits));
      auto it = costs_.find(cls);
      // Only a strictly lower cost wins. Accepting ties would report a change on every pass and
      // never end. It also keeps terms finite: if a class costs 3 and a row of own cost 1 takes
      // that same class as input, the row comes to 4 and is turned away.
      if (it != costs_.end() && cost >= it->second.cost) continue;
      const TermId term = termdag_->make_app(name, std::span<const TermId>(children));
      if (it == costs_.end()) {
        costs_.emplace(cls, ExtractedTerm{cost, term});
      } else {
        it.value() = ExtractedTerm{cost, term};
      }
      changed = true;
    }
  }
  return changed;
}

// For an e-class the id comes from the cost table and so indexes the TermDag given to the
// constructor; `termdag` has to be that same one. Other sorts build their term on the spot and get
// `this` to ask for the terms of their elements.
std::optional<ExtractedTerm> Extractor::find_best(Value v, TermDag& termdag,
                                                  const SortHandle& sort) {
  if (sort->is_eq_sort()) {
    const Value root(egraph_->unionfind().find(v.bits));
    if (auto it = costs_.find(root); it != costs_.end()) return it->second;
    return std::nullopt;
  }
  return sort->extract_term(egraph_->context(), v, this, termdag);
}

// Unlike run_pass this ignores costs: it gives the row's own term even where the class has a
// cheaper one. A row of the wrong width is an engine fault, not an empty result.
std::optional<TermId> Extractor::term_from_row(const Function& f, std::span<const Value> inputs,
                                               EngineSymbol name, TermDag& termdag) {
  const auto& sorts = f.schema().input;
  if (inputs.size() != sorts.size())
    engine_fault(fmt::format("row of {} has {} inputs for {} input sorts", name, inputs.size(),
                             sorts.size()));
  std::vector<TermId> children;
  children.reserve(inputs.size());
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    const auto best = find_best(inputs[k], termdag, sorts[k]);
    if (!best) return std::nullopt;
    children.push_back(best->term);
  }
  return termdag.make_app(name, std::span<const TermId>(children));
}

// ------------------------------------------------------------------ requests

void log_extraction_failure(EGraph& egraph, const Extractor& ex, const TermDag& termdag, Value v) {
  if (!log::enabled(log::Level::Error)) return;
  log::write(log::Level::Error, kExtract, "No cost for {}", value_debug(v));
  UnionFind& uf = egraph.unionfind();
  // Goes over all functions rather than ex.ctors(), so rows of functions marked unextractable are
  // reported too.
  for (const auto& [name, f] : egraph.functions()) {
    const Table& table = f.nodes();
    for (std::size_t row = 0; row < table.num_rows(); ++row) {
      if (!readable(table, row) || table.output(row) != v) continue;
      const auto inputs = table.inputs(row);
      log::write(log::Level::Error, kExtract, "Found unextractable function: {}",
                 quote_text(name.str()));
      log::write(log::Level::Error, kExtract, "Inputs: {}", values_debug(inputs));
      const auto& sorts = f.schema().input;
      if (inputs.size() != sorts.size())
        engine_fault(fmt::format("row of {} has {} inputs for {} input sorts", name, inputs.size(),
                                 sorts.size()));
      std::string entries = "[";
      for (std::size_t k = 0; k < inputs.size(); ++k) {
        if (k) entries += ", ";
        // Costs are stored under canonical ids, so a class input goes through find first. An input
        // without an entry prints as None.
        const Value key = sorts[k]->is_eq_sort() ? Value(uf.find(inputs[k].bits)) : inputs[k];
        auto it = ex.costs().find(key);
        entries += it == ex.costs().end()
                       ? std::string("None")
                       : fmt::format("Some(({}, {}))", it->second.cost,
                                     termdag.get(it->second.term).to_debug_string());
      }
      log::write(log::Level::Error, kExtract, "{}", entries + "]");
    }
  }
}

std::expected<std::pair<Cost, Term>, EngineError> extract(EGraph& egraph, Value v, TermDag& termdag,
                                                          const SortHandle& sort) {
  Extractor ex(egraph, termdag);
  if (auto best = ex.find_best(v, termdag, sort))
    return std::pair<Cost, Term>{best->cost, termdag.get(best->term)};
  log_extraction_failure(egraph, ex, termdag, v);
  return std::unexpected(EngineError(EngineError::ExtractError{v}));
}

std::vector<TermId> variant_terms(EGraph& egraph, Extractor& ex, const SortHandle& sort, Value v,
                                  std::uint64_t n, TermDag& termdag) {
  const EngineSymbol sort_name = sort->name();
  // Row outputs are compared with this id as stored, so a row matches only when its output is
  // already canonical.
  const Value canon = egraph.find_value(sort, v);
  std::vector<TermId> out;
  for (const EngineSymbol name : ex.ctors()) {
    if (out.size() >= n) break;
    const Function& f = egraph.function_by_name(name);
    const SortHandle& output = f.schema().output;
    if (!output->is_eq_sort() || output->name() != sort_name) continue;
    const Table& table = f.nodes();
    std::vector<TermId> terms;
    for (std::size_t row = 0; row < table.num_rows(); ++row) {
      if (!readable(table, row) || table.output(row) != canon) continue;
      if (auto t = ex.term_from_row(f, table.inputs(row), name, termdag)) {
        terms.push_back(*t);
      } else {
        // An input without a term: the row is left out.
        log::warn(kExtract, "extract_variants should be called after extractor initialization");
      }
    }
    // With n = 3, a first function giving 2 terms and a second giving 4, this takes 2 and then 1,
    // and the check at the top of the outer loop stops before a third function is scanned.
    for (TermId t : terms) {
      if (out.size() >= n) break;
      out.push_back(t);
    }
  }
  return out;
}

std::vector<Term> extract_variants(EGraph& egraph, const SortHandle& sort, Value v, std::uint64_t n,
                                   TermDag& termdag) {
  Extractor ex(egraph, termdag);
  std::vector<Term> out;
  for (TermId t : variant_terms(egraph, ex, sort, v, n, termdag)) out.push_back(termdag.get(t));
  return out;
}

std::expected<ExtractedValue, EngineError> extract_value(EGraph& egraph, Value v,
                                                         const SortHandle& sort) {
  TermDag termdag;
  auto r = extract(egraph, v, termdag, sort);
  if (!r) return std::unexpected(std::move(r.error()));
  // The term names its children by id, so the dag has to travel with it. Nothing points at the
  // local dag any more: the extractor that did ended with the call to extract.
  return ExtractedValue{std::move(termdag), r->first, std::move(r->second)};
}

}  // namespace trellune
