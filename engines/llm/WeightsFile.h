#pragma once

#include "engines/common/SafetensorsFile.h"

#include <filesystem>
#include <memory>
#include <stop_token>

namespace llm {

// Maps one of a model's .safetensors files with every page read in now, so
// loading pays for the disk and the first answer does not. Throws LlmError
// naming the file when it cannot be read or its header does not hold, and
// GenerationCancelled, leaving the rest unread, once `stop` is requested.
std::unique_ptr<engines::SafetensorsFile> openWeightsFile(const std::filesystem::path& path, std::stop_token stop);

} // namespace llm
