#pragma once
// The binding kit: everything a file under src/py/ needs to expose engine code to
// Python through the 3.11 stable C interface (no vectorcall, no fastcall parser).
//
// Adding a module function (in any src/py/*.cpp; it is compiled into the module):
//
//   namespace {
//   PyObject* py_sin(PyObject* module, const vortanix::py::Args& a) {
//     ...  a[0] is the borrowed argument "expr" (nullptr when omitted) ...
//   }
//   const vortanix::py::Registrar kSin{
//       vortanix::py::function<py_sin>("sin(expr)", "Sine.")};
//   }  // namespace
//
// The text signature is the single source of the parameter description: names,
// "=default" marks a parameter optional, "*" starts keyword-only parameters and
// "/" ends positional-only ones. The docstring becomes "sin(expr)\n--\n\nSine.",
// from which the interpreter derives __text_signature__. Argument-matching errors
// (missing, surplus, duplicate, unknown keyword) are raised by the kit before the
// body runs. No-argument functions use `function_noargs<F>`. Each body serves
// exactly one signature (the module refuses to start otherwise). Read arguments
// with the typed readers (arg_str, arg_u32, arg_instance ...), which raise
// "argument '{name}': ..." TypeErrors; Registrar lives in py/registry.hpp.
//
// Every entry made by the kit catches C++ exceptions: an InternalFault (or any
// other std::exception) becomes the module's internal-fault exception, which
// derives from BaseException; std::bad_alloc becomes MemoryError; ErrorSet means
// "a Python exception is already set" and simply returns failure.
//
// Adding a class: see ClassSpec and TypeCell below, then register the type getter
// with `Registrar{"Name", &getter}` (registry.hpp).
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vortanix::py {

// ---------------------------------------------------------------- references

// An owned (new) reference; releases it on destruction.
class Ref {
 public:
  Ref() = default;
  // Takes ownership of a new reference (may be nullptr).
  explicit Ref(PyObject* owned) noexcept : p_(owned) {}
  static Ref borrow(PyObject* borrowed) noexcept {
    Py_XINCREF(borrowed);
    return Ref(borrowed);
  }
  Ref(const Ref& o) noexcept : p_(o.p_) { Py_XINCREF(p_); }
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Ref() { Py_XDECREF(p_); }

  PyObject* get() const noexcept { return p_; }
  // Gives up ownership: the caller now owns the reference.
  PyObject* release() noexcept { return std::exchange(p_, nullptr); }
  explicit operator bool() const noexcept { return p_ != nullptr; }

 private:
  PyObject* p_ = nullptr;
};

// Thrown by binding code after it has set a Python exception; the entry returns
// failure with that exception.
struct ErrorSet {};

// Throws ErrorSet when `owned` is nullptr (a failed interpreter call); otherwise
// takes ownership of it.
Ref check(PyObject* owned);

// ------------------------------------------------------------ signatures

struct Param {
  std::string name;
  bool required = true;
  bool positional_only = false;
  bool keyword_only = false;
  bool default_is_none = false;
};

// A parsed text signature such as "elliptic_e(arg1, arg2=None)" or
// "to_dict($self, mode='full')" ("$self" is skipped).
class Signature {
 public:
  explicit Signature(std::string_view text);
  const std::string& name() const { return name_; }
  // "name(...)": the first line of the docstring.
  const std::string& text() const { return text_; }
  // Name used in argument errors: "sin" or "Expr.subs".
  const std::string& display_name() const { return display_; }
  void set_display_name(std::string name) { display_ = std::move(name); }
  std::span<const Param> params() const { return params_; }
  std::size_t size() const { return params_.size(); }
  std::size_t positional_capacity() const { return positional_; }

 private:
  std::string name_, text_, display_;
  std::vector<Param> params_;
  std::size_t positional_ = 0;  // parameters that may be passed by position
};

// The matched arguments of one call, in parameter order; borrowed references.
class Args {
 public:
  static constexpr std::size_t kMax = 24;
  Args(const Signature& sig) : sig_(&sig) {}
  // The argument, or nullptr when it was omitted.
  PyObject* operator[](std::size_t i) const { return slots_[i]; }
  bool given(std::size_t i) const { return slots_[i] != nullptr; }
  // nullptr when omitted or passed as None.
  PyObject* opt(std::size_t i) const { return slots_[i] == Py_None ? nullptr : slots_[i]; }
  std::size_t size() const { return sig_->size(); }
  const Signature& signature() const { return *sig_; }
  std::string_view name(std::size_t i) const { return sig_->params()[i].name; }

  // Binds a tuple and a keyword dictionary (may be nullptr) against the
  // signature; false with TypeError set on a mismatch.
  bool bind(PyObject* args, PyObject* kwargs);

 private:
  const Signature* sig_;
  PyObject* slots_[kMax] = {};
};

// Sets TypeError "argument '{name}': {reason}" and returns nullptr.
PyObject* argument_error(std::string_view param, std::string_view reason);
// Sets TypeError "argument '{name}': '{type}' object cannot be converted to '{target}'".
PyObject* conversion_error(std::string_view param, PyObject* value, std::string_view target);
// Same as conversion_error, then throws ErrorSet.
[[noreturn]] void throw_conversion_error(std::string_view param, PyObject* value,
                                         std::string_view target);
// The short type name of an object, as in "'int' object".
std::string short_type_name(PyObject* obj);

// Sets an exception of the given class with a UTF-8 message; returns nullptr.
PyObject* raise(PyObject* exc_type, std::string_view message);
// Same, then throws ErrorSet.
[[noreturn]] void throw_error(PyObject* exc_type, std::string_view message);

// ------------------------------------------------------------ entries

using KwImpl = PyObject* (*)(PyObject* self, const Args& args);
using NoArgImpl = PyObject* (*)(PyObject* self);
using NewImpl = PyObject* (*)(PyTypeObject* type, const Args& args);

// The module's internal-fault exception (derives from BaseException); created once.
PyObject* internal_fault_type();
// Raises `what` as the internal-fault exception.
void raise_internal_fault(std::string_view what);
// Converts the exception in flight (call only inside a catch block) into a Python
// exception. Never lets a C++ exception cross into the interpreter.
void translate_current_exception() noexcept;

// Runs f() with every C++ exception turned into a Python exception; `failure` is
// returned in that case. Use it in hand-written slots (tp_richcompare, nb_add ...).
template <class R, class F>
R guarded(R failure, F&& f) noexcept {
  try {
    return f();
  } catch (...) {
    translate_current_exception();
    return failure;
  }
}

namespace detail {
const Signature* intern_signature(std::string_view text, std::string_view display_prefix);
// Records a body used under two different signatures (each body has one slot).
void note_signature_conflict(const Signature* previous, const Signature* next);
const char* intern_text(std::string text);
PyMethodDef make_def(const Signature& sig, PyCFunction fn, int flags, std::string_view doc);
const PyMethodDef* persist_def(PyMethodDef def);
PyObject* call_kw(const Signature* sig, KwImpl impl, PyObject* self, PyObject* args,
                  PyObject* kwargs) noexcept;
PyObject* call_noargs(NoArgImpl impl, PyObject* self) noexcept;
PyObject* call_new(const Signature* sig, NewImpl impl, PyTypeObject* type, PyObject* args,
                   PyObject* kwargs) noexcept;

template <KwImpl F>
struct KwEntry {
  static inline const Signature* sig = nullptr;
  static void set(const Signature* s) {
    note_signature_conflict(sig, s);
    sig = s;
  }
  static PyObject* entry(PyObject* self, PyObject* args, PyObject* kwargs) {
    return call_kw(sig, F, self, args, kwargs);
  }
};
template <NoArgImpl F>
struct NoArgEntry {
  static PyObject* entry(PyObject* self, PyObject*) { return call_noargs(F, self); }
};
template <NewImpl F>
struct NewEntry {
  static inline const Signature* sig = nullptr;
  static void set(const Signature* s) {
    note_signature_conflict(sig, s);
    sig = s;
  }
  static PyObject* entry(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return call_new(sig, F, type, args, kwargs);
  }
};
template <class Fn>
PyCFunction as_cfunction(Fn f) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}
}  // namespace detail

