/*
 * Turns a command line into one engine run. main sets up logging, parses the options into Args,
 * copies the settings onto the engine and then runs the named files or, with none named, the
 * interactive loop. Each file is checked for an output clash, read, run, printed and, on request,
 * exported; the loop gathers lines until they read as whole S-expressions and runs those. The same
 * engine serves the whole run, so what one text leaves in it is there for the next. Program output
 * goes to standard output, log records to standard error.
 */
#include "trellune/cli/cli.hpp"

#include <fmt/format.h>
#include <spdlog/cfg/env.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <system_error>

#include "trellune/ast/sexp.hpp"
#include "trellune/ast/span.hpp"
#include "trellune/extract/extract.hpp"
#include "trellune/serialize/export.hpp"
#include "trellune/serialize/model.hpp"
#include "trellune/util/log.hpp"

namespace trellune::cli {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBin = "trellune::cli::bin";
constexpr std::string_view kRepl = "trellune::cli";

// ------------------------------------------------------------------ logging

// The level name padded to five characters.
class LevelFlag final : public spdlog::custom_flag_formatter {
 public:
  // The level's number is the table index, so the names must follow spdlog's order: trace 0, debug
  // 1, info 2, warn 3, err 4, critical 5, off 6. Critical shares the text of err.
  void format(const spdlog::details::log_msg& msg, const std::tm&,
              spdlog::memory_buf_t& dest) override {
    static constexpr std::string_view kNames[] = {"TRACE", "DEBUG", "INFO ", "WARN ",
                                                  "ERROR", "ERROR", "OFF  "};
    const auto name = kNames[static_cast<int>(msg.level)];
    dest.append(name.data(), name.data() + name.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override {
    return std::make_unique<LevelFlag>();
  }
};

spdlog::level::level_enum to_spdlog(log::Level l) {
  switch (l) {
    case log::Level::Trace:
      return spdlog::level::trace;
    case log::Level::Debug:
      return spdlog::level::debug;
    case log::Level::Info:
      return spdlog::level::info;
    case log::Level::Warn:
      return spdlog::level::warn;
    case log::Level::Error:
      return spdlog::level::err;
    case log::Level::Off:
      return spdlog::level::off;
  }
  return spdlog::level::info;
}

// One spdlog logger per target, all on one standard-error sink, so that the
// environment's filter (SPDLOG_LEVEL, for example "warn,trellune::gj=debug")
// can pick targets.
void install_logger() {
  auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(spdlog::color_mode::automatic);
  spdlog::set_default_logger(std::make_shared<spdlog::logger>("", sink));
  // The registry hands this formatter to every logger made from now on.
  auto formatter = std::make_unique<spdlog::pattern_formatter>();
  // The flag must be added before the pattern is set, because setting the pattern binds '*' to its
  // handler. An info record with the text x comes out as [INFO ] x, with the level name coloured
  // where the sink allows it.
  formatter->add_flag<LevelFlag>('*').set_pattern("[%^%*%$] %v");
  spdlog::set_formatter(std::move(formatter));
  spdlog::set_level(spdlog::level::info);
  spdlog::cfg::load_env_levels();
  // Records are formatted only when some target may want them.
  log::set_max_level(std::getenv("SPDLOG_LEVEL") != nullptr ? log::Level::Trace : log::Level::Info);
  log::set_log_sink(
      [sink](log::Level level, std::string_view target, std::string_view message) {
        auto logger = spdlog::get(std::string(target));
        if (!logger) {
          logger = std::make_shared<spdlog::logger>(std::string(target), sink);
          spdlog::initialize_logger(logger);
        }
        // The message goes in as an argument, not as the format string, so braces inside it are
        // printed as they stand.
        logger->log(to_spdlog(level), "{}", message);
      },
      [] { spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); }); });
}

template <class... A>
void error(std::string_view target, fmt::format_string<A...> f, A&&... args) {
  log::write(log::Level::Error, target, f, std::forward<A>(args)...);
}

// ---------------------------------------------------------------- utilities

bool valid_utf8(std::string_view s) {
  // Each round takes one whole sequence: the lead byte gives the length and the top bits, and
  // every further byte adds six. For C3 A9 the lead leaves 3, and 3 << 6 | 0x29 is 0xE9.
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Smallest code point each length may carry, indexed by length; entries 0 and 1 are padding.
    // C0 80 decodes to 0, below 0x80, and is refused as overlong. Surrogates and values past
    // 0x10FFFF are refused as well.
    static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

// Gives the bytes unchanged, with no line-break translation. A file that cannot be opened, a
// failed read and invalid UTF-8 all come back as nullopt, so the caller has one message for the
// three.
std::optional<std::string> read_text_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || !valid_utf8(text)) return std::nullopt;
  return text;
}

