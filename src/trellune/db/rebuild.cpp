/*
 * Alternates two phases until a pass counts no union. First each function rebuilds its own table
 * and hands back the collisions its merge expression must settle; then the merge runner computes
 * each merged value, which is written back at the same timestamp.
 */
#include "trellune/db/rebuild.hpp"

#include <utility>
#include <vector>

#include "trellune/util/fault.hpp"
#include "trellune/util/log.hpp"

namespace trellune {

std::expected<std::uint64_t, EngineError> rebuild_functions(FunctionMap& functions,
                                                            UnionFind& uf, Timestamp ts,
                                                            const MergeRunner& run_merge) {
  // Makes the unions done before this call the previous generation, which is the one the first
  // pass looks at.
  uf.next_generation();
  std::uint64_t total = 0;
  std::vector<std::pair<EngineSymbol, std::vector<DeferredMerge>>> pending;
  for (;;) {
    std::uint64_t count = 0;
    pending.clear();
    for (auto it = functions.begin(); it != functions.end(); ++it) {
      auto r = it.value().rebuild(uf, ts);
      if (!r) return std::unexpected(std::move(r.error()));
      count += r->count;
      if (!r->deferred.empty()) pending.emplace_back(it->first, std::move(r->deferred));
    }
    for (auto& [name, merges] : pending) {
      auto it = functions.find(name);
      if (it == functions.end()) engine_fault("rebuild: function vanished: " + name.to_string());
      Function& f = it.value();
      if (!run_merge) engine_fault("rebuild: merge expression without a merge runner");
      // Running a merge may itself perform unions; counting the growth forces another pass to
      // canonicalise after them.
      const std::uint64_t before = uf.n_unions();
      for (const DeferredMerge& d : merges) {
        auto merged = run_merge(f, d.old_value, d.new_value);
        if (!merged) return std::unexpected(std::move(merged.error()));
        f.insert_row(d.inputs.span(), *merged, ts, true);
      }
      count += uf.n_unions() - before;
    }
    log::debug(log::kEngine, "{} rebuilds?", count);
    uf.next_generation();
    total += count;
    // Passes that count 3, 1 and 0 end the loop at the third and return 4.
    if (count == 0) return total;
  }
}

}  // namespace trellune
