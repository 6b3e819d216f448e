#pragma once
// The declarative binding kit: a module function, method or constructor is one
// declaration, and its C++ parameter types choose the argument conversions.
// Include it only from src/py/*.cpp.
//
//   namespace {
//   Expr py_series(Expr expr, Expr x, std::uint32_t order) {
//     return expr.with_id(...engine call...);
//   }
//   const Registrar kSeries{function<py_series>("series(expr, x, *, order=6)", "Doc.")};
//   }  // namespace
//
// The text signature names the parameters (one per body parameter, in order);
// "=default" marks a parameter optional, "*" starts keyword-only ones and "/"
// ends positional-only ones. Defaults are converted to the parameter's type
// once, when the function is described; one that does not convert, like an
// unreadable signature or a body whose parameter count differs, keeps the
// module from starting (binding_faults(), bind.hpp).
//
// Parameter types: Expr (all Expr arguments of one call, sequences included,
// belong to one pool: PoolError otherwise; a Python int, fractions.Fraction or
// finite float is made in that pool, wherever it stands among the arguments),
// std::vector<Expr>, CheckedExpr and std::vector<CheckedExpr> (an Expr whose
// nesting depth is checked as it is read: DepthLimitError E-DEPTH-001),
// NormalExpr (checked, then in the engines' input normal form), VarExpr and
// CheckedVarExpr (a variable: an Expr object only), SymbolExpr (a variable
// that is a symbol), OperandExpr (an operand
// of a constructed node), bool, Flag (True/False or a NumPy boolean scalar),
// std::int64_t, std::uint64_t, std::uint32_t, double, std::string_view (valid
// for the call), std::string, Domain, BigInt (any int, or its decimal text),
// std::optional<T> (None or omitted -> nullopt, for "=None" defaults),
// Late<T> (converted after the other parameters) and PyObject* (borrowed, as
// passed; its only default is None). A file may give its own parameter types
// a From<T>.
//
// Results: void (None), Ref (a new reference; an empty Ref is a fault), Expr,
// bool, integers, double, std::string, Domain, BigInt, std::vector<T>,
// std::optional<T> (nullopt -> None) and std::expected<T, E>, whose error is
// raised through raise_error(const E&); Instance<T> (bind/boxed.hpp) for
// constructors.
//
// A method's first body parameter is its receiver: PyObject* (as passed), Expr
// (joins the call's pool check), PoolSelf (an ExprPool; its arguments must
// be of that pool: ValueError otherwise) or Held<T> (a boxed object's value,
// bind/boxed.hpp). A constructor's is PyTypeObject*.
// With Gil::release the body runs without the interpreter lock: it must touch
// no Python object (arguments are converted before, the result after, and an
// engine error returned as std::expected is raised once the lock is back).
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "py/bind/bind.hpp"
#include "py/errors.hpp"

namespace support {
class BigInt;
}
namespace vortanix {
class ExprPool;
struct Derivation;
using support::BigInt;
enum class Domain : std::uint8_t;
using ExprId = std::uint32_t;
}  // namespace vortanix