// Writes the texts, each followed by a line break.
std::expected<void, IoFailure> print_outputs(const Outputs& outputs) {
  for (const std::string& text : outputs) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fputc('\n', stdout) == EOF)
      return std::unexpected(
          IoFailure{fmt::format("Failed to write output: {}", std::strerror(errno))});
  }
  // Buffered bytes may fail only when they are really written, so the flush is checked too. It
  // also makes REPL answers appear after each run even when standard output is a pipe.
  if (std::fflush(stdout) != 0)
    return std::unexpected(
        IoFailure{fmt::format("Failed to write output: {}", std::strerror(errno))});
  return {};
}

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec)) return true;
  return fs::weakly_canonical(fs::absolute(a, ec), ec) ==
         fs::weakly_canonical(fs::absolute(b, ec), ec);
}

// One export format. The member pointer reads the option that asks for it and also serves as the
// format's identity in write_outputs.
struct Output {
  bool Args::*flag;
  const char* ext;
  const char* what;
};
// check_outputs and write_outputs walk the same table, so a format added here is covered by the
// overwrite check; write_outputs also needs a branch for it, as its last branch writes JSON.
constexpr Output kOutputs[] = {
    {&Args::to_dot, "dot", "DOT"},
    {&Args::to_svg, "svg", "SVG"},
    {&Args::to_json, "json", "JSON"},
};

std::expected<serialize::SerializedEGraph, std::string> export_model(EGraph& egraph,
                                                                     const Args& args,
                                                                     bool limited) {
  serialize::ExportConfig config;
  if (limited) {
    config.max_functions = args.max_functions;
    config.max_calls_per_function = args.max_calls_per_function;
  }
  auto model = serialize::serialize_egraph(egraph, std::move(config));
  if (!model) return std::unexpected(model.error().message);
  if (args.serialize_split_primitive_outputs)
    model->split_primitive_outputs(&serialize::is_primitive_node_id);
  for (std::uint64_t i = 0; i < args.serialize_n_inline_leaves; ++i) model->inline_leaves();
  return std::move(*model);
}

// Writes the requested files of one input; the first failure's text.
std::expected<void, std::string> write_outputs(EGraph& egraph, const Args& args,
                                               const fs::path& input) {
  // DOT and SVG draw at most the configured functions and calls; the JSON
  // document holds everything.
  std::optional<serialize::SerializedEGraph> drawn;
  std::optional<serialize::SerializedEGraph> full;
  for (const Output& o : kOutputs) {
    if (!(args.*o.flag)) continue;
    const bool limited = o.flag != &Args::to_json;
    // Models are built on first need and kept: with all three formats asked for, DOT fills drawn,
    // SVG reuses it and JSON fills full, so the e-graph is exported twice, not three times.
    auto& slot = limited ? drawn : full;
    if (!slot) {
      auto m = export_model(egraph, args, limited);
      if (!m) return std::unexpected(m.error());
      slot = std::move(*m);
    }
    const std::string path =
        output_path(input, args.serialize_split_primitive_outputs, o.ext).string();
    std::expected<void, serialize::WriteError> r;
    if (o.flag == &Args::to_dot) {
      r = serialize::write_dot(*slot, path);
    } else if (o.flag == &Args::to_svg) {
      r = serialize::write_svg(*slot, path);
    } else {
      r = serialize::write_json(*slot, path);
    }
    if (!r) return std::unexpected(r.error().message);
  }
  return {};
}

// Refuses an output file that would overwrite the input program.
std::expected<void, std::string> check_outputs(const Args& args, const fs::path& input) {
  // With --to-dot, the input a.dot maps to a.dot itself and is refused; with splitting on it maps
  // to a-split.dot instead.
  for (const Output& o : kOutputs) {
    if (!(args.*o.flag)) continue;
    const fs::path out = output_path(input, args.serialize_split_primitive_outputs, o.ext);
    if (same_file(out, input))
      return std::unexpected(fmt::format("Refusing to write the {} output over the input file {}",
                                         o.what, input.string()));
  }
  return {};
}