// The text of a body registered under two different signatures, if any: one
// body serves one signature (the module refuses to start otherwise).
std::string_view signature_conflict();
// The first text signature that could not be read (malformed, variadic, too
// many parameters), if any; the module refuses to start then as well.
std::string_view signature_fault();

// A module function with positional and keyword arguments. The returned
// description lives for the whole process.
template <KwImpl F>
const PyMethodDef* function(std::string_view signature, std::string_view doc) {
  auto* sig = detail::intern_signature(signature, "");
  detail::KwEntry<F>::set(sig);
  return detail::persist_def(detail::make_def(
      *sig, detail::as_cfunction(&detail::KwEntry<F>::entry), METH_VARARGS | METH_KEYWORDS, doc));
}

// A module function that takes no arguments; signature "name()".
template <NoArgImpl F>
const PyMethodDef* function_noargs(std::string_view signature, std::string_view doc) {
  auto* sig = detail::intern_signature(signature, "");
  return detail::persist_def(detail::make_def(
      *sig, detail::as_cfunction(&detail::NoArgEntry<F>::entry), METH_NOARGS, doc));
}

// A method for a class's method table; signature "name($self, ...)". `cls` names
// the class in argument errors ("Expr.subs() missing ...").
template <KwImpl F>
PyMethodDef method(std::string_view cls, std::string_view signature, std::string_view doc,
                   int extra_flags = 0) {
  auto* sig = detail::intern_signature(signature, cls);
  detail::KwEntry<F>::set(sig);
  return detail::make_def(*sig, detail::as_cfunction(&detail::KwEntry<F>::entry),
                          METH_VARARGS | METH_KEYWORDS | extra_flags, doc);
}
template <NoArgImpl F>
PyMethodDef method_noargs(std::string_view cls, std::string_view signature, std::string_view doc,
                          int extra_flags = 0) {
  auto* sig = detail::intern_signature(signature, cls);
  return detail::make_def(*sig, detail::as_cfunction(&detail::NoArgEntry<F>::entry),
                          METH_NOARGS | extra_flags, doc);
}

