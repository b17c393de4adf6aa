/*
 * Maps a .safetensors file read-only, parses its JSON header and indexes each tensor by name, with
 * its dtype, shape and a pointer into the mapping. The constructor validates every entry's dtype,
 * extents, byte range and size before storing it, and unmaps the file if anything throws, so a
 * SafeTensorsFile either holds a fully checked table or does not exist. find, get and release only
 * read that table afterwards; release hands whole pages back to the kernel without changing the
 * table.
 */
#include "engines/whisper/SafeTensors.h"

#include "engines/whisper/Whisper.h"

#include <simdjson.h>

#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace whisper {
namespace {

// Only F32 takes four bytes; F16 and BF16 take two.
std::size_t elementSize(DType type) { return type == DType::f32 ? 4 : 2; }

DType parseDType(std::string_view text, const std::string& tensor)
{
    if (text == "F32") return DType::f32;
    if (text == "F16") return DType::f16;
    if (text == "BF16") return DType::bf16;
    throw Error("Tensor " + tensor + " has the unsupported dtype " + std::string(text));
}

std::string shapeText(const std::vector<std::int64_t>& shape)
{
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (i) text += ", ";
        text += std::to_string(shape[i]);
    }
    return text + "]";
}

}

std::size_t SafeTensorsFile::Tensor::elements() const
{
    std::size_t count = 1;
    for (auto extent : shape) count *= static_cast<std::size_t>(extent);
    return count;
}

SafeTensorsFile::SafeTensorsFile(const std::filesystem::path& path) : path_(path.string())
{
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw Error("Cannot open " + path_ + ": " + std::strerror(errno));
    struct stat info {};
    // Fewer than 8 bytes cannot hold the header length, and the checks below subtract 8 from size_
    // with no further guard.
    if (::fstat(fd, &info) != 0 || info.st_size < 8) {
        ::close(fd);
        throw Error(path_ + " is too short to be a safetensors file");
    }
    size_ = static_cast<std::size_t>(info.st_size);
    map_ = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map_ == MAP_FAILED) {
        map_ = nullptr;
        throw Error("Cannot map " + path_ + ": " + std::strerror(errno));
    }

    const auto* base = static_cast<const std::byte*>(map_);
    try {
        std::uint64_t headerLength = 0;
        // The first eight bytes form a little-endian length, read last byte first: bytes 10 00 00
        // 00 00 00 00 00 give 16.
        for (int i = 7; i >= 0; --i) headerLength = (headerLength << 8) | std::to_integer<std::uint64_t>(base[i]);
        if (headerLength > size_ - 8) throw Error(path_ + ": the header runs past the end of the file");
        const std::byte* data = base + 8 + headerLength;
        const std::size_t dataSize = size_ - 8 - headerLength;

        simdjson::dom::parser parser;
        // simdjson needs padding after its input, so the header goes into a padded buffer rather
        // than being parsed in place.
        simdjson::padded_string header(reinterpret_cast<const char*>(base + 8), headerLength);
        simdjson::dom::object root;
        if (parser.parse(header).get(root)) throw Error(path_ + ": the header is not a JSON object");
        for (auto [key, value] : root) {
            const std::string name(key);
            if (name == "__metadata__") continue;
            simdjson::dom::object entry;
            std::string_view dtypeText;
            simdjson::dom::array shapeArray, offsets;
            if (value.get(entry) || entry["dtype"].get(dtypeText) || entry["shape"].get(shapeArray)
                    || entry["data_offsets"].get(offsets) || offsets.size() != 2)
                throw Error(path_ + ": tensor " + name + " has a malformed header entry");
            Tensor tensor{parseDType(dtypeText, name), {}, nullptr, 0};
            std::size_t elements = 1;
            for (auto extent : shapeArray) {
                std::int64_t value64 = 0;
                // Each extent is limited to 2^40 and zero is allowed; a zero extent makes the
                // tensor empty, needing zero bytes.
                if (extent.get(value64) || value64 < 0 || value64 > (std::int64_t{1} << 40))
                    throw Error(path_ + ": tensor " + name + " has an invalid shape");
                // Checked before multiplying: a wrapped product could pass for a small tensor.
                constexpr std::size_t limit = std::size_t{1} << 40;
                if (value64 != 0 && elements > limit / static_cast<std::size_t>(value64))
                    throw Error(path_ + ": tensor " + name + " is too large");
                tensor.shape.push_back(value64);
                elements *= static_cast<std::size_t>(value64);
            }
            std::uint64_t begin = 0, end = 0;
            if (offsets.at(0).get(begin) || offsets.at(1).get(end) || begin > end || end > dataSize)
                throw Error(path_ + ": tensor " + name + " points past the end of the file");
            // The byte range must match the shape exactly. With at most 2^40 elements of two or
            // four bytes, this product cannot overflow. For example, an F16 tensor of shape [2, 3]
            // needs 12 bytes.
            if (end - begin != elements * elementSize(tensor.dtype))
                throw Error(path_ + ": tensor " + name + " holds " + std::to_string(end - begin)
                                        + " bytes, its shape " + shapeText(tensor.shape) + " needs "
                                        + std::to_string(elements * elementSize(tensor.dtype)));
            tensor.data = data + begin;
            tensor.bytes = end - begin;
            // If a name appears twice, emplace keeps the first entry.
            tensors_.emplace(name, std::move(tensor));
        }
    } catch (...) {
        ::munmap(map_, size_);
        map_ = nullptr;
        throw;
    }
}

SafeTensorsFile::~SafeTensorsFile()
{
    if (map_) ::munmap(map_, size_);
    map_ = nullptr;
}

const SafeTensorsFile::Tensor* SafeTensorsFile::find(std::string_view name) const
{
    // An absent name gives nullptr here rather than throwing; get turns that into an error.
    const auto it = tensors_.find(std::string(name));
    return it == tensors_.end() ? nullptr : &it->second;
}

const SafeTensorsFile::Tensor& SafeTensorsFile::get(const std::string& name,
                                                                                                        const std::vector<std::int64_t>& shape) const
{
    const Tensor* tensor = find(name);
    if (!tensor) throw Error(path_ + " lacks the tensor " + name);
    // Shapes must match in count and in each extent, so [384, 80] matches neither [80, 384] nor
    // [384, 80, 1].
    if (tensor->shape != shape)
        throw Error(path_ + ": tensor " + name + " has the shape " + shapeText(tensor->shape) + ", expected "
                                + shapeText(shape));
    return *tensor;
}

void SafeTensorsFile::release(const Tensor& tensor) const
{
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // Only pages lying wholly inside the tensor are dropped, because the start rounds up and the
    // end rounds down. With 4096-byte pages, data at 5000 holding 10000 bytes gives first 8192 and
    // last 12288, so one page goes. A tensor within a single page drops nothing.
    auto first = (reinterpret_cast<std::uintptr_t>(tensor.data) + page - 1) / page * page;
    auto last = (reinterpret_cast<std::uintptr_t>(tensor.data) + tensor.bytes) / page * page;
    // The mapping is private and read-only, so dropped pages are read back from the file if the
    // tensor is touched again.
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

}
