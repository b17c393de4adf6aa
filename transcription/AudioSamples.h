#pragma once

#include <QString>

#include <vector>

// The audio of a media file as 16 kHz mono samples in [-1, 1], mixed from all
// its audio streams through FFmpeg. Blocking; any thread. Throws MediaError when
// the file cannot be opened or decoded; a file without sound gives no samples.
std::vector<float> readMonoSamples16k(const QString& path);
