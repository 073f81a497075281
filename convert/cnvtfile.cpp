#include "convert/cnvtfile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "convert/formats.h"

namespace cnvt {

namespace fs = std::filesystem;

const char* const Error[e_count] = {
    "No Error",
    "File can't be opened",
    "The input format file is unsupported",
    "The input file uses more than 2 channels",
    "The input file uses more than 16 bits resolution",
    "The input file uses an unsupported data compression",
    "File can't be read",
    "File can't be written",
    "Opened file must be closed first",
    "File must be opened before used",
    "Undefined entry",
    "Specified output format is unsupported",
    "The wave is too big for the output format",
    "The target and the source file format are the same",
    "Invalid option for this format",
    "The target and the source file have the same name",
    "There are no files to convert",
    "Invalid command line option",
};

const FormatEntry Format[ft_count] = {
    {"None", "", 0, ""},
    {"PCM Unsigned Raw Sound File", "SND", 0, "SND"},
    {"PCM Signed Raw Sound File", "RAW", 0, "RAW"},
    {"Ensoniq EPS Disk Image", "GKH", 4, "INS"},
    {"Ensoniq EPS Instrument File", "INS", 0, "INS"},
    {"Microsoft Windows RIFF WAVE", "WAV", 0, "WAV"},
    {"Gravis Ultrasound Patch", "PAT", 6, "PAT"},
    {"UltraTracker WaveSample", "UWF", 0, "UWF"},
    {"UltraTracker Module", "ULT", 7, "UWF"},
    {"Farandole Composer WaveSample", "FSM", 0, "FSM"},
    {"Farandole Composer Module", "FAR", 9, "FSM"},
    {"669 Tracker Module", "669", 1, "SND"},
    {"Digiplayer/ST3 Sample File", "S3I", 0, "SMP"},
    {"Scream Tracker v3 Module", "S3M", 12, "SMP"},
    {"MultiTracker Module", "MTM", 2, "RAW"},
    {"Protracker/Fastracker/Startracker Module", "MOD", 2, "SAM"},
    {"Creative Lab's Sound File", "VOC", 0, "VOC"},
    {"MIDI Sample DUMP Standard File", "SDS", 0, "SDS"},
    {"Sample DUMP Exchange File", "SDX", 0, "SDX"},
    {"Samplevision File", "SMP", 0, "SMP"},
    {"Yamaha TX-16W Wave File", "TXW", 0, "TXW"},
    {"Roland S-550/S-50/S-330 Disk Image", "SDK", 0, "SDK"},
    {"Sun/Next Audio File", "AU", 0, "AU"},
    {"Audio Interchange Format File (AIFF)", "AIF", 0, "AIF"},
    {"Interchange Format File (IFF)", "IFF", 0, "IFF"},
    {"Delusion Digital Music File", "DMF", 2, "RAW"},
};

namespace {
Console g_console{&std::cout, &std::cerr, {}};

const char* const kNoteNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                    "F#", "G",  "G#", "A",  "A#", "B"};

bool is_raw_target(int t) { return t == 1 || t == 2 || t == 11 || t == 14 || t == 15; }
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

int CNVTwrite_buffer(CNVTFile&, OutFile& out, const std::uint8_t* buffer, std::size_t length, int)
{
    return out.write(buffer, length) == 0 ? e_ok : e_write;
}

// ---- Frame helpers ---------------------------------------------------------------------------

int CheckError(int code, const std::string& name)
{
    if (code == 0) return 0;
    std::ostream& e = *console().err;
    const char* msg = (code > 0 && code < e_count) ? Error[code] : "Undefined entry";
    e << "\n  ERROR   : " << msg;
    if (!name.empty()) {
        std::string up = name;
        for (char& c : up)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        e << " (" << up << ")";
    }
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
        cut_whole_chars(base, 6);
        char num[16];
        std::snprintf(num, sizeof num, "%02d", index);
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

const char* NoteName(int note)
{
    static char names[108][5];
    static bool built = false;
    if (!built) {
        for (int n = 0; n < 108; ++n)
            std::snprintf(names[n], sizeof names[n], "%s%d", kNoteNames[n % 12], n / 12);
        built = true;
    }
    if (note < 0 || note >= 108) return "??";
    return names[note];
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

int CNVTFile::read_buffer(std::uint8_t* buffer, std::size_t length, int)
{
    if (!stream_.read(buffer, length)) return e_read;
    return e_ok;
}

int CNVTFile::write_sample(OutFile& out, int index, int flags)
{
    if (!open_) return e_not_open;
    if (index < 0 || index >= Waves()) return e_undefined;
    const WaveInfo& w = waves_[static_cast<std::size_t>(index)];
    const int src = w.coding;
    // Never more channels or bits than the source has.
    if (!(src & c_stereo)) flags &= ~c_stereo;
    if (!(src & c_16bit)) flags &= ~(c_16bit | c_swapped);
    // A failed wave before must not poison this one.
    stream_.clear();
    if (!stream_.seek(w.offset)) return e_read;
    start_wave(index);
    const bool s16 = src & c_16bit;
    const bool stereo_in = src & c_stereo;
    const bool mono_out = stereo_in && !(flags & c_stereo);
    const bool sign_flip = (src & c_signed) != (flags & c_signed);
    std::size_t chunk = (s16 ? 960 : 480) * (stereo_in ? 2 : 1);
    std::uint64_t remaining = w.size;
    std::uint8_t* b = buffer_;
    while (remaining > 0) {
        std::size_t length = remaining < chunk ? static_cast<std::size_t>(remaining) : chunk;
        int r = read_buffer(b, length, src);
        if (r != e_ok) return r;
        remaining -= length;
        std::size_t outlen;
        if (s16) {
            std::size_t count = length / 2;
            // Samples as 16-bit words, low byte first in the buffer.
            if (src & c_swapped)
                for (std::size_t i = 0; i < count; ++i) std::swap(b[2 * i], b[2 * i + 1]);
            if (sign_flip)
                for (std::size_t i = 0; i < count; ++i) b[2 * i + 1] ^= 0x80;
            if (mono_out) {
                count /= 2;
                for (std::size_t i = 0; i < count; ++i) {
                    b[2 * i] = b[4 * i];
                    b[2 * i + 1] = b[4 * i + 1];
                }
            }
            if (flags & c_16bit) {
                if (flags & c_swapped)
                    for (std::size_t i = 0; i < count; ++i) std::swap(b[2 * i], b[2 * i + 1]);
                outlen = count * 2;
            } else {
                for (std::size_t i = 0; i < count; ++i) b[i] = b[2 * i + 1];
                outlen = count;
            }
        } else {
            std::size_t count = length;
            if (sign_flip)
                for (std::size_t i = 0; i < count; ++i) b[i] ^= 0x80;
            if (mono_out) {
                count /= 2;
                for (std::size_t i = 0; i < count; ++i) b[i] = b[2 * i];
            }
            outlen = count;
        }
        r = write_buffer_(*this, out, b, outlen, flags);
        if (r != e_ok) return r;
    }
    return e_ok;
}

int CNVTFile::Save_PCM(const std::string& path, int index, int flags)
{
    if (!open_) return e_not_open;
    if (index < 0 || index >= Waves()) return e_undefined;
    OutFile out;
    if (out.create(path) != 0) return e_open;
    int r = write_sample(out, index, flags);
    if (r != e_ok) return r;  // the OutFile removes the partial output
    return out.commit() == 0 ? e_ok : e_write;
}

int CNVTFile::ShowInfo()
{
    if (!open_) return e_not_open;
    std::ostream& o = out();
    o << "\n  File    : " << Name() << "\n  Text    : " << Text() << "\n  Source  : "
      << ((source_type_ > 0 && source_type_ < ft_count) ? Format[source_type_].name : "Unknown")
      << "\n";
    return e_ok;
}

int CNVTFile::View()
{
    if (!open_) return e_not_open;
    ShowInfo();
    std::ostream& o = out();
    o << "\n";
    if (source_type_ == ft_none) return e_ok;
    o << "    WaveSample      Size    Rate   Lo Root Hi   Ste 16B Loop   Begin   End\n";
    o << "    " << std::string(72, '-') << "\n";
    char line[256];
    for (const WaveInfo& w : waves_) {
        char notes[32];
        std::snprintf(notes, sizeof notes, "%-3s %-3s %-3s", NoteName(w.lo), NoteName(w.root),
                      NoteName(w.hi > 107 ? 107 : w.hi));
        const char* mark = " -- ";
        if (w.loop_mode & lm_loop) mark = " -->";
        if (w.loop_mode & lm_bidi) mark = "<-->";
        if (w.loop_mode & lm_backward) mark = "<-- ";
        std::snprintf(line, sizeof line, "    %s  %6llu  %5u  %-11s   %c   %c  %4s",
                      CopyName(w.name, 15).c_str(), static_cast<unsigned long long>(w.size), w.rate,
                      notes, (w.coding & c_stereo) ? 'x' : '-', (w.coding & c_16bit) ? 'x' : '-',
                      mark);
        o << line;
        if (w.loop_mode & lm_loop) {
            std::snprintf(line, sizeof line, "  %6llu  %6llu",
                          static_cast<unsigned long long>(w.loop_begin),
                          static_cast<unsigned long long>(w.loop_end));
            o << line;
        }
        o << "\n";
    }
    o << "\n\t\t\t" << Waves() << " WaveSample(s) use " << Size() << " Bytes\n";
    return e_ok;
}

int CNVTFile::Convert(int target, const std::string& directory)
{
    int r = ShowInfo();
    if (r == e_ok && source_type_ == ft_none) return e_ok;
    std::ostream& o = out();
    const char* tname = "None";
    if (target == ft_out) {
        if (source_type_ > 0 && source_type_ < ft_count)
            tname = Format[Format[source_type_].item_type].name;
    } else if (target > 0 && target < ft_count) {
        int it = Format[target].item_type;
        tname = Format[it != 0 ? it : target].name;
    }
    o << "  Target  : " << tname << "\n";
    if (!open_) return e_not_open;
    if (target == ft_gkh || target == ft_ins || target == ft_txw || target == ft_sdk)
        return e_out_format;
    if (target == source_type_) return e_same_format;
    if (target == ft_out && Format[source_type_].item_type == 0) return e_invalid_option;
    o << "\n";
    return convert(target, directory);
}

namespace {
std::string join(const std::string& dir, const std::string& name)
{
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}
}  // namespace

// True when writing `out` would replace the input file itself.
static bool is_same_file(const std::string& out, const std::string& in)
{
    std::error_code ec;
    return fs::exists(out, ec) && fs::equivalent(out, in, ec) && !ec;
}

int CNVTFile::convert(int target, const std::string& directory)
{
    std::ostream& o = out();
    char line[512];
    if (target == ft_pat && source_type_ == ft_ins && CheckRange(waves_)) {
        WriterFn save = WriterFor(ft_pat);
        if (!save) return e_out_format;
        std::string name = GetFileName(Name(), -1, "PAT");
        std::snprintf(line, sizeof line, "\tExtracting %s (%2u Wave(s), %6llu Bytes)  -->  %s",
                      Text().c_str(), static_cast<unsigned>(Waves()),
                      static_cast<unsigned long long>(Size()), name.c_str());
        o << line << "\n";
        std::string path = join(directory, name);
        if (is_same_file(path, path_)) return e_same_name;
        if (!claim_output(path)) return e_same_name;
        return (this->*save)(path, -1);
    }
    if (target == ft_out) {
        switch (source_type_) {
            case 6:
            case 8:
            case 10:
            case 11:
            case 13:
            case 14:
            case 15: target = source_type_; break;
            default: return e_out_format;
        }
    }
    if (target <= 0 || target >= ft_count) return e_out_format;
    WriterFn save = is_raw_target(target) ? nullptr : WriterFor(target);
    if (!is_raw_target(target) && !save) return e_out_format;
    for (int i = 0; i < Waves(); ++i) {
        const WaveInfo& w = waves_[static_cast<std::size_t>(i)];
        std::string name = GetFileName(Name(), Waves() < 2 ? -1 : i, Format[target].item_ext);
        std::snprintf(line, sizeof line, "\tExtracting %s (%6llu Bytes, %5u Hz)  -->  %s",
                      CopyName(w.name, 13).c_str(), static_cast<unsigned long long>(w.size), w.rate,
                      name.c_str());
        o << line << "\n";
        o.flush();
        std::string path = join(directory, name);
        int r;
        if (is_same_file(path, path_) || !claim_output(path)) {
            r = e_same_name;
        } else if (save) {
            r = (target == ft_pat && source_type_ == ft_pat && Waves() == 1)
                    ? e_same_format
                    : (this->*save)(path, i);
        } else {
            int keep = w.coding & (c_stereo | c_16bit);
            int flags = 0;
            switch (target) {
                case 1: flags = keep; break;
                case 2: flags = keep | c_signed; break;
                case 11: flags = 0; break;
                case 14: flags = w.coding & c_16bit; break;
                case 15: flags = c_signed | c_swapped; break;
            }
            r = Save_PCM(path, i, flags);
        }
        if (r != e_ok) {
            CheckError(r, name);
            err() << "\n";
        }
    }
    return e_ok;
}

}  // namespace cnvt
