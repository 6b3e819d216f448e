// Sparse interpolation with a Python black box, the sparse gcd, and the
// MultiPolyFp class that carries polynomials over F_p back to Python.
#include <Python.h>
#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/poly/interp/sparse_interp.hpp"
#include "py/bind/kit.hpp"
#include "py/expr.hpp"
#include "py/multipoly_fp.hpp"
#include "py/poly.hpp"
#include "py/registry.hpp"

namespace vortanix::py {
namespace {

// ------------------------------------------------------------ MultiPolyFp

TypeCell g_fp_type;

const MultiPolyFp& fp_of(PyObject* self) { return payload<MultiPolyFpData>(self).poly; }

Ref fp_is_zero(PyObject* self) { return Ref::borrow(fp_of(self).is_zero() ? Py_True : Py_False); }
Ref fp_total_degree(PyObject* self) {
  std::uint64_t best = 0;
  for (const auto& [e, c] : fp_of(self).terms) {
    std::uint64_t s = 0;
    for (std::uint32_t k : e) s += k;
    best = std::max(best, s);
  }
  return check(PyLong_FromUnsignedLongLong(best));
}
Ref fp_modulus(PyObject* self) { return check(PyLong_FromUnsignedLongLong(fp_of(self).modulus)); }
Ref fp_terms(PyObject* self) {
  Ref dict = check(PyDict_New());
  for (const auto& [e, c] : fp_of(self).terms) {
    Ref key = check(PyTuple_New(static_cast<Py_ssize_t>(e.size())));
    for (std::size_t i = 0; i < e.size(); ++i)
      PyTuple_SetItem(key.get(), static_cast<Py_ssize_t>(i),
                      check(PyLong_FromUnsignedLong(e[i])).release());
    Ref value = check(PyLong_FromUnsignedLongLong(c));
    if (PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) throw ErrorSet{};
  }
  return dict;
}

PyObject* fp_str(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] { return new_str(fp_of(self).fmt()).release(); });
}
PyObject* fp_repr(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] {
    return new_str(fmt::format("MultiPolyFp({})", fp_of(self).fmt())).release();
  });
}

PyObject* make_fp_type() {
  static PyGetSetDef getset[] = {
      {"is_zero", &getter<fp_is_zero>, nullptr, nullptr, nullptr},
      {"total_degree", &getter<fp_total_degree>, nullptr, nullptr, nullptr},
      {"modulus", &getter<fp_modulus>, nullptr, nullptr, nullptr},
      {"terms", &getter<fp_terms>, nullptr, nullptr, nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  ClassSpec cls("MultiPolyFp", "",
                "A multivariate polynomial over the integers modulo a prime; variables are "
                "named by position.",
                sizeof(Boxed<MultiPolyFpData>));
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&boxed_dealloc<MultiPolyFpData>))
      .slot(Py_tp_new, reinterpret_cast<void*>(&no_constructor))
      .slot(Py_tp_str, reinterpret_cast<void*>(&fp_str))
      .slot(Py_tp_repr, reinterpret_cast<void*>(&fp_repr))
      .slot(Py_tp_getset, getset);
  return cls.create();
}

PyObject* fp_type() { return g_fp_type.get(make_fp_type); }
const Registrar kMultiPolyFpClass{"MultiPolyFp", &fp_type};

// ------------------------------------------------------------ the black box

// The variables of `sparse_interp`: only their ids are used, so their pools
// are not compared.
struct VarIds {
  std::vector<ExprId> ids;
};

}  // namespace

namespace kit {
template <>
struct From<VarIds> {
  static VarIds read(PyObject* o, std::string_view param, CallPools&) {
    VarIds out;
    for (const Ref& item : sequence_arg(o, param)) {
      if (!is_expr(item.get())) throw_conversion_error(param, item.get(), "Expr");
      out.ids.push_back(expr_id(item.get()));
    }
    return out;
  }
};
}  // namespace kit

namespace {

// Calls the Python callable for the engine and keeps the first exception it
// raises (or the failed conversion of its result); after that it answers 0
// without calling Python. The engine is never interrupted by a failed call.
//
// The interpreter lock: the engine's own work runs without it, so that
// request_cancel() from another thread reaches it, and each evaluation takes
// it back on the calling thread. Handing the lock over costs about as much as
// a cheap callable, so a run of evaluations with little work between them
// keeps it: it is released at the second budget poll after an evaluation
// (long engine work polls often) or at a poll after 64 evaluations (other
// threads run meanwhile at the interpreter's own switches inside the
// callable, and at least that often for a callable that runs no bytecode).
class BlackBox final : interp::PollHook {
 public:
  explicit BlackBox(PyObject* callable) : callable_(Ref::borrow(callable)) {}
  BlackBox(const BlackBox&) = delete;
  BlackBox& operator=(const BlackBox&) = delete;
  ~BlackBox() {
    Py_XDECREF(type_);
    Py_XDECREF(value_);
    Py_XDECREF(traceback_);
  }

