// rufex: turns Sound Designer II, Alchemy and RIFF WAVE files into headerless 16-bit signed PCM,
// low byte first (the input of KIVOpcm), and halves the sampling rate of such raw data.
#pragma once

#include <cstdio>
#include <string>

#include "tools/common/safe_file.h"

namespace rufex {

// A conversion that cannot go on. With usage set, the message is followed by the usage text.
struct Failure {
    std::string message;
    bool usage = false;
    std::string detail;  // the system's reason, shown on a line of its own
};

// Each routine streams in to out and returns the number of samples written. Header reports and
// progress go to report. They throw Failure on bad data, a read error or a write error.
long sd2_to_pcm(safefile::InputFile& in, safefile::OutputFile& out, FILE* report);
long alc_to_pcm(safefile::InputFile& in, safefile::OutputFile& out, FILE* report);
long wav_to_pcm(safefile::InputFile& in, safefile::OutputFile& out, FILE* report);
long halve_rate(safefile::InputFile& in, safefile::OutputFile& out, FILE* report);

// The whole program: arguments as main gets them, progress to out, errors to err. Returns the
// exit code: 0 success, 1 any failure.
int run(int argc, char** argv, FILE* out, FILE* err);

}  // namespace rufex
