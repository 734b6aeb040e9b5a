// SPDX-License-Identifier: GPL-2.0-or-later
// Runs every registered benchmark, then prints each case's cost per frame as
// a multiple of the plain copy of the same buffers measured in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "harness.h"
#include "kernels.h"

namespace bench {
void registerCopyBaseline();
}

namespace {

double multiplier(benchmark::TimeUnit unit) {
    switch (unit) {
        case benchmark::kSecond:
            return 1e9;
        case benchmark::kMillisecond:
            return 1e6;
        case benchmark::kMicrosecond:
            return 1e3;
        default:
            return 1.0;
    }
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            const std::string name = run.benchmark_name();
            const size_t slash = name.find_last_of('/');
            if (slash == std::string::npos) continue;
            const double block = std::atof(name.c_str() + slash + 1);
            if (!(block > 0)) continue;
            // CPU time: the machine may be shared, and preemption is not the plug-in's cost.
            const double ns = run.GetAdjustedCPUTime() * multiplier(run.time_unit) / block;
            auto found = best_.find(name);
            if (found == best_.end()) {
                order_.push_back(name);
                best_[name] = ns;
            } else {
                found->second = std::min(found->second, ns);  // fastest repetition
            }
        }
    }

    // The cost of `name` as a multiple of `base` measured at the same block
    // size, or a dash when there is no such base in this run.
    std::string ratio(const std::string& name, const std::string& base) const {
        const size_t slash = name.find_last_of('/');
        const auto found = best_.find(base + name.substr(slash));
        if (found == best_.end()) return "-";
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", best_.at(name) / found->second);
        return text;
    }

    // The floor named for a case "<plugin>/<case>[/lv2|/clap|/vst3]/<block>", if any.
    static std::string floorOf(const std::string& name) {
        std::string key = name.substr(0, name.find_last_of('/'));
        for (const std::string format : {"/lv2", "/clap", "/vst3"}) {
            const size_t at = key.rfind(format);
            if (at != std::string::npos && at + format.size() == key.size()) key.erase(at);
        }
        const auto found = bench::floorOfCase().find(key);
        return found == bench::floorOfCase().end() ? std::string() : found->second;
    }

    void printRatios() const {
        // Every plug-in and floor runs the kernels' variant for this processor.
        std::printf("\nkernels and floors ran the %s variant\n", kernels::isaName(kernels::best()));
        std::printf("\n%-44s %10s %10s %10s\n", "case (fastest repetition)", "ns/frame", "x copy",
                    "x floor");
        for (const std::string& name : order_) {
            const size_t slash = name.find_last_of('/');
            if (slash == std::string::npos || name.rfind("copy/", 0) == 0) continue;
            const std::string floor = floorOf(name);
            std::printf("%-44s %10.3f %10s %10s\n", name.c_str(), best_.at(name),
                        ratio(name, "copy").c_str(),
                        floor.empty() ? "-" : ratio(name, floor).c_str());
        }
        for (const std::string& name : order_)
            if (name.rfind("copy/", 0) == 0)
                std::printf("%-44s %10.3f %10.2f %10s\n", name.c_str(), best_.at(name), 1.0, "-");

        // Each LV2, CLAP and VST 3 case beside the same case through the VST 2 library.
        for (const std::string format : {"lv2", "clap", "vst3"}) {
            bool header = false;
            const std::string part = "/" + format + "/";
            for (const std::string& name : order_) {
                const size_t at = name.find(part);
                if (at == std::string::npos) continue;
                const auto vst = best_.find(name.substr(0, at) + name.substr(at + part.size() - 1));
                if (vst == best_.end()) continue;
                if (!header)
                    std::printf("\n%-44s %10s %10s\n",
                                format == "lv2"    ? "LV2 case"
                                : format == "clap" ? "CLAP case"
                                                   : "VST 3 case",
                                "ns/frame", "x VST 2");
                header = true;
                std::printf("%-44s %10.3f %10.3f\n", name.c_str(), best_.at(name),
                            best_.at(name) / vst->second);
            }
        }
    }

private:
    std::vector<std::string> order_;
    std::map<std::string, double> best_;
};

}  // namespace

int main(int argc, char** argv) {
    bench::registerCopyBaseline();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
