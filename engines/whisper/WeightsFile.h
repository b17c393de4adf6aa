#pragma once

#include "engines/common/SafetensorsFile.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace whisper {

// A model's model.safetensors, holding float32, float16 and bfloat16 tensors
// only. Every fault of the file, and a tensor looked up that is missing or has
// another shape, throws whisper::Error naming the file. Read-only, any thread.
class WeightsFile {
public:
    explicit WeightsFile(const std::filesystem::path& path);

    const engines::Tensor* find(std::string_view name) const { return m_file->find(name); }
    // The tensor under `name`, which must have exactly `shape`.
    const engines::Tensor& get(const std::string& name, const std::vector<std::int64_t>& shape) const;
    // Lets the kernel drop the pages of a tensor that was copied elsewhere.
    void release(const engines::Tensor& tensor) const { m_file->release(tensor); }

private:
    std::string m_path;
    std::unique_ptr<engines::SafetensorsFile> m_file;
};

}
