/*
 * Takes a framed byte stream apart in two layers and keeps what its commands do to a 64 KB image.
 * feed() reads the two-byte frame lengths and passes the rest to payload(), which gives bytes to
 * command_byte() or, inside a write's block, to write_data(). The two layers keep separate state,
 * so a command may run over frame borders and a frame over calls. fail() sets error_, which stops
 * both loops for good. end() has to follow the last feed(), since only there does a cut stream
 * show. model() then reads the image through its header without changing it, and model_text()
 * prints the result.
 */
#include "editor/host/snes/console.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "editor/core/crunch.h"

namespace host {

namespace {

constexpr size_t PREVIEW = 16;  // data bytes a write's log line shows
constexpr uint32_t HEADER_ADDR = 0x1000;
// The 8 id bytes and six 16-bit offsets that model() reads: 8 + 6 * 2 = 20.
constexpr uint32_t HEADER_BYTES = 20;

// The separator goes before each byte but the first: 0A and FF with a space between give "0A FF",
// and n = 0 gives an empty string.
std::string hex(const uint8_t* p, size_t n, const char* between = "")
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        if (i) s += between;
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// Holds at most 255 characters, the rest is cut, so hex dumps and other long text are appended by
// the callers. The arguments reach snprintf unconverted, which is why the 64-bit counters are cast
// to match %llu.
std::string format(const char* fmt, auto... args)
{
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

}  // namespace

// write_data() never lets preview_ grow past PREVIEW and clear() keeps the capacity, so this one
// reservation serves each later write.
SnesConsole::SnesConsole() { preview_.reserve(PREVIEW); }

// log may be unset, and calling an empty std::function would throw.
void SnesConsole::say(const std::string& line)
{
    if (log) log(line);
}

// Keeps the first error only. bad() tests whether error_ is empty, so the reason given must not be
// an empty string.
void SnesConsole::fail(const std::string& why)
{
    if (bad()) return;
    error_ = why;
    say("error: " + why);
}

// Counts the bytes of from .. from + n - 1 that lie outside the module area. Four bytes at 0FFE
// end before 1002; 1000 and 1001 are inside, so the result is 2.
uint32_t SnesConsole::outside(uint32_t from, uint32_t n) const
{
    const uint32_t to = from + n;  // first byte past
    const uint32_t in_from = std::max(from, SNES_AREA_BOTTOM), in_to = std::min(to, SNES_AREA_TOP);
    // A range that misses the area has in_to at or below in_from, where the unsigned difference
    // would wrap; it counts as 0 bytes inside.
    return n - (in_to > in_from ? in_to - in_from : 0);
}

// length_bytes_ is the state: 0 or 1 while the length is being read, 2 inside the payload. It
// lives in the object, so the caller may cut the stream at any byte.
bool SnesConsole::feed(std::span<const uint8_t> bytes)
{
    while (!bytes.empty() && !bad()) {
        if (length_bytes_ < 2) {
            if (length_bytes_ == 0) frame_at_ = at_;
            // The low byte comes first: 06 00 gives 6. The bytes are OR-ed in, so length_ must be
            // 0 when a frame starts.
            length_ |= static_cast<uint32_t>(bytes[0]) << (8 * length_bytes_);
            ++at_;
            bytes = bytes.subspan(1);
            if (++length_bytes_ < 2) continue;
            // A frame is counted once its length is complete, before its payload; the messages in
            // end() depend on this.
            ++frames_;
            if (length_ == 0) {
                fail(
                    format("frame %llu at stream byte %llu has length 0 (a frame holds 1 to "
                           "65535 bytes)",
                           static_cast<unsigned long long>(frames_),
                           static_cast<unsigned long long>(frame_at_)));
                break;
            }
            left_ = length_;
            say(format("frame %llu: %u bytes", static_cast<unsigned long long>(frames_), length_));
            continue;
        }
        // One piece may hold the rest of this frame and the start of the next, so no more than
        // left_ goes to payload().
        const size_t take = std::min<size_t>(left_, bytes.size());
        payload(bytes.first(take));
        bytes = bytes.subspan(take);
        left_ -= static_cast<uint32_t>(take);
        if (left_ == 0) {
            // Back to reading a length. A command still open stays open and goes on in the next
            // frame.
            length_bytes_ = 0;
            length_ = 0;
        }
    }
    return !bad();
}

// Looks for an unfinished part from the outside in: the length, then the frame, then the command.
// An open frame is therefore reported even when a command inside it is open too. The summary line
// is logged in each case, after the error if there is one.
bool SnesConsole::end()
{
    if (!bad()) {
        // Here the frame is not yet in frames_, hence the + 1 in the message; in the next branch
        // it is.
        if (length_bytes_ == 1)
            fail(format("the stream ends inside the length of frame %llu (stream byte %llu)",
                        static_cast<unsigned long long>(frames_ + 1),
                        static_cast<unsigned long long>(frame_at_)));
        else if (length_bytes_ == 2)
            fail(format("the stream ends inside frame %llu: %u of its %u bytes came",
                        static_cast<unsigned long long>(frames_), length_ - left_, length_));
        else if (in_cmd_)
            fail(
                format("the stream ends inside command %02X (stream byte %llu): %zu more bytes "
                       "were due",
                       cmd_, static_cast<unsigned long long>(cmd_at_),
                       in_data_ ? static_cast<size_t>(data_left_) : need_ - have_));
    }
    say(format(
        "end: %llu frames, %llu bytes, %llu commands, %llu flagged, %llu bytes written "
        "outside 1000-EFFF%s",
        static_cast<unsigned long long>(frames_), static_cast<unsigned long long>(bytes_),
        static_cast<unsigned long long>(commands_), static_cast<unsigned long long>(flagged_),
        static_cast<unsigned long long>(outside_), bad() ? " (the stream is bad)" : ""));
    return !bad();
}

// Block bytes are taken in one piece, command bytes one at a time, because each may finish a
// command and so change how the next byte is read. write_data() advances bytes_ and at_ itself;
// for single bytes it is done here.
void SnesConsole::payload(std::span<const uint8_t> bytes)
{
    while (!bytes.empty() && !bad()) {
        if (in_data_) {
            const size_t take = std::min<size_t>(data_left_, bytes.size());
            write_data(bytes.first(take));
            bytes = bytes.subspan(take);
            continue;
        }
        const uint8_t b = bytes[0];
        bytes = bytes.subspan(1);
        ++bytes_;
        ++at_;
        command_byte(b);
    }
}

void SnesConsole::command_byte(uint8_t b)
{
    if (!in_cmd_) {
        cmd_ = b;
        // payload() has already counted this byte, so its own stream offset is one back.
        cmd_at_ = at_ - 1;
        if (!snes_known_command(b)) {
            fail(format("unknown command %02X at stream byte %llu", b,
                        static_cast<unsigned long long>(cmd_at_)));
            return;
        }
        in_cmd_ = true;
        have_ = 0;
        need_ = snes_operands(b);
        // A command without operands is finished by its code byte alone; waiting for another byte
        // would take the next command's code as an operand.
        if (need_ == 0) command_done();
        return;
    }
    // ops_ has 8 places, so snes_operands() must not give more than 8; a move, the longest read
    // here, uses 7.
    ops_[have_++] = b;
    if (have_ == need_) command_done();
}

// Runs when the last operand is in. Most commands are closed, counted and logged at the bottom; a
// write stays open for its block and is closed by write_done(), and move() does its own closing.
void SnesConsole::command_done()
{
    const uint8_t* a = ops_;
    // Little-endian word at operand i: 00 20 gives 2000.
    auto w = [&](int i) { return static_cast<uint32_t>(a[i] | a[i + 1] << 8); };
    std::string line;
    bool flag = false;
    switch (cmd_) {
        case SNES_CMD_PLAY:
            playing_ = true;
            line = "cmd 02 play";
            if (a[0] || a[1]) {
                line += format(" %02X %02X ! not 00 00", a[0], a[1]);
                flag = true;
            }
            break;
        case SNES_CMD_STOP:
            playing_ = false;
            line = "cmd 03 stop";
            break;
        case SNES_CMD_WRITE:
            data_addr_ = w(0);
            data_len_ = data_left_ = w(2);
            // Both values are 16-bit and the sum is 32-bit, so it cannot wrap. FFF0 + 20 is 10010
            // and fails, while one byte at FFFF ends exactly at 10000 and passes. write_data()
            // relies on this check.
            if (data_addr_ + data_len_ > SNES_MEMORY) {
                fail(format("command 0C at stream byte %llu writes %u bytes at %04X, past 64 KB",
                            static_cast<unsigned long long>(cmd_at_), data_len_, data_addr_));
                return;
            }
            preview_.clear();
            in_data_ = true;
            // No block byte will come for an empty write. Left open, it would be logged only when
            // the next byte arrived, and at the end of the stream it would count as cut.
            if (data_left_ == 0) write_done();
            return;
        case SNES_CMD_HEADER:
            // The address is only compared and logged; model() reads at HEADER_ADDR whatever was
            // sent here.
            ++header_commands_;
            line = format("cmd 0D header %04X", w(0));
            if (w(0) != HEADER_ADDR) {
                line += " ! the module header is at 1000";
                flag = true;
            }
            break;
        case SNES_CMD_MOVE: move(); return;
        case SNES_CMD_NOTE:
            line = format("cmd 0F note channel %u note %u patch %u", a[0], a[1], a[2]);
            if (a[3] || a[4]) {
                line += format(" %02X %02X ! not 00 00", a[3], a[4]);
                flag = true;
            }
            break;
        case SNES_CMD_MASK:
            mask_ = a[0];
            line = format("cmd 10 mask %02X", a[0]);
            break;
        default: break;
    }
    in_cmd_ = false;
    ++commands_;
    flagged_ += flag;
    say(line);
}

// Stores one piece of a write's block; payload() gives at most data_left_ bytes, so the piece
// stays within the range checked in command_done().
void SnesConsole::write_data(std::span<const uint8_t> bytes)
{
    // data_len_ - data_left_ is what earlier pieces stored, so this one goes on right behind them.
    const uint32_t addr = data_addr_ + (data_len_ - data_left_);
    std::copy(bytes.begin(), bytes.end(), image_.begin() + addr);
    for (size_t i = 0; i < bytes.size(); ++i) written_[addr + i] = true;
    // The preview fills up over several pieces: after a first piece of 10 bytes, the next adds at
    // most 6.
    const size_t keep = std::min(bytes.size(), PREVIEW - preview_.size());
    preview_.insert(preview_.end(), bytes.begin(), bytes.begin() + keep);
    data_left_ -= static_cast<uint32_t>(bytes.size());
    bytes_ += bytes.size();
    at_ += bytes.size();
    if (data_left_ == 0) write_done();
}

void SnesConsole::write_done()
{
    in_data_ = false;
    in_cmd_ = false;
    ++commands_;
    // An empty write has no last address; data_addr_ + 0 - 1 would show the byte before it, or
    // wrap at address 0.
    std::string line = data_len_ == 0 ? format("cmd 0C write %04X (0 bytes)", data_addr_)
                                      : format("cmd 0C write %04X-%04X (%u bytes)", data_addr_,
                                               data_addr_ + data_len_ - 1, data_len_);
    if (!preview_.empty())
        line += " " + hex(preview_.data(), preview_.size(), " ") +
                (data_len_ > preview_.size() ? " ..." : "");
    if (const uint32_t out = outside(data_addr_, data_len_)) {
        line += format(" ! %u bytes outside 1000-EFFF", out);
        outside_ += out;
        ++flagged_;
    }
    say(line);
}

// Carries out a move from its seven operands: a, len, b and the direction. The checks come before
// any byte is copied, so a refused move changes nothing in the image and is not counted.
void SnesConsole::move()
{
    const uint8_t* o = ops_;
    const uint32_t a = o[0] | o[1] << 8, len = o[2] | o[3] << 8, b = o[4] | o[5] << 8;
    const uint8_t dir = o[6];
    in_cmd_ = false;
    if (dir != SNES_MOVE_UP && dir != SNES_MOVE_DOWN) {
        fail(format("command 0E at stream byte %llu has direction %u (0 or 1)",
                    static_cast<unsigned long long>(cmd_at_), dir));
        return;
    }
    // Top down, a and b are the last bytes of the two ranges, otherwise the first. With a = 200F
    // and len = 16, src is 2000.
    const bool down = dir == SNES_MOVE_DOWN;
    // The lowest bytes of source and destination.
    if (down && len > 0 && (a + 1 < len || b + 1 < len)) {
        fail(
            format("command 0E at stream byte %llu moves %u bytes ending at %04X to end at "
                   "%04X, below address 0",
                   static_cast<unsigned long long>(cmd_at_), len, a, b));
        return;
    }
    const uint32_t src = down ? a + 1 - len : a, dst = down ? b + 1 - len : b;
    // Only the upward walk can pass the top: top down, the highest addresses are a and b
    // themselves, which are 16-bit.
    if (!down && (a + len > SNES_MEMORY || b + len > SNES_MEMORY)) {
        fail(format("command 0E at stream byte %llu moves %u bytes from %04X to %04X, past 64 KB",
                    static_cast<unsigned long long>(cmd_at_), len, a, b));
        return;
    }
    // Byte by byte in the direction given: a copy over its own source in the wrong direction
    // repeats what it has just written, as the console's would.
    for (uint32_t i = 0; i < len; ++i) {
        const uint32_t from = down ? a - i : a + i, to = down ? b - i : b + i;
        image_[to] = image_[from];
        written_[to] = true;
    }
    ++commands_;
    std::string line =
        len == 0 ? format("cmd 0E move 0 bytes (a %04X b %04X dir %u)", a, b, dir)
                 : format("cmd 0E move %04X-%04X to %04X-%04X (%u bytes, %s)", src, src + len - 1,
                          dst, dst + len - 1, len, down ? "top down" : "bottom up");
    bool flag = false;
    // Two half-open ranges overlap when each begins before the other ends.
    const bool overlap = len > 0 && src < dst + len && dst < src + len;
    // The rule is top down when the destination is at or above the source, bottom up when below.
    // Moving 2000 to 3000 with direction 0 breaks it without an overlap, which gives the milder
    // message.
    if (len > 0 && (dst >= src) != down) {
        line += overlap ? " ! the wrong direction: it copies over its own source"
                        : " ! against the direction rule";
        flag = true;
    }
    if (const uint32_t out = outside(dst, len)) {
        line += format(" ! %u bytes outside 1000-EFFF", out);
        outside_ += out;
        flag = true;
    }
    // A move with a wrong direction and bytes outside still counts as one flagged command.
    flagged_ += flag;
    say(line);
}

// ---- the model ----

SnesModel SnesConsole::model() const
{
    SnesModel m;
    m.playing = playing_;
    m.mask = mask_;
    m.header_commands = header_commands_;
    bool any = false;
    // One written byte is enough to go on; header bytes that never came read as the image's
    // initial 0.
    for (uint32_t i = 0; i < HEADER_BYTES; ++i) any |= written_[HEADER_ADDR + i];
    if (!any) {
        m.error = "the module header at 1000 was never written";
        return m;
    }
    const uint8_t* mem = image_.data();
    auto rd16 = [&](uint32_t addr) {
        return static_cast<uint16_t>(mem[addr] | mem[addr + 1] << 8);
    };
    std::copy(mem + HEADER_ADDR, mem + HEADER_ADDR + 8, m.id.begin());
    m.plist = rd16(HEADER_ADDR + 8);
    m.pdir = rd16(HEADER_ADDR + 10);
    m.pdat = rd16(HEADER_ADDR + 12);
    m.fparm = rd16(HEADER_ADDR + 14);
    m.eparm = rd16(HEADER_ADDR + 16);
    m.sdir = rd16(HEADER_ADDR + 18);
    auto problem = [&](const std::string& s) {
        if (!m.problems.empty()) m.problems += '\n';
        m.problems += s;
    };
    // A table is read only where it lies inside the 64 KB.
    auto table = [&](const char* what, uint16_t offset, uint32_t size, uint32_t& at) {
        // Added in 32 bits so that a large offset is caught instead of wrapping: offset EFFF gives
        // FFFF, and any table longer than one byte then runs past the end.
        at = HEADER_ADDR + offset;
        if (at + size <= SNES_MEMORY) return true;
        problem(format("the %s at %X runs past 64 KB", what, at));
        return false;
    };

    uint32_t plist = 0;
    // The list's length is not known beforehand, so only its first byte is checked here; the loop
    // guards the rest.
    if (table("pattern list", m.plist, 1, plist)) {
        for (uint32_t i = 0; i < 256 && plist + i < SNES_MEMORY; ++i) {
            const uint8_t e = mem[plist + i];
            if (e == 0xFF) {
                m.list_ended = true;
                break;
            }
            m.list.push_back(e);
        }
        if (!m.list_ended) problem("the pattern list has no end (0xFF) in 256 bytes");
    }

    uint32_t pdir = 0;
    const bool have_pdir = table("pattern directory", m.pdir, 2 * SNES_PATTERNS, pdir);
    // An entry never written places nothing (the editor sends the directories only with an
    // update, after the patterns).
    auto sent16 = [&](uint32_t addr) { return written_[addr] || written_[addr + 1]; };
    // Offsets count from the directory's start, and the sum is cut to 16 bits. With the directory
    // at 1114, entry 02B1 gives 13C5, and entry EEEC gives 10000, which is cut to 0: not placed.
    if (have_pdir)
        for (int i = 0; i < SNES_PATTERNS; ++i)
            if (sent16(pdir + 2 * i))
                m.pattern_addr[i] = static_cast<uint16_t>(pdir + rd16(pdir + 2 * i));
    // The set drops repeats and sorts: the list 1 0 1 5 gives patterns 0, 1, 5.
    for (int num : std::set<int>(m.list.begin(), m.list.end())) {
        SnesModelPattern p;
        p.number = num;
        // The order matters: a list byte can be as high as FE, so num is compared with
        // SNES_PATTERNS before it is used as an index.
        if (!have_pdir) {
            p.error = "no pattern directory";
        } else if (num >= SNES_PATTERNS) {
            p.error = "beyond the pattern directory";
        } else if ((p.addr = m.pattern_addr[num]) == 0) {
            p.error = "not placed";
        } else {
            // The directory holds no lengths, so the decoder may read up to the end of memory and
            // reports how much it took.
            const core::UncrunchResult r = core::UNCRUNCH_PATTERN(
                std::span<const uint8_t>(mem + p.addr, SNES_MEMORY - p.addr), p.words);
            p.size = r.consumed;
            if (!r.ok()) p.error = core::crunch_error_text(r.error);
        }
        m.patterns.push_back(std::move(p));
    }

    uint32_t pdat = 0;
    if (table("patch table", m.pdat, SNES_PATCHES * SNES_PATCH_BYTES, pdat))
        for (int i = 0; i < SNES_PATCHES; ++i)
            for (size_t k = 0; k < SNES_PATCH_BYTES; ++k) {
                const uint32_t at = pdat + SNES_PATCH_BYTES * i + k;
                m.patches[i][k] = mem[at];
                // One written byte of the six marks the patch as written.
                m.patch_written[i] = m.patch_written[i] || written_[at];
            }

    uint32_t sdir = 0;
    if (table("sample directory", m.sdir, 1 + 4 * SNES_SLOTS, sdir)) {
        m.slot_count = mem[sdir];
        if (!written_[sdir])
            problem(format("the sample directory at %X was never written", sdir));
        else if (m.slot_count != SNES_SLOTS)
            problem(
                format("the sample directory counts %d slots, not %d", m.slot_count, SNES_SLOTS));
        // The entries' offsets count from the first entry, behind the count byte, not from the
        // directory's start.
        const uint32_t base = sdir + 1;
        // The count byte may say up to 255; the arrays hold SNES_SLOTS.
        const int n = std::min(m.slot_count, SNES_SLOTS);
        for (int i = 0; i < n; ++i) {
            if (!sent16(base + 4 * i)) continue;
            m.slot_start[i] = static_cast<uint16_t>(base + rd16(base + 4 * i));
            m.slot_loop[i] = static_cast<uint16_t>(base + rd16(base + 4 * i + 2));
        }
        // A second pass, because finding where a slot ends needs the starts of all the others.
        for (int i = 0; i < n; ++i) {
            if (m.slot_start[i] == 0) continue;
            SnesModelSlot s;
            s.slot = i;
            s.start = m.slot_start[i];
            s.loop = m.slot_loop[i];
            // A slot's data end where the next slot's begin; the highest's end with its BRR
            // data: the first block header that has the end flag without the loop flag (the
            // closing byte). A slot whose closing byte is not where the next begins is said.
            uint32_t next = SNES_MEMORY;
            // Slots need not lie in memory in number order, so all are searched for the nearest
            // higher start. The strict comparison passes over the slot itself and any that shares
            // its start.
            for (int k = 0; k < n; ++k)
                if (m.slot_start[k] > s.start) next = std::min<uint32_t>(next, m.slot_start[k]);
            uint32_t at = s.start;
            while (at < SNES_MEMORY && (mem[at] & 3) != 1) at += 9;
            // One past the closing byte, or 0 for none. Blocks are 9 bytes: from 3000 with headers
            // B0, B3 and 01, the search stops at 3012 and closed is 3013.
            const uint32_t closed = at < SNES_MEMORY ? at + 1 : 0;
            const uint32_t end = next < SNES_MEMORY ? next : closed;
            if (end == 0) {
                s.error = "no closing byte";
            } else {
                s.brr.assign(mem + s.start, mem + end);
                // Only the first fault found is kept, the loop before the closing byte. The bytes
                // are stored in either case, so that the text can show them.
                if (s.loop < s.start || s.loop >= end)
                    s.error = "the loop lies outside the data";
                else if (closed == 0 || closed > end)
                    s.error = format("no closing byte before the next slot at %04X", end);
                else if (closed < end)
                    s.error = format("the closing byte at %04X is not the last", closed - 1);
            }
            m.slots.push_back(std::move(s));
        }
    }
    return m;
}

std::string SnesConsole::model_text(const SnesModel& m)
{
    std::string s;
    s += format("playing %d\n", m.playing ? 1 : 0);
    s += m.mask ? format("mask %02X\n", *m.mask) : std::string("mask -\n");
    s += format("headers %d\n", m.header_commands);
    // Without a header model() filled in nothing further, so the text ends here.
    if (!m.error.empty()) return s + "error " + m.error + "\n";
    std::string id;
    // Quotes and unprintable bytes become dots, which keeps the quoted id unbroken and on one
    // line.
    for (uint8_t c : m.id) id += c >= 0x20 && c < 0x7F && c != '"' ? static_cast<char>(c) : '.';
    s += format("header \"%s\" plist %u pdir %u pdat %u fparm %u eparm %u sdir %u\n", id.c_str(),
                m.plist, m.pdir, m.pdat, m.fparm, m.eparm, m.sdir);
    s += "list";
    for (int e : m.list) s += " " + std::to_string(e);
    s += m.list_ended ? " end\n" : "\n";
    // Names each placed pattern, also those the list never uses; the decoded patterns below are
    // only the listed ones.
    s += "placed";
    for (int i = 0; i < SNES_PATTERNS; ++i)
        if (m.pattern_addr[i]) s += format(" %d=%04X", i, m.pattern_addr[i]);
    s += '\n';
    for (const SnesModelPattern& p : m.patterns) {
        s += format("pattern %d", p.number);
        if (p.addr) s += format(" at %04X", p.addr);
        if (!p.error.empty()) {
            s += " " + p.error + "\n";
            continue;
        }
        s += format(" size %zu ", p.size);
        for (const core::pattern_word& w : p.words.pw) {
            // Four bytes a word in this fixed order, so each word is eight hex digits.
            const uint8_t b[4] = {w.inst, w.note, w.fx, w.fxdata};
            s += hex(b, 4);
        }
        s += '\n';
    }
    for (int i = 0; i < SNES_PATCHES; ++i)
        if (m.patch_written[i])
            s += format("patch %d ", i) + hex(m.patches[i].data(), SNES_PATCH_BYTES, " ") + "\n";
    s += format("slots %d\n", m.slot_count);
    for (const SnesModelSlot& sl : m.slots) {
        s += format("slot %d start %04X loop %04X", sl.slot, sl.start, sl.loop);
        if (!sl.brr.empty())
            s += format(" brr %zu ", sl.brr.size()) + hex(sl.brr.data(), sl.brr.size());
        if (!sl.error.empty()) s += " ! " + sl.error;
        s += '\n';
    }
    if (!m.problems.empty()) {
        size_t from = 0;
        // The last problem has no newline behind it: nl is then the text's size, and from becomes
        // size + 1, which ends the loop.
        while (from <= m.problems.size()) {
            const size_t nl = std::min(m.problems.find('\n', from), m.problems.size());
            s += "problem " + m.problems.substr(from, nl - from) + "\n";
            from = nl + 1;
        }
    }
    return s;
}

}  // namespace host
