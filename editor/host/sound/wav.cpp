/*
 * Streams 16-bit samples behind a 44-byte header whose sizes are unknown until the end.
 * WavWriter::open writes a provisional header, write appends samples and counts bytes, and finish
 * rewrites the header before the temporary takes the destination's name. Output written in place
 * is not rewound, so its header claims the largest size from the start. The helpers keep errno
 * intact through their cleanup, because fail turns it into the error text.
 */
#include "editor/host/sound/wav.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "editor/host/sound/machine.h"

namespace host {

namespace {

// Low byte first whatever the host's byte order: 0x1234 is stored as 34 12.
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

void make_header(uint8_t* h, int rate, int channels, uint32_t data_bytes)
{
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, so 2000 data bytes give 2036. It saturates
    // rather than wrapping round.
    put32(h + 4, data_bytes > 0xFFFFFFFFu - 36 ? 0xFFFFFFFFu : data_bytes + 36);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);
    put16(h + 22, static_cast<uint32_t>(channels));
    put32(h + 24, static_cast<uint32_t>(rate));
    put32(h + 28, static_cast<uint32_t>(rate * channels * 2));
    put16(h + 32, static_cast<uint32_t>(channels * 2));
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, data_bytes);
}

// Opens what a save writes to: a temporary beside the destination (a symlink followed to its
// target), or the destination itself when it is a device or FIFO. Null with errno set on failure.
// Without wait_for_reader a FIFO that nobody reads fails at once (ENXIO) instead of holding the
// caller until a reader comes: the editor must not hang on a file name.
std::FILE* open_destination(const std::string& path, std::string& dest, std::string& temp,
                            bool& in_place, bool wait_for_reader = true)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path d = path;
    // Without this the final rename would replace the link itself. A relative target is taken from
    // the link's directory: out/a.wav pointing to b.wav gives out/b.wav.
    if (fs::is_symlink(d, ec)) {
        fs::path target = fs::read_symlink(d, ec);
        d = target.is_absolute() ? target : d.parent_path() / target;
    }
    dest = d.string();
    temp.clear();
    struct stat st {};
    // A destination that does not exist yet fails stat and so takes the temporary route.
    in_place = ::stat(dest.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
    if (in_place && S_ISFIFO(st.st_mode) && !wait_for_reader) {
        const int fd = ::open(dest.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return nullptr;
        // Only the open had to be non-blocking; later writes should wait for a slow reader instead
        // of failing with EAGAIN.
        const int fl = ::fcntl(fd, F_GETFL);
        std::FILE* f =
            fl >= 0 && ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) == 0 ? ::fdopen(fd, "wb") : nullptr;
        if (!f) {
            int e = errno;
            ::close(fd);
            errno = e;
        }
        return f;
    }
    if (in_place) return std::fopen(dest.c_str(), "wb");
    fs::path dir = d.parent_path();
    // The same directory keeps both names on one filesystem, which rename needs.
    std::string tmpl = (dir.empty() ? fs::path(".") : dir).string() + "/.trako-out-XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) return nullptr;
    temp = name.data();
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        int e = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        errno = e;
    }
    return f;
}

// Closes f (checked) and renames the temporary over the destination. False with errno set.
bool close_destination(std::FILE* f, bool ok, const std::string& dest, const std::string& temp,
                       bool in_place)
{
    // Taken first, since the flush and close below may overwrite the errno of an earlier failed
    // write.
    int e = ok ? 0 : errno;
    if (std::fflush(f) != 0 && ok) {
        ok = false;
        e = errno;
    }
    // Closes even after a failure, but the first error is the one reported.
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        e = errno;
    }
    // mkstemp creates the file readable by its owner only, so the mode is widened before the
    // rename.
    if (ok && !in_place) {
        ::chmod(temp.c_str(), 0644);
        if (std::rename(temp.c_str(), dest.c_str()) != 0) {
            ok = false;
            e = errno;
        }
    }
    // In-place output is left alone: unlinking would remove the device or FIFO itself.
    if (!ok && !in_place) ::unlink(temp.c_str());
    errno = e;
    return ok;
}

}  // namespace

WavWriter::~WavWriter()
{
    if (f_) {
        std::fclose(f_);
        if (!in_place_) ::unlink(temp_.c_str());
    }
}

bool WavWriter::fail(const std::string& what)
{
    error_ = what + ": " + std::strerror(errno);
    return false;
}

bool WavWriter::open(const std::string& path, int rate, int channels)
{
    rate_ = rate;
    channels_ = channels;
    bytes_ = 0;
    // Waits for a reader by default, so opening a FIFO that nobody reads blocks here.
    f_ = open_destination(path, dest_, temp_, in_place_);
    if (!f_) return fail("Cannot write " + path);
    uint8_t h[44];
    make_header(h, rate, channels, in_place_ ? 0xFFFFFFFFu : 0);
    if (std::fwrite(h, 1, sizeof h, f_) != sizeof h) return fail("Cannot write " + path);
    return true;
}

// count is in samples over all channels, not in frames.
bool WavWriter::write(const int16_t* samples, size_t count)
{
    if (!f_) return false;
    uint8_t buf[4096];
    while (count > 0) {
        size_t k = std::min(count, sizeof buf / 2);
        // The cast keeps the two's complement bits: -2 becomes 0xFFFE, stored as FE FF.
        for (size_t i = 0; i < k; ++i) put16(buf + 2 * i, static_cast<uint16_t>(samples[i]));
        if (std::fwrite(buf, 2, k, f_) != k) return fail("Cannot write " + dest_);
        samples += k;
        count -= k;
        bytes_ += 2 * k;
    }
    return true;
}

bool WavWriter::finish()
{
    if (!f_) return false;
    bool ok = true;
    if (!in_place_) {
        uint8_t h[44];
        // Capped so that adding 36 for the RIFF size reaches exactly 0xFFFFFFFF.
        make_header(h, rate_, channels_,
                    bytes_ > 0xFFFFFFFFu - 36 ? 0xFFFFFFFFu - 36 : static_cast<uint32_t>(bytes_));
        ok = std::fseek(f_, 0, SEEK_SET) == 0 && std::fwrite(h, 1, sizeof h, f_) == sizeof h;
    }
    std::FILE* f = f_;
    // Cleared before closing, whatever the result, so the destructor neither closes the stream
    // again nor unlinks.
    f_ = nullptr;
    if (!close_destination(f, ok, dest_, temp_, in_place_)) return fail("Cannot write " + dest_);
    return true;
}

bool render_wav(SoundMachine& machine, const std::string& path, double seconds, std::string& error)
{
    WavWriter w;
    if (!w.open(path, machine.rate(), 1)) {
        error = w.error();
        return false;
    }
    // Written as a negation so that NaN is refused too. Returning here leaves the temporary to w's
    // destructor.
    if (!(seconds >= 0) || seconds > 24 * 3600.0) {
        error = "The length to render must be between 0 and 24 hours";
        return false;
    }
    // Rounds to the nearest sample: 1.5 seconds at 22050 Hz is 33075.
    uint64_t total = static_cast<uint64_t>(seconds * machine.rate() + 0.5);
    std::vector<int16_t> buf(4096);
    while (total > 0) {
        // The last block may be short: 10000 samples go out as 4096, 4096 and 1808.
        size_t k = static_cast<size_t>(std::min<uint64_t>(total, buf.size()));
        machine.render(buf.data(), k);
        if (!w.write(buf.data(), k)) {
            error = w.error();
            return false;
        }
        total -= k;
    }
    if (!w.finish()) {
        error = w.error();
        return false;
    }
    return true;
}

}  // namespace host
