// A 16-bit mono sound file written as it is rendered: RIFF WAVE, or FLAC through libsndfile.
// Through the tree's safe-file service: a regular destination is written to a temporary beside
// it and put in place by commit() only, so a failed or stopped render keeps an old file of that
// name and leaves nothing behind; a device or FIFO is written in place (a WAV header then says
// "as long as it goes").
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tools/common/safe_file.h"

namespace render {

enum class Format { wav, flac };

// "wav" or "flac"; false for anything else.
bool parse_format(const std::string& text, Format& out);
const char* format_name(Format f);
// The format a file name asks for by its extension (".flac" in any case: FLAC); nothing for
// any other name.
bool format_of_name(const std::string& path, Format& out);
// ".wav" or ".flac"
const char* format_extension(Format f);

class AudioFile {
public:
    AudioFile();
    ~AudioFile();  // a file not committed is dropped
    AudioFile(const AudioFile&) = delete;
    AudioFile& operator=(const AudioFile&) = delete;

    // options: how a FIFO nobody reads and the ending signals are treated (see safefile).
    bool open(const std::string& path, Format format, int rate,
              const safefile::SaveOptions& options);
    bool write(const int16_t* samples, size_t n);
    // Completes the file (header, encoder) and closes it, not yet in place.
    bool finish();
    // Puts the finished file in place.
    bool commit();
    void discard();
    uint64_t frames() const { return frames_; }
    // "name: reason"
    const std::string& error() const { return error_; }

    struct Flac;

private:
    bool fail(const std::string& why);
    safefile::OutputFile out_;
    Format format_ = Format::wav;
    int rate_ = 0;
    uint64_t frames_ = 0;
    std::string path_, error_;
    std::unique_ptr<Flac> flac_;
    bool finished_ = false;
};

}  // namespace render
