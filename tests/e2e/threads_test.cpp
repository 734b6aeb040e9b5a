// SPDX-License-Identifier: GPL-2.0-or-later
// Hosts automate parameters and read texts on one thread while another
// processes. Run under ThreadSanitizer (preset tsan) this must stay silent;
// in every build the output must stay finite.
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "e2e.h"

namespace {

class Threads : public EachPlugin {};

TEST_P(Threads, ParametersAndTextsWhileProcessing) {
    testing_support::LoadedPlugin p = fresh();
    ASSERT_TRUE(p.plugin);
    const AEffect* e = p->effect();
    p->dispatch(effOpen);
    p->dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
    p->dispatch(effSetBlockSize, 0, 256);
    p->dispatch(effMainsChanged, 0, 1);

    std::atomic<bool> done{false};
    std::atomic<bool> finite{true};
    std::thread audio([&] {
        std::vector<std::vector<float>> in, out;
        for (int32_t c = 0; c < e->numInputs; ++c)
            in.push_back(testing_support::noise(256, static_cast<uint32_t>(c + 3), 0.8f));
        out.assign(static_cast<size_t>(e->numOutputs), std::vector<float>(256));
        std::vector<float*> inPtr, outPtr;
        for (auto& c : in) inPtr.push_back(c.data());
        for (auto& c : out) outPtr.push_back(c.data());
        for (int block = 0; block < 400; ++block) {
            if (block % 2)
                p->processReplacing(inPtr.data(), outPtr.data(), 256);
            else
                p->process(inPtr.data(), outPtr.data(), 256);
            for (auto& c : out)
                for (float& x : c) {
                    if (std::isnan(x)) finite = false;
                    x = 0.0f;
                }
            p->dispatch(effGetVu);
        }
        done = true;
    });

    const std::vector<float> values = testing_support::noise(1024, 99, 1.0f);
    size_t k = 0;
    char name[] = "Automated";
    while (!done) {
        for (int32_t i = 0; i < e->numParams; ++i) {
            p->setParameter(i, std::fabs(values[k++ % values.size()]));
            (void)p->getParameter(i);
            (void)p->parameterDisplay(i);
            (void)p->parameterName(i);
            (void)p->parameterLabel(i);
        }
        if (k % 7 == 0)
            p->dispatch(effSetProgram, 0,
                        static_cast<intptr_t>(k % static_cast<size_t>(e->numPrograms)));
        if (k % 11 == 0) p->dispatch(effSetProgramName, 0, 0, name);
        (void)p->programName();
        (void)p->dispatch(effGetVu);
    }
    audio.join();
    p->dispatch(effMainsChanged, 0, 0);
    EXPECT_TRUE(finite) << "processing produced NaN from a finite input";
}

MARUVANE_EACH_PLUGIN(Threads);

}  // namespace
