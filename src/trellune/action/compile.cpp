/*
 * Turns resolved core actions into a flat list of stack-machine instructions, and renders single
 * instructions as debug text. compile_actions and compile_expr each build one ActionCompiler, feed
 * it the actions in order and take the program out. Operands are pushed before the instruction
 * that uses them, and a let leaves its value on the stack, where its position among the locals
 * serves as its slot. The slot numbers hold only if the other actions leave the stack at the
 * height they found it.
 */
#include <fmt/format.h>

#include "support/overload.hpp"
#include "trellune/action/program.hpp"
#include "trellune/ast/print.hpp"
#include "trellune/registry/type_info.hpp"
#include "trellune/util/fault.hpp"
#include "trellune/util/ordered_map.hpp"

namespace trellune {

// The visitor has no catch-all, so a new instruction kind in the variant stops this from compiling
// until it gets a case here.
std::string ActionInstruction::to_debug_string() const {
  using I = ActionInstruction;
  return std::visit(
      support::Overload{
          [](const I::PushLiteral& x) {
            return fmt::format("PushLiteral({})", x.literal.to_debug_string());
          },
          [](const I::Load& x) {
            return fmt::format("Load({}({}))",
                               x.source.kind == ValueSource::Kind::Stack ? "Stack" : "Subst",
                               x.source.index);
          },
          [](const I::CallFunction& x) { return fmt::format("CallFunction({})", x.function); },
          [](const I::CallPrimitive& x) {
            return fmt::format("CallPrimitive(Prim({}), {})", x.primitive->name(), x.arity);
          },
          [](const I::Change& x) {
            return fmt::format("Change({}, {})", x.function,
                               x.kind == ChangeKind::Delete ? "Delete" : "Subsume");
          },
          [](const I::Set& x) { return fmt::format("Set({})", x.function); },
          [](const I::Union& x) { return fmt::format("Union({}, {})", x.sort->name(), x.count); },
          [](const I::Extract& x) {
            return fmt::format("Extract({}, {})", x.sort->name(), x.count);
          },
          [](const I::Panic& x) { return fmt::format("Panic({})", quote_text(x.message)); },
      },
      node);
}

namespace {

// Locals are told apart by name and sort together, so one name may stand for two locals of
// different sorts.
struct VarKey {
  EngineSymbol name;
  EngineSymbol sort;
  friend bool operator==(const VarKey&, const VarKey&) = default;
};
struct VarKeyHash {
  std::size_t operator()(const VarKey& k) const noexcept {
    // The low bits of a product depend only on the low bits of its factors,
    // here the sort alone: folding the high half in keeps the names apart in
    // a power-of-two table (the locals of one expression share their sort).
    const std::uint64_t h =
        ((std::uint64_t{k.name.id()} << 32) | k.sort.id()) * 0x517cc1b727220a95ull;
    return static_cast<std::size_t>(h ^ (h >> 32));
  }
};

// A null sort maps to the default EngineSymbol, so a variable without a sort still has a usable
// key.
VarKey key_of(const ResolvedVar& v) { return {v.name, v.sort ? v.sort->name() : EngineSymbol()}; }

class ActionCompiler {
 public:
  // A variable's position in binding_ becomes its Subst index, so the order of the binding decides
  // which value a Load reads.
  explicit ActionCompiler(const Binding& binding) {
    for (const auto& [name, sort] : binding) binding_.emplace(name, sort);
  }

  // Emits the one instruction that pushes the atom's value and returns its sort, which union and
  // extract record. Locals are tried before the binding, so a local of the same name and sort
  // hides a bound variable.
  SortHandle compile_atom(const ResolvedAtomTerm& atom) {
    using I = ActionInstruction;
    if (atom.is_global()) engine_fault("Global variables should have been desugared");
    if (atom.is_literal()) {
      out_.instructions.push_back(I::PushLiteral{atom.lit});
      return literal_output_sort(atom.lit);
    }
    if (auto it = locals_.find(key_of(atom.var)); it != locals_.end()) {
      // Slots count from 0 in order of definition: after lets of x and then y, a use of y gives
      // Load(Stack(1)).
      const auto slot = static_cast<std::uint64_t>(it - locals_.begin());
      out_.instructions.push_back(I::Load{{ValueSource::Kind::Stack, slot}});
      return it->second;
    }
    // Bound variables are matched by name alone, and the sort returned is the binding's, not the
    // atom's.
    if (auto it = binding_.find(atom.var.name); it != binding_.end()) {
      const auto pos = static_cast<std::uint64_t>(it - binding_.begin());
      out_.instructions.push_back(I::Load{{ValueSource::Kind::Subst, pos}});
      return it->second;
    }
    engine_fault(fmt::format("variable {} is neither local nor bound", atom.var.name));
  }

