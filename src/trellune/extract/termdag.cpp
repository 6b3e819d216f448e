/*
 * Stores terms so that each distinct one exists once and is known by a dense id. Whatever adds a
 * term ends in intern, which looks the key up in an open-addressing table and appends a node only
 * when it is new; the children of all App nodes lie end to end in one shared array. Children must
 * be stored before their parent, so ids grow from leaves to roots and no cycle can form.
 * Conversion and printing walk terms with explicit stacks, so deep terms do not use up the call
 * stack.
 */
#include "trellune/extract/termdag.hpp"

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <utility>

#include "trellune/ast/print.hpp"
#include "trellune/util/fault.hpp"
#include "trellune/util/ordered_map.hpp"

namespace trellune {

namespace {

constexpr std::uint64_t kMul = 0x517cc1b727220a95ull;

// The rotation makes the order of words count, so (f a b) and (f b a) normally hash apart.
std::uint64_t mix(std::uint64_t h, std::uint64_t x) { return (std::rotl(h, 5) ^ x) * kMul; }

// Literals that compare equal must give the same word, or probe would miss the stored one and
// intern would add a duplicate. The reverse is not needed: Int 1 and Bool true both give 1, and
// hash_key tells them apart by mixing in the literal kind first.
std::uint64_t literal_word(const Literal& lit) {
  switch (lit.kind()) {
    case Literal::Kind::Int:
      return static_cast<std::uint64_t>(lit.expect_int());
    case Literal::Kind::Float: {
      const double v = lit.expect_float();
      if (std::isnan(v)) return 0x7ff8000000000000ull;  // every NaN alike
      // -0.0 == 0.0 is true, so both zeros come out with the bits of 0.0.
      return std::bit_cast<std::uint64_t>(v == 0.0 ? 0.0 : v);
    }
    case Literal::Kind::String:
      return lit.expect_string().id();
    case Literal::Kind::Bool:
      return lit.expect_bool() ? 1 : 0;
    case Literal::Kind::Unit:
      return 0;
  }
  return 0;
}

// Literal text inside a printed term: as the language prints it, except
// that strings are quoted without escaping.
void print_term_literal(std::string& out, const Literal& lit) {
  if (lit.is_string()) {
    out.push_back('"');
    out += lit.expect_string().str();
    out.push_back('"');
    return;
  }
  print_literal(out, lit);
}

struct IdHash {
  std::size_t operator()(TermId id) const noexcept {
    return static_cast<std::size_t>(static_cast<std::uint64_t>(id) * kMul);
  }
};

}  // namespace

// Children are compared by id, so the answer means something only for two terms of the same
// TermDag.
bool operator==(const Term& a, const Term& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Term::Kind::Lit:
      return a.lit_ == b.lit_;
    case Term::Kind::Var:
      return a.name_ == b.name_;
    case Term::Kind::App:
      return a.name_ == b.name_ && a.children_ == b.children_;
  }
  return false;
}

std::string Term::to_debug_string() const {
  switch (kind_) {
    case Kind::Lit:
      return fmt::format("Lit({})", lit_.to_debug_string());
    case Kind::Var:
      return fmt::format("Var({})", quote_text(name_.str()));
    case Kind::App:
      return fmt::format("App({}, [{}])", quote_text(name_.str()), fmt::join(children_, ", "));
  }
  return {};
}

// ------------------------------------------------------------------ storage

std::uint64_t TermDag::hash_key(const Key& k) {
  // Adding 1 keeps a kind of value 0 from leaving the hash at 0, since mix(0, 0) is 0.
  std::uint64_t h = mix(0, static_cast<std::uint64_t>(k.kind) + 1);
  switch (k.kind) {
    case Term::Kind::Lit:
      h = mix(h, static_cast<std::uint64_t>(k.lit->kind()));
      return mix(h, literal_word(*k.lit));
    case Term::Kind::Var:
      return mix(h, k.name.id());
    case Term::Kind::App:
      h = mix(mix(h, k.name.id()), k.children.size());
      for (TermId c : k.children) h = mix(h, c);
      return h;
  }
  return h;
}

