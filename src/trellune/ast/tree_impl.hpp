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

// The node types hold one member, `node`. Their members are spelled out
// rather than defaulted: g++ 12 rejects an explicit instantiation of a member
// defaulted outside its class. Copy assignment copies, then moves: the
// variant's own copy assignment builds one assignment per pair of
// alternatives.
#define TRELLUNE_NODE_MOVES(T)                                    \
  template <class H, class L>                                     \
  T<H, L>::T(T&& other) noexcept : node(std::move(other.node)) {} \
  template <class H, class L>                                     \
  T<H, L>& T<H, L>::operator=(T&& other) noexcept {               \
    node = std::move(other.node);                                 \
    return *this;                                                 \
  }
#define TRELLUNE_NODE_COPIES(T)                    \
  template <class H, class L>                      \
  T<H, L>::T(const T& other) : node(other.node) {} \
  template <class H, class L>                      \
  T<H, L>& T<H, L>::operator=(const T& other) {    \
    if (this != &other) *this = T(other);          \
    return *this;                                  \
  }
#define TRELLUNE_NODE_EQUALITY(T)                  \
  template <class H, class L>                      \
  bool T<H, L>::operator==(const T& other) const { \
    return node == other.node;                     \
  }
#define TRELLUNE_EQUALITY(T)  \
  template <class H, class L> \
  bool T<H, L>::operator==(const T&) const = default;

TRELLUNE_NODE_MOVES(GenericExpr)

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

#define TRELLUNE_NODE_TYPE(T) \
  TRELLUNE_NODE_MOVES(T)      \
  TRELLUNE_NODE_COPIES(T)     \
  TRELLUNE_NODE_EQUALITY(T)
TRELLUNE_NODE_TYPE(GenericFact)
TRELLUNE_NODE_TYPE(GenericAction)
TRELLUNE_NODE_TYPE(GenericSchedule)
TRELLUNE_NODE_TYPE(GenericCommand)
TRELLUNE_NODE_TYPE(GenericDesugaredCommand)
TRELLUNE_NODE_EQUALITY(GenericExpr)

TRELLUNE_EQUALITY(GenericRunConfig)
TRELLUNE_EQUALITY(GenericRule)
TRELLUNE_EQUALITY(GenericRewrite)
TRELLUNE_EQUALITY(GenericPresortApp)
TRELLUNE_EQUALITY(GenericDatatypeBody)
TRELLUNE_EQUALITY(GenericDatatypeMember)
TRELLUNE_EQUALITY(GenericFunctionDecl)

#undef TRELLUNE_NODE_TYPE
#undef TRELLUNE_NODE_MOVES
#undef TRELLUNE_NODE_COPIES
#undef TRELLUNE_NODE_EQUALITY
#undef TRELLUNE_EQUALITY

// Explicit instantiation of the copies, moves and destructor of the tree
// template T for one form (its template arguments follow), and of its
// equality.
#define TRELLUNE_INSTANTIATE_LIFETIME(T, ...)                                    \
  template T<__VA_ARGS__>::T(const T<__VA_ARGS__>&);                             \
  template T<__VA_ARGS__>::T(T<__VA_ARGS__>&&) noexcept;                         \
  template T<__VA_ARGS__>& T<__VA_ARGS__>::operator=(const T<__VA_ARGS__>&);     \
  template T<__VA_ARGS__>& T<__VA_ARGS__>::operator=(T<__VA_ARGS__>&&) noexcept; \
  template T<__VA_ARGS__>::~T()
#define TRELLUNE_INSTANTIATE_EQUALITY(T, ...) \
  template bool T<__VA_ARGS__>::operator==(const T<__VA_ARGS__>&) const

template <class H, class L>
GenericFact<H, L>::~GenericFact() {}
template <class H, class L>
GenericAction<H, L>::~GenericAction() {}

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
