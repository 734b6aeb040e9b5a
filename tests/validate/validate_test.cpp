// SPDX-License-Identifier: GPL-2.0-or-later
// The validator itself, run as users run it: plug-ins broken on purpose are
// caught by the step that owns the fault, with a line that names it; a sound
// plug-in passes; bad arguments get one line on stderr.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json.h"
#include "testing.h"

namespace {

struct Outcome {
    int status;
    std::string out, err;
};

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Outcome validate(const std::string& args, const std::string& environment = "") {
    char pattern[] = "/tmp/maruvane-validate-XXXXXX";
    const int fd = mkstemp(pattern);
    EXPECT_GE(fd, 0);
    close(fd);
    const std::string out = pattern, err = out + ".err";
    const std::string command =
        environment + " " + MARUVANE_CLI + " validate " + args + " >" + out + " 2>" + err;
    const int raw = std::system(command.c_str());
    Outcome run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
    std::remove(out.c_str());
    std::remove(err.c_str());
    return run;
}

// The line of step `number` ("[number/7] ...").
std::string stepLine(const std::string& out, int number) {
    const std::string tag = "[" + std::to_string(number) + "/7] ";
    const size_t at = out.find(tag);
    if (at == std::string::npos) return {};
    return out.substr(at, out.find('\n', at) - at);
}

const std::string kQuick = " --strictness 1 --seconds 0.2";

TEST(Validate, EachBrokenPluginIsCaughtByItsStep) {
    const struct {
        const char* library;
        int step;
        const char* name;
        std::vector<std::string> mentions;
        std::vector<int> failing;  // every step that must fail (texts are read in several)
    } cases[] = {
        {broken_alloc, 5, "real time", {"allocation", "during processReplacing("}, {5}},
        {broken_text,
         2,
         "texts",
         {"name of parameter 0", "effGetParamName (8)", "wrote past the end of its 64-byte buffer"},
         {2, 3, 5, 6}},
        {broken_opcode, 3, "opcodes", {"dispatcher(opcode 77, index ", "value "}, {3}},
    };
    for (const auto& c : cases) {
        const Outcome run = validate(std::string(c.library) + kQuick);
        EXPECT_EQ(run.status, 1) << c.library << "\n" << run.out << run.err;
        const std::string line = stepLine(run.out, c.step);
        EXPECT_EQ(line.find("[" + std::to_string(c.step) + "/7] " + c.name + ": FAIL: "), 0u)
            << line << "\n"
            << run.out;
        for (const std::string& mention : c.mentions)
            EXPECT_NE(line.find(mention), std::string::npos) << mention << " missing in: " << line;
        for (int step = 1; step <= 7; ++step) {
            const bool fails =
                std::find(c.failing.begin(), c.failing.end(), step) != c.failing.end();
            EXPECT_EQ(stepLine(run.out, step).find(": FAIL: ") != std::string::npos, fails)
                << c.library << " step " << step << "\n"
                << run.out;
        }
        EXPECT_NE(run.out.find("the plug-in FAILS validation"), std::string::npos) << run.out;
    }
    // The crash is reported as one, with the call that caused it.
    const Outcome crash = validate(std::string(broken_opcode) + kQuick);
    const std::string line = stepLine(crash.out, 3);
    EXPECT_TRUE(line.find("crashed (SIGSEGV") != std::string::npos ||
                line.find("ended with exit status") != std::string::npos)
        << line;
    EXPECT_NE(line.find("during dispatcher(opcode 77"), std::string::npos) << line;
}

// One plug-in for each fault a step looks for, each sound in every other
// way: the step that owns the fault fails with a line that says what it
// found, exactly the steps that meet the fault fail (the real-time and
// threads steps check every buffer they pass too), and the summary sends
// the user to the first of them.
struct StepFault {
    const char* fault;
    const char* library;
    int step;
    std::vector<std::string> mentions;
    std::vector<int> failing;
};

void PrintTo(const StepFault& c, std::ostream* out) { *out << c.fault; }

class EachStepFault : public ::testing::TestWithParam<StepFault> {};

const char* const kStepNames[] = {"",           "load and unload", "texts",   "opcodes",
                                  "processing", "real time",       "threads", "denormals"};

TEST_P(EachStepFault, IsCaughtByItsStepAlone) {
    const StepFault& c = GetParam();
#if !defined(__x86_64__) && !defined(__i386__)
    if (std::string(c.fault) == "control")
        GTEST_SKIP() << "the control register is read on x86 only";
#endif
    const Outcome run = validate(std::string(c.library) + kQuick);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const std::string line = stepLine(run.out, c.step);
    EXPECT_EQ(line.find("[" + std::to_string(c.step) + "/7] " + kStepNames[c.step] + ": FAIL: "),
              0u)
        << run.out;
    for (const std::string& mention : c.mentions)
        EXPECT_NE(line.find(mention), std::string::npos) << mention << " missing in: " << line;
    for (int step = 1; step <= 7; ++step) {
        const bool fails = std::find(c.failing.begin(), c.failing.end(), step) != c.failing.end();
        EXPECT_EQ(stepLine(run.out, step).find(": FAIL: ") != std::string::npos, fails)
            << "step " << step << "\n"
            << run.out;
    }
    EXPECT_NE(run.out.find("the plug-in FAILS validation (" + std::to_string(c.failing.size()) +
                           " fault"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(std::string("; fix first, in ") + kStepNames[c.step] + ": "),
              std::string::npos)
        << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, EachStepFault,
    ::testing::Values(
        StepFault{"leak",
                  broken_leak,
                  1,
                  {"bytes were not freed over 95 open/close cycles", "per cycle"},
                  {1}},
        StepFault{"record",
                  broken_record,
                  1,
                  {"record from main on cycle 0: declares replacing processing but "
                   "processReplacing is null"},
                  {1}},
        StepFault{"late",
                  broken_late,
                  4,
                  {"process(", "wrote output 0 at frame ", ", past the end of the block"},
                  {4, 5, 6}},
        StepFault{"early",
                  broken_early,
                  4,
                  {"process(", "wrote output 0 at frame -1, before the start of the block"},
                  {4, 5, 6}},
        StepFault{
            "unwritten",
            broken_unwritten,
            4,
            {"processReplacing(", "left output 0 unwritten from frame ", "must write every sample"},
            {4, 5, 6}},
        StepFault{"nonfinite",
                  broken_nonfinite,
                  4,
                  {"processReplacing(", "silence", "output 0 frame 0 is NaN", "from finite input"},
                  {4, 5, 6}},
        StepFault{
            "nondeterministic",
            broken_nondeterministic,
            4,
            {"not deterministic: the same calls on a second fresh instance gave other output bits"},
            {4}},
        StepFault{"control",
                  broken_control,
                  4,
                  {"changed the floating-point control register from 0x", "and left it so"},
                  {4}}),
    [](const auto& info) { return std::string(info.param.fault); });

TEST(Validate, DataRaceIsReportedUnderThreadSanitizer) {
    if (std::string(MARUVANE_SANITIZE) != "thread")
        GTEST_SKIP() << "only ThreadSanitizer sees data races";
    const Outcome run = validate(std::string(broken_race) + kQuick);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("ThreadSanitizer: data race"), std::string::npos) << run.err;
    const std::string line = stepLine(run.out, 6);
    EXPECT_EQ(line.find("[6/7] threads: FAIL: "), 0u) << run.out;
    EXPECT_NE(line.find("while the other thread"), std::string::npos) << line;
}

TEST(Validate, DenormalTailIsAConventionThatStrictFails) {
    // Seen through the processor's denormal flag, so also on processors that
    // compute with denormals at full speed, where the timing shows nothing;
    // where denormals are slow the timing may see them first. Either finding
    // opens with the same words.
    const Outcome strict = validate(std::string(broken_denormals) + kQuick + " --strict");
    EXPECT_EQ(strict.status, 1) << strict.out << strict.err;
    const std::string line = stepLine(strict.out, 7);
    EXPECT_EQ(line.find("[7/7] denormals: FAIL: "), 0u) << strict.out;
    EXPECT_NE(line.find("FAIL: denormal numbers on the audio path in silence after loud input"),
              std::string::npos)
        << line;
    EXPECT_NE(strict.out.find(", 1 failed, "), std::string::npos) << strict.out;
    EXPECT_NE(strict.out.find("0 faults, 1 warning"), std::string::npos) << strict.out;

    // Without --strict the same finding warns and the plug-in passes.
    const Outcome lenient = validate(std::string(broken_denormals) + kQuick);
    EXPECT_EQ(lenient.status, 0) << lenient.out << lenient.err;
    EXPECT_EQ(stepLine(lenient.out, 7).find("[7/7] denormals: warn: "), 0u) << lenient.out;
    EXPECT_NE(stepLine(lenient.out, 7).find("warn: denormal numbers on the audio path"),
              std::string::npos)
        << lenient.out;
    EXPECT_NE(lenient.out.find(", 0 failed, "), std::string::npos) << lenient.out;
    EXPECT_NE(lenient.out.find("the plug-in passes, with 1 warning about conventions"),
              std::string::npos)
        << lenient.out;
}

// A step's time, from the end of its line.
double stepSeconds(const std::string& line) {
    return std::atof(line.substr(line.rfind('(') + 1).c_str());
}

TEST(Validate, HangEndsItsStepAfterTheHangTimeAndTheOthersGoOn) {
    // Opcode 77 never returns: the opcodes step is killed 2 s after that
    // call and fails as hung with it; every other step runs.
    const Outcome run = validate(std::string(broken_hang) + kQuick + " --hang-time 2");
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const std::string line = stepLine(run.out, 3);
    EXPECT_EQ(line.find("[3/7] opcodes: FAIL: hung: no call returned within 2 s, during "
                        "dispatcher(opcode 77, index "),
              0u)
        << run.out;
    EXPECT_GE(stepSeconds(line), 2.0) << line;
    EXPECT_LT(stepSeconds(line), 10.0) << line;
    for (int step = 1; step <= 7; ++step)
        EXPECT_EQ(stepLine(run.out, step).find(": FAIL: ") != std::string::npos, step == 3)
            << "step " << step << "\n"
            << run.out;
    EXPECT_NE(run.out.find("the plug-in FAILS validation (1 fault"), std::string::npos) << run.out;

    // A step that keeps calling may take longer than the hang time.
    const Outcome slow = validate(testing_support::pluginPath("kneecrush") +
                                  " --step threads --seconds 3 --hang-time 1");
    EXPECT_EQ(slow.status, 0) << slow.out << slow.err;
    EXPECT_EQ(slow.out.find("[1/1] threads: pass: "), slow.out.find('\n') + 1) << slow.out;
    EXPECT_GE(stepSeconds(slow.out.substr(0, slow.out.find("\nsummary"))), 3.0) << slow.out;
}

TEST(Validate, EditorOpcodesAreSentOnlyOnRequest) {
    const std::string args = std::string(broken_editor) + kQuick + " --step opcodes";
    const Outcome plain = validate(args);
    EXPECT_EQ(plain.status, 0) << plain.out << plain.err;
    EXPECT_NE(plain.out.find("[1/1] opcodes: pass: "), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("editor opcodes were not sent"), std::string::npos) << plain.out;

    const Outcome editor = validate(args + " --editor");
    EXPECT_EQ(editor.status, 1) << editor.out << editor.err;
    const std::string& line = editor.out;
    EXPECT_NE(line.find("[1/1] opcodes: FAIL: "), std::string::npos) << editor.out;
    EXPECT_NE(line.find("during dispatcher(effEditGetRect (13)"), std::string::npos) << editor.out;
    EXPECT_EQ(editor.out.find("editor opcodes were not sent"), std::string::npos) << editor.out;
    EXPECT_NE(editor.out.find("fix first, in opcodes: "), std::string::npos) << editor.out;
}

std::string temporaryPath(const char* suffix) {
    char pattern[] = "/tmp/maruvane-report-XXXXXX";
    const int fd = mkstemp(pattern);
    EXPECT_GE(fd, 0);
    close(fd);
    std::remove(pattern);
    return std::string(pattern) + suffix;
}

// Whether a step's verdict rests on timing that an emulator makes
// meaningless: the denormals step compares the cost of silence with that of
// loud input, and an emulator computes denormals at its own cost, not the
// target processor's.
bool emulatedTiming(const std::string& step) {
#ifdef MARUVANE_EMULATED
    return step == "denormals";
#else
    (void)step;
    return false;
#endif
}

maruvane::json::Value readReport(const std::string& path) {
    maruvane::json::Value report;
    std::string error;
    EXPECT_TRUE(maruvane::json::parse(slurp(path), report, error)) << error << "\n" << slurp(path);
    return report;
}

TEST(Validate, ReportHoldsIdentityVerdictsAndFindingsThatReplay) {
    const std::string path = temporaryPath(".json");
    const Outcome run =
        validate(std::string(broken_opcode) + kQuick + " --seed 5 --report " + path);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const maruvane::json::Value report = readReport(path);
    EXPECT_EQ(report["plugin"]["path"].text, broken_opcode);
    EXPECT_EQ(report["plugin"]["entry"].text, "main");
    EXPECT_EQ(report["plugin"]["uniqueID"].text, "MxBk");
    EXPECT_EQ(report["plugin"]["parameters"].number, 1.0);
    EXPECT_EQ(report["seed"].text, "5");
    EXPECT_EQ(report["strictness"].number, 1.0);
    EXPECT_FALSE(report["strict"].boolean);
    EXPECT_FALSE(report["editor"].boolean);
    EXPECT_EQ(report["verdict"].text, "fail");
    ASSERT_EQ(report["steps"].items.size(), 7u);
    for (const auto& step : report["steps"].items) {
        if (emulatedTiming(step["step"].text)) continue;
        EXPECT_EQ(step["verdict"].text, step["step"].text == "opcodes"      ? "FAIL"
                                        : step["verdict"].text == "skipped" ? "skipped"
                                                                            : "pass")
            << step["step"].text;
    }
    std::vector<maruvane::json::Value> findings;
    for (const auto& f : report["findings"].items)
        if (!emulatedTiming(f["step"].text)) findings.push_back(f);
    ASSERT_EQ(findings.size(), 1u);
    const auto& finding = findings[0];
    EXPECT_EQ(finding["class"].text, "fault");
    EXPECT_EQ(finding["step"].text, "opcodes");
    EXPECT_TRUE(finding["failsRun"].boolean);
    EXPECT_EQ(finding["call"].text.find("during dispatcher(opcode 77, index "), 0u)
        << finding["call"].text;
    EXPECT_EQ(finding["replay"]["seed"].text, "5");
    EXPECT_NE(finding["replay"]["command"].text.find("--step opcodes --seed 5 --strictness 1"),
              std::string::npos)
        << finding["replay"]["command"].text;

    // The replay runs the step again with the report's seed and finds the
    // same fault with the same call.
    const Outcome replay = validate(std::string(broken_opcode) + " --replay " + path);
    EXPECT_EQ(replay.status, 1) << replay.out << replay.err;
    EXPECT_NE(replay.out.find("seed 5, strictness 1"), std::string::npos) << replay.out;
    EXPECT_NE(replay.out.find("[1/1] opcodes: FAIL: "), std::string::npos) << replay.out;
    EXPECT_NE(replay.out.find("replay: the fault in opcodes reproduced, the same: "),
              std::string::npos)
        << replay.out;
    EXPECT_NE(replay.out.find("replay: 1 of 1 fault reproduced"), std::string::npos) << replay.out;
    std::remove(path.c_str());
}

TEST(Validate, SoundPluginPassesEveryStep) {
    const Outcome run = validate(testing_support::pluginPath("kneecrush") + kQuick + " --seed 7");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("seed 7, strictness 1"), std::string::npos) << run.out;
    for (int step = 1; step <= 7; ++step) {
        const std::string line = stepLine(run.out, step);
        EXPECT_TRUE(line.find(": pass: ") != std::string::npos ||
                    line.find(": skipped: ") != std::string::npos)
            << line;
    }
    EXPECT_NE(run.out.find(", 0 failed, "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("the plug-in passes"), std::string::npos) << run.out;
}

TEST(Validate, RealTimeStepSaysWhyItIsSkipped) {
    if (std::string(MARUVANE_SANITIZE).empty()) {
        // Without the interposer preloaded, a plain build cannot count.
        const Outcome run =
            validate(std::string(broken_alloc) + kQuick, "MARUVANE_RTCHECK_STARTED=1");
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(
            stepLine(run.out, 5).find("real time: skipped: maruvane-rtcheck.so is not preloaded"),
            std::string::npos)
            << run.out;
    } else {
        // Sanitizer builds count heap calls through the runtime's hooks and say
        // what they cannot count.
        const Outcome run = validate(testing_support::pluginPath("kneecrush") + kQuick);
        EXPECT_NE(stepLine(run.out, 5).find("locks and system calls not counted"),
                  std::string::npos)
            << run.out;
        EXPECT_NE(stepLine(run.out, 7).find("the cost is not judged under sanitizers"),
                  std::string::npos)
            << run.out;
    }
}

TEST(Validate, BadArgumentsGetOneLine) {
    const std::string kneecrush = testing_support::pluginPath("kneecrush");
    const struct {
        std::string args;
        std::string message;
    } cases[] = {
        {"", "validate needs PLUGIN"},
        {kneecrush + " --strictness 0", "not a whole number from 1 to 10"},
        {kneecrush + " --strictness 11", "not a whole number from 1 to 10"},
        {kneecrush + " --strictness", "needs a number"},
        {kneecrush + " --seed -3", "--seed"},
        {kneecrush + " --seed many", "--seed"},
        {kneecrush + " --seconds 0", "--seconds"},
        {kneecrush + " --hang-time 0", "--hang-time: '0' is not a number of seconds"},
        {kneecrush + " --hang-time", "--hang-time needs a number"},
        {kneecrush + " --loud", "unknown option '--loud'"},
        {kneecrush + " --step everything", "no step 'everything'"},
        {kneecrush + " --report", "--report needs a file"},
        {kneecrush + " --report /no/such/folder/report.json", "cannot write the report"},
        {kneecrush + " --replay /no/such/report.json", "cannot read the report"},
        {kneecrush + " --replay " + std::string(fixture_no_main),
         "is not a report of maruvane validate"},
        {kneecrush + " --replay x.json --step texts", "leave out --step"},
        {kneecrush + " " + kneecrush, "one plug-in"},
        {"/no/such/plugin.so", "no plug-in"},
        {std::string(fixture_no_main), "neither of the functions 'VSTPluginMain' and 'main'"},
        {std::string(fixture_null_main), "main returned no effect"},
    };
    for (const auto& c : cases) {
        const Outcome run = validate(c.args);
        EXPECT_EQ(run.status, 1) << c.args;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << "\nstderr: " << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1)
            << c.args << "\nstderr: " << run.err;
        EXPECT_EQ(run.out, "") << c.args;
    }
}

