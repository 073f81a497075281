/*
 * Writes mono 16-bit samples as WAV or FLAC into one safefile::OutputFile. WAV headers and samples
 * go to it directly; FLAC samples pass through libsndfile, whose callbacks in Flac land in the
 * same output. A caller opens, writes blocks in order, then commits, which finishes first if that
 * has not been done. The first failure is kept in error_ and makes later write() and finish()
 * calls return false at once.
 */
#include "editor/render/audio_file.h"

#include <sndfile.h>

#include <strings.h>
#include <algorithm>
#include <bit>
#include <cstring>

namespace render {

namespace {

// 12 bytes of RIFF and WAVE, 24 of the format chunk, 8 of the data chunk's name and size.
constexpr size_t WAV_HEADER = 44;

// Low byte first whatever the host's order, bits above 16 dropped: 0x1234 gives 34 12.
void put16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v)
{
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

// The header of a mono 16-bit file with data_bytes of samples; sizes past what the fields hold
// say "as long as it goes".
void wav_header(uint8_t* h, int rate, uint64_t data_bytes)
{
    // The RIFF size counts all after its own 8 bytes, so 36 header bytes plus the data: 1000
    // samples give 2000 and 2036. The cap keeps that addition from wrapping past 32 bits.
    const uint32_t data =
        data_bytes > 0xFFFFFFFFu - 36 ? 0xFFFFFFFFu - 36 : static_cast<uint32_t>(data_bytes);
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, data + 36);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);  // PCM
    put16(h + 22, 1);  // mono
    put32(h + 24, static_cast<uint32_t>(rate));
    put32(h + 28, static_cast<uint32_t>(rate) * 2);
    put16(h + 32, 2);
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, data);
}

}  // namespace

bool parse_format(const std::string& text, Format& out)
{
    if (strcasecmp(text.c_str(), "wav") == 0) {
        out = Format::wav;
        return true;
    }
    if (strcasecmp(text.c_str(), "flac") == 0) {
        out = Format::flac;
        return true;
    }
    return false;
}

const char* format_name(Format f) { return f == Format::flac ? "FLAC" : "WAV"; }
const char* format_extension(Format f) { return f == Format::flac ? ".flac" : ".wav"; }

bool format_of_name(const std::string& path, Format& out)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory: "a.b/song" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    return parse_format(path.substr(dot + 1), out);
}

// libsndfile's encoder writing into the safe output file through its virtual I/O: writes
// append, or go back over what is written (the stream information completed at the end).
struct AudioFile::Flac {
    safefile::OutputFile* out = nullptr;
    sf_count_t pos = 0, size = 0;
    SNDFILE* sf = nullptr;
    SF_VIRTUAL_IO io{};

    static sf_count_t get_filelen(void* u) { return static_cast<Flac*>(u)->size; }
    // Refusing positions past the end keeps pos at or below size, so write() never has a gap to
    // fill. With size 100, SEEK_END and -10 give 90, which an in-place output refuses.
    static sf_count_t seek(sf_count_t offset, int whence, void* u)
    {
        Flac& f = *static_cast<Flac*>(u);
        sf_count_t to = whence == SEEK_SET   ? offset
                        : whence == SEEK_CUR ? f.pos + offset
                                             : f.size + offset;
        // Back over the file only where it can be written again.
        if (to < 0 || to > f.size || (to != f.size && f.out->in_place())) return -1;
        f.pos = to;
        return f.pos;
    }
    static sf_count_t read(void*, sf_count_t, void*) { return 0; }
    static sf_count_t write(const void* p, sf_count_t n, void* u)
    {
        Flac& f = *static_cast<Flac*>(u);
        const auto* b = static_cast<const unsigned char*>(p);
        sf_count_t done = 0;
        // A write may straddle the end: at pos 90 of 100, 30 bytes overwrite 10 and append 20,
        // leaving pos and size at 120. Only the appended part moves size.
        if (f.pos < f.size) {
            const sf_count_t over = std::min(n, f.size - f.pos);
            if (!f.out->write_at(static_cast<uint64_t>(f.pos), b, static_cast<size_t>(over)))
                return 0;
            done = over;
            f.pos += over;
        }
        if (done < n) {
            if (!f.out->write(b + done, static_cast<size_t>(n - done))) return done;
            f.pos += n - done;
            f.size = f.pos;
            done = n;
        }
        return done;
    }
    static sf_count_t tell(void* u) { return static_cast<Flac*>(u)->pos; }
};

