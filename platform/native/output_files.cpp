#include "platform/native/output_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <random>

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

// A bare name such as t.txt has an empty parent, which stat would refuse; "." stands for it.
fs::path directory_of(const fs::path& path) { return path.has_parent_path() ? path.parent_path() : fs::path("."); }

// Inode numbers are unique only within one file system, so the device must match too.
bool same_inode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The null device keeps nothing: any number of outputs, and standard output, may write there.
bool is_null_device(const struct stat& file) { return S_ISCHR(file.st_mode) && file.st_rdev == makedev(1, 3); }

// Takes the run's lock on an open file without waiting; false with EWOULDBLOCK when another
// run holds it. The lock goes with the last descriptor of the open file, so a killed run
// holds none.
bool try_lock(int fd) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// The names a new output's file has while it is written when it cannot be unnamed:
// ".trace.txt.zyk-partial-Ab3xYz" beside "trace.txt".
constexpr char kPartialMark[] = ".zyk-partial-";
constexpr size_t kPartialRandom = 6;
std::string partial_prefix(const fs::path& target) { return "." + target.filename().string() + kPartialMark; }

// Removes the partial files a killed run left beside `target`. One that is locked belongs to a
// run that is still writing it and stays.
void remove_stale_partials(const fs::path& target) {
    const fs::path directory = directory_of(target);
    DIR* listing = ::opendir(directory.c_str());
    if (!listing) return;
    const std::string prefix = partial_prefix(target);
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (!name.starts_with(prefix) || name.size() != prefix.size() + kPartialRandom) continue;
        const int fd = ::openat(::dirfd(listing), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) continue;
        struct stat file {};
        if (::fstat(fd, &file) == 0 && S_ISREG(file.st_mode) && try_lock(fd)) ::unlinkat(::dirfd(listing), entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(listing);
}

// A name that is not there yet has no file to lock. Its lock is then a name in the system's
// abstract socket space, made of the directory's identity and the file's name: the system
// takes it back when the run ends, however it ends, and nothing is made on any disk. -1 with
// EADDRINUSE when another run holds it.
int lock_missing_name(const fs::path& target) {
    struct stat directory {};
    if (::stat(directory_of(target).c_str(), &directory) != 0) return -1;
    const std::string key = "zyk-intro output " + std::to_string(directory.st_dev) + ":" + std::to_string(directory.st_ino) +
                            "/" + target.filename().string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The first byte stays 0: an abstract name. A long file name is cut; two names that agree
    // that far share one lock, which refuses too much, never too little.
    const size_t length = std::min(key.size(), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, key.data(), length);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length)) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

std::string random_letters(size_t count) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::mt19937_64 random{std::random_device{}()};
    std::string letters;
    for (size_t i = 0; i < count; ++i) letters += kLetters[random() % (sizeof kLetters - 1)];
    return letters;
}

// /dev/tty is whichever terminal controls the run, under a name of its own: it stands for
// that terminal, so that it meets standard output and error as the file they write when one
// of them is that terminal. Opening it creates nothing; without a controlling terminal it
// names nothing.
bool is_controlling_terminal(const struct stat& file) { return S_ISCHR(file.st_mode) && file.st_rdev == makedev(5, 0); }

std::string resolve_controlling_terminal(const OutputTarget& target, Place& place) {
    const int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return target.option + " " + target.path + ": no terminal controls this run";
    ::close(fd);
    if (target.binary) return target.option + " " + target.path + ": a terminal; send it into a program or name a file";
    for (const int stream : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat file {};
        if (isatty(stream) && ::tcgetsid(stream) == ::getsid(0) && ::fstat(stream, &file) == 0) {
            place.file = file;
            break;
        }
    }
    return {};
}

bool same_name_ignoring_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // toupper is undefined for negative values, which a plain char above 0x7F can be.
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

std::string named(const OutputTarget& target) { return target.option + " " + target.path; }