namespace vortanix::py {

// ------------------------------------------------------------ argument values

// One pooled expression passed to (or returned from) a binding body. The pool
// object is borrowed: the call keeps it alive until the result is converted.
struct Expr {
  PyObject* pool_obj;
  ExprPool& pool;
  ExprId id;
  // Another expression of the same pool.
  Expr with_id(ExprId other) const { return Expr{pool_obj, pool, other}; }
};

// An Expr checked, as it was read, to nest no deeper than its pool allows:
// for bodies whose engine call recurses over the expression.
struct CheckedExpr : Expr {};

// A CheckedExpr read through the engines' one input normal form
// (core/kernel/normal_form.hpp), so that equal inputs built differently
// reach the engine as one node: the arguments of sums, products, limits,
// integrals and series.
struct NormalExpr : CheckedExpr {
  ExprId given = 0;  // the argument as passed, for records and step logs
};

// The variable of an engine entry (the x of diff, integrate, limit, series;
// the k of a sum): an Expr only. A number is refused as any other non-Expr
// is: the engines would read it as an opaque name and answer nonsense.
// CheckedVarExpr is also depth-checked.
struct VarExpr : Expr {};
struct CheckedVarExpr : CheckedExpr {};

// A variable that must be a symbol (TypeError otherwise), for engines that
// would read any other expression as an opaque name and answer for it: a
// polynomial in x is a constant "in x + 1".
struct SymbolExpr : VarExpr {};

// An Expr that becomes an operand of the node a constructor builds: a pool
// mismatch is the constructors' "expressions must belong to the same
// ExprPool" (PoolError) rather than the engine entries' text.
struct OperandExpr : Expr {};

// A flag parameter: True/False, or a NumPy boolean scalar; ints are refused.
struct Flag {
  bool value;
};

// The ExprPool object receiving a method call.
struct PoolSelf {
  PyObject* obj;
  ExprPool& pool;
  Expr expr(ExprId id) const { return Expr{obj, pool, id}; }
};

// The pools met by one call: the first Expr (or the receiver) fixes the pool,
// which the call holds for its whole length; every later Expr must match it.
class CallPools {
 public:
  // Fixes the receiver's pool; `own` makes a later mismatch a ValueError
  // (ExprPool methods) instead of PoolError.
  void anchor(PyObject* pool_obj, bool own);
  // Checks (or fixes) the pool of one Expr argument; raises and throws ErrorSet.
  // `operand`: the argument is an OperandExpr.
  void admit(PyObject* pool_obj, bool operand = false);
  // The call's pool object so far, or nullptr.
  PyObject* pool() const { return pool_.get(); }

