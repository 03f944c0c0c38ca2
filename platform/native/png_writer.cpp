/*
 * Encodes a frame with libpng into an OutputFile and commits that file only after the PNG's end is
 * written. libpng hands its bytes to write_bytes, which passes them to the file. A failure in
 * either jumps back to the setjmp in write_png, which frees libpng's structs and sets the error.
 */
#include "platform/native/png_writer.h"

#include <png.h>

#include <csetjmp>

#include "platform/native/output_files.h"

namespace native {

namespace {

void write_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* file = static_cast<OutputFile*>(png_get_io_ptr(png));
    // A write callback returns nothing, so a failed write leaves by a jump; the file keeps the
    // reason.
    if (!file->write({reinterpret_cast<const char*>(data), length})) png_longjmp(png, 1);
}

void flush_nothing(png_structp) {}

// The library's own messages would go to standard error; the launcher says what failed itself.
void stop_quietly(png_structp png, png_const_charp) { png_longjmp(png, 1); }

}  // namespace

bool write_png(const std::string& option, const std::string& path, const pc::Frame& frame, std::string& error) {
    OutputFile file;
    if (!file.open(option, path)) {
        error = file.error();
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, stop_quietly, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        // png itself may be null here, which libpng accepts.
        png_destroy_write_struct(&png, nullptr);
        error = option + " " + path + ": out of memory for a PNG";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        // An empty file error means that libpng failed, not the output.
        error = file.error().empty() ? option + " " + path + ": cannot encode the PNG" : file.error();
        return false;
    }
    png_set_write_fn(png, &file, write_bytes, flush_nothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(frame.width), static_cast<png_uint_32>(frame.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < frame.height; ++y) {
        // Rows are packed, three bytes a pixel: at width 320, row 2 starts at byte 1920.
        png_write_row(png, frame.rgb.data() + static_cast<size_t>(y) * frame.width * 3);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (!file.commit()) {
        error = file.error();
        return false;
    }
    return true;
}

}  // namespace native
