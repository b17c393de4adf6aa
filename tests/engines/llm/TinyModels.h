#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Tiny random Qwen3 models written by qwen3_reference.py in the hub's 4-bit
// layout (two layers, odd group counts, negative scales, unaligned tensors), and
// that script's numpy forward pass over them.
namespace TinyModels {
// A fresh folder under the test's private root holding a model.
std::filesystem::path write(bool tiedEmbeddings, int seed = 1);
// Reference logits after every prefix of `tokens`: one row per token.
std::vector<std::vector<double>> referenceLogits(const std::filesystem::path& folder, const std::vector<int>& tokens);
// Standard output of a shell command; fails the test when it exits non-zero.
std::string run(const std::string& command);
}