 private:
  Ref pool_;
  bool own_ = false;
};

enum class Gil { hold, release };

// A refusal shown as a plain ValueError with this text (no code): the error of
// a Gil::release body whose engine error is raised that way once the lock is
// back.
struct ValueErrorText {
  std::string message;
};
PyObject* raise_error(const ValueErrorText& e);

// One of several refusals of a body (a plain ValueError before an engine's
// coded error, say), raised through the one it holds.
template <class... E>
PyObject* raise_error(const std::variant<E...>& e) {
  return std::visit([](const auto& one) { return raise_error(one); }, e);
}

// Raises an engine error through its family (raise_error) and throws ErrorSet.
template <class E>
[[noreturn]] void raise_and_throw(const E& e) {
  raise_error(e);
  throw ErrorSet{};
}

// The ids of expressions of one pool, and expressions of `like`'s pool back.
template <class E>
requires std::is_base_of_v<Expr, E> std::vector<ExprId> expr_ids(const std::vector<E>& items) {
  std::vector<ExprId> ids;
  ids.reserve(items.size());
  for (const Expr& e : items) ids.push_back(e.id);
  return ids;
}
std::vector<Expr> exprs_like(const Expr& like, std::span<const ExprId> ids);

// DepthLimitError (E-DEPTH-001), ErrorSet thrown, when `id` (or one of `ids`)
// nests deeper than `pool` allows; for arguments not read as CheckedExpr.
void require_depth(const ExprPool& pool, ExprId id);
void require_depth(const ExprPool& pool, std::span<const ExprId> ids);

// A parameter converted by From<T> after every other parameter (the late
// ones in their order): for a body run with Gil::release whose argument was
// once read inside it, after the kit had read the others, so that a call
// with several bad arguments still reports the same one first. Takes no
// default.
template <class T>
struct Late {
  PyObject* obj = nullptr;
  std::string_view param;
  std::optional<T> value;
  T& operator*() { return *value; }
  const T& operator*() const { return *value; }
  const T* operator->() const { return &*value; }
};

// ------------------------------------------------------------ conversions

namespace kit {

// Literal readers for defaults; the error is the reason shown in the fault.
std::expected<bool, std::string> bool_literal(std::string_view text);
std::expected<std::int64_t, std::string> int_literal(std::string_view text);
std::expected<std::uint64_t, std::string> uint_literal(std::string_view text, std::uint64_t max);
std::expected<double, std::string> float_literal(std::string_view text);
// The text between matching quotes, unescaped; a view into `text`.
std::expected<std::string_view, std::string> str_literal(std::string_view text);
std::expected<Domain, std::string> domain_literal(std::string_view text);

// An Expr argument: an Expr, or a Python number (an int of any size, a
// fractions.Fraction, a finite float; not a bool) made in the call's pool:
// Integer, Rational and 53-bit Float nodes. A number in a call with no Expr
// argument has no pool to be made in: TypeError.
Expr read_expr(PyObject* o, std::string_view param, CallPools& pools, bool operand = false);
// Fixes the call's pool from an Expr argument (or the Expr items of a list or
// tuple) before any argument is read, so that a number may come before the
// Expr whose pool it joins.
void admit_pool_of(PyObject* o, CallPools& pools, bool operand);
// `o` is a Python number that read_expr makes a node of.
bool is_number(PyObject* o);
// `o` is an Expr object.
bool is_expr_object(PyObject* o);
// A derivation of the normal form, told from the argument as given: its first
// step starts from what the caller passed.
void start_from_given(Derivation& d, const NormalExpr& e);
NormalExpr read_normal_expr(PyObject* o, std::string_view param, CallPools& pools);
std::vector<Expr> read_exprs(PyObject* o, std::string_view param, CallPools& pools);
CheckedExpr read_checked_expr(PyObject* o, std::string_view param, CallPools& pools);
SymbolExpr read_symbol_expr(PyObject* o, std::string_view param, CallPools& pools);
std::vector<CheckedExpr> read_checked_exprs(PyObject* o, std::string_view param, CallPools& pools);
bool read_flag(PyObject* o, std::string_view param);
Domain read_domain(PyObject* o);
Expr self_expr(PyObject* self, CallPools& pools);
PoolSelf self_pool(PyObject* self, CallPools& pools);

Ref expr_to_py(const Expr& e);
Ref domain_to_py(Domain d);
Ref integer_to_py(const BigInt& n);

void note_default_fault(const Signature& sig, std::size_t param, std::string_view reason);
void note_arity_fault(const Signature& sig, std::size_t body_params);
void note_conflict(const Signature& previous, const Signature& next);
[[noreturn]] void empty_result();
[[noreturn]] void missing_default(const Signature& sig, std::size_t param);

// From<T>: read(obj, param name, pools) and, where a default makes sense,
// parse_default(text).
template <class T>
struct From;

template <>
struct From<PyObject*> {
  static PyObject* read(PyObject* o, std::string_view, CallPools&) { return o; }
  static std::expected<PyObject*, std::string> parse_default(std::string_view text) {
    if (text == "None") return Py_None;
    return std::unexpected("an object parameter defaults to None only");
  }
};
template <>
struct From<bool> {
  static bool read(PyObject* o, std::string_view p, CallPools&) { return arg_bool(o, p); }
  static auto parse_default(std::string_view t) { return bool_literal(t); }
};
template <>
struct From<std::int64_t> {
  static std::int64_t read(PyObject* o, std::string_view p, CallPools&) { return arg_i64(o, p); }
  static auto parse_default(std::string_view t) { return int_literal(t); }
};
template <>
struct From<std::uint64_t> {
  static std::uint64_t read(PyObject* o, std::string_view p, CallPools&) { return arg_u64(o, p); }
  static auto parse_default(std::string_view t) { return uint_literal(t, UINT64_MAX); }
};
template <>
struct From<std::uint32_t> {
  static std::uint32_t read(PyObject* o, std::string_view p, CallPools&) { return arg_u32(o, p); }
  static std::expected<std::uint32_t, std::string> parse_default(std::string_view t) {
    auto v = uint_literal(t, UINT32_MAX);
    if (!v) return std::unexpected(std::move(v.error()));
    return static_cast<std::uint32_t>(*v);
  }
};
template <>
struct From<Flag> {
  static Flag read(PyObject* o, std::string_view p, CallPools&) { return {read_flag(o, p)}; }
  static std::expected<Flag, std::string> parse_default(std::string_view t) {
    auto b = bool_literal(t);
    if (!b) return std::unexpected(std::move(b.error()));
    return Flag{*b};
  }
};
template <>
struct From<double> {
  static double read(PyObject* o, std::string_view p, CallPools&) { return arg_f64(o, p); }
  static auto parse_default(std::string_view t) { return float_literal(t); }
};
template <>
struct From<std::string_view> {
  static std::string_view read(PyObject* o, std::string_view p, CallPools&) {
    return arg_str(o, p);
  }
  static auto parse_default(std::string_view t) { return str_literal(t); }
};
template <>
struct From<std::string> {
  static std::string read(PyObject* o, std::string_view p, CallPools&) {
    return std::string(arg_str(o, p));
  }
  static std::expected<std::string, std::string> parse_default(std::string_view t) {
    auto v = str_literal(t);
    if (!v) return std::unexpected(std::move(v.error()));
    return std::string(*v);
  }
};
template <>
struct From<Domain> {
  static Domain read(PyObject* o, std::string_view, CallPools&) { return read_domain(o); }
  static auto parse_default(std::string_view t) { return domain_literal(t); }
};
template <>
struct From<BigInt> {
  static BigInt read(PyObject* o, std::string_view, CallPools&);  // kit.cpp
};
template <>
struct From<Expr> {
  static Expr read(PyObject* o, std::string_view p, CallPools& c) { return read_expr(o, p, c); }
};
template <>
struct From<std::vector<Expr>> {
  static std::vector<Expr> read(PyObject* o, std::string_view p, CallPools& c) {
    return read_exprs(o, p, c);
  }
};
template <>
struct From<CheckedExpr> {
  static CheckedExpr read(PyObject* o, std::string_view p, CallPools& c) {
    return read_checked_expr(o, p, c);
  }
};
template <>
struct From<std::vector<CheckedExpr>> {
  static std::vector<CheckedExpr> read(PyObject* o, std::string_view p, CallPools& c) {
    return read_checked_exprs(o, p, c);
  }
};
template <>
struct From<NormalExpr> {
  static NormalExpr read(PyObject* o, std::string_view p, CallPools& c) {
    return read_normal_expr(o, p, c);
  }
};
template <>
struct From<VarExpr> {
  static VarExpr read(PyObject* o, std::string_view p, CallPools& c) {
    if (!is_expr_object(o)) throw_conversion_error(p, o, "Expr");
    return VarExpr{read_expr(o, p, c)};
  }
};
template <>
struct From<SymbolExpr> {
  static SymbolExpr read(PyObject* o, std::string_view p, CallPools& c) {
    return read_symbol_expr(o, p, c);
  }
};
template <>
struct From<CheckedVarExpr> {
  static CheckedVarExpr read(PyObject* o, std::string_view p, CallPools& c) {
    if (!is_expr_object(o)) throw_conversion_error(p, o, "Expr");
    return CheckedVarExpr{read_checked_expr(o, p, c)};
  }
};
template <>
struct From<OperandExpr> {
  static OperandExpr read(PyObject* o, std::string_view p, CallPools& c) {
    return OperandExpr{read_expr(o, p, c, true)};
  }
};
template <class T>
struct From<std::optional<T>> {
  static std::optional<T> read(PyObject* o, std::string_view p, CallPools& c) {
    if (o == Py_None) return std::nullopt;
    return From<T>::read(o, p, c);
  }
  static std::expected<std::optional<T>, std::string> parse_default(std::string_view text) {
    if (text == "None") return std::optional<T>();
    if constexpr (requires { From<T>::parse_default(text); }) {
      auto v = From<T>::parse_default(text);
      if (!v) return std::unexpected(std::move(v.error()));
      return std::optional<T>(std::move(*v));
    } else {
      return std::unexpected("this type defaults to None only");
    }
  }
};

template <class T>
struct From<Late<T>> {
  static Late<T> read(PyObject* o, std::string_view p, CallPools&) {
    return Late<T>{o, p, std::nullopt};
  }
  // "=None" only: None is then read as a passed None would be.
  static std::expected<Late<T>, std::string> parse_default(std::string_view text) {
    if (text == "None") return Late<T>{Py_None, {}, std::nullopt};
    return std::unexpected("a late parameter defaults to None only");
  }
};
template <class P>
void read_late(P&, CallPools&) {}
template <class T>
void read_late(Late<T>& late, CallPools& pools) {
  late.value.emplace(From<T>::read(late.obj, late.param, pools));
}

// To<T>::convert(value): a new reference.
template <class T>
struct To;

template <>
struct To<Ref> {
  static Ref convert(Ref r) {
    if (!r) empty_result();
    return r;
  }
};
template <>
struct To<Expr> {
  static Ref convert(const Expr& e) { return expr_to_py(e); }
};
template <>
struct To<bool> {
  static Ref convert(bool b) { return Ref::borrow(b ? Py_True : Py_False); }
};
template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct To<T> {
  static Ref convert(T v) {
    if constexpr (std::is_signed_v<T>) {
      return check(PyLong_FromLongLong(static_cast<long long>(v)));
    } else {
      return check(PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(v)));
    }
  }
};
template <>
struct To<double> {
  static Ref convert(double d) { return check(PyFloat_FromDouble(d)); }
};
template <>
struct To<std::string> {
  static Ref convert(const std::string& s) { return new_str(s); }
};
template <>
struct To<std::string_view> {
  static Ref convert(std::string_view s) { return new_str(s); }
};
template <>
struct To<Domain> {
  static Ref convert(Domain d) { return domain_to_py(d); }
};
template <>
struct To<BigInt> {
  static Ref convert(const BigInt& n) { return integer_to_py(n); }
};
template <class T>
struct To<std::vector<T>> {
  static Ref convert(std::vector<T>&& items) {
    Ref list = check(PyList_New(static_cast<Py_ssize_t>(items.size())));
    for (std::size_t i = 0; i < items.size(); ++i) {
      PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i),
                     To<T>::convert(std::move(items[i])).release());
    }
    return list;
  }
};
template <class T>
struct To<std::optional<T>> {
  static Ref convert(std::optional<T>&& v) {
    if (!v) return Ref::borrow(Py_None);
    return To<T>::convert(std::move(*v));
  }
};
template <class T, class E>
struct To<std::expected<T, E>> {
  static Ref convert(std::expected<T, E>&& r) {
    if (!r) raise_and_throw(r.error());
    if constexpr (std::is_void_v<T>) {
      return Ref::borrow(Py_None);
    } else {
      return To<T>::convert(std::move(*r));
    }
  }
};

