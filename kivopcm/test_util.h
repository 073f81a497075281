// Helpers for the tests: a private folder, whole-file reads and writes, running the program,
// building sample data and streams in memory.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kivopcm/adpcm.h"
#include "kivopcm/decode.h"

namespace kivo_test {

// A fresh folder for one test, deleted with all its contents when the object is destroyed, so it
// has to outlive every use of its paths.
class TempDir {
public:
    TempDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kivopcm-XXXXXX").string();
        // mkdtemp replaces the six X in place, so it needs a writable copy that ends in a zero
        // byte.
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        path_ = mkdtemp(buf.data());
    }
    ~TempDir()
    {
        // With an error_code, remove_all reports a failed removal here instead of throwing; an
        // exception leaving a destructor would end the test program.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void write_file(const std::string& path, const std::string& data)
{
    std::ofstream f(path, std::ios::binary);
    f << data;
}

// Writes the low byte first whatever the host's byte order: -2 is 0xFFFE and becomes FE FF.
inline std::string pcm_bytes(const std::vector<int16_t>& pcm)
{
    std::string s;
    for (int16_t v : pcm) {
        s += static_cast<char>(v & 0xFF);
        s += static_cast<char>((v >> 8) & 0xFF);
    }
    return s;
}

// Reverses pcm_bytes; an odd last byte is dropped. The casts to unsigned char matter: FE FF gives
// 0xFE | 0xFF00, which is -2, while a sign-extended low byte would overwrite the high one with
// ones.
inline std::vector<int16_t> pcm_samples(const std::string& bytes)
{
    std::vector<int16_t> v;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        v.push_back(static_cast<int16_t>(static_cast<unsigned char>(bytes[i]) |
                                         static_cast<unsigned char>(bytes[i + 1]) << 8));
    return v;
}

struct RunResult {
    int code = -1;
    std::string out, err;
};

// Runs argv in cwd with stdout and stderr caught in files. With unprivileged, a run as root
// drops to the user nobody first, so that file permissions count.
inline RunResult run(const std::vector<std::string>& argv, const std::string& cwd,
                     bool unprivileged = false)
{
    // The child opens these paths after its chdir and the parent reads them from its own folder,
    // so cwd has to be absolute.
    std::string out_path = cwd + "/.stdout", err_path = cwd + "/.stderr";
    pid_t pid = fork();
    if (pid == 0) {
        // _exit skips the exit handlers and stdio buffers copied from the test program. 127 means
        // the folder or the program could not be used, 126 that the privileges could not be
        // dropped.
        if (chdir(cwd.c_str()) != 0) _exit(127);
        int o = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Input from /dev/null ends at once, so a program that reads it does not wait for a
        // terminal.
        int n = open("/dev/null", O_RDONLY);
        dup2(o, 1), dup2(e, 2), dup2(n, 0);
        // The group goes first, because setgid is refused once root is given up. The output files
        // are already open, so they stay writable.
        if (unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(126);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    RunResult r;
    int status = 0;
    waitpid(pid, &status, 0);
    // A program ended by a signal reports 128 plus its number: SIGSEGV, 11, gives 139.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    return r;
}

// The stream as bytes, and each block's bytes on their own.
class StreamBytes : public kivopcm::BlockSink {
public:
    bool block(const uint8_t* ana, size_t len) override
    {
        bytes.insert(bytes.end(), ana, ana + len);
        blocks.emplace_back(ana, ana + len);
        return true;
    }
    std::vector<uint8_t> bytes;
    std::vector<std::vector<uint8_t>> blocks;
};

// Encodes pcm as the program does: whole frames, the last one short and padded with zeros.
inline StreamBytes encode(const std::vector<int16_t>& pcm, int thresh, int nsamp,
                          long* datasize = nullptr)
{
    StreamBytes sink;
    kivopcm::Encoder enc(thresh, nsamp, sink);
    const int framelen = enc.rates().framelen;
    enc.begin();
    size_t pos = 0;
    // Only a short frame ends the loop. With a framelen of 16, 32 samples give two full frames and
    // then an empty one marked last; empty input gives just that one.
    for (;;) {
        // Declared inside the loop so that each pass starts from zeros, which become the padding
        // of a short frame. framelen must not exceed 64.
        int16_t frame[64] = {};
        size_t n = std::min<size_t>(static_cast<size_t>(framelen), pcm.size() - pos);
        std::copy(pcm.begin() + static_cast<long>(pos), pcm.begin() + static_cast<long>(pos + n),
                  frame);
        pos += n;
        bool last = static_cast<int>(n) < framelen;
        enc.frame(frame, last);
        if (last) break;
    }
    enc.end();
    if (datasize) *datasize = enc.datasize();
    return sink;
}

inline std::vector<int16_t> decode(const std::vector<uint8_t>& stream, int nsamp,
                                   kivopcm::StreamInfo* info_out = nullptr)
{
    kivopcm::StreamInfo info;
    std::string err;
    // A stream that does not parse yields an empty vector and leaves info_out untouched.
    if (!kivopcm::parse_stream(stream.data(), stream.size(), info, err)) return {};
    kivopcm::PcmVector pcm;
    // The silence length is derived from nsamp, not taken from info, so nsamp should be the value
    // used for encoding.
    kivopcm::decode_stream(stream.data(), info, kivopcm::derive_rates(nsamp).silencelen, pcm);
    if (info_out) *info_out = info;
    return pcm.data;
}

// Signal-to-noise ratio in dB of got against want over want's length.
inline double snr_db(const std::vector<int16_t>& want, const std::vector<int16_t>& got,
                     size_t from = 0)
{
    double sig = 0, noise = 0;
    // Stops at the shorter of the two, so samples missing from got do not count as noise.
    for (size_t i = from; i < want.size() && i < got.size(); ++i) {
        double d = static_cast<double>(want[i]) - got[i];
        sig += static_cast<double>(want[i]) * want[i];
        noise += d * d;
    }
    // The floor of 1e-9 keeps identical data finite: a signal sum of 1e6 without noise gives 150
    // dB, with a noise sum of 100 it gives 40 dB.
    return 10 * std::log10(sig / (noise > 0 ? noise : 1e-9));
}

}  // namespace kivo_test
