#pragma once
// The error of compilation. Native failures never reach callers: the
// interpreter takes over. The display text is what a caller that does receive
// one shows.
#include <cstdint>
#include <string>
#include <utility>

namespace vortanix::jit {

struct JitError {
  enum class Kind : std::uint8_t { UnsupportedNode, CompilationFailed, InitError, NotAvailable };
  Kind kind;
  std::string detail;

  static JitError unsupported(std::string d) { return {Kind::UnsupportedNode, std::move(d)}; }
  static JitError failed(std::string d) { return {Kind::CompilationFailed, std::move(d)}; }
  static JitError init(std::string d) { return {Kind::InitError, std::move(d)}; }

  std::string message() const {
    switch (kind) {
      case Kind::UnsupportedNode:
        return "unsupported expression node: " + detail;
      case Kind::CompilationFailed:
        return "JIT compilation failed: " + detail;
      case Kind::InitError:
        return "native code generator (asmjit back end) initialisation failed: " + detail;
      case Kind::NotAvailable:
        break;
    }
    return "JIT not available: " + detail;
  }
};

}  // namespace vortanix::jit
