// The KIVOpcm program: command line, checks, messages, and the encoding run that writes the data
// and header files.
#pragma once

#include <cstdio>
#include <string>

#include "kivopcm/fileio.h"

namespace kivopcm {

constexpr size_t kMaxName = 127;  // longest file name taken
constexpr size_t kMaxLabel = 8;   // longest label

// Error codes (the exit code is always 1; the code chooses the message).
enum Code {
    code_usage = 0,
    code_args = 1,
    code_thresh = 2,
    code_nsamp = 3,
    code_infile = 4,
    code_ad = 5,
    code_adh = 6,
    code_sim = 7,
    code_ad_write = 40,
    code_sim_write = 50,
    code_work = 99,
};

struct param {
    long thresh = 0;
    long nsamp = 0;
    std::string inname, adname, adhname, simname, label;
    bool nosim = true;
    std::string why;  // what a failing check found, when its message alone would not tell
};

// Decimal conversion as the tool always read its numbers: leading blanks, a sign, then the
// leading digits; anything else reads as 0. Out-of-range values saturate instead of wrapping.
long parse_number(const char* s);

// A label the console assembler takes: a letter or "_", then letters, digits or "_", at most 8.
bool valid_label(const std::string& label);

// The base name of the output name: what follows the last "/".
std::string label_of(const std::string& outname);

// The text myerror writes for a code: "KIVOpcm.exe : " and the message, or the usage text.
std::string error_text(int code);
std::string usage_text();

// Checks the arguments in order and fills p; opens the input into in. Returns -1 when all is
// well, otherwise the code to stop with.
int check_param(int argc, const char* const* argv, param& p, InputFile& in);

// Reads up to len samples (little-endian 16-bit) after zeroing the frame. Returns the number
// read, -1 on a read error.
int read_frame(int16_t* frame, InputFile& fp, int len);

// Encodes the input into both files. Returns -1 on success, else the error code. Prints the
// parameters to err and the data size to out.
int encode_exe(const param& p, InputFile& in, FILE* out, FILE* err);

// The whole program; returns the exit code.
int run(int argc, const char* const* argv, FILE* out, FILE* err);

}  // namespace kivopcm
