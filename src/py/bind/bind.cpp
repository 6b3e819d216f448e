/*
 * Matches Python call arguments to C++ parameters, turns C++ failures into Python exceptions, and
 * builds the method definitions and classes given to the interpreter. A Signature is parsed from
 * text; Args fills one slot per parameter, positional values first, then keywords, then the check
 * for gaps, and the arg_ readers convert single values. Failures travel as C++ exceptions, where
 * ErrorSet means a Python error is already pending, until translate_current_exception settles them
 * at the boundary. Texts, signatures and definitions live in static deques, because raw pointers
 * to them are handed out and a growing deque does not move its elements.
 */
#include "py/bind/bind.hpp"

#include <fmt/format.h>

#include <deque>
#include <exception>
#include <new>

#include "core/budget/budget.hpp"
#include "core/kernel/fault.hpp"
#include "py/docs.hpp"
#include "py/errors.hpp"
#include "support/bignum.hpp"

namespace vortanix::py {

// Takes over a new reference, so a borrowed one must not be passed. Null is read as a failed API
// call that has already set its error.
Ref check(PyObject* owned) {
  if (owned == nullptr) throw ErrorSet{};
  return Ref(owned);
}

Ref new_str(std::string_view text) {
  return check(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

// ------------------------------------------------------------ signatures

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Splits a parameter list at top-level commas (defaults may hold brackets/quotes).
std::vector<std::string_view> split_params(std::string_view list) {
  // "a, b=(1, 2), c=','" gives three items: the comma in the brackets is at depth 1 and the last
  // one is inside quotes. The items are views into `list` and need its text to stay alive.
  std::vector<std::string_view> out;
  int depth = 0;
  char quote = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    char c = list[i];
    // Inside quotes only the matching quote counts, so a bracket in a string default does not
    // disturb the depth.
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      --depth;
    } else if (c == ',' && depth == 0) {
      out.push_back(trim(list.substr(start, i - start)));
      start = i + 1;
    }
  }
  auto last = trim(list.substr(start));
  // An empty tail is dropped, so "f()" has no parameters. An empty item between two commas is kept
  // and is refused later as an unnamed parameter.
  if (!last.empty()) out.push_back(last);
  return out;
}

}  // namespace

// "f($self, a, /, b=1, *, c)" gives a as positional-only, b as optional and c as keyword-only,
// with two positional places. Malformed text is a binding error and raises an internal fault.
Signature::Signature(std::string_view text) : text_(text) {
  auto open = text.find('(');
  if (open == std::string_view::npos || text.empty() || text.back() != ')') {
    internal_fault(fmt::format("malformed text signature: {}", text));
  }
  name_ = std::string(trim(text.substr(0, open)));
  display_ = name_;
  bool kw_only = false;
  // The length leaves out both parentheses: for "f(a)", size 4 and open 1 give one character.
  std::vector<std::string_view> items = split_params(text.substr(open + 1, text.size() - open - 2));
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::string_view item = items[i];
    if (i == 0 && item.starts_with('$')) continue;  // $self / $type
    if (item == "/") {
      // The slash acts backwards on the parameters read so far; later ones can still be passed by
      // keyword.
      for (auto& p : params_) p.positional_only = true;
      continue;
    }
    if (item == "*") {
      kw_only = true;
      continue;
    }
    // Each parameter owns one slot, so *args and **kwargs have no place to go.
    if (item.starts_with('*')) internal_fault(fmt::format("variadic parameter in {}", text));
    Param p;
    auto eq = item.find('=');
    p.name = std::string(trim(item.substr(0, eq)));
    if (eq != std::string_view::npos) {
      p.required = false;
      p.default_text = std::string(trim(item.substr(eq + 1)));
      if (p.default_text.empty()) internal_fault(fmt::format("empty default in {}", text));
    }
    if (p.name.empty()) internal_fault(fmt::format("unnamed parameter in {}", text));
    p.keyword_only = kw_only;
    // Parameters after the star are not counted. The positional ones therefore come first in
    // params_, and a positional argument's index is also its slot index.
    if (!kw_only) ++positional_;
    params_.push_back(std::move(p));
  }
  // Keeps every slot index within the fixed storage of Args, which the binding code below relies
  // on.
  if (params_.size() > Args::kMax) internal_fault(fmt::format("too many parameters in {}", text));
}

