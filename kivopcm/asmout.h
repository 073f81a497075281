// The two assembler source files: the data file with the stream as byte directives, and the
// header file with the 16-byte sound header. Both end their lines in CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kivopcm {

// The LPF select byte of the header for a sampling frequency number.
int lpf_select(int nsamp);

// Appends one block as its own group of "\tDEFB\t$xx,..." lines, eight bytes a line; a block of no
// bytes is a single empty line.
void write_ana(const uint8_t* ana, size_t len, std::string& out);

std::string data_head(const std::string& label);
std::string data_tail(const std::string& label);
std::string header_file(const std::string& label, int nsamp);

}  // namespace kivopcm
