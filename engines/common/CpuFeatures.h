#pragma once

namespace engines {

// What this processor can run, each instruction set counted only when the
// operating system also saves its registers (so AVX-512 reads false under a
// kernel that does not enable it). Probed once on first use; any thread.
struct CpuFeatures {
    bool avx2 = false;
    bool fma = false;
    bool f16c = false;
    bool avxVnni = false;
    bool avx512f = false;
    bool avx512bw = false;
    bool avx512vl = false;
    bool avx512vnni = false;
    bool avx512bf16 = false;
    bool amxTile = false;
    bool amxInt8 = false;
};

const CpuFeatures& cpuFeatures();

// Linux hands the tile registers' state only to a process that asks for it
// (arch_prctl ARCH_REQ_XCOMP_PERM), and may refuse.
enum class TilePermission {
    absent,  // the processor has no AMX-INT8, so nothing was asked
    granted,
    refused,
};
// Asks once and answers the same afterwards.
TilePermission amxPermission();

} // namespace engines