// Runs the inputs in command-line order and stops at the first failure with status 1, leaving
// later inputs unrun. The outputs of earlier inputs have been printed and exported by then.
int run_files(EGraph& egraph, const Args& args) {
  for (const fs::path& input : args.inputs) {
    if (auto ok = check_outputs(args, input); !ok) {
      error(kBin, "{}", ok.error());
      return 1;
    }
    const auto text = read_text_file(input);
    if (!text) {
      error(kBin, "Failed to read file {}", input.string());
      return 1;
    }
    auto outputs = egraph.parse_and_run_program(input.string(), *text);
    if (!outputs) {
      error(kBin, "{}", outputs.error().message());
      return 1;
    }
    if (auto w = print_outputs(*outputs); !w) {
      error(kBin, "{}", w.error().message);
      return 1;
    }
    if (args.to_json || args.to_dot || args.to_svg) {
      if (auto w = write_outputs(egraph, args, input); !w) {
        error(kBin, "{}", w.error());
        return 1;
      }
    }
  }
  return 0;
}

// --------------------------------------------------------------- arguments

CLI::Option* add_unsigned(CLI::App& app, const char* name, const char* value_name,
                          std::uint64_t& target, const char* help) {
  // The validator below runs before the callback, so the callback can dereference the result
  // without a test. target is captured by reference and must outlive the parse; its value at this
  // point becomes the default shown in the help.
  return app
      .add_option_function<std::string>(
          name, [&target](const std::string& text) { target = *parse_unsigned(text); }, help)
      ->type_name(value_name)
      ->default_str(std::to_string(target))
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            return parse_unsigned(text) ? std::string() : "invalid unsigned integer: " + text;
          },
          "", "UNSIGNED"));
}

}  // namespace

std::expected<RunMode, std::string> parse_run_mode(std::string_view text) {
  if (text == "none") return RunMode::Normal;
  if (text == "desugared-trellune") return RunMode::ShowDesugared;
  return std::unexpected("Unknown run mode: " + std::string(text));
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests v * 10 + d against the limit without computing it. With v at 1844674407370955161 a
    // further 5 passes and gives UINT64_MAX, while a 6 lowers the bound to 1844674407370955160 and
    // is refused.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

fs::path output_path(const fs::path& input, bool split, std::string_view ext) {
  if (!split) return fs::path(input).replace_extension(ext);
  // The extension is appended by hand because replace_extension would take .b-split in a.b-split
  // for an extension and cut it. Input d/a.b.x with ext dot gives d/a.b-split.dot here, and
  // d/a.b.dot without splitting.
  fs::path base = input.parent_path() / (input.stem().string() + "-split");
  return base += "." + std::string(ext);
}

bool is_complete_input(std::string_view text) {
  return read_all_sexps(SourceFile::make(std::nullopt, text)).has_value();
}

std::expected<void, IoFailure> run_repl_text(EGraph& egraph, std::string_view text) {
  auto outputs = egraph.parse_and_run_program(std::nullopt, text);
  if (!outputs) {
    error(kRepl, "{}", outputs.error().message());
    // Reported as success so that the loop goes on after a faulty program; such an error therefore
    // does not change the exit status.
    return {};
  }
  return print_outputs(*outputs);
}

// Works with two buffers: pending holds raw bytes until a line break arrives, buffer holds whole
// lines until they form complete input. With (a on one line and b) on the next, nothing runs until
// the second line is in.
std::expected<void, IoFailure> repl(EGraph& egraph) {
  std::string buffer;
  std::string pending;  // bytes read past the last line break
  char chunk[8192];
  auto take_line = [&](std::string line) -> std::expected<void, IoFailure> {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Checked on whole lines, not on chunks, since a read may end in the middle of a multi-byte
    // character.
    if (!valid_utf8(line)) return std::unexpected(IoFailure{"stream did not contain valid UTF-8"});
    buffer += line;
    buffer += '\n';
    if (!is_complete_input(buffer)) return {};
    auto r = run_repl_text(egraph, buffer);
    buffer.clear();
    return r;
  };
  for (;;) {
    // read returns as soon as some bytes are there, so a typed line is handled without waiting for
    // the chunk to fill.
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(
          IoFailure{fmt::format("Failed to read input: {}", std::strerror(errno))});
    }
    if (n == 0) break;
    pending.append(chunk, static_cast<std::size_t>(n));
    std::size_t from = 0;
    // Hands over every finished line and keeps the rest. For the bytes ab, a line break and cd, it
    // takes ab, moves from to 3, and the erase leaves cd for the next read.
    for (std::size_t at; (at = pending.find('\n', from)) != std::string::npos; from = at + 1)
      if (auto r = take_line(pending.substr(from, at - from)); !r) return r;
    pending.erase(0, from);
  }
  if (!pending.empty())
    if (auto r = take_line(std::move(pending)); !r) return r;
  // Text that never read as whole is run all the same, so that the engine's error for it gets
  // logged.
  if (!buffer.empty()) return run_repl_text(egraph, buffer);
  return {};
}

