// SPDX-License-Identifier: GPL-2.0-or-later
// The command-line host, run as a user runs it: bad input gets one clear line
// on stderr, a non-zero exit and no output file; a good render gives the
// same bits as processing in-process.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audiofile.h"
#include "testing.h"

namespace {

struct Result {
    int status;
    std::string err;
};

class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/maruvane-cli-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        stereo = dir + "/stereo.wav";
        writeFile(stereo, 2, 4000);
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    void writeFile(const std::string& path, int channels, int frames) {
        const auto samples =
            testing_support::noise(static_cast<size_t>(channels * frames), 5, 0.9f);
        maruvane::AudioWriter writer(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, channels, 44100);
        ASSERT_TRUE(writer.good()) << writer.error();
        ASSERT_TRUE(writer.write(samples.data(), frames));
        ASSERT_TRUE(writer.close());
    }

    // Runs maruvane with args (or, with cli false, args as the whole command).
    Result run(const std::string& args, bool cli = true) {
        const std::string err = dir + "/stderr.txt";
        const std::string command =
            (cli ? std::string(MARUVANE_CLI) + " " : "") + args + " >/dev/null 2>" + err;
        const int raw = std::system(command.c_str());
        std::ifstream in(err);
        std::stringstream text;
        text << in.rdbuf();
        std::remove(err.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, text.str()};
    }

