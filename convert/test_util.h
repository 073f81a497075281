// Helpers for the converter's tests: temporary folders, byte builders, files, the in-process
// program and outside programs (sox, libsndfile) used as oracles.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "convert/cli.h"
#include "convert/cnvtfile.h"

namespace cnvt::test {

using Bytes = std::vector<std::uint8_t>;

// A folder removed with everything in it when the object goes.
class TempDir {
public:
    TempDir()
    {
        std::string t = (std::filesystem::temp_directory_path() / "convert_test.XXXXXX").string();
        std::vector<char> b(t.begin(), t.end());
        b.push_back('\0');
        if (!::mkdtemp(b.data())) throw std::runtime_error("mkdtemp");
        dir_ = b.data();
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& dir() const { return dir_; }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

// Builds a file image field by field.
class Builder {
public:
    Builder& str(const std::string& s)
    {
        b_.insert(b_.end(), s.begin(), s.end());
        return *this;
    }
    Builder& field(const std::string& s, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i)
            b_.push_back(i < s.size() ? static_cast<std::uint8_t>(s[i]) : 0);
        return *this;
    }
    Builder& u8(std::uint32_t v)
    {
        b_.push_back(v & 0xFF);
        return *this;
    }
    Builder& le16(std::uint32_t v) { return u8(v).u8(v >> 8); }
    Builder& be16(std::uint32_t v) { return u8(v >> 8).u8(v); }
    Builder& le24(std::uint32_t v) { return u8(v).u8(v >> 8).u8(v >> 16); }
    Builder& be24(std::uint32_t v) { return u8(v >> 16).u8(v >> 8).u8(v); }
    Builder& le32(std::uint32_t v) { return le16(v).le16(v >> 16); }
    Builder& be32(std::uint32_t v) { return be16(v >> 16).be16(v); }
    Builder& zeros(std::size_t n)
    {
        b_.insert(b_.end(), n, 0);
        return *this;
    }
    Builder& bytes(const Bytes& v)
    {
        b_.insert(b_.end(), v.begin(), v.end());
        return *this;
    }
    std::size_t size() const { return b_.size(); }
    Bytes& data() { return b_; }
    const Bytes& data() const { return b_; }
    operator const Bytes&() const { return b_; }

private:
    Bytes b_;
};

inline void put_be32(Bytes& b, std::size_t at, std::uint32_t v)
{
    b[at] = static_cast<std::uint8_t>(v >> 24);
    b[at + 1] = static_cast<std::uint8_t>(v >> 16);
    b[at + 2] = static_cast<std::uint8_t>(v >> 8);
    b[at + 3] = static_cast<std::uint8_t>(v);
}
inline void put_le32(Bytes& b, std::size_t at, std::uint32_t v)
{
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
    b[at + 2] = static_cast<std::uint8_t>(v >> 16);
    b[at + 3] = static_cast<std::uint8_t>(v >> 24);
}

inline void write_file(const std::string& path, const Bytes& data)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!f) throw std::runtime_error("cannot write " + path);
}

inline Bytes read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Runs a shell command (for sox and the like); returns its exit status.
inline int sh(const std::string& cmd)
{
    int r = std::system((cmd + " >/dev/null 2>&1").c_str());
    return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

inline bool have_program(const std::string& name) { return sh("command -v " + name) == 0; }

// Quotes a path for the shell.
inline std::string q(const std::string& s)
{
    std::string r = "'";
    for (char c : s) {
        if (c == '\'')
            r += "'\\''";
        else
            r += c;
    }
    return r + "'";
}

// The program run in-process.
struct RunResult {
    int code;
    std::string out;
    std::string err;
};
inline RunResult run_convert(const std::vector<std::string>& args)
{
    std::ostringstream o, e;
    int code = cnvt::run(args, o, e);
    return {code, o.str(), e.str()};
}

// A deterministic pseudo-random byte pattern.
inline Bytes pattern_bytes(std::size_t n, std::uint32_t seed = 1)
{
    Bytes b(n);
    std::uint32_t x = seed * 2654435761u + 12345;
    for (auto& c : b) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<std::uint8_t>(x >> 24);
    }
    return b;
}

// Feeds a reader every prefix of a valid file (every length up to `dense`, then in steps) and
// expects an error code or a clean conversion, never a crash, hang or read past the end (the
// sanitizers catch those). For readers that take their data straight from the file (`direct`),
// a wave must also lie within the bytes that are there. Every loop lies within its wave.
inline void check_every_prefix(const Bytes& file,
                               const std::function<std::unique_ptr<CNVTFile>()>& make, bool direct,
                               std::size_t dense = 600, std::size_t samples = 200)
{
    TempDir tmp;
    std::string in = tmp.path("prefix.bin");
    const std::string out = "/dev/null";  // written in place: no temporary file per prefix
    std::ostringstream sink;
    std::ostream* old_out = console().out;
    std::ostream* old_err = console().err;
    set_console(sink, sink);
    std::size_t step =
        file.size() > dense ? (file.size() - dense) / (samples ? samples : 1) + 1 : 1;
    std::size_t first = samples ? 0 : file.size();  // samples 0: only the whole file
    for (std::size_t len = first; len <= file.size(); len += (len < dense ? 1 : step)) {
        write_file(in, Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(len)));
        auto r = make();
        int code = r->Open(in);
        EXPECT_GE(code, 0);
        EXPECT_LT(code, e_count);
        if (code == 0) {
            for (int i = 0; i < r->Waves(); ++i) {
                if (direct) {
                    EXPECT_LE(r->wave(i).offset + r->wave(i).size, len)
                        << "prefix " << len << " wave " << i;
                }
                EXPECT_LE(r->wave(i).loop_begin, r->wave(i).loop_end)
                    << "prefix " << len << " wave " << i;
                EXPECT_LE(r->wave(i).loop_end, r->wave(i).size)
                    << "prefix " << len << " wave " << i;
                int c = r->Save_PCM(out, i, r->wave(i).coding);
                EXPECT_TRUE(c == 0 || c == e_read) << "prefix " << len << " code " << c;
            }
        }
        r->Close();
        if (len == file.size()) break;
    }
    set_console(*old_out, *old_err);
}

}  // namespace cnvt::test
