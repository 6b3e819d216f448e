#pragma once
// The registry of primitive functions: name to implementation and its stored
// capabilities. Filled at construction, read-only afterwards, so any number
// of threads may query one registry at once.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/primitive/primitive.hpp"

namespace vortanix {

class PrimitiveRegistry {
 public:
  struct Entry {
    std::unique_ptr<PrimitiveFunction> implementation;
    Capabilities stored;
  };

  PrimitiveRegistry();
  PrimitiveRegistry(PrimitiveRegistry&&) noexcept;
  PrimitiveRegistry& operator=(PrimitiveRegistry&&) noexcept;
  ~PrimitiveRegistry();

  static PrimitiveRegistry new_() { return PrimitiveRegistry(); }
  // The 50 built-ins in their registration order; with `probe` each entry's
  // stored capabilities are those the probe measures, else empty.
  static PrimitiveRegistry with_defaults(bool probe);

  // Replaces an entry of the same name.
  void register_(std::unique_ptr<PrimitiveFunction> implementation);
  void register_probed(std::unique_ptr<PrimitiveFunction> implementation);

  bool is_registered(std::string_view name) const;
  const PrimitiveFunction* get(std::string_view name) const;
  // Empty for an unknown name; otherwise the stored capabilities completed
  // with those only known at query time.
  Capabilities capabilities(std::string_view name) const;
  std::size_t size() const { return entries_.size(); }

  std::optional<ExprId> diff_forward(std::string_view name, std::span<const ExprId> args,
                                     ExprId var, const ExprPool& pool) const;
  std::optional<std::vector<ExprId>> diff_reverse(std::string_view name,
                                                  std::span<const ExprId> args, ExprId seed,
                                                  const ExprPool& pool) const;
  std::optional<ArbBall> eval_ball(std::string_view name, std::span<const ArbBall> balls) const;

  // (name, capabilities) of every entry, sorted by name in byte order.
  std::vector<std::pair<std::string, Capabilities>> coverage_entries() const;
  std::string coverage_markdown() const;

  // Every entry, in unspecified order.
  template <class F>
  void for_each(F&& visit) const {
    for (const auto& [name, entry] : entries_) visit(std::string_view(name), entry);
  }

 private:
  struct KeyHash {
    std::uint64_t k0, k1;
    std::size_t operator()(std::string_view s) const;
    using is_transparent = void;
  };
  struct KeyEq {
    bool operator()(std::string_view a, std::string_view b) const { return a == b; }
    using is_transparent = void;
  };
  void insert(std::unique_ptr<PrimitiveFunction> implementation, Capabilities caps);
  const Entry* find(std::string_view name) const;

  std::unordered_map<std::string, Entry, KeyHash, KeyEq> entries_;
};

// Whether the Taylor-model builder has a rule for `name` applied to
// `argument_count` arguments (1 to 3; false otherwise). Memoised per process.
bool taylor_model_supported(std::string_view name, std::size_t argument_count);

// What the probe measures of one implementation.
Capabilities probe_capabilities(const PrimitiveFunction& implementation);

// The two process-wide registries, built once on first use: plain (stored
// capabilities empty) and probed.
const PrimitiveRegistry& plain_default_registry();
const PrimitiveRegistry& probed_default_registry();

}  // namespace vortanix
