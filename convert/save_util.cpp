/*
 * Works out the size of the sample data before a writer emits it, with pump_bytes summing
 * chunk_out over the full chunks and the remainder, and writes the closing text chunks.
 */
#include "convert/save_util.h"

#include <filesystem>

namespace cnvt {

const char kCredit[40] = "Written by CONVERT v1.0B, trako toolset";
static_assert(sizeof kCredit == kCreditLength + 1, "the credit text is 39 characters");

int pump_flags(const WaveInfo& w, int flags)
{
    if (!(w.coding & c_stereo)) flags &= ~c_stereo;
    // Byte order means nothing for 8-bit samples, so the swap flag goes with the 16-bit one.
    if (!(w.coding & c_16bit)) flags &= ~(c_16bit | c_swapped);
    return flags;
}

namespace {
// The output bytes of one chunk of `length` source bytes.
std::uint64_t chunk_out(std::uint64_t length, bool s16, bool to_mono, bool o16)
{
    std::uint64_t count = s16 ? length / 2 : length;
    if (to_mono) count /= 2;
    return (s16 && o16) ? count * 2 : count;
}
}  // namespace

std::uint64_t pump_bytes(const WaveInfo& w, int flags)
{
    flags = pump_flags(w, flags);
    const bool s16 = w.coding & c_16bit;
    const bool stereo = w.coding & c_stereo;
    const bool to_mono = stereo && !(flags & c_stereo);
    const bool o16 = flags & c_16bit;
    // Partial frames are dropped per chunk, so the sizes here must match the pump's. For 1923
    // bytes of 16-bit stereo written as 16-bit mono, one chunk of 1920 gives 960 bytes and the 3
    // left over give 0.
    const std::uint64_t chunk = (s16 ? 960 : 480) * (stereo ? 2 : 1);
    const std::uint64_t full = w.size / chunk;
    return full * chunk_out(chunk, s16, to_mono, o16) +
           chunk_out(w.size % chunk, s16, to_mono, o16);
}

void write_credit_chunks(OutFile& out, const std::string& name, std::uint64_t n)
{
    out.write("AUTH", 4);
    out.put32be(8);
    out.field("Convert", 8);
    out.write("(c) ", 4);
    out.put32be(40);
    out.field(kCredit, 40);
    out.write("NAME", 4);
    // n must come in even, as no pad byte follows the text.
    out.put32be(static_cast<std::uint32_t>(n));
    out.field(name, n);
}

std::string base_name(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}

}  // namespace cnvt
