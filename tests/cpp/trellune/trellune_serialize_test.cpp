// The serialised e-graph model: leaf inlining, splitting of primitive
// outputs, the JSON and DOT texts, and SVG through the external program.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <variant>

#include "trellune/engine/egraph.hpp"
#include "trellune/extract/extract.hpp"
#include "trellune/serialize/export.hpp"
#include "trellune/serialize/model.hpp"
#include "trellune/util/fault.hpp"

namespace {

using namespace trellune;
using namespace trellune::serialize;
namespace fs = std::filesystem;
using serialize::ClassId;
using serialize::NodeId;

// Defaults the cost to 1 and leaves the node not subsumed, which keeps the expected cost sums easy
// to follow.
SerializedNode node(std::string op, std::vector<NodeId> children, ClassId eclass,
                    double cost = 1.0) {
  return SerializedNode{std::move(op), std::move(children), std::move(eclass), cost, false};
}

// f over two leaf classes a and b; g over a class with two nodes.
SerializedEGraph small_graph() {
  // The leaves cost 2 and 3 so that a sum shows which of them was taken in. Class A is a root as
  // well as a leaf, which tests what becomes of a root that disappears.
  SerializedEGraph g;
  g.nodes.emplace("na", node("a", {}, "A", 2.0));
  g.nodes.emplace("nb", node("b", {}, "B", 3.0));
  g.nodes.emplace("nf", node("f", {"na", "nb"}, "F"));
  g.nodes.emplace("nx", node("x", {}, "X"));
  g.nodes.emplace("ny", node("y", {}, "X"));
  g.nodes.emplace("ng", node("g", {"nx"}, "G"));
  for (const char* c : {"A", "B", "F", "X", "G"}) g.class_data.emplace(c, SerializedClassData{"T"});
  g.root_eclasses = {"A", "F"};
  return g;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the six X characters in place, so it needs a writable, null-terminated
    // buffer and not a temporary or a literal.
    std::string t = (fs::temp_directory_path() / "trellune-test-XXXXXX").string();
    path_ = ::mkdtemp(t.data());
  }
  // Also runs when a fatal assertion leaves the test early, so the files go in either case.
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// ------------------------------------------------------------------ inlining

TEST(SerializedModel, InliningTakesLeafChildrenIn) {
  SerializedEGraph g = small_graph();
  g.inline_leaves();
  const SerializedNode& f = g.nodes.at("nf");
  EXPECT_EQ(f.op, "f(a, b)");
  EXPECT_TRUE(f.children.empty());
  // The node's own cost plus both leaves: 1 + 2 + 3 = 6.
  EXPECT_EQ(f.cost, 6.0);
  EXPECT_FALSE(g.nodes.contains("na"));
  EXPECT_FALSE(g.class_data.contains("A"));
  // A was a root, but its class has been folded away, so it must leave the root list too;
  // otherwise the list would name a class that no longer exists.
  EXPECT_EQ(g.root_eclasses, std::vector<ClassId>{"F"});
  // X holds two nodes, so it is no leaf and g keeps its child.
  EXPECT_EQ(g.nodes.at("ng").children, std::vector<NodeId>{"nx"});
  EXPECT_EQ(g.nodes.at("ng").op, "g");
  EXPECT_EQ(g.nodes.size(), 4u);

  // f has become a leaf; a node over it takes it in on the next pass.
  g.nodes.emplace("nh", node("h", {"nf"}, "H"));
  g.inline_leaves();
  EXPECT_EQ(g.nodes.at("nh").op, "h(f(a, b))");
  // The cost already gathered in f is carried on: 1 + 6 = 7. Class H has no class_data entry, and
  // inlining works without one.
  EXPECT_EQ(g.nodes.at("nh").cost, 7.0);
}

TEST(SerializedModel, InliningFillsPlaceholderMarks) {
  SerializedEGraph g;
  g.nodes.emplace("n1", node("x", {}, "X"));
  g.nodes.emplace("n2", node("y", {}, "Y"));
  // The bytes C2 B7 are the middle dot in UTF-8, so one mark is two bytes long. Marks are filled
  // from left to right in child order.
  g.nodes.emplace("n3", node("g(\xC2\xB7 + \xC2\xB7)", {"n1", "n2"}, "G"));
  // One mark but two arguments: the call form is used.
  g.nodes.emplace("n4", node("k\xC2\xB7", {"n1", "n2"}, "K"));
  g.inline_leaves();
  EXPECT_EQ(g.nodes.at("n3").op, "g(x + y)");
  // Both n3 and n4 use the leaves x and y, so a leaf's text is copied into every parent before the
  // leaf is dropped. In the call form the unmatched mark stays in the operator as plain text.
  EXPECT_EQ(g.nodes.at("n4").op, "k\xC2\xB7(x, y)");
}

TEST(SerializedModel, ZeroPassesAndNoLeavesLeaveTheModelAlone) {
  SerializedEGraph g;
  g.nodes.emplace("n1", node("x", {}, "X"));
  g.nodes.emplace("n2", node("y", {}, "X"));
  // A full copy, so the comparison covers operators, children, classes and costs. The two nodes
  // share class X, which therefore is not a leaf class.
  const auto before = g.nodes;
  g.inline_leaves();
  EXPECT_EQ(g.nodes, before);
}

TEST(SerializedModel, InfiniteCostsAddWithoutNaN) {
  SerializedEGraph g;
  g.nodes.emplace("d", node("[...]", {}, "D", INFINITY));
  g.nodes.emplace("f", node("f", {"d"}, "F"));
  g.inline_leaves();
  EXPECT_EQ(g.nodes.at("f").op, "f([...])");
  // 1 plus infinity is infinity. isinf is false for NaN, so this one check rules out a NaN as well
  // as a finite sum.
  EXPECT_TRUE(std::isinf(g.nodes.at("f").cost));
}

// ----------------------------------------------------------------- splitting

TEST(SerializedModel, SplitSeparatesPrimitiveValuesFromTheirComputers) {
  SerializedEGraph g;
  g.nodes.emplace("primitive-i64-5", node("5", {}, "i64-5"));
  g.nodes.emplace("primitive-i64-1", node("1", {}, "i64-1"));
  g.nodes.emplace("function-0-f", node("f", {"primitive-i64-1"}, "i64-5"));
  g.class_data.emplace("i64-5", SerializedClassData{"i64"});
  g.class_data.emplace("i64-1", SerializedClassData{"i64"});
  // The predicate sees only node ids. In class i64-5 it picks the literal 5, which keeps the
  // class, while the f node that computes 5 moves to a new one.
  g.split_primitive_outputs([](std::string_view id) { return id.starts_with("primitive-"); });
  EXPECT_EQ(g.nodes.at("primitive-i64-5").eclass, "i64-5");
  EXPECT_EQ(g.nodes.at("function-0-f").eclass, "split-0-i64-5");
  // The new class takes over the type of the class it was split from, so both halves still count
  // as i64.
  EXPECT_EQ(g.class_data.at("split-0-i64-5").type, std::optional<std::string>("i64"));
  // Class i64-1 holds a single node, so there is nothing to separate and its name stays as it was.
  EXPECT_EQ(g.nodes.at("primitive-i64-1").eclass, "i64-1");

  // Two primitive values in one class would mean that 1 equals 2, and only one of them could keep
  // the class. That is treated as a broken graph, not as something to split.
  SerializedEGraph two;
  two.nodes.emplace("p1", node("1", {}, "C"));
  two.nodes.emplace("p2", node("2", {}, "C"));
  two.nodes.emplace("f", node("f", {}, "C"));
  EXPECT_THROW(two.split_primitive_outputs([](std::string_view id) { return id[0] == 'p'; }),
               EngineFault);
}

// ---------------------------------------------------------------------- JSON

TEST(SerializedJson, EmptyGraph) {
  // Empty containers stay on one line, and the text ends without a newline.
  EXPECT_EQ(to_json(SerializedEGraph{}),
            "{\n  \"nodes\": {},\n  \"root_eclasses\": [],\n  \"class_data\": {}\n}");
}

TEST(SerializedJson, LayoutEscapesAndCosts) {
  SerializedEGraph g;
  // Packs the awkward cases into one node: a quote in an id used as a key, a newline, a control
  // byte, a backslash and a two-byte UTF-8 letter. JSON has no infinity, so that cost becomes
  // null.
  g.nodes.emplace("n\"1", SerializedNode{"a<&\n\x01\\b\xC3\xA9", {}, "C", INFINITY, true});
  // The same child twice must be listed twice, because the position in the list is the argument
  // position.
  g.nodes.emplace("n2", SerializedNode{"f", {"n\"1", "n\"1"}, "D", 2.5, false});
  g.root_eclasses = {"D"};
  g.class_data.emplace("C", SerializedClassData{});
  g.class_data.emplace("D", SerializedClassData{"T"});
  // The raw literal is interrupted because escapes such as \xC3 have no meaning inside it. The
  // compiler joins the adjacent pieces into one string.
  EXPECT_EQ(to_json(g), R"({
  "nodes": {
    "n\"1": {
      "op": "a<&\n\u0001\\b)"
                        "\xC3\xA9"
                        R"(",
      "children": [],
      "eclass": "C",
      "cost": null,
      "subsumed": true
    },
    "n2": {
      "op": "f",
      "children": [
        "n\"1",
        "n\"1"
      ],
      "eclass": "D",
      "cost": 2.5,
      "subsumed": false
    }
  },
  "root_eclasses": [
    "D"
  ],
  "class_data": {
    "C": {
      "type": null
    },
    "D": {
      "type": "T"
    }
  }
})");
}

