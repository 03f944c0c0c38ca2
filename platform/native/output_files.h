// The files the launcher writes for the user (--wav, --trace, --report, --frames): all of them
// checked together before any is created, and each either complete or not there under its name.
#pragma once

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
    bool renamed = false;  // written beside the target and renamed over it: its directory is written
    std::string file_prefix = {}, file_suffix = {};
};

// A file that a run reads and that no output may replace: a name inside a directory, matched
// as DOS matches names there (without regard to case), and the file itself wherever it is linked.
struct InputFile {
    std::string directory;
    std::string name;
};

// Why the outputs cannot be written as asked, or empty. Creates, truncates and probes nothing:
// a directory must be there and writable (for --frames its nearest existing ancestor), no two
// outputs may be one file (or both standard output), and none may be an input.
std::string check_outputs(const std::vector<OutputTarget>& outputs, const std::vector<InputFile>& inputs);

// A text or image output written under a temporary name beside its target and renamed over it
// once complete, so a reader finds the old file or the whole new one, never a part; a killed
// run leaves the temporary file and the target as it was. Standard output and a target that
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
    // Everything written reaches the disk and the file takes its name.
    bool commit();
    // The temporary file goes; the target stays as it was.
    void discard();

private:
    bool fail(int error_number);

    std::string name_;       // "--trace t.txt", for messages
    std::string target_;     // the file the temporary one replaces
    std::string temporary_;  // empty when written directly
    std::FILE* stream_ = nullptr;
    std::string error_;
};

// The system's reason for errno `error_number`, as one phrase.
std::string system_reason(int error_number);

}  // namespace native
