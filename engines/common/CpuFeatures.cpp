/*
 * Detects, once per process, which vector instruction sets the processor offers and the operating
 * system saves, and asks Linux once for the AMX tile state. probe reads CPUID leaf 1, then checks
 * XCR0 through xgetbv, then reads leaf 7 and its subleaf 1, setting a flag only when the register
 * state that flag needs is saved. cpuFeatures and amxPermission keep their answers in
 * function-local statics, so the first call does the work and C++ makes that first call
 * thread-safe. askForTiles consults cpuFeatures, so permission is asked only when both tile flags
 * are set. On builds other than x86-64, every flag stays false and permission reads absent.
 */
#include "engines/common/CpuFeatures.h"

#include <cstdint>

#if defined(__x86_64__)
#include <cpuid.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace engines {
namespace {
#if defined(__x86_64__)
struct Registers {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
};

Registers cpuid(unsigned leaf, unsigned subleaf)
{
    Registers r;
    // A leaf above the processor's highest makes __get_cpuid_count fail; all four registers then
    // read zero, so every feature bit taken from them is false.
    if (!__get_cpuid_count(leaf, subleaf, &r.eax, &r.ebx, &r.ecx, &r.edx))
        return {};
    return r;
}

bool bit(unsigned value, int index)
{
    return (value >> index) & 1u;
}

// The register state the operating system saves on a context switch (XCR0).
std::uint64_t savedState()
{
    std::uint32_t low = 0, high = 0;
    asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return std::uint64_t(high) << 32 | low;
}

CpuFeatures probe()
{
    CpuFeatures f;
    const Registers basic = cpuid(1, 0);
    // This check must come before savedState, because xgetbv faults where the operating system has
    // not enabled it.
    if (!bit(basic.ecx, 27) || !bit(basic.ecx, 28)) // no XGETBV or no AVX at all
        return f;
    const std::uint64_t state = savedState();
    constexpr std::uint64_t ymmState = 0b110;              // SSE and AVX halves
    constexpr std::uint64_t zmmState = ymmState | 0b11100000; // opmasks and the upper ZMM registers
    constexpr std::uint64_t tileState = std::uint64_t(0b11) << 17; // tile configuration and data
    if ((state & ymmState) != ymmState)
        return f;
    const unsigned maxLeaf = __get_cpuid_max(0, nullptr);
    const Registers extended = maxLeaf >= 7 ? cpuid(7, 0) : Registers{};
    // Subleaf 1 is read only when leaf 7 reports in eax that its highest subleaf is at least 1;
    // otherwise its bits read zero.
    const Registers extended1 = maxLeaf >= 7 && extended.eax >= 1 ? cpuid(7, 1) : Registers{};
    f.fma = bit(basic.ecx, 12);
    f.f16c = bit(basic.ecx, 29);
    f.avx2 = bit(extended.ebx, 5);
    f.avxVnni = bit(extended1.eax, 4);
    if ((state & zmmState) == zmmState) {
        f.avx512f = bit(extended.ebx, 16);
        f.avx512bw = bit(extended.ebx, 30);
        f.avx512vl = bit(extended.ebx, 31);
        f.avx512vnni = bit(extended.ecx, 11);
        f.avx512bf16 = bit(extended1.eax, 5);
    }
    if ((state & tileState) == tileState) {
        f.amxTile = bit(extended.edx, 24);
        f.amxInt8 = bit(extended.edx, 25);
    }
    return f;
}

TilePermission askForTiles()
{
    if (!cpuFeatures().amxTile || !cpuFeatures().amxInt8)
        return TilePermission::absent;
    constexpr long requestPermission = 0x1023; // ARCH_REQ_XCOMP_PERM
    constexpr long tileData = 18;              // XFEATURE_XTILEDATA
    return ::syscall(SYS_arch_prctl, requestPermission, tileData) == 0 ? TilePermission::granted
                                                                        : TilePermission::refused;
}
#else
CpuFeatures probe()
{
    return {};
}

TilePermission askForTiles()
{
    return TilePermission::absent;
}
#endif
} // namespace

const CpuFeatures& cpuFeatures()
{
    static const CpuFeatures features = probe();
    return features;
}

TilePermission amxPermission()
{
    static const TilePermission permission = askForTiles();
    return permission;
}

} // namespace engines