bool TermDag::node_equals(const Node& n, const Key& k) const {
  if (n.kind != k.kind) return false;
  switch (k.kind) {
    case Term::Kind::Lit:
      return n.lit == *k.lit;
    case Term::Kind::Var:
      return n.name == k.name;
    case Term::Kind::App: {
      if (n.name != k.name || n.child_count != k.children.size()) return false;
      // Comparing ids is enough: equal subterms share one id, so there is no need to descend into
      // them.
      const TermId* stored = child_ids_.data() + n.child_begin;
      for (std::size_t i = 0; i < n.child_count; ++i)
        if (stored[i] != k.children[i]) return false;
      return true;
    }
  }
  return false;
}

// Returns the slot that holds the key, or else the empty slot where it belongs. The table must
// have a power-of-two size for the mask to work and at least one empty slot, or a search for an
// absent key would never end; find and intern see to this before calling.
std::size_t TermDag::probe(const Key& k, std::uint64_t h) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = static_cast<std::size_t>(h) & mask;; i = (i + 1) & mask) {
    const std::uint64_t s = slots_[i];
    if (s == 0) return i;
    const Node& n = nodes_[s - 1];
    if (n.hash == h && node_equals(n, k)) return i;
  }
}

void TermDag::grow() {
  const std::size_t cap = slots_.empty() ? 64 : slots_.size() * 2;
  std::vector<std::uint64_t> fresh(cap, 0);
  const std::size_t mask = cap - 1;
  for (std::size_t id = 0; id < nodes_.size(); ++id) {
    // Stored hashes are reused and no keys are compared, because the nodes are already known to be
    // distinct.
    std::size_t i = static_cast<std::size_t>(nodes_[id].hash) & mask;
    while (fresh[i] != 0) i = (i + 1) & mask;
    // Slots hold id + 1, as 0 marks an empty slot.
    fresh[i] = id + 1;
  }
  slots_ = std::move(fresh);
}

std::optional<TermId> TermDag::find(const Key& k) const {
  if (slots_.empty()) return std::nullopt;
  const std::uint64_t s = slots_[probe(k, hash_key(k))];
  if (s == 0) return std::nullopt;
  return static_cast<TermId>(s - 1);
}

TermId TermDag::intern(const Key& k) {
  // Load at most one half keeps probe runs short.
  if ((nodes_.size() + 1) * 2 > slots_.size()) grow();
  // The slot must be found after any growth, which moves every entry. A table of 64 slots takes 32
  // nodes; with 32 stored, the next call gets (32 + 1) * 2 = 66 > 64 and doubles it to 128, even
  // if its key turns out to be present.
  const std::uint64_t h = hash_key(k);
  const std::size_t slot = probe(k, h);
  if (slots_[slot] != 0) return static_cast<TermId>(slots_[slot] - 1);
  Node n;
  n.kind = k.kind;
  n.hash = h;
  if (k.kind == Term::Kind::Lit) n.lit = *k.lit;
  n.name = k.name;
  if (k.kind == Term::Kind::App) {
    n.child_begin = child_ids_.size();
    n.child_count = k.children.size();
    // k.children must not be a span from children_at: that points into child_ids_ itself, which
    // this insert may move.
    child_ids_.insert(child_ids_.end(), k.children.begin(), k.children.end());
  }
  const TermId id = nodes_.size();
  nodes_.push_back(std::move(n));
  slots_[slot] = static_cast<std::uint64_t>(id) + 1;
  return id;
}

// Checks range only: an id taken from another TermDag passes if it is small enough, and then names
// a different term.
void TermDag::check_children(std::span<const TermId> children) const {
  for (TermId c : children)
    if (c >= nodes_.size())
      engine_fault(fmt::format("term child {} is not in the TermDag of {} terms", c, size()));
}

TermId TermDag::add_term(const Term& t) {
  if (t.is_app()) check_children(t.children());
  return intern(Key{t.kind(), &t.literal(), t.name(), t.children()});
}

// For terms that must already be here: an absent one is an engine fault and is not added.
TermId TermDag::lookup(const Term& t) const {
  if (auto id = find(Key{t.kind(), &t.literal(), t.name(), t.children()})) return *id;
  engine_fault("term not in the TermDag: " + t.to_debug_string());
}

