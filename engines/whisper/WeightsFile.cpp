/*
 * Wraps the shared safetensors reader for this engine. Any error from opening or parsing is turned
 * into a whisper::Error that names the file's path. Any dtype other than float32, float16 or
 * bfloat16 is rejected when the file opens. Each lookup checks both the name and the exact shape,
 * so callers never see a missing or misshaped tensor.
 */
#include "engines/whisper/WeightsFile.h"

#include "engines/whisper/Whisper.h"

namespace whisper {
namespace {

// Gives a message for each reason. cannotRead shares its message with tooShort, and
// incompleteEntry shares its message with invalidOffsets.
Error explain(const engines::SafetensorsError& error, const std::string& path)
{
    using Reason = engines::SafetensorsError::Reason;
    const std::string tensor = ": tensor " + error.tensor();
    switch (error.reason()) {
    case Reason::cannotOpen: return Error("Cannot open " + path + ": " + error.detail());
    case Reason::cannotMap: return Error("Cannot map " + path + ": " + error.detail());
    case Reason::cannotRead:
    case Reason::tooShort: return Error(path + " is too short to be a safetensors file");
    case Reason::headerLength: return Error(path + ": the header is too long or runs past the end of the file");
    case Reason::headerNotObject: return Error(path + ": the header is not a JSON object");
    case Reason::incompleteEntry:
    case Reason::invalidOffsets: return Error(path + tensor + " has a malformed header entry");
    case Reason::unknownDtype: return Error("Tensor " + error.tensor() + " has the unsupported dtype " + error.detail());
    case Reason::invalidShape: return Error(path + tensor + " has an invalid shape");
    case Reason::tooLarge: return Error(path + tensor + " is too large");
    case Reason::outsideFile: return Error(path + tensor + " points past the end of the file");
    case Reason::sizeMismatch: return Error(path + tensor + " " + error.detail());
    }
    // Reached only for a reason value that none of the cases names; it falls back to the error's
    // own text.
    return Error(path + ": " + error.what());
}

bool readable(engines::DType type)
{
    return type == engines::DType::f32 || type == engines::DType::f16 || type == engines::DType::bf16;
}

}

WeightsFile::WeightsFile(const std::filesystem::path& path) : m_path(path.string())
{
    try {
        m_file = std::make_unique<engines::SafetensorsFile>(path);
    } catch (const engines::SafetensorsError& error) {
        // Rethrows as whisper::Error so that callers catch a single exception type.
        throw explain(error, m_path);
    }
    // Checks every tensor when the file opens, so a later lookup never meets another dtype.
    for (const auto& [name, tensor] : m_file->tensors()) {
        if (!readable(tensor.dtype))
            throw Error("Tensor " + name + " has the unsupported dtype " + std::string(engines::dtypeName(tensor.dtype)));
    }
}

const engines::Tensor& WeightsFile::get(const std::string& name, const std::vector<std::int64_t>& shape) const
{
    const engines::Tensor* tensor = find(name);
    if (!tensor)
        throw Error(m_path + " lacks the tensor " + name);
    // Compares the whole vectors, so rank and order matter. A stored [d, melBins, 3] does not
    // match an expected [d, melBins · 3].
    if (tensor->shape != shape)
        throw Error(m_path + ": tensor " + name + " has the shape " + engines::shapeText(tensor->shape) + ", expected "
                    + engines::shapeText(shape));
    return *tensor;
}

}
