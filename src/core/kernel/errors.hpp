#pragma once
// What every area's error type shares: the rows of a code table, the
// variant-of-structs and kind-plus-text bases, the report the Python boundary
// shows, and the trait that ties a type to its table and its exception class.
// The error types themselves live with their areas (<area>/<area>_error.hpp).
//
// Every type renders as one line (message(), no trailing line feed); a
// wrapping error either prefixes its own words or passes the wrapped text on
// unchanged. code() and remediation() give the stable code reported at the
// Python boundary and its fixed advice (absent for some variants). The
// alternatives of each variant are in declaration order, which is also the
// order of the codes.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace vortanix {

// One row of a family's code table: the code and its remediation ("" = none).
struct ErrorRow {
  std::string_view code;
  std::string_view remediation;
  std::optional<std::string_view> remediation_or_none() const {
    if (remediation.empty()) return std::nullopt;
    return remediation;
  }
};

// The row at `index`; a variant without a row is a broken invariant.
const ErrorRow& error_row(std::span<const ErrorRow> rows, std::size_t index);

template <class E>
struct ErrorTraits;

namespace detail {
// Whether V is a named enumerator: GCC spells any other value as a cast,
// "(Kind)7".
template <auto V>
constexpr bool names_enumerator() {
  constexpr std::string_view f = __PRETTY_FUNCTION__;
  constexpr std::size_t at = f.rfind("V = ");
  return at != std::string_view::npos && f[at + 4] != '(';
}
template <class Enum, std::size_t I>
constexpr std::size_t enumerators_from() {
  if constexpr (I >= 256 || !names_enumerator<static_cast<Enum>(I)>())
    return I;
  else
    return enumerators_from<Enum, I + 1>();
}
// The position of A among the alternatives of a variant; their count when
// it is none of them.
template <class A, class... Alts>
constexpr std::size_t index_in(const std::variant<Alts...>*) {
  constexpr bool same[] = {std::is_same_v<A, Alts>...};
  for (std::size_t i = 0; i < sizeof...(Alts); ++i)
    if (same[i]) return i;
  return sizeof...(Alts);
}
// The types are the first or the last alternatives of Variant, in its order.
template <class Variant, class... U>
constexpr bool at_one_end() {
  constexpr std::size_t n = std::variant_size_v<Variant>, k = sizeof...(U);
  constexpr std::size_t at[] = {index_in<U>(static_cast<const Variant*>(nullptr))...};
  bool first = true, last = true;
  for (std::size_t i = 0; i < k; ++i) {
    first = first && at[i] == i;
    last = last && at[i] == n - k + i;
  }
  return first || last;
}
}  // namespace detail

// The enumerators of Enum numbered 0, 1, 2 ... without a gap.
template <class Enum>
constexpr std::size_t enumerator_count() {
  return detail::enumerators_from<Enum, 0>();
}

// How many alternatives error type E tells apart: those of its variant
// (E::Variant), the enumerators of its kind (E::Kind), or
// ErrorTraits<E>::alternatives where neither says (a flag, a numbered kind).
// A type with none of them has one.
template <class E>
constexpr std::size_t error_alternatives() {
  if constexpr (requires { ErrorTraits<E>::alternatives; })
    return ErrorTraits<E>::alternatives;
  else if constexpr (requires { typename E::Variant; })
    return std::variant_size_v<typename E::Variant>;
  else if constexpr (requires { typename E::Kind; })
    return enumerator_count<typename E::Kind>();
  else
    return 1;
}

// A table indexed by the alternative of error type E (its code rows, its
// message prefixes), checked when it compiles: one entry per alternative,
// save the `Unlisted` ones, which report through the error they wrap (a
// budget stop, another family's error) and must be the first or the last
// alternatives of E. An alternative added to E without its entry, or an
// entry left over, fails to compile instead of shifting every later code.
template <class E, class... Unlisted, class T, std::size_t N>
constexpr std::span<const T> table_of(std::span<const T, N> table) {
  if constexpr (sizeof...(Unlisted) > 0)
    static_assert(detail::at_one_end<typename E::Variant, Unlisted...>(),
                  "the unlisted alternatives are not the first or the last ones of the error type");
  static_assert(N + sizeof...(Unlisted) == error_alternatives<E>(),
                "an error table needs one entry per alternative of its error type");
  return table;
}
template <class E, class... Unlisted, class T, std::size_t N>
constexpr std::span<const T> table_of(const T (&table)[N]) {
  return table_of<E, Unlisted...>(std::span<const T, N>(table));
}