Term TermDag::get(TermId id) const {
  switch (kind_at(id)) {
    case Term::Kind::Lit:
      return Term::lit(nodes_[id].lit);
    case Term::Kind::Var:
      return Term::var(nodes_[id].name);
    case Term::Kind::App: {
      const auto ch = children_at(id);
      return Term::app(nodes_[id].name, std::vector<TermId>(ch.begin(), ch.end()));
    }
  }
  return Term::var(EngineSymbol());
}

Term::Kind TermDag::kind_at(TermId id) const {
  if (id >= nodes_.size())
    engine_fault(fmt::format("term index {} out of range for a TermDag of {} terms", id, size()));
  return nodes_[id].kind;
}

// The reference points into nodes_, so adding a term may invalidate it.
const Literal& TermDag::literal_at(TermId id) const {
  // Called for its range check; the kind is not needed.
  kind_at(id);
  return nodes_[id].lit;
}

EngineSymbol TermDag::name_at(TermId id) const {
  kind_at(id);
  return nodes_[id].name;
}

// Empty for literals and variables. The span is good only until the next new App is stored, so
// callers that go on adding terms must copy it.
std::span<const TermId> TermDag::children_at(TermId id) const {
  if (kind_at(id) != Term::Kind::App) return {};
  const Node& n = nodes_[id];
  return std::span<const TermId>(child_ids_.data() + n.child_begin, n.child_count);
}

// ------------------------------------------------------------- construction

Term TermDag::make_app(EngineSymbol head, std::vector<Term> children) {
  std::vector<TermId> ids;
  ids.reserve(children.size());
  // Faults on a child that was not added to this TermDag before.
  for (const Term& c : children) ids.push_back(lookup(c));
  children.clear();
  Term t = Term::app(head, std::move(ids));
  add_term(t);
  return t;
}

Term TermDag::make_lit(Literal value) {
  Term t = Term::lit(std::move(value));
  add_term(t);
  return t;
}

Term TermDag::make_var(EngineSymbol name) {
  Term t = Term::var(name);
  add_term(t);
  return t;
}

TermId TermDag::add_int(std::int64_t v) {
  // The key only borrows this local; intern copies the literal into the node if it is new.
  const Literal lit = Literal::Int(v);
  return intern(Key{Term::Kind::Lit, &lit, {}, {}});
}
TermId TermDag::add_float(double v) {
  const Literal lit = Literal::Float(v);
  return intern(Key{Term::Kind::Lit, &lit, {}, {}});
}
TermId TermDag::add_string(EngineSymbol s) {
  const Literal lit = Literal::String(s);
  return intern(Key{Term::Kind::Lit, &lit, {}, {}});
}
TermId TermDag::add_bool(bool b) {
  const Literal lit = Literal::Bool(b);
  return intern(Key{Term::Kind::Lit, &lit, {}, {}});
}
TermId TermDag::add_unit() {
  const Literal lit = Literal::Unit();
  return intern(Key{Term::Kind::Lit, &lit, {}, {}});
}
TermId TermDag::add_var(EngineSymbol name) {
  // The null literal is never read, since hashing, comparing and storing touch it only for the Lit
  // kind.
  return intern(Key{Term::Kind::Var, nullptr, name, {}});
}
TermId TermDag::make_app(EngineSymbol head, std::span<const TermId> children) {
  check_children(children);
  return intern(Key{Term::Kind::App, nullptr, head, children});
}

// --------------------------------------------------------------- conversion

SurfaceExpr TermDag::term_to_expr(const Term& t, const Span& span) const {
  // Explicit post-order walk: one frame per App under construction.
  struct Frame {
    EngineSymbol head;
    std::vector<TermId> children;
    // Finished arguments; their count is also the index of the next child to visit.
    std::vector<SurfaceExpr> args;
  };
  auto leaf = [&](Term::Kind kind, const Literal& lit, EngineSymbol name) {
    return kind == Term::Kind::Lit ? SurfaceExpr::lit(span, lit) : SurfaceExpr::var(span, name);
  };
  if (!t.is_app()) return leaf(t.kind(), t.literal(), t.name());
  std::vector<Frame> stack;
  stack.push_back(
      Frame{t.name(), std::vector<TermId>(t.children().begin(), t.children().end()), {}});
  for (;;) {
    Frame& top = stack.back();
    if (top.args.size() == top.children.size()) {
      // The arguments are moved out before the pop, which destroys the frame `top` refers to. A
      // subterm used twice is built twice, as the result is a tree.
      SurfaceExpr done = SurfaceExpr::call(span, top.head, std::move(top.args));
      stack.pop_back();
      if (stack.empty()) return done;
      stack.back().args.push_back(std::move(done));
      continue;
    }
    const TermId c = top.children[top.args.size()];
    if (kind_at(c) == Term::Kind::App) {
      const auto ch = children_at(c);
      // This push may move the stack, so `top` must not be used after it.
      stack.push_back(Frame{name_at(c), std::vector<TermId>(ch.begin(), ch.end()), {}});
    } else {
      top.args.push_back(leaf(kind_at(c), literal_at(c), name_at(c)));
    }
  }
}

