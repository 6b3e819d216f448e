#pragma once
// The engine's stand-alone program: runs program files on one engine, or an
// interactive loop over standard input, and writes each file's e-graph as
// DOT, SVG or JSON on request.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trellune/engine/egraph.hpp"

namespace trellune::cli {

inline constexpr std::string_view kVersion = "0.4.0_2026-09-02";

struct Args {
  std::optional<std::filesystem::path> fact_directory;
  bool naive = false;
  RunMode show = RunMode::Normal;
  std::string reserved_symbol = "__";
  std::vector<std::filesystem::path> inputs;
  bool to_json = false;
  bool to_dot = false;
  bool to_svg = false;
  bool serialize_split_primitive_outputs = false;
  std::uint64_t max_functions = 40;
  std::uint64_t max_calls_per_function = 40;
  std::uint64_t serialize_n_inline_leaves = 0;
  bool no_messages = false;
};

// "none" or "desugared-trellune", exactly; the reason otherwise.
std::expected<RunMode, std::string> parse_run_mode(std::string_view text);
// Decimal, an optional "+", within 64 bits.
std::optional<std::uint64_t> parse_unsigned(std::string_view text);

// Where the e-graph of `input` is written with extension `ext`: the input
// with its extension replaced, or with splitting on the stem plus "-split"
// with the extension appended (so a.b.x and a.c.x keep apart).
std::filesystem::path output_path(const std::filesystem::path& input, bool split,
                                  std::string_view ext);

// True when the text reads as whole S-expressions to its end.
bool is_complete_input(std::string_view text);

// An input or output failure of the interactive loop.
struct IoFailure {
  std::string message;
};

// Runs one text; engine errors are logged, only output failures returned.
std::expected<void, IoFailure> run_repl_text(EGraph& egraph, std::string_view text);
// Reads standard input line by line until its end.
std::expected<void, IoFailure> repl(EGraph& egraph);

// Parses the command line and runs; the process's exit status.
int main(EGraph egraph, int argc, char** argv);

}  // namespace trellune::cli
