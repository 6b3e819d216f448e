// First-class function values: a name and leading arguments, applied by
// lowering the call as an action would and running it on the interpreter.
#include <fmt/format.h>

#include "trellune/action/lower.hpp"
#include "trellune/action/program.hpp"
#include "trellune/engine/state.hpp"
#include "trellune/extract/extract.hpp"
#include "trellune/registry/type_info.hpp"
#include "trellune/sort/container/sorts.hpp"
#include "trellune/sort/prim_helpers.hpp"
#include "trellune/sort/string.hpp"
#include "trellune/sort/term_builder.hpp"
#include "trellune/typecheck/constraint.hpp"

namespace trellune {
namespace {

using Args = std::span<const Value>;
using Sorts = std::span<const SortHandle>;

constexpr const char* kUsage =
    "function sort must be called with list of input args and output sort";
constexpr const char* kInputs = "function sort must be called with list of input sorts";

// Two lists match when they have the same length and the same sort names position by position; the
// handles themselves are not compared.
bool same_names(std::span<const SortHandle> a, std::span<const SortHandle> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i]->name() != b[i]->name()) return false;
  return true;
}

// Gives text such as "[A, B]" for the error in apply_function_value, and "[]" for an empty list.
std::string sort_list(std::span<const SortHandle> sorts) {
  std::vector<std::string> names;
  for (const auto& s : sorts) names.push_back(std::string(s->name().str()));
  return fmt::format("[{}]", fmt::join(names, ", "));
}

// The constraint of "unstable-fn": a String literal that names a declared
// function fixes the leading arguments' sorts and checks the signature;
// any other first argument is only a String.
class UnstableFnConstraint final : public TypeConstraint {
 public:
  UnstableFnConstraint(EngineSymbol name, SortHandle fn_sort, Span span)
      : name_(name), fn_sort_(std::move(fn_sort)), span_(std::move(span)) {}

  EngineSymbol name() const override { return name_; }
  const Span& span() const override { return span_; }
  // With no literals to look at, every term is passed as null, so the function name is taken as
  // unknown and only the looser checks of constraints_for_call apply.
  std::vector<ElementaryConstraint> constraints_for(std::size_t n_terms,
                                                    const TypeInfo& info) const override {
    std::vector<const Literal*> none(n_terms, nullptr);
    return constraints_for_call(none, info);
  }
  // Terms are counted with the result: term 0 is the function name, terms 1 to n - 2 are the
  // captured leading arguments and term n - 1 is the function value.
  std::vector<ElementaryConstraint> constraints_for_call(std::span<const Literal* const> literals,
                                                         const TypeInfo& info) const override {
    const std::size_t n = literals.size();
    std::vector<ElementaryConstraint> out;
    // A name and a result are the least a call can have. Returning here also keeps literals[0] in
    // range and stops the unsigned n - 2 below from wrapping.
    if (n < 2) {
      out.emplace_back(CallArityMismatch{2});
      return out;
    }
    const auto fn = sort_cast<FunctionSort>(fn_sort_);
    const Literal* first = literals[0];
    const FuncType* ft =
        first && first->is_string() ? info.func_type(first->expect_string()) : nullptr;
    if (!ft) {
      // The captured arguments get no constraint in this branch, since no declaration is at hand
      // to take their sorts from.
      out.emplace_back(TermSortIs{0, info.get_sort<StringSort>()});
      out.emplace_back(TermSortIs{n - 1, fn_sort_});
      return out;
    }
    // Captured arguments plus the sort's own inputs must add up to the declared inputs. For a
    // function of 3 inputs and a sort with 1 input, two arguments are captured and n is 4.
    const std::size_t leading = n - 2;
    const std::size_t wanted = fn->inputs().size();
    const std::size_t declared = ft->input.size();
    if (wanted + leading != declared) {
      // The expected count is in terms, like the 2 above: declared - wanted captured arguments,
      // plus name and result. Declared 3 and wanted 1 give 4. When the sort wants more than
      // declared + 2 inputs the subtraction would wrap, so 0 is reported instead.
      out.emplace_back(CallArityMismatch{declared + 2 >= wanted ? declared + 2 - wanted : 0});
      return out;
    }
    // These are the declared inputs left over for the later application; they must agree with the
    // sort's inputs, as the output must with the sort's output.
    const std::span<const SortHandle> rest(ft->input.begin() + static_cast<std::ptrdiff_t>(leading),
                                           ft->input.end());
    if (fn->output()->name() != ft->output->name() || !same_names(fn->inputs(), rest)) {
      out.emplace_back(CallFunctionMismatch{fn->output(), fn->inputs(), ft->output,
                                            std::vector<SortHandle>(rest.begin(), rest.end())});
      return out;
    }
    for (std::size_t i = 0; i < leading; ++i) out.emplace_back(TermSortIs{1 + i, ft->input[i]});
    out.emplace_back(TermSortIs{n - 1, fn_sort_});
    return out;
  }

 private:
  EngineSymbol name_;
  SortHandle fn_sort_;
  Span span_;
};

