#include "editor/host/sound/wav.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "editor/host/sound/machine.h"

namespace host {

namespace {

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

}  // namespace

WavWriter::~WavWriter()
{
    if (f_) {
        std::fclose(f_);
        if (!in_place_)
            ::unlink(temp_.c_str());
    }
}

bool WavWriter::fail(const std::string& what)
{
    error_ = what + ": " + std::strerror(errno);
    return false;
}

bool WavWriter::open(const std::string& path, int rate, int channels)
{
    namespace fs = std::filesystem;
    rate_ = rate;
    channels_ = channels;
    bytes_ = 0;
    std::error_code ec;
    fs::path dest = path;
    // Follow a symlink to the file it names, so the link stays a link.
    if (fs::is_symlink(dest, ec)) {
        fs::path target = fs::read_symlink(dest, ec);
        dest = target.is_absolute() ? target : dest.parent_path() / target;
    }
    dest_ = dest.string();
    struct stat st {};
    in_place_ = ::stat(dest_.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
    if (in_place_) {
        f_ = std::fopen(dest_.c_str(), "wb");
        if (!f_)
            return fail("Cannot write " + path);
    } else {
        fs::path dir = dest.parent_path();
        std::string tmpl = (dir.empty() ? fs::path(".") : dir).string() + "/.trako-wav-XXXXXX";
        std::vector<char> name(tmpl.begin(), tmpl.end());
        name.push_back('\0');
        int fd = ::mkstemp(name.data());
        if (fd < 0)
            return fail("Cannot write " + path);
        temp_ = name.data();
        f_ = ::fdopen(fd, "wb");
        if (!f_) {
            ::close(fd);
            ::unlink(temp_.c_str());
            return fail("Cannot write " + path);
        }
    }
    uint8_t h[44];
    make_header(h, rate, channels, in_place_ ? 0xFFFFFFFFu : 0);
    if (std::fwrite(h, 1, sizeof h, f_) != sizeof h)
        return fail("Cannot write " + path);
    return true;
}

bool WavWriter::write(const int16_t* samples, size_t count)
{
    if (!f_)
        return false;
    uint8_t buf[4096];
    while (count > 0) {
        size_t k = std::min(count, sizeof buf / 2);
        for (size_t i = 0; i < k; ++i)
            put16(buf + 2 * i, static_cast<uint16_t>(samples[i]));
        if (std::fwrite(buf, 2, k, f_) != k)
            return fail("Cannot write " + dest_);
        samples += k;
        count -= k;
        bytes_ += 2 * k;
    }
    return true;
}

bool WavWriter::finish()
{
    if (!f_)
        return false;
    bool ok = true;
    if (!in_place_) {
        uint8_t h[44];
        make_header(h, rate_, channels_, bytes_ > 0xFFFFFFFFu - 36 ? 0xFFFFFFFFu - 36 : static_cast<uint32_t>(bytes_));
        ok = std::fseek(f_, 0, SEEK_SET) == 0 && std::fwrite(h, 1, sizeof h, f_) == sizeof h;
    }
    ok = std::fflush(f_) == 0 && ok;
    if (!ok)
        fail("Cannot write " + dest_);
    ok = std::fclose(f_) == 0 && ok;
    f_ = nullptr;
    if (!ok) {
        if (error_.empty())
            fail("Cannot write " + dest_);
        if (!in_place_)
            ::unlink(temp_.c_str());
        return false;
    }
    if (!in_place_) {
        ::chmod(temp_.c_str(), 0644);
        if (std::rename(temp_.c_str(), dest_.c_str()) != 0) {
            fail("Cannot replace " + dest_);
            ::unlink(temp_.c_str());
            return false;
        }
    }
    return true;
}

bool render_wav(SoundMachine& machine, const std::string& path, double seconds, std::string& error)
{
    WavWriter w;
    if (!w.open(path, machine.rate(), 1)) {
        error = w.error();
        return false;
    }
    uint64_t total = static_cast<uint64_t>(seconds * machine.rate() + 0.5);
    std::vector<int16_t> buf(4096);
    while (total > 0) {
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

namespace host {

bool save_file(const std::string& path, const std::vector<uint8_t>& data, std::string& error)
{
    // The WAV writer's file handling, without the header.
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path dest = path;
    if (fs::is_symlink(dest, ec)) {
        fs::path target = fs::read_symlink(dest, ec);
        dest = target.is_absolute() ? target : dest.parent_path() / target;
    }
    struct stat st {};
    bool in_place = ::stat(dest.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
    std::string temp;
    std::FILE* f = nullptr;
    if (in_place) {
        f = std::fopen(dest.c_str(), "wb");
    } else {
        fs::path dir = dest.parent_path();
        std::string tmpl = (dir.empty() ? fs::path(".") : dir).string() + "/.trako-out-XXXXXX";
        std::vector<char> name(tmpl.begin(), tmpl.end());
        name.push_back('\0');
        int fd = ::mkstemp(name.data());
        if (fd >= 0) {
            temp = name.data();
            f = ::fdopen(fd, "wb");
            if (!f) {
                ::close(fd);
                ::unlink(temp.c_str());
            }
        }
    }
    if (!f) {
        error = "Cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    ok = std::fflush(f) == 0 && ok;
    int err = errno;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        error = "Cannot write " + path + ": " + std::strerror(err ? err : errno);
        if (!in_place)
            ::unlink(temp.c_str());
        return false;
    }
    if (!in_place) {
        ::chmod(temp.c_str(), 0644);
        if (std::rename(temp.c_str(), dest.c_str()) != 0) {
            error = "Cannot replace " + path + ": " + std::strerror(errno);
            ::unlink(temp.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace host