namespace {

// Gives "'a'", "'a' and 'b'", or "'a', 'b', and 'c'", the wording Python uses for missing
// arguments.
std::string quoted_list(const std::vector<std::string_view>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += (i + 1 == names.size()) ? (names.size() > 2 ? ", and " : " and ") : ", ";
    out += fmt::format("'{}'", names[i]);
  }
  return out;
}

[[noreturn]] void type_error(std::string message) {
  PyErr_SetString(PyExc_TypeError, message.c_str());
  throw ErrorSet{};
}

// Text of a str object; false when it is not a str or has no UTF-8 form (an
// error is set only in the second case).
bool utf8_of(PyObject* s, std::string_view& out) {
  if (!PyUnicode_Check(s)) return false;
  Py_ssize_t n = 0;
  const char* p = PyUnicode_AsUTF8AndSize(s, &n);
  if (p == nullptr) return false;
  // The view points at UTF-8 text cached in the str object and is valid while that object lives.
  out = std::string_view(p, static_cast<std::size_t>(n));
  return true;
}

}  // namespace

void Args::bind_positional(PyObject* const* args, std::size_t n) {
  const Signature& sig = *sig_;
  // Refusing the excess here keeps the copy below inside the slots. With f(a, b=1) and three
  // values the message reads "f() takes from 1 to 2 positional arguments but 3 were given".
  if (n > sig.positional_capacity()) {
    std::size_t required = 0;
    for (std::size_t i = 0; i < sig.positional_capacity(); ++i)
      required += sig.params()[i].required;
    std::size_t cap = sig.positional_capacity();
    std::string takes =
        required == cap ? fmt::format("{}", cap) : fmt::format("from {} to {}", required, cap);
    type_error(fmt::format("{}() takes {} positional argument{} but {} {} given",
                           sig.display_name(), takes, cap == 1 ? "" : "s", n,
                           n == 1 ? "was" : "were"));
  }
  // The slots hold borrowed pointers, so the caller's arguments must outlive their use.
  for (std::size_t i = 0; i < n; ++i) slots_[i] = args[i];
}

// Returns the parameter when it is positional-only, leaving its slot empty, so the caller can
// gather such names into one error. Other mistakes throw at once, and nullptr means the value was
// stored.
const Param* Args::bind_keyword(PyObject* key, PyObject* value) {
  const auto params = sig_->params();
  const std::string& fn = sig_->display_name();
  std::string_view k;
  if (!utf8_of(key, k)) {
    // A pending error means a str without a UTF-8 form; otherwise the key is not a str.
    if (PyErr_Occurred()) throw ErrorSet{};
    type_error(fmt::format("{}() keywords must be strings", fn));
  }
  std::size_t idx = 0;
  while (idx < params.size() && params[idx].name != k) ++idx;
  if (idx == params.size())
    type_error(fmt::format("{}() got an unexpected keyword argument '{}'", fn, k));
  if (params[idx].positional_only) return &params[idx];
  // The slot may have been filled by position: f(1, a=2) ends here for a first parameter a.
  if (slots_[idx] != nullptr)
    type_error(fmt::format("{}() got multiple values for argument '{}'", fn, k));
  slots_[idx] = value;
  return nullptr;
}

void Args::finish(const std::vector<std::string_view>& posonly_by_keyword) const {
  const auto params = sig_->params();
  const std::string& fn = sig_->display_name();
  // Comes before the search for gaps, since a positional-only parameter passed by keyword has an
  // empty slot and would otherwise be reported as missing.
  if (!posonly_by_keyword.empty()) {
    type_error(
        fmt::format("{}() got some positional-only arguments passed as keyword arguments: {}", fn,
                    quoted_list(posonly_by_keyword)));
  }
  std::vector<std::string_view> missing_pos, missing_kw;
  for (std::size_t j = 0; j < params.size(); ++j) {
    // An optional parameter that was not given keeps a null slot, which is no error here.
    if (params[j].required && slots_[j] == nullptr)
      (params[j].keyword_only ? missing_kw : missing_pos).push_back(params[j].name);
  }
  auto report = [&](const std::vector<std::string_view>& names, std::string_view kind) {
    type_error(fmt::format("{}() missing {} required {} argument{}: {}", fn, names.size(), kind,
                           names.size() == 1 ? "" : "s", quoted_list(names)));
  };
  // report throws, so when both kinds are missing only the positional names are mentioned.
  if (!missing_pos.empty()) report(missing_pos, "positional");
  if (!missing_kw.empty()) report(missing_kw, "keyword");
}