template <class T>
using Plain = std::remove_cvref_t<T>;

// Parameter types that read Expr arguments (and so take part in the pool
// scan made before any argument is read).
template <class P>
inline constexpr bool kReadsExpr = std::is_base_of_v<Expr, P>;
template <class P>
inline constexpr bool kReadsExpr<std::vector<P>> = kReadsExpr<P>;
template <class P>
inline constexpr bool kReadsExpr<std::optional<P>> = kReadsExpr<P>;
template <class P>
inline constexpr bool kIsOperand = std::is_same_v<P, OperandExpr>;
template <class P>
inline constexpr bool kIsOperand<std::optional<P>> = kIsOperand<P>;

template <class T>
concept Defaultable = requires(std::string_view t) { From<Plain<T>>::parse_default(t); };

template <class T>
concept HoldsPython = std::is_same_v<Plain<T>, Ref> || std::is_same_v<Plain<T>, PyObject*>;

// The receiver of a method.
template <class S>
struct Receiver;
template <>
struct Receiver<PyObject*> {
  static PyObject* read(PyObject* self, CallPools&) { return self; }
};
template <>
struct Receiver<Expr> {
  static Expr read(PyObject* self, CallPools& c) { return self_expr(self, c); }
};
template <>
struct Receiver<PoolSelf> {
  static PoolSelf read(PyObject* self, CallPools& c) { return self_pool(self, c); }
};

