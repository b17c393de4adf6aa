#pragma once

#include "engines/llm/Kernels.h"

// The AMX kernel set's own code on a scalar emulation of its tile instructions
// (and of the two AVX-512 instructions it takes for widening bf16 and storing
// some rows), with its short tails on the AVX2 set: the AMX kernel, runnable on
// any processor with AVX2. The emulation fails the test on a tile instruction
// that the processor would refuse (no configuration, mismatched shapes).
namespace EmulatedAmx {
extern const llm::KernelSet kernels;
// Whether this processor runs the emulated set (it has AVX2).
bool runsHere();
}