TEST(SerializedJson, WritesFileAndReportsFailure) {
  TempDir dir;
  const fs::path p = dir.path() / "g.json";
  ASSERT_TRUE(write_json(small_graph(), p.string()).has_value());
  EXPECT_EQ(read_file(p), to_json(small_graph()));
  // The directory "missing" is never created, so the file cannot be opened. The error has to name
  // the path for the user to find the cause.
  const auto bad = write_json(small_graph(), (dir.path() / "missing" / "g.json").string());
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().message.find("missing/g.json"), std::string::npos);
}

// ----------------------------------------------------------------------- DOT

TEST(SerializedDot, EmptyGraphHasOnlyTheFixedStatements) {
  // Compared as a whole, so the order of the statements counts too, and margin must appear twice,
  // first as 3 and at the end as 0.
  EXPECT_EQ(to_dot(SerializedEGraph{}),
            "digraph {\n  compound=true\n  rank=same\n  fontname=helvetica\n  fontsize=9\n"
            "  margin=3\n  nodesep=0.05\n  ranksep=0.6\n  colorscheme=set312\n"
            "  edge [arrowsize=0.5]\n  node [shape=none, margin=0, fontname=helvetica]\n"
            "  outputorder=edgesfirst\n  graph [style=\"dashed,rounded,filled\"]\n  margin=0\n}\n");
}