  // One evaluation; `build()` makes the callable's argument (an empty Ref:
  // the conversion failed) and runs with the lock held, as the call does.
  template <class Build>
  std::uint64_t evaluate(Build&& build) {
    if (failed()) return 0;
    unlocked_.reset();
    polls_ = 0;
    ++calls_;
    // A black box that runs interpolation itself installs its own hook.
    interp::PollHook* const mine = interp::exchange_poll_hook(nullptr);
    const std::uint64_t v = call(std::forward<Build>(build)());
    interp::exchange_poll_hook(mine);
    return v;
  }

  // The engine's outcome, unless the black box failed first.
  template <class F>
  auto run(F&& engine) {
    try {
      auto r = [&] {
        struct Installed {
          BlackBox& box;
          interp::PollHook* before;
          ~Installed() {
            interp::exchange_poll_hook(before);
            box.unlocked_.reset();
          }
        } installed{*this, interp::exchange_poll_hook(this)};
        return std::forward<F>(engine)();
      }();
      raise_kept();
      return r;
    } catch (const ErrorSet&) {
      if (failed()) {
        PyErr_Clear();
        raise_kept();
      }
      throw;
    } catch (const InternalFault&) {
      raise_kept();
      throw;
    } catch (const budget::Stop&) {
      raise_kept();
      throw;
    }
  }

 private:
  void at_poll() override {
    if (unlocked_) return;
    if (++polls_ >= 2 || calls_ >= 64) {
      calls_ = 0;
      unlocked_.emplace();
    }
  }

  bool failed() const { return type_ != nullptr; }

  std::uint64_t call(Ref argument) {
    if (!argument) return store();
    Ref result(PyObject_CallFunctionObjArgs(callable_.get(), argument.get(), nullptr));
    if (!result) return store();
    Ref index(PyNumber_Index(result.get()));
    if (!index) return store();
    const unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return store();
    return v;
  }

  // Raises the kept exception as it was raised and throws ErrorSet; nothing
  // when none was kept.
  void raise_kept() {
    if (!failed()) return;
    PyErr_Restore(std::exchange(type_, nullptr), std::exchange(value_, nullptr),
                  std::exchange(traceback_, nullptr));
    throw ErrorSet{};
  }

  std::uint64_t store() {
    PyErr_Fetch(&type_, &value_, &traceback_);
    if (type_ == nullptr) type_ = Py_NewRef(PyExc_SystemError);
    return 0;
  }

  Ref callable_;
  std::optional<GilRelease> unlocked_;  // engaged while the engine runs without the lock
  unsigned polls_ = 0;                  // budget polls since the last evaluation
  unsigned calls_ = 0;                  // evaluations since the lock was last released
  PyObject* type_ = nullptr;
  PyObject* value_ = nullptr;
  PyObject* traceback_ = nullptr;
};

Ref py_sparse_interp(PyObject* eval, VarIds vars, std::uint64_t term_bound,
                     std::uint32_t degree_bound, std::uint64_t prime, std::uint64_t seed) {
  BlackBox box(eval);
  const PointOracle oracle = [&](std::span<const std::uint64_t> point) -> std::uint64_t {
    return box.evaluate([&] {
      Ref list(PyList_New(static_cast<Py_ssize_t>(point.size())));
      for (std::size_t i = 0; list && i < point.size(); ++i) {
        PyObject* item = PyLong_FromUnsignedLongLong(point[i]);
        if (item == nullptr) return Ref();
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item);
      }
      return list;
    });
  };
  auto r = box.run([&] {
    return interp::zippel_interp(oracle, vars.ids, term_bound, degree_bound, prime, seed);
  });
  if (!r) {
    raise_error(r.error());
    throw ErrorSet{};
  }
  return new_boxed(fp_type(), MultiPolyFpData{std::move(*r), Ref()});
}

