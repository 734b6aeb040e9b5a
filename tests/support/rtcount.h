// SPDX-License-Identifier: GPL-2.0-or-later
// The real-time tests' counting: the functions of maruvane-rtcheck.so (the
// interposer the validator counts through, preloaded into the test), found
// by name as the validator finds them, and what a run path must show when
// counted: no heap, lock or kernel function called.
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>

#include "rtcheck/rtcheck.h"

namespace testing_support {

struct RtInterposer {
    MaruvaneRtBegin begin =
        reinterpret_cast<MaruvaneRtBegin>(dlsym(RTLD_DEFAULT, "maruvane_rt_begin"));
    MaruvaneRtEnd end = reinterpret_cast<MaruvaneRtEnd>(dlsym(RTLD_DEFAULT, "maruvane_rt_end"));

    // For ASSERT_TRUE: both functions found, or why not.
    ::testing::AssertionResult preloaded() const {
        if (begin && end) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "maruvane-rtcheck.so is not preloaded";
    }

    // Calls body with the calling thread's calls counted, and expects that it
    // allocated, freed, locked and entered the kernel not once (naming the
    // first function counted otherwise).
    template <typename Body>
    void expectNoHeapLockOrKernelCall(Body&& body) const {
        MaruvaneRtCounts counts{};
        begin();
        body();
        end(&counts);
        EXPECT_EQ(counts.allocations, 0u);
        EXPECT_EQ(counts.frees, 0u);
        EXPECT_EQ(counts.locks, 0u);
        EXPECT_EQ(counts.systemCalls, 0u);
        EXPECT_EQ(counts.first, nullptr) << "first call: " << counts.first;
    }
};

}  // namespace testing_support