// Checks one target without creating anything; fills `place` for the comparisons.
std::string check_target(const OutputTarget& target, Place& place) {
    place.target = &target;
    // Through symbolic links, also one whose file is not there yet: the place the file lands.
    const fs::path path = landing_path(target.path);
    if (::stat(path.c_str(), &place.file) == 0) {
        place.exists = true;
        if (target.directory != S_ISDIR(place.file.st_mode)) {
            return named(target) + (target.directory ? ": not a directory" : ": is a directory");
        }
        if (::access(path.c_str(), target.directory ? W_OK | X_OK : W_OK) != 0) return named(target) + ": " + system_reason(errno);
        place.directory = place.file;
        if (!target.directory) ::stat(directory_of(path).c_str(), &place.directory);
        if (target.renamed && S_ISREG(place.file.st_mode) && ::access(directory_of(path).c_str(), W_OK | X_OK) != 0) {
            return named(target) + ": " + directory_of(path).string() + ": " + system_reason(errno);
        }
        place.name = path.filename().string();
        return {};
    }
    if (errno != ENOENT) return named(target) + ": " + system_reason(errno);
    // A file needs its directory; a directory of frames is made, but only the last level of
    // it, so a mistyped parent is refused like any other output's.
    const fs::path existing = directory_of(path);
    if (::stat(existing.c_str(), &place.directory) != 0) return named(target) + ": " + existing.string() + ": " + system_reason(errno);
    if (!S_ISDIR(place.directory.st_mode)) return named(target) + ": " + existing.string() + " is not a directory";
    if (::access(existing.c_str(), W_OK | X_OK) != 0) return named(target) + ": " + existing.string() + ": " + system_reason(errno);
    place.name = path.filename().string();
    return {};
}

bool same_file(const Place& a, const Place& b) {
    if (a.exists && b.exists) return same_inode(a.file, b.file) && !is_null_device(a.file);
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

size_t write_all(int fd, const void* bytes, size_t count, off_t offset) {
    const char* const start = static_cast<const char*>(bytes);
    size_t written = 0;
    while (written < count) {
        const ssize_t done = offset < 0 ? ::write(fd, start + written, count - written)
                                        : ::pwrite(fd, start + written, count - written, offset + static_cast<off_t>(written));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            if (done == 0) errno = ENOSPC;
            break;
        }
        written += static_cast<size_t>(done);
    }
    return written;
}

std::string check_outputs(const std::vector<OutputTarget>& outputs, const std::vector<InputFile>& inputs) {
    const OutputTarget* on_standard_output = nullptr;
    std::vector<Place> places;
    // What standard output and standard error already write: another name for either would
    // mix the console or the messages into that output.
    struct Stream {
        int fd;
        const char* name;
        struct stat file {};
        bool open = false;
    } streams[] = {{STDOUT_FILENO, "standard output"}, {STDERR_FILENO, "standard error"}};
    for (Stream& stream : streams) stream.open = ::fstat(stream.fd, &stream.file) == 0;
    for (const OutputTarget& target : outputs) {
        if (target.path == kStandardOutput) {
            if (!target.may_be_standard_output) return target.option + " -: standard output cannot take " + (target.directory ? "a directory of files" : "this output");
            if (on_standard_output) return on_standard_output->option + " and " + target.option + " cannot both write to standard output";
            if (target.binary && isatty(STDOUT_FILENO)) return target.option + " -: standard output is a terminal; send it into a program or name a file";
            on_standard_output = &target;
            continue;
        }
        Place place;
        if (std::string why = check_target(target, place); !why.empty()) return why;
        if (place.exists && is_controlling_terminal(place.file)) {
            if (std::string why = resolve_controlling_terminal(target, place); !why.empty()) return why;
        }
        for (const Stream& stream : streams) {
            if (!place.exists || !stream.open || !same_inode(place.file, stream.file) || is_null_device(place.file)) continue;
            std::string why = named(target) + ": that is the file " + stream.name + " writes";
            if (stream.fd == STDOUT_FILENO && target.may_be_standard_output) why += "; write it as " + target.option + " - to have it there alone";
            return why;
        }
        for (const InputFile& input : inputs) {
            if (std::string why = check_input(place, input); !why.empty()) return why;
        }
        for (const Place& earlier : places) {
            const bool clash = earlier.target->directory || place.target->directory
                                   ? inside_directory(earlier.target->directory ? place : earlier, earlier.target->directory ? earlier : place)
                                   : same_file(earlier, place);
            if (clash) return earlier.target->option + " and " + target.option + " would write the same file";
        }
        places.push_back(place);
    }
    return {};
}

