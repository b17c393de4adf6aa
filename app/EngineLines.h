#pragma once

// Hands the engines (plain C++, no Qt) the program's log, so the lines they
// write — the kernel set a model runs on, a set that fails its load check —
// stand with the program's own under the engine's area: "[Mirvel.whisper] …".
// Called once at start, before any engine runs.
void logEngineLines();
