/*
 * Turns the wave records of a disk image into a wave list. Open reads the name block and all 32
 * records and converts sample positions into byte positions of the expanded 16-bit data, while
 * offsets keep pointing at the packed data in the image. Each wave is then cut to what the image
 * holds.
 */
#include "convert/sdk.h"

#include "convert/bytes.h"
#include "convert/wavefit.h"

namespace cnvt {

namespace {
constexpr std::uint64_t kNameBlock = 3072;
constexpr std::uint64_t kWaveRecords = 6912;
constexpr int kRecords = 32;
constexpr std::size_t kRecord = 128;
constexpr std::uint64_t kWaveData = 73728;
constexpr std::uint64_t kBank = 18432;
constexpr std::uint64_t kSecondHalf = 331776;

// 16-bit bytes that `packed` bytes of 12-bit data give: two samples per three bytes, and one
// sample from a last pair of bytes.
std::uint64_t expanded_size(std::uint64_t packed)
{
    // 5 packed bytes give 4 + 2 = 6; a single byte left over holds no whole sample and adds
    // nothing.
    return packed / 3 * 4 + (packed % 3 == 2 ? 2 : 0);
}
}  // namespace

int SDKFile::Open(const std::string& path)
{
    int r = CNVTFile::Open(path);
    if (r != e_ok) return r;
    InFile& f = stream_;
    std::uint8_t block[256];
    if (!f.seek(kNameBlock) || !f.read(block, sizeof block)) return e_read;
    // The disk name: 12 characters, then 12 more taken from every fourth byte.
    char second[13];
    for (int i = 0; i < 12; ++i) second[i] = static_cast<char>(block[63 + 4 * i]);
    second[12] = '\0';
    std::uint8_t records[kRecords * kRecord];
    if (!f.seek(kWaveRecords) || !f.read(records, sizeof records)) return e_read;
    std::string text =
        CopyName(reinterpret_cast<const char*>(block + 51), 13) + CopyName(second, 13);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    set_text(text);
    for (int i = 0; i < kRecords; ++i) {
        const std::uint8_t* p = records + i * kRecord;
        // A zero here marks a slot without a wave, so wave numbers can differ from slot numbers.
        if (p[15] == 0) continue;
        const std::uint32_t start = get24be(p + 16);
        const std::uint32_t end = get24be(p + 19);
        if (end < start) continue;  // no sample between the points
        WaveInfo w;
        w.name = field_text(p, 9);
        w.rate = p[11] ? 15000 : 30000;
        w.root = p[12];
        w.volume = p[71];
        w.coding = c_16bit | c_signed;
        // Two samples take three bytes: start 10 in bank 1 of the first half lies at 73728 + 18432
        // + 15 = 92175.
        w.offset = kWaveData + kBank * p[14] + 3ull * start / 2 + (p[13] ? kSecondHalf : 0);
        // The end point is included, hence the + 1; each sample expands to two bytes.
        const std::uint64_t declared = 2ull * (end - start + 1ull);
        w.size = declared;
        w.loop_begin = 2ull * get24be(p + 22);
        w.loop_end = w.loop_begin + 2ull * get24be(p + 102);
        switch (p[25]) {
            case 0: w.loop_mode = lm_loop; break;
            case 1: w.loop_mode = lm_loop | lm_bidi; break;
            case 3: w.loop_mode = lm_loop | lm_backward; break;
            default: w.loop_mode = 0; break;
        }
        // The bytes left in the image are packed, so they are converted before being compared with
        // the expanded size. A wave with nothing left is reported but not added.
        if (fit_wave(w, expanded_size(bytes_from(f.size(), w.offset)))) {
            report_cut(err(), Waves() + 1, w.name, w.size, declared);
            if (w.size == 0) continue;
        }
        add_wave(w);
    }
    return e_ok;
}

}  // namespace cnvt