// The vectorcall layout: keyword values follow the positional ones in the same array. For f(1,
// b=2), args holds 1 and 2, nargs is 1 and kwnames is ("b",), so the value of keyword i is
// args[nargs + i].
void Args::bind(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  bind_positional(args, static_cast<std::size_t>(nargs));
  std::vector<std::string_view> posonly;
  const Py_ssize_t nkw = kwnames != nullptr ? PyTuple_Size(kwnames) : 0;
  for (Py_ssize_t i = 0; i < nkw; ++i) {
    PyObject* key = PyTuple_GetItem(kwnames, i);
    if (const Param* p = bind_keyword(key, args[nargs + i])) posonly.push_back(p->name);
  }
  finish(posonly);
}

void Args::bind(PyObject* args, PyObject* kwargs) {
  const Py_ssize_t npos = args != nullptr ? PyTuple_Size(args) : 0;
  if (npos < 0) throw ErrorSet{};
  // The slots hold at most kMax values; a longer tuple is refused by its count.
  PyObject* items[Args::kMax + 1] = {};
  const auto n = static_cast<std::size_t>(npos);
  // The copy stops at the array's end, but the true count n is passed on. Capacity is at most
  // kMax, so bind_positional refuses a larger n before reading past the array.
  for (std::size_t i = 0; i < n && i <= Args::kMax; ++i)
    items[i] = PyTuple_GetItem(args, static_cast<Py_ssize_t>(i));
  bind_positional(items, n);
  std::vector<std::string_view> posonly;
  if (kwargs != nullptr) {
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t pos = 0;
    // PyDict_Next lends its key and value and needs the dict unchanged during the loop;
    // bind_keyword just compares and stores.
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      if (const Param* p = bind_keyword(key, value)) posonly.push_back(p->name);
    }
  }
  finish(posonly);
}

std::string short_type_name(PyObject* obj) {
  Ref name(PyType_GetName(Py_TYPE(obj)));
  std::string_view text;
  if (!name || !utf8_of(name.get(), text)) {
    // The name is needed for another error message, so a failure to read it is cleared and a
    // placeholder used.
    PyErr_Clear();
    return "<unknown>";
  }
  return std::string(text);
}

void throw_error(PyObject* exc_type, std::string_view message) {
  Ref text(PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size())));
  // If the message object cannot be made, the error from that attempt stays pending, so ErrorSet
  // holds true on both paths.
  if (text) PyErr_SetObject(exc_type, text.get());
  throw ErrorSet{};
}

void throw_argument_error(std::string_view param, std::string_view reason) {
  throw_error(PyExc_TypeError, fmt::format("argument '{}': {}", param, reason));
}

void throw_conversion_error(std::string_view param, PyObject* value, std::string_view target) {
  throw_argument_error(param, fmt::format("'{}' object cannot be converted to '{}'",
                                          short_type_name(value), target));
}

// ------------------------------------------------------------ faults

PyObject* internal_fault_type() {
  static TypeCell cell;
  return cell.get([] {
    return PyErr_NewExceptionWithDoc(
        "vortanix.InternalFault",
        "A broken internal invariant of the engine. It derives from BaseException so that\n"
        "ordinary `except Exception` handlers do not hide it.",
        PyExc_BaseException, nullptr);
  });
}

void raise_internal_fault(std::string_view what) {
  PyObject* type = internal_fault_type();
  if (type == nullptr) return;  // the creation error stays set
  // "replace" accepts bytes that are not valid UTF-8, so a fault with a damaged message can still
  // be reported.
  Ref text(PyUnicode_DecodeUTF8(what.data(), static_cast<Py_ssize_t>(what.size()), "replace"));
  if (text) PyErr_SetObject(type, text.get());
}

