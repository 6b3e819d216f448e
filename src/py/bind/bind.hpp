#pragma once
// The binding kit's runtime: references, text signatures and argument matching,
// error translation, classes and the interpreter lock, over the 3.11 stable C
// interface (no vectorcall, no fastcall parser of the interpreter's own).
//
// Binding code declares its functions through py/bind/kit.hpp, which turns a
// C++ body into a module function or method from its parameter types; this
// header holds what the kit needs at run time and what hand-written slots use.
//
// One error convention: code that sets a Python exception throws ErrorSet; the
// kit's entries (and guarded() in hand-written slots) catch it and return
// failure. An InternalFault (or any other std::exception) becomes the module's
// internal-fault exception, which derives from BaseException; std::bad_alloc
// becomes MemoryError.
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
// A new str from UTF-8 text.
Ref new_str(std::string_view text);

// ------------------------------------------------------------ signatures

struct Param {
  std::string name;
  std::string default_text;  // the text after "=", empty when required
  bool required = true;
  bool positional_only = false;
  bool keyword_only = false;
};

// A parsed text signature such as "elliptic_e(arg1, arg2=None)" or
// "to_dict($self, mode='full')" ("$self" is skipped). "=default" marks a
// parameter optional, "*" starts keyword-only parameters and "/" ends
// positional-only ones. Throws InternalFault when the text cannot be read.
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
  explicit Args(const Signature& sig) : sig_(&sig) {}
  // The argument, or nullptr when it was omitted.
  PyObject* operator[](std::size_t i) const { return slots_[i]; }
  std::size_t size() const { return sig_->size(); }
  const Signature& signature() const { return *sig_; }

  // Matches a fastcall argument vector: `nargs` positional values, then one
  // value per name of `kwnames` (a tuple, or nullptr). Sets TypeError and
  // throws ErrorSet on a mismatch (missing, surplus, duplicate, unknown
  // keyword, positional-only passed by keyword).
  void bind(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
  // The same for a tuple and a keyword dictionary (may be nullptr).
  void bind(PyObject* args, PyObject* kwargs);

 private:
  void bind_positional(PyObject* const* args, std::size_t n);
  // The parameter when `key` names a positional-only one (nothing is bound
  // then), else nullptr.
  const Param* bind_keyword(PyObject* key, PyObject* value);
  void finish(const std::vector<std::string_view>& posonly_by_keyword) const;

  const Signature* sig_;
  PyObject* slots_[kMax] = {};
};

// Each sets an exception, then throws ErrorSet.
// TypeError "argument '{param}': {reason}".
[[noreturn]] void throw_argument_error(std::string_view param, std::string_view reason);
// TypeError "argument '{param}': '{type}' object cannot be converted to '{target}'".
[[noreturn]] void throw_conversion_error(std::string_view param, PyObject* value,
                                         std::string_view target);
// An exception of the given class with a UTF-8 message.
[[noreturn]] void throw_error(PyObject* exc_type, std::string_view message);
// The short type name of an object, as in "'int' object".
std::string short_type_name(PyObject* obj);

// ------------------------------------------------------------ faults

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

// Descriptions that could not be made (unreadable signature, a default that
// does not convert, one body under two signatures ...), in the order found.
// Functions are described while the library loads, where a throw would end the
// process: the module refuses to start with these instead.
std::span<const std::string> binding_faults();

namespace detail {
void note_fault(std::string text);
// Removes the faults noted after the first `count` and returns them, joined.
std::string take_faults(std::size_t count);
// The interned signature, or nullptr after noting why it cannot be read.
const Signature* intern_signature(std::string_view text, std::string_view display_prefix);
const char* intern_text(std::string text);
PyMethodDef make_def(const Signature& sig, PyCFunction fn, int flags, std::string_view doc);
const PyMethodDef* persist_def(PyMethodDef def);
template <class Fn>
PyCFunction as_cfunction(Fn f) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}
}  // namespace detail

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

// ------------------------------------------------------------ sequences

// The items of a sequence argument (a list, a tuple or any other sequence; a
// str is refused), as new references. On failure sets TypeError
// "argument '{param}': ..." and throws ErrorSet.
std::vector<Ref> sequence_arg(PyObject* obj, std::string_view param);

// ------------------------------------------------------------ classes

// A heap type built from its slots (PyType_FromSpec). Slots point at functions with static
// storage; method tables and docstrings are kept for the life of the process.
class ClassSpec {
 public:
  // `name` is the class name ("Expr"); the type's qualified name is "vortanix.Expr".
  // `text_signature` like "(pool)" or empty; the type docstring becomes
  // "Expr(pool)\n--\n\n{doc}" with a signature, else just `doc` (none when empty);
  // a row of the class documentation table (py/docs.hpp) holds over both.
  ClassSpec(std::string_view name, std::string_view text_signature, std::string_view doc,
            std::size_t basic_size, unsigned flags = Py_TPFLAGS_DEFAULT);
  ClassSpec& slot(int id, void* fn);
  ClassSpec& methods(std::vector<PyMethodDef> defs);
  ClassSpec& getset(std::vector<PyGetSetDef> defs);
  ClassSpec& base(PyObject* base_type);
  // The docstring slot text as it stands (a text kept for the life of the
  // process, or nullptr for none), in place of the one built from the constructor's.
  ClassSpec& doc_slot(const char* text) {
    doc_ = text;
    return *this;
  }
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
