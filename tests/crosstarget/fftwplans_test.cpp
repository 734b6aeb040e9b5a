// SPDX-License-Identifier: GPL-2.0-or-later
// FFTW's plans for Smearfold's transforms (real, 128 to 65536 points, each
// way) are the same on the x86 targets as in the Linux x86-64 build. That
// build links Debian's FFTW; the others link FFTW built from Debian's source
// with the same SSE2 and AVX codelets, less the codelets whose size is not a
// power of two (scripts/build-fftw.sh). Plans made with FFTW_ESTIMATE depend
// only on the solvers present and on whether the processor runs AVX, so
// equal plans show that leaving those codelets out changed none of
// Smearfold's plans. FFTW's aarch64 build has no SIMD codelets: its plans
// are its own.
//
// The x86-64 build writes the plans, and whether it ran AVX, into the
// reference folder; the x86 targets compare when they run AVX the same way.
#include <fftw3.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

#if defined(__i386__) || defined(__x86_64__)
constexpr bool kX86 = true;
bool runsAvx() { return __builtin_cpu_supports("avx"); }
#else
constexpr bool kX86 = false;
bool runsAvx() { return false; }
#endif

// Every size's plans, each way, as FFTW prints them; arrays from fftw_malloc
// and the planner flags as Smearfold has them.
std::string plans() {
    std::ostringstream text;
    double* real = static_cast<double*>(fftw_malloc(sizeof(double) * 65536));
    fftw_complex* spectrum = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * 32769));
    for (int n = 128; n <= 65536; n *= 2) {
        const fftw_plan forward = fftw_plan_dft_r2c_1d(n, real, spectrum, FFTW_ESTIMATE);
        const fftw_plan backward = fftw_plan_dft_c2r_1d(n, spectrum, real, FFTW_ESTIMATE);
        for (const fftw_plan plan : {forward, backward}) {
            char* printed = fftw_sprint_plan(plan);
            text << n << (plan == forward ? " forward " : " backward ") << printed << "\n";
            std::free(printed);
            fftw_destroy_plan(plan);
        }
    }
    fftw_free(real);
    fftw_free(spectrum);
    return text.str();
}

const std::string kPlansFile = std::string(MARUVANE_REFERENCE_DIR) + "/fftw-plans.txt";

#ifdef MARUVANE_WRITE_REFERENCE

TEST(FftwPlans, WriteReference) {
    std::ofstream file(kPlansFile, std::ios::trunc);
    file << "avx " << runsAvx() << "\n" << plans();
    ASSERT_TRUE(static_cast<bool>(file)) << kPlansFile;
}

#else

TEST(FftwPlans, SameAsLinuxX86_64) {
    if (!kX86) GTEST_SKIP() << "FFTW's build for this processor has its own codelets";
    std::ifstream file(kPlansFile);
    ASSERT_TRUE(static_cast<bool>(file))
        << "no x86-64 reference " << kPlansFile
        << ": build and test the release preset first (scripts/test.sh does)";
    std::string avxLine;
    std::getline(file, avxLine);
    if (avxLine != "avx " + std::to_string(runsAvx()))
        GTEST_SKIP() << "the reference was made on a processor that "
                     << (runsAvx() ? "lacks" : "runs") << " AVX";
    std::ostringstream reference;
    reference << file.rdbuf();
    EXPECT_EQ(plans(), reference.str());
}

#endif

}  // namespace
