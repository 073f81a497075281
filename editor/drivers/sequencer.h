// The sequencer both replay engines share: it walks the pattern list, reads the crunched rows in
// place from the image, keeps speed, breaks and jumps, takes notes from the incoming slots,
// applies the channel-disable mask, and publishes the play position and level meters. What a row
// or a tick does to a voice belongs to the variant (Engine), which this class reaches through:
//
//   void init_channels();                    clear or keep the channel records at start
//   void row_channel(int column, Slot s);    steps 2 onward of processing one column of a row
//   void disabled_row(int column, Slot s);   a disabled column's row without an incoming note
//   void tick_channel(int column);           the per-tick effect update of one column
//   void after_tick();                       anything the variant runs after every tick
//   uint16_t patch_count(const Segment&);    number of patch records the image holds
//   uint16_t pattern_count(const Segment&, uint16_t pdir);   number of directory entries
//
// The tick runs in interrupt context; the foreground shares only the atomics below.
#pragma once

#include <atomic>
#include <cstdint>

#include "editor/drivers/image.h"

namespace drivers {

struct Slot {
    uint8_t note = 0, inst = 0, fx = 0, data = 0;
};

template <class Engine, int N>
class Sequencer {
public:
    static constexpr int channels = N;
    static constexpr int rows_in_pattern = 64;

    // --- shared with the foreground ---
    // Incoming-note slots by column: first word in bits 0-15 (note, patch << 8), second word in
    // bits 16-31 (effect, data << 8); both words are stored together.
    std::atomic<uint32_t> INCOMING[N]{};
    // Column c at bit (N - 1 - c).
    std::atomic<uint16_t> CHANDIS{0};
    std::atomic<uint16_t> PLIDX_OUT{0};   // index in the pattern list of the pattern playing
    std::atomic<uint16_t> PATPOS_OUT{0};  // rows left in the current pattern
    std::atomic<uint8_t> EQUI[N]{};       // level meters by hardware channel

    // --- engine state ---
    uint8_t CV_PLAYING = 0;
    const Segment* CV_MODSEG = nullptr;
    uint16_t CV_PLIDX = 0;
    uint16_t CV_PATPOS = 0;
    uint8_t CV_SPEED = 7;
    uint8_t CV_COUNT = 1;
    uint8_t CV_PATCNT = 1;
    uint8_t CV_EMPTY = 0;
    uint16_t CV_TMPDIS = 0;

    // Fed by the foreground: place a note into column's slot (columns beyond the last are ignored).
    void play_note(unsigned column, uint16_t first, uint16_t second)
    {
        if (column < static_cast<unsigned>(N))
            INCOMING[column].store(first | (static_cast<uint32_t>(second) << 16),
                                   std::memory_order_release);
    }

    // CV_INIT: start the image at pattern-list entry start. An image whose list is empty is not
    // played; a start past the list's end starts at entry 0.
    void CV_INIT(const Segment& seg, uint16_t start)
    {
        CV_MODSEG = &seg;
        plist_ = rd16(seg, hdr_plist);
        pdir_ = rd16(seg, hdr_pdir);
        ptch_ = rd16(seg, hdr_ptch);
        numptch_ = self().patch_count(seg);
        npatt_ = self().pattern_count(seg, pdir_);
        list_len_ = 0;
        while (list_len_ < 0xFFFF && rd8(seg, static_cast<uint16_t>(plist_ + list_len_)) != 0xFF)
            ++list_len_;
        if (start >= list_len_) start = 0;
        CV_PLIDX = static_cast<uint16_t>(plist_ + start);
        CV_SPEED = 7;
        CV_COUNT = 1;
        CV_PATCNT = 1;
        CV_EMPTY = 0;
        empty_pattern_ = false;
        CV_PLAYING = list_len_ > 0 ? 1 : 0;
        PLIDX_OUT.store(0, std::memory_order_relaxed);
        self().init_channels();
    }

    // CV_MAIN: one tick.
    void CV_MAIN()
    {
        PATPOS_OUT.store(CV_PATCNT, std::memory_order_relaxed);
        for (auto& m : EQUI) {
            uint8_t v = m.load(std::memory_order_relaxed);
            if (v != 0) m.store(v > 5 ? static_cast<uint8_t>(v - 5) : 0, std::memory_order_relaxed);
        }
        if (!CV_PLAYING) return;
        if (--CV_COUNT == 0) CV_READNEXT();
        CV_UPDATE();
        self().after_tick();
    }

