#include "trellune/engine/extraction.hpp"

#include <mutex>

#include "trellune/engine/state.hpp"
#include "trellune/util/log.hpp"

namespace trellune {

namespace {
std::mutex& provider_mutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<ExtractionProvider>& provider_slot() {
  static std::shared_ptr<ExtractionProvider> p;
  return p;
}
}  // namespace

void set_extraction_provider(std::shared_ptr<ExtractionProvider> provider) {
  std::lock_guard lock(provider_mutex());
  provider_slot() = std::move(provider);
}

std::shared_ptr<ExtractionProvider> extraction_provider() {
  std::lock_guard lock(provider_mutex());
  return provider_slot();
}

std::unique_ptr<ExtractionSession> start_extraction(EGraph& egraph) {
  auto p = extraction_provider();
  if (!p) return nullptr;
  return p->start(egraph);
}

EngineResult<void> extract_action(EGraph& egraph, const SortHandle& sort, Value value,
                                  std::uint64_t n) {
  auto session = start_extraction(egraph);
  if (!session) return std::unexpected(EngineError(EngineError::ExtractError{value}));
  auto& messages = egraph.state().messages;
  if (n == 0) {
    auto best = session->lookup(sort, value);
    if (!best) return std::unexpected(EngineError(EngineError::ExtractError{value}));
    if (messages) {
      log::info(log::kActions, "extracted with cost {}: {}", best->first, best->second);
      messages->push_back(best->second);
    }
    return {};
  }
  const auto terms = session->variants(sort, value, n);
  // A class no row outputs (a base-sort value, say) has no variants: that is
  // an extraction failure of the value, not an empty list.
  if (terms.empty()) return std::unexpected(EngineError(EngineError::ExtractError{value}));
  if (messages) {
    log::info(log::kActions, "extracted variants:");
    std::string text = "(\n";
    for (const auto& t : terms) {
      log::info(log::kActions, "   {}", t);
      text += "   " + t + "\n";
    }
    text += ")";
    messages->push_back(std::move(text));
  }
  return {};
}

}  // namespace trellune