enum class Kind { function, method, constructor };

template <class Fn>
struct Body;
template <class R, class... Ps>
struct Body<R (*)(Ps...)> {
  using Result = R;
  using Params = std::tuple<Ps...>;
};

template <class Tuple>
struct Tail {  // a body without parameters has no receiver to split off
  using Head = void;
  using Type = std::tuple<>;
};
template <class First, class... Rest>
struct Tail<std::tuple<First, Rest...>> {
  using Head = First;
  using Type = std::tuple<Rest...>;
};

template <auto F, Kind K, Gil G>
struct Entry {
  using B = Body<decltype(F)>;
  using R = typename B::Result;
  static constexpr bool kHasReceiver = K != Kind::function;
  using Params = std::conditional_t<kHasReceiver, typename Tail<typename B::Params>::Type,
                                    typename B::Params>;
  static constexpr std::size_t kArity = std::tuple_size_v<Params>;

  static inline const Signature* sig = nullptr;

  template <class Tuple>
  struct DefaultsOf;
  template <class... Ps>
  struct DefaultsOf<std::tuple<Ps...>> {
    using Type = std::tuple<std::optional<Plain<Ps>>...>;
  };
  static inline typename DefaultsOf<Params>::Type defaults{};

  static_assert(!(G == Gil::release && HoldsPython<R>),
                "a body run without the interpreter lock cannot return a Python object");

