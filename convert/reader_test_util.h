// Helpers for the tests of the instrument, dump and module readers.
#pragma once

#include <functional>
#include <memory>
#include <sstream>

#include "convert/test_util.h"

namespace cnvt::test {

// Catches what a test prints (warnings of cut waves and the like) for as long as it lives.
struct QuietConsole {
    std::ostringstream out, err;
    std::ostream* old_out = console().out;
    std::ostream* old_err = console().err;
    QuietConsole() { set_console(out, err); }
    ~QuietConsole() { set_console(*old_out, *old_err); }
    QuietConsole(const QuietConsole&) = delete;
    QuietConsole& operator=(const QuietConsole&) = delete;
};

// Spoils the bytes from `from` to `to` of a valid file one at a time (0xFF, 0x00 and 0x80, and 0xFF
// over four bytes, which turns any count, size or offset there into a huge one) and expects an
// error code or waves that lie within the file (for readers that take their data straight from
// it) and convert cleanly; never a crash, a hang or a read outside the file.
inline void check_spoiled(const Bytes& file, const std::function<std::unique_ptr<CNVTFile>()>& make,
                          bool direct, std::size_t from, std::size_t to)
{
    TempDir tmp;
    const std::string in = tmp.path("spoiled.bin"), out = tmp.path("out.raw");
    QuietConsole quiet;
    if (to > file.size()) to = file.size();
    for (std::size_t p = from; p < to; ++p) {
        for (int kind = 0; kind < 4; ++kind) {
            Bytes b = file;
            if (kind < 3) {
                b[p] = kind == 0 ? 0xFF : kind == 1 ? 0x00 : 0x80;
            } else {
                for (std::size_t k = p; k < p + 4 && k < b.size(); ++k) b[k] = 0xFF;
            }
            write_file(in, b);
            auto r = make();
            const int code = r->Open(in);
            EXPECT_TRUE(code >= 0 && code < e_count) << p;
            if (code == 0) {
                for (int i = 0; i < r->Waves(); ++i) {
                    if (direct) {
                        EXPECT_LE(r->wave(i).offset + r->wave(i).size, b.size())
                            << "byte " << p << " wave " << i;
                    }
                    EXPECT_LE(r->wave(i).loop_end, r->wave(i).size)
                        << "byte " << p << " wave " << i;
                    const int c = r->Save_PCM(out, i, r->wave(i).coding);
                    EXPECT_TRUE(c == 0 || c == e_read) << "byte " << p << " code " << c;
                }
            }
            r->Close();
        }
    }
}

}  // namespace cnvt::test
