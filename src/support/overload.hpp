#pragma once
// The visitor of several lambdas: std::visit(Overload{[](A&) {...}, [](B&) {...}}, v).
namespace support {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};

}  // namespace support