  void compile(const ResolvedCoreAction& action) {
    using CA = ResolvedCoreAction;
    using I = ActionInstruction;
    std::visit(
        support::Overload{
            [&](const CA::Let& a) {
              // With a at Subst 0, a let of x as f(a) gives Load(Subst(0)), CallFunction(f), and
              // the result stays behind as x.
              for (const auto& arg : a.args) compile_atom(arg);
              if (const auto* f = a.head.as_func()) {
                out_.instructions.push_back(I::CallFunction{f->name});
              } else {
                const auto& p = *a.head.as_primitive();
                out_.instructions.push_back(
                    I::CallPrimitive{p.input, p.output, p.primitive, p.input.size()});
              }
              // Registered only after the arguments are compiled: they cannot see the variable
              // being defined, and its slot is the one the result takes.
              add_local(a.var);
            },
            [&](const CA::LetAtomTerm& a) {
              // No call is needed, as the pushed value itself is the new local. With x in slot 0,
              // a let of y as x emits Load(Stack(0)) and y gets slot 1.
              compile_atom(a.term);
              add_local(a.var);
            },
            [&](const CA::Extract& a) {
              // The sort recorded is the term's; the one returned for the variants operand is
              // dropped.
              SortHandle sort = compile_atom(a.term);
              compile_atom(a.variants);
              out_.instructions.push_back(I::Extract{std::move(sort), 2});
            },
            [&](const CA::Set& a) {
              const auto* f = a.head.as_func();
              if (f == nullptr)
                engine_fault("Cannot set primitive- should have been caught by typechecking!!!");
              // The value is pushed last, so it lies above the arguments.
              for (const auto& arg : a.args) compile_atom(arg);
              compile_atom(a.value);
              out_.instructions.push_back(I::Set{f->name});
            },
            [&](const CA::Change& a) {
              const auto* f = a.head.as_func();
              if (f == nullptr)
                engine_fault("Cannot change primitive- should have been caught by typechecking!!!");
              for (const auto& arg : a.args) compile_atom(arg);
              out_.instructions.push_back(I::Change{f->name, a.kind});
            },
            [&](const CA::Union& a) {
              SortHandle sort = compile_atom(a.lhs);
              compile_atom(a.rhs);
              out_.instructions.push_back(I::Union{std::move(sort), 2});
            },
            [&](const CA::Panic& a) { out_.instructions.push_back(I::Panic{a.message}); },
        },
        action.node);
  }

  // Moves the program out, so the compiler is spent afterwards.
  ActionProgram take() { return std::move(out_); }

 private:
  // A local's position is its stack slot, so a name bound twice would shift
  // every later slot; the lowering refuses that case before we get here.
  void add_local(const ResolvedVar& v) {
    if (!locals_.emplace(key_of(v), v.sort).second)
      engine_fault(fmt::format("local {} bound twice", v.name));
  }

  OrderedMap<VarKey, SortHandle, VarKeyHash> locals_;
  OrderedMap<EngineSymbol, SortHandle, SymbolHash> binding_;
  ActionProgram out_;
};

}  // namespace

ActionProgram compile_actions(const Binding& binding, std::span<const ResolvedCoreAction> actions) {
  ActionCompiler c(binding);
  for (const auto& a : actions) c.compile(a);
  return c.take();
}

// The target is compiled after the actions so that it can name their locals, and its value ends on
// top of the stack, above them.
ActionProgram compile_expr(const Binding& binding, std::span<const ResolvedCoreAction> actions,
                           const ResolvedAtomTerm& target) {
  ActionCompiler c(binding);
  for (const auto& a : actions) c.compile(a);
  c.compile_atom(target);
  return c.take();
}

}  // namespace trellune
