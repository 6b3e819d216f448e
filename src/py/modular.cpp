// The modular tools: images of MultiPoly values modulo a prime, their CRT
// lift, rational reconstruction, the Mignotte bound, lucky primes, and
// cyclotomic polynomials as expressions.
#include "core/modular/modular.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "core/flint/poly.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/uni_poly.hpp"
#include "py/convert.hpp"
#include "py/errors.hpp"
#include "py/multipoly_fp.hpp"
#include "py/poly.hpp"
#include "py/pool.hpp"
#include "py/registry.hpp"

namespace vortanix::py {
namespace {

// A null type has two causes. With no Python error pending the class is simply not registered, and
// a TypeError says so; with one pending, that error is passed on unchanged.
PyObject* multipoly_fp_class() {
  PyObject* type = registered_multipoly_fp_type();
  if (type == nullptr && !PyErr_Occurred())
    throw_error(PyExc_TypeError, "MultiPolyFp is not part of this build");
  if (type == nullptr) throw ErrorSet{};
  return type;
}

// A list item as an unsigned 64-bit int: the interpreter's TypeError or
// OverflowError otherwise.
std::uint64_t item_u64(PyObject* item) {
  // PyNumber_Index accepts an int or an object with __index__ and refuses a float or a str, so 3.0
  // is not silently taken for 3.
  Ref index(PyNumber_Index(item));
  if (!index) throw ErrorSet{};
  const unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
  // The all-ones value is both the largest valid number, 2**64 - 1, and the failure mark, so the
  // error indicator has to be asked. A negative int fails here with OverflowError.
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw ErrorSet{};
  return v;
}

// The image carries the pool of the source polynomial along, which lets modular_lift_crt give its
// result a pool again.
Ref py_modular_reduce(MultiPolyArg poly, std::uint64_t p) {
  const MultiPolyData& d = poly.get();
  MultiPolyFp image = value_or_raise(modular::reduce_mod_p(d.poly, p));
  return new_boxed(multipoly_fp_class(), MultiPolyFpData{std::move(image), d.pool});
}

Ref py_modular_lift_crt(PyObject* polys, PyObject* primes) {
  const std::vector<Ref> images = sequence_arg(polys, "polys");
  const std::vector<Ref> ps = sequence_arg(primes, "primes");
  std::vector<modular::Image> pairs;
  PyTypeObject* type = nullptr;
  // The class is looked up only if there is an image to test. Two empty lists thus get past the
  // checks and reach the engine, which answers with the documented ModularError.
  if (!images.empty()) type = reinterpret_cast<PyTypeObject*>(multipoly_fp_class());
  for (const Ref& im : images)
    if (!PyObject_TypeCheck(im.get(), type))
      throw_error(PyExc_TypeError,
                  fmt::format("argument 'polys': expected a list of MultiPolyFp, found {}",
                              py_type_name(im.get())));
  std::vector<std::uint64_t> values;
  for (const Ref& p : ps) values.push_back(item_u64(p.get()));
  // The lengths must agree before the lists are paired, because the loop below indexes values by
  // the positions of images.
  if (images.size() != values.size())
    throw_error(PyExc_ValueError, "polys and primes must have the same length");
  // Each pair points at the polynomial inside a Python object. The references in images keep those
  // objects alive until the lift is done.
  for (std::size_t i = 0; i < images.size(); ++i)
    pairs.push_back({&payload<MultiPolyFpData>(images[i].get()).poly, values[i]});
  // In the documented example the constant -4 has the images 2 modulo 3 and 1 modulo 5. They
  // combine to 11 modulo 15, and the symmetric lift takes 11 - 15 = -4.
  MultiPoly lifted = value_or_raise(modular::lift_crt(pairs));
  // The result takes the pool of the first image; the empty case is kept apart because front() on
  // an empty vector is undefined.
  Ref pool = images.empty() ? Ref() : payload<MultiPolyFpData>(images.front().get()).pool;
  return new_multipoly(std::move(lifted), std::move(pool));
}

BigInt parse_or_raise(std::string_view text, const char* message) {
  auto v = BigInt::parse(text);
  if (!v) throw_error(PyExc_ValueError, message);
  return std::move(*v);
}

// For 34 modulo 101 both parts are bounded by floor(sqrt(50.5)) = 7. Since 3 * 34 = 102 leaves 1,
// the answer is 1/3. The numbers travel as text, so their size is not limited by a machine word.
Ref py_modular_rational_reconstruction(std::string_view n_str, std::string_view m_str) {
  const BigInt n = parse_or_raise(n_str, "invalid integer for n");
  const BigInt m = parse_or_raise(m_str, "invalid integer for m");
  auto ab = modular::rational_reconstruction(n, m);
  // Finding no fraction is an ordinary outcome and gives None; only unreadable text raises.
  if (!ab) return Ref::borrow(Py_None);
  Ref a = new_str(ab->first.to_string());
  Ref b = new_str(ab->second.to_string());
  return check(PyTuple_Pack(2, a.get(), b.get()));
}

// Returned as text because the bound can exceed 64 bits. For x**2 + 3*x + 5 the degree is 2 and
// the largest coefficient 5, so it is 4 * 5 = 20.
std::string py_modular_mignotte_bound(MultiPolyArg poly) {
  return modular::mignotte_bound(poly.get().poly).to_string();
}

// With "6" and [5, 7], the primes 2 and 3 divide 6 and 5 and 7 are used, which leaves 11.
std::uint64_t py_modular_select_lucky_prime(std::string_view avoid_divisor_str, PyObject* used) {
  const BigInt d = parse_or_raise(avoid_divisor_str, "invalid integer for avoid_divisor");
  std::vector<std::uint64_t> primes;
  for (const Ref& item : sequence_arg(used, "used")) primes.push_back(item_u64(item.get()));
  return select_lucky_prime(d, primes);
}

// The docstring of cyclotomic_polynomial states this limit as plain text, so the two must be
// changed together.
constexpr std::uint32_t kMaxCyclotomicOrder = 512;

Expr py_cyclotomic_polynomial(PyObject* pool_obj, std::uint32_t d, std::optional<Expr> var) {
  // The argument arrives as a raw object, so its type is tested before pool_of reads it as a pool.
  if (!is_pool(pool_obj))
    throw_error(PyExc_TypeError, fmt::format("argument 'pool': expected ExprPool, found {}",
                                             py_type_name(pool_obj)));
  if (d == 0) throw_error(PyExc_ValueError, "the order of a root of unity must be at least 1");
  if (d > kMaxCyclotomicOrder)
    throw_error(PyExc_ValueError,
                fmt::format("the order must be at most {}, got {}", kMaxCyclotomicOrder, d));
  ExprPool& pool = pool_of(pool_obj);
  // var's id means nothing in another pool, and the polynomial is in a symbol.
  if (var && var->pool_obj != pool_obj) {
    raise_pool_mismatch();
    throw ErrorSet{};
  }
  // The pool comparison above has to precede this lookup. An expression such as x + 1 has no
  // symbol view and is refused.
  if (var && !pool.symbol_view(var->id))
    throw_error(PyExc_TypeError, "argument 'var': expected a symbol");
  const ExprId v = var ? var->id : pool.symbol("q", Domain::Real, true);
  // The integer coefficients are first tied to the symbol v and then written out as an expression:
  // order 6 gives 1 - v + v^2.
  const UniPoly phi(FlintPoly::cyclotomic(d), v);
  return Expr{pool_obj, pool, phi.to_expr(pool)};
}

const Registrar kReduce{function<py_modular_reduce>(
    "modular_reduce(poly, p)",
    "The image of the MultiPoly `poly` modulo the prime p, as a MultiPolyFp.\n\n"
    "Raises ModularError (E-MOD-001) when p is not a prime.\n"
    "\n"
    ">>> f = vx.MultiPoly.from_symbolic(x**2 + 3*x + 5, [x])\n"
    ">>> vx.modular_reduce(f, 3)\n"
    "MultiPolyFp(2 + 1*x0^2 (mod 3))")};
const Registrar kLiftCrt{function<py_modular_lift_crt>(
    "modular_lift_crt(polys, primes)",
    "The MultiPoly whose coefficients are the symmetric Chinese-remainder lifts of the\n"
    "images polys[i] modulo primes[i] (distinct primes, each its image's modulus).\n\n"
    "Raises ValueError when the two lists differ in length, TypeError for an item that is not\n"
    "a MultiPolyFp, and ModularError: E-MOD-002 for images whose variables or moduli do not\n"
    "agree with the primes, E-MOD-003 for empty lists.\n"
    "\n"
    ">>> f = vx.MultiPoly.from_symbolic(x - 4, [x])\n"
    ">>> vx.modular_lift_crt([vx.modular_reduce(f, 3), vx.modular_reduce(f, 5)], [3, 5])\n"
    "MultiPoly(-4 + x0)")};
const Registrar kRatRecon{function<py_modular_rational_reconstruction>(
    "modular_rational_reconstruction(n_str, m_str)",
    "(a, b) as decimal strs with a = b*n (mod m), |a|, b <= floor(sqrt(m/2)) and b a unit\n"
    "modulo m; None when no such fraction exists.\n\n"
    "Raises ValueError when either text is not a decimal integer.\n"
    "\n"
    ">>> vx.modular_rational_reconstruction(\"34\", \"101\")\n"
    "('1', '3')")};
const Registrar kMignotte{function<py_modular_mignotte_bound>(
    "modular_mignotte_bound(poly)",
    "A bound on the coefficients of every factor over the integers, as a decimal str:\n"
    "2**d times the largest absolute coefficient in one variable of degree d; in several\n"
    "variables 2**D times the sum of the absolute coefficients, D the sum of the degrees in\n"
    "each variable.\n\n"
    "Raises TypeError when poly is not a MultiPoly.\n"
    "\n"
    ">>> vx.modular_mignotte_bound(vx.MultiPoly.from_symbolic(x**2 + 3*x + 5, [x]))\n"
    "'20'")};
const Registrar kLucky{function<py_modular_select_lucky_prime>(
    "modular_select_lucky_prime(avoid_divisor_str, used)",
    "The smallest prime not in `used` that does not divide the integer avoid_divisor_str\n"
    "(\"0\": any).\n\n"
    "Returns the prime as an int. Raises ValueError when avoid_divisor_str is not a decimal\n"
    "integer.\n"
    "\n"
    ">>> vx.modular_select_lucky_prime(\"6\", [5, 7])\n"
    "11")};
// The var=None in the signature corresponds to the std::optional parameter, whose empty state
// selects the symbol q.
const Registrar kCyclotomic{function<py_cyclotomic_polynomial>(
    "cyclotomic_polynomial(pool, d, var=None)",
    "The d-th cyclotomic polynomial (1 <= d <= 512) in `var`, or in the real symbol q of\n"
    "`pool`.\n\n"
    "Returns a new Expr of pool: the monic Phi_d, of degree phi(d), with integer\n"
    "coefficients. Raises ValueError for d = 0 or d > 512, and TypeError when pool is not an\n"
    "ExprPool.\n"
    "\n"
    ">>> vx.cyclotomic_polynomial(pool, 6, x)\n"
    "(1 + (x * -1) + x^2)")};

}  // namespace
}  // namespace vortanix::py