TEST(SerializedDot, NodesEdgesLabelsAndRoots) {
  SerializedEGraph g;
  // The label goes into an HTML-like table, so markup characters become entities and the newline
  // becomes a br element.
  g.nodes.emplace("c", node("x<&\n'\"", {}, "K"));
  g.nodes.emplace("p", node("f", {"c", "c"}, "P"));
  g.class_data.emplace("K", SerializedClassData{"T"});
  g.class_data.emplace("P", SerializedClassData{"T"});
  g.root_eclasses = {"P"};
  const std::string dot = to_dot(g);
  // Each argument has its own port, so f(c, c) draws two edges that differ only in port number.
  // lhead ends the edge at the border of the class box, which Graphviz honours only with
  // compound=true.
  EXPECT_NE(dot.find("\"p\":0:s -> \"c\" [lhead=\"cluster_K\"]"), std::string::npos);
  EXPECT_NE(dot.find("\"p\":1:s -> \"c\" [lhead=\"cluster_K\"]"), std::string::npos);
  EXPECT_NE(dot.find("HEIGHT=\"30\">x&lt;&amp;<br/>&#39;&quot;</td></tr></TABLE>>"),
            std::string::npos);
  EXPECT_NE(dot.find("HEIGHT=\"30\" colspan=\"2\">f</td></tr><TR><TD PORT=\"0\"></TD><TD "
                     "PORT=\"1\"></TD></TR></TABLE>>"),
            std::string::npos);
  EXPECT_NE(dot.find("tooltip=\"P: p\""), std::string::npos);
  EXPECT_NE(dot.find("subgraph \"outer_cluster_P\" {\n    subgraph \"cluster_P\" {"),
            std::string::npos);
  // Only the root class gets the wide pen, right before its subgraph.
  EXPECT_EQ(dot.find("penwidth=2"), dot.rfind("penwidth=2"));
  EXPECT_LT(dot.find("penwidth=2"), dot.find("outer_cluster_P"));
  EXPECT_GT(dot.find("penwidth=2"), dot.find("outer_cluster_K"));
  // No edge leaves the childless node.
  EXPECT_EQ(dot.find("\"c\":"), std::string::npos);
}