// Call it only from inside a catch block: the bare throw rethrows the exception being handled and
// would end the process without one. The std::exception handler must stay below the specific ones,
// as std::bad_alloc derives from it.
void translate_current_exception() noexcept {
  try {
    throw;
  } catch (const ErrorSet&) {
    // Returning null to the interpreter with no error set would break its calling rules, so an
    // empty ErrorSet becomes a fault.
    if (!PyErr_Occurred()) raise_internal_fault("error reported without a Python exception");
  } catch (const budget::Stop& s) {
    raise_error(s.error());
  } catch (const std::bad_alloc&) {
    // The call's memory is back: take the clean-up reserve again if spent.
    support::refill_memory_reserve();
    PyErr_NoMemory();
  } catch (const InternalFault& f) {
    raise_internal_fault(f.what());
  } catch (const std::exception& e) {
    raise_internal_fault(e.what());
  } catch (...) {
    raise_internal_fault("unknown C++ exception");
  }
}

// ------------------------------------------------------------ descriptions

namespace detail {

namespace {
// Texts and descriptions that the interpreter keeps pointers to.
std::deque<std::string>& texts() {
  // A function-local static is built on first use, so bindings set up during static initialization
  // can already store into it. A vector would not do: on growth it moves short strings, and their
  // characters with them.
  static std::deque<std::string> store;
  return store;
}
std::deque<Signature>& signatures() {
  static std::deque<Signature> store;
  return store;
}
std::deque<PyMethodDef>& defs() {
  static std::deque<PyMethodDef> store;
  return store;
}
std::vector<std::string>& faults() {
  static std::vector<std::string> store;
  return store;
}
}  // namespace

void note_fault(std::string text) { faults().push_back(std::move(text)); }

// Removes and returns the faults noted since the list had `count` entries. With a, b, c stored and
// count 1 it returns "b; c" and leaves a.
std::string take_faults(std::size_t count) {
  std::string joined;
  auto& all = faults();
  for (std::size_t i = count; i < all.size(); ++i) joined += (i > count ? "; " : "") + all[i];
  // The minimum keeps resize from adding empty entries when count is beyond the end.
  all.resize(std::min(count, all.size()));
  return joined;
}

const char* intern_text(std::string text) { return texts().emplace_back(std::move(text)).c_str(); }

// Returns nullptr for a malformed signature after noting the fault, so callers must test the
// result. A failed emplace_back leaves the deque as it was.
const Signature* intern_signature(std::string_view text, std::string_view display_prefix) {
  Signature* sig = nullptr;
  try {
    sig = &signatures().emplace_back(text);
  } catch (const InternalFault& f) {
    note_fault(f.what());
    return nullptr;
  }
  // With prefix "ArbBall", the method sin is shown as "ArbBall.sin" in argument errors, while
  // name() stays "sin" for the method table.
  if (!display_prefix.empty())
    sig->set_display_name(fmt::format("{}.{}", display_prefix, sig->name()));
  return sig;
}

// ml_name points into `sig`, so the signature has to be an interned one that outlives the method.
PyMethodDef make_def(const Signature& sig, PyCFunction fn, int flags, std::string_view doc) {
  PyMethodDef def{};
  def.ml_name = sig.name().c_str();
  def.ml_meth = fn;
  def.ml_flags = flags;
  // The "--" line is CPython's mark between signature and documentation: the text before it
  // becomes __text_signature__, the rest __doc__.
  def.ml_doc = intern_text(fmt::format("{}\n--\n\n{}", sig.text(), doc));
  return def;
}

// A Python function object keeps the pointer to its definition, so a local copy would not last.
const PyMethodDef* persist_def(PyMethodDef def) { return &defs().emplace_back(def); }

}  // namespace detail

// The span views the live list; noting or taking a fault can invalidate it.
std::span<const std::string> binding_faults() { return detail::faults(); }

// ------------------------------------------------------------ typed arguments

