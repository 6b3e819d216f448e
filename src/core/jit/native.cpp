// The one file that drives the machine-code generator (asmjit's x86
// Compiler): blocks are labels, SSA values are virtual registers, and every
// kernel's code is added to one process-wide runtime and released with the
// kernel.
#include "core/jit/native.hpp"

#include <asmjit/x86.h>
#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/jit/sampler.hpp"
#include "core/primitive/special.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/visit.hpp"

extern "C" {
double vortanix_sin(double x) { return std::sin(x); }
double vortanix_cos(double x) { return std::cos(x); }
double vortanix_exp(double x) { return std::exp(x); }
double vortanix_log(double x) { return std::log(x); }
double vortanix_sqrt(double x) { return std::sqrt(x); }
double vortanix_tan(double x) { return std::tan(x); }
double vortanix_abs(double x) { return std::fabs(x); }
double vortanix_pow(double x, double y) {
  if (y == 2.0) return x * x;
  if (y == 1.0) return x;
  if (y == -1.0) return 1.0 / x;
  // pow's value at -0 and -inf, sqrt's correct rounding elsewhere.
  if (y == 0.5) return x == -HUGE_VAL ? HUGE_VAL : std::sqrt(x) + 0.0;
  if (y != 0.0 && std::fabs(y) <= vortanix::jit::native::kMaxPowi && y == std::trunc(y))
    return vortanix_powi(x, static_cast<int>(y));
  return std::pow(x, y);
}
double vortanix_powi(double x, int n) {
  // Left-to-right binary powering in double-double: each product carries its
  // rounding error (fma), so the result is within about 0.5 ulp, where pow
  // gives 0.52. The generated code repeats these operations one for one.
  const unsigned m = static_cast<unsigned>(n < 0 ? -n : n);
  double hi = x, lo = 0.0;
  for (int bit = std::bit_width(m) - 2; bit >= 0; --bit) {
    vortanix::jit::native::dd_mul(hi, lo, hi, lo);
    if ((m >> bit) & 1u) vortanix::jit::native::dd_mul(hi, lo, x, 0.0);
  }
  // Outside this range an error term may underflow or a product overflow:
  // pow then decides (zeros, infinities, NaN, subnormal results).
  const double a = std::fabs(hi);
  if (!(a >= 0x1p-960 && a <= 0x1p1000)) return std::pow(x, static_cast<double>(n));
  if (n > 0) return hi;
  // 1 / (hi + lo): one Newton step from the rounded quotient.
  const double q = 1.0 / hi;
  const double r = std::fma(-q, lo, std::fma(-q, hi, 1.0));
  return std::fma(q, r, q);
}
double vortanix_sinh(double x) { return std::sinh(x); }
double vortanix_cosh(double x) { return std::cosh(x); }
double vortanix_tanh(double x) { return std::tanh(x); }
double vortanix_asin(double x) { return std::asin(x); }
double vortanix_acos(double x) { return std::acos(x); }
double vortanix_atan(double x) { return std::atan(x); }
double vortanix_asinh(double x) { return std::asinh(x); }
double vortanix_acosh(double x) { return std::acosh(x); }
// The interpreter's kernel itself, so the two paths agree bit for bit.
double vortanix_atanh(double x) { return vortanix::special::atanh_f64(x); }
double vortanix_floor(double x) { return std::floor(x); }
double vortanix_ceil(double x) { return std::ceil(x); }
double vortanix_round(double x) { return std::round(x); }
double vortanix_sign(double x) { return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0); }
}

// Debian's libasmjit.a is built without -fPIC, and its globals.cpp.o alone
// refers to libc data (stderr) in a way a shared module cannot relocate. These
// are the three functions of that member; defining them here keeps the linker
// from pulling it in.
ASMJIT_BEGIN_NAMESPACE
namespace DebugUtils {
const char* errorAsString(Error err) noexcept {
  thread_local char text[48];
  std::snprintf(text, sizeof text, "asmjit error %u", static_cast<unsigned>(err));
  return text;
}
void debugOutput(const char* str) noexcept { std::fputs(str, stderr); }
void assertionFailed(const char* file, int line, const char* msg) noexcept {
  std::fprintf(stderr, "[asmjit] assertion failed at %s:%d: %s\n", file, line, msg);
  std::abort();
}
}  // namespace DebugUtils
ASMJIT_END_NAMESPACE