int main(EGraph egraph, int argc, char** argv) {
  install_logger();

  Args args;
  CLI::App app(
      "trellune runs programs of its rule language: it builds e-graphs, rewrites them to "
      "saturation under its rules and queries, and extracts their cheapest terms.",
      "trellune");
  app.set_version_flag("--version", std::string(kVersion));
  app.add_option_function<std::string>(
         "-F,--fact-directory", [&](const std::string& d) { args.fact_directory = d; },
         "Directory for files when using `input` and `output` commands")
      ->type_name("FACT_DIRECTORY");
  app.add_flag("--naive", args.naive, "Turns off the seminaive optimization");
  app.add_option_function<std::string>(
         "--show", [&](const std::string& s) { args.show = *parse_run_mode(s); },
         "Prints extra information, which can be useful for debugging")
      ->type_name("SHOW")
      ->default_str("none")
      ->check(CLI::Validator(
          [](std::string& s) -> std::string {
            auto m = parse_run_mode(s);
            return m ? std::string() : m.error();
          },
          "", "RUN_MODE"));
  app.add_option("--reserved-symbol", args.reserved_symbol,
                 "Changes the prefix of the generated symbols")
      ->type_name("RESERVED_SYMBOL")
      ->capture_default_str();
  app.add_option("INPUTS", args.inputs, "The file names for the trellune files to run")
      ->type_name("INPUTS");
  app.add_flag("--to-json", args.to_json, "Serializes the egraph for each trellune file as JSON");
  app.add_flag("--to-dot", args.to_dot,
               "Serializes the egraph for each trellune file as a dot file");
  app.add_flag("--to-svg", args.to_svg, "Serializes the egraph for each trellune file as an SVG");
  app.add_flag("--serialize-split-primitive-outputs", args.serialize_split_primitive_outputs,
               "Splits the serialized egraph into primitives and non-primitives");
  add_unsigned(app, "--max-functions", "MAX_FUNCTIONS", args.max_functions,
               "Maximum number of function nodes to render in dot/svg output");
  add_unsigned(app, "--max-calls-per-function", "MAX_CALLS_PER_FUNCTION",
               args.max_calls_per_function,
               "Maximum number of calls per function to render in dot/svg output");
  add_unsigned(app, "--serialize-n-inline-leaves", "SERIALIZE_N_INLINE_LEAVES",
               args.serialize_n_inline_leaves, "Number of times to inline leaves");
  app.add_flag("--no-messages", args.no_messages, "Prevents trellune from printing messages");

  // The help and version exceptions derive from ParseError, so their handlers must stand before
  // it; app.exit prints the text and returns 0 for them.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // Prints the message, but its own code is dropped: a usage error ends with 2, which keeps it
    // apart from 1 for a failed run.
    app.exit(e);
    return 2;
  }

  egraph.set_reserved_symbol(args.reserved_symbol);
  egraph.set_fact_directory(args.fact_directory);
  egraph.set_seminaive(!args.naive);
  egraph.set_run_mode(args.show);
  if (args.no_messages) egraph.disable_messages();

  int status = 0;
  // An allocation that fails anywhere ends the run as a failure, not an abort.
  try {
    if (args.inputs.empty()) {
      log::info(kBin, "Welcome to Trellune REPL! (build: {})", kVersion);
      if (auto r = repl(egraph); !r) {
        error(kBin, "{}", r.error().message);
        status = 1;
      }
    } else {
      status = run_files(egraph, args);
    }
  } catch (const std::bad_alloc&) {
    error(kBin, "Out of memory");
    status = 1;
  }
  // Reached after failures as well, so the last error record is flushed before the process ends.
  log::flush();
  return status;
}

}  // namespace trellune::cli
