// The runtime's logits against the numpy reference on tiny random models.
// Tolerance: activations enter the integer kernels as int8 per 64 columns and
// the key-value cache holds bf16. These random models amplify that rounding:
// their logits stray by up to 2.5% of the largest one, and by 6% when the bias
// term sees the unrounded inputs while the scale term sees the rounded ones; a
// real fault (rotary pairs interleaved, a wrong base, q/k norms skipped or
// taken as 1 + w) moves them by 17% to 60%. So every logit must lie within 5%
// of the largest reference logit, and every greedy token within 0.3 of the
// reference's best logit.
#include "TinyModels.h"

#include "engines/llm/Generator.h"
#include "engines/llm/Kernels.h"
#include "engines/llm/LlmError.h"
#include "engines/llm/LlmModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
const std::vector<int> prompt{104, 101, 108, 108, 111, 300, 259, 32, 263, 17, 250, 301, 64, 312,
                              5, 199, 42, 42, 42, 303, 120, 266, 7};

// Longer than a chunk of keys in attention, so its running softmax is rescaled.
std::vector<int> longPrompt()
{
    std::vector<int> tokens;
    for (int i = 0; tokens.size() < 150; ++i)
        tokens.push_back(prompt[std::size_t(i * 7) % prompt.size()] + i % 5);
    return tokens;
}

double largestMagnitude(const std::vector<double>& row)
{
    double largest = 0;
    for (double value : row)
        largest = std::max(largest, std::fabs(value));
    return largest;
}

void expectNear(const std::vector<float>& logits, const std::vector<double>& reference, const std::string& what)
{
    ASSERT_EQ(logits.size(), reference.size()) << what;
    const double tolerance = 0.05 * largestMagnitude(reference);
    double worst = 0;
    for (std::size_t i = 0; i < logits.size(); ++i)
        worst = std::max(worst, std::fabs(logits[i] - reference[i]));
    EXPECT_LE(worst, tolerance) << what;
}

class ForwardPassTest : public ::testing::TestWithParam<bool> {
protected:
    static void SetUpTestSuite()
    {
        tiedFolder = new std::filesystem::path(TinyModels::write(true, 11));
        untiedFolder = new std::filesystem::path(TinyModels::write(false, 12));
    }
    static void TearDownTestSuite()
    {
        delete tiedFolder;
        delete untiedFolder;
    }
    const std::filesystem::path& folder() const { return GetParam() ? *tiedFolder : *untiedFolder; }

    static inline std::filesystem::path* tiedFolder = nullptr;
    static inline std::filesystem::path* untiedFolder = nullptr;
};

TEST_P(ForwardPassTest, PromptLogitsMatchTheReferenceForAnyPrefillBlock)
{
    const auto model = llm::Model::load(folder(), 3);
    for (const std::vector<int>& tokens : {prompt, longPrompt()}) {
        const auto reference = TinyModels::referenceLogits(folder(), tokens);
        for (int block : {512, 7, 1}) {
            llm::Generator generator(*model);
            expectNear(generator.prefill(tokens, 1, block, {}), reference.back(),
                       std::to_string(tokens.size()) + " tokens, block " + std::to_string(block));
        }
    }
}

// Rounding that is off by a little at some lengths and not others shows only
// when every length is tried: each prefix of the long prompt from 12 tokens on.
TEST_P(ForwardPassTest, EveryPromptLengthMatchesTheReference)
{
    const auto model = llm::Model::load(folder(), 3);
    const std::vector<int> tokens = longPrompt();
    const auto reference = TinyModels::referenceLogits(folder(), tokens);
    for (std::size_t length = 12; length <= tokens.size(); ++length) {
        llm::Generator generator(*model);
        const std::vector<int> prefix(tokens.begin(), tokens.begin() + std::ptrdiff_t(length));
        expectNear(generator.prefill(prefix, 1, 512, {}), reference[length - 1], std::to_string(length) + " tokens");
    }
}

