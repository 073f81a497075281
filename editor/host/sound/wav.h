// 16-bit PCM WAVE output. A regular file is written to a temporary beside the destination and
// renamed over it when complete, so a failed render keeps the old file; a device or FIFO is
// written in place. Every write and the close are checked.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "editor/host/files/files.h"  // host::save_file, the editor's whole-file save

namespace host {

class SoundMachine;

class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();  // an unfinished file is removed
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // False with error() set when the destination cannot be opened.
    bool open(const std::string& path, int rate, int channels);
    bool write(const int16_t* samples, size_t count);
    // Completes the header and puts the file in place.
    bool finish();
    const std::string& error() const { return error_; }

private:
    bool fail(const std::string& what);
    std::FILE* f_ = nullptr;
    std::string dest_, temp_, error_;
    bool in_place_ = false;
    int rate_ = 0, channels_ = 0;
    uint64_t bytes_ = 0;
};

// Renders seconds of the machine's sound into a WAV file at path (mono, the machine's rate).
bool render_wav(SoundMachine& machine, const std::string& path, double seconds, std::string& error);

}  // namespace host