// Builds a function value from a call. It shares ownership of the sort because the contents are
// interned in that sort's store.
class UnstableFnPrimitive final : public PrimitiveOp {
 public:
  explicit UnstableFnPrimitive(std::shared_ptr<const FunctionSort> sort)
      : name_(EngineSymbol::intern("unstable-fn")), sort_(std::move(sort)) {}

  EngineSymbol name() const override { return name_; }
  TypeConstraintBox get_type_constraints(const Span& span) const override {
    return std::make_unique<UnstableFnConstraint>(name_, sort_, span);
  }
  std::optional<Value> apply(std::span<const Value> args, std::span<const SortHandle> input,
                             const SortHandle& output, const EngineContext& ctx) const override {
    // Unlike the terms of the constraint, `args` has no result in it: the name comes first and the
    // captured arguments follow, each needing its sort from `input`.
    if (args.empty() || input.size() != args.size())
      engine_fault("unstable-fn: one sort per argument expected");
    // The name is stored without a lookup here; apply_function_value resolves it at each
    // application.
    ValueFunction f{string_of(args[0]), {}};
    for (std::size_t i = 1; i < args.size(); ++i) f.args.emplace_back(input[i], args[i]);
    return sort_->intern(std::move(f));
  }

 private:
  EngineSymbol name_;
  std::shared_ptr<const FunctionSort> sort_;
};

}  // namespace

// The sorts kept beside the arguments take no part, here or in hash(), so equal values hash alike.
bool operator==(const ValueFunction& a, const ValueFunction& b) {
  if (a.name != b.name || a.args.size() != b.args.size()) return false;
  for (std::size_t i = 0; i < a.args.size(); ++i)
    if (a.args[i].second != b.args[i].second) return false;
  return true;
}

// The name enters as the seed and the argument words follow in order.
std::size_t ValueFunction::hash() const {
  std::vector<Value> words;
  words.reserve(args.size());
  for (const auto& [s, v] : args) words.push_back(v);
  return hash_words(words, name.id());
}

std::expected<SortHandle, TypeError> FunctionSort::make_sort(TypeInfo& info, EngineSymbol name,
                                                             std::span<const SurfaceExpr> args) {
  // Points at the first argument, or at an empty span when there are no arguments to point at.
  auto refuse = [&](const char* text) {
    const Span span = args.empty() ? Span() : args.front().span();
    return std::unexpected(TypeError(TypeError::DisallowedSort{name, text, span}));
  };
  // The size test must come first, as args[1] is read right after it.
  if (args.size() != 2 || !args[1].as_var()) return refuse(kUsage);
  const auto* out_name = args[1].as_var();
  SortHandle output = info.sort(out_name->var);
  if (!output)
    return std::unexpected(TypeError(TypeError::UndefinedSort{out_name->var, out_name->span}));
  std::vector<SortHandle> inputs;
  const SurfaceExpr& list = args[0];
  if (const auto* lit = list.as_lit(); lit && lit->value.is_unit()) {
    // no inputs
  } else if (const auto* call = list.as_call()) {
    // An input list such as (A B C) is parsed as a call of A on B and C, so the head is the first
    // input sort.
    std::vector<EngineSymbol> names{call->head};
    for (const auto& a : call->args) {
      const auto* var = a.as_var();
      if (!var) return refuse(kInputs);
      names.push_back(var->var);
    }
    // Lookups wait until the whole list is read, so a malformed entry is refused with kInputs
    // before an unknown sort is reported.
    for (EngineSymbol n : names) {
      SortHandle s = info.sort(n);
      // Reported at the output's span, as the declaration reads as one unit.
      if (!s) return std::unexpected(TypeError(TypeError::UndefinedSort{n, out_name->span}));
      inputs.push_back(std::move(s));
    }
  } else {
    return refuse(kInputs);
  }
  return std::make_shared<const FunctionSort>(name, std::move(inputs), std::move(output));
}

std::string FunctionSort::fmt() const {
  std::vector<std::string> in;
  for (const auto& s : inputs_) in.push_back(s->fmt());
  return fmt::format("FunctionSort {{ name: {}, inputs: [{}], output: {}, functions: {} entries }}",
                     name_, fmt::join(in, ", "), output_->fmt(), store_.size());
}

bool FunctionSort::is_eq_container_sort() const {
  for (const auto& s : inputs_)
    if (s->is_eq_sort()) return true;
  return false;
}

// Lists the captured arguments only. They are the leading ones, not those in inputs_, which is why
// each carries its own sort.
InnerValues FunctionSort::inner_values(Value v) const {
  InnerValues out;
  for (auto& [s, x] : load(v).args) out.emplace_back(s, x);
  return out;
}

void FunctionSort::for_each_inner_value(Value v, InnerValueCallback f) const {
  for_each_eq_value(inner_values(v), f);
}

// Works on a copy and interns the result, so `v` may move to another position in the store. When
// no argument changes, the contents are equal to the old ones and `v` comes back as it was.
bool FunctionSort::canonicalize(Value& v, ClassFinder& uf) const {
  ValueFunction f = load(v);
  bool changed = false;
  for (auto& [s, x] : f.args) changed |= s->canonicalize(x, uf);
  v = intern(std::move(f));
  return changed;
}

