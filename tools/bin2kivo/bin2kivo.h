// BIN2KIVO: prepares a binary image for the Kivo console's ROM. The image is padded with 0xFF to
// the next size class of 1, 2 or 4 Mbit, the two bytes of every 16-bit word are exchanged, and an
// 8-Mbit image is split into two 4-Mbit halves. The results go to "kivotmp1.bin" (and
// "kivotmp2.bin") in the current directory.
#pragma once

#include <cstdio>

namespace bin2kivo {

// The size class of an image of the given length: 1, 2, 4 or 8 (Mbit), or -1 when it is too long.
int find_correct_size(unsigned long long length);

// The whole program: arguments as main gets them, errors to err. Returns the exit code: 0
// success, 1 any failure.
int run(int argc, char** argv, FILE* out, FILE* err);

}  // namespace bin2kivo
