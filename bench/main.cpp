// SPDX-License-Identifier: GPL-2.0-or-later
// Runs every registered benchmark, then prints each case's cost per frame as
// a multiple of the plain copy of the same buffers measured in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "harness.h"

namespace bench {
void registerCopyBaseline();
}

namespace {

double multiplier(benchmark::TimeUnit unit) {
    switch (unit) {
        case benchmark::kSecond: return 1e9;
        case benchmark::kMillisecond: return 1e6;
        case benchmark::kMicrosecond: return 1e3;
        default: return 1.0;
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

    void printRatios() const {
        std::printf("\n%-44s %10s %10s\n", "case (fastest repetition)", "ns/frame", "x copy");
        for (const std::string& name : order_) {
            const size_t slash = name.find_last_of('/');
            if (slash == std::string::npos || name.rfind("copy/", 0) == 0) continue;
            const auto copy = best_.find("copy/" + name.substr(slash + 1));
            const double ns = best_.at(name);
            if (copy == best_.end())
                std::printf("%-44s %10.3f %10s\n", name.c_str(), ns, "-");
            else
                std::printf("%-44s %10.3f %10.2f\n", name.c_str(), ns, ns / copy->second);
        }
        for (const std::string& name : order_)
            if (name.rfind("copy/", 0) == 0) std::printf("%-44s %10.3f %10.2f\n", name.c_str(), best_.at(name), 1.0);

        // Each LV2 case beside the same case through the VST 2 library.
        bool header = false;
        for (const std::string& name : order_) {
            const size_t at = name.find("/lv2/");
            if (at == std::string::npos) continue;
            const auto vst = best_.find(name.substr(0, at) + name.substr(at + 4));
            if (vst == best_.end()) continue;
            if (!header) std::printf("\n%-44s %10s %10s\n", "LV2 case", "ns/frame", "x VST 2");
            header = true;
            std::printf("%-44s %10.3f %10.3f\n", name.c_str(), best_.at(name), best_.at(name) / vst->second);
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