std::string landing_path(const std::string& path) {
    struct stat file {};
    if (::stat(path.c_str(), &file) == 0) {
        // There: the kernel's own resolution counts (also for /dev/stdout and its kind); a
        // file to be replaced is named by its own path, so the link stays.
        std::error_code ec;
        if (S_ISREG(file.st_mode)) {
            if (const fs::path real = fs::canonical(path, ec); !ec) return real.string();
        }
        return path;
    }
    // Not there: a link whose file is not made yet is followed by hand, as many links as the
    // kernel follows (a longer chain is a loop, which opening reports).
    fs::path at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat link {};
        if (::lstat(at.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) break;
        std::string to(static_cast<size_t>(link.st_size > 0 ? link.st_size : 255) + 1, '\0');
        const ssize_t length = ::readlink(at.c_str(), to.data(), to.size());
        if (length < 0 || static_cast<size_t>(length) >= to.size()) break;
        to.resize(static_cast<size_t>(length));
        at = fs::path(to).is_absolute() ? fs::path(to) : directory_of(at) / to;
    }
    return at.string();
}

void report_broken_pipes_as_errors() { std::signal(SIGPIPE, SIG_IGN); }

int open_locked_in_place(const std::string& path, bool& busy) {
    busy = false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return -1;
    struct stat file {};
    if (::fstat(fd, &file) == 0 && !S_ISREG(file.st_mode)) {
        if (S_ISFIFO(file.st_mode) || S_ISSOCK(file.st_mode)) report_broken_pipes_as_errors();
        return fd;
    }
    // Locked before it is emptied: a second run on the file is refused and cuts nothing.
    if (!try_lock(fd) || ::ftruncate(fd, 0) != 0) {
        const int e = errno;
        ::close(fd);
        busy = e == EWOULDBLOCK;
        errno = e;
        return -1;
    }
    return fd;
}

