// Files: read-only, and only inside the DOS current directory on the host.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <system_error>

#include "platform/pc/dos.h"
#include "platform/pc/pc.h"

namespace pc {

namespace fs = std::filesystem;

namespace {

// The most of a name that open() reads, so a name with no terminator ends after 128 characters.
constexpr size_t kLongestName = 128;

// The size test comes first because std::equal takes its length from a alone. The casts keep
// characters above 7Fh from reaching toupper as negative values, which it does not accept.
bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

// The entry of dir that a DOS name part stands for: the exact name if it exists, else the
// first entry equal to it but for case.
std::optional<fs::path> find_entry(const fs::path& dir, std::string_view part) {
    std::error_code error;
    if (fs::exists(dir / part, error)) return dir / part;
    // A directory that cannot be opened gives the end iterator here, so the part simply counts as
    // not found.
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, error)) {
        if (same_name(entry.path().filename().string(), part)) return entry.path();
    }
    return std::nullopt;
}

// True when a DOS name is `file` in the current directory, with or without the drive.
bool names(std::string_view dos_name, std::string_view file) {
    if (dos_name.size() >= 2 && dos_name[1] == ':') {
        if (std::toupper(static_cast<unsigned char>(dos_name[0])) != 'C') return false;
        dos_name.remove_prefix(2);
    }
    return same_name(dos_name, file);
}

// Compares whole path components, not characters: /a/bc is not inside /a/b. Both paths must be
// canonical already, since a ".." would pass unnoticed.
bool inside(const fs::path& root, const fs::path& path) {
    const auto [root_end, path_end] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return root_end == root.end();
}

}  // namespace

// Walks the name one part at a time from the canonical root, so "c:data\a.bin" looks up "data" in
// the root and then "a.bin" in the entry found. The result is checked against the root only after
// links are resolved.
ResolvedPath resolve_dos_path(const fs::path& root, std::string_view name) {
    if (name.size() >= 2 && name[1] == ':') {
        if (std::toupper(static_cast<unsigned char>(name[0])) != 'C') return {std::nullopt, dos_error::kPathNotFound};
        name.remove_prefix(2);
    }
    if (name.empty()) return {std::nullopt, dos_error::kFileNotFound};
    if (name.front() == '\\' || name.front() == '/') return {std::nullopt, dos_error::kPathNotFound};

    std::error_code error;
    const fs::path real_root = fs::canonical(root, error);
    if (error) return {std::nullopt, dos_error::kPathNotFound};
    fs::path path = real_root;
    size_t start = 0;
    // The <= lets a trailing separator produce one more, empty part: for "A\" the second round
    // starts at 2, the size, and the empty part is refused. After a normal last part, start is
    // size + 1 and the loop ends.
    while (start <= name.size()) {
        const size_t end = std::min(name.find_first_of("\\/", start), name.size());
        const std::string_view part = name.substr(start, end - start);
        const bool last = end == name.size();
        if (part.empty() || part == "." || part == "..") return {std::nullopt, dos_error::kPathNotFound};
        const std::optional<fs::path> entry = find_entry(path, part);
        // Only a missing last part is a missing file; a missing part before it is a missing
        // directory.
        if (!entry) return {std::nullopt, last ? dos_error::kFileNotFound : dos_error::kPathNotFound};
        path = *entry;
        start = end + 1;
    }
    // A link inside the directory may still point out of it.
    const fs::path real = fs::canonical(path, error);
    if (error || !inside(real_root, real)) return {std::nullopt, dos_error::kAccessDenied};
    // A directory is found by the walk but cannot be opened as a file.
    if (!fs::is_regular_file(real, error)) return {std::nullopt, dos_error::kAccessDenied};
    return {real, 0};
}

// Null for a handle out of range or not open. open() hands out slots from 5 on, so 0 to 4 stay at
// -1 and are refused here too.
int* Dos::handle_slot(uint16_t handle) {
    if (handle >= kHandles || files_[handle] < 0) return nullptr;
    return &files_[handle];
}

machine::DosResult Dos::open(const char* name, uint8_t access) {
    const std::string dos_name(name, strnlen(name, kLongestName));
    if (pc_.tracing) pc_.trace_service(dos_service::kOpenFile, access, dos_name);
    // The low three bits hold the access mode: 3 to 7 are no mode at all, while a valid mode that
    // asks for writing is denied below.
    if ((access & 7) > 2) return {false, dos_error::kInvalidAccessCode};
    // This machine's disk is read-only: the program writes no files.
    if ((access & 7) != machine::kOpenReadOnly) return {false, dos_error::kAccessDenied};
    const std::optional<Config::StandIn>& stand_in = pc_.config().stand_in;
    const ResolvedPath resolved = stand_in && names(dos_name, stand_in->dos_name)
                                      ? ResolvedPath{fs::path(stand_in->host_path), 0}
                                      : resolve_dos_path(pc_.config().dos_dir, dos_name);
    if (!resolved.path) return {false, resolved.error};
    // The lowest free slot is chosen before the host file is opened, so a full table leaves no
    // descriptor behind. Slots 5 to 19 allow 15 open files.
    const auto slot = std::find(std::begin(files_) + 5, std::end(files_), -1);
    if (slot == std::end(files_)) return {false, dos_error::kTooManyOpenFiles};
    const int fd = ::open(resolved.path->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {false, dos_error::kAccessDenied};
    *slot = fd;
    return {true, static_cast<uint16_t>(slot - std::begin(files_))};
}

// The result carries only the low 16 bits of the offset: 12345h gives 2345h.
machine::DosResult Dos::seek(uint16_t handle, uint32_t offset) {
    int* fd = handle_slot(handle);
    if (!fd) return {false, dos_error::kInvalidHandle};
    ::lseek(*fd, static_cast<off_t>(offset), SEEK_SET);
    return {true, static_cast<uint16_t>(offset)};
}

machine::DosResult Dos::read(uint16_t handle, void* to, uint16_t count) {
    int* fd = handle_slot(handle);
    if (!fd) return {false, dos_error::kInvalidHandle};
    size_t done = 0;
    // One host read may return less than was asked, so the loop goes on until count is reached or
    // nothing more comes. With 10 bytes left in the file, a request for 16 succeeds with 10.
    while (done < count) {
        const ssize_t got = ::read(*fd, static_cast<uint8_t*>(to) + done, count - done);
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    return {true, static_cast<uint16_t>(done)};
}

machine::DosResult Dos::read_far(uint16_t handle, machine::FarPtr to, uint16_t count) {
    Memory& memory = pc_.memory();
    const uint32_t start = linear(to.segment, to.offset);
    // Straight into memory, unless the buffer runs past 1 MiB and wraps to 0.
    if (start + count <= kMemoryBytes) return read(handle, memory.bytes.data() + start, count);
    std::vector<uint8_t> buffer(count);
    const machine::DosResult result = read(handle, buffer.data(), count);
    if (!result.ok) return result;
    // Copies only the bytes that were read, so memory behind a short read keeps its contents.
    for (uint16_t i = 0; i < result.value; ++i) memory.write8(start + i, buffer[i]);
    return result;
}

// Setting the slot to -1 frees it for the next open() and keeps the destructor from closing the
// descriptor again.
machine::DosResult Dos::close(uint16_t handle) {
    int* fd = handle_slot(handle);
    if (!fd) return {false, dos_error::kInvalidHandle};
    ::close(*fd);
    *fd = -1;
    return {true, 0};
}

}  // namespace pc