namespace vortanix::jit::native {
namespace {

using namespace asmjit;

template <class F>
void* addr(F* f) {
  return reinterpret_cast<void*>(f);
}

const RuntimeFunction kRuntime[] = {
    {"vortanix_sin", addr(&vortanix_sin), 1},     {"vortanix_cos", addr(&vortanix_cos), 1},
    {"vortanix_exp", addr(&vortanix_exp), 1},     {"vortanix_log", addr(&vortanix_log), 1},
    {"vortanix_sqrt", addr(&vortanix_sqrt), 1},   {"vortanix_tan", addr(&vortanix_tan), 1},
    {"vortanix_abs", addr(&vortanix_abs), 1},     {"vortanix_pow", addr(&vortanix_pow), 2},
    {"vortanix_sinh", addr(&vortanix_sinh), 1},   {"vortanix_cosh", addr(&vortanix_cosh), 1},
    {"vortanix_tanh", addr(&vortanix_tanh), 1},   {"vortanix_asin", addr(&vortanix_asin), 1},
    {"vortanix_acos", addr(&vortanix_acos), 1},   {"vortanix_atan", addr(&vortanix_atan), 1},
    {"vortanix_asinh", addr(&vortanix_asinh), 1}, {"vortanix_acosh", addr(&vortanix_acosh), 1},
    {"vortanix_atanh", addr(&vortanix_atanh), 1}, {"vortanix_floor", addr(&vortanix_floor), 1},
    {"vortanix_ceil", addr(&vortanix_ceil), 1},   {"vortanix_round", addr(&vortanix_round), 1},
    {"vortanix_sign", addr(&vortanix_sign), 1},
};
constexpr std::size_t kPow = 7;

// The C library function a wrapper only forwards to: the same value without
// the wrapper's jump and the PLT's.
void* direct_target(const RuntimeFunction& f) {
  using Unary = double (*)(double);
  static const std::pair<void*, Unary> kDirect[] = {
      {addr(&vortanix_sin), static_cast<Unary>(&::sin)},
      {addr(&vortanix_cos), static_cast<Unary>(&::cos)},
      {addr(&vortanix_exp), static_cast<Unary>(&::exp)},
      {addr(&vortanix_log), static_cast<Unary>(&::log)},
      {addr(&vortanix_tan), static_cast<Unary>(&::tan)},
      {addr(&vortanix_sinh), static_cast<Unary>(&::sinh)},
      {addr(&vortanix_cosh), static_cast<Unary>(&::cosh)},
      {addr(&vortanix_tanh), static_cast<Unary>(&::tanh)},
      {addr(&vortanix_asin), static_cast<Unary>(&::asin)},
      {addr(&vortanix_acos), static_cast<Unary>(&::acos)},
      {addr(&vortanix_atan), static_cast<Unary>(&::atan)},
      {addr(&vortanix_asinh), static_cast<Unary>(&::asinh)},
      {addr(&vortanix_acosh), static_cast<Unary>(&::acosh)},
      {addr(&vortanix_floor), static_cast<Unary>(&::floor)},
      {addr(&vortanix_ceil), static_cast<Unary>(&::ceil)},
      {addr(&vortanix_round), static_cast<Unary>(&::round)}};
  for (const auto& [wrapper, fn] : kDirect)
    if (wrapper == f.address) return addr(fn);
  return f.address;
}

bool has_fma() {
  static const bool yes = __builtin_cpu_supports("avx") && __builtin_cpu_supports("fma");
  return yes;
}

// The runtime function of a one-argument Func name ("sin" -> vortanix_sin).
const RuntimeFunction* unary_for(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kRuntime); ++i) {
    if (i == kPow) continue;
    if (kRuntime[i].symbol.substr(9) == name) return &kRuntime[i];
  }
  return nullptr;
}

// Keeps the first generator error with its message; later calls are no-ops
// once one failed.
class Recorder : public ErrorHandler {
 public:
  void handleError(Error err, const char* message, BaseEmitter*) override {
    if (failed_) return;
    failed_ = true;
    message_ = message != nullptr ? message : DebugUtils::errorAsString(err);
  }
  bool failed() const { return failed_; }
  const std::string& message() const { return message_; }

 private:
  bool failed_ = false;
  std::string message_;
};

JitRuntime& runtime() {
  static JitRuntime rt;
  return rt;
}
std::mutex& runtime_mutex() {
  static std::mutex m;
  return m;
}

struct Inputs {
  x86::Gp base;
  x86::Gp index;   // Bulk: the point index i, else invalid
  x86::Gp count;   // Bulk: the point count n
  x86::Gp stride;  // Bulk: doubles from one input's column to the next
  bool bulk = false;
};

class Lowering {
 public:
  Lowering(x86::Compiler* cc, const ExprPool& pool) : cc_(cc), pool_(pool) {}
  virtual ~Lowering() = default;

  std::expected<x86::Xmm, JitError> lower(ExprId root, std::span<const ExprId> inputs,
                                          const Inputs& in) {
    values_.clear();
    for (std::size_t j = 0; j < inputs.size(); ++j) values_[inputs[j]] = load_input(in, j);
    for (ExprId id : post_order(root, pool_)) {
      if (values_.contains(id)) continue;
      auto v = emit(id);
      if (!v) return std::unexpected(std::move(v.error()));
      values_[id] = *v;
    }
    const auto it = values_.find(root);
    if (it == values_.end()) return std::unexpected(JitError::failed("root node not emitted"));
    return it->second;
  }

 protected:
  x86::Xmm load_input(const Inputs& in, std::size_t j) {
    x86::Xmm v = cc_->newXmmSd();
    if (!in.bulk) {
      cc_->movsd(v, x86::ptr(in.base, static_cast<std::int32_t>(8 * j)));
      return v;
    }
    x86::Gp off = cc_->newInt64();
    cc_->mov(off, in.stride);
    cc_->imul(off, off, imm(static_cast<std::int64_t>(j)));
    cc_->add(off, in.index);
    cc_->movsd(v, x86::ptr(in.base, off, 3));
    return v;
  }