// A variant-of-structs error type; Derived adds message() and its table.
template <class... Alts>
class VariantError {
 public:
  using Variant = std::variant<Alts...>;
  template <class A>
    requires std::constructible_from<Variant, A&&>
  VariantError(A&& a) : v_(std::forward<A>(a)) {}  // NOLINT: implicit from an alternative
  const Variant& variant() const { return v_; }
  std::size_t index() const { return v_.index(); }
  template <class A>
  const A* get_if() const {
    return std::get_if<A>(&v_);
  }
  template <class A>
  bool is() const {
    return std::holds_alternative<A>(v_);
  }
  friend bool operator==(const VariantError&, const VariantError&) = default;

 private:
  Variant v_;
};

// An error whose every variant carries at most one text: a kind and the text.
template <class Kind>
struct KindTextError {
  Kind kind{};
  std::string text;
  std::size_t index() const { return static_cast<std::size_t>(kind); }
  friend bool operator==(const KindTextError&, const KindTextError&) = default;
};

// prefixes[index] followed by `text`; an index past the prefixes is a broken
// invariant. The message of most kind-plus-text families.
std::string prefixed_text(std::span<const std::string_view> prefixes, std::size_t index,
                          std::string_view text);

// An error whose rendering is exactly its text.
struct MessageError {
  std::string text;
  friend bool operator==(const MessageError&, const MessageError&) = default;
  std::string message() const { return text; }
};

// The three members of a type whose codes come from its table.
#define VX_ERROR_TABLE_ACCESS    \
  std::string message() const;   \
  std::string_view code() const; \
  std::optional<std::string_view> remediation() const

// A kind-plus-text error type `Name` over the enumeration `KindEnum`, its
// message, code and remediation read from its table.
#define VX_KIND_TEXT_ERROR(Name, KindEnum)                          \
  class Name : public KindTextError<KindEnum> {                     \
   public:                                                          \
    using Kind = KindEnum;                                          \
    Name(Kind k, std::string t) : KindTextError{k, std::move(t)} {} \
    VX_ERROR_TABLE_ACCESS;                                          \
  }

// For the sources of the error types: a visitor arm for an alternative whose
// text takes no field, and code()/remediation() read from the row of index().
#define VX_FIXED(Alt, text) [](const Alt&) -> std::string { return text; }
#define VX_TABLE_MEMBERS(Type)                                                              \
  std::string_view Type::code() const {                                                     \
    return ::vortanix::error_row(ErrorTraits<Type>::rows(), index()).code;                  \
  }                                                                                         \
  std::optional<std::string_view> Type::remediation() const {                               \
    return ::vortanix::error_row(ErrorTraits<Type>::rows(), index()).remediation_or_none(); \
  }
// The same, save that the alternative `Alt` reports the code and remediation
// of the error it wraps (its member `error`: a budget stop, a lower family's).
#define VX_TABLE_MEMBERS_THROUGH(Type, Alt)                                                 \
  std::string_view Type::code() const {                                                     \
    if (const auto* w = get_if<Alt>()) return w->error.code();                              \
    return ::vortanix::error_row(ErrorTraits<Type>::rows(), index()).code;                  \
  }                                                                                         \
  std::optional<std::string_view> Type::remediation() const {                               \
    if (const auto* w = get_if<Alt>()) return w->error.remediation();                       \
    return ::vortanix::error_row(ErrorTraits<Type>::rows(), index()).remediation_or_none(); \
  }

// ------------------------------------------------------- reports

// What the Python boundary shows for one error: code, message, remediation.
struct ErrorReport {
  std::string code;
  std::string message;
  std::optional<std::string> remediation;
  friend bool operator==(const ErrorReport&, const ErrorReport&) = default;
};

