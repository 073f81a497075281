/*
 * Turns a binary image into one or two padded, byte-swapped files. Arguments and input are checked
 * first, then the length picks the size class, every output is opened, and the image streams
 * through one small buffer into them. Regular files of the output names are replaced only at the
 * end, by renaming finished temporaries. An early return needs no clean-up of its own, since the
 * OutputFile destructor deletes a temporary that was not committed.
 */
#include "tools/bin2kivo/bin2kivo.h"

#include <cstring>
#include <string>
#include <utility>

#include "tools/common/safe_file.h"

namespace bin2kivo {

namespace {

constexpr unsigned long long kMbit = 131072;  // bytes in one megabit
constexpr unsigned long long kHalf = 4 * kMbit;
const char* const kOutNames[2] = {"kivotmp1.bin", "kivotmp2.bin"};

}  // namespace

// The limits are inclusive: 131072 bytes are class 1, 131073 are class 2. Length 0 also gives 1,
// so run has to refuse an empty file itself.
int find_correct_size(unsigned long long length)
{
    if (length <= kMbit) return 1;
    if (length <= 2 * kMbit) return 2;
    if (length <= 4 * kMbit) return 4;
    if (length <= 8 * kMbit) return 8;
    return -1;
}

int run(int argc, char** argv, FILE* out, FILE* err)
{
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs("Usage:  BIN2KIVO filename\n", out);
        // Flushes the help text and turns the 0 into 1 if it could not be written.
        return safefile::finish_report(out, err, "BIN2KIVO", 0);
    }
    if (argc != 2) {
        std::fputs("Usage:  BIN2KIVO filename\n", err);
        return 1;
    }
    const std::string name = argv[1];
    safefile::InputFile in;
    // The size class comes from the file's length, so only a regular file will do.
    if (!in.open(name, true)) {
        std::fprintf(err, "BIN2KIVO: Unable to open file %s\nBIN2KIVO: %s: %s\n", name.c_str(),
                     name.c_str(), in.error().c_str());
        return 1;
    }
    // An empty image is no ROM: it would become 128 KB of nothing but the padding.
    if (in.info().st_size == 0) {
        std::fprintf(err, "BIN2KIVO: %s is empty: there is no image to prepare\n", name.c_str());
        return 1;
    }
    const int size_class = find_correct_size(static_cast<unsigned long long>(in.info().st_size));
    if (size_class < 0) {
        std::fputs("BIN2KIVO: filesize is invalid. Maximum size is 8Mbit\n", err);
        return 1;
    }
    const int outputs = size_class == 8 ? 2 : 1;
    // Only the names this size class will write are compared. The test goes by device and inode,
    // so links and other spellings of the path are caught too.
    for (int i = 0; i < outputs; ++i) {
        if (safefile::same_file(in.info(), kOutNames[i])) {
            std::fprintf(err, "BIN2KIVO: %s would be overwritten by its own output %s\n",
                         name.c_str(), kOutNames[i]);
            return 1;
        }
    }
    safefile::OutputFile files[2];
    for (int i = 0; i < outputs; ++i) {
        if (!files[i].open(kOutNames[i])) {
            std::fprintf(err, "BIN2KIVO: Cannot open file %s.\nBIN2KIVO: %s\n", kOutNames[i],
                         files[i].error().c_str());
            return 1;
        }
    }

    // Stream the image straight into the outputs: positions behind the end read as 0xFF.
    const unsigned long long total = size_class * kMbit;
    // The size must be even for the swap and divide kHalf, so that no block straddles the two
    // files: 524288 / 4096 is exactly 128 blocks.
    unsigned char buf[4096];
    for (unsigned long long pos = 0; pos < total; pos += sizeof buf) {
        long n = in.read(buf, sizeof buf);
        if (n < 0) {
            std::fprintf(err, "BIN2KIVO: error reading file %s: %s\n", name.c_str(),
                         in.error().c_str());
            return 1;
        }
        // Padding comes before the swap, so an odd last byte changes places with a pad byte. Once
        // the input has ended, n is 0 and the whole block is 0xFF.
        std::memset(buf + n, 0xFF, sizeof buf - static_cast<size_t>(n));
        for (size_t i = 0; i < sizeof buf; i += 2) std::swap(buf[i], buf[i + 1]);
        // With a single output, total is at most kHalf, so the unopened files[1] is never chosen.
        safefile::OutputFile& f = files[pos < kHalf ? 0 : 1];
        if (!f.write(buf, sizeof buf)) {
            std::fprintf(err, "BIN2KIVO: error writing file %s: %s\n",
                         kOutNames[pos < kHalf ? 0 : 1], f.error().c_str());
            return 1;
        }
    }
    // Both files are complete before either replaces an old one.
    for (int i = 0; i < outputs; ++i) {
        if (!files[i].close_file()) {
            std::fprintf(err, "BIN2KIVO: error writing file %s: %s\n", kOutNames[i],
                         files[i].error().c_str());
            return 1;
        }
    }
    for (int i = 0; i < outputs; ++i) {
        if (!files[i].commit()) {
            std::fprintf(err, "BIN2KIVO: error writing file %s: %s\n", kOutNames[i],
                         files[i].error().c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace bin2kivo
