#pragma once

#include "engines/diarization/Diarizer.h"

#include <QString>

#include <vector>

// Runs a mirvel-diarize build on a WAV file at two threads and reads back the
// turns it prints; throws std::runtime_error with the tool's own words when it
// fails. The benchmarks take several builds to compare on the same recordings,
// so they call the tool as a process rather than link one engine.
std::vector<diarization::SpeakerTurn> runDiarizeTool(const QString& tool, const QString& wav);

// The builds a benchmark was given, or this tree's own when none, each named
// with its number as the tables will refer to it.
std::vector<QString> announcedTools(std::vector<QString> given);
