// SPDX-License-Identifier: GPL-2.0-or-later
// A CLAP host that calls out of order or passes bad values gets a refusal or
// a call that changes nothing: never a crash, never a write outside its
// buffers (the sanitizer build runs these too).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "testing.h"

namespace {

using testing_support::bitsOf;
using Channels = std::vector<std::vector<float>>;

constexpr uint32_t kBlock = 256;
constexpr float kSentinel = 12345.0f;

struct Buffers {
    Channels in, out;
    std::vector<float*> inPtr, outPtr;
    explicit Buffers(const maruvane::ClapPlugin& p) {
        for (uint32_t c = 0; c < p.inputChannels(); ++c)
            in.push_back(testing_support::noise(kBlock, 5 + c, 0.7f));
        out.assign(p.outputChannels(), std::vector<float>(kBlock, kSentinel));
        for (auto& c : in) inPtr.push_back(c.data());
        for (auto& c : out) outPtr.push_back(c.data());
    }
    bool untouched() const {
        for (const auto& c : out)
            for (float x : c)
                if (bitsOf(x) != bitsOf(kSentinel)) return false;
        return true;
    }
};

class ClapBadInput : public ::testing::TestWithParam<std::string> {};

// Processing before activation, or with buffers missing channels, is
// refused and writes nothing.
TEST_P(ClapBadInput, ProcessingWithoutActivationOrBuffersIsRefused) {
    testing_support::LoadedClap clap = testing_support::loadClap(GetParam());
    ASSERT_TRUE(clap.plugin);
    const clap_plugin_t* plugin = clap->plugin();
    Buffers b(*clap.plugin);
    EXPECT_EQ(clap->process(b.inPtr.data(), b.outPtr.data(), kBlock), CLAP_PROCESS_ERROR);
    EXPECT_TRUE(b.untouched());
    EXPECT_FALSE(plugin->start_processing(plugin)) << "start before activation";
    EXPECT_EQ(plugin->process(plugin, nullptr), CLAP_PROCESS_ERROR);

    ASSERT_TRUE(clap->activate(48000.0, 1, kBlock));
    EXPECT_FALSE(plugin->activate(plugin, 48000.0, 1, kBlock)) << "activated twice";
    // Output buffers without channel arrays, and with a channel missing.
    EXPECT_EQ(clap->process(b.inPtr.data(), nullptr, kBlock), CLAP_PROCESS_ERROR);
    std::vector<float*> missing = b.outPtr;
    missing.back() = nullptr;
    EXPECT_EQ(clap->process(b.inPtr.data(), missing.data(), kBlock), CLAP_PROCESS_ERROR);
    EXPECT_TRUE(b.untouched());
    // Now properly: it writes.
    EXPECT_EQ(clap->process(b.inPtr.data(), b.outPtr.data(), kBlock), CLAP_PROCESS_CONTINUE);
    EXPECT_FALSE(b.untouched());
    EXPECT_EQ(clap->process(b.inPtr.data(), b.outPtr.data(), 0), CLAP_PROCESS_CONTINUE);
    clap->deactivate();
    plugin->deactivate(plugin);  // a second deactivation does nothing
    Buffers after(*clap.plugin);
    EXPECT_EQ(clap->process(after.inPtr.data(), after.outPtr.data(), kBlock), CLAP_PROCESS_ERROR);
    EXPECT_TRUE(after.untouched());

    for (const double rate : {0.0, -44100.0, std::nan(""), 1e300})
        EXPECT_FALSE(plugin->activate(plugin, rate, 1, kBlock)) << "rate " << rate;
    EXPECT_FALSE(plugin->activate(plugin, 44100.0, 1, 0)) << "no frames at all";
}

// The output of one block after the given events, from a fresh plug-in.
std::vector<float> renderWith(const std::string& name,
                              const std::function<void(maruvane::ClapEvents&)>& add) {
    testing_support::LoadedClap clap = testing_support::loadClap(name);
    if (!clap.plugin || !clap->activate(44100.0, 1, kBlock)) return {};
    Buffers b(*clap.plugin);
    maruvane::ClapEvents events;
    add(events);
    for (int block = 0; block < 3; ++block)
        EXPECT_EQ(clap->process(b.inPtr.data(), b.outPtr.data(), kBlock, &events),
                  CLAP_PROCESS_CONTINUE);
    std::vector<float> all;
    for (const auto& c : b.out) all.insert(all.end(), c.begin(), c.end());
    return all;
}

bool same(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size() || a.empty()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (bitsOf(a[i]) != bitsOf(b[i])) return false;
    return true;
}

// Events that are not parameter values of this plug-in change nothing; a
// value outside a parameter's range (0..1, or a menu's entries) acts as the
// nearer end.
TEST_P(ClapBadInput, EventsThatNameNothingChangeNothing) {
    const std::string name = GetParam();
    const std::vector<float> plain = renderWith(name, [](maruvane::ClapEvents&) {});
    ASSERT_FALSE(plain.empty());
    uint32_t count = 0;
    std::vector<clap_param_info_t> infos;
    {
        testing_support::LoadedClap probe = testing_support::loadClap(name);
        count = probe->paramCount();
        infos.resize(count);
        for (uint32_t i = 0; i < count; ++i) ASSERT_TRUE(probe->paramInfo(i, infos[i]));
    }
    struct Row {
        const char* what;
        std::function<void(maruvane::ClapEvents&)> add;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Row rows[] = {
        {"id past the last", [&](auto& e) { e.add(10, count, 0.3); }},
        {"invalid id", [](auto& e) { e.add(10, kClapInvalidId, 0.3); }},
        {"not a number",
         [&](auto& e) {
             for (uint32_t i = 0; i < count; ++i) e.add(5, i, nan);
         }},
        {"other event space",
         [](auto& e) {
             auto& ev = e.add(10, 0, 0.77);
             ev.header.space_id = 7;
         }},
        {"unknown type",
         [](auto& e) {
             auto& ev = e.add(10, 0, 0.77);
             ev.header.type = 200;
         }},
        {"a note, not a value",
         [](auto& e) {
             auto& ev = e.add(10, 0, 0.77);
             ev.header.type = CLAP_EVENT_NOTE_ON;
         }},
        {"shorter than a value event",
         [](auto& e) {
             clap_event_header_t h{sizeof h, 10, kClapCoreEventSpaceId, CLAP_EVENT_PARAM_VALUE, 0};
             e.addRaw(&h, sizeof h);
         }},
    };
    for (const Row& row : rows) EXPECT_TRUE(same(renderWith(name, row.add), plain)) << row.what;

    // Out of range: the nearer end, for every parameter at once; `beyond`
    // is how far past the upper end (or, negative, below the lower end).
    const double inf = std::numeric_limits<double>::infinity();
    for (const double beyond : {1.5, -3.0, inf, -inf}) {
        auto end = [&](uint32_t i) {
            return beyond > 0.0 ? infos[i].max_value : infos[i].min_value;
        };
        const auto clamped = renderWith(name, [&](auto& e) {
            for (uint32_t i = 0; i < count; ++i) e.add(0, i, end(i));
        });
        EXPECT_TRUE(same(renderWith(name,
                                    [&](auto& e) {
                                        for (uint32_t i = 0; i < count; ++i)
                                            e.add(0, i, end(i) + beyond);
                                    }),
                         clamped))
            << beyond;
    }
}

// Texts, values and presets for ids or keys that name nothing are refused.
TEST_P(ClapBadInput, QuestionsAboutNothingAreRefused) {
    testing_support::LoadedClap clap = testing_support::loadClap(GetParam());
    ASSERT_TRUE(clap.plugin);
    const clap_plugin_t* plugin = clap->plugin();
    const clap_plugin_params_t* params = clap->params();
    ASSERT_TRUE(params);
    const uint32_t count = clap->paramCount();
    char text[64];
    double value = 0.0;
    EXPECT_FALSE(params->value_to_text(plugin, count, 0.5, text, sizeof text));
    EXPECT_FALSE(params->value_to_text(plugin, 0, 0.5, nullptr, 64));
    EXPECT_FALSE(params->value_to_text(plugin, 0, 0.5, text, 0));
    EXPECT_FALSE(params->value_to_text(plugin, 0, std::nan(""), text, sizeof text));
    // A buffer too small for the text gets as much as fits, terminated.
    std::memset(text, 'x', sizeof text);
    EXPECT_TRUE(params->value_to_text(plugin, 0, 0.5, text, 3));
    EXPECT_LT(std::strlen(text), 3u);
    EXPECT_EQ(text[4], 'x');
    EXPECT_FALSE(params->text_to_value(plugin, count, "1", &value));
    EXPECT_FALSE(params->text_to_value(plugin, 0, nullptr, &value));
    EXPECT_FALSE(params->text_to_value(plugin, 0, "", &value));
    EXPECT_FALSE(params->get_value(plugin, count, &value));
    EXPECT_FALSE(params->get_value(plugin, 0, nullptr));
    EXPECT_EQ(plugin->get_extension(plugin, nullptr), nullptr);
    EXPECT_EQ(plugin->get_extension(plugin, "clap.no-such-extension"), nullptr);

    if (const clap_plugin_preset_load_t* presets = clap->presetLoad()) {
        for (const char* key : {"", "x", "-1", "1x", "99999999999999999999", "100000"})
            EXPECT_FALSE(
                presets->from_location(plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, key))
                << key;
        EXPECT_FALSE(presets->from_location(plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr,
                                            nullptr));
        EXPECT_FALSE(presets->from_location(plugin, CLAP_PRESET_DISCOVERY_LOCATION_FILE,
                                            "/no/such/file", "0"));
    }

    // The factory makes nothing for another id or without a host.
    const clap_plugin_factory_t* factory = clap.library->factory();
    EXPECT_EQ(factory->create_plugin(factory, nullptr, plugin->desc->id), nullptr);
    clap_host_t host{};
    host.clap_version = kClapVersion;
    EXPECT_EQ(factory->create_plugin(factory, &host, "maruvane.nothing"), nullptr);
    EXPECT_EQ(factory->create_plugin(factory, &host, nullptr), nullptr);
    EXPECT_EQ(factory->get_plugin_descriptor(factory, 1), nullptr);
    EXPECT_EQ(clap.library->entry()->get_factory("clap.no-such-factory"), nullptr);
    EXPECT_EQ(clap.library->entry()->get_factory(nullptr), nullptr);
}

// State bytes that are not this plug-in's are refused and change nothing.
TEST_P(ClapBadInput, GarbageStateIsRefused) {
    testing_support::LoadedClap clap = testing_support::loadClap(GetParam());
    ASSERT_TRUE(clap.plugin);
    maruvane::ClapEvents change;
    change.add(0, 0, 0.9);
    clap->flush(change);  // flushed while inactive: taken
    std::vector<uint8_t> before;
    ASSERT_TRUE(clap->saveState(before));
    ASSERT_GT(before.size(), 8u);

    std::vector<std::vector<uint8_t>> garbage = {{}, {'M', 'R', 'V'}, {'M', 'R', 'V', 'C'}};
    std::vector<uint8_t> wrongVersion = before;
    wrongVersion[4] = 9;
    garbage.push_back(wrongVersion);
    std::vector<uint8_t> wrongMagic = before;
    wrongMagic[0] = 'X';
    garbage.push_back(wrongMagic);
    garbage.push_back(std::vector<uint8_t>(before.begin(), before.begin() + 8));
    garbage.push_back(std::vector<uint8_t>(before.begin(), before.end() - 1));
    std::vector<uint8_t> longer = before;
    longer.push_back(0);
    garbage.push_back(longer);
    uint32_t seed = 99;
    std::vector<uint8_t> noise(before.begin(), before.begin() + 8);
    for (int i = 0; i < 300; ++i)
        noise.push_back(static_cast<uint8_t>(testing_support::xorshift(seed)));
    garbage.push_back(noise);
    garbage.push_back(std::vector<uint8_t>((1u << 20) + 16, 0xAB));  // past any sane size
    for (size_t g = 0; g < garbage.size(); ++g) {
        EXPECT_FALSE(clap->loadState(garbage[g], 1000)) << "case " << g;
        std::vector<uint8_t> after;
        ASSERT_TRUE(clap->saveState(after));
        EXPECT_EQ(after, before) << "case " << g;
    }
    // A stream that fails mid-way.
    clap_istream_t failing = {nullptr,
                              [](const clap_istream_t*, void*, uint64_t) -> int64_t { return -1; }};
    EXPECT_FALSE(clap->state()->load(clap->plugin(), &failing));
    clap_ostream_t full = {
        nullptr, [](const clap_ostream_t*, const void*, uint64_t) -> int64_t { return 0; }};
    EXPECT_FALSE(clap->state()->save(clap->plugin(), &full));
    EXPECT_FALSE(clap->state()->load(clap->plugin(), nullptr));
    EXPECT_FALSE(clap->state()->save(clap->plugin(), nullptr));
}

INSTANTIATE_TEST_SUITE_P(Built, ClapBadInput, ::testing::ValuesIn(testing_support::builtPlugins()),
                         [](const auto& info) { return info.param; });

}  // namespace
