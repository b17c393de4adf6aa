#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace whisper {

enum class DType { f32, f16, bf16 };

// A memory-mapped .safetensors file: an 8-byte little-endian header length, a JSON
// header naming each tensor's dtype, shape and byte range, then the raw data.
// Every range is checked against the file at open, so a tensor never reads past
// the end. Throws whisper::Error on any malformed header. Read-only, any thread.
class SafeTensorsFile {
public:
    struct Tensor {
        DType dtype;
        std::vector<std::int64_t> shape;
        const std::byte* data;
        std::size_t bytes;
        std::size_t elements() const;
    };

    explicit SafeTensorsFile(const std::filesystem::path& path);
    ~SafeTensorsFile();
    SafeTensorsFile(const SafeTensorsFile&) = delete;
    SafeTensorsFile& operator=(const SafeTensorsFile&) = delete;

    const Tensor* find(std::string_view name) const;
    // The tensor under `name`, which must have exactly `shape`.
    const Tensor& get(const std::string& name, const std::vector<std::int64_t>& shape) const;
    // Lets the kernel drop the pages of a tensor that was copied elsewhere.
    void release(const Tensor& tensor) const;

private:
    std::string path_;
    void* map_ = nullptr;
    std::size_t size_ = 0;
    std::unordered_map<std::string, Tensor> tensors_;
};

}
