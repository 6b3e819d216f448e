// The function constructors (one per built-in primitive), `piecewise` and
// `subs`. A constructor interns one node and returns it: nothing is checked
// mathematically, simplified or evaluated.
#include <fmt/format.h>

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/eval/eval_const.hpp"
#include "core/kernel/pool.hpp"
#include "core/kernel/walk_poll.hpp"
#include "py/bind/kit.hpp"
#include "py/convert.hpp"
#include "py/derived.hpp"
#include "py/errors.hpp"
#include "py/expr.hpp"
#include "py/pool.hpp"
#include "py/registry.hpp"

namespace vortanix::py {

namespace {

// Pairs one Python argument with the parameter name that a conversion error will report for it.
// `obj` is a plain pointer and no reference is taken, so an Arg must not outlive the call that
// received the object.
struct Arg {
  PyObject* obj;
  std::string_view param;
};

// Every argument an Expr (checked in parameter order), then all of one pool;
// a constructor refuses a mix with ValueError before interning anything.
std::vector<ExprId> expr_args(std::initializer_list<Arg> args, PyObject*& pool_obj) {
  // This pass finishes before any pool is looked at, so `expr_pool_object` and `expr_id` only run
  // on objects already known to be Expr. It also fixes which error wins: a wrong type in the last
  // argument is reported ahead of a pool mismatch among the earlier ones.
  for (const Arg& a : args) {
    if (!is_expr(a.obj)) throw_conversion_error(a.param, a.obj, "Expr");
  }
  // The first argument sets the pool that the others are compared with. The list must therefore
  // hold at least one entry, because `begin()` of an empty list cannot be dereferenced.
  pool_obj = expr_pool_object(args.begin()->obj);
  std::vector<ExprId> ids;
  ids.reserve(args.size());
  for (const Arg& a : args) {
    // Pools are compared by object identity. An id means something only inside its own pool, so
    // mixing ids of two pools would silently name unrelated nodes.
    if (expr_pool_object(a.obj) != pool_obj)
      throw_error(PyExc_ValueError, "expressions must belong to the same ExprPool");
    ids.push_back(expr_id(a.obj));
  }
  return ids;
}

// The shared path of the constructors for named functions: `expr_args` checks the arguments and
// yields their ids, the pool interns a node with that name, and the id is wrapped as an Expr of
// the same pool. Argument order is kept, so the caller's list decides which operand comes first in
// the node.
Ref make_named_function(std::string_view name, std::initializer_list<Arg> args) {
  PyObject* pool_obj = nullptr;
  std::vector<ExprId> ids = expr_args(args, pool_obj);
  const ExprId id = pool_of(pool_obj).func(name, std::move(ids));
  // `wrap_expr` returns a new reference, which the Ref takes over.
  return Ref(wrap_expr(pool_obj, id));
}

// A template argument naming the interned function.
template <std::size_t N>
struct Head {
  // A class type can be a template argument only if its members are public and themselves allowed
  // there. A pointer to a string literal is not allowed, so the characters are copied into an
  // array.
  char text[N];
  // The implicit conversion is what lets `unary<"sin">` be written directly. N is deduced from the
  // literal and counts its terminator, so "sin" gives N = 4.
  constexpr Head(const char (&s)[N]) {  // NOLINT: implicit on purpose
    for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
  }
  // Drops the terminator: for "sin" the view has length 3. In `unary` the view points into the
  // template argument's own object, which has static storage, so it stays valid for the whole
  // program.
  constexpr std::string_view view() const { return {text, N - 1}; }
};

// Each name gives its own instantiation, so the result is an ordinary function of one PyObject*
// that can be handed to `function<...>` without carrying any run-time state. The parameter is
// reported as "expr", which must agree with the signature text in the registrations below.
template <Head H>
Ref unary(PyObject* expr) {
  return make_named_function(H.view(), {{expr, "expr"}});
}

// The order is y first and then x, as in the C library's atan2. Swapping the two entries would
// still build a node, but a different one.
Ref py_atan2(PyObject* y, PyObject* x) {
  return make_named_function("atan2", {{y, "y"}, {x, "x"}});
}
// Takes exactly two operands. A minimum over more is built by nesting, as in min(min(a, b), c),
// since the result is itself an Expr.
Ref py_min(PyObject* a, PyObject* b) { return make_named_function("min", {{a, "a"}, {b, "b"}}); }
Ref py_max(PyObject* a, PyObject* b) { return make_named_function("max", {{a, "a"}, {b, "b"}}); }
// Not an instance of `unary`, because its parameter is called m in the signature and in error
// messages.
Ref py_elliptic_k(PyObject* m) { return make_named_function("EllipticK", {{m, "m"}}); }
// One node name serves two arities. With a single argument `arg1` is the parameter m; with two,
// `arg1` is phi and `arg2` is m, which is why the parameters have neutral names.
Ref py_elliptic_e(PyObject* arg1, PyObject* arg2) {
  // None, whether left out or passed explicitly, selects the complete integral. Any other object
  // that is not an Expr falls through to the two-argument form and is refused there under the name
  // "arg2".
  if (arg2 == Py_None) return make_named_function("EllipticE", {{arg1, "arg1"}});
  return make_named_function("EllipticE", {{arg1, "arg1"}, {arg2, "arg2"}});
}
Ref py_elliptic_f(PyObject* phi, PyObject* m) {
  return make_named_function("EllipticF", {{phi, "phi"}, {m, "m"}});
}
// The node stores its operands in the order n, phi, m, the same as the Python signature.
Ref py_elliptic_pi(PyObject* n, PyObject* phi, PyObject* m) {
  return make_named_function("EllipticPi", {{n, "n"}, {phi, "phi"}, {m, "m"}});
}

// ------------------------------------------------------------ piecewise

Ref py_piecewise(PyObject* branches, PyObject* default_value) {
  // `items` holds references to the branch tuples and must stay alive to the end of the function,
  // because `pairs` below only borrows the objects inside them.
  std::vector<Ref> items = sequence_arg(branches, "branches");
  std::vector<std::pair<PyObject*, PyObject*>> pairs;
  pairs.reserve(items.size());
  for (const Ref& item : items) {
    // Only a tuple or a subclass of it is accepted as a branch; a two-element list is refused.
    if (!PyTuple_Check(item.get())) throw_conversion_error("branches", item.get(), "tuple");
    const Py_ssize_t n = PyTuple_Size(item.get());
    // The length has to be settled before the two reads below, since `PyTuple_GetItem` returns
    // null for an index outside the tuple.
    if (n != 2) {
      throw_argument_error(
          "branches",
          fmt::format("expected a tuple of length 2 (condition, value), got length {}", n));
    }
    // `PyTuple_GetItem` returns a borrowed reference, so nothing is released here. Index 0 is the
    // condition and index 1 the value.
    pairs.emplace_back(PyTuple_GetItem(item.get(), 0), PyTuple_GetItem(item.get(), 1));
  }
  // As in `expr_args`, types are checked over the whole input before any pool is compared. The
  // error names the parameter "branches" and shows the offending object, not its position.
  for (auto [c, v] : pairs) {
    if (!is_expr(c)) throw_conversion_error("branches", c, "Expr");
    if (!is_expr(v)) throw_conversion_error("branches", v, "Expr");
  }
  if (!is_expr(default_value)) throw_conversion_error("default", default_value, "Expr");
  // The default value sets the pool, not the first branch, so a pool is known even when `branches`
  // is empty.
  PyObject* pool_obj = expr_pool_object(default_value);
  std::vector<node::Branch> ids;
  ids.reserve(pairs.size());
  for (auto [c, v] : pairs) {
    // Condition and value are both compared with the default's pool. A mix gives ValueError here,
    // as in the named functions, whereas `subs` goes through `raise_pool_mismatch`.
    if (expr_pool_object(c) != pool_obj || expr_pool_object(v) != pool_obj)
      throw_error(PyExc_ValueError, "expressions must belong to the same ExprPool");
    ids.emplace_back(expr_id(c), expr_id(v));
  }
  // The branches are passed in the order the caller listed them, and the default goes in
  // separately as the last argument.
  const ExprId id = pool_of(pool_obj).piecewise(std::move(ids), expr_id(default_value));
  return Ref(wrap_expr(pool_obj, id));
}

// ------------------------------------------------------------ subs

// An Expr or a DerivedResult of `pool_obj`, or a number interned into it.
ExprId expr_or_result_id(PyObject* pool_obj, PyObject* o) {
  // A DerivedResult is recognised before the general conversion and stands for its value, so a
  // result can be put into a mapping without taking `.value` first.
  if (is_derived_result(o)) {
    // The pool is compared before the id is read, because an id taken from another pool would name
    // some unrelated node in this one.
    if (derived_pool_object(o) != pool_obj) {
      raise_pool_mismatch();
      // The Python error is already set by the line above; ErrorSet only unwinds the C++ stack and
      // carries no message of its own.
      throw ErrorSet{};
    }
    return derived_record(o).value();
  }
  // Three outcomes are kept apart: a conversion that failed is raised by `unwrap`, an empty
  // optional means the object is of a kind that cannot be an operand, and otherwise the id is in
  // `pool_obj`.
  std::optional<ExprId> id = unwrap(operand_to_id(pool_obj, o));
  if (!id) throw_conversion_error("mapping", o, "Expr");
  return *id;
}

// The substitutions of subs, read after the expression, into its pool.
struct Substitutions {
  // Holds ids and no Python objects, so `py_subs` can use the table after the interpreter lock has
  // been released.
  std::unordered_map<ExprId, ExprId> table;
};

}  // namespace

// This specialisation lets `py_subs` take Substitutions as an ordinary parameter. The unnamed
// namespace is closed around it because a specialisation must be declared in a namespace that
// encloses the primary template.
template <>
struct kit::From<Substitutions> {
  static Substitutions read(PyObject* mapping, std::string_view, CallPools& pools) {
    // A dict or a subclass of it is required; other mapping types are refused.
    if (!PyDict_Check(mapping)) throw_conversion_error("mapping", mapping, "PyDict");
    // The pool comes from what the call has read so far, so `mapping` depends on the expression
    // having been read before it. Numbers among the keys and values are interned into this pool.
    PyObject* pool_obj = pools.pool();
    // A snapshot of the items: converting a number may run Python code that
    // changes the dictionary.
    Ref items = check(PyDict_Items(mapping));
    const Py_ssize_t n = PyList_Size(items.get());
    Substitutions out;
    for (Py_ssize_t i = 0; i < n; ++i) {
      // Borrowed from `items`, which keeps the pair and both its members alive while they are
      // converted.
      PyObject* pair = PyList_GetItem(items.get(), i);
      // Keys go through the same conversion as values, so a number or a DerivedResult can also be
      // the thing that is replaced.
      const ExprId key = expr_or_result_id(pool_obj, PyTuple_GetItem(pair, 0));
      const ExprId value = expr_or_result_id(pool_obj, PyTuple_GetItem(pair, 1));
      // Two dictionary keys can end at the same id, for example an Expr and a DerivedResult whose
      // value is that Expr. The later item then overwrites the earlier one.
      out.table.insert_or_assign(key, value);
    }
    return out;
  }
};

namespace {

// Runs without the interpreter lock; the depth refusal is raised once it is
// back.
std::expected<Expr, DepthLimit> py_subs(VarExpr expr, Substitutions mapping) {
  // Checked before `substitute` and `fold` are run on the expression. The refusal is returned as a
  // value, because setting a Python error is not allowed while the interpreter lock is released.
  if (auto ok = expr.pool.check_depth(expr.id); !ok) return std::unexpected(ok.error());
  // Makes the budget's clock the poll function for as long as `polled` lives. The object needs a
  // name: an unnamed temporary would be destroyed before the next line did the work.
  walk::PollScope polled(&budget::poll_clock);
  // Substitution comes first and `fold` works on its result; `with_id` then keeps the pool of
  // `expr`. For x**2 + y with x replaced by 3 the result prints as (y + 3^2), so the power is left
  // standing.
  return expr.with_id(eval_const::fold(expr.pool, expr.pool.substitute(expr.id, mapping.table)));
}

// ------------------------------------------------------------ registrations

constexpr const char* kPiecewiseDoc =
    "Build a piecewise expression from a list of (condition_expr, value_expr) pairs and a "
    "default value.\n\nConditions must be `Predicate` expressions built with the pool's "
    "predicate constructors (`pool.lt`, `pool.le`, `pool.gt`, `pool.ge`, `pool.eq`, "
    "`pool.ne`, ...).\n"
    "\n"
    "Returns the `Expr` of the Piecewise node. Raises `TypeError` when an item is not a\n"
    "(condition, value) pair of `Expr` and `ValueError` for expressions of different pools.\n"
    "\n"
    ">>> vx.piecewise([(pool.lt(x, pool.integer(0)), -x)], x)\n"
    "Piecewise(((x < 0), (x * -1)); default=x)";
constexpr const char* kSubsDoc =
    "Substitute sub-expressions.\n\n`mapping` is a dict mapping `Expr` to `Expr`; every "
    "sub-expression of `expr` that is a key is replaced by the corresponding value.\n\n"
    "Example: result = vortanix.subs(expr, {x: pool.integer(3)})\n"
    "\n"
    "Returns the new `Expr` (not simplified). Raises `TypeError` when `mapping` is not a dict of\n"
    "`Expr` and `PoolError` for expressions of different pools.\n"
    "\n"
    ">>> vx.subs(x**2 + y, {x: pool.integer(3)})\n"
    "(y + 3^2)";

// The Registrar constants are built during static initialisation, so adding a function takes one
// more constant and no central list in this file. `Gil::release` fits `subs` because its arguments
// are already ids and C++ values when the body runs; the constructors below handle Python objects
// and keep the lock.
const Registrar kSubs{function<py_subs, Gil::release>("subs(expr, mapping)", kSubsDoc)};
// The template argument names the node inside the pool, while the text in parentheses gives the
// Python name and parameters. They are the same for the elementary functions but independent of
// each other.
const Registrar kSin{function<unary<"sin">>("sin(expr)", "")};
const Registrar kCos{function<unary<"cos">>("cos(expr)", "")};
const Registrar kExp{function<unary<"exp">>("exp(expr)", "")};
const Registrar kLog{function<unary<"log">>("log(expr)", "")};
const Registrar kSqrt{function<unary<"sqrt">>("sqrt(expr)", "")};
const Registrar kConjugate{function<unary<"conjugate">>(
    "conjugate(expr)",
    "Symbolic complex conjugation.\n"
    "\n"
    "Returns the `Expr` of the node; raises `TypeError` for an argument that is not an `Expr`.\n"
    "\n"
    ">>> vx.conjugate(x)\n"
    "conjugate(x)")};
const Registrar kRe{function<unary<"re">>(
    "re(expr)",
    "Symbolic real part.\n"
    "\n"
    "Returns the `Expr` of the node; raises `TypeError` for an argument that is not an `Expr`.\n"
    "\n"
    ">>> vx.re(x)\n"
    "re(x)")};
const Registrar kIm{function<unary<"im">>(
    "im(expr)",
    "Symbolic imaginary part.\n"
    "\n"
    "Returns the `Expr` of the node; raises `TypeError` for an argument that is not an `Expr`.\n"
    "\n"
    ">>> vx.im(x)\n"
    "im(x)")};
const Registrar kArg{function<unary<"arg">>(
    "arg(expr)",
    "Principal argument, in (\u2212\u03c0, \u03c0]; only domain-safe literal simplifications "
    "apply, branch-cut cases stay symbolic.\n"
    "\n"
    "Returns the `Expr` of the node; raises `TypeError` for an argument that is not an `Expr`.\n"
    "\n"
    ">>> vx.arg(x)\n"
    "arg(x)")};
const Registrar kTan{function<unary<"tan">>("tan(expr)", "")};
const Registrar kSinh{function<unary<"sinh">>("sinh(expr)", "")};
const Registrar kCosh{function<unary<"cosh">>("cosh(expr)", "")};
const Registrar kTanh{function<unary<"tanh">>("tanh(expr)", "")};
const Registrar kAsin{function<unary<"asin">>("asin(expr)", "")};
const Registrar kAcos{function<unary<"acos">>("acos(expr)", "")};
const Registrar kAtan{function<unary<"atan">>("atan(expr)", "")};
const Registrar kAsinh{function<unary<"asinh">>("asinh(expr)", "")};
const Registrar kAcosh{function<unary<"acosh">>("acosh(expr)", "")};
const Registrar kAtanh{function<unary<"atanh">>("atanh(expr)", "")};
const Registrar kErf{function<unary<"erf">>("erf(expr)", "")};
const Registrar kErfc{function<unary<"erfc">>("erfc(expr)", "")};
// Here the two names differ: Python calls `exp_integral_ei`, and the node is called "Ei". Code
// that matches nodes by name has to use the second one. The integral functions that follow are
// split in the same way.
const Registrar kEi{function<unary<"Ei">>(
    "exp_integral_ei(expr)",
    "Exponential integral Ei(x) (DLMF 6.2.5), d/dx Ei(x) = exp(x)/x.\n"
    "\n"
    "Returns the `Expr` of the node; raises `TypeError` for an argument that is not an `Expr`.\n"
    "\n"
    ">>> vx.diff(vx.exp_integral_ei(x), x).value\n"
    "(exp(x) * x^-1)")};
const Registrar kLi{function<unary<"li">>(
    "log_integral(expr)",
    "Logarithmic integral li(x) (DLMF 6.2.8), a Cauchy principal value for x > 1, "
    "d/dx li(x) = 1/log(x).\n"
    "\n"
    "Returns the `Expr` of the node; raises `TypeError` for an argument that is not an `Expr`.\n"
    "\n"
    ">>> vx.diff(vx.log_integral(x), x).value\n"
    "log(x)^-1")};
// The first example in the text shows the split: the call is `sin_integral(x)`, the printed node
// is Si(x).
const Registrar kSi{function<unary<"Si">>(
    "sin_integral(expr)",
    "Sine integral Si(x) (DLMF 6.2.9), d/dx Si(x) = sin(x)/x.\n"
    "\n"
    "Returns the `Expr` of the node; raises `TypeError` for an argument that is not an `Expr`.\n"
    "\n"
    ">>> vx.sin_integral(x)\n"
    "Si(x)\n"
    ">>> vx.eval_expr(vx.sin_integral(x), {x: 1.0})  # mpmath.si(1)\n"
    "0.946083070367183")};
const Registrar kCi{function<unary<"Ci">>(
    "cos_integral(expr)",
    "Cosine integral Ci(x) (DLMF 6.2.11), d/dx Ci(x) = cos(x)/x.\n"
    "\n"
    "Returns the `Expr` of the node; raises `TypeError` for an argument that is not an `Expr`.\n"
    "\n"
    ">>> vx.diff(vx.cos_integral(x), x).value\n"
    "(cos(x) * x^-1)")};
const Registrar kShi{function<unary<"Shi">>(
    "sinh_integral(expr)",
    "Hyperbolic sine integral Shi(x) (DLMF 6.2.15), d/dx Shi(x) = sinh(x)/x.\n"
    "\n"
    "Returns the `Expr` of the node; raises `TypeError` for an argument that is not an `Expr`.\n"
    "\n"
    ">>> vx.diff(vx.sinh_integral(x), x).value\n"
    "(sinh(x) * x^-1)")};
const Registrar kChi{function<unary<"Chi">>(
    "cosh_integral(expr)",
    "Hyperbolic cosine integral Chi(x) (DLMF 6.2.16), d/dx Chi(x) = cosh(x)/x.\n"
    "\n"
    "Returns the `Expr` of the node; raises `TypeError` for an argument that is not an `Expr`.\n"
    "\n"
    ">>> vx.diff(vx.cosh_integral(x), x).value\n"
    "(cosh(x) * x^-1)")};
const Registrar kAbs{function<unary<"abs">>("abs(expr)", "")};
const Registrar kSign{function<unary<"sign">>("sign(expr)", "")};
const Registrar kFloor{function<unary<"floor">>("floor(expr)", "")};
const Registrar kCeil{function<unary<"ceil">>("ceil(expr)", "")};
const Registrar kRound{function<unary<"round">>("round(expr)", "")};
const Registrar kGamma{function<unary<"gamma">>("gamma(expr)", "")};
const Registrar kLambertW{function<unary<"lambert_w">>(
    "lambert_w(expr)",
    "Principal branch W\u2080(x) of the Lambert function, W(x)\u00b7e^W(x) = x.\n"
    "\n"
    "Returns the `Expr` of the node; raises `TypeError` for an argument that is not an `Expr`.\n"
    "\n"
    ">>> vx.eval_expr(vx.lambert_w(x), {x: 1.0})  # the omega constant\n"
    "0.5671432904097838")};
const Registrar kDigamma{function<unary<"digamma">>(
    "digamma(expr)",
    "\u03c8(x) = \u0393\u2032(x)/\u0393(x).\n"
    "\n"
    "Returns the `Expr` of the node; raises `TypeError` for an argument that is not an `Expr`.\n"
    "\n"
    ">>> vx.diff(vx.digamma(x), x).value\n"
    "trigamma(x)")};
const Registrar kBesselJ0{function<unary<"bessel_j0">>(
    "bessel_j0(expr)",
    "Bessel function of the first kind, order 0.\n"
    "\n"
    "Returns the `Expr` of the node; raises `TypeError` for an argument that is not an `Expr`.\n"
    "\n"
    ">>> vx.diff(vx.bessel_j0(x), x).value\n"
    "(-1 * bessel_j1(x))")};
const Registrar kBesselJ1{function<unary<"bessel_j1">>(
    "bessel_j1(expr)",
    "Bessel function of the first kind, order 1.\n"
    "\n"
    "Returns the `Expr` of the node; raises `TypeError` for an argument that is not an `Expr`.\n"
    "\n"
    ">>> vx.bessel_j1(x)\n"
    "bessel_j1(x)")};
const Registrar kTrigamma{function<unary<"trigamma">>(
    "trigamma(expr)",
    "\u03c8\u2081(x) = \u03c8\u2032(x) = \u03a3_{k\u22650} (x+k)\u207b\u00b2, what digamma "
    "differentiates to; its own derivative is polygamma(2, x), and each polygamma(m, x) "
    "differentiates to polygamma(m + 1, x).\n"
    "\n"
    "Returns the `Expr` of the node; raises `TypeError` for an argument that is not an `Expr`.\n"
    "\n"
    ">>> vx.diff(vx.trigamma(x), x).value\n"
    "polygamma(2, x)")};
const Registrar kFresnelS{function<unary<"fresnels">>(
    "fresnels(expr)",
    "Fresnel sine integral S(x) = \u222b\u2080\u02e3 sin(\u03c0 t\u00b2/2) dt in the "
    "normalised (\u03c0/2) convention, S(\u221e) = 1/2, d/dx S(x) = sin(\u03c0 x\u00b2/2).\n"
    "\n"
    "Returns the `Expr` of the node; raises `TypeError` for an argument that is not an `Expr`.\n"
    "\n"
    ">>> vx.fresnels(x)\n"
    "fresnels(x)")};
const Registrar kFresnelC{function<unary<"fresnelc">>(
    "fresnelc(expr)",
    "Fresnel cosine integral C(x) = \u222b\u2080\u02e3 cos(\u03c0 t\u00b2/2) dt in the "
    "normalised (\u03c0/2) convention, C(\u221e) = 1/2, d/dx C(x) = cos(\u03c0 x\u00b2/2).\n"
    "\n"
    "Returns the `Expr` of the node; raises `TypeError` for an argument that is not an `Expr`.\n"
    "\n"
    ">>> vx.fresnelc(x)\n"
    "fresnelc(x)")};
const Registrar kDilog{function<unary<"dilog">>(
    "dilog(expr)",
    "Dilogarithm Li\u2082(x) = \u03a3_{k\u22651} x\u1d4f/k\u00b2, principal branch with its "
    "cut along [1, \u221e), real on (\u2212\u221e, 1] with Li\u2082(1) = \u03c0\u00b2/6; "
    "numeric evaluation declines for x > 1; d/dx Li\u2082(x) = \u2212log(1 \u2212 x)/x.\n"
    "\n"
    "Returns the `Expr` of the node; raises `TypeError` for an argument that is not an `Expr`.\n"
    "\n"
    ">>> vx.dilog(x)\n"
    "dilog(x)")};
const Registrar kHeaviside{function<unary<"heaviside">>(
    "heaviside(expr)",
    "Heaviside step \u03b8(x) with \u03b8(0) = 1/2.\n"
    "\n"
    "Returns the `Expr` of the node; raises `TypeError` for an argument that is not an `Expr`.\n"
    "\n"
    ">>> vx.heaviside(x)\n"
    "heaviside(x)")};
// The node name is "diracdelta", without the underscore of the Python name, and that is also how
// the derivative of `heaviside` prints.
const Registrar kDiracDelta{function<unary<"diracdelta">>(
    "dirac_delta(expr)",
    "Dirac delta \u03b4(x), the derivative of the Heaviside step.\n"
    "\n"
    "Returns the `Expr` of the node; raises `TypeError` for an argument that is not an `Expr`.\n"
    "\n"
    ">>> vx.dirac_delta(x)\n"
    "diracdelta(x)\n"
    ">>> vx.diff(vx.heaviside(x), x).value\n"
    "diracdelta(x)")};
const Registrar kAtan2{function<py_atan2>("atan2(y, x)", "")};
const Registrar kMin{function<py_min>("min(a, b)", "")};
const Registrar kMax{function<py_max>("max(a, b)", "")};
// The elliptic functions use capitalised node names such as "EllipticK", although their Python
// names are in lower case with underscores.
const Registrar kEllipticK{function<py_elliptic_k>(
    "elliptic_k(m)",
    "Complete elliptic integral of the first kind K(m).\n"
    "\n"
    "Returns the `Expr` of the node; raises `TypeError` for an argument that is not an `Expr`.\n"
    "\n"
    ">>> vx.eval_expr(vx.elliptic_k(x), {x: 0.5})  # mpmath.ellipk(0.5)\n"
    "1.8540746773013717")};
// The `None` default in the signature text has to match the test against Py_None in
// `py_elliptic_e`; with another default the one-argument form would no longer be chosen.
const Registrar kEllipticE{function<py_elliptic_e>(
    "elliptic_e(arg1, arg2=None)",
    "With one argument the complete elliptic integral of the second kind E(m); with two the "
    "incomplete integral E(phi, m).\n"
    "\n"
    "Returns the `Expr` of the node; raises `TypeError` for an argument that is not an `Expr`\n"
    "and `ValueError` for arguments of different pools.\n"
    "\n"
    ">>> vx.elliptic_e(x), vx.elliptic_e(y, x)\n"
    "(EllipticE(x), EllipticE(y, x))")};
const Registrar kEllipticF{function<py_elliptic_f>(
    "elliptic_f(phi, m)",
    "Incomplete elliptic integral of the first kind F(phi, m).\n"
    "\n"
    "Returns the `Expr` of the node; raises `TypeError` for an argument that is not an `Expr`\n"
    "and `ValueError` for arguments of different pools.\n"
    "\n"
    ">>> vx.elliptic_f(y, x)\n"
    "EllipticF(y, x)")};
const Registrar kEllipticPi{function<py_elliptic_pi>(
    "elliptic_pi(n, phi, m)",
    "Incomplete elliptic integral of the third kind \u03a0(n, phi, m).\n"
    "\n"
    "Returns the `Expr` of the node; raises `TypeError` for an argument that is not an `Expr`\n"
    "and `ValueError` for arguments of different pools.\n"
    "\n"
    ">>> vx.elliptic_pi(n, y, x)\n"
    "EllipticPi(n, y, x)")};
// The Python parameter is called `default`, which is a C++ keyword, so the function names it
// `default_value` and spells "default" in its error.
const Registrar kPiecewise{function<py_piecewise>("piecewise(branches, default)", kPiecewiseDoc)};

}  // namespace

}  // namespace vortanix::py
