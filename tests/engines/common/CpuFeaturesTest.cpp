// The processor probe agrees with the compiler's own one on every instruction
// set both know, and never offers tiles the kernel did not grant.
#include "engines/common/CpuFeatures.h"

#include <gtest/gtest.h>

namespace {
TEST(CpuFeaturesTest, AgreesWithTheCompilersProbe)
{
    __builtin_cpu_init();
    const engines::CpuFeatures& cpu = engines::cpuFeatures();
    struct Case {
        const char* name;
        bool probed;
        bool compilers;
    };
    const Case cases[] = {
        {"avx2", cpu.avx2, bool(__builtin_cpu_supports("avx2"))},
        {"fma", cpu.fma, bool(__builtin_cpu_supports("fma"))},
        {"f16c", cpu.f16c, bool(__builtin_cpu_supports("f16c"))},
        {"avxvnni", cpu.avxVnni, bool(__builtin_cpu_supports("avxvnni"))},
        {"avx512f", cpu.avx512f, bool(__builtin_cpu_supports("avx512f"))},
        {"avx512bw", cpu.avx512bw, bool(__builtin_cpu_supports("avx512bw"))},
        {"avx512vl", cpu.avx512vl, bool(__builtin_cpu_supports("avx512vl"))},
        {"avx512vnni", cpu.avx512vnni, bool(__builtin_cpu_supports("avx512vnni"))},
        {"avx512bf16", cpu.avx512bf16, bool(__builtin_cpu_supports("avx512bf16"))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.probed, c.compilers) << c.name;
}

TEST(CpuFeaturesTest, TilesArePermittedOnlyWhereTheyExist)
{
    const engines::CpuFeatures& cpu = engines::cpuFeatures();
    const engines::TilePermission permission = engines::amxPermission();
    EXPECT_EQ(permission == engines::TilePermission::absent, !cpu.amxTile || !cpu.amxInt8);
    EXPECT_EQ(engines::amxPermission(), permission) << "asked once, the same answer after";
    // AVX-512 without AVX2 is no processor there is.
    if (cpu.avx512f) {
        EXPECT_TRUE(cpu.avx2);
    }
}
} // namespace
