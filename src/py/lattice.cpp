// lat_lll_reduce_rows and guess_relation.
#include <Python.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/lattice/lll.hpp"
#include "core/numeric/pslq.hpp"
#include "py/bind/kit.hpp"
#include "py/convert.hpp"
#include "py/errors.hpp"
#include "py/registry.hpp"

namespace vortanix::py {
namespace {

[[noreturn]] void raise_plain(PyObject* type, const char* text) {
  PyErr_SetString(type, text);
  throw ErrorSet{};
}

// Exact integers back to machine integers: the first that does not fit ends
// the call.
std::vector<std::int64_t> to_i64(const std::vector<BigInt>& xs, const char* overflow) {
  std::vector<std::int64_t> out;
  out.reserve(xs.size());
  for (const BigInt& x : xs) {
    if (!x.fits_i64()) raise_plain(PyExc_OverflowError, overflow);
    out.push_back(x.to_i64());
  }
  return out;
}

lll::Rows read_rows(PyObject* rows) {
  lll::Rows out;
  for (const Ref& row : sequence_arg(rows, "rows")) {
    std::vector<BigInt> r;
    for (const Ref& item : sequence_arg(row.get(), "rows")) {
      // Any size of int crosses exactly (LLL's usual entries are far past
      // 64 bits); anything else gets the argument's own error.
      if (PyLong_Check(item.get()) && !PyBool_Check(item.get()))
        r.push_back(unwrap(py_to_integer(item.get())));
      else
        r.emplace_back(static_cast<long>(arg_i64(item.get(), "rows")));
    }
    out.push_back(std::move(r));
  }
  return out;
}

// The basis rows, read after the Lovász factor (as the body once did).
struct Basis {
  lll::Rows rows;
};

}  // namespace

template <>
struct kit::From<Basis> {
  static Basis read(PyObject* rows, std::string_view, CallPools&) { return {read_rows(rows)}; }
};

namespace {

std::expected<lll::Rows, LllError> py_lll(Late<Basis> rows, std::optional<std::int64_t> num,
                                          std::optional<std::int64_t> den) {
  const lll::Rows& basis = rows->rows;
  if (!num && !den) return lll::reduce_default(basis);
  // Half a factor, or a zero denominator, is no factor at all: refuse it
  // rather than reduce for a δ the caller did not ask for. The row checks
  // still come first.
  if (!num || !den || *den == 0) {
    if (basis.empty() || std::any_of(basis.begin(), basis.end(),
                                     [&](const auto& r) { return r.size() != basis[0].size(); }))
      return lll::reduce_default(basis);
    return std::unexpected(LllError(lattice_op_error::BadDelta{std::nullopt}));
  }
  return lll::reduce(basis, BigRat::from_i64_pair(*num, *den));
}

constexpr std::uint32_t kExact = std::numeric_limits<std::uint32_t>::max();

// The relative precision a decimal text carries: d significant digits are
// within 5·10^−d of the value they stand for. A text that writes out every
// digit of an integer ("2", "1.0", "1.5e1") is taken as exact, as an int
// is; one whose exponent implies zeros ("1e30", "2.8284e+30") is not.
std::uint32_t decimal_bits(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const std::size_t e_at = text.find_first_of("eE", i);
  const std::string_view mantissa =
      text.substr(i, e_at == std::string_view::npos ? text.npos : e_at - i);
  long long exponent = 0;
  if (e_at != std::string_view::npos) {
    std::size_t j = e_at + 1;
    const bool negative = j < text.size() && text[j] == '-';
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    for (; j < text.size(); ++j) {
      if (text[j] < '0' || text[j] > '9') return kExact;  // refused by the parser
      exponent = std::min<long long>(exponent * 10 + (text[j] - '0'), 1'000'000'000);
    }
    if (negative) exponent = -exponent;
  }
  std::string digits;         // the significant digits, as typed
  long long fraction = 0;     // digits typed after the point
  bool point = false;
  for (char c : mantissa) {
    if (c == '.') {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return kExact;  // inf, nan: refused or exact elsewhere
    if (point) ++fraction;
    if (digits.empty() && c == '0') continue;
    digits += c;
  }
  if (digits.empty()) return kExact;  // a zero
  // value = digits·10^scale: every digit of an integer is written when the
  // zeros at the end cover −scale, or scale is 0
  const long long scale = exponent - fraction;
  const auto zeros = static_cast<long long>(digits.size() - digits.find_last_not_of('0') - 1);
  if (scale <= 0 && zeros >= -scale) return kExact;
  const double bits = static_cast<double>(digits.size()) * 3.321928094887362 - 2.321928094887362;
  return bits < 1 ? 1 : static_cast<std::uint32_t>(std::min(bits, 4.0e9));
}

BigFloat read_constant(PyObject* item, std::uint32_t bits, std::uint32_t& known) {
  known = kExact;
  auto parse = [&](const std::string& text, const char* failure) {
    BigFloat f(0.0, bits);
    if (mpfr_set_str(f.inner(), text.c_str(), 10, MPFR_RNDN) != 0)
      raise_plain(PyExc_ValueError, failure);
    return f;
  };
  if (PyLong_Check(item)) {
    if (PyBool_Check(item))
      raise_plain(PyExc_ValueError, "could not parse integer constant as a floating constant");
    // Exactly, through the binary conversion: decimal text of a large int is
    // refused by the interpreter.
    BigFloat f(0.0, bits);
    mpfr_set_z(f.inner(), unwrap(py_to_integer(item)).raw(), MPFR_RNDN);
    return f;
  }
  if (double d = PyFloat_AsDouble(item); !(d == -1.0 && PyErr_Occurred())) {
    known = 53;  // a double stands for every real within half its last unit
    return BigFloat(d, bits);
  }
  PyErr_Clear();
  if (PyUnicode_Check(item)) {
    const std::string text(arg_str(item, "constants"));
    BigFloat f = parse(text, "could not parse decimal string as floating constant");
    known = decimal_bits(text);
    return f;
  }
  raise_plain(PyExc_TypeError, "each constant must be a float or decimal string");
}

std::optional<BigInt> read_bound(PyObject* bound) {
  if (bound == Py_None) return std::nullopt;
  if (!PyLong_Check(bound)) {
    PyErr_SetString(PyExc_TypeError, "argument 'max_abs_coeff': expected an int");
    throw ErrorSet{};
  }
  BigInt b = unwrap(py_to_integer(bound));
  if (b.sign() < 0 || b.bit_length() > 128)
    raise_plain(PyExc_OverflowError, "max_abs_coeff out of range for an unsigned 128-bit int");
  return b;
}

std::optional<std::vector<std::int64_t>> py_guess_relation(PyObject* constants,
                                                           std::uint32_t precision_bits,
                                                           PyObject* max_abs_coeff) {
  const std::optional<BigInt> bound = read_bound(max_abs_coeff);
  unwrap(check_precision_bits(precision_bits));
  if (!PyList_Check(constants)) raise_plain(PyExc_TypeError, "constants must be a list");
  std::vector<BigFloat> values;
  std::vector<std::uint32_t> known;
  // The size is read again each time: a conversion may run code that changes the list.
  for (Py_ssize_t i = 0; i < PyList_Size(constants); ++i) {
    Ref item = Ref::borrow(PyList_GetItem(constants, i));
    std::uint32_t bits = kExact;
    values.push_back(read_constant(item.get(), precision_bits, bits));
    known.push_back(bits);
  }
  auto found = run_without_gil(
      [&] { return guess_integer_relation(values, precision_bits, bound, known); });
  if (!found) raise_and_throw(found.error());
  if (!*found) return std::nullopt;
  return to_i64(**found, "coefficient overflows i64; report for bigint output");
}

const Registrar kLll{function<py_lll, Gil::release>(
    "lat_lll_reduce_rows(rows, delta_num=None, delta_den=None)",
    "LLL-reduce the basis given as rows of integers, with Lovász factor\n"
    "delta_num/delta_den (default 3/4, strictly between 1/4 and 1). Returns the\n"
    "reduced rows; raises LatticeError.\n"
    "\n"
    "Returns a `list` of `list` of `int`. `LatticeError` (E-LAT-002) for rows of unequal length,\n"
    "and the other E-LAT codes for a bad factor; `BudgetExceededError` when the budget runs out.\n"
    "\n"
    ">>> vx.lat_lll_reduce_rows([[1, 1, 1], [-1, 0, 2], [3, 5, 6]])\n"
    "[[0, 1, 0], [1, 0, 1], [-1, 0, 2]]")};

const Registrar kGuessRelation{function<py_guess_relation>(
    "guess_relation(constants, precision_bits=664, max_abs_coeff=None)",
    "Search for integers [a_i] such that sum(a_i * constants_i) ~ 0. Constants\n"
    "are floats, ints or decimal strings, read at precision_bits (664 bits is about\n"
    "200 decimal digits). A float is known to 53 bits and a decimal string to its\n"
    "significant digits (an int or integer string exactly): the evidence a relation\n"
    "must give is measured at the least of these and precision_bits, so a relation\n"
    "that holds only among the rounded inputs is not returned. Returns the list, or\n"
    "None when none is found.\n"
    "\n"
    "Raises `PslqError` (E-PSLQ-001 for fewer than two constants, and the other E-PSLQ codes\n"
    "for unusable parameters), `ValueError` for a string that is not a decimal number,\n"
    "`TypeError` for a constant of another type and `BudgetExceededError` when the budget\n"
    "runs out.\n"
    "\n"
    ">>> s2 = \"1.41421356237309504880168872420969807856967187537694807317667973799\"\n"
    ">>> t2 = \"2.82842712474619009760337744841939615713934375075389614635335947598\"\n"
    ">>> vx.guess_relation([s2, t2])  # 2·s2 = t2\n"
    "[-2, 1]")};

}  // namespace
}  // namespace vortanix::py