// ---- plug-ins we did not write --------------------------------------------------------

// A few of the VST 2 plug-ins Debian ships (dpf-plugins-vst, lsp-plugins-vst;
// the install script installs both), one of them exporting only main, the
// others VSTPluginMain. What they are found to do may change with their
// packages, so only the validator itself is judged: it comes to a verdict,
// the same seed gives the same report, and the faults it reports come back
// when replayed from the report.
struct DebianFile {
    const char* path;
    const char* package;
};

// Shown in the test's name as the path alone, as when the path was the
// parameter.
void PrintTo(const DebianFile& file, std::ostream* out) { *out << '"' << file.path << '"'; }

class DebianPlugin : public ::testing::TestWithParam<DebianFile> {};

// A crash or hang of a plug-in that has written over its own memory comes
// where the damage happens to strike, which moves with the addresses the
// system gives it: the step and the kind of fault repeat, the signal and the
// call need not.
bool timingDependent(const maruvane::json::Value& finding) {
    return finding["check"].text == "crash" || finding["check"].text == "hang";
}

// The findings of the steps whose calls follow from the seed alone, with
// their verdicts: what two runs with one seed must agree on.
std::string deterministicPart(const maruvane::json::Value& report) {
    std::string text;
    for (const auto& step : report["steps"].items) {
        if (!step["deterministic"].boolean) continue;
        text += step["step"].text + ": " + step["verdict"].text + "\n";
        for (const auto& f : report["findings"].items) {
            if (f["step"].text != step["step"].text) continue;
            text += "  " + f["class"].text + " " + f["check"].text;
            if (!timingDependent(f))
                text +=
                    " x" + f["count"].text + ": " + f["message"].text + " [" + f["call"].text + "]";
            text += "\n";
        }
    }
    return text;
}

