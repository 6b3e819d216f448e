// The action interpreter: a stack machine over the engine's tables.
#include <fmt/format.h>

#include "support/overload.hpp"
#include "trellune/action/program.hpp"
#include "trellune/engine/extraction.hpp"
#include "trellune/engine/state.hpp"
#include "trellune/util/fault.hpp"
#include "trellune/util/log.hpp"

namespace trellune {

namespace {

// Gives "[a, b]" for the not-found message, with the values in push order; an empty span gives
// "[]".
std::string bracketed(std::span<const Value> vs) {
  std::string out = "[";
  for (std::size_t i = 0; i < vs.size(); ++i) {
    if (i) out += ", ";
    out += value_debug(vs[i]);
  }
  return out + "]";
}

// A view of the last n values, lowest first, so arguments come out in the order they were pushed.
// It points into the stack's own storage: a push may reallocate and a pop shortens it, so callers
// finish with the view before doing either.
std::span<const Value> top(const std::vector<Value>& stack, std::size_t n) {
  if (n > stack.size()) engine_fault("action stack underflow");
  return {stack.data() + stack.size() - n, n};
}

// Has no depth check of its own. Callers first take top() with at least the same n, which faults
// on underflow; without that the subtraction would wrap around.
void pop(std::vector<Value>& stack, std::size_t n) { stack.resize(stack.size() - n); }

// Ends the program with exactly this text: the host lives on.
EngineError stop_program(std::string text) {
  return EngineError(EngineError::ProgramError{Span::panic(), std::move(text)});
}

// (inputs -> new): write, reconciling with a live row by the merge mode.
EngineResult<void> set_row(EGraph& eg, EngineSymbol name, std::span<const Value> args,
                           Value value) {
  EngineState& st = eg.state();
  Function& f = eg.function_by_name(name);
  auto old = f.get(args);
  // With no live row there is nothing to reconcile, so the merge mode plays no part.
  if (!old) {
    f.insert(args, value, st.timestamp);
    return {};
  }
  // Setting the value a row already has is no change in any merge mode: nothing is written and the
  // row is not stamped again.
  if (*old == value) return {};
  Value merged = value;
  switch (f.merge()) {
    case MergeMode::AssertEqual:
      return std::unexpected(EngineError(EngineError::MergeError{name, *old, value}));
    case MergeMode::Union:
      // The class that the union returns becomes the row's value. If the row holds 5, 8 is set and
      // the union returns 5, the check at the end writes nothing; if it returns 8, the row is
      // rewritten.
      merged = Value(st.unionfind.union_(old->bits, value.bits, f.schema().output->name()));
      break;
    case MergeMode::Expression: {
      // The program may grow the tables: keep our own reference to it.
      const MergeProgram program = f.merge_program();
      if (!program) engine_fault("merge mode without a merge program");
      std::vector<Value> inner;
      // The merge program reads its operands as a match: index 0 is the old value, index 1 the new
      // one.
      const Value pair[2] = {*old, value};
      // Runs on a stack of its own, because compiled local slots are absolute and count from 0.
      // This is a recursive call, so a merge program that sets rows can come back through set_row.
      if (auto r = run_actions(eg, *program, inner, pair); !r) return r;
      if (inner.empty()) engine_fault("merge program left no value");
      // A merge expression leaves its result on top, above any locals it pushed.
      merged = inner.back();
      break;
    }
  }
  // Looked up afresh, since a merge program may have grown the tables and the earlier reference
  // may no longer hold.
  Function& again = eg.function_by_name(name);
  if (merged != *old) again.insert(args, merged, st.timestamp);
  return {};
}

}  // namespace

// Runs the instructions in order, each taking its operands from the top of `stack` and pushing its
// result, if it has one. `subst` must follow the order of the binding the program was compiled
// with. For example, with subst [7], Load(Subst(0)), PushLiteral(Int(1)) and Set of a one-argument
// f build [7, 1], write f(7) = 1 and leave the stack empty.
EngineResult<void> run_actions(EGraph& eg, const ActionProgram& program, std::vector<Value>& stack,
                               std::span<const Value> subst) {
  using I = ActionInstruction;
  EngineState& st = eg.state();
  for (const auto& instr : program.instructions) {
    EngineResult<void> r = std::visit(
        support::Overload{
            [&](const I::PushLiteral& x) -> EngineResult<void> {
              stack.push_back(literal_value(x.literal));
              return {};
            },
            [&](const I::Load& x) -> EngineResult<void> {
              if (x.source.kind == ValueSource::Kind::Stack) {
                // The index counts from the bottom of the stack, not the top, so a local keeps its
                // slot while temporaries come and go above it. A bad index means a badly compiled
                // program, hence a fault and not an error value.
                if (x.source.index >= stack.size()) engine_fault("stack index out of range");
                stack.push_back(stack[x.source.index]);
              } else {
                if (x.source.index >= subst.size()) engine_fault("match index out of range");
                stack.push_back(subst[x.source.index]);
              }
              return {};
            },
            [&](const I::CallFunction& x) -> EngineResult<void> {
              Function& f = eg.function_by_name(x.function);
              const std::size_t n = f.arity();
              const auto args = top(stack, n);
              Value result;
              // A custom function has no default value, so reading a missing row is an error the
              // program sees. The other subtypes fill the row in.
              if (f.decl().subtype == FunctionSubtype::Custom) {
                auto out = f.get(args);
                if (!out) {
                  return std::unexpected(EngineError(NotFoundError{
                      fmt::format("No value found for {} {}", x.function, bracketed(args))}));
                }
                result = *out;
              } else {
                // A missing row is made: a fresh class, or the relation's unit.
                const bool ctor = f.decl().subtype == FunctionSubtype::Constructor;
                result = f.find_or_insert(args, st.timestamp, [&] {
                            return ctor ? Value(st.unionfind.make_set()) : Value::unit();
                          }).first;
              }
              // `args` still views these slots, so they go only once the result is held in a
              // local. With arity 2, [a, b, c] becomes [a, f(b, c)].
              pop(stack, n);
              stack.push_back(result);
              return {};
            },
            [&](const I::CallPrimitive& x) -> EngineResult<void> {
              const auto args = top(stack, x.arity);
              std::string failure;
              const EngineContext ctx{eg.values(), &eg, &failure};
              // There are three outcomes: a value; no value but a text in `failure`, which ends
              // the program with that text; or neither, which becomes a PrimitiveError carrying a
              // copy of the arguments.
              auto out = x.primitive->apply(args, x.input, x.output, ctx);
              if (!out && !failure.empty())
                return std::unexpected(stop_program(std::move(failure)));
              if (!out) {
                return std::unexpected(EngineError(EngineError::PrimitiveError{
                    x.primitive, std::vector<Value>(args.begin(), args.end())}));
              }
              pop(stack, x.arity);
              stack.push_back(*out);
              return {};
            },
            [&](const I::Change& x) -> EngineResult<void> {
              Function& f = eg.function_by_name(x.function);
              const std::size_t n = f.arity();
              const auto args = top(stack, n);
              if (x.kind == ChangeKind::Subsume) {
                // Subsuming is refused for a function that has a merge expression, before its
                // table is touched.
                if (f.decl().merge) {
                  return std::unexpected(EngineError(EngineError::SubsumeMergeError{x.function}));
                }
                if (auto r = f.subsume(args); !r) return r;
              } else {
                f.remove(args, st.timestamp);
              }
              pop(stack, n);
              return {};
            },
            [&](const I::Set& x) -> EngineResult<void> {
              const std::size_t n = eg.function_by_name(x.function).arity();
              // The value was pushed last, so it lies above the n arguments: [arg0, ..., argN-1,
              // value].
              const Value value = top(stack, 1)[0];
              const auto args = top(stack, n + 1).first(n);
              // The arguments are copied: a merge program may grow the stack's
              // owner's tables, never this stack, but the span must outlive it.
              const std::vector<Value> inputs(args.begin(), args.end());
              if (auto r = set_row(eg, x.function, inputs, value); !r) return r;
              pop(stack, n + 1);
              return {};
            },
            [&](const I::Union& x) -> EngineResult<void> {
              const auto vals = top(stack, x.count);
              // Only classes merge. Values of any other sort are equal or not
              // by their words: equal ones need nothing, others cannot be made
              // equal.
              if (!x.sort->is_eq_sort()) {
                for (std::size_t i = 1; i < vals.size(); ++i)
                  if (vals[i].bits != vals[0].bits)
                    return std::unexpected(stop_program(fmt::format(
                        "Cannot union unequal values of sort {}, whose values are not e-classes",
                        x.sort->name())));
                pop(stack, x.count);
                return {};
              }
              // Folds the classes together from left to right: for a, b and c, the class returned
              // by joining a and b is then joined with c.
              ClassId root = st.unionfind.find(vals[0].bits);
              for (std::size_t i = 1; i < vals.size(); ++i)
                root = st.unionfind.union_(root, vals[i].bits, x.sort->name());
              pop(stack, x.count);
              return {};
            },
            [&](const I::Extract& x) -> EngineResult<void> {
              const auto vals = top(stack, 2);
              // The count lies above the term. It is read as signed so that a negative one is
              // caught before the cast below, which would turn -1 into 2^64 - 1.
              const std::int64_t count = vals[1].as_i64();
              // A program can ask for it, so it is the program's error, not ours.
              if (count < 0)
                return std::unexpected(stop_program("Cannot extract negative number of variants"));
              if (auto r = extract_action(eg, x.sort, vals[0], static_cast<std::uint64_t>(count));
                  !r)
                return r;
              pop(stack, 2);
              return {};
            },
            [&](const I::Panic& x) -> EngineResult<void> {
              return std::unexpected(stop_program(fmt::format("Panic: {}", x.message)));
            },
        },
        instr.node);
    // The first failure ends the run. The failing instruction has not popped its operands yet, and
    // nothing here undoes the table writes of earlier instructions.
    if (!r) return r;
  }
  return {};
}

}  // namespace trellune
