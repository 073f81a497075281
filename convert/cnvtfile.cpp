#include "convert/cnvtfile.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>

namespace cnvt {

namespace fs = std::filesystem;

namespace {
Console g_console{&std::cout, &std::cerr, {}, 0};
}  // namespace

Console& console() { return g_console; }
void set_console(std::ostream& out, std::ostream& err)
{
    g_console.out = &out;
    g_console.err = &err;
}

bool claim_output(const std::string& path)
{
    std::error_code ec;
    // A character device or a FIFO (an output name linked to /dev/null, a pipe) is written in
    // place, never replaced: writing several outputs to it overwrites nothing.
    const fs::file_status st = fs::status(path, ec);
    if (!ec && (st.type() == fs::file_type::character || st.type() == fs::file_type::fifo))
        return true;
    fs::path key = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return g_console.outputs.insert(key.string()).second;
}
void reset_outputs() { g_console.outputs.clear(); }

// ---- Frame helpers ---------------------------------------------------------------------------

int CheckError(int code, const std::string& name)
{
    // The system's reason belongs only to the error of the file that just failed.
    const Failure why = take_failure();
    if (code == 0) return 0;
    ++console().failures;
    std::ostream& e = *console().err;
    const char* msg = (code > 0 && code < e_count) ? Error[code] : "Undefined entry";
    const bool file_error = code == e_open || code == e_read || code == e_write;
    e << "\n  ERROR   : " << msg;
    if (!name.empty()) {
        std::string up = name;
        for (char& c : up)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        e << " (" << up << ")";
    } else if (file_error && !why.path.empty()) {
        e << " (" << why.path << ")";  // a path of the system's, shown as it is
    }
    if (file_error && !why.reason.empty()) e << ": " << why.reason;
    e << "\n";
    e.flush();
    return code;
}

std::string CopyName(const char* text, std::size_t len)
{
    if (len == 0) return std::string();
    std::string s(len - 1, ' ');
    for (std::size_t i = 0; i + 1 < len; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0) break;
        s[i] = (c < 32 || c > 126) ? ' ' : static_cast<char>(c);
    }
    return s;
}

std::string CopyName(const std::string& field, std::size_t len)
{
    std::string padded = field;
    if (padded.size() < len) padded.resize(len, '\0');
    return CopyName(padded.c_str(), len);
}

std::string TextField(const std::string& raw, std::size_t max_chars)
{
    std::string s = CopyName(raw.substr(0, max_chars), max_chars + 1);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

namespace {
// Cuts s to at most n bytes without splitting a UTF-8 character: a cut that would leave the first
// bytes of one behind drops the whole character (file names on Linux are UTF-8 text).
void cut_whole_chars(std::string& s, std::size_t n)
{
    if (s.size() <= n) return;
    std::size_t end = n;
    while (end > 0 && n - end < 3 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    if ((static_cast<unsigned char>(s[end]) & 0xC0) != 0xC0) end = n;  // not UTF-8: cut as it is
    s.resize(end);
}
}  // namespace

std::string GetFileName(const std::string& name, int index, const std::string& ext)
{
    std::string base = name;
    cut_whole_chars(base, 8);
    std::size_t dot = base.find('.');
    if (dot != std::string::npos) base.resize(dot);
    if (base.empty()) base = "NONAME";  // ".wav" must not become a hidden ".RAW"
    for (char& c : base)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    std::string e = ext;
    if (e.size() < 3) e.resize(3, ' ');
    std::string out;
    if (index < 0) {
        out = base + "." + e;
    } else {
        // Two digits at least; a third or fourth shortens the name, which stays 8 bytes.
        char num[16];
        const int digits = std::snprintf(num, sizeof num, "%02d", index);
        cut_whole_chars(base, digits < 8 ? static_cast<std::size_t>(8 - digits) : 0);
        out = base + num + "." + e;
    }
    for (char& c : out)
        if (c == ' ' || c == '*' || c == '+' || c == ',' || c == ':' || c == '?' || c == '/' ||
            c == '\\' || static_cast<unsigned char>(c) < 32)
            c = '_';
    // Trailing underscores were spaces of the padding: they never reach the file name.
    while (!out.empty() && out.back() == '_') out.pop_back();
    return out;
}

std::string output_path(const std::string& directory, const std::string& name)
{
    if (directory.empty()) return name;
    if (directory.back() == '/') return directory + name;
    return directory + "/" + name;
}

bool CheckRange(const std::vector<WaveInfo>& waves)
{
    for (std::size_t i = 0; i < waves.size(); ++i) {
        if (waves[i].lo > waves[i].hi) return false;
        for (std::size_t j = i + 1; j < waves.size(); ++j)
            if (waves[i].lo < waves[j].hi && waves[j].lo < waves[i].hi) return false;
    }
    return true;
}

// ---- CNVTFile --------------------------------------------------------------------------------

CNVTFile::CNVTFile() : buffer_{} {}
CNVTFile::~CNVTFile() = default;

std::ostream& CNVTFile::out() const { return *console().out; }
std::ostream& CNVTFile::err() const { return *console().err; }

int CNVTFile::Open(const std::string& path)
{
    if (open_) return e_already_open;
    if (!stream_.open(path)) return e_open;
    open_ = true;
    path_ = path;
    return e_ok;
}

int UnsupportedFile::Open(const std::string& path)
{
    int r = CNVTFile::Open(path);
    if (r != e_ok) return r;
    return e_unsupported;
}

int CNVTFile::Close()
{
    waves_.clear();
    total_size_ = 0;
    stream_.close();
    open_ = false;
    return e_ok;
}

std::string CNVTFile::Name() const { return fs::path(path_).filename().string(); }

void CNVTFile::start_wave(int) {}

void CNVTFile::clamp_to_file(WaveInfo& w) const
{
    std::uint64_t fsize = stream_.size();
    if (w.offset >= fsize) {
        w.offset = std::min(w.offset, fsize);
        w.size = 0;
    } else if (w.size > fsize - w.offset) {
        w.size = fsize - w.offset;
    }
}

WaveInfo& CNVTFile::add_wave(const WaveInfo& w)
{
    waves_.push_back(w);
    total_size_ += w.size;
    return waves_.back();
}

}  // namespace cnvt
