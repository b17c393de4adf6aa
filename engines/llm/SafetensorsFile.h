#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace llm {

enum class TensorType { bf16, f16, f32, u32, other };

struct TensorView {
    TensorType type = TensorType::other;
    std::string typeName;
    std::vector<std::int64_t> shape;
    const std::byte* data = nullptr; // inside the mapping; no alignment promised
    std::size_t bytes = 0;
};

// One memory-mapped .safetensors file. Any thread may read it once made; the
// mapping lives as long as the object. The constructor checks the header against
// the file (bounds, sizes, dtypes) and throws LlmError naming the file when it
// does not hold.
class SafetensorsFile {
public:
    explicit SafetensorsFile(const std::filesystem::path& path);
    ~SafetensorsFile();
    SafetensorsFile(const SafetensorsFile&) = delete;
    SafetensorsFile& operator=(const SafetensorsFile&) = delete;

    const std::map<std::string, TensorView>& tensors() const { return m_tensors; }

private:
    void* m_mapping = nullptr;
    std::size_t m_size = 0;
    std::map<std::string, TensorView> m_tensors;
};

} // namespace llm