TEST_P(DebianPlugin, ValidatorComesToAVerdictTheSameEachTimeAndItsFaultsReplay) {
    const std::string plugin = GetParam().path;
    const std::string why = testing_support::whyNotUsable(plugin, GetParam().package);
    if (!why.empty()) GTEST_SKIP() << why;
    const std::string first = temporaryPath(".json"), second = temporaryPath(".json");
    const std::string args = plugin + " --strictness 1 --seconds 0.2 --seed 11 --report ";
    const Outcome a = validate(args + first), b = validate(args + second);
    for (const Outcome* run : {&a, &b}) {
        EXPECT_TRUE(run->status == 0 || run->status == 1) << run->out << run->err;
        EXPECT_NE(run->out.find("\nsummary: "), std::string::npos) << run->out << run->err;
        EXPECT_EQ(run->out.find("the validator itself failed"), std::string::npos) << run->out;
    }
    const maruvane::json::Value reportA = readReport(first), reportB = readReport(second);
    EXPECT_EQ(reportA["steps"].items.size(), 7u);
    EXPECT_EQ(deterministicPart(reportA), deterministicPart(reportB));

    // Faults of the steps that follow from the seed alone come back when
    // replayed, in the same words (crashes and hangs: in that step). Those of
    // the timed and threaded steps are replayed with them, but a race that
    // struck once need not strike again in a fraction of a second, so they
    // are not judged.
    if (reportA["faults"].number > 0) {
        const Outcome replay = validate(plugin + " --replay " + first);
        EXPECT_EQ(replay.status == 0 || replay.status == 1, true) << replay.out << replay.err;
        for (const auto& f : reportA["findings"].items)
            for (const auto& step : reportA["steps"].items) {
                if (f["class"].text != "fault" || step["step"].text != f["step"].text ||
                    !step["deterministic"].boolean)
                    continue;
                const std::string line =
                    "replay: the fault in " + f["step"].text + " reproduced" +
                    (timingDependent(f) ? "" : ", the same: " + f["message"].text);
                EXPECT_NE(replay.out.find(line), std::string::npos) << line << "\n" << replay.out;
            }
    }
    std::remove(first.c_str());
    std::remove(second.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Installed, DebianPlugin,
    ::testing::Values(DebianFile{"/usr/lib/vst/3BandEQ-vst.so", "dpf-plugins-vst"},
                      DebianFile{"/usr/lib/vst/MaBitcrush-vst.so", "dpf-plugins-vst"},
                      DebianFile{"/usr/lib/vst/lsp-plugins/comp-delay-mono.so", "lsp-plugins-vst"},
                      DebianFile{"/usr/lib/vst/lsp-plugins/para-equalizer-x16-stereo.so",
                                 "lsp-plugins-vst"}),
    [](const auto& info) {
        std::string name = info.param.path;
        name = name.substr(name.rfind('/') + 1);
        std::string safe;
        for (char c : name.substr(0, name.rfind('.')))
            safe += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return safe;
    });

}  // namespace