// The report of any error type with code(), message() and remediation().
template <class E>
ErrorReport make_report(const E& e) {
  ErrorReport r{std::string(e.code()), e.message(), std::nullopt};
  if constexpr (requires { e.remediation().has_value(); }) {
    if (auto rem = e.remediation()) r.remediation = std::string(*rem);
  } else {
    if (std::string_view rem = e.remediation(); !rem.empty()) r.remediation = std::string(rem);
  }
  return r;
}

// The report of a row with a message of the caller's (a record that replaces
// the error's own text).
ErrorReport report_from_row(const ErrorRow& row, std::string message);

// ------------------------------------------------------- traits

// One value per Python exception class of the module, in its registration order.
enum class ExceptionKind : std::uint8_t {
  VortanixError,
  ConversionError,
  DomainError,
  DiffError,
  PoolError,
  AssumptionError,
  DepthLimitError,
  IntegrationError,
  SeriesError,
  LimitError,
  MatrixError,
  EigenError,
  LinearAlgebraError,
  ModularError,
  OdeError,
  DaeError,
  JitError,
  SolverError,
  HomotopyError,
  CudaError,
  IoError,
  ParseError,
  FactorError,
  ResultantError,
  SparseInterpError,
  SparseGcdError,
  RealRootError,
  LatticeError,
  PslqError,
  CadError,
  ValidatedError,
  SosError,
  SumError,
  ProductError,
  HolonomicError,
  NumberTheoryError,
  LinearRecurrenceError,
  RsolveError,
  DiophantineError,
  ParamGroebnerError,
  BudgetExceededError,
};
inline constexpr std::size_t kExceptionKindCount = 41;

// Specialised beside each error type that has a code table:
//   family      its name in listings ("matrix")
//   exception   the class it raises
//   rows()      its code table, in variant order
// and, where the family needs them, the hooks
//   exception_for(e)  the class of this error when it is not always `exception`
//   report(e)         the report when it is not make_report(e)
template <class E>
struct ErrorTraits {};

// The traits of a family: its name, its exception class and its table, then
// the hooks it needs, if any (the members after the third argument; the
// hook macros below, or members of its own).
#define VX_ERROR_TRAITS(Type, family_name, exception_class, ...)               \
  template <>                                                                  \
  struct ErrorTraits<Type> {                                                   \
    static constexpr std::string_view family = family_name;                    \
    static constexpr ExceptionKind exception = ExceptionKind::exception_class; \
    static std::span<const ErrorRow> rows();                                   \
    __VA_ARGS__                                                                \
  }

// Hook: when the error that alternative `Alt` wraps (its member `error`)
// raises as BudgetExceededError, a budget or cancellation stop, so does Type.
#define VX_STOP_RAISES_AS_BUDGET(Type, Alt)                                                   \
  static ExceptionKind exception_for(const Type& e) {                                         \
    const auto* w = e.get_if<Alt>();                                                          \
    return w != nullptr &&                                                                    \
                   ::vortanix::exception_kind(w->error) == ExceptionKind::BudgetExceededError \
               ? ExceptionKind::BudgetExceededError                                           \
               : exception;                                                                   \
  }

// Hook: the report of Type is `report_fn(e)` (one that reads a per-thread record).
#define VX_REPORTS_THROUGH(Type, report_fn) \
  static ErrorReport report(const Type& e) { return report_fn(e); }

template <class E>
concept TraitedError = requires(const E& e) {
  { ErrorTraits<E>::family } -> std::convertible_to<std::string_view>;
  { ErrorTraits<E>::exception } -> std::convertible_to<ExceptionKind>;
  { ErrorTraits<E>::rows() } -> std::convertible_to<std::span<const ErrorRow>>;
  { e.code() } -> std::convertible_to<std::string_view>;
  e.message();
};

template <TraitedError E>
ExceptionKind exception_kind(const E& e) {
  if constexpr (requires { ErrorTraits<E>::exception_for(e); })
    return ErrorTraits<E>::exception_for(e);
  else
    return ErrorTraits<E>::exception;
}

template <TraitedError E>
ErrorReport error_report(const E& e) {
  if constexpr (requires { ErrorTraits<E>::report(e); })
    return ErrorTraits<E>::report(e);
  else
    return make_report(e);
}

}  // namespace vortanix
