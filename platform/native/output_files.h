// The files the launcher writes for the user (--wav, --trace, --report, --frames): all of them
// checked together before any is created, and each either complete or not there under its name.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace native {

// "-" as an output's name: standard output.
inline constexpr char kStandardOutput[] = "-";

// What one option writes: a file, or a directory of files named `prefix`*`suffix`.
struct OutputTarget {
    std::string option = {};  // "--wav"
    std::string path = {};
    bool directory = false;
    bool may_be_standard_output = false;
    bool binary = false;  // not for a terminal
    bool renamed = false;  // made in the target's directory and linked over it: that directory is written
    std::string file_prefix = {}, file_suffix = {};
};

// A file that a run reads and that no output may replace: a name inside a directory, matched
// as DOS matches names there (without regard to case), and the file itself wherever it is linked.
struct InputFile {
    std::string directory;
    std::string name;
};

// Why the outputs cannot be written as asked, or empty. Creates, truncates and probes nothing:
// a directory must be there and writable (for --frames its parent, as it may be made), no two
// outputs may be one file under any of its names (symbolic links followed, also to a file not
// there yet) or both standard output, a named output may not be the file standard output or
// standard error already write (/dev/stdout, /dev/fd/1, the file they are redirected to, /dev/tty
// when it is their terminal: the console or the messages would be mixed into it; "-" says it),
// the sound may not go to a terminal, and none may be an input.
std::string check_outputs(const std::vector<OutputTarget>& outputs, const std::vector<InputFile>& inputs);

// A text or image output written unnamed (O_TMPFILE) in its target's directory and linked in
// place over the target once complete, so a reader finds the old file or the whole new one,
// never a part, and a run killed at any moment leaves nothing behind. Where the file system
// cannot make unnamed files it is written under a temporary name beside the target instead,
// and such names left by a killed run are removed when the next run opens the same target.
// The file it is written as, and the target while it is there (its name while it is not), are
// locked until the output is done: a second run on the same file is refused. Standard output and a target that
// is not a regular file (/dev/null, a pipe) are written directly, as nothing can be renamed
// over them.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile() { discard(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Errors name the file as "--trace t.txt" and give the system's reason.
    bool open(const std::string& option, const std::string& path);
    // False once a write has failed; error() then says why, and the file is given up.
    bool write(std::string_view bytes);
    const std::string& error() const { return error_; }
    // The open failed because another run is writing the file: a refusal, not a write error.
    bool busy() const { return busy_; }
    // Everything written reaches the disk and the file takes its name.
    bool commit();
    // The new file goes; the target stays as it was.
    void discard();

private:
    bool fail(int error_number);
    bool link_in_place();

    std::string name_;       // "--trace t.txt", for messages
    std::string target_;     // the file the new one replaces, symbolic links followed
    std::string temporary_;  // the new file's name while it is written; empty when unnamed or direct
    bool unnamed_ = false;   // an O_TMPFILE file, linked in place by commit()
    std::FILE* stream_ = nullptr;
    int target_lock_ = -1;   // the target as it was (or its name), locked against other runs
    bool busy_ = false;
    std::string error_;
};

// Opens `path` for writing in place and, when it is a regular file, locks it and then empties
// it: -1 with errno set when it cannot, and with `busy` set when another run holds the lock.
int open_locked_in_place(const std::string& path, bool& busy);

// The directory an output option fills with files (--frames): made when it is not there (its
// parent must be) and locked against a second run until this object goes.
class OutputDirectory {
public:
    OutputDirectory() = default;
    ~OutputDirectory();
    OutputDirectory(const OutputDirectory&) = delete;
    OutputDirectory& operator=(const OutputDirectory&) = delete;
    bool open(const std::string& option, const std::string& path);
    const std::string& error() const { return error_; }
    bool busy() const { return busy_; }

private:
    int fd_ = -1;
    bool busy_ = false;
    std::string error_;
};

// A write to a pipe whose reader has gone fails with EPIPE like any write error instead of
// killing the launcher with SIGPIPE. Called by every output that opens a pipe or a socket.
void report_broken_pipes_as_errors();

// Where a write to `path` lands: the path itself, or through its symbolic links, also one
// whose target does not exist yet, the file they name.
std::string landing_path(const std::string& path);

// Writes `count` bytes to `fd` at its offset, or at `offset` when it is not negative, going on
// after interrupted and short writes. Returns the bytes written; fewer than `count` with errno
// saying why (ENOSPC when the system took none without an error).
size_t write_all(int fd, const void* bytes, size_t count, off_t offset = -1);

// The system's reason for errno `error_number`, as one phrase.
std::string system_reason(int error_number);

}  // namespace native
