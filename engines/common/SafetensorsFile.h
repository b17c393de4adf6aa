#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace engines {

// Every element type a safetensors header may name.
enum class DType { boolean, u8, i8, f8e5m2, f8e4m3, i16, u16, f16, bf16, i32, u32, f32, f64, i64, u64, c64 };

std::size_t dtypeSize(DType type);
// As the header spells it ("BF16").
std::string_view dtypeName(DType type);

struct Tensor {
    DType dtype = DType::f32;
    std::vector<std::int64_t> shape;
    const std::byte* data = nullptr; // inside the mapping; no alignment promised
    std::size_t bytes = 0;

    std::size_t elements() const { return bytes / dtypeSize(dtype); }

    // The values in place as T, or an empty span when T is not the element's
    // size or the data is not aligned for T (then copy it out instead).
    template <typename T>
    std::span<const T> view() const
    {
        if (sizeof(T) != dtypeSize(dtype) || reinterpret_cast<std::uintptr_t>(data) % alignof(T) != 0)
            return {};
        return {reinterpret_cast<const T*>(data), elements()};
    }
};

// Why a file is not a readable safetensors file. what() says it plainly; the
// engines phrase it for their users from reason(), tensor() and detail().
class SafetensorsError : public std::runtime_error {
public:
    enum class Reason {
        cannotOpen,      // detail: the system's reason
        cannotRead,      // detail: the system's reason
        cannotMap,       // detail: the system's reason
        tooShort,        // shorter than the header's length field
        headerLength,    // the header runs past the file's end or is longer than a model's (2 MiB)
        headerNotObject, // the header is not a JSON object
        incompleteEntry, // a tensor without dtype, shape or data offsets
        unknownDtype,    // detail: the dtype as written
        invalidShape,    // a negative or huge extent, or more than 8 of them
        tooLarge,        // the extents' product is beyond any file
        invalidOffsets,  // data offsets that are not two numbers
        outsideFile,     // data offsets reversed or past the file's end
        sizeMismatch,    // detail: "holds N bytes, its shape [..] needs M"
    };

    SafetensorsError(Reason reason, std::string tensor, std::string detail);

    Reason reason() const { return m_reason; }
    // Empty when the fault is not a tensor's.
    const std::string& tensor() const { return m_tensor; }
    const std::string& detail() const { return m_detail; }

private:
    Reason m_reason;
    std::string m_tensor;
    std::string m_detail;
};

// One memory-mapped .safetensors file: an 8-byte little-endian header length, a
// JSON header naming each tensor's dtype, shape and byte range, then the data.
// The constructor checks every entry against the file (known dtype, shape
// without overflow, offsets inside the data, size matching the shape), so a
// tensor never reads past the end; it throws SafetensorsError when one does not
// hold. Read-only after that and usable from any thread; the mapping lives as
// long as the object.
class SafetensorsFile {
public:
    // Pages come in as tensors are read, or earlier through readIn.
    explicit SafetensorsFile(const std::filesystem::path& path);
    ~SafetensorsFile();
    SafetensorsFile(const SafetensorsFile&) = delete;
    SafetensorsFile& operator=(const SafetensorsFile&) = delete;

    const std::map<std::string, Tensor, std::less<>>& tensors() const { return m_tensors; }
    const Tensor* find(std::string_view name) const;
    // Reads a tensor's pages in now, so its first use does not wait for the disk.
    void readIn(const Tensor& tensor) const;
    // Lets the kernel drop the pages of a tensor that was copied elsewhere.
    void release(const Tensor& tensor) const;

private:
    void readHeader();

    void* m_mapping = nullptr;
    std::size_t m_size = 0;
    std::map<std::string, Tensor, std::less<>> m_tensors;
};

// "[2, 3]"
std::string shapeText(const std::vector<std::int64_t>& shape);

} // namespace engines
