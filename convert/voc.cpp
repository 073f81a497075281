#include "convert/voc.h"

#include <algorithm>
#include <cstring>

#include "convert/bytes.h"

namespace cnvt {

int VOCFile::Open(const std::string& path)
{
    int r = CNVTFile::Open(path);
    if (r != e_ok) return r;
    InFile& f = stream_;
    std::uint8_t h[26];
    if (!f.read(h, 22)) return e_read;
    if (!f.seek(get16le(h + 20))) return e_read;

    std::vector<Piece> pieces;
    bool have_wave = false;
    WaveInfo w;
    std::uint64_t total = 0;
    std::string text;
    // Every silence block is legal, but a few bytes of them can stand for hundreds of megabytes:
    // all silences together may not exceed a fixed factor of the file's own size.
    const std::uint64_t silence_max = kSilenceFactor * (f.tell() + f.remaining());
    std::uint64_t silence = 0;
    bool silence_cut = false;
    while (f.remaining() >= 1) {
        std::uint8_t type;
        if (!f.u8(type)) return e_read;
        if (type == 0) break;
        std::uint32_t length;
        if (!f.u24le(length)) return e_read;
        const std::uint64_t body = f.tell();
        // A block that runs past the end of the file is taken as far as it goes and ends the list.
        const std::uint64_t avail = std::min<std::uint64_t>(length, f.remaining());
        switch (type) {
            case 1: {
                std::uint8_t b[2];
                if (avail < 2 || !f.read(b, 2)) return e_read;
                if (b[1] != 0) return e_compression;
                if (!have_wave) {
                    w.rate = 1000000u / (256u - b[0]);
                    w.offset = body + 2;
                    have_wave = true;
                }
                pieces.push_back({piece_sound, body + 2, avail - 2});
                total += avail - 2;
                break;
            }
            case 2:
                if (!have_wave) return e_unsupported;
                pieces.push_back({piece_continued, body, avail});
                total += avail;
                break;
            case 3: {
                std::uint8_t b[3];
                if (avail < 3 || !f.read(b, 3)) return e_read;
                if (have_wave && w.rate > 0) {
                    const std::uint64_t n = get16le(b);
                    const std::uint64_t rr = 1000000u / (256u - b[2]);
                    // n samples at rr Hz last n / rr seconds: that many samples of the wave's rate.
                    std::uint64_t bytes = n * w.rate / rr;
                    if (bytes > silence_max - silence) {
                        bytes = silence_max - silence;
                        silence_cut = true;
                    }
                    silence += bytes;
                    pieces.push_back({piece_silence, 0, bytes});
                    total += bytes;
                }
                break;
            }
            case 5: {
                std::string raw;
                if (!f.text(raw, static_cast<std::size_t>(std::min<std::uint64_t>(avail, 64))))
                    return e_read;
                text = TextField(raw, 59);
                break;
            }
            case 6:
                if (!have_wave) return e_unsupported;
                w.loop_begin = total;
                break;
            case 7:
                if (!have_wave) return e_unsupported;
                w.loop_end = total;
                w.loop_mode |= lm_loop;
                break;
            default:  // markers and blocks of other types are skipped
                break;
        }
        if (avail < length) break;
        if (!f.seek(body + length)) return e_read;
    }
    if (!text.empty()) set_text(text);
    if (!have_wave) return e_unsupported;
    if (silence_cut)
        err() << "Warning: the silences of " << Name() << " were cut to " << silence << " bytes ("
              << kSilenceFactor << " times the file's size)\n";
    w.size = total;
    // A repeat end before its start (or none at all) makes no loop: a repeat start alone must not
    // leave a loop start behind the wave's end point.
    if ((w.loop_mode & lm_loop) && w.loop_begin > w.loop_end) w.loop_mode &= ~lm_loop;
    if (!(w.loop_mode & lm_loop)) {
        w.loop_begin = 0;
        w.loop_end = total ? total - 1 : 0;
    }
    pieces_ = std::move(pieces);
    piece_ = 0;
    done_ = 0;
    add_wave(w);
    return e_ok;
}

void VOCFile::start_wave(int)
{
    piece_ = 0;
    done_ = 0;
}

int VOCFile::read_buffer(std::uint8_t* buffer, std::size_t length, int)
{
    std::size_t filled = 0;
    std::size_t guard = 0;
    while (filled < length) {
        if (pieces_.empty()) return e_read;
        if (piece_ >= pieces_.size()) {
            // Past the last piece the walk starts again from the first.
            piece_ = 0;
            done_ = 0;
            if (++guard > 1) return e_read;
        }
        const Piece& p = pieces_[piece_];
        const std::uint64_t left = p.length - done_;
        if (left == 0) {
            ++piece_;
            done_ = 0;
            continue;
        }
        guard = 0;
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, length - filled));
        if (p.kind == piece_silence) {
            std::memset(buffer + filled, 0x7F, n);
        } else {
            stream_.clear();
            if (!stream_.seek(p.pos + done_) || !stream_.read(buffer + filled, n)) return e_read;
        }
        filled += n;
        done_ += n;
    }
    return e_ok;
}

}  // namespace cnvt
