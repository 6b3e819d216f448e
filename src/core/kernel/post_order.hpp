#pragma once
// Post-order over the distinct nodes below a root, on an explicit stack (an
// expression may nest far deeper than the call stack allows), with a memo of
// one value per finished node.
//
//   walk::post_order(root, memo, poll, expand, combine)
//
//   expand(id, children)  appends to `children` the nodes whose values `id`
//                         needs, in order (none for a leaf); may refuse `id`
//   combine(id)           the value of `id`, once those of its children are
//                         in the memo
//   poll()                run every kPollEvery nodes: budget::poll, or a
//                         check that returns the area's budget error
//
// Each callback returns its plain result or a std::expected of it; all that
// return one share its error type E, and the walk then answers
// std::expected<V, E>, stopping at the first error. A node already in the
// memo is not visited again, so a memo kept across calls shares work
// between them.
//
//   walk::rebuild(pool, root, memo, poll, step)
//
// rebuilds every node over the new ids of all its children (in the order of
// expr::append_all_children, interned through the pool's constructors, so
// sums and products come out canonical) and takes step(old, rebuilt) as its
// new id.
//
//   walk::pre_order_until(root, step)
//   walk::pre_order_operands(pool, root, order, step)
//   walk::pre_order_children(pool, root, order, step)
//
// are searches in the order of post_order's expand calls: each distinct
// node once, before the nodes below it, until a step ends the walk (see
// each below).
#include <array>
#include <cstddef>
#include <expected>
#include <iterator>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/kernel/walk.hpp"

namespace vortanix::walk {

template <class V>
using Memo = std::unordered_map<ExprId, V>;

inline constexpr std::size_t kPollEvery = 1024;

namespace detail {

template <class R>
struct ErrorOf {
  using type = void;
};
template <class T, class E>
struct ErrorOf<std::expected<T, E>> {
  using type = E;
};

template <class... E>
struct CommonError {
  using type = void;
};
template <class E, class... Rest>
struct CommonError<E, Rest...> {
  using rest = typename CommonError<Rest...>::type;
  static_assert(std::is_void_v<E> || std::is_void_v<rest> || std::is_same_v<E, rest>,
                "post_order: the callbacks return different error types");
  using type = std::conditional_t<std::is_void_v<E>, rest, E>;
};

// Runs a callback's answer through: false, with the error kept, when it is
// an error.
template <class E, class R>
bool passed(R&& r, std::expected<void, E>& failure) {
  if constexpr (std::is_void_v<typename ErrorOf<std::decay_t<R>>::type>) {
    return true;
  } else {
    if (r) return true;
    failure = std::unexpected(std::move(r.error()));
    return false;
  }
}

// Runs a callback whose answer is nothing or a std::expected of nothing.
template <class E, class F, class... A>
bool ran(std::expected<void, E>& failure, F& f, A&&... a) {
  if constexpr (std::is_void_v<std::invoke_result_t<F&, A...>>) {
    f(std::forward<A>(a)...);
    return true;
  } else {
    return passed<E>(f(std::forward<A>(a)...), failure);
  }
}

template <class V, class R>
V value_of(R&& r) {
  if constexpr (std::is_void_v<typename ErrorOf<std::decay_t<R>>::type>)
    return V(std::forward<R>(r));
  else
    return V(std::move(*r));
}

}  // namespace detail

template <class V, class Poll, class Expand, class Combine>
auto post_order(ExprId root, Memo<V>& memo, Poll&& poll, Expand&& expand, Combine&& combine) {
  using PollR = std::invoke_result_t<Poll&>;
  using ExpandR = std::invoke_result_t<Expand&, ExprId, std::vector<ExprId>&>;
  using CombineR = std::invoke_result_t<Combine&, ExprId>;
  using E = typename detail::CommonError<typename detail::ErrorOf<PollR>::type,
                                         typename detail::ErrorOf<ExpandR>::type,
                                         typename detail::ErrorOf<CombineR>::type>::type;
  using Out = std::conditional_t<std::is_void_v<E>, V, std::expected<V, E>>;
  using Failure = std::expected<void, std::conditional_t<std::is_void_v<E>, char, E>>;

  struct Frame {
    ExprId id;
    bool expanded;
  };
  std::vector<Frame> stack{{root, false}};
  std::vector<ExprId> children;
  Failure failure;
  std::size_t since_poll = 0;
  auto fail = [&]() -> Out {
    if constexpr (std::is_void_v<E>)
      __builtin_unreachable();  // no callback can fail
    else
      return std::unexpected(std::move(failure.error()));
  };
  while (!stack.empty()) {
    const Frame top = stack.back();
    if (memo.contains(top.id)) {
      stack.pop_back();
      continue;
    }
    if (++since_poll == kPollEvery) {
      since_poll = 0;
      if (!detail::ran(failure, poll)) return fail();
    }
    if (!top.expanded) {
      children.clear();
      if (!detail::ran(failure, expand, top.id, children)) return fail();
      if (!children.empty()) {
        stack.back().expanded = true;
        for (auto it = children.rbegin(); it != children.rend(); ++it)
          if (!memo.contains(*it)) stack.push_back({*it, false});
        continue;
      }
    }
    stack.pop_back();
    auto r = combine(top.id);
    if (!detail::passed<typename Failure::error_type>(r, failure)) return fail();
    memo.insert_or_assign(top.id, detail::value_of<V>(std::move(r)));
  }
  return Out(memo.at(root));
}

template <class Poll, class Step>
auto rebuild(const ExprPool& pool, ExprId root, Memo<ExprId>& memo, Poll&& poll, Step&& step) {
  std::vector<ExprId> kids;
  return post_order(
      root, memo, std::forward<Poll>(poll),
      [&pool](ExprId id, std::vector<ExprId>& out) { expr::append_all_children(pool, id, out); },
      [&](ExprId id) {
        kids.clear();
        expr::append_all_children(pool, id, kids);
        for (ExprId& k : kids) k = memo.at(k);
        return step(id, expr::with_all_children(pool, id, kids));
      });
}

namespace detail {

// The searches' walk: a stack and a visited set, one insert per pop (a memo
// of finished nodes would cost three look-ups a node). A node is visited at
// its first pop, so the order is post_order's order of expand calls.
// push(id, stack) visits id and pushes the nodes below it, the one to be
// visited first last; true ends the walk.
template <class Push>
bool pre_order_search(ExprId root, std::unordered_set<ExprId>& seen, Push&& push) {
  std::vector<ExprId> stack{root};
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    if (!seen.insert(id).second) continue;
    if (push(id, stack)) return true;
  }
  return false;
}

}  // namespace detail

