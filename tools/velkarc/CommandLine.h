// Options and operands of one subcommand's command line.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velkarc {

// Constant data, so that the tables of options cost nothing at start.
struct OptionSpec
{
    std::string_view longName;  // "--to"
    std::string_view shortName; // "-l", or empty
    std::string_view valueName; // empty for a flag; "FOLDER" for an option with a value
    std::string_view help;
};

struct Arguments
{
    std::vector<std::string> operands;
    std::map<std::string, std::string> options; // by long name; flags map to ""

    bool has(const std::string& longName) const { return options.count(longName) != 0; }
    // The option's value, or null when it was not given.
    const std::string* value(const std::string& longName) const;
};

// Splits `args` into options of `specs` (anywhere before "--", as `--name`,
// `-n`, `--name VALUE` or `--name=VALUE`) and operands. A UsageError names an
// unknown option or a missing value.
Arguments parseArguments(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs);

} // namespace velkarc
