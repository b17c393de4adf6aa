/*
 * Runs the reference script and other shell commands for the LLM tests. `run` reads a command's
 * whole standard output through popen. `write` has the script build a model in a new numbered
 * folder. `referenceLogits` has it print logits and parses that JSON array of arrays into rows of
 * doubles. Failures are non-fatal test failures, so callers still get an empty string or empty
 * rows back and go on.
 */
#include "TinyModels.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <array>
#include <atomic>
#include <cstdio>

namespace TinyModels {

std::string run(const std::string& command)
{
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return output;
    }
    // Reads in chunks until fread returns 0 at the end of the output; the loop condition both
    // stops the loop and sizes each append.
    std::array<char, 65536> buffer;
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        output.append(buffer.data(), n);
    // pclose returns the command's wait status, so a non-zero exit fails the test, yet the output
    // read so far is still returned.
    const int status = ::pclose(pipe);
    EXPECT_EQ(status, 0) << command;
    return output;
}

std::filesystem::path write(bool tiedEmbeddings, int seed)
{
    // The atomic counter gives each call its own folder, tiny-qwen3-0, tiny-qwen3-1 and so on,
    // even when called from several threads.
    static std::atomic<int> made{0};
    const std::filesystem::path folder = std::filesystem::path(TestSupport::temporaryRoot().toStdString())
        / ("tiny-qwen3-" + std::to_string(made++));
    std::filesystem::create_directories(folder);
    run(std::string(MIRVEL_TEST_PYTHON) + " " + QWEN3_REFERENCE_SCRIPT + " write '" + folder.string() + "' --seed "
        + std::to_string(seed) + (tiedEmbeddings ? "" : " --untied"));
    return folder;
}

std::vector<std::vector<double>> referenceLogits(const std::filesystem::path& folder, const std::vector<int>& tokens)
{
    std::string command = std::string(MIRVEL_TEST_PYTHON) + " " + QWEN3_REFERENCE_SCRIPT + " logits '" + folder.string() + "'";
    for (int token : tokens) {
        command += ' ';
        command += std::to_string(token);
    }
    const std::string output = run(command);
    simdjson::dom::parser parser;
    simdjson::padded_string padded(output);
    std::vector<std::vector<double>> rows;
    simdjson::dom::array list;
    if (parser.parse(padded).get(list)) {
        ADD_FAILURE() << "the reference printed no logits";
        return rows;
    }
    for (auto row : list) {
        std::vector<double>& values = rows.emplace_back();
        for (auto value : row.get_array())
            values.push_back(value.get_double());
    }
    return rows;
}

} // namespace TinyModels
