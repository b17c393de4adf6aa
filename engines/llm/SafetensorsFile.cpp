/*
 * Maps a .safetensors file read-only and parses its JSON header into TensorViews that point
 * straight into the mapping. The layout is an 8-byte header length, the header, then one data
 * buffer that every tensor's data_offsets index from its start. The constructor checks each entry
 * against that buffer before storing it. On any failure it unmaps and rethrows; otherwise the
 * destructor unmaps.
 */
#include "engines/llm/SafetensorsFile.h"

#include "engines/llm/LlmError.h"

#include <simdjson.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace llm {
namespace {
// What the reference parsers accept as a header; anything larger is not a model file.
constexpr std::uint64_t maxHeaderBytes = 100'000'000;

struct TypeInfo {
    const char* name;
    TensorType type;
    std::size_t size;
};

// Pairs each dtype string with its TensorType and element size in bytes. Only F16, BF16, U32 and
// F32 get a type of their own.
constexpr TypeInfo knownTypes[] = {
    {"BOOL", TensorType::other, 1}, {"U8", TensorType::other, 1},   {"I8", TensorType::other, 1},
    {"F8_E5M2", TensorType::other, 1}, {"F8_E4M3", TensorType::other, 1},
    {"I16", TensorType::other, 2},  {"U16", TensorType::other, 2},  {"F16", TensorType::f16, 2},
    {"BF16", TensorType::bf16, 2},  {"I32", TensorType::other, 4},  {"U32", TensorType::u32, 4},
    {"F32", TensorType::f32, 4},    {"F64", TensorType::other, 8},  {"I64", TensorType::other, 8},
    {"U64", TensorType::other, 8},  {"C64", TensorType::other, 8},
};

// Finds an exact, case-sensitive match by linear scan, or returns nullptr for an unknown name.
const TypeInfo* findType(std::string_view name)
{
    for (const TypeInfo& info : knownTypes) {
        if (name == info.name)
            return &info;
    }
    return nullptr;
}

// Closes the descriptor on every exit from the constructor, including throws. The mapping stays
// valid after the descriptor is closed.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};
} // namespace

SafetensorsFile::SafetensorsFile(const std::filesystem::path& path)
{
    const std::string name = path.filename().string();
    auto fail = [&](const std::string& why) { return LlmError("The model file " + name + " is damaged: " + why + "."); };

    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        throw LlmError("The model file " + name + " could not be opened: " + std::strerror(errno) + ".");
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        throw LlmError("The model file " + name + " could not be read: " + std::strerror(errno) + ".");
    m_size = std::size_t(info.st_size);
    if (m_size < 8)
        throw fail("it is too short to hold a header");
    // MAP_POPULATE reads the weights in now, so loading pays for the disk and the
    // first answer does not.
    m_mapping = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd.get(), 0);
    if (m_mapping == MAP_FAILED) {
        m_mapping = nullptr;
        throw LlmError("The model file " + name + " could not be mapped: " + std::strerror(errno) + ".");
    }
    try {
        const auto* bytes = static_cast<const std::byte*>(m_mapping);
        std::uint64_t headerSize = 0;
        std::memcpy(&headerSize, bytes, 8);
        // m_size is at least 8 here, so m_size - 8 cannot wrap. The header must fit both under the
        // cap and inside the file.
        if (headerSize > maxHeaderBytes || headerSize > m_size - 8)
            throw fail("its header length is out of range");
        const std::byte* buffer = bytes + 8 + headerSize;
        const std::size_t bufferSize = m_size - 8 - std::size_t(headerSize);

        simdjson::dom::parser parser;
        // Copies the header into simdjson's padded buffer, because simdjson parses only padded
        // input.
        simdjson::padded_string header(reinterpret_cast<const char*>(bytes + 8), std::size_t(headerSize));
        simdjson::dom::object root;
        if (parser.parse(header).get(root) != simdjson::SUCCESS)
            throw fail("its header is not valid JSON");
        for (auto [key, value] : root) {
            if (key == "__metadata__")
                continue;
            simdjson::dom::object entry;
            std::string_view dtype;
            simdjson::dom::array shape, offsets;
            if (value.get(entry) || entry["dtype"].get(dtype) || entry["shape"].get(shape)
                || entry["data_offsets"].get(offsets))
                throw fail("tensor " + std::string(key) + " has an incomplete description");
            const TypeInfo* type = findType(dtype);
            if (!type)
                throw fail("tensor " + std::string(key) + " has the unknown type " + std::string(dtype));
            TensorView view;
            view.type = type->type;
            view.typeName = dtype;
            // An empty shape gives a count of 1. Any zero extent gives 0, which then requires
            // begin to equal end.
            std::uint64_t count = 1;
            for (auto dim : shape) {
                std::int64_t extent = 0;
                if (dim.get(extent) || extent < 0 || extent > (std::int64_t(1) << 40))
                    throw fail("tensor " + std::string(key) + " has an invalid shape");
                // Checked before multiplying: a wrapped product could pass for a small tensor.
                if (extent != 0 && count > (std::uint64_t(1) << 40) / std::uint64_t(extent))
                    throw fail("tensor " + std::string(key) + " has an invalid shape");
                view.shape.push_back(extent);
                count *= std::uint64_t(extent);
            }
            std::uint64_t begin = 0, end = 0;
            if (offsets.size() != 2 || offsets.at(0).get(begin) || offsets.at(1).get(end))
                throw fail("tensor " + std::string(key) + " has invalid data offsets");
            // begin > end is tested first, so end - begin cannot wrap. For a U32 tensor of shape
            // [1024, 256], count is 262144 and the range must span 1048576 bytes.
            if (begin > end || end > bufferSize || end - begin != count * type->size)
                throw fail("tensor " + std::string(key) + " lies outside the file or has the wrong size");
            view.data = buffer + begin;
            view.bytes = std::size_t(end - begin);
            // If a name is repeated in the header, emplace keeps its first entry.
            m_tensors.emplace(std::string(key), std::move(view));
        }
    } catch (...) {
        ::munmap(m_mapping, m_size);
        m_mapping = nullptr;
        throw;
    }
}

SafetensorsFile::~SafetensorsFile()
{
    if (m_mapping)
        ::munmap(m_mapping, m_size);
}

} // namespace llm