TEST(SerializedDot, FillColoursCycleOverSortedTypes) {
  SerializedEGraph g;
  // Thirteen types, inserted in reverse order; classes sort by type.
  for (int i = 12; i >= 0; --i) {
    // Padded to two digits so that text order equals number order; without it "t10" would sort
    // before "t2".
    const std::string t = fmt::format("t{:02}", i);
    g.nodes.emplace("n" + t, node("v", {}, "C" + t));
    g.class_data.emplace("C" + t, SerializedClassData{t});
  }
  const std::string dot = to_dot(g);
  std::vector<int> colours;
  std::vector<std::string> clusters;
  std::istringstream in(dot);
  for (std::string line; std::getline(in, line);) {
    // Twelve is the length of the prefix, two spaces included, so the number starts right behind
    // it. The outer clusters escape the search below, since there the quote is followed by
    // "outer_".
    if (line.starts_with("  fillcolor=")) colours.push_back(std::stoi(line.substr(12)));
    if (auto at = line.find("subgraph \"cluster_"); at != std::string::npos)
      clusters.push_back(line.substr(at + 18, 4));
  }
  // The type at sorted index i gets colour (i + 2) mod 12: index 0 gives 2, index 9 gives 11,
  // index 10 gives 0, and index 12 wraps round to 2 again.
  EXPECT_EQ(colours, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 1, 2}));
  ASSERT_EQ(clusters.size(), 13u);
  EXPECT_EQ(clusters.front(), "Ct00");
  EXPECT_EQ(clusters.back(), "Ct12");
}

TEST(SerializedDot, ChildWithoutNodeIsAFault) {
  // An edge needs the class of its child to name the box it points at, and a child id without a
  // node has no class.
  SerializedEGraph g;
  g.nodes.emplace("p", node("f", {"ghost"}, "P"));
  EXPECT_THROW(to_dot(g), EngineFault);
}

// Graphviz reads the text: every node and edge lands in the SVG.
TEST(SerializedSvg, GraphvizRendersTheDotText) {
  TempDir dir;
  SerializedEGraph g = small_graph();
  // The class name ends in a backslash, which would swallow the closing quote in DOT if it were
  // written as it stands. The id and the operator bring in a quote, a tab and angle brackets.
  g.nodes.emplace("q\"uote\\d", node("tab\there <b>", {"nf"}, "Q\\"));
  const fs::path svg = dir.path() / "g.svg";
  // Runs the real layout program, so Graphviz has to be installed where this test runs.
  const auto r = write_svg(g, svg.string());
  ASSERT_TRUE(r.has_value()) << r.error().message;
  const std::string text = read_file(svg);
  EXPECT_NE(text.find("<svg"), std::string::npos);
  std::size_t nodes = 0;
  std::size_t edges = 0;
  // Stepping one character past each match is enough to make the next search move on; without it
  // the loop would find the same place forever.
  for (std::size_t at = 0; (at = text.find("class=\"node\"", at)) != std::string::npos; ++at)
    ++nodes;
  for (std::size_t at = 0; (at = text.find("class=\"edge\"", at)) != std::string::npos; ++at)
    ++edges;
  EXPECT_EQ(nodes, g.nodes.size());
  // Two edges from f to a and b, one from g to x, and one from the added node to f.
  EXPECT_EQ(edges, 4u);
  EXPECT_NE(text.find("here &lt;b&gt;"), std::string::npos);
}

