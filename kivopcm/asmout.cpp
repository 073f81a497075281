#include "kivopcm/asmout.h"

namespace kivopcm {

int lpf_select(int nsamp) {
  if (nsamp <= 31) return 5;
  if (nsamp <= 48) return 2;
  return 0;
}

void write_ana(const uint8_t* ana, size_t len, std::string& out) {
  static const char hex[] = "0123456789abcdef";
  if (len == 0) {
    out += "\r\n";
    return;
  }
  // Sized for the worst line: tab, DEFB, tab, eight "$xx" with seven commas, CR LF.
  char line[6 + 8 * 4 + 2];
  for (size_t i = 0; i < len; i += 8) {
    char* p = line;
    *p++ = '\t', *p++ = 'D', *p++ = 'E', *p++ = 'F', *p++ = 'B', *p++ = '\t';
    size_t end = i + 8 < len ? i + 8 : len;
    for (size_t j = i; j < end; ++j) {
      if (j > i) *p++ = ',';
      *p++ = '$';
      *p++ = hex[ana[j] >> 4];
      *p++ = hex[ana[j] & 15];
    }
    *p++ = '\r', *p++ = '\n';
    out.append(line, static_cast<size_t>(p - line));
  }
}

std::string data_head(const std::string& label) {
  return "\t.public\t" + label + "_T," + label + "_S\r\n" + label + "_T:\r\n";
}

std::string data_tail(const std::string& label) {
  return "\r\n\r\n" + label + "_E:\r\n" + label + "_S\tequ\t" + label + "_E-" + label + "_T\r\n";
}

std::string header_file(const std::string& label, int nsamp) {
  return "\t.extern\t" + label + "_T," + label + "_S\r\n" +
         "\tdc.b\t" + std::to_string(lpf_select(nsamp)) + "\t\t\t; 000 LPF select\r\n" +
         "\tdc.b\t0\t\t\t; 001 initial volume\r\n" +
         "\tdc.l\t" + label + "_T\t\t; 002 start address\r\n" +
         "\tdc.l\t" + label + "_S\t\t; 006 data size\r\n" +
         "\tblkb\t6\t\t\t; 00a not use 6 byte\r\n";
}

}  // namespace kivopcm