  x86::Xmm constant(double value) {
    x86::Xmm v = cc_->newXmmSd();
    cc_->movsd(v, cc_->newDoubleConst(ConstPoolScope::kLocal, value));
    return v;
  }

  virtual std::optional<x86::Xmm> value_of(ExprId id) {
    const auto it = values_.find(id);
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }

  x86::Xmm call(const RuntimeFunction& f, x86::Xmm a, x86::Xmm b = {}, x86::Xmm out = {}) {
    x86::Gp target = cc_->newIntPtr();
    cc_->mov(target, imm(reinterpret_cast<std::uintptr_t>(direct_target(f))));
    if (!out.isValid()) out = cc_->newXmmSd();
    InvokeNode* node = nullptr;
    if (f.arity == 2) {
      cc_->invoke(&node, target, FuncSignatureT<double, double, double>(CallConvId::kHost));
      node->setArg(0, a);
      node->setArg(1, b);
    } else {
      cc_->invoke(&node, target, FuncSignatureT<double, double>(CallConvId::kHost));
      node->setArg(0, a);
    }
    node->setRet(0, out);
    return out;
  }

  x86::Xmm copy(x86::Xmm a) {
    x86::Xmm r = cc_->newXmmSd();
    cc_->movapd(r, a);
    return r;
  }
  // Three-operand AVX forms where the CPU has them (every FMA CPU does):
  // no copy before each operation.
  x86::Xmm binary(InstId avx, InstId sse, x86::Xmm a, x86::Xmm b) {
    x86::Xmm r = cc_->newXmmSd();
    if (has_fma()) {
      cc_->emit(avx, r, a, b);
      return r;
    }
    cc_->movapd(r, a);
    cc_->emit(sse, r, b);
    return r;
  }
  x86::Xmm mul(x86::Xmm a, x86::Xmm b) { return binary(x86::Inst::kIdVmulsd, x86::Inst::kIdMulsd, a, b); }
  x86::Xmm add(x86::Xmm a, x86::Xmm b) { return binary(x86::Inst::kIdVaddsd, x86::Inst::kIdAddsd, a, b); }
  x86::Xmm sub(x86::Xmm a, x86::Xmm b) { return binary(x86::Inst::kIdVsubsd, x86::Inst::kIdSubsd, a, b); }

  // dd_mul, operation for operation.
  void dd_mul(x86::Xmm& hi, x86::Xmm& lo, x86::Xmm bhi, x86::Xmm blo) {
    const x86::Xmm p = mul(hi, bhi);
    const x86::Xmm e = copy(p);
    cc_->vfmsub231sd(e, hi, bhi);  // hi*bhi - p
    const x86::Xmm t = mul(lo, bhi);
    cc_->vfmadd231sd(t, hi, blo);  // hi*blo + lo*bhi
    const x86::Xmm s = add(e, t);
    const x86::Xmm nhi = add(p, s);
    lo = sub(s, sub(nhi, p));
    hi = nhi;
  }

  // vortanix_pow(b, y) for a constant exponent y: inline where the runtime
  // function has a fixed operation sequence, else the call.
  x86::Xmm power(x86::Xmm b, double y) {
    if (y == 1.0) return b;
    if (y == 2.0) return mul(b, b);
    if (y == -1.0) {
      x86::Xmm r = constant(1.0);
      cc_->divsd(r, b);
      return r;
    }
    if (y == 0.5) {
      // sqrt(b) + 0, and +inf where b is -inf (NaN compares unordered).
      x86::Xmm r = cc_->newXmmSd();
      cc_->sqrtsd(r, b);
      cc_->addsd(r, constant(0.0));
      Label done = cc_->newLabel();
      cc_->ucomisd(b, constant(-HUGE_VAL));
      cc_->jne(done);
      cc_->jp(done);
      cc_->movsd(r, constant(HUGE_VAL));
      cc_->bind(done);
      return r;
    }
    const bool integral = std::fabs(y) <= kMaxPowi && y == std::trunc(y) && y != 0.0;
    if (!integral || !has_fma()) return call(kRuntime[kPow], b, constant(y));
    const int n = static_cast<int>(y);
    const unsigned m = static_cast<unsigned>(n < 0 ? -n : n);
    x86::Xmm hi = copy(b);
    x86::Xmm lo = constant(0.0);
    const x86::Xmm zero = constant(0.0);
    for (int bit = std::bit_width(m) - 2; bit >= 0; --bit) {
      dd_mul(hi, lo, hi, lo);
      if ((m >> bit) & 1u) dd_mul(hi, lo, b, zero);
    }
    x86::Xmm out = cc_->newXmmSd();
    Label slow = cc_->newLabel();
    Label done = cc_->newLabel();
    // |hi| in [2^-960, 2^1000] as an unsigned range test on its bits
    // shifted past the sign; NaN lies above it.
    x86::Gp bits = cc_->newInt64();
    x86::Gp k = cc_->newInt64();
    cc_->movq(bits, hi);
    cc_->shl(bits, 1);
    cc_->mov(k, imm(std::bit_cast<std::uint64_t>(0x1p-960) << 1));
    cc_->sub(bits, k);
    cc_->mov(k, imm((std::bit_cast<std::uint64_t>(0x1p1000) - std::bit_cast<std::uint64_t>(0x1p-960))
                   << 1));
    cc_->cmp(bits, k);
    cc_->ja(slow);
    if (n > 0) {
      cc_->movapd(out, hi);
    } else {
      const x86::Xmm q = constant(1.0);
      cc_->divsd(q, hi);
      const x86::Xmm r = constant(1.0);
      cc_->vfnmadd231sd(r, q, hi);  // 1 - q*hi
      cc_->vfnmadd231sd(r, q, lo);  // - q*lo
      cc_->movapd(out, q);
      cc_->vfmadd231sd(out, q, r);  // q*r + q
    }
    cc_->jmp(done);
    cc_->bind(slow);
    call(kRuntime[kPow], b, constant(y), out);
    cc_->bind(done);
    return out;
  }