// Defined here, where Flac is complete, as the unique_ptr to it needs.
AudioFile::AudioFile() = default;

AudioFile::~AudioFile() { discard(); }

bool AudioFile::fail(const std::string& why)
{
    // Later failures often follow from the first, so the first reason stays.
    if (error_.empty()) error_ = why;
    return false;
}

bool AudioFile::open(const std::string& path, Format format, int rate,
                     const safefile::SaveOptions& options)
{
    path_ = path;
    format_ = format;
    rate_ = rate;
    frames_ = 0;
    finished_ = false;
    error_.clear();
    if (!out_.open(path, options)) return fail(out_.error());
    if (format == Format::wav) {
        uint8_t h[WAV_HEADER];
        // An output written in place can't have its header redone, so it gets the largest size
        // now; otherwise zero stands until finish() writes the real one.
        wav_header(h, rate, out_.in_place() ? ~uint64_t(0) : 0);
        if (!out_.write(h, sizeof h)) return fail(out_.error());
        return true;
    }
    flac_ = std::make_unique<Flac>();
    // Set before the encoder opens, since opening may already call back into write().
    flac_->out = &out_;
    flac_->io = {&Flac::get_filelen, &Flac::seek, &Flac::read, &Flac::write, &Flac::tell};
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    flac_->sf = sf_open_virtual(&flac_->io, SFM_WRITE, &info, flac_.get());
    // With no handle to ask, a null one gives the reason of the failed open.
    if (!flac_->sf) return fail(path + ": " + sf_strerror(nullptr));
    return true;
}

bool AudioFile::write(const int16_t* samples, size_t n)
{
    if (!error_.empty()) return false;
    if (format_ == Format::wav) {
        // Here the samples already lie in memory in the file's byte order.
        if constexpr (std::endian::native == std::endian::little) {
            if (!out_.write(samples, 2 * n)) return fail(out_.error());
            frames_ += n;
            return true;
        }
        // Converted 256 samples at a time: 600 go out as 256, 256 and 88.
        uint8_t buf[512];
        while (n > 0) {
            const size_t k = std::min(n, sizeof buf / 2);
            for (size_t i = 0; i < k; ++i) put16(buf + 2 * i, static_cast<uint16_t>(samples[i]));
            if (!out_.write(buf, 2 * k)) return fail(out_.error());
            samples += k;
            n -= k;
            frames_ += k;
        }
        return true;
    }
    const sf_count_t w = sf_write_short(flac_->sf, samples, static_cast<sf_count_t>(n));
    // The output's own failure is checked too, and its reason preferred, as the encoder knows only
    // that a callback fell short.
    if (w != static_cast<sf_count_t>(n) || out_.failed())
        return fail(out_.failed() ? out_.error() : path_ + ": " + sf_strerror(flac_->sf));
    frames_ += n;
    return true;
}

bool AudioFile::finish()
{
    if (!error_.empty()) return false;
    if (format_ == Format::wav) {
        if (!out_.in_place()) {
            uint8_t h[WAV_HEADER];
            wav_header(h, rate_, frames_ * 2);
            if (!out_.write_at(0, h, sizeof h)) return fail(out_.error());
        }
    } else {
        // Closing makes the encoder write what it still holds and complete its stream information
        // through the callbacks, so it must come before close_file().
        const int rc = sf_close(flac_->sf);
        // Cleared before the error returns, so that discard() can't close the handle a second
        // time.
        flac_->sf = nullptr;
        if (out_.failed()) return fail(out_.error());
        if (rc != 0) return fail(path_ + ": " + sf_error_number(rc));
    }
    if (!out_.close_file()) return fail(out_.error());
    finished_ = true;
    return true;
}

bool AudioFile::commit()
{
    if (!finished_ && !finish()) return false;
    if (!out_.commit()) return fail(out_.error());
    return true;
}

void AudioFile::discard()
{
    // The encoder goes first: closing it may still write through the callbacks into out_.
    if (flac_ && flac_->sf) {
        sf_close(flac_->sf);
        flac_->sf = nullptr;
    }
    out_.discard();
}

}  // namespace render
