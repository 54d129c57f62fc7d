/*
 * Walks the argument list once, left to right, and sorts each word into operands or options,
 * looking names up in the subcommand's option table. Whichever spelling the user typed, an option
 * is stored under its long name, so code that later asks Arguments needs only that one key. An
 * unknown option, a missing value or a value given to a flag ends parsing with a UsageError and no
 * partial result.
 */
#include "tools/velkarc/CommandLine.h"

#include "tools/velkarc/ToolError.h"

namespace velkarc {

namespace {

const OptionSpec* findOption(const std::vector<OptionSpec>& specs, const std::string& name)
{
    for (const OptionSpec& spec : specs) {
        if (name == spec.longName || (!spec.shortName.empty() && name == spec.shortName))
            return &spec;
    }
    return nullptr;
}

} // namespace

// A flag that was given yields a pointer to an empty string, so test for null, not emptiness. The
// pointer leads into this object's map and must not outlive it.
const std::string* Arguments::value(const std::string& longName) const
{
    const auto found = options.find(longName);
    return found == options.end() ? nullptr : &found->second;
}

Arguments parseArguments(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs)
{
    Arguments result;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" is an operand, as is every word after "--", a second "--" included.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            result.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = arg;
        std::string value;
        bool inlineValue = false;
        if (!arg.starts_with("--") && arg.size() > 2) {
            // Short options given together, as in "-lr": each letter is an
            // option of its own; one that takes a value takes the rest of
            // the word, or the next argument when it is the last letter.
            name = arg.substr(0, 2);
            const OptionSpec* first = findOption(specs, name);
            if (first && !first->valueName.empty()) {
                value = arg.substr(2);
                inlineValue = true;
            } else {
                std::vector<std::string> split;
                for (std::size_t letter = 1; letter < arg.size(); ++letter)
                    split.push_back(std::string("-") + arg[letter]);
                for (const std::string& one : split) {
                    const OptionSpec* spec = findOption(specs, one);
                    if (!spec)
                        throw UsageError("unknown option '" + one + "' in '" + arg + "'");
                    // Compares addresses, not text, so a letter given twice is still told apart by
                    // position.
                    if (!spec->valueName.empty() && &one != &split.back())
                        throw UsageError("option '" + one + "' takes a value and must end '" + arg + "'");
                }
                for (std::size_t letter = 0; letter + 1 < split.size(); ++letter)
                    result.options[std::string(findOption(specs, split[letter])->longName)] = std::string();
                // The last letter goes on to the common path below, where it may take the next
                // argument.
                name = split.back();
            }
        } else if (arg.starts_with("--")) {
            const std::size_t equals = arg.find('=');
            // The first '=' splits, so "--to=a=b" gives "--to" the value "a=b".
            if (equals != std::string::npos) {
                name = arg.substr(0, equals);
                value = arg.substr(equals + 1);
                inlineValue = true;
            }
        }
        const OptionSpec* spec = findOption(specs, name);
        if (!spec)
            throw UsageError("unknown option '" + arg + "'");
        if (spec->valueName.empty()) {
            if (inlineValue)
                throw UsageError("option '" + name + "' takes no value");
        } else if (!inlineValue) {
            if (i + 1 == args.size())
                throw UsageError("option '" + name + "' needs a " + std::string(spec->valueName));
            // Takes the next word whatever it looks like, "--" included.
            value = args[++i];
        }
        // A repeated option overwrites: the last value counts.
        result.options[std::string(spec->longName)] = value;
    }
    return result;
}

} // namespace velkarc