// Each distinct node at or below root once, a node before the nodes below
// it: step(id, next) appends to `next` the nodes to go into, the one to be
// visited first first, and answers true to end the walk at id. Whether a
// step ended it. With the caller's `visited`, a node in it is not visited,
// and each node visited goes into it, also where a step ended the walk.
template <class Step>
bool pre_order_until(ExprId root, std::unordered_set<ExprId>& visited, Step&& step) {
  std::vector<ExprId> next;
  return detail::pre_order_search(root, visited, [&](ExprId id, std::vector<ExprId>& stack) {
    next.clear();
    if (step(id, next)) return true;
    stack.insert(stack.end(), next.rbegin(), next.rend());
    return false;
  });
}
template <class Step>
bool pre_order_until(ExprId root, Step&& step) {
  std::unordered_set<ExprId> visited;
  return pre_order_until(root, visited, std::forward<Step>(step));
}

enum class Next { Into, Over, End };
// Which operand is visited first. LastFirst is the order of a stack the
// operands are pushed on first to last.
enum class OperandOrder { FirstFirst, LastFirst };

namespace detail {

// pre_order_until going into below(id) (an IdList) as step(id) answers.
template <class Below, class Step>
bool pre_order_into(ExprId root, OperandOrder order, Below&& below, Step&& step) {
  std::unordered_set<ExprId> visited;
  return pre_order_search(root, visited, [&](ExprId id, std::vector<ExprId>& stack) {
    const Next n = step(id);
    if (n == Next::End) return true;
    if (n == Next::Into) {
      const IdList ops = below(id);
      if (order == OperandOrder::LastFirst)
        stack.insert(stack.end(), ops.begin(), ops.end());
      else
        stack.insert(stack.end(), std::make_reverse_iterator(ops.end()),
                     std::make_reverse_iterator(ops.begin()));
    }
    return false;
  });
}

}  // namespace detail

// pre_order_until through ExprPool::operands (sums, products, powers and
// calls): step(id) answers whether to go into id's operands, pass over
// them, or end the walk. Whether a step ended it.
template <class Step>
bool pre_order_operands(const ExprPool& pool, ExprId root, OperandOrder order, Step&& step) {
  return detail::pre_order_into(
      root, order, [&pool](ExprId id) { return pool.operands(id); }, std::forward<Step>(step));
}
// The same through ExprPool::children: into the argument of O as well.
template <class Step>
bool pre_order_children(const ExprPool& pool, ExprId root, OperandOrder order, Step&& step) {
  return detail::pre_order_into(
      root, order, [&pool](ExprId id) { return pool.children(id); }, std::forward<Step>(step));
}

// A quick search of a small expression: pre-order through ExprPool::operands,
// the last operand first, on a fixed stack with no visited set and nothing
// allocated, step(id) answering as for pre_order_operands. A shared node met
// twice gets the same step twice, so it suits yes-or-no searches. TooLarge
// past kBoundedVisits visits or when a node's operands overflow the stack:
// the caller then answers conservatively or by a walk that visits each node
// once.
inline constexpr std::size_t kBoundedVisits = 64;
enum class Bounded { Finished, Ended, TooLarge };
template <class Step>
Bounded bounded_pre_order(const ExprPool& pool, ExprId root, Step&& step) {
  std::array<ExprId, kBoundedVisits> stack;
  std::size_t top = 0, visits = 0;
  stack[top++] = root;
  while (top > 0) {
    const ExprId id = stack[--top];
    if (++visits > kBoundedVisits) return Bounded::TooLarge;
    const Next n = step(id);
    if (n == Next::End) return Bounded::Ended;
    if (n == Next::Over) continue;
    const IdList ops = pool.operands(id);
    if (ops.size() > stack.size() - top) return Bounded::TooLarge;
    for (ExprId c : ops) stack[top++] = c;
  }
  return Bounded::Finished;
}

}  // namespace vortanix::walk
