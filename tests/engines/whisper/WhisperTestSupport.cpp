/*
 * Shared helpers for the whisper tests: fixture and test-data paths built from compile-time
 * folders, binary float and text file reading and writing, and throwaway copies of a model folder.
 * maxDifference gives the largest absolute element difference that the tests compare against their
 * tolerances.
 */
#include "WhisperTestSupport.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace WhisperTest {

std::filesystem::path fixture(const std::string& model) { return std::filesystem::path(WHISPER_FIXTURES) / model; }

std::filesystem::path data(const std::string& file) { return std::filesystem::path(WHISPER_TEST_DATA) / file; }

std::vector<float> readFloats(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    // EXPECT rather than ASSERT, so an unreadable file is recorded as a failure and the read goes
    // on.
    EXPECT_TRUE(in) << file;
    // The element count is the file size divided by 4. Trailing bytes that do not fill a whole
    // float are dropped.
    std::vector<float> values(std::filesystem::file_size(file) / sizeof(float));
    in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(float)));
    return values;
}

std::string readText(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const std::filesystem::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

std::filesystem::path copyOf(const std::string& model)
{
    // Numbered copies under the temporary root, so repeated copies of one model never collide.
    static int copies = 0;
    const auto target = std::filesystem::path(TestSupport::temporaryRoot().toStdString())
                        / (model + "-copy-" + std::to_string(++copies));
    std::filesystem::copy(fixture(model), target, std::filesystem::copy_options::recursive);
    return target;
}

// Returns the largest absolute difference over count elements, or 0 when count is 0.
float maxDifference(const float* a, const float* b, std::size_t count)
{
    float worst = 0;
    for (std::size_t i = 0; i < count; ++i)
        worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}

}
