/*
 * Builds the text of the two assembler files for one sound. The data file is data_head, then a
 * write_ana group for each block, then data_tail; header_file makes the other file. One label has
 * to run through all of them, since the size symbol is the distance from the head's _T to the
 * tail's _E and the header refers to both _T and _S.
 */
#include "kivopcm/asmout.h"

#include <cstring>

namespace kivopcm {

int lpf_select(int nsamp)
{
    if (nsamp <= 31) return 5;
    if (nsamp <= 48) return 2;
    return 0;
}

namespace {

// "$xx," for every byte value.
struct HexTable {
    char text[256][4];
    HexTable()
    {
        static const char hex[] = "0123456789abcdef";
        for (int b = 0; b < 256; ++b) {
            text[b][0] = '$';
            text[b][1] = hex[b >> 4];
            text[b][2] = hex[b & 15];
            text[b][3] = ',';
        }
    }
};

// Filled during static initialization, so a static initializer in another file must not call
// write_ana.
const HexTable kHex;

}  // namespace

void write_ana(const uint8_t* ana, size_t len, std::string& out)
{
    if (len == 0) {
        out += "\r\n";
        return;
    }
    // Sized for the longest line: tab, DEFB, tab, eight "$xx," (the last comma becomes CR), LF.
    char line[6 + 8 * 4 + 1];
    for (size_t i = 0; i < len; i += 8) {
        std::memcpy(line, "\tDEFB\t", 6);
        const size_t n = len - i < 8 ? len - i : 8;
        char* p = line + 6;
        for (size_t j = 0; j < n; ++j, p += 4) std::memcpy(p, kHex.text[ana[i + j]], 4);
        // p stands just past the last comma, which becomes the CR. This needs n to be at least 1,
        // and i < len gives that. Three bytes make 6 + 12 + 1 = 19 characters.
        p[-1] = '\r';
        *p++ = '\n';
        out.append(line, static_cast<size_t>(p - line));
    }
}

std::string data_head(const std::string& label)
{
    return "\t.public\t" + label + "_T," + label + "_S\r\n" + label + "_T:\r\n";
}

std::string data_tail(const std::string& label)
{
    return "\r\n\r\n" + label + "_E:\r\n" + label + "_S\tequ\t" + label + "_E-" + label + "_T\r\n";
}

std::string header_file(const std::string& label, int nsamp)
{
    return "\t.extern\t" + label + "_T," + label + "_S\r\n" + "\tdc.b\t" +
           std::to_string(lpf_select(nsamp)) + "\t\t\t; 000 LPF select\r\n" +
           "\tdc.b\t0\t\t\t; 001 initial volume\r\n" + "\tdc.l\t" + label +
           "_T\t\t; 002 start address\r\n" + "\tdc.l\t" + label + "_S\t\t; 006 data size\r\n" +
           "\tblkb\t6\t\t\t; 00a not use 6 byte\r\n";
}

}  // namespace kivopcm