TEST_P(ForwardPassTest, GreedyContinuationMatchesTheReferenceWithAndWithoutTheCache)
{
    const auto model = llm::Model::load(folder(), 4);
    llm::GenerationSettings settings;
    settings.maxTokens = 12;
    const std::vector<int> generated = model->generate(prompt, settings);
    ASSERT_FALSE(generated.empty());

    std::vector<int> sequence = prompt;
    sequence.insert(sequence.end(), generated.begin(), generated.end());
    const auto reference = TinyModels::referenceLogits(folder(), sequence);

    llm::Generator cached(*model);
    for (std::size_t i = 0; i < generated.size(); ++i) {
        const std::vector<double>& row = reference[prompt.size() - 1 + i];
        const double best = *std::max_element(row.begin(), row.end());
        EXPECT_GE(row[std::size_t(generated[i])], best - 0.3)
            << "token " << i << " is not the reference's choice";

        const std::vector<int> prefix(sequence.begin(), sequence.begin() + std::ptrdiff_t(prompt.size() + i));
        const std::vector<float> withCache = cached.prefill(prefix, 1, 512, {});
        const std::vector<float> withoutCache = model->logitsAfter(prefix);
        expectNear(withCache, row, "with the cache, step " + std::to_string(i));
        expectNear(withoutCache, row, "without the cache, step " + std::to_string(i));
        // Both roads do the same arithmetic per token, so they agree far more closely.
        const std::vector<double> same(withoutCache.begin(), withoutCache.end());
        ASSERT_EQ(withCache.size(), same.size());
        for (std::size_t v = 0; v < same.size(); ++v)
            ASSERT_NEAR(withCache[v], same[v], 1e-4 * largestMagnitude(same)) << "step " << i << " logit " << v;
    }
}

// The variable that picks a kernel set reaches the model: every set this
// processor runs gives the reference's logits, and a set it cannot run is refused.
TEST(KernelChoiceTest, EveryKernelSetThisProcessorRunsMatchesTheReference)
{
    const std::filesystem::path folder = TinyModels::write(true, 13);
    const auto reference = TinyModels::referenceLogits(folder, longPrompt());
    for (const llm::KernelSet* kernels : llm::supportedKernels()) {
        ::setenv(llm::kernelsVariable, kernels->name, 1);
        const auto model = llm::Model::load(folder, 3);
        EXPECT_STREQ(model->kernelName(), kernels->name);
        llm::Generator generator(*model);
        expectNear(generator.prefill(longPrompt(), 1, 512, {}), reference.back(), kernels->name);
    }
    ::setenv(llm::kernelsVariable, "no-such-kernels", 1);
    EXPECT_THROW(llm::Model::load(folder, 3), llm::LlmError);
    ::unsetenv(llm::kernelsVariable);
}

// A set that fails the load check is never used: the model takes the next one
// down, and with every faster set distrusted its logits are the portable set's
// to the bit.
TEST(KernelChoiceTest, AModelFallsBackFromASetThatFailsTheLoadCheck)
{
    const std::filesystem::path folder = TinyModels::write(true, 17);
    const auto sets = llm::supportedKernels();
    for (std::size_t i = 0; i + 1 < sets.size(); ++i) {
        ::setenv(llm::kernelsVariable, sets[i]->name, 1);
        ::setenv(llm::distrustedKernelsVariable, sets[i]->name, 1);
        EXPECT_STREQ(llm::Model::load(folder, 2)->kernelName(), sets[i + 1]->name);
    }
    ::unsetenv(llm::kernelsVariable);
    std::string allButPortable;
    for (std::size_t i = 0; i + 1 < sets.size(); ++i)
        allButPortable += std::string(i ? "," : "") + sets[i]->name;
    ::setenv(llm::distrustedKernelsVariable, allButPortable.c_str(), 1);
    const auto fallenBack = llm::Model::load(folder, 2);
    ::unsetenv(llm::distrustedKernelsVariable);
    ::setenv(llm::kernelsVariable, "portable", 1);
    const auto portable = llm::Model::load(folder, 2);
    ::unsetenv(llm::kernelsVariable);
    EXPECT_STREQ(fallenBack->kernelName(), "portable");
    EXPECT_EQ(fallenBack->logitsAfter(longPrompt()), portable->logitsAfter(longPrompt()));
}

INSTANTIATE_TEST_SUITE_P(Embeddings, ForwardPassTest, ::testing::Values(true, false),
                         [](const auto& param) { return param.param ? "Tied" : "SeparateOutputProjection"; });
} // namespace
