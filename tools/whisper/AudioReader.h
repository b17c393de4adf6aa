#pragma once

#include <filesystem>
#include <vector>

// Any media file FFmpeg reads, as 16 kHz mono samples in [-1, 1], decoded by the
// ffmpeg program exactly as the reference transcriber loads audio (signed 16-bit,
// its default resampler). Throws std::runtime_error with FFmpeg's reason.
std::vector<float> readAudio(const std::filesystem::path& file);
