/*
 * Opens a safetensors file, maps it read-only and indexes its tensors, checking every header entry
 * before any tensor can be found. The constructor maps the whole file, then readHeader parses the
 * JSON header that follows the 8-byte length and records each tensor's dtype, shape and a pointer
 * into the mapping. Tensors thus point into memory the object owns, valid until the destructor
 * unmaps it. readIn and release ask the kernel to fetch or drop a tensor's pages, always working
 * on whole pages.
 */
#include "engines/common/SafetensorsFile.h"

#include <simdjson.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace engines {
namespace {
// The models these engines read have headers of 100 to 200 KB (a thousand
// tensors or so). Parsing costs about ten times a header's size in memory, so a
// longer one is refused before it is parsed.
constexpr std::uint64_t maxHeaderBytes = 2 << 20;
// Model tensors have up to four dimensions; a shape of millions would only cost
// time and memory.
constexpr std::size_t maxDimensions = 8;
// No extent and no element count of a real tensor comes near this; checking
// against it keeps every product below from wrapping around.
constexpr std::uint64_t maxElements = std::uint64_t(1) << 40;

// One dtype as the header spells it, with its enum value and its size in bytes per element.
struct TypeInfo {
    std::string_view name;
    DType type;
    std::size_t size;
};

// In the order of DType.
constexpr TypeInfo types[] = {
    {"BOOL", DType::boolean, 1}, {"U8", DType::u8, 1},   {"I8", DType::i8, 1},     {"F8_E5M2", DType::f8e5m2, 1},
    {"F8_E4M3", DType::f8e4m3, 1}, {"I16", DType::i16, 2}, {"U16", DType::u16, 2}, {"F16", DType::f16, 2},
    {"BF16", DType::bf16, 2},    {"I32", DType::i32, 4}, {"U32", DType::u32, 4},   {"F32", DType::f32, 4},
    {"F64", DType::f64, 8},      {"I64", DType::i64, 8}, {"U64", DType::u64, 8},   {"C64", DType::c64, 8},
};

// A linear search over the table; the name must match exactly, case included.
const TypeInfo* findType(std::string_view name)
{
    for (const TypeInfo& info : types) {
        if (name == info.name)
            return &info;
    }
    return nullptr;
}

// Closes the descriptor when the constructor returns or throws; the mapping outlives it, since an
// mmap stays valid after its descriptor is closed.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

std::string describe(SafetensorsError::Reason reason, const std::string& tensor, const std::string& detail)
{
    using Reason = SafetensorsError::Reason;
    const std::string subject = tensor.empty() ? "the file" : "tensor " + tensor;
    switch (reason) {
    case Reason::cannotOpen: return "cannot open the file: " + detail;
    case Reason::cannotRead: return "cannot read the file: " + detail;
    case Reason::cannotMap: return "cannot map the file: " + detail;
    case Reason::tooShort: return "the file is too short to hold a header";
    case Reason::headerLength: return "the header length is out of range";
    case Reason::headerNotObject: return "the header is not a JSON object";
    case Reason::incompleteEntry: return subject + " has an incomplete description";
    case Reason::unknownDtype: return subject + " has the unknown dtype " + detail;
    case Reason::invalidShape: return subject + " has an invalid shape";
    case Reason::tooLarge: return subject + " is too large";
    case Reason::invalidOffsets: return subject + " has invalid data offsets";
    case Reason::outsideFile: return subject + " lies outside the file";
    case Reason::sizeMismatch: return subject + " " + detail;
    }
    // Reached only for a reason value outside the enum's listed ones.
    return subject + " is damaged";
}
} // namespace

std::size_t dtypeSize(DType type)
{
    // Indexes the table by enum value, which is why the table must stay in DType's order.
    return types[std::size_t(type)].size;
}

std::string_view dtypeName(DType type)
{
    return types[std::size_t(type)].name;
}

std::string shapeText(const std::vector<std::int64_t>& shape)
{
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (i)
            text += ", ";
        text += std::to_string(shape[i]);
    }
    return text + "]";
}

SafetensorsError::SafetensorsError(Reason reason, std::string tensor, std::string detail)
    : std::runtime_error(describe(reason, tensor, detail)), m_reason(reason), m_tensor(std::move(tensor)),
      m_detail(std::move(detail))
{
}

