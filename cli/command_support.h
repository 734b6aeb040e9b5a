// SPDX-License-Identifier: GPL-2.0-or-later
// What the commands share: the one-line failure, finding and loading a
// plug-in named on the command line, and feeding it interleaved audio.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "loader.h"
#include "settings.h"

namespace maruvane {

// Every failure ends up as one line on stderr and exit status 1.
struct Failure {
    std::string message;
};

bool fileExists(const std::string& path);

// The path of the plug-in named by argument (a path, or the name of a built
// plug-in), probed in a child process: a library that crashes, hangs or is
// no plug-in is refused with one line before it is loaded into this process.
std::string checkedPlugin(const std::string& argument);
// Loads a checked plug-in into this process.
LoadedPlugin loadChecked(const std::string& path);

// Runs the host's sequence over interleaved audio: in frames x fileChannels
// (each plug-in input takes a file channel, a mono file feeds them all),
// out frames x outputs.
class BlockRunner {
public:
    BlockRunner(const Plugin& plugin, int fileChannels, int32_t block);
    void run(const float* in, float* out, int32_t frames);

private:
    const Plugin& plugin_;
    int fileChannels_;
    std::vector<std::vector<float>> inputs_, outputs_;
    std::vector<float*> inputPointers_, outputPointers_;
};

int commandRender(const std::vector<std::string>& args);
int commandValidate(const std::vector<std::string>& args);

}  // namespace maruvane