  // Reads the defaults and installs the signature when every one converts.
  // Returns false after noting a fault.
  static bool describe(const Signature* s) {
    if (s == nullptr) return false;
    if (s->size() != kArity) {
      note_arity_fault(*s, kArity);
      return false;
    }
    if (sig != nullptr) {
      if (sig->text() == s->text()) return true;
      note_conflict(*sig, *s);
      return false;
    }
    // Parsed in place (Expr holds a reference, so the tuple cannot be
    // assigned); they count only once the signature is installed.
    if (!parse_all(*s, defaults, std::make_index_sequence<kArity>{})) return false;
    sig = s;
    return true;
  }

  template <std::size_t... I>
  static bool parse_all(const Signature& s, typename DefaultsOf<Params>::Type& out,
                        std::index_sequence<I...>) {
    bool ok = true;
    ((ok = parse_one<std::tuple_element_t<I, Params>>(s, I, std::get<I>(out)) && ok), ...);
    return ok;
  }

  template <class P>
  static bool parse_one(const Signature& s, std::size_t i, std::optional<Plain<P>>& slot) {
    const Param& p = s.params()[i];
    if (p.required) return true;
    if constexpr (Defaultable<P>) {
      auto v = From<Plain<P>>::parse_default(p.default_text);
      if (v) {
        slot.emplace(std::move(*v));
        return true;
      }
      note_default_fault(s, i, v.error());
    } else {
      note_default_fault(s, i, "this parameter type takes no default");
    }
    return false;
  }

  template <std::size_t I>
  static auto read_at(const Args& a, CallPools& pools) {
    using P = Plain<std::tuple_element_t<I, Params>>;
    if (PyObject* o = a[I]) return From<P>::read(o, sig->params()[I].name, pools);
    const auto& d = std::get<I>(defaults);
    if (!d) missing_default(*sig, I);
    return P(*d);
  }

  template <class P>
  static void scan_one(PyObject* o, CallPools& pools) {
    if constexpr (kReadsExpr<P>)
      if (o != nullptr) admit_pool_of(o, pools, kIsOperand<P>);
  }
  template <std::size_t... I>
  static void scan_pools(const Args& a, CallPools& pools, std::index_sequence<I...>) {
    (scan_one<Plain<std::tuple_element_t<I, Params>>>(a[I], pools), ...);
  }

  template <class Self, std::size_t... I>
  static Ref run(Self self, const Args& a, std::index_sequence<I...>) {
    CallPools pools;
    auto call = [&]() -> R {
      if constexpr (kHasReceiver) {
        using S = Plain<typename Tail<typename B::Params>::Head>;
        if constexpr (K == Kind::constructor) {
          scan_pools(a, pools, std::index_sequence<I...>{});
          std::tuple<Plain<std::tuple_element_t<I, Params>>...> values{read_at<I>(a, pools)...};
          (read_late(std::get<I>(values), pools), ...);
          return with_lock_policy([&]() -> R { return F(self, std::get<I>(values)...); });
        } else {
          S receiver = Receiver<S>::read(self, pools);
          scan_pools(a, pools, std::index_sequence<I...>{});
          std::tuple<Plain<std::tuple_element_t<I, Params>>...> values{read_at<I>(a, pools)...};
          (read_late(std::get<I>(values), pools), ...);
          return with_lock_policy([&]() -> R { return F(receiver, std::get<I>(values)...); });
        }
      } else {
        (void)self;
        scan_pools(a, pools, std::index_sequence<I...>{});
        std::tuple<Plain<std::tuple_element_t<I, Params>>...> values{read_at<I>(a, pools)...};
        (read_late(std::get<I>(values), pools), ...);
        return with_lock_policy([&]() -> R { return F(std::get<I>(values)...); });
      }
    };
    if constexpr (std::is_void_v<R>) {
      call();
      return Ref::borrow(Py_None);
    } else {
      return To<Plain<R>>::convert(call());
    }
  }

  template <class Call>
  static R with_lock_policy(Call&& c) {
    if constexpr (G == Gil::release) {
      GilRelease unlocked;
      return c();
    } else {
      return c();
    }
  }

