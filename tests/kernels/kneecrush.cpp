// SPDX-License-Identifier: GPL-2.0-or-later
// Kneecrush's kernel over settings that take each of
// its paths: ordinary driving, a knee above most of the signal (spans and
// groups skipped), and the corners of knee and hardness (w or s zero, the
// zero denominator, the hard clip that meets infinite input). Lengths that
// end inside a vector, a group and a span, and a block processed in place.
#include <cstring>

#include "kernelprobe.h"
#include "shape.h"

namespace {

struct Setting {
    float boost, knee, hardness;
};

const Setting kSettings[] = {
    {6.0f, 0.2f, 0.3f},   // driven: nearly every sample curved
    {1.0f, 0.95f, 0.3f},  // below the knee but for the loudest and awkward samples
    {1.0f, 0.5f, 0.0f},   // the defaults
    {1.0f, 0.0f, 0.0f},   // w = 1, s = 1
    {3.0f, 0.0f, 1.0f},   // s = 0: hard clip at 1 - w^2 / w
    {2.0f, 1.0f, 1.0f},   // w = s = 0: the denominator's floor
    {2.0f, 1.0f, 0.0f},   // w = 0
    {11.0f, 0.999f, 0.5f},
};

const int32_t kLengths[] = {1, 7, 15, 17, 64, 255, 300, 1031};

std::vector<uint32_t> probe(kernels::Isa isa, bool inPlace) {
    const kneecrush::Shape shape = kneecrush::shapeReplacing[isa];
    std::vector<uint32_t> words;
    uint32_t seed = 1;
    for (const Setting& setting : kSettings) {
        const double w = 1.0f - setting.knee;
        const double s = 1.0f - setting.hardness;
        for (int32_t frames : kLengths) {
            const std::vector<float> left =
                kernelprobe::signal(static_cast<size_t>(frames), 1.2f, seed++);
            const std::vector<float> right =
                kernelprobe::signal(static_cast<size_t>(frames), 0.3f, seed++);
            std::vector<float> outLeft =
                kernelprobe::signal(static_cast<size_t>(frames), 0.5f, seed++);
            std::vector<float> outRight = outLeft;
            if (inPlace) {
                outLeft = left;
                outRight = right;
            }
            const float* inputs[2] = {inPlace ? outLeft.data() : left.data(),
                                      inPlace ? outRight.data() : right.data()};
            float* outputs[2] = {outLeft.data(), outRight.data()};
            shape(inputs, outputs, 2, frames, setting.boost, setting.knee, w, s);
            for (const auto* channel : {&outLeft, &outRight}) {
                const std::vector<uint32_t> out = kernelprobe::words(*channel);
                words.insert(words.end(), out.begin(), out.end());
            }
        }
    }
    return words;
}

MARUVANE_KERNEL_PROBE("kneecrush/shape", [](kernels::Isa isa) { return probe(isa, false); });
MARUVANE_KERNEL_PROBE("kneecrush/shape in place",
                      [](kernels::Isa isa) { return probe(isa, true); });

}  // namespace
