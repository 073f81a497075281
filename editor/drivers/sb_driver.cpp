/*
 * Plays a module image on the OPL2 chip from the PC timer interrupt. SB_SETUP has to come first,
 * since it finds the port without which WRITE_SB drops its writes; PC_SET_TIMER hooks interrupt 8,
 * and TIMER_HANDLER then runs CV_MAIN. On a channel, row_channel starts a row's patch, note and
 * effect, and tick_channel carries the effect on from the state in CHAN_INFO. That state and
 * CV_AMVIBRHY remember what the chip cannot report back. The tick shares them, so set-up, start
 * and stop hold interrupts off.
 */
#include "editor/drivers/sb_driver.h"

#include <algorithm>

#include "editor/drivers/blaster.h"

namespace drivers {

namespace {

constexpr uint16_t fnums[12] = {363, 385, 408, 432, 458, 485, 514, 544, 577, 611, 647, 686};

// Packs F-number and block as the chip's A0 and B0 registers take them. Index 25 is semitone 1 of
// block 2: 385 | 0x800 = 0x981.
constexpr auto make_freqtab()
{
    std::array<uint16_t, fm_notes> t{};
    for (int k = 0; k < fm_notes; ++k)
        t[k] = static_cast<uint16_t>(fnums[k % 12] | ((k / 12) << 10));
    return t;
}

// Percussion instrument y: first and second operator (0 = none).
constexpr uint8_t PERC_MAP[5][2] = {{0x11, 0}, {0x15, 0}, {0x12, 0}, {0x14, 0}, {0x10, 0x13}};

constexpr uint8_t eff_arp = 0x0, eff_portto = 0x3, eff_vibrato = 0x4, eff_volset = 0xC;

}  // namespace

const std::array<uint16_t, fm_notes> SB_FREQTAB = make_freqtab();

namespace {
// Notes outside the table play its nearest end.
uint16_t table_freq(int index) { return SB_FREQTAB[std::clamp(index, 0, fm_notes - 1)]; }
}  // namespace

const uint8_t SB_CHANOPS[fm_channels][2] = {{0x00, 0x03}, {0x01, 0x04}, {0x02, 0x05},
                                            {0x08, 0x0B}, {0x09, 0x0C}, {0x0A, 0x0D},
                                            {0x10, 0x13}, {0x11, 0x14}, {0x12, 0x15}};

// Run once when a row starts, indexed by effect number. Effects that work only on ticks, such as
// the slides 1 and 2, do nothing here.
const SbDriver::Ifx SbDriver::IFX_JMPS[16] = {
    &SbDriver::IFX_ARP,      &SbDriver::IFX_NONE,     &SbDriver::IFX_NONE,
    &SbDriver::IFX_PORTTO,   &SbDriver::IFX_VIBRATO,  &SbDriver::IFX_NONE,
    &SbDriver::IFX_NONE,     &SbDriver::IFX_NONE,     &SbDriver::IFX_NONE,
    &SbDriver::IFX_NONE,     &SbDriver::IFX_VOLDELT,  &SbDriver::IFX_PATJMP,
    &SbDriver::IFX_VOLSET,   &SbDriver::IFX_PATBREAK, &SbDriver::IFX_SPECIAL,
    &SbDriver::IFX_SETSPEED,
};

const SbDriver::Ifx SbDriver::UPD_JMPS[16] = {
    &SbDriver::UPD_ARP,     &SbDriver::UPD_PORTUP, &SbDriver::UPD_PORTDOWN, &SbDriver::UPD_PORTTO,
    &SbDriver::UPD_VIBRATO, &SbDriver::IFX_NONE,   &SbDriver::IFX_NONE,     &SbDriver::IFX_NONE,
    &SbDriver::IFX_NONE,    &SbDriver::IFX_NONE,   &SbDriver::UPD_VOLDELT,  &SbDriver::IFX_NONE,
    &SbDriver::IFX_NONE,    &SbDriver::IFX_NONE,   &SbDriver::IFX_NONE,     &SbDriver::IFX_NONE,
};

const SbDriver::Spfx SbDriver::SPECIAL_JMPS[16] = {
    &SbDriver::SPFX_KEYOFF, &SbDriver::SPFX_FM_MODE, &SbDriver::SPFX_PLAY_PERC,
    &SbDriver::SPFX_NONE,   &SbDriver::SPFX_NONE,    &SbDriver::SPFX_NONE,
    &SbDriver::SPFX_NONE,   &SbDriver::SPFX_NONE,    &SbDriver::SPFX_NONE,
    &SbDriver::SPFX_NONE,   &SbDriver::SPFX_NONE,    &SbDriver::SPFX_NONE,
    &SbDriver::SPFX_NONE,   &SbDriver::SPFX_NONE,    &SbDriver::SPFX_NONE,
    &SbDriver::SPFX_NONE,
};

// Moves a pitch by delta F-number steps. 726 is twice 363, so it is the same pitch as 363 one
// block up, and the block changes there. From 720 in block 2, +8 gives 728 and so 365 in block 3;
// -8 from there gives 357 and so 720 in block 2 again. Past blocks 7 and 0 the number is only
// clamped to its ten bits.
uint16_t fm_add_fnum(uint16_t word, int delta)
{
    int f = (word & 0x3FF) + delta;
    int block = (word >> 10) & 7;
    const int keyon = word & fm_keyon;
    if (delta >= 0) {
        if (f >= 726 && block < 7) {
            f -= 363;
            ++block;
        }
    } else if (f < 363 && block > 0) {
        f += 363;
        --block;
    }
    f = std::clamp(f, 0, 0x3FF);
    return static_cast<uint16_t>(keyon | (block << 10) | f);
}

SbDriver::SbDriver(host::Board& board) : board_(board), bus_(board.bus), ivt_(board.ivt) {}

SbDriver::~SbDriver()
{
    // Never leave the vector pointing at a driver that is gone.
    host::InterruptsOff off(board_.irq);
    if (timer_installed_.load()) PC_KILL_TIMER();
}

// ---------------------------------------------------------------------------------------------
// Register access and set-up

void SbDriver::WRITE_SB(uint8_t reg, uint8_t value)
{
    if (SB_FM_BASEPORT == 0) return;  // no card set up: no port to write
    // The emulated chip takes each write at once, so the settling reads of the index port that a
    // real OPL2 needs after the index (6) and after the value (20) are left out.
    // Straight to the devices on the two ports (what outp does, without its call).
    const auto data = static_cast<uint16_t>(SB_FM_BASEPORT + 1);
    if (host::PortDevice* d = bus_.device_at(SB_FM_BASEPORT)) d->write8(SB_FM_BASEPORT, reg);
    if (host::PortDevice* d = bus_.device_at(data)) d->write8(data, value);
}

int SbDriver::SB_SETUP(std::string_view environment_block)
{
    auto value = find_env(environment_block, "BLASTER=");
    if (!value) return 0;
    auto setting = parse_blaster(*value);
    if (!setting) return 0;
    // A set-up again while the timer runs must not interleave with a tick.
    host::InterruptsOff off(board_.irq);
    SB_BASEPORT = setting->base;
    SB_IRQNUM = setting->irq;
    SB_DMACHAN = setting->dma;
    SB_TYPE = setting->type;
    SB_FM_BASEPORT = static_cast<uint16_t>(SB_BASEPORT + 8);
    // Waveform select on, so the patches' wave bytes sound.
    WRITE_SB(0x01, 0x20);
    // The copy of register 0xBD: the top two bits select deep tremolo and vibrato, 0x20 is rhythm
    // mode and the low five bits strike drums.
    CV_AMVIBRHY = 0xC0;
    WRITE_SB(0xBD, 0xC0);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// PC timer

void SbDriver::SB_SET_TIMER() { PC_SET_TIMER(); }
void SbDriver::SB_STOP_TIMER() { PC_STOP_TIMER(); }

void SbDriver::PC_SET_TIMER()
{
    host::InterruptsOff off(board_.irq);
    if (timer_installed_.load())
        return;  // already ours: saving the vector again would lose the original
    KILL_TIMER.store(0);
    OLD_TIMER = ivt_.get(8);
    ivt_.set(8, {&SbDriver::TIMER_HANDLER, this});
    // Channel 0, low byte then high byte, square wave. The divisor 0x5D34 is 23860, which makes
    // about 50 ticks a second out of 1193182 Hz.
    bus_.outp(0x43, 0x36);
    bus_.outp(0x40, 0x34);
    bus_.outp(0x40, 0x5D);
    timer_installed_.store(true);
}

// The old handler is not called, so the interrupt is acknowledged here. A stop request is carried
// out inside the interrupt, and its flag is cleared only once the vector is back, because
// PC_STOP_TIMER takes the cleared flag as done.
void SbDriver::TIMER_HANDLER(void* ctx)
{
    auto* self = static_cast<SbDriver*>(ctx);
    self->bus_.outp(0x20, 0x20);
    if (self->KILL_TIMER.load()) {
        self->PC_KILL_TIMER();
        self->KILL_TIMER.store(0);
    } else {
        self->CV_MAIN();
    }
}

void SbDriver::PC_KILL_TIMER()
{
    bus_.outp(0x43, 0x36);
    // A divisor of 0 counts as 65536, the usual PC rate of about 18.2 Hz.
    bus_.outp(0x40, 0x00);
    bus_.outp(0x40, 0x00);
    ivt_.set(8, OLD_TIMER);
    timer_installed_.store(false);
}

void SbDriver::PC_STOP_TIMER()
{
    if (!timer_installed_.load()) return;
    KILL_TIMER.store(1);
    for (uint64_t waited = 0; waited < stop_timer_wait_us; waited += 1000) {
        if (KILL_TIMER.load() == 0) return;
        board_.clock.sleep_us(1000);
    }
    // No interrupt came (no audio clock is running): restore the timer here.
    host::InterruptsOff off(board_.irq);
    // Tested again with interrupts off: the handler may have answered just after the last poll.
    if (KILL_TIMER.load() != 0) {
        PC_KILL_TIMER();
        KILL_TIMER.store(0);
    }
}

// ---------------------------------------------------------------------------------------------
// Play control

void SbDriver::SB_INIT(const Segment& image, uint16_t start)
{
    host::InterruptsOff off(board_.irq);
    CV_INIT(image, start);
}

void SbDriver::SB_STOP() { CV_STOP(); }
void SbDriver::SB_SHUTDOWN() { CV_STOP(); }

void SbDriver::CV_STOP()
{
    host::InterruptsOff off(board_.irq);
    CV_PLAYING = 0;
    for (int ch = 0; ch < fm_channels; ++ch) {
        // Full attenuation on both operators, because a key-off alone would let the release phase
        // ring on.
        WRITE_SB(static_cast<uint8_t>(0x40 + SB_CHANOPS[ch][0]), 0x3F);
        WRITE_SB(static_cast<uint8_t>(0x40 + SB_CHANOPS[ch][1]), 0x3F);
        CV_KEYOFF(hw(ch));
    }
    // Percussion off, but the AM and vibrato depths stay as set up, so that the next play
    // sounds as the first did.
    CV_AMVIBRHY = static_cast<uint8_t>(CV_AMVIBRHY & 0xC0);
    WRITE_SB(0xBD, CV_AMVIBRHY);
}

void SbDriver::init_channels()
{
    for (auto& c : CHAN_INFO) c = FmChannel{};
    for (int ch = 0; ch < fm_channels; ++ch) CV_KEYOFF(hw(ch));
}

// ---------------------------------------------------------------------------------------------
// Voice operations

void SbDriver::write_freq(int col, uint16_t word)
{
    // Kept because the pitch effects continue from it. The low byte goes to A0 and the high byte
    // to B0: 0x2981 gives 0x81 and 0x29, which is key-on, block 2 and the top F-number bits.
    CHAN_INFO[col].cur_freq = word;
    const int ch = hw(col);
    WRITE_SB(static_cast<uint8_t>(0xA0 + ch), static_cast<uint8_t>(word));
    WRITE_SB(static_cast<uint8_t>(0xB0 + ch), static_cast<uint8_t>(word >> 8));
}

// The whole byte is kept: volume effects change the low six bits, where 0 is loudest, and have to
// write back the key scaling in the top two.
void SbDriver::write_carrier_level(int col, uint8_t level)
{
    CHAN_INFO[col].carrier_level = level;
    WRITE_SB(static_cast<uint8_t>(0x40 + SB_CHANOPS[hw(col)][1]), level);
}

// The mask drops the key-on bit but keeps block and F-number, so the note fades at its own pitch.
void SbDriver::CV_KEYOFF(int col)
{
    const int ch = hw(col);
    WRITE_SB(static_cast<uint8_t>(0xB0 + ch),
             static_cast<uint8_t>((CHAN_INFO[col].cur_freq >> 8) & 0x1F));
}

// Notes count from 1, table entries from 0. With a tone portamento the note is only the target for
// UPD_PORTTO, and the sounding pitch stays.
void SbDriver::CV_LOADFREQ(int col, uint8_t note, uint8_t effect, uint16_t keyon)
{
    uint16_t f = table_freq(note - 1);
    if (effect == eff_portto) {
        CHAN_INFO[col].port_target = f;
        return;
    }
    write_freq(col, static_cast<uint16_t>(f | keyon));
}

void SbDriver::CV_RESETFREQ(int col) { write_freq(col, CHAN_INFO[col].base_freq); }

void SbDriver::CV_LOADPATCH(int col, uint8_t patch, uint8_t effect, uint8_t data)
{
    const Segment& seg = *CV_MODSEG;
    const auto rec = static_cast<uint16_t>(ptch() + 16 * (patch - 1));
    auto byte = [&](int i) { return rd8(seg, static_cast<uint16_t>(rec + i)); };
    const int ch = hw(col);
    const uint8_t m = SB_CHANOPS[ch][0], c = SB_CHANOPS[ch][1];
    WRITE_SB(static_cast<uint8_t>(0x20 + m), byte(0));
    WRITE_SB(static_cast<uint8_t>(0x20 + c), byte(1));
    WRITE_SB(static_cast<uint8_t>(0x40 + m), byte(2));
    uint8_t level = byte(3);
    if (effect == eff_volset) {
        const uint8_t d = std::min<uint8_t>(data, 63);
        // The volume replaces the patch's attenuation but not its key scaling: 48 gives 16, 63
        // gives 1. Volume 0 needs its own case, as 64 would spill into the key scaling bits.
        level = static_cast<uint8_t>((level & 0xC0) | (d == 0 ? 0x3F : 64 - d));
    }
    write_carrier_level(col, level);
    WRITE_SB(static_cast<uint8_t>(0x60 + m), byte(4));
    WRITE_SB(static_cast<uint8_t>(0x60 + c), byte(5));
    WRITE_SB(static_cast<uint8_t>(0x80 + m), byte(6));
    WRITE_SB(static_cast<uint8_t>(0x80 + c), byte(7));
    WRITE_SB(static_cast<uint8_t>(0xC0 + ch), byte(8));
    WRITE_SB(static_cast<uint8_t>(0xE0 + m), byte(9));
    WRITE_SB(static_cast<uint8_t>(0xE0 + c), byte(10));
}

// Here y counts from 0, unlike the patch number of CV_LOADPATCH. One-operator drums take the
// modulator half of the record; only y = 4 fills two operators.
void SbDriver::CV_LOADPERCPATCH(uint8_t y)
{
    const Segment& seg = *CV_MODSEG;
    const auto rec = static_cast<uint16_t>(ptch() + 16 * y);
    auto byte = [&](int i) { return rd8(seg, static_cast<uint16_t>(rec + i)); };
    const uint8_t o1 = PERC_MAP[y][0], o2 = PERC_MAP[y][1];
    WRITE_SB(static_cast<uint8_t>(0x60 + o1), byte(4));
    WRITE_SB(static_cast<uint8_t>(0x80 + o1), byte(6));
    WRITE_SB(static_cast<uint8_t>(0x40 + o1), byte(2));
    if (o2 != 0) {
        WRITE_SB(static_cast<uint8_t>(0x60 + o2), byte(5));
        WRITE_SB(static_cast<uint8_t>(0x80 + o2), byte(7));
        WRITE_SB(static_cast<uint8_t>(0x40 + o2), byte(3));
    }
}

// ---------------------------------------------------------------------------------------------
// A row on one channel

void SbDriver::row_channel(int col, Slot s)
{
    FmChannel& c = CHAN_INFO[col];
    c.effect = s.fx;
    c.data = s.data;

    // The swing leaves cur_freq off centre, so the pitch goes back to base_freq when another
    // effect takes over.
    if (c.effect != eff_vibrato && c.vib_active) {
        c.vib_active = 0;
        CV_RESETFREQ(col);
    }
    if (c.data == 0 && c.arp_active) {
        c.arp_active = 0;
        CV_RESETFREQ(col);
    }

    // Patch numbers the image does not hold are ignored.
    if (s.inst != 0 && s.inst <= numptch() && c.effect != eff_portto) {
        EQUI[hw(col)].store(
            c.effect == eff_volset ? meter_level(4u * std::min<uint8_t>(c.data, 63)) : 0xFF,
            std::memory_order_relaxed);
        // The envelope restarts only when key-on goes from 0 to 1, so the key goes off here and
        // CV_LOADFREQ sets it again.
        CV_KEYOFF(col);
        CV_LOADPATCH(col, s.inst, c.effect, c.data);
        // CV_LOADPATCH has already used the volume. Left in place, it would be written again by
        // IFX_VOLSET, whose formula turns 48 into 15 and not 16.
        if (c.effect == eff_volset) {
            c.effect = 0;
            c.data = 0;
        }
    }

    if (s.note != 0) {
        c.note = s.note;
        CV_LOADFREQ(col, s.note, c.effect, fm_keyon);
    }

    (this->*IFX_JMPS[c.effect & 0x0F])(col);
}

// Repeats the row's effect until another replaces it. Effects that finish early set effect and
// data to 0, which lands in UPD_ARP and returns at once.
void SbDriver::tick_channel(int col)
{
    const Ifx handler = UPD_JMPS[CHAN_INFO[col].effect & 0x0F];
    (this->*handler)(col);
}

// ---------------------------------------------------------------------------------------------
// Effects

void SbDriver::IFX_ARP(int col)
{
    FmChannel& c = CHAN_INFO[col];
    if (c.data != 0 && !c.arp_active) {
        c.base_freq = c.cur_freq;
        c.arp_step = 0;
        c.arp_active = 1;
    }
}

// Cycles through base, low nibble and high nibble, one per tick. Note 25 with data 0x47 plays the
// base, then table entries 31 and 28.
void SbDriver::UPD_ARP(int col)
{
    FmChannel& c = CHAN_INFO[col];
    if (c.data == 0) return;
    uint16_t f;
    switch (c.arp_step) {
        case 0: f = c.base_freq; break;
        case 1: f = table_freq(c.note - 1 + (c.data & 0x0F)); break;
        default: f = table_freq(c.note - 1 + (c.data >> 4)); break;
    }
    write_freq(col, static_cast<uint16_t>((f & ~fm_keyon) | (c.cur_freq & fm_keyon)));
    c.arp_step = c.arp_step >= 2 ? 0 : static_cast<uint8_t>(c.arp_step + 1);
}

void SbDriver::UPD_PORTUP(int col)
{
    write_freq(col, fm_add_fnum(CHAN_INFO[col].cur_freq, 2 * CHAN_INFO[col].data));
}

void SbDriver::UPD_PORTDOWN(int col)
{
    write_freq(col, fm_add_fnum(CHAN_INFO[col].cur_freq, -2 * CHAN_INFO[col].data));
}

void SbDriver::IFX_PORTTO(int col)
{
    FmChannel& c = CHAN_INFO[col];
    // The key-on bit is masked off because port_target lacks it. The block sits above the
    // F-number, so the higher of two table words is the higher pitch.
    const uint16_t now = c.cur_freq & 0x1FFF;
    if (now == c.port_target) {
        c.effect = 0;
        c.data = 0;
    } else {
        c.port_dir = now > c.port_target ? 1 : 0;
    }
}

// Steps towards port_target and lands exactly on it. Going up from 385 to 408 with data 5, the
// ticks give 395 and 405; 415 would pass the target, so 408 is written and the effect ends.
void SbDriver::UPD_PORTTO(int col)
{
    FmChannel& c = CHAN_INFO[col];
    const int step = 2 * c.data;
    const uint16_t w = fm_add_fnum(c.cur_freq, c.port_dir ? -step : step);
    const uint16_t v = w & 0x1FFF;
    const bool short_of_target = c.port_dir ? v >= c.port_target : v < c.port_target;
    if (short_of_target) {
        write_freq(col, w);
        return;
    }
    write_freq(col, static_cast<uint16_t>(c.port_target | (c.cur_freq & fm_keyon)));
    // Clearing the data too: effect 0 with data left over would start an arpeggio.
    c.effect = 0;
    c.data = 0;
}

void SbDriver::IFX_VIBRATO(int col)
{
    FmChannel& c = CHAN_INFO[col];
    uint8_t param = c.data;
    if (!c.vib_active) {
        if (param == 0) param = c.vib_param;
    } else {
        if (param == 0) return;
        // Back to the centre first, or the swung pitch would become the new base_freq below.
        c.cur_freq = c.base_freq;
    }
    c.vib_param = param;
    c.base_freq = c.cur_freq;
    c.vib_active = 1;
    // The first swing lasts half as long as the later ones, so that the pitch moves evenly about
    // the base. 0x42 goes up 2 ticks, then down 4 and up 4, in steps of 8: between +16 and -16.
    c.vib_count = static_cast<uint8_t>(param >> 5);
    c.vib_phase = 0;
}

void SbDriver::UPD_VIBRATO(int col)
{
    FmChannel& c = CHAN_INFO[col];
    const int step = 4 * (c.vib_param & 0x0F);
    write_freq(col, fm_add_fnum(c.cur_freq, (c.vib_phase & 1) ? -step : step));
    if (--c.vib_count == 0) {
        c.vib_count = static_cast<uint8_t>(c.vib_param >> 4);
        c.vib_phase ^= 1;
    }
}

void SbDriver::IFX_VOLDELT(int col)
{
    FmChannel& c = CHAN_INFO[col];
    // Data 0 repeats the last slide, put back into data where UPD_VOLDELT reads it.
    if (c.data == 0)
        c.data = c.last_volslide;
    else
        c.last_volslide = c.data;
}

// The high nibble makes the note louder by lowering the attenuation, and wins when both are set;
// the low nibble makes it softer. Attenuation 2 with data 0x30 stops at 0, and 62 with 0x04 stops
// at 63.
void SbDriver::UPD_VOLDELT(int col)
{
    FmChannel& c = CHAN_INFO[col];
    const int x = c.data >> 4, y = c.data & 0x0F;
    int att = c.carrier_level & 0x3F;
    att = x != 0 ? std::max(0, att - x) : std::min(63, att + y);
    write_carrier_level(col, static_cast<uint8_t>((c.carrier_level & 0xC0) | att));
}

void SbDriver::IFX_VOLSET(int col)
{
    FmChannel& c = CHAN_INFO[col];
    const int att = 63 - std::min<int>(c.data, 63);
    write_carrier_level(col, static_cast<uint8_t>((c.carrier_level & 0xC0) | att));
}

void SbDriver::IFX_SPECIAL(int col)
{
    // The high nibble picks the handler and the low one is its argument: 0x23 is SPFX_PLAY_PERC
    // with y = 3.
    const uint8_t d = CHAN_INFO[col].data;
    (this->*SPECIAL_JMPS[d >> 4])(col, static_cast<uint8_t>(d & 0x0F));
}

void SbDriver::SPFX_FM_MODE(int, uint8_t y)
{
    // The register serves the whole chip, so the channel is ignored. With y = 0 only the two depth
    // bits stay.
    CV_AMVIBRHY = y == 0 ? static_cast<uint8_t>(CV_AMVIBRHY & 0xC0)
                         : static_cast<uint8_t>(CV_AMVIBRHY | 0x20);
    WRITE_SB(0xBD, CV_AMVIBRHY);
}

void SbDriver::SPFX_PLAY_PERC(int, uint8_t y)
{
    // Only the five instruments exist, each played with the module's patch y + 1.
    if (y > 4 || y + 1 > numptch()) return;
    CV_LOADPERCPATCH(y);
    // The trigger bit goes off first, so a second strike of the same drum sounds again.
    WRITE_SB(0xBD, CV_AMVIBRHY);
    // The trigger bit is not kept in CV_AMVIBRHY, so the plain write before it clears the bit at
    // the next strike. In rhythm mode y = 2 writes 0xE0, then 0xE4.
    WRITE_SB(0xBD, static_cast<uint8_t>(CV_AMVIBRHY | (1u << y)));
}

}  // namespace drivers
