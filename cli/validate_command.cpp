// SPDX-License-Identifier: GPL-2.0-or-later
// `maruvane validate`: the command line read into the validator's options;
// the validator itself is in validate/.
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "command_support.h"
#include "validate.h"

namespace maruvane {

namespace {

// Reads PLUGIN [--seed N] [--strictness 1..10] [--seconds S] [--strict]
// [--editor] [--step NAME]... [--hang-time S] [--report FILE] [--replay FILE]; throws
// std::invalid_argument with a one-line message when they are not valid.
ValidateOptions parseValidateOptions(const std::vector<std::string>& args) {
    ValidateOptions options;
    options.arguments = args;
    bool havePlugin = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--seed" || arg == "--strictness" || arg == "--seconds" ||
            arg == "--hang-time") {
            if (i + 1 >= args.size()) throw std::invalid_argument(arg + " needs a number");
            const std::string& text = args[++i];
            char* end = nullptr;
            errno = 0;
            if (arg == "--seed") {
                const unsigned long long seed = std::strtoull(text.c_str(), &end, 10);
                if (text.empty() || text[0] == '-' || errno || !end || *end)
                    throw std::invalid_argument("--seed: '" + text +
                                                "' is not a whole number of 0 or more");
                options.seed = seed;
            } else if (arg == "--strictness") {
                const long level = std::strtol(text.c_str(), &end, 10);
                if (text.empty() || errno || !end || *end || level < 1 || level > 10)
                    throw std::invalid_argument("--strictness: '" + text +
                                                "' is not a whole number from 1 to 10");
                options.strictness = static_cast<int>(level);
            } else {
                const double seconds = std::strtod(text.c_str(), &end);
                if (text.empty() || errno || !end || *end || !(seconds > 0.0 && seconds <= 3600.0))
                    throw std::invalid_argument(arg + ": '" + text +
                                                "' is not a number of seconds from 0 to 3600");
                (arg == "--seconds" ? options.seconds : options.hangTime) = seconds;
            }
        } else if (arg == "--step" || arg == "--report" || arg == "--replay") {
            if (i + 1 >= args.size() || args[i + 1].empty())
                throw std::invalid_argument(
                    arg + (arg == "--step" ? " needs a step (" + validateStepKeys() + ")"
                                           : " needs a file"));
            const std::string& value = args[++i];
            if (arg == "--step") {
                const char* key = validateStepKey(value);
                if (!key)
                    throw std::invalid_argument("--step: no step '" + value +
                                                "' (the steps: " + validateStepKeys() + ")");
                options.steps.push_back(key);
            } else {
                (arg == "--report" ? options.report : options.replay) = value;
            }
        } else if (arg == "--strict") {
            options.strict = true;
        } else if (arg == "--editor") {
            options.editor = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw std::invalid_argument("validate: unknown option '" + arg + "'");
        } else if (havePlugin) {
            throw std::invalid_argument("validate takes one plug-in (a second one was '" + arg +
                                        "')");
        } else {
            options.plugin = arg;
            havePlugin = true;
        }
    }
    if (!havePlugin) throw std::invalid_argument("validate needs PLUGIN");
    if (!options.replay.empty() && !options.steps.empty())
        throw std::invalid_argument(
            "--replay runs the steps of the report's faults; leave out --step");
    return options;
}

}  // namespace

int commandValidate(const std::vector<std::string>& args) {
    ValidateOptions options = parseValidateOptions(args);
    options.plugin = checkedPlugin(options.plugin);
    return runValidation(options);
}

}  // namespace maruvane