  bool nonzero_constant(ExprId id) const {
    const NodeKind k = pool_.kind(id);
    return (k == NodeKind::Integer || k == NodeKind::Rational || k == NodeKind::Float) &&
           sampler::number_to_double(pool_, id) != 0.0;
  }

  // Sums start from 0.0 and products from 1.0, as the interpreter's. 1.0 * a
  // is a, so a product starts from its first operand; 0.0 + a differs from a
  // only at -0, which changes the sum only if every partial sum is zero, so a
  // sum with a nonzero constant operand starts from its first operand too.
  std::expected<x86::Xmm, JitError> fold(std::span<const ExprId> ops, bool product) {
    const bool from_first =
        !ops.empty() &&
        (product || std::ranges::any_of(ops, [&](ExprId op) { return nonzero_constant(op); }));
    std::optional<x86::Xmm> acc;
    if (!from_first) acc = constant(product ? 1.0 : 0.0);
    for (ExprId op : ops) {
      const auto v = value_of(op);
      if (!v)
        return std::unexpected(
            JitError::failed(product ? "missing Mul child" : "missing Add child"));
      if (!acc) {
        acc = *v;  // values are never written in place
        continue;
      }
      acc = product ? mul(*acc, *v) : add(*acc, *v);
    }
    return *acc;
  }

  std::expected<x86::Xmm, JitError> emit(ExprId id) {
    using Result = std::expected<x86::Xmm, JitError>;
    const auto unsupported = [&]() -> Result {
      return std::unexpected(JitError::unsupported(display::debug(pool_, id)));
    };
    const auto number = [&](const auto&) -> Result {
      return constant(sampler::number_to_double(pool_, id));
    };
    return visit(
        pool_, id,
        [](const view::Symbol& s) -> Result {
          return std::unexpected(JitError::unsupported(fmt::format("unbound symbol '{}'", s.name)));
        },
        [&](const view::Integer& n) { return number(n); },
        [&](const view::Rational& q) { return number(q); },
        [&](const view::Float& f) { return number(f); },
        [&](const view::Add& a) { return fold(a.terms, false); },
        [&](const view::Mul& m) { return fold(m.factors, true); },
        [&](const view::Pow& p) -> Result {
          const auto b = value_of(p.base);
          if (!b) return std::unexpected(JitError::failed("missing Pow base"));
          const auto e = value_of(p.exp);
          if (!e) return std::unexpected(JitError::failed("missing Pow exp"));
          if (const NodeKind k = pool_.kind(p.exp);
              k == NodeKind::Integer || k == NodeKind::Rational || k == NodeKind::Float)
            return power(*b, sampler::number_to_double(pool_, p.exp));
          return call(kRuntime[kPow], *b, *e);
        },
        [&](const view::Func& f) -> Result {
          if (f.args.size() != 1) return unsupported();
          const RuntimeFunction* rf = unary_for(f.head.name());
          if (rf == nullptr)
            return std::unexpected(
                JitError::unsupported(fmt::format("function '{}'", f.head.name())));
          const auto a = value_of(f.args[0]);
          if (!a) return std::unexpected(JitError::failed("missing Func arg"));
          if (rf->address == addr(&vortanix_sqrt)) {  // correctly rounded, as the libm call
            x86::Xmm r = cc_->newXmmSd();
            cc_->sqrtsd(r, *a);
            return r;
          }
          return call(*rf, *a);
        },
        [&](const auto&) { return unsupported(); });
  }

  x86::Compiler* cc_;
  const ExprPool& pool_;
  std::unordered_map<ExprId, x86::Xmm> values_;
};