Ref py_sparse_interp_univariate(PyObject* eval, std::uint64_t term_bound, std::uint64_t prime) {
  BlackBox box(eval);
  const UnivariateOracle oracle = [&](std::uint64_t x) -> std::uint64_t {
    return box.evaluate([&] { return Ref(PyLong_FromUnsignedLongLong(x)); });
  };
  auto r = box.run([&] { return interp::sparse_interp_univariate(oracle, term_bound, prime); });
  if (!r) {
    raise_error(r.error());
    throw ErrorSet{};
  }
  Ref list = check(PyList_New(static_cast<Py_ssize_t>(r->size())));
  for (std::size_t i = 0; i < r->size(); ++i) {
    Ref c = check(PyLong_FromUnsignedLongLong((*r)[i].coeff));
    Ref e = check(PyLong_FromUnsignedLong((*r)[i].exponent));
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i),
                   check(PyTuple_Pack(2, c.get(), e.get())).release());
  }
  return list;
}

// The gcd found without the interpreter lock, boxed (with the first pool the
// operands know) once it is back.
struct NewMultiPoly {
  MultiPoly poly;
  PyObject* pool;
};

}  // namespace

namespace kit {
template <>
struct To<NewMultiPoly> {
  static Ref convert(NewMultiPoly&& m) {
    return new_multipoly(std::move(m.poly), m.pool ? Ref::borrow(m.pool) : Ref());
  }
};
}  // namespace kit

namespace {

std::expected<NewMultiPoly, SparseGcdError> py_gcd_sparse(MultiPolyArg f, MultiPolyArg g,
                                                          std::uint64_t term_bound,
                                                          std::uint32_t degree_bound,
                                                          std::uint64_t seed) {
  const MultiPolyData& a = f.get();
  const MultiPolyData& b = g.get();
  auto r = interp::sparse_gcd(a.poly, b.poly, term_bound, degree_bound, seed);
  if (!r) return std::unexpected(std::move(r.error()));
  return NewMultiPoly{std::move(*r), a.pool ? a.pool.get() : b.pool.get()};
}

const Registrar kSparseInterpUnivariate{function<py_sparse_interp_univariate>(
    "sparse_interp_univariate(eval, term_bound, prime)",
    "The terms (coefficient, exponent) of the polynomial over F_prime with at most term_bound\n"
    "terms whose values eval(x) returns, found from 2*term_bound evaluations at powers of a\n"
    "primitive root (Ben-Or/Tiwari), then checked against eval at six fresh points. The\n"
    "first exception eval raises is raised afterwards.\n\n"
    "Returns a list of (int, int) pairs. Raises SparseInterpError (E-INTERP-001 for a prime\n"
    "below 3 or not prime, E-INTERP-004 when the result disagrees with eval at a check\n"
    "point, as for a box with more terms than term_bound, other E-INTERP codes when the\n"
    "values fit no such polynomial).\n"
    "\n"
    ">>> vx.sparse_interp_univariate(lambda v: (3*v**5 + 2) % 101, 2, 101)\n"
    "[(2, 0), (3, 5)]")};

const Registrar kSparseInterp{function<py_sparse_interp>(
    "sparse_interp(eval, vars, term_bound, degree_bound, prime, seed=0)",
    "The MultiPolyFp over F_prime in vars (at most term_bound terms, degree at most\n"
    "degree_bound in each variable) whose values eval(point) returns, point being a list of\n"
    "ints, one per variable (Zippel's method, checked at random points). The first exception\n"
    "eval raises is raised afterwards.\n\n"
    "Raises SparseInterpError (E-INTERP-001 for a prime below 3 or not prime, other\n"
    "E-INTERP codes when the values fit no polynomial within the bounds).\n"
    "\n"
    ">>> vx.sparse_interp(lambda p: (p[0]*p[1] + 2) % 101, [x, y], 2, 1, 101)\n"
    "MultiPolyFp(2 + 1*x0*x1 (mod 101))")};

const Registrar kGcdSparse{function<py_gcd_sparse, Gil::release>(
    "gcd_sparse(f, g, term_bound, degree_bound, seed=0)",
    "The gcd of two MultiPoly over the same variables, primitive with a positive leading\n"
    "coefficient, by sparse interpolation modulo primes; it divides both inputs. A zero\n"
    "operand gives the other one unchanged (not made primitive or positive).\n\n"
    "Returns a new MultiPoly. Raises SparseGcdError (E-INTERP-010 for different variable\n"
    "lists, other E-INTERP codes when the gcd is past the bounds).\n"
    "\n"
    ">>> f = vx.MultiPoly.from_symbolic((x + 1)*(x + 2), [x])\n"
    ">>> g = vx.MultiPoly.from_symbolic((x + 1)*(x + 3), [x])\n"
    ">>> vx.gcd_sparse(f, g, 4, 4)\n"
    "MultiPoly(1 + x0)")};

}  // namespace
}  // namespace vortanix::py