Term TermDag::expr_to_term(const SurfaceExpr& e) {
  struct Frame {
    const SurfaceExpr::Call* call;
    std::vector<TermId> ids;
  };
  auto add_leaf = [&](const SurfaceExpr& x) -> TermId {
    if (const auto* lit = x.as_lit()) return add_term(Term::lit(lit->value));
    return add_term(Term::var(x.as_var()->var));
  };
  const auto* root = e.as_call();
  if (root == nullptr) return get(add_leaf(e));
  std::vector<Frame> stack;
  stack.push_back(Frame{root, {}});
  for (;;) {
    Frame& top = stack.back();
    if (top.ids.size() == top.call->args.size()) {
      // The arguments were stored first, as check_children demands. Repeats collapse: (f (g a) (g
      // a)) stores at most three nodes, for a, (g a) and the whole.
      const TermId id = make_app(top.call->head, std::span<const TermId>(top.ids));
      stack.pop_back();
      if (stack.empty()) return get(id);
      stack.back().ids.push_back(id);
      continue;
    }
    const SurfaceExpr& arg = top.call->args[top.ids.size()];
    if (const auto* c = arg.as_call()) {
      stack.push_back(Frame{c, {}});
    } else {
      top.ids.push_back(add_leaf(arg));
    }
  }
}

// ----------------------------------------------------------------- printing

std::string TermDag::to_string(const Term& t) const { return to_string(lookup(t)); }

// Formats each distinct term once, remembers where its text lies in `out`, and copies that text
// when the term comes up again. In (f (g a) (g a)) the first (g a) fills positions 3 up to 8, and
// the second is a copy of those 5 characters.
std::string TermDag::to_string(TermId root) const {
  struct Entry {
    TermId id;
    bool space_before;
    bool closing;
    std::size_t start;
  };
  kind_at(root);
  std::string out;
  std::vector<Entry> stack{{root, false, false, 0}};
  OrderedMap<TermId, std::pair<std::size_t, std::size_t>, IdHash> written;
  while (!stack.empty()) {
    const Entry e = stack.back();
    stack.pop_back();
    if (e.space_before) out.push_back(' ');
    if (auto it = written.find(e.id); it != written.end()) {
      const auto [from, to] = it->second;
      // The source of the append lies in `out` itself, so room is made first and the buffer stays
      // put during the copy.
      out.reserve(out.size() + (to - from));
      out.append(out.data() + from, to - from);
      continue;
    }
    const Node& n = nodes_[e.id];
    // Taken after the blank, so a remembered range does not include the separator.
    const std::size_t s0 = out.size();
    switch (n.kind) {
      case Term::Kind::Lit:
        print_term_literal(out, n.lit);
        written.emplace(e.id, std::pair{s0, out.size()});
        break;
      case Term::Kind::Var:
        out += n.name.str();
        written.emplace(e.id, std::pair{s0, out.size()});
        break;
      case Term::Kind::App:
        if (e.closing) {
          out.push_back(')');
          written.emplace(e.id, std::pair{e.start, out.size()});
          break;
        }
        // Pushed before the children and so popped after them, when the text is complete. Its id
        // cannot be in `written` by then, as a term never contains itself.
        stack.push_back(Entry{e.id, false, true, s0});
        out.push_back('(');
        out += n.name.str();
        // Pushed last to first, so that they are popped and printed left to right.
        for (std::size_t i = n.child_count; i-- > 0;)
          stack.push_back(Entry{child_ids_[n.child_begin + i], true, false, 0});
        break;
    }
  }
  return out;
}

}  // namespace trellune