// A stand-in layout program that records how it was started.
class FakeDot : public ::testing::Test {
 protected:
  void SetUp() override {
    // The space in the file name checks that the program path reaches the system as one piece.
    script_ = dir_.path() / "fake dot";
    log_ = dir_.path() / "log";
    // The log holds one argument per line, then the mode of the third argument, which is the input
    // file, then the target of standard input, and last the input text. The stream is a temporary,
    // so the script is closed before it is run. stat -c and /proc tie it to Linux.
    std::ofstream(script_) << "#!/bin/sh\n"
                           << "log='" << log_.string() << "'\n"
                           << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$log\"\n"
                           << "stat -c %a \"$3\" >> \"$log\"\n"
                           << "readlink /proc/self/fd/0 >> \"$log\"\n"
                           << "cat \"$3\" >> \"$log\"\n"
                           << "exit ${FAKE_DOT_STATUS:-0}\n";
    fs::permissions(script_, fs::perms::owner_all);
  }
  std::vector<std::string> log_lines() {
    std::vector<std::string> lines;
    std::istringstream in(read_file(log_));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  TempDir dir_;
  fs::path script_;
  fs::path log_;
};

TEST_F(FakeDot, NoShellPrivateTempFileAbsolutePathsNullStdin) {
  const fs::path cwd = fs::current_path();
  // The output name below is relative, so changing the directory shows whether it is made absolute
  // before the program starts. The old directory is restored before any assertion can end the
  // test.
  fs::current_path(dir_.path());
  // Starts like an option and contains a separator and a command substitution. If it passed
  // through a shell, the pwned files would appear in the current directory.
  const std::string out = "-rf; touch pwned $(touch pwned2).svg";
  const auto r = render_dot(script_.string(), "digraph {}\n", "svg", out);
  fs::current_path(cwd);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  const auto lines = log_lines();
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], "-Tsvg");
  // The program writes a file beside the target, renamed over it afterwards.
  const std::string beside = "-o" + (dir_.path() / ("." + out)).string() + ".";
  // Only the beginning is compared, because the rest of the temporary name is not known here.
  EXPECT_EQ(lines[1].substr(0, beside.size()), beside);
  // The script never writes to its -o path, so the file found here was created by render_dot
  // itself and then renamed.
  EXPECT_TRUE(fs::exists(dir_.path() / out));
  // Drops the "-o" in front to get the path; after the rename nothing may be left under that name.
  EXPECT_FALSE(fs::exists(lines[1].substr(2)));
  const std::string tmp = lines[2];
  EXPECT_EQ(tmp.front(), '/');
  // The mode was logged while the program ran, so the input file was readable by its owner alone
  // during that time, not just afterwards.
  EXPECT_EQ(lines[3], "600");
  EXPECT_EQ(lines[4], "/dev/null");
  EXPECT_EQ(lines[5], "digraph {}");
  EXPECT_FALSE(fs::exists(tmp));
  EXPECT_FALSE(fs::exists(dir_.path() / "pwned"));
  EXPECT_FALSE(fs::exists(dir_.path() / "pwned2"));
}

TEST_F(FakeDot, FailuresAreErrorsAndTheTempFileGoes) {
  ::setenv("FAKE_DOT_STATUS", "3", 1);
  // The child process inherits the variable. It is unset straight after the call, so a failed
  // assertion cannot leave it behind for later tests.
  const auto r =
      render_dot(script_.string(), "digraph {}\n", "svg", (dir_.path() / "x.svg").string());
  ::unsetenv("FAKE_DOT_STATUS");
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message.find("exited with status 3"), std::string::npos) << r.error().message;
  // The script fills its log before it exits with 3, so the path of the input file can still be
  // read from it.
  EXPECT_FALSE(fs::exists(log_lines().at(2)));

  // Here the program never starts, which must be told apart from one that ran and returned a bad
  // status.
  const auto missing = render_dot("trellune-no-such-layout-program", "digraph {}\n", "svg",
                                  (dir_.path() / "y.svg").string());
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().message.find("Failed to run"), std::string::npos);
}

