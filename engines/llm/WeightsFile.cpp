/*
 * Opens a safetensors file and reads every tensor's bytes in before returning. It turns the
 * library's SafetensorsError into an LlmError whose English message names the file. explain() uses
 * its own wording for failures to open, read or map the file, and for every other reason it calls
 * why() to describe which part of the header or tensor is damaged.
 */
#include "engines/llm/WeightsFile.h"

#include "engines/llm/LlmError.h"

#include <algorithm>
#include <string>
#include <vector>

namespace llm {
namespace {
std::string why(const engines::SafetensorsError& error)
{
    using Reason = engines::SafetensorsError::Reason;
    // Built for every reason, but only the tensor-specific cases use it.
    const std::string tensor = "tensor " + error.tensor();
    switch (error.reason()) {
    case Reason::tooShort: return "it is too short to hold a header";
    case Reason::headerLength: return "its header length is out of range";
    case Reason::headerNotObject: return "its header is not valid JSON";
    case Reason::incompleteEntry: return tensor + " has an incomplete description";
    case Reason::unknownDtype: return tensor + " has the unknown type " + error.detail();
    case Reason::invalidShape:
    case Reason::tooLarge: return tensor + " has an invalid shape";
    case Reason::invalidOffsets: return tensor + " has invalid data offsets";
    case Reason::outsideFile:
    case Reason::sizeMismatch: return tensor + " lies outside the file or has the wrong size";
    case Reason::cannotOpen:
    case Reason::cannotRead:
    // explain() gives these three their own message. They fall through here only if why() is ever
    // called with them.
    case Reason::cannotMap: break;
    }
    // Also reached for any reason value the switch does not list.
    return error.what();
}

LlmError explain(const engines::SafetensorsError& error, const std::string& name)
{
    using Reason = engines::SafetensorsError::Reason;
    switch (error.reason()) {
    case Reason::cannotOpen: return LlmError("The model file " + name + " could not be opened: " + error.detail() + ".");
    case Reason::cannotRead: return LlmError("The model file " + name + " could not be read: " + error.detail() + ".");
    case Reason::cannotMap: return LlmError("The model file " + name + " could not be mapped: " + error.detail() + ".");
    default: return LlmError("The model file " + name + " is damaged: " + why(error) + ".");
    }
}
} // namespace

std::unique_ptr<engines::SafetensorsFile> openWeightsFile(const std::filesystem::path& path, std::stop_token stop)
{
    std::unique_ptr<engines::SafetensorsFile> file;
    try {
        file = std::make_unique<engines::SafetensorsFile>(path);
    } catch (const engines::SafetensorsError& error) {
        // The message carries only the file name, not the full path.
        throw explain(error, path.filename().string());
    }
    // Tensor by tensor in file order, so the disk reads ahead and a stop waits
    // for one tensor (the largest, the embedding, is a few hundred MB) at most.
    std::vector<const engines::Tensor*> tensors;
    for (const auto& [name, tensor] : file->tensors())
        tensors.push_back(&tensor);
    // Whatever order tensors() yields, sorting by data pointer puts the tensors in their order
    // within the mapped file.
    std::ranges::sort(tensors, {}, &engines::Tensor::data);
    for (const engines::Tensor* tensor : tensors) {
        // Checked before each tensor. On cancel the later tensors stay unread, and the file object
        // is released as the exception leaves.
        if (stop.stop_requested())
            throw GenerationCancelled();
        file->readIn(*tensor);
    }
    return file;
}

} // namespace llm