    void CV_READNEXT()
    {
        const Segment& seg = *CV_MODSEG;
        CV_COUNT = CV_SPEED;
        if (--CV_PATCNT != 0) {
            ptr_ = CV_PATPOS;
        } else {
            if (static_cast<uint16_t>(CV_PLIDX - plist_) >= list_len_)
                CV_PLIDX = plist_;  // the end of the list: the song starts again
            uint8_t p = rd8(seg, CV_PLIDX);
            PLIDX_OUT.store(static_cast<uint16_t>(CV_PLIDX - plist_), std::memory_order_relaxed);
            ++CV_PLIDX;
            CV_EMPTY = 0;
            // A list entry naming no pattern plays as an empty one.
            empty_pattern_ = p >= npatt_;
            ptr_ = empty_pattern_ ? 0
                                  : static_cast<uint16_t>(
                                        pdir_ + rd16(seg, static_cast<uint16_t>(pdir_ + 2 * p)));
            CV_PATCNT = rows_in_pattern;
        }
        CV_TMPDIS = shifted_mask();
        for (int col = 0; col < N; ++col) {
            Slot s = READ_NEXT();
            bool disabled = next_disabled();
            if (INCOMING[col].load(std::memory_order_acquire) & 0xFFFF) {
                uint32_t in = INCOMING[col].exchange(0, std::memory_order_acq_rel);
                s.note = static_cast<uint8_t>(in);
                s.inst = static_cast<uint8_t>(in >> 8);
                s.fx = static_cast<uint8_t>(in >> 16);
                s.data = static_cast<uint8_t>(in >> 24);
            } else if (disabled) {
                self().disabled_row(col, s);
                continue;
            }
            self().row_channel(col, s);
        }
        CV_PATPOS = ptr_;
    }

    // READ_NEXT: the next slot of the current pattern.
    Slot READ_NEXT()
    {
        if (empty_pattern_) return {};
        if (CV_EMPTY != 0) {
            --CV_EMPTY;
            return {};
        }
        const Segment& seg = *CV_MODSEG;
        Slot s;
        s.note = rd8(seg, ptr_++);
        uint8_t second = rd8(seg, ptr_++);
        if (s.note == 0xFF) {
            CV_EMPTY = static_cast<uint8_t>(second - 1);  // a count of 0 stands for 256
            return {};
        }
        s.inst = second;
        s.fx = rd8(seg, ptr_++);
        s.data = rd8(seg, ptr_++);
        return s;
    }

    void CV_UPDATE()
    {
        CV_TMPDIS = shifted_mask();
        for (int col = 0; col < N; ++col)
            if (!next_disabled()) self().tick_channel(col);
    }

    // Song control, the same in both variants.
    void IFX_SETSPEED(uint8_t data)
    {
        CV_SPEED = data;
        CV_COUNT = data;
    }
    void IFX_PATJMP(uint8_t data)
    {
        CV_PLIDX = static_cast<uint16_t>(plist_ + (data < list_len_ ? data : 0));
        CV_PATCNT = 1;
    }
    void IFX_PATBREAK() { CV_PATCNT = 1; }

    uint16_t plist() const { return plist_; }
    uint16_t ptch() const { return ptch_; }
    uint16_t numptch() const { return numptch_; }
    uint16_t list_length() const { return list_len_; }

protected:
    uint16_t shifted_mask() const
    {
        return static_cast<uint16_t>(CHANDIS.load(std::memory_order_relaxed) << (16 - N));
    }
    // One rotation of CV_TMPDIS; the bit rotated out is the channel's disable bit.
    bool next_disabled()
    {
        bool carry = (CV_TMPDIS & 0x8000) != 0;
        CV_TMPDIS = static_cast<uint16_t>((CV_TMPDIS << 1) | (carry ? 1 : 0));
        return carry;
    }
    // Meter values saturate instead of wrapping.
    static uint8_t meter_level(unsigned v) { return v > 0xFF ? 0xFF : static_cast<uint8_t>(v); }

private:
    Engine& self() { return static_cast<Engine&>(*this); }

    uint16_t plist_ = 0, pdir_ = 0, ptch_ = 0, numptch_ = 0, npatt_ = 0, list_len_ = 0;
    uint16_t ptr_ = 0;  // data pointer during a row read
    bool empty_pattern_ = false;
};

}  // namespace drivers