// A tp_new slot whose arguments are matched against "Class(params)".
template <NewImpl F>
void* constructor(std::string_view class_signature) {
  detail::NewEntry<F>::set(detail::intern_signature(class_signature, ""));
  return reinterpret_cast<void*>(&detail::NewEntry<F>::entry);
}

// Wraps a getter body with the fault guard: use as Py_tp_getset entries' get.
using GetterImpl = PyObject* (*)(PyObject* self);
template <GetterImpl F>
PyObject* getter(PyObject* self, void*) {
  return guarded<PyObject*>(nullptr, [&] { return F(self); });
}

// ------------------------------------------------------------ typed arguments
// Each reads one argument or sets TypeError "argument '{param}': {reason}"
// (OverflowError for an int out of range) and throws ErrorSet.

// A str, as UTF-8 text (valid while `obj` lives).
std::string_view arg_str(PyObject* obj, std::string_view param);
// A bool (True/False only, as the interpreter's bool type).
bool arg_bool(PyObject* obj, std::string_view param);
// Ints and objects with an integer index.
std::int64_t arg_i64(PyObject* obj, std::string_view param);
std::uint64_t arg_u64(PyObject* obj, std::string_view param);
std::uint32_t arg_u32(PyObject* obj, std::string_view param);
// Anything the interpreter's float conversion accepts.
double arg_f64(PyObject* obj, std::string_view param);
// An instance of `type` (a borrowed reference to `obj`); `type_name` names it
// in "'{value type}' object cannot be converted to '{type_name}'".
PyObject* arg_instance(PyObject* obj, std::string_view param, PyObject* type,
                       std::string_view type_name);

// ------------------------------------------------------------ sequences

// The items of a sequence argument (a list, a tuple or any other sequence; a
// str is refused), as new references. On failure sets TypeError
// "argument '{param}': ..." and throws ErrorSet.
std::vector<Ref> sequence_arg(PyObject* obj, std::string_view param);

