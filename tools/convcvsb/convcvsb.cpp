/*
 * Turns the pattern list and patterns of one module format into the other, holding the whole
 * result in memory before an output file is opened. read_cv_module checks the layout as it reads
 * and fills a CvModule with what build_sb_module relies on: a list ending in 0xFFFF, the entries
 * before it below 255, and whole patterns. build_sb_module lays down header, list and directory,
 * then appends each pattern after widen_pattern and crunch_pattern have worked on it. run drives
 * these steps in that order and stops at the first failure.
 */
#include "tools/convcvsb/convcvsb.h"

#include <cstring>
#include <utility>

#include "tools/convcvsb/crunch.h"

namespace convcvsb {

namespace {

constexpr size_t kCvHeaderSize = 20;
constexpr size_t kSbHeaderSize = 16;

uint32_t be32(const uint8_t* p)
{
    // The casts come before the shifts because a uint8_t promotes to int, where a first byte of
    // 0x80 or more shifted by 24 would reach the sign bit.
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

// Stores v low byte first, so 22 becomes 16 00 in hex. Bits above the sixteenth are dropped
// silently, so the caller has to keep v within 65535, and at + 1 must already exist in out.
void put16(std::vector<uint8_t>& out, size_t at, size_t v)
{
    out[at] = static_cast<uint8_t>(v & 0xFF);
    out[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

std::string number(unsigned long long v) { return std::to_string(v); }

}  // namespace

bool read_cv_module(safefile::InputFile& in, CvModule& mod, std::string& error, FILE* report)
{
    auto fail = [&](std::string why) {
        error = std::move(why);
        return false;
    };
    uint8_t head[kCvHeaderSize];
    // A negative count is a read error; a short one means the file ended inside the header and is
    // reported like a wrong magic.
    long n = in.read(head, sizeof head);
    if (n < 0) return fail("read error: " + in.error());
    if (n < static_cast<long>(sizeof head) || std::memcmp(head, "VELKCorv", 8) != 0)
        return fail("not a Corvalane module (no \"VELKCorv\" header)");
    mod.pattlist = be32(head + 8);
    mod.pattdata = be32(head + 12);
    mod.instblk = be32(head + 16);
    // Printed ahead of the layout checks, so the offsets show up even for a module that is then
    // refused.
    std::fprintf(report, "Pattlist: %ld  Pattdata: %ld  Instblk: %ld\n",
                 static_cast<long>(mod.pattlist), static_cast<long>(mod.pattdata),
                 static_cast<long>(mod.instblk));

    // Everything about the layout is checked before anything is allocated or read.
    if (mod.pattlist != kCvHeaderSize)
        return fail("the pattern list offset is " + number(mod.pattlist) + ", not 20");
    // Guarantees at least one list entry, which makes the back() call on the list valid further
    // down. The sum cannot wrap, as pattlist is known to be 20 here.
    if (mod.pattdata < mod.pattlist + 2)
        return fail("the pattern data offset " + number(mod.pattdata) +
                    " leaves no room for the pattern list");
    if ((mod.pattdata - mod.pattlist) % 2 != 0)
        return fail("the pattern list has an odd length of " + number(mod.pattdata - mod.pattlist) +
                    " bytes");
    if (mod.instblk < mod.pattdata)
        return fail("the patch block offset " + number(mod.instblk) +
                    " lies before the pattern data");
    // The check above keeps this from wrapping below zero. Equal offsets give 0 bytes, a module
    // without patterns, which is accepted.
    const unsigned long long pattern_bytes = mod.instblk - mod.pattdata;
    if (pattern_bytes % kCvPatternSize != 0)
        return fail("the pattern data (" + number(pattern_bytes) +
                    " bytes) is not a whole number of patterns");
    const unsigned long long entries = (mod.pattdata - mod.pattlist) / 2;
    const unsigned long long patterns = pattern_bytes / kCvPatternSize;
    // Even all blank, a nine-channel pattern takes 6 bytes and its directory entry 2.
    const unsigned long long least = kSbHeaderSize + entries + 2 + 8 * patterns;
    // Bounds the allocations below: offsets near 2 GB are refused here instead of sizing a vector.
    // It is only a lower limit, since real patterns may crunch worse; build_sb_module checks the
    // true size.
    if (least > kSbModuleMax)
        return fail("too large: the Sound Blaster module would take at least " + number(least) +
                    " bytes, more than " + number(kSbModuleMax));
    // Only a regular file has a size to compare. For other inputs, such as a pipe, the short-read
    // checks below find the truncation.
    if (S_ISREG(in.info().st_mode) &&
        static_cast<unsigned long long>(in.info().st_size) < mod.instblk)
        return fail(
            "the file is truncated: " + number(static_cast<unsigned long long>(in.info().st_size)) +
            " bytes, but its patterns end at " + number(mod.instblk));

    std::vector<uint8_t> raw(entries * 2);
    n = in.read(raw.data(), raw.size());
    if (n < 0) return fail("read error: " + in.error());
    if (static_cast<size_t>(n) < raw.size())
        return fail("the file is truncated in its pattern list");
    mod.list.resize(entries);
    for (size_t i = 0; i < entries; ++i)
        mod.list[i] = static_cast<uint16_t>(raw[2 * i] << 8 | raw[2 * i + 1]);
    if (mod.list.back() != 0xFFFF) return fail("the pattern list has no 0xFFFF terminator");
    // Stops before the terminator. A 0xFFFF earlier in the list is refused by the same test, being
    // above 254.
    for (size_t i = 0; i + 1 < entries; ++i) {
        // A Sound Blaster list holds one byte per entry, and 0xFF ends it.
        if (mod.list[i] >= 255)
            return fail("pattern list entry " + number(i) + " is " + number(mod.list[i]) +
                        "; a Sound Blaster module plays patterns 0 to 254 only");
    }

    mod.patterns.resize(pattern_bytes);
    n = in.read(mod.patterns.data(), mod.patterns.size());
    if (n < 0) return fail("read error: " + in.error());
    if (static_cast<size_t>(n) < mod.patterns.size())
        return fail("the file is truncated in its patterns");
    std::fprintf(report, "Read %d patterns\n", static_cast<int>(patterns));
    for (size_t w = 0; w < mod.patterns.size() / 4; ++w) {
        // A crunched word must not begin with 0xFF, which marks a run of blank words.
        if (mod.patterns[4 * w + 1] == 0xFF) {
            size_t in_pattern = w % (kCvPatternSize / 4);
            return fail("pattern " + number(w / (kCvPatternSize / 4)) + ", line " +
                        number(in_pattern / kCvChannels) + ", channel " +
                        number(in_pattern % kCvChannels) +
                        " holds the note 0xFF, which cannot be stored");
        }
    }
    return true;
}

// Each line grows from 24 to 36 bytes: six words copied unchanged, then three zeroed. The buffers
// must not overlap, because memcpy is used.
void widen_pattern(const uint8_t* cv, uint8_t* sb)
{
    for (int line = 0; line < kLinesInPattern; ++line) {
        std::memcpy(sb, cv, kCvChannels * kWordSize);
        std::memset(sb + kCvChannels * kWordSize, 0, (kSbChannels - kCvChannels) * kWordSize);
        cv += kCvChannels * kWordSize;
        sb += kSbChannels * kWordSize;
    }
}

// Builds the module in out, which keeps partial contents when the result is false. Offsets in the
// directory count from pdir, not from the start of the file.
bool build_sb_module(const CvModule& mod, std::vector<uint8_t>& out, std::string& error)
{
    auto fail = [&](std::string why) {
        error = std::move(why);
        return false;
    };
    const size_t entries = mod.list.size();
    const size_t patterns = mod.pattern_count();
    // The list takes one byte per entry, terminator included, followed by the 2-byte pattern
    // count. Four entries put the directory at 16 + 4 + 2 = 22.
    const size_t pdir = kSbHeaderSize + entries + 2;
    out.assign(pdir + 2 * patterns, 0);
    std::memcpy(out.data(), "VELKSBla", 8);
    put16(out, 8, kSbHeaderSize);
    put16(out, 10, pdir);
    put16(out, 14, 0);  // no patches
    // Keeping the low byte also turns the 0xFFFF terminator into the 0xFF that ends a byte list.
    for (size_t i = 0; i < entries; ++i)
        out[kSbHeaderSize + i] = static_cast<uint8_t>(mod.list[i] & 0xFF);
    put16(out, pdir - 2, patterns);

    std::vector<uint8_t> wide(kSbPatternSize);
    uint8_t packed[kSbPatternSize];
    for (size_t p = 0; p < patterns; ++p) {
        widen_pattern(mod.patterns.data() + p * kCvPatternSize, wide.data());
        uint32_t size = crunch_pattern(packed, wide.data(), kSbPatternSize / kWordSize, true);
        // Taken before the insert, so it marks where this pattern starts. With two patterns the
        // first offset is 4, just past the directory.
        size_t offset = out.size() - pdir;
        out.insert(out.end(), packed, packed + size);
        // Leaves before an offset of a later pattern could outgrow 16 bits; the check after the
        // loop then reports the failure.
        if (out.size() > kSbModuleMax) break;
        put16(out, pdir + 2 * p, offset);
    }
    if (out.size() > kSbModuleMax)
        return fail("too large: the Sound Blaster module would take more than " +
                    number(kSbModuleMax) + " bytes");
    put16(out, 12, out.size());  // the patch block, empty, begins at the end of the file
    return true;
}

// The output is opened only after the module is complete, so a refused input leaves an existing
// output file as it was. out is flushed before each error message that follows report text, to
// keep the two in order when both streams share a destination.
int run(int argc, char** argv, FILE* out, FILE* err)
{
    const char usage[] = "Usage: convcvsb corvalane-module soundblaster-module\n";
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(usage, out);
        return 0;
    }
    if (argc != 3) {
        std::fputs(usage, err);
        return 1;
    }
    const std::string in_name = argv[1], out_name = argv[2];
    safefile::InputFile in;
    if (!in.open(in_name)) {
        std::fprintf(out, "Couldn't open %s...\n", in_name.c_str());
        std::fflush(out);
        std::fprintf(err, "convcvsb: %s: %s\n", in_name.c_str(), in.error().c_str());
        return 1;
    }
    // The output would replace the module it comes from.
    if (safefile::same_file(in.info(), out_name)) {
        std::fprintf(err, "convcvsb: %s: input and output are the same file\n", out_name.c_str());
        return 1;
    }
    CvModule mod;
    std::string error;
    if (!read_cv_module(in, mod, error, out)) {
        std::fflush(out);
        std::fprintf(err, "convcvsb: %s: %s\n", in_name.c_str(), error.c_str());
        return 1;
    }
    in.close();
    std::vector<uint8_t> module;
    if (!build_sb_module(mod, module, error)) {
        std::fflush(out);
        std::fprintf(err, "convcvsb: %s: %s\n", in_name.c_str(), error.c_str());
        return 1;
    }
    safefile::OutputFile file;
    if (!file.open(out_name) || !file.write(module.data(), module.size()) || !file.commit()) {
        std::fflush(out);
        std::fprintf(err, "convcvsb: cannot write %s\n", file.error().c_str());
        return 1;
    }
    // A report that cannot be flushed also makes the exit code 1, even though the module has been
    // written by then.
    return std::fflush(out) == 0 ? 0 : 1;
}

}  // namespace convcvsb