    // The names in folder (default: the test's folder), sorted.
    std::vector<std::string> files(const std::string& folder = "") const {
        std::vector<std::string> names;
        if (DIR* d = opendir((folder.empty() ? dir : folder).c_str())) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.') names.push_back(e->d_name);
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string dir, stereo;
};

TEST_F(Cli, BadInputsFailWithOneLineAndLeaveNothing) {
    const std::string kneecrush = testing_support::pluginPath("kneecrush");
    std::ofstream(dir + "/text.txt") << "not audio at all\n";
    std::ofstream(dir + "/fake.so") << "not a library\n";
    writeFile(dir + "/three.wav", 3, 100);
    const std::vector<std::string> before = files();
    const std::string out = dir + "/out.wav";

    const struct {
        std::string args;
        std::string message;
    } cases[] = {
        {"render " + kneecrush + " " + dir + "/missing.wav " + out, "cannot read"},
        {"render " + kneecrush + " " + dir + "/text.txt " + out, "cannot read"},
        {"render " + dir + "/fake.so " + stereo + " " + out, "cannot load library"},
        {"render " + dir + "/nothing.so " + stereo + " " + out, "no plug-in"},
        {"render " + std::string(fixture_no_main) + " " + stereo + " " + out,
         "neither of the functions 'VSTPluginMain' and 'main'"},
        {"render " + std::string(fixture_null_main) + " " + stereo + " " + out,
         "main returned no effect"},
        {"info " + std::string(fixture_crash_entry), "in VSTPluginMain"},
        {"render " + kneecrush + " " + stereo + " " + out + " Volume=0.5", "no parameter 'Volume'"},
        {"render " + kneecrush + " " + stereo + " " + out + " 3=0.5", "no parameter '3'"},
        {"render " + kneecrush + " " + stereo + " " + out + " Boost=1.5",
         "not a number from 0 to 1"},
        {"render " + kneecrush + " " + stereo + " " + out + " Boost=-0.1",
         "not a number from 0 to 1"},
        {"render " + kneecrush + " " + stereo + " " + out + " Boost=loud",
         "not a number from 0 to 1"},
        {"render " + kneecrush + " " + stereo + " " + out + " Boost=nan",
         "not a number from 0 to 1"},
        {"render " + kneecrush + " " + stereo + " " + out + " --program 1", "no program 1"},
        {"render " + kneecrush + " " + stereo + " " + out + " --program -2", "no program"},
        {"render " + kneecrush + " " + stereo + " " + out + " --block 0", "block size"},
        {"render " + kneecrush + " " + stereo + " " + out + " --block many", "not a whole number"},
        {"render " + kneecrush + " " + stereo + " " + out + " --block", "needs a number"},
        {"render " + kneecrush + " " + dir + "/three.wav " + out, "has 3 channels"},
        {"render " + kneecrush + " " + stereo + " " + stereo, "is the input file"},
        {"render " + kneecrush + " " + stereo + " " + dir + "/out.mp3", "must end in"},
        {"render " + kneecrush + " " + stereo + " " + dir + "/no/such/folder/out.wav",
         "cannot write"},
        {"render " + kneecrush + " " + stereo, "needs PLUGIN IN OUT"},
        {"render " + kneecrush + " " + stereo + " " + out + " --format 32",
         "is not float, 24 or 16"},
        {"render " + kneecrush + " " + stereo + " " + dir + "/out.ogg --format 16",
         "no sample format"},
        {"render " + kneecrush + " " + stereo + " " + dir + "/out.flac --format float",
         "FLAC holds 16- or 24-bit"},
        {"render " + kneecrush + " " + stereo + " " + out + " --program Loud", "no program 'Loud'"},
        {"render " + kneecrush + " " + stereo + " " + out + " --frobnicate",
         "unknown option '--frobnicate'"},
        {"render " + kneecrush + " " + stereo + " " + out + " -j 2", "give them with --out-dir"},
        {"render " + kneecrush + " --out-dir " + dir, "needs at least one input file"},
        {"render " + kneecrush + " " + stereo + " --out-dir " + dir + " -j 0", "outside 1..256"},
        {"render " + kneecrush + " " + stereo + " --out-dir " + dir, "written over itself"},
        {"render " + kneecrush + " " + stereo + " " + stereo + " --out-dir " + dir + "/o",
         "would both be written"},
        {"render " + kneecrush + " --list " + stereo, "give no files"},
        {"info", "takes one argument"},
        {"frobnicate", "unknown command"},
    };
    for (const auto& c : cases) {
        const Result r = run(c.args);
        EXPECT_NE(r.status, 0) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\nstderr: " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1)
            << c.args << "\nstderr: " << r.err;
        EXPECT_EQ(files(), before) << c.args;
    }
}

std::vector<float> readAll(const std::string& path, int& channels) {
    maruvane::AudioReader reader(path);
    EXPECT_TRUE(reader.good()) << reader.error();
    channels = reader.channels();
    std::vector<float> data(static_cast<size_t>(reader.frames() * reader.channels()));
    EXPECT_EQ(reader.read(data.data(), reader.frames()), reader.frames());
    return data;
}

TEST_F(Cli, RenderMatchesProcessingInProcess) {
    const std::string out = dir + "/out.wav";
    const Result r =
        run("render kneecrush " + stereo + " " + out + " Boost=0.4 knee=0.3 2=0.25 --block 97");
    ASSERT_EQ(r.status, 0) << r.err;
    int channels = 0;
    const std::vector<float> rendered = readAll(out, channels);
    ASSERT_EQ(channels, 2);
    const std::vector<float> input = readAll(stereo, channels);

    auto p = testing_support::load("kneecrush");
    p->setParameter(0, 0.4f);
    p->setParameter(1, 0.3f);
    p->setParameter(2, 0.25f);
    const size_t frames = input.size() / 2;
    std::vector<float> left(frames), right(frames), outLeft(frames), outRight(frames);
    for (size_t i = 0; i < frames; ++i) {
        left[i] = input[2 * i];
        right[i] = input[2 * i + 1];
    }
    float* in[2] = {left.data(), right.data()};
    float* o[2] = {outLeft.data(), outRight.data()};
    p->processReplacing(in, o, static_cast<int32_t>(frames));
    ASSERT_EQ(rendered.size(), input.size());
    for (size_t i = 0; i < frames; ++i) {
        ASSERT_EQ(testing_support::bitsOf(rendered[2 * i]), testing_support::bitsOf(outLeft[i]))
            << i;
        ASSERT_EQ(testing_support::bitsOf(rendered[2 * i + 1]),
                  testing_support::bitsOf(outRight[i]))
            << i;
    }
    EXPECT_EQ(files(), (std::vector<std::string>{"out.wav", "stereo.wav"}));
}

// The output type follows the extension; FLAC and the integer formats hold
// the float render's samples to their resolution, Ogg Vorbis as a lossy
// copy that keeps the length and the channels.
TEST_F(Cli, OutputTypeAndSampleFormatFollowTheUser) {
    ASSERT_EQ(run("render kneecrush " + stereo + " " + dir + "/ref.wav Boost=0.3").status, 0);
    int channels = 0;
    const std::vector<float> reference = readAll(dir + "/ref.wav", channels);
    const struct {
        std::string file, format;
        int expectedFormat;
        double step;  // one step of the sample format; 0: exact
    } cases[] = {
        {"f.aiff", "", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 0.0},
        {"w16.wav", "16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.0 / 32768},
        {"w24.wav", "24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1.0 / 8388608},
        {"f.flac", "", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1.0 / 8388608},
        {"f16.flac", "16", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1.0 / 32768},
        {"f.ogg", "", SF_FORMAT_OGG | SF_FORMAT_VORBIS, -1.0},
    };
    for (const auto& c : cases) {
        const std::string path = dir + "/" + c.file;
        const Result r = run("render kneecrush " + stereo + " " + path + " Boost=0.3" +
                             (c.format.empty() ? "" : " --format " + c.format));
        ASSERT_EQ(r.status, 0) << c.file << ": " << r.err;
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << c.file;
        sf_close(file);
        EXPECT_EQ(info.format, c.expectedFormat) << c.file;
        EXPECT_EQ(info.channels, 2) << c.file;
        EXPECT_EQ(info.samplerate, 44100) << c.file;
        EXPECT_EQ(info.frames, 4000) << c.file;
        if (c.step < 0.0) continue;  // lossy
        const std::vector<float> samples = readAll(path, channels);
        ASSERT_EQ(samples.size(), reference.size()) << c.file;
        for (size_t i = 0; i < samples.size(); ++i) {
            // Exactly the same for float; within one step for integers
            // (libsndfile scales by 2^(n-1) - 1 writing and 2^(n-1) reading).
            ASSERT_LE(std::fabs(static_cast<double>(samples[i]) - reference[i]), c.step)
                << c.file << " sample " << i;
        }
    }
}

// A rendered file is created as any other file: with the permissions the
// user's umask gives, not those of a private temporary file.
TEST_F(Cli, RenderedFilesGetTheUmasksPermissions) {
    for (const auto& [mask, mode] :
         {std::pair<const char*, mode_t>{"022", 0644}, {"077", 0600}, {"002", 0664}}) {
        const std::string out = dir + "/out-" + mask + ".wav";
        const Result r = run("sh -c 'umask " + std::string(mask) + " && exec " + MARUVANE_CLI +
                                 " render kneecrush " + stereo + " " + out + "'",
                             false);
        ASSERT_EQ(r.status, 0) << r.err;
        struct stat st;
        ASSERT_EQ(stat(out.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, mode) << "umask " << mask;
    }
}

// --list shows what a host's generic editor shows: every parameter's name,
// label and display text after the program and settings given; a program
// is found by its name as by its number.
TEST_F(Cli, ListShowsEveryParameterAfterTheSettings) {
    auto listing = [&](const std::string& args) {
        const std::string path = dir + "/list.txt";
        const int raw =
            std::system((std::string(MARUVANE_CLI) + " render " + args + " >" + path).c_str());
        EXPECT_EQ(WEXITSTATUS(raw), 0) << args;
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        std::remove(path.c_str());
        return text.str();
    };
    auto p = testing_support::load("bitgrind");
    p->dispatch(effSetProgram, 0, 4);
    p->setParameter(1, 0.25f);
    const std::string byNumber = listing("bitgrind --list --program 4 1=0.25");
    EXPECT_EQ(listing("bitgrind --list --program ' -6 DB ' 1=0.25"), byNumber);
    EXPECT_NE(byNumber.find("program 4 \"" + p->programName() + "\"\n"), std::string::npos)
        << byNumber;
    for (int32_t i = 0; i < p->numParams(); ++i)
        for (const std::string& text :
             {p->parameterName(i), p->parameterLabel(i), p->parameterDisplay(i)})
            EXPECT_NE(byNumber.find("\"" + text + "\""), std::string::npos) << text << "\n"
                                                                            << byNumber;
    EXPECT_EQ(std::count(byNumber.begin(), byNumber.end(), '\n'), 2 + p->numParams()) << byNumber;
}

// Many files: each rendered as alone, a bad one named while the others go
// on, the exit status saying not all succeeded, no half-written output.
TEST_F(Cli, ManyFilesRenderInParallelJobsAndAFailingOneIsNamed) {
    writeFile(dir + "/mono.wav", 1, 700);
    std::ofstream(dir + "/broken.wav") << "not audio\n";
    const std::string outDir = dir + "/out";
    const Result r = run("render kneecrush " + stereo + " " + dir + "/broken.wav " + dir +
                         "/mono.wav --out-dir " + outDir + " -j 2 Boost=0.4 --block 97");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("broken.wav"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(files(outDir), (std::vector<std::string>{"mono.wav", "stereo.wav"}));
    for (const char* name : {"stereo.wav", "mono.wav"}) {
        ASSERT_EQ(run("render kneecrush " + dir + "/" + name + " " + dir +
                      "/single.wav Boost=0.4 --block 97")
                      .status,
                  0);
        int channels = 0;
        const std::vector<float> alone = readAll(dir + "/single.wav", channels);
        const std::vector<float> batch = readAll(outDir + "/" + name, channels);
        ASSERT_EQ(alone.size(), batch.size()) << name;
        for (size_t i = 0; i < alone.size(); ++i)
            ASSERT_EQ(testing_support::bitsOf(alone[i]), testing_support::bitsOf(batch[i]))
                << name << " " << i;
    }
    // All good: status 0.
    EXPECT_EQ(run("render kneecrush " + stereo + " --out-dir " + dir + "/out2").status, 0);
}

// A plug-in we did not write, found through VSTPluginMain: listed and
// rendered like ours, with a parameter given by name.
TEST_F(Cli, RendersAPluginWeDidNotWrite) {
    const std::string plugin = "/usr/lib/vst/lsp-plugins/comp-delay-mono.so";
    const std::string why = testing_support::whyNotUsable(plugin, "lsp-plugins-vst");
    if (!why.empty()) GTEST_SKIP() << why;
    const std::string listing = dir + "/list.txt";
    // Its own leaks are not ours to find here.
    const std::string noLeakCheck = "env ASAN_OPTIONS=detect_leaks=0 ";
    const std::string command =
        noLeakCheck + MARUVANE_CLI + " render " + plugin + " --list >" + listing + " 2>/dev/null";
    const int raw = std::system(command.c_str());
    ASSERT_EQ(WEXITSTATUS(raw), 0);
    std::ifstream in(listing);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("0      \"bypass\""), std::string::npos) << text.str();
    writeFile(dir + "/mono.wav", 1, 3000);
    const Result r = run(noLeakCheck + MARUVANE_CLI + " render " + plugin + " " + dir +
                             "/mono.wav " + dir + "/out.flac Bypass=1",
                         false);
    ASSERT_EQ(r.status, 0) << r.err;
    int channels = 0;
    const std::vector<float> out = readAll(dir + "/out.flac", channels);
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(out.size(), 3000u);
}

TEST_F(Cli, MonoFileFeedsEveryInput) {
    writeFile(dir + "/mono.wav", 1, 500);
    ASSERT_EQ(run("render kneecrush " + dir + "/mono.wav " + dir + "/out.wav").status, 0);
    int channels = 0;
    const std::vector<float> rendered = readAll(dir + "/out.wav", channels);
    ASSERT_EQ(channels, 2);
    for (size_t i = 0; i < rendered.size(); i += 2) ASSERT_EQ(rendered[i], rendered[i + 1]);
}

TEST_F(Cli, DemoNamesEveryProgramApart) {
    ASSERT_EQ(run("demo " + dir + "/demo").status, 0);
    const std::vector<std::string> names = files(dir + "/demo");
    for (const char* expected : {"bitgrind-0-bitgrind.wav", "bitgrind-2-plus-ve-rectifier.wav",
                                 "bitgrind-3-minus-ve-rectifier.wav", "bitgrind-4-minus-6-db.wav"})
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
}

// A library that goes wrong as it starts is looked at in a child process
// first: every command refuses it with one line naming what happened, and
// maruvane itself never crashes or hangs with it.
TEST_F(Cli, LibrariesThatFailAtTheStartAreRefusedByEveryCommand) {
    std::ofstream(dir + "/fake.so") << "not a library\n";
    const struct {
        std::string library;
        std::vector<std::string> mentions;
    } cases[] = {
        {dir + "/fake.so", {"cannot load library"}},
        {fixture_no_main,
         {"not a VST 2 plug-in", "neither of the functions 'VSTPluginMain' and 'main'"}},
        {fixture_null_main, {"main returned no effect"}},
        {fixture_crash_entry, {"fixture_crash_entry", "in VSTPluginMain"}},
        {fixture_crash_open, {"fixture_crash_open", "in effOpen"}},
        {fixture_no_magic,
         {"VSTPluginMain returned a record that is not a VST 2 effect", "no VstP mark"}},
        {fixture_hang, {"fixture_hang", "hangs in VSTPluginMain", "no answer within 1 s"}},
    };
    const std::vector<std::string> before = files();
    for (const auto& c : cases)
        for (const std::string& command :
             {"info " + c.library, "render " + c.library + " " + stereo + " " + dir + "/out.wav",
              "validate " + c.library + " --strictness 1"}) {
            const Result r = run(
                "env MARUVANE_LOAD_TIMEOUT=1 " + std::string(MARUVANE_CLI) + " " + command, false);
            EXPECT_EQ(r.status, 1) << command << "\nstderr: " << r.err;
            for (const std::string& mention : c.mentions)
                EXPECT_NE(r.err.find(mention), std::string::npos)
                    << command << "\nstderr: " << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1)
                << command << "\nstderr: " << r.err;
            EXPECT_EQ(files(), before) << command;
        }
}

// Hosts look for VSTPluginMain before main; so does every command.
TEST_F(Cli, VSTPluginMainIsTriedBeforeMain) {
    const std::string listing = dir + "/info.txt";
    const int raw = std::system(
        (std::string(MARUVANE_CLI) + " info " + fixture_vstpluginmain + " >" + listing).c_str());
    ASSERT_EQ(WEXITSTATUS(raw), 0);
    std::ifstream in(listing);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("entry         VSTPluginMain\n"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("MxEn"), std::string::npos) << text.str();
    EXPECT_EQ(
        run("render " + std::string(fixture_vstpluginmain) + " " + stereo + " " + dir + "/out.wav")
            .status,
        0);
}

TEST_F(Cli, InfoListsTheParameterTable) {
    const std::string listing = dir + "/info.txt";
    const int raw =
        std::system((std::string(MARUVANE_CLI) + " info kneecrush >" + listing).c_str());
    ASSERT_EQ(WEXITSTATUS(raw), 0);
    std::ifstream in(listing);
    std::stringstream text;
    text << in.rdbuf();
    for (const char* expected :
         {"MKnc", "\"Boost\"", "\"Soyuz\"", "\"1.000000\"", "\"Hardness\"",
          "\"Maruvane Kneecrush\"", "mono, replacing", "entry         main\n"})
        EXPECT_NE(text.str().find(expected), std::string::npos) << expected << "\n" << text.str();
}

}  // namespace
