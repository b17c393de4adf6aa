#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Paths and readers for the models and reference outputs that make_fixtures.py writes.
namespace WhisperTest {
std::filesystem::path fixture(const std::string& model);  // a model folder
std::filesystem::path data(const std::string& file);  // tests/engines/whisper/data
std::vector<float> readFloats(const std::filesystem::path& file);
std::string readText(const std::filesystem::path& file);
void writeText(const std::filesystem::path& file, const std::string& text);
// A copy of a fixture model in a fresh folder, to damage.
std::filesystem::path copyOf(const std::string& model);
// Largest |a - b| over the two arrays, which must be as long.
float maxDifference(const float* a, const float* b, std::size_t count);
}
