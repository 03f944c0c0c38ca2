/*
 * Two halves guard the user's files. Before a run, check_outputs looks up each target that is not
 * standard output with stat and access, and compares it with the inputs and the targets before it,
 * by device and inode, so that links and different spellings of a path do not hide a clash. During
 * the run, an OutputFile goes through open, write and commit. A failure in any of these ends in
 * fail, which keeps the first reason and discards the temporary file.
 */
#include "platform/native/output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "platform/pc/dos.h"

namespace native {

namespace fs = std::filesystem;

namespace {

// Where an output would land: the file itself when it is there, else its directory and name.
struct Place {
    // Points into the caller's vector, so a Place must not outlive it.
    const OutputTarget* target;
    bool exists = false;
    struct stat file {};       // when it exists
    struct stat directory {};  // the directory the name is (or would be) in
    std::string name;
};

// Inode numbers are unique only within one file system, so the device must match too.
bool same_inode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool same_name_ignoring_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // toupper is undefined for negative values, which a plain char above 0x7F can be.
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

// A bare name such as t.txt has an empty parent, which stat would refuse; "." stands for it.
fs::path directory_of(const fs::path& path) { return path.has_parent_path() ? path.parent_path() : fs::path("."); }

std::string named(const OutputTarget& target) { return target.option + " " + target.path; }

// Checks one target without creating anything; fills `place` for the comparisons.
std::string check_target(const OutputTarget& target, Place& place) {
    place.target = &target;
    const fs::path path = target.path;
    if (::stat(path.c_str(), &place.file) == 0) {
        place.exists = true;
        // What was asked for and what is there must agree, so this catches both a file given for a
        // directory and the reverse.
        if (target.directory != S_ISDIR(place.file.st_mode)) {
            return named(target) + (target.directory ? ": not a directory" : ": is a directory");
        }
        if (::access(path.c_str(), target.directory ? W_OK | X_OK : W_OK) != 0) return named(target) + ": " + system_reason(errno);
        // A directory target counts as its own directory; for a file, the next line replaces this
        // with the parent.
        place.directory = place.file;
        if (!target.directory) ::stat(directory_of(path).c_str(), &place.directory);
        // Renaming changes the directory, so a writable file is not enough. Targets that are not
        // regular files are opened directly and need no such right.
        if (target.renamed && S_ISREG(place.file.st_mode) && ::access(directory_of(path).c_str(), W_OK | X_OK) != 0) {
            return named(target) + ": " + directory_of(path).string() + ": " + system_reason(errno);
        }
        place.name = path.filename().string();
        return {};
    }
    // Only a missing name may go on; a path that cannot be searched, for example, is refused here.
    if (errno != ENOENT) return named(target) + ": " + system_reason(errno);
    // A directory for frames is made with its missing parents; a file needs its directory.
    fs::path existing = directory_of(path);
    if (target.directory) {
        while (::stat(existing.c_str(), &place.directory) != 0 && errno == ENOENT && existing.has_parent_path() &&
               existing != existing.parent_path()) {
            existing = existing.parent_path();
        }
    }
    if (::stat(existing.c_str(), &place.directory) != 0) return named(target) + ": " + existing.string() + ": " + system_reason(errno);
    if (!S_ISDIR(place.directory.st_mode)) return named(target) + ": " + existing.string() + " is not a directory";
    if (::access(existing.c_str(), W_OK | X_OK) != 0) return named(target) + ": " + existing.string() + ": " + system_reason(errno);
    place.name = path.filename().string();
    return {};
}

bool same_file(const Place& a, const Place& b) {
    // Two existing files are compared by inode, which finds hard and symbolic links. Two missing
    // ones have no inode yet, so directory and name decide. One of each cannot be the same file.
    if (a.exists && b.exists) return same_inode(a.file, b.file);
    return !a.exists && !b.exists && same_inode(a.directory, b.directory) && a.name == b.name;
}

// A file output that would be one of the files a directory output writes.
bool inside_directory(const Place& file, const Place& directory) {
    const OutputTarget& d = *directory.target;
    // With the prefix f and the suffix .png, f1.png in that directory clashes and g1.png does not.
    // A directory yet to be made cannot hold the file, whose own directory had to exist.
    return directory.exists && same_inode(file.directory, directory.file) && file.name.starts_with(d.file_prefix) &&
           file.name.ends_with(d.file_suffix);
}

std::string check_input(const Place& place, const InputFile& input) {
    struct stat directory {};
    // Without the input's directory there is no input to protect.
    if (::stat(input.directory.c_str(), &directory) != 0) return {};
    const OutputTarget& target = *place.target;
    const std::string clash = named(target) + ": that is " + input.name + ", which the intro reads";
    // The name alone is enough: DD-ZYK.ZYK clashes with dd-zyk.zyk in the same directory even when
    // neither is there yet.
    if (!target.directory && same_inode(place.directory, directory) && same_name_ignoring_case(place.name, input.name)) {
        return clash;
    }
    // The second test catches a target elsewhere, under another name, that is a link to the input.
    const pc::ResolvedPath found = pc::resolve_dos_path(input.directory, input.name);
    struct stat file {};
    if (place.exists && found.path && ::stat(found.path->c_str(), &file) == 0 && same_inode(file, place.file)) return clash;
    return {};
}

}  // namespace

std::string system_reason(int error_number) { return std::strerror(error_number); }

// The first reason found is returned. Each target is compared only with those before it, which
// covers every pair once.
std::string check_outputs(const std::vector<OutputTarget>& outputs, const std::vector<InputFile>& inputs) {
    const OutputTarget* on_standard_output = nullptr;
    std::vector<Place> places;
    for (const OutputTarget& target : outputs) {
        // Standard output has no place to compare, so it skips the file checks, and one pointer is
        // enough to notice a second claim on it.
        if (target.path == kStandardOutput) {
            if (!target.may_be_standard_output) return target.option + " -: standard output cannot take " + (target.directory ? "a directory of files" : "this output");
            if (on_standard_output) return on_standard_output->option + " and " + target.option + " cannot both write to standard output";
            if (target.binary && isatty(STDOUT_FILENO)) return target.option + " -: standard output is a terminal; send it into a program or name a file";
            on_standard_output = &target;
            continue;
        }
        Place place;
        if (std::string why = check_target(target, place); !why.empty()) return why;
        for (const InputFile& input : inputs) {
            if (std::string why = check_input(place, input); !why.empty()) return why;
        }
        for (const Place& earlier : places) {
            // The options may come in either order; a file and a directory are swapped here so
            // that the file is the first argument.
            const bool clash = earlier.target->directory || place.target->directory
                                   ? inside_directory(earlier.target->directory ? place : earlier, earlier.target->directory ? earlier : place)
                                   : same_file(earlier, place);
            if (clash) return earlier.target->option + " and " + target.option + " would write the same file";
        }
        places.push_back(place);
    }
    return {};
}

bool OutputFile::open(const std::string& option, const std::string& path) {
    // An object can be opened again: unfinished output is dropped, and the old error is cleared
    // because fail would otherwise keep it.
    discard();
    error_.clear();
    name_ = option + " " + path;
    if (path == kStandardOutput) {
        stream_ = stdout;
        return true;
    }
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        // temporary_ stays empty here, which tells commit that there is nothing to rename.
        stream_ = std::fopen(path.c_str(), "w");
        return stream_ || fail(errno);
    }
    // Beside the target, so the rename stays on its file system; through a symbolic link the
    // file it points to is the one replaced.
    std::error_code ec;
    fs::path target = path;
    if (fs::is_symlink(target, ec)) target = fs::weakly_canonical(target, ec);
    target_ = target.string();
    // For out/t.txt the template is out/.t.txt.XXXXXX; mkstemp writes the final name into the
    // string itself.
    temporary_ = (directory_of(target) / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temporary_.data());
    if (fd < 0) {
        // No file was made, so discard must not find a name to unlink.
        temporary_.clear();
        return fail(errno);
    }
    // mkstemp makes a file only its owner may read; the output gets the mode any new file gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    stream_ = ::fdopen(fd, "w");
    if (!stream_) {
        // close may change errno, so the reason is saved first.
        const int e = errno;
        ::close(fd);
        return fail(e);
    }
    return true;
}

