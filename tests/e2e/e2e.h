// SPDX-License-Identifier: GPL-2.0-or-later
// Fixture for end-to-end tests that run over every built plug-in, loading it
// through its exported main.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "plugins.h"
#include "testing.h"

class EachPlugin : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        expected = expectationFor(GetParam());
        ASSERT_NE(expected, nullptr)
            << "no expectation row for " << GetParam() << " in tests/e2e/plugins.cpp";
    }
    testing_support::LoadedPlugin fresh() const {
        testing_support::LoadedPlugin loaded = testing_support::load(GetParam());
        if (loaded.plugin)
            for (const auto& [index, value] : expected->activeSettings)
                loaded->setParameter(index, value);
        return loaded;
    }
    const PluginExpectation* expected = nullptr;
};

#define MARUVANE_EACH_PLUGIN(Suite)                                                              \
    INSTANTIATE_TEST_SUITE_P(Built, Suite, ::testing::ValuesIn(testing_support::builtPlugins()), \
                             [](const auto& info) { return info.param; })
