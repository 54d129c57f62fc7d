// What the tool does first: sets up its standard streams and gives its
// command-line arguments.
#pragma once

#include <string>
#include <vector>

namespace velkarc {

// The arguments after the program's name, as UTF-8. On Windows they come
// from the wide command line (the narrow argv holds the ANSI code page's
// version of them), the console is switched to UTF-8 output and standard
// output to binary, so that part bytes pass through unchanged.
// Standard input is binary too, for an archive read from it.
std::vector<std::string> startProcess(int argc, char** argv);

// Whether standard error is a terminal, on which progress may be shown.
bool standardErrorIsTerminal();

} // namespace velkarc