namespace {

// Prefixes a pending TypeError with the parameter's name; other errors
// (OverflowError and the like) pass unchanged. Always throws.
[[noreturn]] void rethrow_named(std::string_view param) {
  if (PyErr_ExceptionMatches(PyExc_TypeError)) {
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    // PyErr_Fetch hands over three references and clears the error; the Refs release them when the
    // new error is thrown. The value may be null.
    Ref t(type), v(value), trace(tb);
    Ref text(v ? PyObject_Str(v.get()) : nullptr);
    std::string_view reason;
    if (!text || !utf8_of(text.get(), reason)) {
      PyErr_Clear();
      reason = "invalid value";
    }
    // "'str' object cannot be interpreted as an integer" becomes "argument 'n': 'str' object
    // cannot be interpreted as an integer".
    throw_argument_error(param, reason);
  }
  throw ErrorSet{};
}

}  // namespace

// The returned view borrows from `obj`, which must stay alive while the text is in use.
std::string_view arg_str(PyObject* obj, std::string_view param) {
  std::string_view text;
  if (!PyUnicode_Check(obj)) throw_conversion_error(param, obj, "str");
  if (!utf8_of(obj, text)) throw ErrorSet{};
  return text;
}

bool arg_bool(PyObject* obj, std::string_view param) {
  // Only True and False pass; 1, 0 and other truthy or falsy values are refused.
  if (!PyBool_Check(obj)) throw_conversion_error(param, obj, "bool");
  return obj == Py_True;
}

std::int64_t arg_i64(PyObject* obj, std::string_view param) {
  // Takes ints and objects with __index__, and refuses floats, even 2.0, instead of truncating
  // them.
  Ref index(PyNumber_Index(obj));
  if (!index) rethrow_named(param);
  long long v = PyLong_AsLongLong(index.get());
  // -1 is also a valid value, so only a pending error tells failure apart. A number outside 64
  // bits raises OverflowError, which keeps its own text.
  if (v == -1 && PyErr_Occurred()) rethrow_named(param);
  return v;
}

std::uint64_t arg_u64(PyObject* obj, std::string_view param) {
  Ref index(PyNumber_Index(obj));
  if (!index) rethrow_named(param);
  // A negative int raises OverflowError here and does not wrap to a large value.
  unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) rethrow_named(param);
  return v;
}

std::uint32_t arg_u32(PyObject* obj, std::string_view param) {
  std::uint64_t v = arg_u64(obj, param);
  // 4294967295 is the largest value accepted; without this test the cast would turn 4294967296
  // into 0.
  if (v > UINT32_MAX) {
    throw_error(PyExc_OverflowError,
                fmt::format("argument '{}': {} does not fit in 32 unsigned bits", param, v));
  }
  return static_cast<std::uint32_t>(v);
}

double arg_f64(PyObject* obj, std::string_view param) {
  // Integers and objects with __float__ are accepted too. As -1.0 is a legal result, the pending
  // error decides.
  double d = PyFloat_AsDouble(obj);
  if (d == -1.0 && PyErr_Occurred()) rethrow_named(param);
  return d;
}

// ------------------------------------------------------------ sequences

std::vector<Ref> sequence_arg(PyObject* obj, std::string_view param) {
  // A str is a sequence to Python, so without the first test "abc" would be read as three items.
  if (PyUnicode_Check(obj) || !PySequence_Check(obj))
    throw_conversion_error(param, obj, "Sequence");
  // Read by iteration, so a sequence without a length of its own still converts.
  const std::string message = fmt::format("{} must be a sequence", param);
  Ref fast = check(PySequence_Fast(obj, message.c_str()));
  const Py_ssize_t n = PySequence_Size(fast.get());
  if (n < 0) throw ErrorSet{};
  std::vector<Ref> items;
  items.reserve(static_cast<std::size_t>(n));
  // Each item gets its own reference, so the vector stays valid if the caller's list changes
  // later.
  for (Py_ssize_t i = 0; i < n; ++i) items.push_back(check(PySequence_GetItem(fast.get(), i)));
  return items;
}

// ------------------------------------------------------------ classes