// The lowering of a large expression: the register allocator's cost grows
// with the square of a function's virtual registers, so the values are
// computed by a sequence of separately compiled chunk functions, each closed
// once it holds kChunkRegisters registers, and the budget is polled between
// chunks. A value that a later chunk reads is stored at the end of its chunk
// in an array of doubles on the caller's stack (a slot, reused once the
// value's last reader has run) and loaded in each chunk that reads it; inputs
// and constants are read again instead. Nodes are taken depth first, each
// sum and product folding its operands as they become ready, so a wide sum
// keeps one partial value rather than all its terms; the values and every
// operation on them are the single function's, in another order.
//
//   void chunk(const double* base, int64_t index, int64_t stride, double* slots)
//
// reads input j at base[j * stride + index].
constexpr std::size_t kChunkRegisters = 768;
// A larger expression is lowered in chunks.
constexpr std::size_t kChunkedNodes = 1024;
// Slots on the stack of the caller's thread: 256 KiB at most.
constexpr std::size_t kMaxSlots = 32768;

using ChunkFn = void (*)(const double*, std::int64_t, std::int64_t, double*);

// The code blocks of one kernel, released together.
struct CodeBlocks {
  std::vector<void*> bases;
  CodeBlocks() = default;
  CodeBlocks(const CodeBlocks&) = delete;
  CodeBlocks& operator=(const CodeBlocks&) = delete;
  ~CodeBlocks() {
    const std::lock_guard lock(runtime_mutex());
    for (void* p : bases) runtime()._release(p);
  }
};

// One finished function in its own code holder, added to the runtime; its
// block joins `blocks`.
struct Assembly {
  CodeHolder code;
  Recorder rec;
  std::optional<x86::Compiler> cc;

  std::expected<void, JitError> init() {
    if (const Error err = code.init(runtime().environment()); err != kErrorOk)
      return std::unexpected(
          JitError::failed(fmt::format("code holder: {}", DebugUtils::errorAsString(err))));
    code.setErrorHandler(&rec);
    cc.emplace(&code);
    return {};
  }
  std::expected<std::uint8_t*, JitError> place(CodeBlocks& blocks) {
    cc->finalize();
    if (rec.failed()) return std::unexpected(JitError::failed(rec.message()));
    void* base = nullptr;
    {
      const std::lock_guard lock(runtime_mutex());
      if (const Error err = runtime()._add(&base, &code); err != kErrorOk)
        return std::unexpected(JitError::failed(DebugUtils::errorAsString(err)));
      blocks.bases.push_back(base);
    }
    return static_cast<std::uint8_t*>(base);
  }
};

class ChunkedLowering : public Lowering {
 public:
  explicit ChunkedLowering(const ExprPool& pool) : Lowering(nullptr, pool) {}

  struct Result {
    std::vector<ChunkFn> chunks;
    std::int32_t root_slot = 0;
    std::size_t slots = 0;
  };

  std::expected<Result, JitError> lower(ExprId root, std::span<const ExprId> inputs,
                                        CodeBlocks& blocks) {
    for (ExprId id : jit::post_order(root, pool_)) {
      state_.try_emplace(id);
      for (ExprId c : pool_.children(id)) ++state_[c].uses;
    }
    budget::poll();
    ++state_[root].uses;  // the final store
    for (std::size_t j = 0; j < inputs.size(); ++j) {
      const auto it = state_.find(inputs[j]);
      if (it == state_.end()) continue;
      it->second.source = Source::Input;
      it->second.input = static_cast<std::int64_t>(j);
    }
    if (auto r = begin_chunk(); !r) return std::unexpected(std::move(r.error()));
    std::vector<Frame> stack{Frame{root}};
    while (!stack.empty()) {
      if (cc_->virtRegs().size() >= kChunkRegisters) {
        if (auto r = end_chunk(stack, blocks); !r) return std::unexpected(std::move(r.error()));
        budget::poll();
        if (auto r = begin_chunk(); !r) return std::unexpected(std::move(r.error()));
      }
      auto step = advance(stack);
      if (!step) return std::unexpected(std::move(step.error()));
      if (slots_high_ > kMaxSlots)
        return std::unexpected(JitError::failed("too many values carried between chunks"));
    }
    // The root's value goes to a slot of its own, read by the caller.
    NodeState& r = state_.at(root);
    const x86::Xmm v = get(r);
    out_.root_slot = alloc_slot();
    cc_->movsd(slot(out_.root_slot), v);
    if (auto e = end_chunk(stack, blocks); !e) return std::unexpected(std::move(e.error()));
    out_.slots = slots_high_;
    return std::move(out_);
  }

 private:
  enum class Source : std::uint8_t { Computed, Input, Number };
  // A value: in a register of chunk `chunk`, in slot `slot`, or both.
  struct Val {
    std::size_t chunk = SIZE_MAX;
    x86::Xmm reg;
    std::int32_t slot = -1;
  };
  struct NodeState {
    Val v;
    std::uint32_t uses = 0;  // readers still to run
    Source source = Source::Computed;
    std::int64_t input = -1;
    double number = 0.0;
    bool done = false;
  };
  struct Frame {
    explicit Frame(ExprId node) : id(node) {}
    ExprId id;
    std::size_t next = 0;  // operands consumed
    bool started = false;
    bool from_first = false;
    std::optional<Val> acc;  // a sum's or product's partial value
  };

