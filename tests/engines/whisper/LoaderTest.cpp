// A missing or malformed model file is a clear error, never a crash or a read past the end.
#include "WhisperTestSupport.h"

#include "engines/whisper/WeightsFile.h"
#include "engines/whisper/Whisper.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace whisper;
using namespace WhisperTest;

namespace {

// Builds a safetensors file in memory: an 8-byte little-endian header length, the JSON header,
// then dataBytes zero bytes. For a 60-character header the first byte is 60 and the next seven are
// 0.
std::string safetensors(const std::string& header, std::size_t dataBytes)
{
    std::string file(8, '\0');
    std::uint64_t length = header.size();
    // Writes the length one byte at a time, lowest byte first, so the bytes come out the same
    // whatever the host's byte order.
    for (int i = 0; i < 8; ++i)
        file[i] = static_cast<char>((length >> (8 * i)) & 0xff);
    return file + header + std::string(dataBytes, '\0');
}

// Runs the load and returns the message of the whisper Error it throws, or "no error" if it
// returns normally. Other exception types are not caught and fail the test. Callers match only a
// substring of this message.
std::string errorOf(const std::function<void()>& load)
{
    try {
        load();
    } catch (const Error& error) {
        return error.what();
    }
    return "no error";
}

std::filesystem::path temporaryFile(const std::string& contents)
{
    // The counter gives each call a new file name, so cases in one run never overwrite each
    // other's files.
    static int files = 0;
    const auto path = std::filesystem::path(TestSupport::temporaryRoot().toStdString())
                      / ("file-" + std::to_string(++files) + ".safetensors");
    writeText(path, contents);
    return path;
}

TEST(WhisperWeightsFile, ReadsAWellFormedFile)
{
    // Tensor a is F16 2x3, so 6 elements at 2 bytes each give 12 bytes at [0,12]. Tensor b has the
    // empty shape, one F32 element, so 4 bytes at [12,16]. The data section is 16 bytes in all.
    // The test also expects the __metadata__ entry to load without error.
    std::string file = safetensors(R"({"__metadata__":{"format":"pt"},"a":{"dtype":"F16","shape":[2,3],"data_offsets":[0,12]},)"
                                   R"("b":{"dtype":"F32","shape":[],"data_offsets":[12,16]}})", 16);
    const float value = 1.5f;
    // The last 4 bytes of the file are b's slot [12,16], so this stores 1.5 there for the read
    // below.
    std::memcpy(file.data() + file.size() - 4, &value, 4);
    const WeightsFile tensors(temporaryFile(file));
    const auto& a = tensors.get("a", {2, 3});
    EXPECT_EQ(a.dtype, engines::DType::f16);
    EXPECT_EQ(a.bytes, 12u);
    float b;
    std::memcpy(&b, tensors.get("b", {}).data, 4);
    EXPECT_EQ(b, 1.5f);
    // find reports an absent tensor with nullptr, while get with the same name throws, as the last
    // check shows.
    EXPECT_EQ(tensors.find("c"), nullptr);
    EXPECT_NE(errorOf([&] { tensors.get("a", {3, 2}); }).find("has the shape [2, 3], expected [3, 2]"), std::string::npos);
    EXPECT_NE(errorOf([&] { tensors.get("c", {1}); }).find("lacks the tensor c"), std::string::npos);
}

TEST(WhisperWeightsFile, MalformedFilesAreErrors)
{
    struct Case {
        const char* name;
        std::string file;
        const char* message;
    };
    // The base entry is 4 float32 values, 16 bytes, at [0,16]. Each case below changes one thing
    // about it or its file.
    const std::string tensor = R"({"t":{"dtype":"F32","shape":[4],"data_offsets":[0,16]}})";
    std::string headerPastEnd = safetensors(tensor, 16);
    headerPastEnd[1] = '\x10';  // header length 4096 + its own
    // Examples: "truncated tensor" keeps the offsets [0,16] but supplies only 12 data bytes. A
    // shape of [5] needs 5 x 4 = 20 bytes, not the 16 the offsets cover. Two extents of 2^40
    // multiply to 2^80 elements, more than a 64-bit count can hold. Reversed offsets are expected
    // to be reported as pointing past the end.
    const Case cases[] = {
        {"shorter than the length field", "abc", "too short"},
        {"header past the end", headerPastEnd, "or runs past the end of the file"},
        {"header not JSON", safetensors("{\"t\": [", 0), "not a JSON object"},
        {"header not an object", safetensors("[1, 2]", 0), "not a JSON object"},
        {"unknown dtype", safetensors(R"({"t":{"dtype":"I8","shape":[4],"data_offsets":[0,4]}})", 4), "unsupported dtype I8"},
        {"truncated tensor", safetensors(tensor, 12), "points past the end"},
        {"offsets past the end", safetensors(R"({"t":{"dtype":"F32","shape":[4],"data_offsets":[8,24]}})", 16),
         "points past the end"},
        {"bytes do not match the shape", safetensors(R"({"t":{"dtype":"F32","shape":[5],"data_offsets":[0,16]}})", 16),
         "its shape [5] needs 20"},
        {"negative extent", safetensors(R"({"t":{"dtype":"F32","shape":[-4],"data_offsets":[0,16]}})", 16),
         "invalid shape"},
        {"offsets reversed", safetensors(R"({"t":{"dtype":"F32","shape":[4],"data_offsets":[16,0]}})", 16),
         "points past the end"},
        {"entry without offsets", safetensors(R"({"t":{"dtype":"F32","shape":[4]}})", 16), "malformed header entry"},
        {"huge extents overflowing", safetensors(R"({"t":{"dtype":"F32","shape":[1099511627776,1099511627776],"data_offsets":[0,16]}})", 16),
         "too large"},
    };
    // Each case writes its own file. When a check fails, errorOf runs a second time just to print
    // the actual message, and that writes another file.
    for (const Case& c : cases)
        EXPECT_NE(errorOf([&] { WeightsFile file(temporaryFile(c.file)); }).find(c.message), std::string::npos)
            << c.name << ": " << errorOf([&] { WeightsFile file(temporaryFile(c.file)); });
}

TEST(WhisperModelLoad, DamagedModelFoldersAreErrors)
{
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> damage;
        const char* message;
    };
    // Returns a damage function that replaces the first occurrence of from with to in one file of
    // the copied folder. It captures the strings by value because it is stored in cases and called
    // after edit has returned.
    const auto edit = [](const std::string& file, const std::string& from, const std::string& to) {
        return [=](const std::filesystem::path& folder) {
            std::string text = readText(folder / file);
            text.replace(text.find(from), from.size(), to);
            writeText(folder / file, text);
        };
    };
    // Widths and vocabulary sizes changed only in config.json must fail on a shape check, because
    // the copied tensors keep their original shapes. The tensor rename keeps the same length, so
    // the safetensors header length and the offsets stay valid. Cutting the file to 1 MiB is
    // expected to leave some tensor past the end.
    const Case cases[] = {
        {"no config.json", [](const auto& folder) { std::filesystem::remove(folder / "config.json"); }, "Cannot read"},
        {"config without a key", edit("config.json", "\"d_model\"", "\"width\""), "lacks the number \"d_model\""},
        {"config with another width", edit("config.json", "\"d_model\": 128", "\"d_model\": 64"), "has the shape"},
        {"config with another vocabulary", edit("config.json", "\"vocab_size\": 51865", "\"vocab_size\": 51866"),
         "has the shape"},
        {"config with another activation", edit("config.json", "\"gelu\"", "\"relu\""), "\"relu\" is not supported"},
        {"a missing tensor", edit("model.safetensors", "model.decoder.layer_norm.bias", "model.decoder.layer_norm.bia_"),
         "lacks the tensor model.decoder.layer_norm.bias"},
        {"weights cut short",
         [](const auto& folder) { std::filesystem::resize_file(folder / "model.safetensors", 1 << 20); },
         "points past the end"},
        {"no vocab.json", [](const auto& folder) { std::filesystem::remove(folder / "vocab.json"); }, "vocab.json"},
        {"no added_tokens.json", [](const auto& folder) { std::filesystem::remove(folder / "added_tokens.json"); },
         "added_tokens.json"},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, so damage never builds up between cases and the
        // fixture folder is never modified.
        const auto folder = copyOf("tiny-f32");
        c.damage(folder);
        EXPECT_NE(errorOf([&] { Model::load(folder, 1); }).find(c.message), std::string::npos)
            << c.name << ": " << errorOf([&] { Model::load(folder, 1); });
    }
    // A path that does not exist must also be reported as an Error, not a crash.
    EXPECT_NE(errorOf([] { Model::load("/nonexistent/model", 1); }).find("does not exist"), std::string::npos);
}

}
