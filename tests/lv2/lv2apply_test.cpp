// SPDX-License-Identifier: GPL-2.0-or-later
// The built bundles in a real LV2 host: lv2apply (lilv) renders a table of
// cases for every plug-in (defaults, every preset, every choice of every
// enumeration, all parameters at 0 and at 1) and each file has the bits that
// `maruvane render` makes with the VST 2 library under the same settings
// (the program itself for a preset).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audiofile.h"
#include "testing.h"

namespace {

using testing_support::bitsOf;

struct Case {
    std::string name;
    std::string lv2Controls;  // lv2apply -c options
    std::string vstSettings;  // maruvane render settings
};

std::string text(float value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(value));
    return buffer;
}

std::vector<Case> casesFor(const std::string& plugin) {
    const auto ports = testing_support::readLv2Ports(plugin);
    std::vector<const testing_support::Lv2Port*> parameters;
    for (const auto& port : ports)
        if (!port.audio && port.input) parameters.push_back(&port);
    auto index = [&](const std::string& symbol) {
        for (size_t i = 0; i < parameters.size(); ++i)
            if (parameters[i]->symbol == symbol) return i;
        ADD_FAILURE() << plugin << ": no port " << symbol;
        return size_t{0};
    };

    std::vector<Case> cases = {{"defaults", "", ""}};
    const auto presets = testing_support::readLv2Presets(plugin);
    for (size_t p = 0; p < presets.size(); ++p) {
        Case c{"preset" + std::to_string(p), "", " --program " + std::to_string(p)};
        for (const auto& [symbol, value] : presets[p].values) {
            c.lv2Controls += " -c " + symbol + " " + text(value);
            index(symbol);
        }
        cases.push_back(c);
    }
    for (size_t i = 0; i < parameters.size(); ++i)
        for (const auto& [label, value] : parameters[i]->scalePoints)
            cases.push_back({parameters[i]->symbol + "-" + label,
                             " -c " + parameters[i]->symbol + " " + text(value),
                             " " + std::to_string(i) + "=" + text(value)});
    for (const float v : {0.0f, 1.0f}) {
        Case c{"all" + text(v), "", ""};
        for (size_t i = 0; i < parameters.size(); ++i) {
            c.lv2Controls += " -c " + parameters[i]->symbol + " " + text(v);
            c.vstSettings += " " + std::to_string(i) + "=" + text(v);
        }
        cases.push_back(c);
    }
    return cases;
}

std::vector<float> readSamples(const std::string& path, int& channels) {
    maruvane::AudioReader reader(path);
    if (!reader.good()) {
        ADD_FAILURE() << path << ": " << reader.error();
        return {};
    }
    channels = reader.channels();
    std::vector<float> samples(static_cast<size_t>(reader.frames() * reader.channels()));
    reader.read(samples.data(), reader.frames());
    return samples;
}

class Lv2Apply : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        dir = std::string(MARUVANE_TEST_TMP) + "/lv2apply-" + GetParam();
        std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
    }
    void TearDown() override {
        if (!HasFailure()) std::system(("rm -rf '" + dir + "'").c_str());
    }
    std::string dir;
};

TEST_P(Lv2Apply, RendersTheBitsOfTheVst2Library) {
    const std::string plugin = GetParam();
    testing_support::LoadedPlugin vst = testing_support::load(plugin);
    ASSERT_TRUE(vst.plugin);
    const int channels = vst->numInputs();
    // Enough frames for Smearfold's largest transform frame to come out.
    const int64_t frames = plugin == "smearfold" ? 150000 : 20000;
    const std::string input = dir + "/in.wav";
    {
        std::vector<float> interleaved =
            testing_support::noise(static_cast<size_t>(frames * channels), 77, 0.8f);
        for (size_t i = 0; i < interleaved.size(); i += 3)
            interleaved[i] *= 0.1f;  // quieter stretches
        std::string error;
        const int format = maruvane::outputFormatFor(input, "", error);
        ASSERT_NE(format, 0) << error;
        maruvane::AudioWriter writer(input, format, channels, 44100);
        ASSERT_TRUE(writer.good() && writer.write(interleaved.data(), frames) && writer.close());
    }
    const auto cases = casesFor(plugin);
    ASSERT_GT(cases.size(), 3u);
    for (const Case& c : cases) {
        SCOPED_TRACE(plugin + " case " + c.name);
        const std::string lv2Out = dir + "/lv2.wav", vstOut = dir + "/vst.wav";
        const std::string lv2Command =
            "LV2_PATH='" MARUVANE_LV2_DIR "' " MARUVANE_LV2APPLY " -i '" + input + "' -o '" +
            lv2Out + "'" + c.lv2Controls + " urn:maruvane:" + plugin;
        ASSERT_EQ(std::system(lv2Command.c_str()), 0) << lv2Command;
        const std::string vstCommand = std::string(MARUVANE_CLI) + " render " + plugin + " '" +
                                       input + "' '" + vstOut + "'" + c.vstSettings;
        ASSERT_EQ(std::system(vstCommand.c_str()), 0) << vstCommand;
        int lv2Channels = 0, vstChannels = 0;
        const std::vector<float> got = readSamples(lv2Out, lv2Channels);
        const std::vector<float> want = readSamples(vstOut, vstChannels);
        ASSERT_EQ(lv2Channels, vstChannels);
        ASSERT_EQ(got.size(), want.size());
        size_t differing = 0, first = 0;
        for (size_t i = 0; i < want.size(); ++i)
            if (bitsOf(got[i]) != bitsOf(want[i]) && differing++ == 0) first = i;
        EXPECT_EQ(differing, 0u) << "first at sample " << first << ": " << got[first]
                                 << " instead of " << want[first] << "\n"
                                 << lv2Command << "\n"
                                 << vstCommand;
    }
}

INSTANTIATE_TEST_SUITE_P(Built, Lv2Apply, ::testing::ValuesIn(testing_support::builtPlugins()),
                         [](const auto& info) { return info.param; });

}  // namespace