  x86::Mem slot(std::int32_t k) const {
    return x86::ptr(slots_, static_cast<std::int32_t>(8 * static_cast<std::int64_t>(k)));
  }
  std::int32_t alloc_slot() {
    if (!free_.empty()) {
      const std::int32_t k = free_.back();
      free_.pop_back();
      return k;
    }
    return static_cast<std::int32_t>(slots_high_++);
  }
  void release(Val& v) {
    if (v.slot >= 0) free_.push_back(v.slot);
    v.slot = -1;
  }

  std::expected<void, JitError> begin_chunk() {
    asm_ = std::make_unique<Assembly>();
    if (auto r = asm_->init(); !r) return r;
    cc_ = &*asm_->cc;
    FuncNode* f = cc_->addFunc(
        FuncSignatureT<void, const double*, std::int64_t, std::int64_t, double*>(CallConvId::kHost));
    in_ = Inputs{};
    in_.bulk = true;
    in_.base = cc_->newIntPtr();
    in_.index = cc_->newInt64();
    in_.stride = cc_->newInt64();
    slots_ = cc_->newIntPtr();
    f->setArg(0, in_.base);
    f->setArg(1, in_.index);
    f->setArg(2, in_.stride);
    f->setArg(3, slots_);
    ++chunk_;
    touched_.clear();
    return {};
  }

  // Stores what later chunks read, then places the chunk.
  std::expected<void, JitError> end_chunk(std::vector<Frame>& stack, CodeBlocks& blocks) {
    for (NodeState* s : touched_) {
      if (s->uses == 0 || s->v.slot >= 0 || s->v.chunk != chunk_) continue;
      s->v.slot = alloc_slot();
      cc_->movsd(slot(s->v.slot), s->v.reg);
    }
    for (Frame& f : stack) {
      if (!f.acc || f.acc->slot >= 0 || f.acc->chunk != chunk_) continue;
      f.acc->slot = alloc_slot();
      cc_->movsd(slot(f.acc->slot), f.acc->reg);
    }
    cc_->ret();
    cc_->endFunc();
    auto placed = asm_->place(blocks);
    if (!placed) return std::unexpected(std::move(placed.error()));
    out_.chunks.push_back(reinterpret_cast<ChunkFn>(*placed));
    cc_ = nullptr;
    asm_.reset();
    return {};
  }

  x86::Xmm get(Val& v) {
    if (v.chunk != chunk_) {
      v.reg = cc_->newXmmSd();
      cc_->movsd(v.reg, slot(v.slot));
      v.chunk = chunk_;
    }
    return v.reg;
  }
  x86::Xmm get(NodeState& s) {
    if (s.v.chunk == chunk_) return s.v.reg;
    switch (s.source) {
      case Source::Input:
        s.v.reg = load_input(in_, static_cast<std::size_t>(s.input));
        break;
      case Source::Number:
        s.v.reg = constant(s.number);
        break;
      case Source::Computed:
        s.v.reg = cc_->newXmmSd();
        cc_->movsd(s.v.reg, slot(s.v.slot));
        touched_.push_back(&s);
        break;
    }
    s.v.chunk = chunk_;
    return s.v.reg;
  }

  void consume(NodeState& s) {
    if (--s.uses == 0) release(s.v);
  }

  bool is_fold(ExprId id) const {
    const NodeKind k = pool_.kind(id);
    return k == NodeKind::Add || k == NodeKind::Mul;
  }

  // One step of the depth-first walk: a frame takes its next operand, or
  // pushes that operand's frame, or finishes.
  std::expected<void, JitError> advance(std::vector<Frame>& stack) {
    const std::size_t top = stack.size() - 1;
    const ExprId id = stack[top].id;
    NodeState& s = state_.at(id);
    const IdList ops = pool_.children(id);
    if (stack[top].next < ops.size()) {
      const ExprId op = ops[stack[top].next];
      NodeState& c = state_.at(op);
      if (!c.done) {
        if (auto r = leaf(op, c); !r) return r;
        if (!c.done) {
          stack.push_back(Frame{op});
          return {};
        }
      }
      Frame& f = stack[top];
      if (is_fold(id)) {
        const bool product = pool_.kind(id) == NodeKind::Mul;
        if (!f.started) {
          f.started = true;
          f.from_first = product || std::ranges::any_of(ops, [&](ExprId o) {
                           return nonzero_constant(o);
                         });
          if (!f.from_first) f.acc = Val{chunk_, constant(0.0), -1};
        }
        const x86::Xmm v = get(c);
        if (!f.acc) {
          f.acc = Val{chunk_, v, -1};
        } else {
          const x86::Xmm a = get(*f.acc);
          release(*f.acc);
          f.acc = Val{chunk_, product ? mul(a, v) : add(a, v), -1};
        }
        consume(c);
      }
      ++f.next;
      return {};
    }
    if (is_fold(id)) {
      Frame& f = stack[top];
      if (!f.acc)  // no operands: the fold's start value
        f.acc = Val{chunk_, constant(pool_.kind(id) == NodeKind::Mul ? 1.0 : 0.0), -1};
      s.v = *f.acc;
    } else {
      if (auto r = leaf(id, s); !r) return r;
      if (!s.done) {
        auto v = emit(id);  // reads its operands through value_of
        if (!v) return std::unexpected(std::move(v.error()));
        for (ExprId op : ops) consume(state_.at(op));
        s.v = Val{chunk_, *v, -1};
      }
    }
    s.done = true;
    touched_.push_back(&s);
    stack.pop_back();
    return {};
  }