// -------------------------------------------------------------------- export

std::unique_ptr<EGraph> engine(std::string_view program) {
  auto eg = std::make_unique<EGraph>();
  auto r = eg->parse_and_run_program(std::nullopt, program);
  // EXPECT and not ASSERT, because the fatal form returns without a value and does not compile in
  // a function that returns one.
  EXPECT_TRUE(r.has_value()) << r.error().message();
  return eg;
}

// "id op eclass [children] cost" per node, "s" appended when subsumed.
std::vector<std::string> summary(const SerializedEGraph& g) {
  std::vector<std::string> out;
  for (const auto& [id, n] : g.nodes)
    out.push_back(fmt::format("{} {} {} [{}] {}{}", id, n.op, n.eclass, fmt::join(n.children, ","),
                              n.cost, n.subsumed ? " s" : ""));
  return out;
}

std::vector<std::string> classes(const SerializedEGraph& g) {
  std::vector<std::string> out;
  for (const auto& [id, c] : g.class_data) out.push_back(id + ":" + c.type.value_or("-"));
  return out;
}

SerializedEGraph exported(EGraph& eg, ExportConfig config = {}) {
  auto m = serialize_egraph(eg, std::move(config));
  // Throws so that the helper can be used inside expressions; GoogleTest reports the exception as
  // a failure of the running test.
  if (!m) throw std::runtime_error(m.error().message);
  return std::move(*m);
}

TEST(Export, PrimitiveRowWritesOutputThenInputsThenRow) {
  auto eg = engine("(function f (i64) i64 :merge new) (set (f 1) 5) (set (f -1) 1)");
  const auto g = exported(*eg);
  // Row 0 writes its output 5, its input 1, then itself, in the class of its output. Row 1 has
  // output 1, which is already present and not repeated, so only -1 and the row follow. Ids show
  // values as unsigned 64-bit numbers, so -1 reads 18446744073709551615.
  EXPECT_EQ(summary(g), (std::vector<std::string>{
                            "primitive-i64-5 5 i64-5 [] 1",
                            "primitive-i64-1 1 i64-1 [] 1",
                            "function-0-f f i64-5 [primitive-i64-1] 1",
                            "primitive-i64-18446744073709551615 -1 i64-18446744073709551615 [] 1",
                            "function-1-f f i64-1 [primitive-i64-18446744073709551615] 1",
                        }));
  EXPECT_EQ(classes(g),
            (std::vector<std::string>{"i64-5:i64", "i64-1:i64", "i64-18446744073709551615:i64"}));
  EXPECT_TRUE(g.root_eclasses.empty());
}

TEST(Export, ClassRingsRotateOverEveryReference) {
  auto eg = engine(R"(
    (datatype T (A) (B) (C) (R T) (S T))
    (union (A) (B)) (union (A) (C))
    (R (A)) (S (A)))");
  const auto g = exported(*eg);
  // Rebuild rewrote the unioned rows, so look nodes up by their op.
  auto id_of = [&](std::string_view op) {
    // A linear search by operator. If none matches, the empty id makes the following at() throw,
    // so a missing node cannot pass unnoticed.
    for (const auto& [id, n] : g.nodes)
      if (n.op == op) return id;
    return std::string();
  };
  // A, B and C form one class, and a child must name one node of it. Each reference takes the next
  // node in turn, so R points to B and S to C instead of both pointing to the same one.
  EXPECT_EQ(g.nodes.at(id_of("R")).children, std::vector<NodeId>{id_of("B")});
  EXPECT_EQ(g.nodes.at(id_of("S")).children, std::vector<NodeId>{id_of("C")});
  const auto& a = g.nodes.at(id_of("A"));
  EXPECT_EQ(a.eclass, g.nodes.at(id_of("C")).eclass);
  EXPECT_EQ(a.eclass.substr(0, 2), "T-");
}

