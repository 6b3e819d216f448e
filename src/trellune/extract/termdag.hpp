#pragma once
// The term store of extraction: a hash-consed, insertion-ordered set of terms
// in which an application names its children by their positions. Every
// distinct term is stored once, and a child always sits before its parents.
// Printing a term gives the S-expression text the simplifier parses back.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "trellune/ast/literal.hpp"
#include "trellune/ast/span.hpp"
#include "trellune/ast/tree.hpp"
#include "trellune/sort/term_builder.hpp"
#include "trellune/util/symbol.hpp"

namespace trellune {

using SurfaceExpr = GenericExpr<EngineSymbol, EngineSymbol>;

// A term as callers hold it: a small value; an application owns a copy of
// its child positions, meaningful only with the store they came from.
class Term {
 public:
  enum class Kind : std::uint8_t { Lit = 0, Var = 1, App = 2 };

  static Term lit(Literal value) { return Term(Kind::Lit, std::move(value), {}, {}); }
  static Term var(EngineSymbol name) { return Term(Kind::Var, Literal(), name, {}); }
  static Term app(EngineSymbol head, std::vector<TermId> children) {
    return Term(Kind::App, Literal(), head, std::move(children));
  }

  Kind kind() const { return kind_; }
  bool is_lit() const { return kind_ == Kind::Lit; }
  bool is_var() const { return kind_ == Kind::Var; }
  bool is_app() const { return kind_ == Kind::App; }
  // The literal of a Lit (Unit for the other kinds).
  const Literal& literal() const { return lit_; }
  // The name of a Var, the head of an App.
  EngineSymbol name() const { return name_; }
  std::span<const TermId> children() const { return children_; }

  // Lit(Int(1)), Var("x"), App("f", [0, 1]).
  std::string to_debug_string() const;

  // Structural; floats as ordered floats (all NaNs one value, -0.0 = 0.0).
  friend bool operator==(const Term& a, const Term& b);

 private:
  Term(Kind k, Literal lit, EngineSymbol name, std::vector<TermId> children)
      : kind_(k), lit_(std::move(lit)), name_(name), children_(std::move(children)) {}

  Kind kind_;
  Literal lit_;
  EngineSymbol name_;
  std::vector<TermId> children_;
};

class TermDag final : public TermBuilder {
 public:
  TermDag() = default;
  TermDag(const TermDag&) = delete;
  TermDag& operator=(const TermDag&) = delete;
  TermDag(TermDag&&) noexcept = default;
  TermDag& operator=(TermDag&&) noexcept = default;
  ~TermDag() = default;

  std::size_t size() const { return nodes_.size(); }

  // The position of an equal stored term, or of a new copy at the end.
  TermId add_term(const Term& t);
  // Children must already be in the store; they are replaced by positions.
  Term make_app(EngineSymbol head, std::vector<Term> children);
  Term make_lit(Literal value);
  Term make_var(EngineSymbol name);
  // Position of a stored term; a term not in the store is an internal fault.
  TermId lookup(const Term& t) const;
  // The term at a position; a position past the end is an internal fault.
  Term get(TermId id) const;

  // Allocation-free views of a stored term.
  Term::Kind kind_at(TermId id) const;
  const Literal& literal_at(TermId id) const;
  EngineSymbol name_at(TermId id) const;
  std::span<const TermId> children_at(TermId id) const;

  // Every node of the result carries a copy of `span`.
  SurfaceExpr term_to_expr(const Term& t, const Span& span) const;
  // Adds every subterm, arguments left to right.
  Term expr_to_term(const SurfaceExpr& e);

  // S-expression text: "(" head, " " child... ")". Runs without recursion and
  // copies the text of a repeated subterm from its first occurrence.
  std::string to_string(const Term& t) const;
  std::string to_string(TermId id) const;

  // TermBuilder: what the sorts call to build the terms of their values.
  TermId add_int(std::int64_t v) override;
  TermId add_float(double v) override;
  TermId add_string(EngineSymbol s) override;
  TermId add_bool(bool b) override;
  TermId add_unit() override;
  TermId add_var(EngineSymbol name) override;
  TermId make_app(EngineSymbol head, std::span<const TermId> children) override;

 private:
  struct Node {
    Literal lit;
    std::uint64_t hash = 0;
    std::size_t child_begin = 0;
    std::size_t child_count = 0;
    EngineSymbol name;
    Term::Kind kind = Term::Kind::Lit;
  };
  // Key of a term being looked up: kind, payload and children, no storage.
  struct Key {
    Term::Kind kind;
    const Literal* lit;
    EngineSymbol name;
    std::span<const TermId> children;
  };

  static std::uint64_t hash_key(const Key& k);
  bool node_equals(const Node& n, const Key& k) const;
  // Slot of the stored term equal to k, or of the empty slot where it goes.
  std::size_t probe(const Key& k, std::uint64_t h) const;
  TermId intern(const Key& k);
  std::optional<TermId> find(const Key& k) const;
  void grow();
  void check_children(std::span<const TermId> children) const;

  std::vector<Node> nodes_;
  std::vector<TermId> child_ids_;     // children of every App, back to back
  std::vector<std::uint64_t> slots_;  // open addressing: position + 1, 0 empty
};

}  // namespace trellune