  // Inputs and numbers are read where they are used.
  std::expected<void, JitError> leaf(ExprId id, NodeState& s) {
    if (s.source == Source::Input) {
      s.done = true;
      return {};
    }
    const NodeKind k = pool_.kind(id);
    if (k == NodeKind::Integer || k == NodeKind::Rational || k == NodeKind::Float) {
      s.source = Source::Number;
      s.number = sampler::number_to_double(pool_, id);
      s.done = true;
      return {};
    }
    if (k == NodeKind::Symbol) {
      auto v = emit(id);  // an unbound symbol: the refusal
      if (!v) return std::unexpected(std::move(v.error()));
      return std::unexpected(JitError::failed("symbol lowered as a value"));
    }
    return {};
  }

  std::optional<x86::Xmm> value_of(ExprId id) override {
    const auto it = state_.find(id);
    if (it == state_.end() || !it->second.done) return std::nullopt;
    return get(it->second);
  }

  std::unordered_map<ExprId, NodeState> state_;
  std::unique_ptr<Assembly> asm_;
  Inputs in_;
  x86::Gp slots_;
  std::size_t chunk_ = 0;
  std::vector<NodeState*> touched_;  // computed or loaded in this chunk
  std::vector<std::int32_t> free_;
  std::size_t slots_high_ = 0;
  Result out_;
};

std::expected<void, JitError> emit_eval(x86::Compiler& cc, Lowering& low, ExprId root,
                                        std::span<const ExprId> inputs, Label& entry) {
  FuncNode* f = cc.addFunc(FuncSignatureT<double, const double*, std::int64_t>(CallConvId::kHost));
  entry = f->label();
  Inputs in;
  in.base = cc.newIntPtr();
  x86::Gp n_inputs = cc.newInt64();
  f->setArg(0, in.base);
  f->setArg(1, n_inputs);
  auto v = low.lower(root, inputs, in);
  if (!v) return std::unexpected(std::move(v.error()));
  cc.ret(*v);
  cc.endFunc();
  return {};
}

std::expected<void, JitError> emit_bulk(x86::Compiler& cc, Lowering& low, ExprId root,
                                        std::span<const ExprId> inputs, Label& entry) {
  FuncNode* f = cc.addFunc(
      FuncSignatureT<void, const double*, std::int64_t, double*, std::int64_t>(CallConvId::kHost));
  entry = f->label();
  Inputs in;
  in.bulk = true;
  in.base = cc.newIntPtr();
  in.count = cc.newInt64();
  in.index = cc.newInt64();
  in.stride = cc.newInt64();
  x86::Gp out = cc.newIntPtr();
  f->setArg(0, in.base);
  f->setArg(1, in.stride);
  f->setArg(2, out);
  f->setArg(3, in.count);
  Label header = cc.newLabel();
  Label exit = cc.newLabel();
  cc.xor_(in.index, in.index);
  cc.bind(header);
  cc.cmp(in.index, in.count);
  cc.jge(exit);
  auto v = low.lower(root, inputs, in);
  if (!v) return std::unexpected(std::move(v.error()));
  cc.movsd(x86::ptr(out, in.index, 3), *v);
  cc.add(in.index, 1);
  cc.jmp(header);
  cc.bind(exit);
  cc.ret();
  cc.endFunc();
  return {};
}

}  // namespace

std::span<const RuntimeFunction> runtime_functions() { return kRuntime; }