TEST(Export, CutOffClassesGetOneDummy) {
  auto eg = engine("(datatype T (P T T) (A)) (P (A) (A))");
  ExportConfig config;
  // Leaves room for P only, so the row of A is not exported and the class that P refers to has no
  // node.
  config.max_functions = 1;
  const auto g = exported(*eg, config);
  ASSERT_EQ(g.nodes.size(), 2u);
  const std::string dummy = g.nodes.at("function-0-P").children.at(0);
  EXPECT_TRUE(dummy.starts_with("dummy-T-")) << dummy;
  EXPECT_EQ(g.nodes.at("function-0-P").children, (std::vector<NodeId>{dummy, dummy}));
  const auto& d = g.nodes.at(dummy);
  EXPECT_EQ(d.op, "[...]");
  EXPECT_TRUE(std::isinf(d.cost));
  EXPECT_TRUE(d.children.empty());
  // Behind the six characters of "dummy-" comes the class id itself.
  EXPECT_EQ(d.eclass, dummy.substr(6));
}

TEST(Export, LimitsSkipStaleRowsAndEmptyFunctions) {
  auto eg = engine(R"(
    (function g (i64) i64 :merge new)
    (set (g 1) 2) (delete (g 1))
    (function f (i64) i64 :merge new)
    (set (f 1) 1) (set (f 1) 2) (set (f 2) 3) (set (f 3) 4)
    (function h (i64) i64 :merge new)
    (set (h 9) 9))");
  auto rows = [&](std::optional<std::uint64_t> fns, std::optional<std::uint64_t> calls) {
    ExportConfig c;
    c.max_functions = fns;
    c.max_calls_per_function = calls;
    std::vector<std::string> ids;
    for (const auto& [id, n] : exported(*eg, c).nodes)
      if (id.starts_with("function-")) ids.push_back(id);
    return ids;
  };
  using V = std::vector<std::string>;
  // The deleted row leaves g empty, so g does not use up the single function allowed. In f,
  // position 0 was replaced when (f 1) changed from 1 to 2, so it is skipped without counting, and
  // ids keep the row position.
  EXPECT_EQ(rows(1, 2), (V{"function-1-f", "function-2-f"}));
  EXPECT_EQ(rows(std::nullopt, 1), (V{"function-1-f", "function-0-h"}));
  EXPECT_EQ(rows(std::nullopt, std::nullopt),
            (V{"function-1-f", "function-2-f", "function-3-f", "function-0-h"}));
  // Zero is a real limit that lets nothing through, whereas nullopt means no limit. Either limit
  // alone is enough to empty the graph.
  EXPECT_TRUE(exported(*eg, ExportConfig{0, std::nullopt, {}}).nodes.empty());
  EXPECT_TRUE(exported(*eg, ExportConfig{std::nullopt, 0, {}}).nodes.empty());
}

TEST(Export, SubsumedGlobalsAndRoots) {
  auto eg = engine("(datatype T (A) (B T :cost 7)) (let x (B (A))) (subsume (B (A)))");
  ExportConfig config;
  auto& ti = eg->type_info();
  config.root_values.emplace_back(ti.sort(EngineSymbol::intern("i64")), Value::from_i64(-2));
  const auto g = exported(*eg, std::move(config));
  // The global x is hidden from the picture.
  EXPECT_EQ(g.nodes.size(), 2u);
  const auto& b = g.nodes.at("function-0-B");
  EXPECT_TRUE(b.subsumed);
  EXPECT_EQ(b.cost, 7.0);
  // The value -2 occurs in no row, yet its class is listed as a root: 2^64 - 2 in unsigned form.
  EXPECT_EQ(g.root_eclasses, std::vector<ClassId>{"i64-18446744073709551614"});

  auto empty = engine("");
  ExportConfig roots;
  roots.root_values.emplace_back(empty->type_info().sort(EngineSymbol::intern("i64")),
                                 Value::from_i64(5));
  const auto e = exported(*empty, std::move(roots));
  // Naming a root creates neither a node nor a class entry, so readers must expect roots that have
  // no match in the graph.
  EXPECT_TRUE(e.nodes.empty());
  EXPECT_TRUE(e.class_data.empty());
  EXPECT_EQ(e.root_eclasses, std::vector<ClassId>{"i64-5"});
}

