// The one file that drives the machine-code generator (asmjit's x86
// Compiler): blocks are labels, SSA values are virtual registers, and every
// kernel's code is added to one process-wide runtime and released with the
// kernel.
#include "core/jit/native.hpp"

#include <asmjit/x86.h>
#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/jit/sampler.hpp"
#include "core/kernel/display.hpp"

extern "C" {
double vortanix_sin(double x) { return std::sin(x); }
double vortanix_cos(double x) { return std::cos(x); }
double vortanix_exp(double x) { return std::exp(x); }
double vortanix_log(double x) { return std::log(x); }
double vortanix_sqrt(double x) { return std::sqrt(x); }
double vortanix_tan(double x) { return std::tan(x); }
double vortanix_abs(double x) { return std::fabs(x); }
double vortanix_pow(double x, double y) { return std::pow(x, y); }
double vortanix_sinh(double x) { return std::sinh(x); }
double vortanix_cosh(double x) { return std::cosh(x); }
double vortanix_tanh(double x) { return std::tanh(x); }
double vortanix_asin(double x) { return std::asin(x); }
double vortanix_acos(double x) { return std::acos(x); }
double vortanix_atan(double x) { return std::atan(x); }
double vortanix_asinh(double x) { return std::asinh(x); }
double vortanix_acosh(double x) { return std::acosh(x); }
// log1p(2x/(1-x)) / 2: +inf at 1 and -inf at -1, as the closed form says.
double vortanix_atanh(double x) { return 0.5 * std::log1p(2.0 * x / (1.0 - x)); }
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
  Lowering(x86::Compiler& cc, const ExprPool& pool) : cc_(cc), pool_(pool) {}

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

 private:
  x86::Xmm load_input(const Inputs& in, std::size_t j) {
    x86::Xmm v = cc_.newXmmSd();
    if (!in.bulk) {
      cc_.movsd(v, x86::ptr(in.base, static_cast<std::int32_t>(8 * j)));
      return v;
    }
    x86::Gp off = cc_.newInt64();
    cc_.mov(off, in.stride);
    cc_.imul(off, off, imm(static_cast<std::int64_t>(j)));
    cc_.add(off, in.index);
    cc_.movsd(v, x86::ptr(in.base, off, 3));
    return v;
  }

  x86::Xmm constant(double value) {
    x86::Xmm v = cc_.newXmmSd();
    cc_.movsd(v, cc_.newDoubleConst(ConstPoolScope::kLocal, value));
    return v;
  }

  std::optional<x86::Xmm> value_of(ExprId id) const {
    const auto it = values_.find(id);
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }

  x86::Xmm call(const RuntimeFunction& f, x86::Xmm a, x86::Xmm b = {}) {
    x86::Gp target = cc_.newIntPtr();
    cc_.mov(target, imm(reinterpret_cast<std::uintptr_t>(f.address)));
    x86::Xmm out = cc_.newXmmSd();
    InvokeNode* node = nullptr;
    if (f.arity == 2) {
      cc_.invoke(&node, target, FuncSignatureT<double, double, double>(CallConvId::kHost));
      node->setArg(0, a);
      node->setArg(1, b);
    } else {
      cc_.invoke(&node, target, FuncSignatureT<double, double>(CallConvId::kHost));
      node->setArg(0, a);
    }
    node->setRet(0, out);
    return out;
  }

  std::expected<x86::Xmm, JitError> fold(std::span<const ExprId> ops, bool product) {
    x86::Xmm acc = constant(product ? 1.0 : 0.0);
    for (ExprId op : ops) {
      const auto v = value_of(op);
      if (!v)
        return std::unexpected(
            JitError::failed(product ? "missing Mul child" : "missing Add child"));
      x86::Xmm next = cc_.newXmmSd();
      cc_.movsd(next, acc);
      if (product)
        cc_.mulsd(next, *v);
      else
        cc_.addsd(next, *v);
      acc = next;
    }
    return acc;
  }

  std::expected<x86::Xmm, JitError> emit(ExprId id) {
    switch (pool_.kind(id)) {
      case NodeKind::Symbol:
        return std::unexpected(
            JitError::unsupported(fmt::format("unbound symbol '{}'", pool_.symbol_view(id)->name)));
      case NodeKind::Integer:
      case NodeKind::Rational:
      case NodeKind::Float:
        return constant(sampler::number_to_double(pool_, id));
      case NodeKind::Add:
        return fold(*pool_.as_add(id), false);
      case NodeKind::Mul:
        return fold(*pool_.as_mul(id), true);
      case NodeKind::Pow: {
        const auto [base, exp] = *pool_.as_pow(id);
        const auto b = value_of(base);
        if (!b) return std::unexpected(JitError::failed("missing Pow base"));
        const auto e = value_of(exp);
        if (!e) return std::unexpected(JitError::failed("missing Pow exp"));
        return call(kRuntime[kPow], *b, *e);
      }
      case NodeKind::Func: {
        const auto f = *pool_.func_view(id);
        if (f.args.size() != 1) break;
        const RuntimeFunction* rf = unary_for(f.head.name());
        if (rf == nullptr)
          return std::unexpected(
              JitError::unsupported(fmt::format("function '{}'", f.head.name())));
        const auto a = value_of(f.args[0]);
        if (!a) return std::unexpected(JitError::failed("missing Func arg"));
        return call(*rf, *a);
      }
      default:
        break;
    }
    return std::unexpected(JitError::unsupported(display::debug(pool_, id)));
  }

  x86::Compiler& cc_;
  const ExprPool& pool_;
  std::unordered_map<ExprId, x86::Xmm> values_;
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

std::expected<NativeCode, JitError> compile(ExprId root, std::span<const ExprId> inputs,
                                            const ExprPool& pool) {
  JitRuntime& rt = runtime();
  if (rt.environment().arch() != Arch::kX64)
    return std::unexpected(JitError::init("target description: host is not x86-64"));
  CodeHolder code;
  Recorder rec;
  if (const Error err = code.init(rt.environment()); err != kErrorOk)
    return std::unexpected(
        JitError::failed(fmt::format("code holder: {}", DebugUtils::errorAsString(err))));
  code.setErrorHandler(&rec);
  x86::Compiler cc(&code);
  Lowering low(cc, pool);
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
