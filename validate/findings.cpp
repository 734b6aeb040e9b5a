// SPDX-License-Identifier: GPL-2.0-or-later
#include "findings.h"

namespace maruvane::validate {

namespace {

// Whether the call behind a finding is one no working host makes: a
// negative frame count, a sample rate that is no number. Such faults still
// fail the run, but come after those that users can meet.
bool hostNeverCalls(const Finding& f) {
    for (const char* mark : {"process(-", "processReplacing(-", "opt NaN", "opt inf", "opt -inf"})
        if (f.call.find(mark) != std::string::npos) return true;
    return false;
}

}  // namespace

int rank(const Finding& f) { return f.fault ? 0 : f.strictFails ? 1 : 2; }

const char* verdictText(const StepRun& run, bool strict) {
    if (run.outcome == Outcome::Skip) return "skipped";
    if (run.outcome == Outcome::Fail) return "FAIL";
    for (const Finding& f : run.findings)
        if (rank(f) == 1) return strict ? "FAIL" : "warn";
    return "pass";
}

bool failsRun(const Finding& finding, bool strict) {
    return finding.fault || (strict && finding.strictFails);
}

std::string findingLine(const Finding& f) {
    return f.message + (f.count > 1 ? format(" (and %d more like it)", f.count - 1) : "");
}

const Finding* firstToFix(const std::vector<StepRun>& runs) {
    for (int pass = 0; pass < 5; ++pass)
        for (const StepRun& run : runs)
            for (const Finding& f : run.findings) {
                const bool severe = f.fault && (f.check == "crash" || f.check == "hang" ||
                                                f.check == "sanitizer" || f.check == "exit");
                const bool real = !hostNeverCalls(f);
                if ((pass == 0 && severe && real) || (pass == 1 && f.fault && real) ||
                    (pass == 2 && severe) || (pass == 3 && f.fault) || (pass == 4 && rank(f) == 1))
                    return &f;
            }
    return nullptr;
}

}  // namespace maruvane::validate
