#pragma once
// The out-of-line members of the syntax-tree templates. Included only by the
// files that instantiate a form: tree.cpp for the surface and resolved forms,
// the lowering for its own mapped form.
#include <optional>
#include <vector>

#include "trellune/ast/desugared.hpp"
#include "trellune/ast/teardown.hpp"
#include "trellune/ast/tree.hpp"

namespace trellune {

#define TRELLUNE_COPY_MOVE(T)                                                              \
  template <class H, class L>                                                              \
  T<H, L>::T(const T&) = default;                                                          \
  template <class H, class L>                                                              \
  T<H, L>::T(T&&) noexcept = default;                                                      \
  template <class H, class L>                                                              \
  T<H, L>& T<H, L>::operator=(const T&) = default;                                         \
  template <class H, class L>                                                              \
  T<H, L>& T<H, L>::operator=(T&&) noexcept = default;

#define TRELLUNE_EQUALITY(T) \
  template <class H, class L> \
  bool T<H, L>::operator==(const T&) const = default;

template <class H, class L>
GenericExpr<H, L>::GenericExpr(GenericExpr&&) noexcept = default;
template <class H, class L>
GenericExpr<H, L>& GenericExpr<H, L>::operator=(GenericExpr&&) noexcept = default;

// Copies without recursion, children before their call, like the parser
// builds expressions: copies of expressions as deep as the reader allows
// must not need a deep stack either.
template <class H, class L>
GenericExpr<H, L>::GenericExpr(const GenericExpr& other) : node(Lit{}) {
  struct Open {
    const Call* source;
    std::vector<GenericExpr> args;
  };
  std::vector<Open> stack;
  const GenericExpr* current = &other;
  while (true) {
    std::optional<GenericExpr> done;
    if (const Call* c = current->as_call()) {
      stack.push_back(Open{c, {}});
      stack.back().args.reserve(c->args.size());
    } else if (const Lit* lit = current->as_lit()) {
      done.emplace(*lit);
    } else {
      done.emplace(*current->as_var());
    }
    while (true) {
      if (done) {
        if (stack.empty()) {
          node = std::move(done->node);
          return;
        }
        stack.back().args.push_back(std::move(*done));
        done.reset();
      }
      Open& top = stack.back();
      if (top.args.size() < top.source->args.size()) {
        current = &top.source->args[top.args.size()];
        break;
      }
      done.emplace(Call{top.source->span, top.source->head, std::move(top.args)});
      stack.pop_back();
    }
  }
}

template <class H, class L>
GenericExpr<H, L>& GenericExpr<H, L>::operator=(const GenericExpr& other) {
  if (this != &other) *this = GenericExpr(other);
  return *this;
}

TRELLUNE_COPY_MOVE(GenericFact)
TRELLUNE_COPY_MOVE(GenericAction)
TRELLUNE_COPY_MOVE(GenericSchedule)
TRELLUNE_COPY_MOVE(GenericCommand)
TRELLUNE_COPY_MOVE(GenericDesugaredCommand)

TRELLUNE_EQUALITY(GenericExpr)
TRELLUNE_EQUALITY(GenericFact)
TRELLUNE_EQUALITY(GenericAction)
TRELLUNE_EQUALITY(GenericRunConfig)
TRELLUNE_EQUALITY(GenericSchedule)
TRELLUNE_EQUALITY(GenericRule)
TRELLUNE_EQUALITY(GenericRewrite)
TRELLUNE_EQUALITY(GenericPresortApp)
TRELLUNE_EQUALITY(GenericDatatypeBody)
TRELLUNE_EQUALITY(GenericDatatypeMember)
TRELLUNE_EQUALITY(GenericFunctionDecl)
TRELLUNE_EQUALITY(GenericCommand)
TRELLUNE_EQUALITY(GenericDesugaredCommand)

#undef TRELLUNE_COPY_MOVE
#undef TRELLUNE_EQUALITY

template <class H, class L>
GenericFact<H, L>::~GenericFact() = default;
template <class H, class L>
GenericAction<H, L>::~GenericAction() = default;

template <class H, class L>
GenericExpr<H, L>::~GenericExpr() {
  tear_down(*this, [](GenericExpr& e, auto&& f) {
    if (Call* c = e.as_call())
      for (GenericExpr& a : c->args) f(a);
  });
}

template <class H, class L>
GenericSchedule<H, L>::~GenericSchedule() {
  tear_down(*this, [](GenericSchedule& s, auto&& f) {
    if (auto* x = std::get_if<Saturate>(&s.node)) {
      if (!x->inner.moved_from()) f(*x->inner);
    } else if (auto* r = std::get_if<Repeat>(&s.node)) {
      if (!r->inner.moved_from()) f(*r->inner);
    } else if (auto* q = std::get_if<Sequence>(&s.node)) {
      for (GenericSchedule& item : q->items) f(item);
    }
  });
}

template <class H, class L>
GenericCommand<H, L>::~GenericCommand() {
  tear_down(*this, [](GenericCommand& c, auto&& f) {
    if (auto* x = std::get_if<FailCommand>(&c.node); x && !x->command.moved_from()) f(*x->command);
  });
}

template <class H, class L>
GenericDesugaredCommand<H, L>::~GenericDesugaredCommand() {
  tear_down(*this, [](GenericDesugaredCommand& c, auto&& f) {
    if (auto* x = std::get_if<Fail>(&c.node); x && !x->command.moved_from()) f(*x->command);
  });
}

}  // namespace trellune