ClassSpec::ClassSpec(std::string_view name, std::string_view text_signature, std::string_view doc,
                     std::size_t basic_size, unsigned flags)
    : qualname_(fmt::format("vortanix.{}", name)), basic_size_(basic_size), flags_(flags) {
  // The signature goes in front of the text, separated by the same "--" line as for methods;
  // without one the text is stored as it is.
  if (!text_signature.empty()) {
    doc_ = detail::intern_text(fmt::format("{}{}\n--\n\n{}", name, text_signature, doc));
  } else if (!doc.empty()) {
    doc_ = detail::intern_text(std::string(doc));
  }
}

ClassSpec& ClassSpec::slot(int id, void* fn) {
  slots_.push_back({id, fn});
  return *this;
}

ClassSpec& ClassSpec::methods(std::vector<PyMethodDef> defs) {
  // The empty entry marks the end of the table for the interpreter.
  defs.push_back({nullptr, nullptr, 0, nullptr});
  static std::deque<std::vector<PyMethodDef>> tables;
  // The type points at the vector's buffer, which stays put because the static deque keeps the
  // vector and nothing appends to it afterwards.
  return slot(Py_tp_methods, tables.emplace_back(std::move(defs)).data());
}

ClassSpec& ClassSpec::getset(std::vector<PyGetSetDef> defs) {
  defs.push_back({nullptr, nullptr, nullptr, nullptr, nullptr});
  static std::deque<std::vector<PyGetSetDef>> tables;
  return slot(Py_tp_getset, tables.emplace_back(std::move(defs)).data());
}

ClassSpec& ClassSpec::base(PyObject* base_type) {
  // No reference is taken here, so the base must stay alive until create() has run.
  base_ = base_type;
  return *this;
}

PyObject* ClassSpec::create() {
  // The module's class documentation table holds over the text given here.
  try {
    // The lookup uses the bare class name: "vortanix.ArbBall" is cut after its first dot.
    if (auto doc = class_doc_if_any(std::string_view(qualname_).substr(qualname_.find('.') + 1)))
      doc_ = *doc;
  } catch (const ErrorSet&) {
    return nullptr;
  }
  // Works on a copy, so the documentation slot and the end marker are not added to the
  // specification itself.
  std::vector<PyType_Slot> slots = slots_;
  if (doc_ != nullptr) slots.push_back({Py_tp_doc, const_cast<char*>(doc_)});
  slots.push_back({0, nullptr});
  // Interned so that the name outlives this ClassSpec, as the type may keep the pointer.
  const char* name = detail::intern_text(qualname_);
  PyType_Spec layout{name, static_cast<int>(basic_size_), 0, flags_, slots.data()};
  if (base_ == nullptr) return PyType_FromSpec(&layout);
  Ref bases(PyTuple_Pack(1, base_));
  if (!bases) return nullptr;
  return PyType_FromSpecWithBases(&layout, bases.get());
}

// Has the form of a tp_new slot, for classes that Python code may not instantiate.
PyObject* no_constructor(PyTypeObject*, PyObject*, PyObject*) {
  PyErr_SetString(PyExc_TypeError, "No constructor defined");
  return nullptr;
}

// Frees the memory alone; C++ members must have been destroyed before. An instance of a heap type
// owns a reference to its type, so `tp` is read first and released last, when the object is gone.
void free_instance(PyObject* self) {
  PyTypeObject* tp = Py_TYPE(self);
  auto* free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(tp, Py_tp_free));
  free_fn(self);
  Py_DECREF(tp);
}

PyObject* exception_type_once(TypeCell& cell, const char* qualname, PyObject* base) {
  return cell.get([&]() -> PyObject* {
    if (base == nullptr) return nullptr;  // the base's getter failed and set the error
    std::string full = fmt::format("vortanix.{}", qualname);
    PyObject* type = PyErr_NewException(full.c_str(), base, nullptr);
    if (type == nullptr) {
      // internal_fault reports by a C++ exception, which is translated into a Python error of its
      // own, so the pending one is dropped first.
      PyErr_Clear();
      internal_fault("Failed to initialize new exception type.");
    }
    return type;
  });
}

}  // namespace vortanix::py
