// A malformed file is a SafetensorsError with its reason, never a crash or a
// read past the end; a well-formed one gives its tensors in place.
#include "engines/common/SafetensorsFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <unistd.h>

namespace {
namespace fs = std::filesystem;
using Reason = engines::SafetensorsError::Reason;

// Builds bytes in the safetensors layout: an 8-byte little-endian header length, the header, then
// dataBytes zero bytes. For example, a 20-byte header gives a first byte of 20 followed by seven
// zeros.
std::string safetensors(const std::string& header, std::size_t dataBytes)
{
    std::string file(8, '\0');
    const std::uint64_t length = header.size();
    // The length is written byte by byte, so it is little-endian whatever the host's byte order.
    for (int i = 0; i < 8; ++i)
        file[std::size_t(i)] = char((length >> (8 * i)) & 0xff);
    return file + header + std::string(dataBytes, '\0');
}

fs::path temporaryFile(const std::string& contents)
{
    // Each call writes a newly numbered file in a folder named after the process id, so earlier
    // files in the same run are not overwritten.
    static int files = 0;
    const fs::path folder = fs::temp_directory_path() / ("engines-common-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path path = folder / ("file-" + std::to_string(++files) + ".safetensors");
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before its path is returned.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
    return path;
}

// Gives the SafetensorsError if opening the file throws one, and nullopt if the file opens. Any
// other exception type passes through and fails the test.
std::optional<engines::SafetensorsError> errorOf(const fs::path& path)
{
    try {
        engines::SafetensorsFile file(path);
    } catch (const engines::SafetensorsError& error) {
        return error;
    }
    return std::nullopt;
}

TEST(SafetensorsFileTest, ReadsAWellFormedFileInPlace)
{
    // The data areas are 12 bytes for a (six float16 values), 12 to 16 for the scalar b, and an
    // empty 16 to 16 for c. Together that is the 16 data bytes.
    std::string file = safetensors(R"({"__metadata__":{"format":"pt"},"a":{"dtype":"F16","shape":[2,3],"data_offsets":[0,12]},)"
                                   R"("b":{"dtype":"F32","shape":[],"data_offsets":[12,16]},)"
                                   R"("c":{"dtype":"U32","shape":[0,4],"data_offsets":[16,16]}})",
                                   16);
    const float value = 1.5f;
    // The last 4 bytes of the file are b's data, at offsets 12 to 16.
    std::memcpy(file.data() + file.size() - 4, &value, 4);
    const engines::SafetensorsFile tensors(temporaryFile(file));
    for (const auto& [name, tensor] : tensors.tensors())
        tensors.readIn(tensor); // unaligned and empty tensors included
    EXPECT_EQ(tensors.tensors().size(), 3u) << "the metadata is no tensor";
    const engines::Tensor* a = tensors.find("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->dtype, engines::DType::f16);
    EXPECT_EQ(a->shape, (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(a->bytes, 12u);
    EXPECT_EQ(a->elements(), 6u);
    // The view is empty whenever the element type's size differs from the dtype's.
    EXPECT_TRUE(a->view<float>().empty()) << "a float is not a float16's size";

    const engines::Tensor* b = tensors.find("b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->elements(), 1u) << "a scalar holds one value";
    float b0;
    std::memcpy(&b0, b->data, 4);
    EXPECT_EQ(b0, 1.5f);
    // The data starts 8 + header bytes in: aligned for a float or not, the view says which.
    const bool aligned = reinterpret_cast<std::uintptr_t>(b->data) % alignof(float) == 0;
    EXPECT_EQ(b->view<float>().size(), aligned ? 1u : 0u);

    EXPECT_EQ(tensors.find("c")->elements(), 0u);
    EXPECT_EQ(tensors.find("d"), nullptr);
}

// The kernel drops a released tensor's pages; reading it again reads the file.
TEST(SafetensorsFileTest, AReleasedTensorStillReadsTheFile)
{
    // Four pages of floats. With a 4096-byte page, that is 4096 floats or 16384 bytes.
    const long page = ::sysconf(_SC_PAGESIZE);
    const std::size_t count = std::size_t(page) * 4 / sizeof(float);
    const std::string header = R"({"w":{"dtype":"F32","shape":[)" + std::to_string(count) + R"(],"data_offsets":[0,)"
                               + std::to_string(count * 4) + "]}}";
    std::string file = safetensors(header, count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        const float value = float(i);
        // Tensor data begins after the 8-byte length and the header.
        std::memcpy(file.data() + 8 + header.size() + i * 4, &value, 4);
    }
    const engines::SafetensorsFile tensors(temporaryFile(file));
    const engines::Tensor& w = *tensors.find("w");
    tensors.release(w);
    // A stride of 97 samples values spread across all four pages.
    for (std::size_t i = 0; i < count; i += 97) {
        float value;
        std::memcpy(&value, w.data + i * 4, 4);
        ASSERT_EQ(value, float(i));
    }
}

TEST(SafetensorsFileTest, MalformedFilesFailWithTheirReason)
{
    struct Case {
        const char* name;
        std::string file;
        Reason reason;
        // These stay empty for reasons that name no tensor or detail.
        const char* tensor = "";
        const char* detail = "";
    };
    const std::string tensor = R"({"t":{"dtype":"F32","shape":[4],"data_offsets":[0,16]}})";
    std::string headerPastEnd = safetensors(tensor, 16);
    // The header is shorter than 256 bytes, so byte 1 of the length was 0. Setting it to 0x10 adds
    // 4096, which runs past the end of the file.
    headerPastEnd[1] = '\x10'; // header length 4096 + its own
    const auto entry = [](const std::string& dtype, const std::string& shape, const std::string& offsets) {
        return R"({"t":{"dtype":")" + dtype + R"(","shape":)" + shape + R"(,"data_offsets":)" + offsets + "}}";
    };
    // 1099511627776 is 2^40. In the wrap-around case, two such extents multiply to 2^80, which is
    // beyond 64 bits. The mismatch details follow from the element sizes: 5 F32 values need 20
    // bytes, and 4 BF16 values need 8.
    const Case cases[] = {
        {"empty", "", Reason::tooShort},
        {"shorter than the length field", "abc", Reason::tooShort},
        {"header past the end", headerPastEnd, Reason::headerLength},
        {"header not JSON", safetensors("{\"t\": [", 0), Reason::headerNotObject},
        {"header not an object", safetensors("[1, 2]", 0), Reason::headerNotObject},
        {"entry not an object", safetensors(R"({"t":[1]})", 0), Reason::incompleteEntry, "t"},
        {"entry without offsets", safetensors(R"({"t":{"dtype":"F32","shape":[4]}})", 16), Reason::incompleteEntry, "t"},
        {"dtype not a string", safetensors(R"({"t":{"dtype":32,"shape":[4],"data_offsets":[0,16]}})", 16),
         Reason::incompleteEntry, "t"},
        {"unknown dtype", safetensors(entry("Q4XX", "[4]", "[0,4]"), 4), Reason::unknownDtype, "t", "Q4XX"},
        {"negative extent", safetensors(entry("F32", "[-4]", "[0,16]"), 16), Reason::invalidShape, "t"},
        {"fractional extent", safetensors(entry("F32", "[4.5]", "[0,16]"), 16), Reason::invalidShape, "t"},
        {"extent beyond any file", safetensors(entry("U8", "[1099511627777]", "[0,16]"), 16), Reason::invalidShape, "t"},
        {"more extents than a tensor has", safetensors(entry("U8", "[1,1,1,1,1,1,1,1,16]", "[0,16]"), 16),
         Reason::invalidShape, "t"},
        {"extents whose product wraps around", safetensors(entry("F32", "[1099511627776,1099511627776]", "[0,16]"), 16),
         Reason::tooLarge, "t"},
        {"one offset", safetensors(entry("F32", "[4]", "[16]"), 16), Reason::invalidOffsets, "t"},
        {"offsets not numbers", safetensors(entry("F32", "[4]", R"(["0","16"])"), 16), Reason::invalidOffsets, "t"},
        {"negative offset", safetensors(entry("F32", "[4]", "[-16,0]"), 16), Reason::invalidOffsets, "t"},
        {"truncated tensor", safetensors(tensor, 12), Reason::outsideFile, "t"},
        {"offsets past the end", safetensors(entry("F32", "[4]", "[8,24]"), 16), Reason::outsideFile, "t"},
        {"offsets reversed", safetensors(entry("F32", "[4]", "[16,0]"), 16), Reason::outsideFile, "t"},
        {"bytes do not match the shape", safetensors(entry("F32", "[5]", "[0,16]"), 16), Reason::sizeMismatch, "t",
         "holds 16 bytes, its shape [5] needs 20"},
        {"bytes do not match the dtype", safetensors(entry("BF16", "[4]", "[0,16]"), 16), Reason::sizeMismatch, "t",
         "holds 16 bytes, its shape [4] needs 8"},
    };
    // Each case gets its own file, and every case must throw.
    for (const Case& c : cases) {
        const auto error = errorOf(temporaryFile(c.file));
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->reason(), c.reason) << c.name << ": " << error->what();
        EXPECT_EQ(error->tensor(), c.tensor) << c.name;
        EXPECT_EQ(error->detail(), c.detail) << c.name;
    }
}

// A header longer than any model's is refused before it is read, even when
// the file is that long (sparse here, so the test writes nothing).
TEST(SafetensorsFileTest, AnAbsurdlyLongHeaderIsRefused)
{
    std::string start(8, '\0');
    // The length is (2 << 20) + 1 = 4194305. memcpy stores it in the host's byte order.
    const std::uint64_t length = (2 << 20) + 1;
    std::memcpy(start.data(), &length, 8);
    const fs::path path = temporaryFile(start + "{}");
    // The file is extended with a hole to length + 64, so the header does fit inside the file and
    // its length is the only ground for refusal.
    fs::resize_file(path, length + 64);
    const auto error = errorOf(path);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->reason(), Reason::headerLength);
    fs::remove(path);
}

TEST(SafetensorsFileTest, AMissingFileCannotBeOpened)
{
    // The folder does not exist, so opening fails with ENOENT, and the detail carries that error's
    // text.
    const auto error = errorOf("/nonexistent/model.safetensors");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->reason(), Reason::cannotOpen);
    EXPECT_EQ(error->detail(), std::strerror(ENOENT));
}
} // namespace
