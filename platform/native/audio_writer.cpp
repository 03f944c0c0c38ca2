#include "platform/native/audio_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/native/dynamic_library.h"
#include "platform/native/output_files.h"

namespace native {

// libsndfile, loaded the first time an encoded format is asked for. zyk-intro does not link
// it: with it come the codecs' libraries, which the dynamic loader would relocate at every
// start, a cost every run without --audio would pay for nothing. Its header still declares
// what is called, so each function has the type the library gives it.
struct Sndfile {
    decltype(&sf_open_virtual) open_virtual;
    decltype(&sf_writef_short) writef_short;
    decltype(&sf_writef_float) writef_float;
    decltype(&sf_close) close;
    decltype(&sf_strerror) strerror;
    decltype(&sf_error_number) error_number;
};

namespace {

constexpr char kLibraryFile[] = "libsndfile.so.1";

// The process's one copy; nullptr, with `why`, when it cannot be loaded. One attempt: a
// library that is not there now will not be there later in the run. Never closed again.
const Sndfile* sndfile(std::string& why) {
    static std::string error;
    static const std::optional<Sndfile> library =
        load_library<Sndfile>(kLibraryFile, "libsndfile could not be loaded: ", error, [](Sndfile& sf, const auto& take) {
            take(sf.open_virtual, "sf_open_virtual");
            take(sf.writef_short, "sf_writef_short");
            take(sf.writef_float, "sf_writef_float");
            take(sf.close, "sf_close");
            take(sf.strerror, "sf_strerror");
            take(sf.error_number, "sf_error_number");
        });
    if (!library) why = error;
    return library ? &*library : nullptr;
}

constexpr int kChannels = 2;

struct Format {
    const char* extension;
    const char* name;  // in messages
    int sndfile;       // 0: the launcher's own WAV writer
    // Lossy encoders work on floating-point samples and are given them: through its 16-bit
    // writes, libsndfile's MP3 encoder makes a sound whose level depends on how many frames
    // each write hands it.
    bool lossy;
};

constexpr Format kFormats[] = {
    {".wav", "WAV", 0, false},
    {".flac", "FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, false},
    {".ogg", "Ogg Vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, true},
    {".opus", "Opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, true},
    {".mp3", "MP3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, true},
};

// The format a file's name says, its ending matched without regard to case ("-": WAV).
std::optional<Format> format_of(const std::string& path) {
    if (path == kStandardOutput) return kFormats[0];
    for (const Format& format : kFormats) {
        const std::string_view ending = format.extension;
        if (path.size() <= ending.size()) continue;
        bool same = true;
        for (size_t i = 0; i < ending.size(); ++i) {
            same = same && std::tolower(static_cast<unsigned char>(path[path.size() - ending.size() + i])) == ending[i];
        }
        if (same) return format;
    }
    return std::nullopt;
}

SF_INFO info_for(const Format& format, uint32_t rate_hz) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate_hz);
    info.channels = kChannels;
    info.format = format.sndfile;
    return info;
}

// The library's reason without its "Error : " and final full stop, as one phrase.
std::string as_phrase(std::string why) {
    for (const std::string_view prefix : {"Error : ", "System error : "}) {
        if (why.starts_with(prefix)) why.erase(0, prefix.size());
    }
    while (!why.empty() && (why.back() == '.' || why.back() == '\n')) why.pop_back();
    return why;
}
std::string library_reason(const Sndfile& sf, SNDFILE* file) { return as_phrase(sf.strerror(file)); }

// An encoder that writes nowhere: opening one tells whether the library takes the format at
// that rate without making a file. Its position is kept so that encoders that seek back to
// finish a header find their place.
struct Nowhere {
    sf_count_t position = 0, length = 0;
};
SF_VIRTUAL_IO nowhere_io() {
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* data) { return static_cast<Nowhere*>(data)->length; };
    io.seek = [](sf_count_t offset, int whence, void* data) {
        auto* n = static_cast<Nowhere*>(data);
        n->position = whence == SEEK_SET ? offset : whence == SEEK_CUR ? n->position + offset : n->length + offset;
        return n->position;
    };
    io.read = [](void*, sf_count_t, void*) -> sf_count_t { return 0; };
    io.write = [](const void*, sf_count_t count, void* data) {
        auto* n = static_cast<Nowhere*>(data);
        n->position += count;
        if (n->position > n->length) n->length = n->position;
        return count;
    };
    io.tell = [](void* data) { return static_cast<Nowhere*>(data)->position; };
    return io;
}

// The encoder's file as the library sees it: every write goes through here, so a failed one
// is known with the system's reason, whatever the encoder makes of it (some go on as if
// written). A pipe or a device cannot seek; the encoders that would seek back to finish a
// header then leave it as they first wrote it.
SF_VIRTUAL_IO descriptor_io() {
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* data) -> sf_count_t {
        auto* file = static_cast<AudioWriter::Descriptor*>(data);
        struct stat st {};
        return ::fstat(file->fd, &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : file->position;
    };
    io.seek = [](sf_count_t offset, int whence, void* data) -> sf_count_t {
        auto* file = static_cast<AudioWriter::Descriptor*>(data);
        const off_t at = ::lseek(file->fd, static_cast<off_t>(offset), whence);
        if (at >= 0) file->position = at;
        return at;
    };
    io.read = [](void* bytes, sf_count_t count, void* data) -> sf_count_t {
        auto* file = static_cast<AudioWriter::Descriptor*>(data);
        const ssize_t done = ::read(file->fd, bytes, static_cast<size_t>(count));
        if (done > 0) file->position += done;
        return done > 0 ? done : 0;
    };
    io.write = [](const void* bytes, sf_count_t count, void* data) -> sf_count_t {
        auto* file = static_cast<AudioWriter::Descriptor*>(data);
        if (file->error != 0) return 0;
        const size_t written = write_all(file->fd, bytes, static_cast<size_t>(count));
        if (written < static_cast<size_t>(count)) file->error = errno;
        file->position += static_cast<sf_count_t>(written);
        return static_cast<sf_count_t>(written);
    };
    io.tell = [](void* data) -> sf_count_t { return static_cast<AudioWriter::Descriptor*>(data)->position; };
    return io;
}

}  // namespace

std::string AudioWriter::check(const std::string& option, const std::string& path, uint32_t rate_hz) {
    const std::string name = option + " " + path;
    const std::optional<Format> format = format_of(path);
    if (!format) return name + ": the name must end in .wav, .flac, .ogg, .opus or .mp3 (or be - for a WAV stream)";
    if (format->sndfile == 0) return {};
    std::string why;
    const Sndfile* sf = sndfile(why);
    if (!sf) return name + ": " + why;
    SF_INFO info = info_for(*format, rate_hz);
    SF_VIRTUAL_IO io = nowhere_io();
    Nowhere nowhere;
    SNDFILE* probe = sf->open_virtual(&io, SFM_WRITE, &info, &nowhere);
    if (!probe) {
        return name + ": this machine's libsndfile cannot write " + format->name + " at " + std::to_string(rate_hz) + " Hz (" +
               library_reason(*sf, nullptr) + ")";
    }
    sf->close(probe);
    return {};
}

bool AudioWriter::open(const std::string& option, const std::string& path, uint32_t rate_hz) {
    name_ = option + " " + path;
    const std::optional<Format> format = format_of(path);
    if (!format) return fail("the name must end in .wav, .flac, .ogg, .opus or .mp3");
    if (format->sndfile == 0) return wav_.open(option, path, rate_hz);
    encoded_ = true;
    lossy_ = format->lossy;
    std::string why;
    sf_ = sndfile(why);
    if (!sf_) return fail(why);
    file_fd_.fd = open_locked_in_place(path, busy_);
    if (file_fd_.fd < 0) return fail(busy_ ? "another run is writing it" : system_reason(errno));
    SF_INFO info = info_for(*format, rate_hz);
    io_ = descriptor_io();
    file_ = sf_->open_virtual(&io_, SFM_WRITE, &info, &file_fd_);
    if (!file_) return fail(file_fd_.error ? system_reason(file_fd_.error) : library_reason(*sf_, nullptr));
    return true;
}

bool AudioWriter::write(const int16_t* frames, size_t count) {
    if (!encoded_) return wav_.write(frames, count);
    if (!file_) return false;
    const sf_count_t frames_given = static_cast<sf_count_t>(count);
    bool written;
    if (lossy_) {
        // Full scale is 1.0, exactly as the library reads 16-bit samples back.
        floats_.resize(count * kChannels);
        for (size_t i = 0; i < floats_.size(); ++i) floats_[i] = static_cast<float>(frames[i]) * (1.0f / 32768.0f);
        written = sf_->writef_float(file_, floats_.data(), frames_given) == frames_given;
    } else {
        written = sf_->writef_short(file_, frames, frames_given) == frames_given;
    }
    if (file_fd_.error) return fail(system_reason(file_fd_.error));
    if (!written) return fail(library_reason(*sf_, file_));
    return true;
}

bool AudioWriter::close() {
    if (!encoded_) return wav_.close();
    if (file_) {
        SNDFILE* file = file_;
        file_ = nullptr;
        // Closing writes what the encoder holds and the header that counts it.
        const int code = sf_->close(file);
        if (file_fd_.error) return fail(system_reason(file_fd_.error));
        if (code != 0) return fail(as_phrase(sf_->error_number(code)));
    }
    if (file_fd_.fd >= 0 && ::close(std::exchange(file_fd_.fd, -1)) != 0) return fail(system_reason(errno));
    return error_.empty();
}

bool AudioWriter::fail(const std::string& why) {
    if (error_.empty()) error_ = name_ + ": " + why;
    if (file_) sf_->close(file_);
    file_ = nullptr;
    if (file_fd_.fd >= 0) ::close(std::exchange(file_fd_.fd, -1));
    return false;
}

}  // namespace native
