// Format detection by magic bytes, in a fixed order: the first check that accepts the file decides.
#include <cstring>

#include "convert/bytes.h"
#include "convert/formats.h"

namespace cnvt {

namespace {

// The head of the file; a check looks only at bytes the file really has.
struct Head {
    // Just large enough for the furthest check, the four-byte MOD tag at offset 1080.
    std::uint8_t b[1084];
    std::size_t n;
    bool is(std::size_t at, const char* text, std::size_t len) const
    {
        // The bound matters because the buffer is zero-filled past the end of a short file, and a
        // magic containing zeros could otherwise match bytes that do not exist. The explicit
        // length lets a magic hold a zero byte.
        return at + len <= n && same_bytes(b + at, text, len);
    }
    bool byte(std::size_t at, std::uint8_t v) const { return at < n && b[at] == v; }
};

bool is_mod_tag(const Head& h)
{
    static const char* const tags[] = {"M.K.", "FLT4", "M!K!", "4CHN",
                                       "6CHN", "8CHN", "OCTA", "FLT8"};
    for (const char* t : tags)
        if (h.is(1080, t, 4)) return true;
    return false;
}

// The order is part of the behaviour. The MOD tag comes last because it sits deep in the file,
// where another format's data may happen to spell it.
int classify(const Head& h)
{
    if (h.is(0, "TDDF", 4)) return ft_gkh;
    if ((h.is(2, "EPS File:", 9) || h.is(2, "Eps File:", 9)) && h.is(34, "Instrument", 10))
        return ft_ins;
    if (h.is(0, "RIFF", 4) && h.is(8, "WAVE", 4)) return ft_wav;
    if (h.is(0, "GF1PATCH110", 11) && h.is(12, "ID#000002", 9)) return ft_pat;
    if (h.is(0, "if", 2) || h.is(0, "JN", 2)) return ft_669;
    if (h.is(32, "\x1A\x10MUWFB\0", 8)) return ft_uwf;
    if (h.is(0, "MAS_UTrack_V00", 14)) return ft_ult;
    if (h.is(0, "MTM", 3)) return ft_mtm;
    if (h.is(0, "FSM\xFE", 4)) return ft_fsm;
    if (h.is(0, "FAR\xFE", 4)) return ft_far;
    if (h.byte(0, 1) && h.byte(30, 0) && h.is(76, "SCRS", 4)) return ft_s3i;
    if (h.is(44, "SCRM", 4)) return ft_s3m;
    if (h.is(0, "Creative Voice File", 19)) return ft_voc;
    // Byte 2 is left out of the test, so it may hold any value.
    if (h.byte(0, 0xF0) && h.byte(1, 0x7E) && h.byte(3, 0x01) && h.byte(20, 0xF7)) return ft_sds;
    if (h.is(0, "SDX:", 4)) return ft_sdx;
    if (h.is(0, "SOUND SAMPLE DATA ", 18) && h.is(18, "2.1 ", 4)) return ft_smp;
    if (h.is(0, "LM8953", 6)) return ft_txw;
    if (h.is(9, "MT25", 4)) return ft_sdk;
    if (h.is(0, ".snd", 4) || h.is(0, ".sd\0", 4) || h.is(0, "dns.", 4) || h.is(0, "\0ds.", 4))
        return ft_au;
    if (h.is(0, "FORM", 4) && h.is(8, "AIFF", 4)) return ft_aif;
    if (h.is(0, "FORM", 4) && h.is(8, "8SVX", 4)) return ft_iff;
    if (h.is(0, "DDMF", 4)) return ft_dmf;
    if (is_mod_tag(h)) return ft_mod;
    return ft_none;
}

}  // namespace

int DetectType(const std::string& path)
{
    InFile f;
    if (!f.open(path)) return -1;
    Head h{};
    h.n = f.read_some(h.b, sizeof h.b);
    return classify(h);
}

// Does not return null: a recognised type without a reader becomes an UnsupportedFile that still
// knows its type, and a file that cannot be opened becomes a plain CNVTFile. The file is opened
// here only to look at its head; the caller still has to call Open on the result.
std::unique_ptr<CNVTFile> GetFileType(const std::string& path)
{
    int type = DetectType(path);
    if (type <= 0) return std::make_unique<CNVTFile>();
    std::unique_ptr<CNVTFile> r = MakeReader(type);
    if (!r) return std::make_unique<UnsupportedFile>(type);
    return r;
}

}  // namespace cnvt