// The stream buffers, so a full disk may show up only in commit; success here does not mean the
// bytes are stored.
bool OutputFile::write(std::string_view bytes) {
    if (!stream_) return false;
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) return fail(errno);
    return true;
}

bool OutputFile::commit() {
    if (!stream_) return false;
    if (stream_ == stdout) {
        // Standard output is flushed but left open for the rest of the process.
        stream_ = nullptr;
        return std::fflush(stdout) == 0 || fail(errno);
    }
    // fsync reaches only what the kernel already has, so the stream's own buffer must go first.
    if (std::fflush(stream_) != 0) return fail(errno);
    // On the disk before the name moves: after a power cut the name holds the old file or the
    // whole new one.
    if (!temporary_.empty() && ::fsync(fileno(stream_)) != 0) return fail(errno);
    const int closed = std::fclose(stream_);
    // fclose ends the stream even when it fails, so the pointer is dropped before fail can close
    // it a second time.
    stream_ = nullptr;
    if (closed != 0) return fail(errno);
    if (temporary_.empty()) return true;
    // If this fails, temporary_ still holds the name and fail removes the file.
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) return fail(errno);
    temporary_.clear();
    return true;
}

// Repeated calls do nothing more, as both the stream and the name are reset; open, fail and the
// destructor rely on that.
void OutputFile::discard() {
    if (stream_ && stream_ != stdout) std::fclose(stream_);
    stream_ = nullptr;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

// Returns false so that callers can return its result directly. The error number comes in as a
// value, before the clean-up can change errno.
bool OutputFile::fail(int error_number) {
    if (error_.empty()) error_ = name_ + ": " + system_reason(error_number);
    discard();
    return false;
}

}  // namespace native