TEST(Export, SortNamesWithDashCannotBeExported) {
  auto eg = engine("(datatype my-sort (Leaf))");
  // Without rows no id is built, so the dash in the sort name does no harm yet.
  ASSERT_TRUE(exported(*eg).nodes.empty());
  ASSERT_TRUE(eg->parse_and_run_program(std::nullopt, "(Leaf)").has_value());
  // One row is enough to need a class id, where the dash separates tag from value. The failure
  // comes back as an error value, not as an exception.
  const auto m = serialize_egraph(*eg, {});
  ASSERT_FALSE(m.has_value());
  EXPECT_EQ(m.error().message, "Tag cannot contain '-' when serializing");
}

TEST(Export, NodeIdsParseBack) {
  // The function name is the last field, so it may contain dashes: only the first two separate
  // anything.
  const ExportNode f = parse_node_id("function-12-map-get");
  ASSERT_TRUE(std::holds_alternative<ExportNode::Function>(f.node));
  EXPECT_EQ(std::get<ExportNode::Function>(f.node).position, 12u);
  EXPECT_EQ(std::get<ExportNode::Function>(f.node).name.str(), "map-get");
  const ExportNode s = parse_node_id("split-primitive-i64-7");
  const auto& inner = *std::get<ExportNode::Split>(s.node).inner;
  EXPECT_EQ(std::get<ExportNode::Primitive>(inner.node).value, Value(7));
  // Split prefixes may be nested, and the answer comes from the innermost node.
  EXPECT_TRUE(is_primitive_node_id("split-split-primitive-i64-7"));
  EXPECT_FALSE(is_primitive_node_id("dummy-T-3"));
  EXPECT_FALSE(is_primitive_node_id("function-0-f"));
  // A leading plus is accepted, and the largest 64-bit value still fits.
  EXPECT_EQ(parse_class_id("i64-+18446744073709551615"), Value(~0ull));
  // In order: an unknown kind, a position that is no number, no digits, a sign without digits, a
  // negative number, 2^64, which is one too large, and an id without a separator.
  for (const char* bad : {"widget-3", "function-x-f", "primitive-i64-", "primitive-i64-+",
                          "primitive-i64--1", "primitive-i64-18446744073709551616", "nodash"})
    EXPECT_THROW(parse_node_id(bad), EngineFault) << bad;

  auto eg = engine("");
  const SortHandle i64 = eg->type_info().sort(EngineSymbol::intern("i64"));
  EXPECT_EQ(make_node_id(*eg, &i64,
                         ExportNode{ExportNode::Split{std::make_shared<ExportNode>(
                             ExportNode{ExportNode::Primitive{Value(7)}})}}),
            "split-primitive-i64-7");
  // Whether a sort is passed has to fit the kind of node: a function node with a sort is a fault,
  // and so is a dummy node without one.
  EXPECT_THROW(
      make_node_id(*eg, &i64, ExportNode{ExportNode::Function{EngineSymbol::intern("f"), 0}}),
      EngineFault);
  EXPECT_THROW(make_node_id(*eg, nullptr, ExportNode{ExportNode::Dummy{Value(1)}}), EngineFault);
}

// The export feeds the writers; Graphviz lays it out and the JSON lists it.
TEST(Export, ExportedGraphRendersAndSplits) {
  auto eg = engine("(function f (i64) i64 :merge new) (set (f 1) 5) (datatype T (N i64)) (N 5)");
  SerializedEGraph g = exported(*eg);
  // Uses the exporter's own id test as the predicate, so it relies on the prefixes that the export
  // writes. The literal 5 is both the output of f and the argument of N, and only the f node
  // leaves its class.
  g.split_primitive_outputs(&is_primitive_node_id);
  EXPECT_EQ(g.nodes.at("function-0-f").eclass, "split-0-i64-5");
  EXPECT_EQ(g.nodes.at("primitive-i64-5").eclass, "i64-5");
  TempDir dir;
  const auto r = write_svg(g, (dir.path() / "g.svg").string());
  ASSERT_TRUE(r.has_value()) << r.error().message;
}

}  // namespace