namespace {

void invoke_chunks(x86::Compiler& cc, std::span<const ChunkFn> chunks, x86::Gp base,
                   x86::Gp index, x86::Gp stride, x86::Gp slots) {
  // One register for every target: the entry function's registers stay few.
  x86::Gp target = cc.newIntPtr();
  for (ChunkFn fn : chunks) {
    cc.mov(target, imm(reinterpret_cast<std::uintptr_t>(fn)));
    InvokeNode* node = nullptr;
    cc.invoke(&node, target,
              FuncSignatureT<void, const double*, std::int64_t, std::int64_t, double*>(
                  CallConvId::kHost));
    node->setArg(0, base);
    node->setArg(1, index);
    node->setArg(2, stride);
    node->setArg(3, slots);
  }
}

// The two entry points of a chunked kernel: each runs the chunks in order
// over a slot array in its own frame and returns (stores) the root's slot.
std::expected<NativeCode, JitError> compile_chunked(ExprId root, std::span<const ExprId> inputs,
                                                    const ExprPool& pool) {
  auto blocks = std::make_shared<CodeBlocks>();
  ChunkedLowering low(pool);
  auto lowered = low.lower(root, inputs, *blocks);
  if (!lowered) return std::unexpected(std::move(lowered.error()));
  const auto stack_bytes = static_cast<std::uint32_t>(8 * lowered->slots);
  const auto root_at = static_cast<std::int32_t>(8 * lowered->root_slot);
  Assembly top;
  if (auto r = top.init(); !r) return std::unexpected(std::move(r.error()));
  x86::Compiler& cc = *top.cc;

  FuncNode* f = cc.addFunc(FuncSignatureT<double, const double*, std::int64_t>(CallConvId::kHost));
  const Label eval_label = f->label();
  {
    x86::Gp base = cc.newIntPtr();
    x86::Gp n_inputs = cc.newInt64();
    f->setArg(0, base);
    f->setArg(1, n_inputs);
    x86::Gp slots = cc.newIntPtr();
    cc.lea(slots, cc.newStack(stack_bytes, 16));
    x86::Gp zero = cc.newInt64();
    x86::Gp one = cc.newInt64();
    cc.xor_(zero, zero);
    cc.mov(one, 1);
    invoke_chunks(cc, lowered->chunks, base, zero, one, slots);
    x86::Xmm v = cc.newXmmSd();
    cc.movsd(v, x86::ptr(slots, root_at));
    cc.ret(v);
    cc.endFunc();
  }

  f = cc.addFunc(
      FuncSignatureT<void, const double*, std::int64_t, double*, std::int64_t>(CallConvId::kHost));
  const Label bulk_label = f->label();
  {
    x86::Gp base = cc.newIntPtr();
    x86::Gp stride = cc.newInt64();
    x86::Gp out = cc.newIntPtr();
    x86::Gp count = cc.newInt64();
    x86::Gp index = cc.newInt64();
    f->setArg(0, base);
    f->setArg(1, stride);
    f->setArg(2, out);
    f->setArg(3, count);
    x86::Gp slots = cc.newIntPtr();
    cc.lea(slots, cc.newStack(stack_bytes, 16));
    Label header = cc.newLabel();
    Label exit = cc.newLabel();
    cc.xor_(index, index);
    cc.bind(header);
    cc.cmp(index, count);
    cc.jge(exit);
    invoke_chunks(cc, lowered->chunks, base, index, stride, slots);
    x86::Xmm v = cc.newXmmSd();
    cc.movsd(v, x86::ptr(slots, root_at));
    cc.movsd(x86::ptr(out, index, 3), v);
    cc.add(index, 1);
    cc.jmp(header);
    cc.bind(exit);
    cc.ret();
    cc.endFunc();
  }
  auto placed = top.place(*blocks);
  if (!placed) return std::unexpected(std::move(placed.error()));
  NativeCode code;
  code.eval = reinterpret_cast<EvalFn>(*placed + top.code.labelOffsetFromBase(eval_label));
  code.bulk = reinterpret_cast<BulkFn>(*placed + top.code.labelOffsetFromBase(bulk_label));
  code.code = std::move(blocks);
  return code;
}

}  // namespace

std::expected<NativeCode, JitError> compile(ExprId root, std::span<const ExprId> inputs,
                                            const ExprPool& pool) {
  JitRuntime& rt = runtime();
  if (rt.environment().arch() != Arch::kX64)
    return std::unexpected(JitError::init("target description: host is not x86-64"));
  if (jit::node_count(root, pool) > kChunkedNodes) return compile_chunked(root, inputs, pool);
  budget::poll();
  CodeHolder code;
  Recorder rec;
  if (const Error err = code.init(rt.environment()); err != kErrorOk)
    return std::unexpected(
        JitError::failed(fmt::format("code holder: {}", DebugUtils::errorAsString(err))));
  code.setErrorHandler(&rec);
  x86::Compiler cc(&code);
  Lowering low(&cc, pool);
  // The two functions share one code buffer; their entry labels give their
  // offsets once it is placed.
  Label eval_label;
  Label bulk_label;
  if (auto r = emit_eval(cc, low, root, inputs, eval_label); !r)
    return std::unexpected(std::move(r.error()));
  if (auto r = emit_bulk(cc, low, root, inputs, bulk_label); !r)
    return std::unexpected(std::move(r.error()));
  cc.finalize();
  if (rec.failed()) return std::unexpected(JitError::failed(rec.message()));
  void* base = nullptr;
  {
    const std::lock_guard lock(runtime_mutex());
    if (const Error err = rt._add(&base, &code); err != kErrorOk)
      return std::unexpected(JitError::failed(DebugUtils::errorAsString(err)));
  }
  auto* bytes = static_cast<std::uint8_t*>(base);
  NativeCode out;
  out.eval = reinterpret_cast<EvalFn>(bytes + code.labelOffsetFromBase(eval_label));
  out.bulk = reinterpret_cast<BulkFn>(bytes + code.labelOffsetFromBase(bulk_label));
  out.code = std::shared_ptr<const void>(base, [](const void* p) {
    const std::lock_guard lock(runtime_mutex());
    runtime()._release(const_cast<void*>(p));
  });
  return out;
}

}  // namespace vortanix::jit::native