EngineSymbol FunctionSort::value_sort_name(Value v) const { return load(v).name; }

void FunctionSort::register_primitives(SortHandle self, TypeInfo& info) const {
  const auto fn = sort_cast<FunctionSort>(self);
  info.add_primitive(std::make_shared<UnstableFnPrimitive>(fn));
  // The signature of "unstable-app" is the function value, the remaining inputs, then the output:
  // inputs A and B with output C give (self, A, B, C).
  std::vector<SortHandle> sig{self};
  sig.insert(sig.end(), inputs_.begin(), inputs_.end());
  sig.push_back(output_);
  info.add_primitive(ContainerPrimitive::fixed(
      "unstable-app", std::move(sig),
      [fn](Args a, Sorts, const EngineContext& ctx) -> std::optional<Value> {
        // a[0] is the function value; the rest are the arguments still missing from it.
        return apply_function_value(*fn, a[0], a.subspan(1), ctx);
      },
      true));
}

// Writes the value back as the "unstable-fn" call that would build it: name first, then the
// captured arguments. The call itself costs 1, so arguments of cost 2 and 3 give 6. One argument
// without a term leaves the whole value without one.
std::optional<ExtractedTerm> FunctionSort::extract_term(const EngineContext& ctx, Value v,
                                                        Extractor* extractor,
                                                        TermBuilder& terms) const {
  const ValueFunction f = load(v);
  std::vector<TermId> children{terms.add_string(f.name)};
  Cost cost = 1;
  for (const auto& [s, x] : f.args) {
    auto t = inner_term(ctx, extractor, terms, s, x);
    if (!t) return std::nullopt;
    children.push_back(t->term);
    cost = saturating_add(cost, t->cost);
  }
  return ExtractedTerm{cost, terms.make_app(EngineSymbol::intern("unstable-fn"), children)};
}

// Joins captured and given arguments, picks the callee by name and signature, then lowers,
// compiles and runs a one-call program. Failures after the argument count check end the running
// action with a message.
std::optional<Value> apply_function_value(const FunctionSort& sort, Value fn,
                                          std::span<const Value> args, const EngineContext& ctx) {
  if (!ctx.egraph) return not_in_facts(ctx, "unstable-app");
  if (args.size() != sort.inputs().size()) engine_fault("unstable-app: wrong number of arguments");
  EGraph& eg = *ctx.egraph;
  const ValueFunction f = sort.load(fn);
  std::vector<SortHandle> sorts;
  std::vector<Value> values;
  // Captured arguments go before the given ones, matching the declared parameter order. `sorts`
  // ends up one longer than `values`, because the output sort is added last.
  for (const auto& [s, x] : f.args) {
    sorts.push_back(s);
    values.push_back(x);
  }
  sorts.insert(sorts.end(), sort.inputs().begin(), sort.inputs().end());
  values.insert(values.end(), args.begin(), args.end());
  sorts.push_back(sort.output());

  auto candidates = call_head_candidates(f.name, sorts, eg.type_info());
  // Resolution must leave exactly one candidate; none and several are both refused, with different
  // wording.
  if (candidates.size() != 1) {
    const std::span<const SortHandle> in(sorts.data(), sorts.size() - 1);
    return fail_with(ctx, fmt::format("Cannot apply function value {}: {} function or primitive "
                                      "of that name takes {} to {}",
                                      f.name, candidates.empty() ? "no" : "more than one",
                                      sort_list(in), sorts.back()->name()));
  }
  static const Span span = Span::code("trellune/sort/container/function.cpp", 0, 0);
  ResolvedBoundSet bound;
  Binding binding;
  std::vector<ResolvedExpr> vars;
  // Each value is passed as a variable, __arg_0, __arg_1 and so on. `binding` lists them in the
  // order of `values`, which is handed to run_actions, so the two must stay in step.
  for (std::size_t i = 0; i < values.size(); ++i) {
    const ResolvedVar var{EngineSymbol(fmt::format("__arg_{}", i)), sorts[i], false};
    bound.insert(var);
    binding.emplace_back(var.name, sorts[i]);
    vars.push_back(ResolvedExpr::var(span, var));
  }
  const ResolvedExpr call =
      ResolvedExpr::call(span, std::move(candidates.front()), std::move(vars));
  auto lowered = core::lower_expr(call, eg.type_info(), bound, eg.symbol_gen());
  if (!lowered) return fail_with(ctx, lowered.error().message());
  const ActionProgram program = compile_expr(binding, lowered->actions, lowered->term);
  std::vector<Value> stack;
  if (auto r = run_actions(eg, program, stack, values); !r) {
    return fail_with(ctx, r.error().message());
  }
  if (stack.empty()) return fail_with(ctx, fmt::format("Applying {} left no value", f.name));
  // The program ends by leaving the value of the call on top of the stack.
  return stack.back();
}

}  // namespace trellune