bool OutputFile::open(const std::string& option, const std::string& path) {
    discard();
    error_.clear();
    busy_ = false;
    name_ = option + " " + path;
    if (path == kStandardOutput) {
        report_broken_pipes_as_errors();
        stream_ = stdout;
        return true;
    }
    // The new file is made in the directory of the file a link names, so that a link stays
    // the user's link and the file it names is the one replaced.
    target_ = landing_path(path);
    struct stat existing {};
    if (::stat(target_.c_str(), &existing) == 0) {
        if (!S_ISREG(existing.st_mode)) {
            stream_ = std::fopen(target_.c_str(), "w");
            if (!stream_) return fail(errno);
            if (S_ISFIFO(existing.st_mode) || S_ISSOCK(existing.st_mode)) report_broken_pipes_as_errors();
            return true;
        }
        // The file there now is locked until the new one has replaced it, and the new one from
        // its making on: a second run finds one of them locked at every moment.
        target_lock_ = ::open(target_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (target_lock_ < 0) target_lock_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (target_lock_ < 0) return fail(errno);
        if (!try_lock(target_lock_)) {
            busy_ = errno == EWOULDBLOCK;
            if (busy_) {
                error_ = name_ + ": another run is writing it";
                discard();
                return false;
            }
            return fail(errno);
        }
    } else if (errno == ENOENT) {
        target_lock_ = lock_missing_name(target_);
        if (target_lock_ < 0 && errno == EADDRINUSE) {
            busy_ = true;
            error_ = name_ + ": another run is writing it";
            return false;
        }
        // Where no such lock can be made (no sockets), the name goes unlocked until it is there.
    }
    remove_stale_partials(target_);
    const fs::path directory = directory_of(target_);
    int fd = ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    // An unnamed file is linked in through /proc; without either, a named one is written.
    unnamed_ = fd >= 0 && ::access("/proc/self/fd", X_OK) == 0;
    if (fd >= 0 && !unnamed_) {
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        temporary_ = (directory / (partial_prefix(target_) + "XXXXXX")).string();
        fd = ::mkstemp(temporary_.data());
        if (fd < 0) {
            temporary_.clear();
            return fail(errno);
        }
        // mkstemp makes a file only its owner may read; the output gets the mode any new file gets.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    try_lock(fd);  // a file no one else has opened yet
    stream_ = ::fdopen(fd, "w");
    if (!stream_) {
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

bool OutputFile::link_in_place() {
    const std::string fd_path = "/proc/self/fd/" + std::to_string(fileno(stream_));
    // Straight under the target's name when it is free; else under a partial name first, which
    // is renamed over the target at once (a kill between the two leaves that name for the
    // next run to remove).
    if (::linkat(AT_FDCWD, fd_path.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != EEXIST) return fail(errno);
    for (;;) {
        temporary_ = (directory_of(target_) / (partial_prefix(target_) + random_letters(kPartialRandom))).string();
        if (::linkat(AT_FDCWD, fd_path.c_str(), AT_FDCWD, temporary_.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
        const int e = errno;
        temporary_.clear();
        if (e != EEXIST) return fail(e);
    }
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) return fail(errno);
    temporary_.clear();
    return true;
}

bool OutputFile::commit() {
    if (!stream_) return false;
    if (stream_ == stdout) {
        stream_ = nullptr;
        return std::fflush(stdout) == 0 || fail(errno);
    }
    if (std::fflush(stream_) != 0) return fail(errno);
    const bool replaces = unnamed_ || !temporary_.empty();
    // On the disk before the name moves: after a power cut the name holds the old file or the
    // whole new one.
    if (replaces && ::fsync(fileno(stream_)) != 0) return fail(errno);
    if (unnamed_ && !link_in_place()) return false;
    if (!unnamed_ && !temporary_.empty()) {
        if (std::rename(temporary_.c_str(), target_.c_str()) != 0) return fail(errno);
        temporary_.clear();
    }
    unnamed_ = false;
    const int closed = std::fclose(stream_);
    stream_ = nullptr;
    if (closed != 0) return fail(errno);
    discard();
    return true;
}

void OutputFile::discard() {
    if (stream_ && stream_ != stdout) std::fclose(stream_);
    stream_ = nullptr;
    unnamed_ = false;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
    if (target_lock_ >= 0) ::close(target_lock_);
    target_lock_ = -1;
}

// Returns false so that callers can return its result directly. The error number comes in as a
// value, before the clean-up can change errno.
bool OutputFile::fail(int error_number) {
    if (error_.empty()) error_ = name_ + ": " + system_reason(error_number);
    discard();
    return false;
}

OutputDirectory::~OutputDirectory() {
    if (fd_ >= 0) ::close(fd_);
}

bool OutputDirectory::open(const std::string& option, const std::string& path) {
    const std::string name = option + " " + path;
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
        error_ = name + ": " + system_reason(errno);
        return false;
    }
    fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = name + ": " + system_reason(errno);
        return false;
    }
    if (!try_lock(fd_)) {
        const int e = errno;
        busy_ = e == EWOULDBLOCK;
        error_ = name + ": " + (busy_ ? std::string("another run is writing it") : system_reason(e));
        return false;
    }
    return true;
}

}  // namespace native