// A new list of the items, each converted by `convert` (which returns a new
// reference, or nullptr with an exception set); throws ErrorSet on failure.
template <class Range, class Convert>
Ref to_py_list(const Range& items, Convert&& convert) {
  Ref list = check(PyList_New(0));
  for (const auto& item : items) {
    Ref value = check(convert(item));
    if (PyList_Append(list.get(), value.get()) < 0) throw ErrorSet{};
  }
  return list;
}

// ------------------------------------------------------------ classes

// A heap type built from its slots (PyType_FromSpec). Slots point at functions with static
// storage; method tables and docstrings are kept for the life of the process.
class ClassSpec {
 public:
  // `name` is the class name ("Expr"); the type's qualified name is "vortanix.Expr".
  // `text_signature` like "(pool)" or empty; the type docstring becomes
  // "Expr(pool)\n--\n\n{doc}" with a signature, else just `doc` (none when empty).
  ClassSpec(std::string_view name, std::string_view text_signature, std::string_view doc,
            std::size_t basic_size, unsigned flags = Py_TPFLAGS_DEFAULT);
  ClassSpec& slot(int id, void* fn);
  ClassSpec& methods(std::vector<PyMethodDef> defs);
  ClassSpec& getset(std::vector<PyGetSetDef> defs);
  ClassSpec& base(PyObject* base_type);
  // Creates the type; nullptr with an exception set on failure.
  PyObject* create();

 private:
  std::string qualname_;
  const char* doc_ = nullptr;
  std::size_t basic_size_;
  unsigned flags_;
  std::vector<PyType_Slot> slots_;
  PyObject* base_ = nullptr;
};

// Py_tp_new of a class whose instances only the module makes: raises TypeError
// "No constructor defined".
PyObject* no_constructor(PyTypeObject* type, PyObject* args, PyObject* kwargs);
// The last step of a heap type's dealloc: frees the instance, then drops the
// reference that every instance holds on its type.
void free_instance(PyObject* self);

// A process-wide once-cell for a type object, written under the interpreter lock;
// the first stored value wins. get() returns a borrowed reference or nullptr with
// an exception set.
class TypeCell {
 public:
  template <class Make>
  PyObject* get(Make&& make) {
    if (type_ == nullptr) {
      PyObject* made = make();
      if (made == nullptr) return nullptr;
      if (type_ == nullptr) {
        type_ = made;  // kept for the life of the process
      } else {
        Py_DECREF(made);
      }
    }
    return type_;
  }
  PyObject* peek() const { return type_; }
  // True when `o` is exactly an instance of the stored type (never of a subclass);
  // false while the type has not been made yet.
  bool holds(PyObject* o) const {
    return type_ != nullptr && o != nullptr && reinterpret_cast<PyObject*>(Py_TYPE(o)) == type_;
  }

 private:
  PyObject* type_ = nullptr;
};

// Creates (once per cell) an exception type "vortanix.{qualname}" with the given
// base, no docstring and no class dictionary. A refusal by the interpreter is the
// internal fault "Failed to initialize new exception type.".
PyObject* exception_type_once(TypeCell& cell, const char* qualname, PyObject* base);

// ------------------------------------------------------------ interpreter lock

// Releases the interpreter lock for its lifetime. Code inside must touch no
// Python object. The lock is re-acquired on every exit, exceptions included.
class GilRelease {
 public:
  GilRelease() noexcept : state_(PyEval_SaveThread()) {}
  ~GilRelease() { PyEval_RestoreThread(state_); }
  GilRelease(const GilRelease&) = delete;
  GilRelease& operator=(const GilRelease&) = delete;

 private:
  PyThreadState* state_;
};

// Runs one engine call with the interpreter lock released and returns its result.
// Extract arguments before, convert the result after.
template <class F>
decltype(auto) run_without_gil(F&& engine_call) {
  GilRelease release;
  return std::forward<F>(engine_call)();
}

}  // namespace vortanix::py
