/*
 * Maps the names of primitive functions to their implementations and works out what each one can
 * do. Capabilities are found by trial: an implementation is called on sample arguments and an
 * answer sets the flag. probe_capabilities does this for one implementation and its result is
 * stored in the entry, while the ball and Taylor-model flags are added by capabilities() from
 * memos shared by the whole process. Evaluation and differentiation look the name up and forward
 * to the implementation. The registry itself takes no lock, so registering must be finished before
 * other threads query it.
 */
#include "core/primitive/registry.hpp"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <mutex>
#include <random>
#include <shared_mutex>

#include "core/kernel/siphash.hpp"
#include "core/primitive/builtin.hpp"
#include "core/validated/taylor_context.hpp"

namespace vortanix {
namespace {

// The order here is the column order of coverage_markdown(), whose heading is written out by hand;
// a flag added or moved here needs the same change there.
constexpr std::array<CapabilityFlag, 8> kFlags = {{
    {Capabilities::SIMPLIFY, "simplify", "simplify"},
    {Capabilities::DIFF_FORWARD, "diff_fwd", "diff_forward"},
    {Capabilities::DIFF_REVERSE, "diff_rev", "diff_reverse"},
    {Capabilities::NUMERIC_F64, "numeric_f64", "numeric_f64"},
    {Capabilities::NUMERIC_BALL, "numeric_ball", "numeric_ball"},
    {Capabilities::LOWER_LLVM, "lower_llvm", "lower_llvm"},
    {Capabilities::LEAN_THEOREM, "lean", "lean_theorem"},
    {Capabilities::TAYLOR_MODEL, "taylor_model", "taylor_model"},
}};

// One getrandom call; std::random_device would probe the CPU for its
// hardware sources first, which costs tens of microseconds under a hypervisor
// on the first call of a process. It stays the fallback.
std::uint64_t random_key() {
  std::uint64_t key = 0;
  auto* p = reinterpret_cast<unsigned char*>(&key);
  std::size_t got = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
  // on from the bytes already received until the key is full.
  while (got < sizeof key) {
    const ssize_t n = getrandom(p + got, sizeof key - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Two 32-bit draws fill the 64-bit key; bytes already read into key are dropped.
      std::random_device rd;
      return (std::uint64_t{rd()} << 32) ^ rd();
    }
    got += static_cast<std::size_t>(n);
  }
  return key;
}

// The order of these calls is the registration order, and since insert() replaces an entry of the
// same name, a later function would win over an earlier one.
primitive::BuiltinList builtins() {
  primitive::BuiltinList out;
  out.reserve(64);
  primitive::add_elementary(out);
  primitive::add_elliptic(out);
  primitive::add_piecewise(out);
  primitive::add_special_first(out);
  primitive::add_complex_parts(out);
  primitive::add_special_last(out);
  return out;
}

// A per-process answer for each name (whether a name's eval_ball answered on
// the probe balls, or whether it has a Taylor-model rule): the first answer
// stands for every registry.
class ProbeMemo {
 public:
  std::optional<bool> find(std::string_view name) const {
    const std::shared_lock lock(mutex_);
    // This map uses the standard hash, which cannot look up a string_view directly, so the name is
    // copied.
    const auto it = answers_.find(std::string(name));
    if (it == answers_.end()) return std::nullopt;
    return it->second;
  }
  void store(std::string_view name, bool answer) {
    const std::unique_lock lock(mutex_);
    answers_.insert_or_assign(std::string(name), answer);
  }

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::string, bool> answers_;
};

ProbeMemo& ball_probe_memo() {
  static ProbeMemo memo;
  return memo;
}

// The Taylor-model answers, one memo per argument count 1, 2 and 3.
ProbeMemo& taylor_memo(std::size_t argument_count) {
  static std::array<ProbeMemo, 3> memos;
  // The count must be 1 to 3, as 0 would wrap to a huge index; taylor_model_supported checks it
  // before calling.
  return memos[argument_count - 1];
}

// The builder has a rule unless it refuses the call for want of one; a
// refusal on the probe box (a domain violation, say) still means a rule.
bool probe_taylor(std::string_view name, std::size_t argument_count) {
  const ExprPool pool;
  std::vector<ExprId> args;
  std::vector<BoxEntry> box;
  for (std::size_t i = 0; i < argument_count; ++i) {
    args.push_back(pool.symbol("__taylor_probe_" + std::to_string(i), Domain::Real));
    // Each argument gets its own symbol and the range 0.25 to 0.5.
    box.push_back({args.back(), BigFloat(0.25, 64), BigFloat(0.5, 64)});
  }
  const ExprId call = pool.func(name, std::move(args));
  auto ctx = TaylorContext::create(pool, box, 1, 64);
  if (!ctx) return true;
  auto m = ctx->model_of(call);
  if (m) return true;
  const auto* e = std::get_if<EnclosureError>(&m.error());
  // Only NoTaylorRule gives false. A null e means the error is of another type, which counts as
  // having a rule.
  return e == nullptr || e->kind != EnclosureKind::NoTaylorRule;
}

// The probe values of eval_f64, as exact 128-bit balls.
bool probe_ball(const PrimitiveFunction& f) {
  static constexpr std::array<std::array<double, 3>, 6> kValues = {
      {{1.0, 0, 0}, {1.0, 2.0, 0}, {1.0, 2.0, 3.0}, {0.5, 0, 0}, {0.5, 0.3, 0}, {0.2, 0.3, 0.4}}};
  // How many values of each row are passed; the rest are padding. Row 4 has count 2, so it passes
  // 0.5 and 0.3 and not the trailing 0.
  static constexpr std::array<std::size_t, 6> kCounts = {1, 2, 3, 1, 2, 3};
  for (std::size_t i = 0; i < kValues.size(); ++i) {
    std::vector<ArbBall> balls;
    for (std::size_t j = 0; j < kCounts[i]; ++j)
      balls.emplace_back(BigFloat(kValues[i][j], 128), BigFloat(0.0, 128), 128);
    if (f.eval_ball(balls)) return true;
  }
  return false;
}

}  // namespace

std::span<const CapabilityFlag> capability_flags() { return kFlags; }

std::string Capabilities::text() const {
  std::string out = "[";
  for (const CapabilityFlag& f : kFlags) {
    if (!contains(f.value)) continue;
    // The opening bracket is already one character, so a size above 1 means a name precedes this
    // one. Two flags give "[simplify, numeric_f64]", none gives "[]".
    if (out.size() > 1) out += ", ";
    out += f.short_name;
  }
  return out + "]";
}

std::size_t PrimitiveRegistry::KeyHash::operator()(std::string_view s) const {
  return static_cast<std::size_t>(siphash13(k0, k1, s.data(), s.size()));
}

// Every registry draws its own two hash keys, so iteration order can differ between registries and
// between runs; output that must be stable has to be sorted, as coverage_entries() does.
PrimitiveRegistry::PrimitiveRegistry()
    : entries_(0, KeyHash{random_key(), random_key()}, KeyEq{}) {}
PrimitiveRegistry::PrimitiveRegistry(PrimitiveRegistry&&) noexcept = default;
PrimitiveRegistry& PrimitiveRegistry::operator=(PrimitiveRegistry&&) noexcept = default;
PrimitiveRegistry::~PrimitiveRegistry() = default;

PrimitiveRegistry PrimitiveRegistry::with_defaults(bool probe) {
  PrimitiveRegistry r;
  primitive::BuiltinList list = builtins();
  r.entries_.reserve(list.size());
  for (auto& f : list) r.register_(std::move(f));
  // Registration left the stored capabilities empty. Only the mapped values change here, so the
  // iteration stays valid.
  if (probe)
    for (auto& [name, entry] : r.entries_) entry.stored = probe_capabilities(*entry.implementation);
  return r;
}

void PrimitiveRegistry::insert(std::unique_ptr<PrimitiveFunction> implementation,
                               Capabilities caps) {
  // The name is copied out first because the next line gives the implementation away. The pointer
  // must not be null.
  std::string key(implementation->name());
  Entry entry{std::move(implementation), caps};
  // One hash of the name; an entry of the same name is replaced.
  auto [it, fresh] = entries_.try_emplace(std::move(key), std::move(entry));
  // try_emplace leaves its arguments unmoved when the key exists, so entry is still whole here.
  // The assignment destroys the old implementation, and pointers got from get() for that name then
  // dangle.
  if (!fresh) it->second = std::move(entry);
}

void PrimitiveRegistry::register_(std::unique_ptr<PrimitiveFunction> implementation) {
  insert(std::move(implementation), Capabilities());
}

void PrimitiveRegistry::register_probed(std::unique_ptr<PrimitiveFunction> implementation) {
  // The probe has to run before the move, while this function still owns the implementation.
  const Capabilities caps = probe_capabilities(*implementation);
  insert(std::move(implementation), caps);
}

const PrimitiveRegistry::Entry* PrimitiveRegistry::find(std::string_view name) const {
  const auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

bool PrimitiveRegistry::is_registered(std::string_view name) const { return find(name) != nullptr; }

// The registry keeps ownership of the result; null means the name is unknown.
const PrimitiveFunction* PrimitiveRegistry::get(std::string_view name) const {
  const Entry* e = find(name);
  return e == nullptr ? nullptr : e->implementation.get();
}

bool taylor_model_supported(std::string_view name, std::size_t argument_count) {
  if (argument_count < 1 || argument_count > 3) return false;
  ProbeMemo& memo = taylor_memo(argument_count);
  // The answer depends on the name and argument count alone, not on the contents of any registry.
  if (auto known = memo.find(name)) return *known;
  const bool answer = probe_taylor(name, argument_count);
  memo.store(name, answer);
  return answer;
}

// The ball and Taylor-model flags are measured at query time (the probes run
// with no lock held).
Capabilities PrimitiveRegistry::capabilities(std::string_view name) const {
  const Entry* e = find(name);
  if (e == nullptr) return Capabilities();
  Capabilities caps = e->stored;
  // The test stops at the first argument count that has a rule, so higher counts may stay
  // unprobed.
  if (taylor_model_supported(name, 1) || taylor_model_supported(name, 2) ||
      taylor_model_supported(name, 3))
    caps.insert(Capabilities::TAYLOR_MODEL);
  auto known = ball_probe_memo().find(name);
  // No lock is held between the lookup and the store, so two threads may both probe the same name;
  // each then stores its own result.
  if (!known) {
    known = probe_ball(*e->implementation);
    ball_probe_memo().store(name, *known);
  }
  if (*known) caps.insert(Capabilities::NUMERIC_BALL);
  return caps;
}

// An empty result means either an unknown name or an implementation that declined; the caller
// cannot tell which. The two differentiation calls below behave the same way.
std::optional<ArbBall> PrimitiveRegistry::eval_ball(std::string_view name,
                                                    std::span<const ArbBall> balls) const {
  const PrimitiveFunction* f = get(name);
  if (f == nullptr) return std::nullopt;
  return f->eval_ball(balls);
}

std::optional<ExprId> PrimitiveRegistry::diff_forward(std::string_view name,
                                                      std::span<const ExprId> args, ExprId var,
                                                      const ExprPool& pool) const {
  const PrimitiveFunction* f = get(name);
  if (f == nullptr) return std::nullopt;
  return f->diff_forward(args, var, pool);
}

std::optional<std::vector<ExprId>> PrimitiveRegistry::diff_reverse(std::string_view name,
                                                                   std::span<const ExprId> args,
                                                                   ExprId seed,
                                                                   const ExprPool& pool) const {
  const PrimitiveFunction* f = get(name);
  if (f == nullptr) return std::nullopt;
  return f->diff_reverse(args, seed, pool);
}

std::vector<std::pair<std::string, Capabilities>> PrimitiveRegistry::coverage_entries() const {
  std::vector<std::pair<std::string, Capabilities>> out;
  out.reserve(entries_.size());
  // Uses capabilities() rather than the stored flags, so the first call may run many probes.
  for (const auto& [name, entry] : entries_) out.emplace_back(name, capabilities(name));
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

std::string PrimitiveRegistry::coverage_markdown() const {
  std::string out =
      "| Primitive | simplify | diff_fwd | diff_rev | numeric_f64 | numeric_ball | lower_llvm | "
      "lean | taylor_model |\n|---|---|---|---|---|---|---|---|---|";
  const auto entries = coverage_entries();
  // Rows start with a line break instead of ending with one, so only the empty table gets a
  // closing line break.
  if (entries.empty()) return out + "\n";
  for (const auto& [name, caps] : entries) {
    out += "\n| " + name;
    for (const CapabilityFlag& f : kFlags) out += caps.contains(f.value) ? " | ✓" : " | ✗";
    out += " |";
  }
  return out;
}

// A flag is set as soon as one sample call answers, so a set flag does not promise an answer for
// other arguments. The ball and Taylor-model flags are left to capabilities().
Capabilities probe_capabilities(const PrimitiveFunction& f) {
  Capabilities caps;
  static constexpr std::array<std::array<double, 3>, 6> kValues = {
      {{1.0, 0, 0}, {1.0, 2.0, 0}, {1.0, 2.0, 3.0}, {0.5, 0, 0}, {0.5, 0.3, 0}, {0.2, 0.3, 0.4}}};
  static constexpr std::array<std::size_t, 6> kCounts = {1, 2, 3, 1, 2, 3};
  for (std::size_t i = 0; i < kValues.size(); ++i) {
    if (f.eval_f64(std::span(kValues[i].data(), kCounts[i]))) {
      caps.insert(Capabilities::NUMERIC_F64);
      break;
    }
  }
  // The symbols live in a pool of this call's own, so probing adds nothing to a caller's pool.
  const ExprPool pool;
  const ExprId p = pool.symbol("_probe", Domain::Real);
  const ExprId q = pool.symbol("_probe_y", Domain::Real);
  const ExprId r = pool.symbol("_probe_z", Domain::Real);
  const std::array<ExprId, 3> all = {p, q, r};
  // (argument count, variable) of the six probes.
  const std::array<std::pair<std::size_t, ExprId>, 6> pairs = {
      {{1, p}, {2, p}, {2, q}, {3, p}, {3, q}, {3, r}}};
  // The variable is among the first n symbols in each pair, so it occurs in the arguments: {2, q}
  // differentiates a call on p and q by q.
  for (const auto& [n, v] : pairs) {
    if (f.diff_forward(std::span(all.data(), n), v, pool)) {
      caps.insert(Capabilities::DIFF_FORWARD);
      break;
    }
  }
  // Here the second member of the pair serves as the seed, not as a variable.
  for (const auto& [n, v] : pairs) {
    if (f.diff_reverse(std::span(all.data(), n), v, pool)) {
      caps.insert(Capabilities::DIFF_REVERSE);
      break;
    }
  }
  // The arguments are bare symbols, so a simplification that answers only for particular constants
  // does not earn the flag.
  for (std::size_t n = 1; n <= 3; ++n) {
    if (f.simplify(std::span(all.data(), n), pool)) {
      caps.insert(Capabilities::SIMPLIFY);
      break;
    }
  }
  if (f.lean_lemma()) caps.insert(Capabilities::LEAN_THEOREM);
  return caps;
}

// Built without probing, so its entries store no flags and capabilities() can report only the ball
// and Taylor-model ones. Initialisation of the local static is thread-safe.
const PrimitiveRegistry& plain_default_registry() {
  static const PrimitiveRegistry r = PrimitiveRegistry::with_defaults(false);
  return r;
}

const PrimitiveRegistry& probed_default_registry() {
  static const PrimitiveRegistry r = PrimitiveRegistry::with_defaults(true);
  return r;
}

namespace primitive {

// Differentiates the first count arguments by var, all or nothing: one failure discards the rest.
// Three arguments with count 2 give two derivatives and the third is ignored; one argument with
// count 2 gives nothing.
std::optional<std::vector<ExprId>> leading_derivatives(std::span<const ExprId> args,
                                                       std::size_t count, ExprId var,
                                                       const ExprPool& pool) {
  if (args.size() < count) return std::nullopt;
  std::vector<ExprId> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto d = argument_derivative(args[i], var, pool);
    if (!d) return std::nullopt;
    out.push_back(*d);
  }
  return out;
}

}  // namespace primitive
}  // namespace vortanix