SafetensorsFile::SafetensorsFile(const std::filesystem::path& path)
{
    using Reason = SafetensorsError::Reason;
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        throw SafetensorsError(Reason::cannotOpen, {}, std::strerror(errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        throw SafetensorsError(Reason::cannotRead, {}, std::strerror(errno));
    m_size = std::size_t(info.st_size);
    // Fewer than 8 bytes cannot hold the header length, and readHeader reads those 8 bytes without
    // checking again.
    if (m_size < 8)
        throw SafetensorsError(Reason::tooShort, {}, {});
    m_mapping = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (m_mapping == MAP_FAILED) {
        m_mapping = nullptr;
        throw SafetensorsError(Reason::cannotMap, {}, std::strerror(errno));
    }
    // A constructor that throws runs no destructor, so the mapping is undone here before the error
    // passes on.
    try {
        readHeader();
    } catch (...) {
        ::munmap(m_mapping, m_size);
        m_mapping = nullptr;
        throw;
    }
}

void SafetensorsFile::readHeader()
{
    using Reason = SafetensorsError::Reason;
    const auto* bytes = static_cast<const std::byte*>(m_mapping);
    std::uint64_t headerSize = 0;
    // The length is a little-endian 64-bit number, built up from the last byte down to the first.
    for (int i = 7; i >= 0; --i)
        headerSize = headerSize << 8 | std::to_integer<std::uint64_t>(bytes[i]);
    // m_size is at least 8 here, so the subtraction cannot wrap; the length must also leave a data
    // size that is not negative.
    if (headerSize > maxHeaderBytes || headerSize > m_size - 8)
        throw SafetensorsError(Reason::headerLength, {}, {});
    const std::byte* data = bytes + 8 + headerSize;
    const std::size_t dataSize = m_size - 8 - std::size_t(headerSize);

    simdjson::dom::parser parser;
    // simdjson needs padding past the end of its input, which the mapping does not offer, so the
    // header is copied.
    const simdjson::padded_string header(reinterpret_cast<const char*>(bytes + 8), std::size_t(headerSize));
    simdjson::dom::object root;
    if (parser.parse(header).get(root) != simdjson::SUCCESS)
        throw SafetensorsError(Reason::headerNotObject, {}, {});
    for (auto [key, value] : root) {
        // The metadata entry describes no tensor.
        if (key == "__metadata__")
            continue;
        const std::string name(key);
        simdjson::dom::object entry;
        std::string_view dtype;
        simdjson::dom::array shape, offsets;
        // Each get returns an error code, which is true when the field is missing or has the wrong
        // type.
        if (value.get(entry) || entry["dtype"].get(dtype) || entry["shape"].get(shape)
            || entry["data_offsets"].get(offsets))
            throw SafetensorsError(Reason::incompleteEntry, name, {});
        const TypeInfo* type = findType(dtype);
        if (!type)
            throw SafetensorsError(Reason::unknownDtype, name, std::string(dtype));
        Tensor tensor;
        tensor.dtype = type->type;
        if (shape.size() > maxDimensions)
            throw SafetensorsError(Reason::invalidShape, name, {});
        std::uint64_t count = 1;
        for (auto dim : shape) {
            std::int64_t extent = 0;
            if (dim.get(extent) || extent < 0 || std::uint64_t(extent) > maxElements)
                throw SafetensorsError(Reason::invalidShape, name, {});
            // Checked before multiplying: a wrapped product could pass for a small tensor.
            if (extent != 0 && count > maxElements / std::uint64_t(extent))
                throw SafetensorsError(Reason::tooLarge, name, {});
            tensor.shape.push_back(extent);
            count *= std::uint64_t(extent);
        }
        std::uint64_t begin = 0, end = 0;
        if (offsets.size() != 2 || offsets.at(0).get(begin) || offsets.at(1).get(end))
            throw SafetensorsError(Reason::invalidOffsets, name, {});
        // Offsets count from the start of the data, just past the header; a tensor of zero
        // elements needs begin equal to end.
        if (begin > end || end > dataSize)
            throw SafetensorsError(Reason::outsideFile, name, {});
        // count is at most 2^40 and an element at most 8 bytes, so the product cannot wrap.
        if (end - begin != count * type->size)
            throw SafetensorsError(Reason::sizeMismatch, name,
                                   "holds " + std::to_string(end - begin) + " bytes, its shape "
                                       + shapeText(tensor.shape) + " needs " + std::to_string(count * type->size));
        // A pointer into the mapping, valid only while this object lives.
        tensor.data = data + begin;
        tensor.bytes = std::size_t(end - begin);
        m_tensors.emplace(name, std::move(tensor));
    }
}

SafetensorsFile::~SafetensorsFile()
{
    if (m_mapping)
        ::munmap(m_mapping, m_size);
}

const Tensor* SafetensorsFile::find(std::string_view name) const
{
    const auto found = m_tensors.find(name);
    return found == m_tensors.end() ? nullptr : &found->second;
}

void SafetensorsFile::readIn(const Tensor& tensor) const
{
    // Every page the tensor touches: reading a neighbour's page in does no harm.
    const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(tensor.data);
    // Rounds outward: with 4096-byte pages, 100 bytes at address 5000 cover the one page from 4096
    // to 8192.
    const std::uintptr_t first = start / page * page;
    const std::uintptr_t last = (start + tensor.bytes + page - 1) / page * page;
    // Older kernels lack MADV_POPULATE_READ and answer EINVAL; only in that case is the weaker
    // hint tried.
    if (last > first && ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_READ) != 0
        && errno == EINVAL)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_WILLNEED); // a kernel older than 5.14
}

void SafetensorsFile::release(const Tensor& tensor) const
{
    const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(tensor.data);
    // Rounds inward, so a page shared with a neighbouring tensor stays: 10000 bytes at address
    // 5000 drop only the page from 8192 to 12288. Later reads fault the dropped pages back in from
    // the file.
    const std::uintptr_t first = (start + page - 1) / page * page;
    const std::uintptr_t last = (start + tensor.bytes) / page * page;
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

} // namespace engines
