// Entry point of the trellune program: a fresh engine, handed to the command
// line before it has drawn any fresh name.
#include "trellune/cli/cli.hpp"

int main(int argc, char** argv) { return trellune::cli::main(trellune::EGraph(), argc, argv); }