  static PyObject* fast(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) noexcept {
    try {
      Args a(*sig);
      a.bind(args, nargs, kwnames);
      return run(self, a, std::make_index_sequence<kArity>{}).release();
    } catch (...) {
      translate_current_exception();
      return nullptr;
    }
  }

  static PyObject* noargs(PyObject* self, PyObject*) noexcept {
    try {
      Args a(*sig);
      return run(self, a, std::make_index_sequence<0>{}).release();
    } catch (...) {
      translate_current_exception();
      return nullptr;
    }
  }

  static PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
    try {
      Args a(*sig);
      a.bind(args, kwargs);
      return run(type, a, std::make_index_sequence<kArity>{}).release();
    } catch (...) {
      translate_current_exception();
      return nullptr;
    }
  }

  static PyMethodDef def(std::string_view doc, int extra_flags) {
    using FastFn = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
    if constexpr (kArity == 0) {
      return detail::make_def(*sig, detail::as_cfunction(&noargs), METH_NOARGS | extra_flags,
                              doc);
    } else {
      FastFn fn = &fast;
      return detail::make_def(*sig, detail::as_cfunction(fn),
                              METH_FASTCALL | METH_KEYWORDS | extra_flags, doc);
    }
  }
};

// The description used in place of one that could not be made: it has no
// entry, and registering it records nothing (the module refuses to start).
const PyMethodDef* refused_def();
PyMethodDef refused_method();

}  // namespace kit

// An engine's node as an expression of `like`'s pool, or its error as it came:
// for bodies run with Gil::release, whose errors the kit raises afterwards.
template <class E>
std::expected<Expr, E> expr_or_error(const Expr& like, std::expected<ExprId, E>&& r) {
  if (r) return like.with_id(*r);
  return std::expected<Expr, E>(std::unexpect, std::move(r.error()));
}

// The value of an engine result, or its error raised (ErrorSet thrown).
template <class T, class E>
T value_or_raise(std::expected<T, E>&& r) {
  if (!r) raise_and_throw(r.error());
  if constexpr (!std::is_void_v<T>) return std::move(*r);
}

// A module function described without recording a fault: the reason it cannot
// be made, if any, is returned instead.
template <auto F, Gil G = Gil::hold>
std::expected<const PyMethodDef*, std::string> try_function(std::string_view signature,
                                                            std::string_view doc) {
  using E = kit::Entry<F, kit::Kind::function, G>;
  const std::size_t before = binding_faults().size();
  if (!E::describe(detail::intern_signature(signature, "")))
    return std::unexpected(detail::take_faults(before));
  return detail::persist_def(E::def(doc, 0));
}

// A module function. The returned description lives for the whole process.
template <auto F, Gil G = Gil::hold>
const PyMethodDef* function(std::string_view signature, std::string_view doc) {
  auto def = try_function<F, G>(signature, doc);
  if (def) return *def;
  detail::note_fault(std::move(def.error()));
  return kit::refused_def();
}

// A method for a class's method table; signature "name($self, ...)". `cls`
// names the class in argument errors ("Expr.subs() missing ..."). The body's
// first parameter is the receiver.
template <auto F, Gil G = Gil::hold>
PyMethodDef method(std::string_view cls, std::string_view signature, std::string_view doc) {
  using E = kit::Entry<F, kit::Kind::method, G>;
  if (!E::describe(detail::intern_signature(signature, cls))) return kit::refused_method();
  return E::def(doc, 0);
}

// A static method: like a module function, in a class's method table.
template <auto F, Gil G = Gil::hold>
PyMethodDef static_method(std::string_view cls, std::string_view signature,
                          std::string_view doc) {
  using E = kit::Entry<F, kit::Kind::function, G>;
  if (!E::describe(detail::intern_signature(signature, cls))) return kit::refused_method();
  return E::def(doc, METH_STATIC);
}

// A tp_new slot whose arguments are matched against "Class(params)"; the body's
// first parameter is the PyTypeObject* being instantiated. A body run without
// the interpreter lock returns its instance as plain data (Instance<T>,
// bind/boxed.hpp).
template <auto F, Gil G = Gil::hold>
void* constructor(std::string_view class_signature) {
  using E = kit::Entry<F, kit::Kind::constructor, G>;
  E::describe(detail::intern_signature(class_signature, ""));
  return reinterpret_cast<void*>(&E::construct);
}

}  // namespace vortanix::py
