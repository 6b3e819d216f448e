#pragma once
// Literals of the rule language.
#include <cstdint>
#include <string>
#include <variant>

#include "trellune/util/symbol.hpp"

namespace trellune {

// A double under a total order: every value, NaN included, equals itself.
struct OrderedFloat {
  double value = 0.0;
  friend bool operator==(OrderedFloat a, OrderedFloat b) {
    if (a.value != a.value) return b.value != b.value;
    return a.value == b.value;
  }
};

class Literal {
 public:
  // The variant index is the literal's kind.
  enum class Kind : std::uint8_t { Int = 0, Float = 1, String = 2, Bool = 3, Unit = 4 };
  using Storage = std::variant<std::int64_t, OrderedFloat, EngineSymbol, bool, std::monostate>;

  Literal() : value_(std::monostate{}) {}
  static Literal Int(std::int64_t v) { return Literal(Storage(std::in_place_index<0>, v)); }
  static Literal Float(double v) {
    return Literal(Storage(std::in_place_index<1>, OrderedFloat{v}));
  }
  static Literal String(EngineSymbol v) { return Literal(Storage(std::in_place_index<2>, v)); }
  static Literal Bool(bool v) { return Literal(Storage(std::in_place_index<3>, v)); }
  static Literal Unit() { return Literal(); }

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  bool is_int() const { return kind() == Kind::Int; }
  bool is_float() const { return kind() == Kind::Float; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_unit() const { return kind() == Kind::Unit; }

  // Asking for the wrong kind is a caller's programming error: these throw
  // EngineFault ("Expected Int, got 1.5" and the like).
  std::int64_t expect_int() const;
  double expect_float() const;
  EngineSymbol expect_string() const;
  bool expect_bool() const;

  const Storage& storage() const { return value_; }

  // Language text of the literal (see print.hpp).
  std::string to_string() const;
  // Diagnostic form: Int(3), Float(1.5), String("a"), Bool(true), Unit.
  std::string to_debug_string() const;

  friend bool operator==(const Literal& a, const Literal& b) { return a.value_ == b.value_; }

 private:
  explicit Literal(Storage s) : value_(std::move(s)) {}
  Storage value_;
};

}  // namespace trellune
