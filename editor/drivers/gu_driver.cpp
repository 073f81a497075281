/*
 * Plays pattern rows on a GF1 sound card through its I/O ports and copies samples into the card's
 * memory by DMA. GU_SETUP probes and resets the card and hooks its interrupt; after that
 * IRQ_HANDLER runs the sequencer on timer ticks, chains the pieces of an upload and quiets voices
 * that report an end. row_channel turns one slot into register writes and tick_channel carries its
 * effect on between rows. Voice registers belong to the voice selected last, so select_voice comes
 * before any voice operation. Code outside the handler holds InterruptsOff while it works on the
 * card, but must wait for uploads and the timer with interrupts on, since the handler is what ends
 * them.
 */
#include "editor/drivers/gu_driver.h"

#include <algorithm>
#include <stdexcept>

#include "editor/drivers/ultrasnd.h"

namespace drivers {

// Indexed by note number. Twelve entries on, the value is about doubled: entry 36 is 453 and entry
// 48 is 906.
const std::array<uint16_t, gu_notes> FREQ_TAB = {
    56,  60,  63,  67,  71,  75,   80,   85,   90,   95,   101,  107,  113,  120,  127,
    135, 143, 151, 160, 170, 180,  190,  202,  214,  226,  240,  254,  269,  285,  302,
    320, 339, 360, 381, 404, 428,  453,  480,  508,  538,  570,  604,  640,  678,  720,
    762, 808, 856, 906, 960, 1016, 1076, 1140, 1208, 1280, 1356, 1440, 1524, 1616, 1712};

// Rises with the index, steeply at the low end: 1 gives 0x7000, 128 gives 0xEFE0 and 255 gives
// 0xFFF0.
const std::array<uint16_t, 256> VOL_TAB = {
    0x0000, 0x7000, 0x8800, 0x9400, 0x9C00, 0xA200, 0xA600, 0xAA00, 0xAE00, 0xB100, 0xB300, 0xB500,
    0xB700, 0xB900, 0xBB00, 0xBD00, 0xBF00, 0xC080, 0xC180, 0xC280, 0xC380, 0xC480, 0xC580, 0xC680,
    0xC780, 0xC880, 0xC980, 0xCA80, 0xCB80, 0xCC80, 0xCD80, 0xCE80, 0xCF80, 0xD040, 0xD0C0, 0xD140,
    0xD1C0, 0xD240, 0xD2C0, 0xD340, 0xD3C0, 0xD440, 0xD4C0, 0xD540, 0xD5C0, 0xD640, 0xD6C0, 0xD740,
    0xD7C0, 0xD840, 0xD8C0, 0xD940, 0xD9C0, 0xDA40, 0xDAC0, 0xDB40, 0xDBC0, 0xDC40, 0xDCC0, 0xDD40,
    0xDDC0, 0xDE40, 0xDEC0, 0xDF40, 0xDFC0, 0xE020, 0xE060, 0xE0A0, 0xE0E0, 0xE120, 0xE160, 0xE1A0,
    0xE1E0, 0xE220, 0xE260, 0xE2A0, 0xE2E0, 0xE320, 0xE360, 0xE3A0, 0xE3E0, 0xE420, 0xE460, 0xE4A0,
    0xE4E0, 0xE520, 0xE560, 0xE5A0, 0xE5E0, 0xE620, 0xE660, 0xE6A0, 0xE6E0, 0xE720, 0xE760, 0xE7A0,
    0xE7E0, 0xE820, 0xE860, 0xE8A0, 0xE8E0, 0xE920, 0xE960, 0xE9A0, 0xE9E0, 0xEA20, 0xEA60, 0xEAA0,
    0xEAE0, 0xEB20, 0xEB60, 0xEBA0, 0xEBE0, 0xEC20, 0xEC60, 0xECA0, 0xECE0, 0xED20, 0xED60, 0xEDA0,
    0xEDE0, 0xEE20, 0xEE60, 0xEEA0, 0xEEE0, 0xEF20, 0xEF60, 0xEFA0, 0xEFE0, 0xF010, 0xF030, 0xF050,
    0xF070, 0xF090, 0xF0B0, 0xF0D0, 0xF0F0, 0xF110, 0xF130, 0xF150, 0xF170, 0xF190, 0xF1B0, 0xF1D0,
    0xF1F0, 0xF210, 0xF230, 0xF250, 0xF270, 0xF290, 0xF2B0, 0xF2D0, 0xF2F0, 0xF310, 0xF330, 0xF350,
    0xF370, 0xF390, 0xF3B0, 0xF3D0, 0xF3F0, 0xF410, 0xF430, 0xF450, 0xF470, 0xF490, 0xF4B0, 0xF4D0,
    0xF4F0, 0xF510, 0xF530, 0xF550, 0xF570, 0xF590, 0xF5B0, 0xF5D0, 0xF5F0, 0xF610, 0xF630, 0xF650,
    0xF670, 0xF690, 0xF6B0, 0xF6D0, 0xF6F0, 0xF710, 0xF730, 0xF750, 0xF770, 0xF790, 0xF7B0, 0xF7D0,
    0xF7F0, 0xF810, 0xF830, 0xF850, 0xF870, 0xF890, 0xF8B0, 0xF8D0, 0xF8F0, 0xF910, 0xF930, 0xF950,
    0xF970, 0xF990, 0xF9B0, 0xF9D0, 0xF9F0, 0xFA10, 0xFA30, 0xFA50, 0xFA70, 0xFA90, 0xFAB0, 0xFAD0,
    0xFAF0, 0xFB10, 0xFB30, 0xFB50, 0xFB70, 0xFB90, 0xFBB0, 0xFBD0, 0xFBF0, 0xFC10, 0xFC30, 0xFC50,
    0xFC70, 0xFC90, 0xFCB0, 0xFCD0, 0xFCF0, 0xFD10, 0xFD30, 0xFD50, 0xFD70, 0xFD90, 0xFDB0, 0xFDD0,
    0xFDF0, 0xFE10, 0xFE30, 0xFE50, 0xFE70, 0xFEB0, 0xFED0, 0xFEF0, 0xFF10, 0xFF30, 0xFF50, 0xFF70,
    0xFF90, 0xFFB0, 0xFFD0, 0xFFF0};

// Register lists in the form write_list reads. This one turns off the card's DMA (0x41) and timer
// (0x45) controls before any voice is touched.
const uint8_t INIT_LIST_1[] = {0x41, 0, 0x45, 0, 0x49, 0, 0x0E, 0xCD, 0xFF};
// Sets the stop bits of the voice and of its volume ramp, so that INIT_LIST_3 changes a voice at
// rest.
const uint8_t INIT_LIST_2[] = {0x00, 3, 0x0D, 3, 0xFF};
// Shows both forms: 0x81, 0x00, 0x04 writes the word 0x0400 to register 1, while 0x06, 1 writes a
// byte to register 6. CV_STOP uses the list too.
const uint8_t INIT_LIST_3[] = {0x81, 0x00, 0x04, 0x82, 0,    0,    0x83, 0,    0,    0x84, 0,
                               0,    0x85, 0,    0,    0x06, 1,    0x07, 0x10, 0x08, 0xE0, 0x89,
                               0,    0,    0x8A, 0,    0,    0x8B, 0,    0,    0x0C, 0,    0xFF};

namespace {

// These numbers must agree with the positions in IFX_JMPS and UPD_JMPS, which are indexed by the
// same effect value.
constexpr uint8_t eff_arp = 0x0, eff_portto = 0x3, eff_vibrato = 0x4, eff_volramp = 0xA,
                  eff_break = 0xD, eff_volset = 0xC, eff_speed = 0xF;

// A register list built at run time (the ones that carry a voice's values).
class List {
public:
    // A byte entry takes 2 bytes and a word entry 3. A list must fit in 64 with its end mark; the
    // longest here, in CV_LOADPATCH, takes 34.
    void b(uint8_t reg, uint8_t v)
    {
        d_[n_++] = reg;
        d_[n_++] = v;
    }
    void w(uint8_t reg, uint16_t v)
    {
        d_[n_++] = static_cast<uint8_t>(reg | 0x80);
        d_[n_++] = static_cast<uint8_t>(v);
        d_[n_++] = static_cast<uint8_t>(v >> 8);
    }
    // A 20.9 card address into the register pair high_reg, high_reg + 1.
    void address(uint8_t high_reg, uint32_t a)
    {
        // The high register takes bits 16 to 28 and the low one bits 0 to 15. Card byte 0x40000 is
        // 0x8000000 with its 9 fraction bits, so the pair gets 0x0800 and 0.
        w(high_reg, static_cast<uint16_t>((a >> 16) & 0x1FFF));
        w(static_cast<uint8_t>(high_reg + 1), static_cast<uint16_t>(a));
    }
    // The pointer goes into this object, so the List must outlive its use. The end mark is not
    // counted in n_.
    const uint8_t* end()
    {
        d_[n_] = 0xFF;
        return d_.data();
    }

private:
    std::array<uint8_t, 64> d_{};
    size_t n_ = 0;
};

// Notes outside the table play its nearest end.
uint16_t note_freq(int note)
{
    return FREQ_TAB[static_cast<size_t>(std::clamp(note, 0, gu_notes - 1))];
}

// The standard 8237 ports of a DMA channel.
struct DmaPorts {
    uint16_t mask, mode, flipflop, address, count, page;
};
// Channels 4 to 7 sit on the second controller, whose ports are two apart: channel 5 has address
// 0xC4, count 0xC6 and page 0x8B, where channel 1 has 2, 3 and 0x83.
DmaPorts dma_ports(unsigned ch)
{
    static constexpr uint16_t pages[8] = {0x87, 0x83, 0x81, 0x82, 0x8F, 0x8B, 0x89, 0x8A};
    const unsigned c = ch & 3;
    if (ch >= 4)
        return {0xD4,
                0xD6,
                0xD8,
                static_cast<uint16_t>(0xC0 + 4 * c),
                static_cast<uint16_t>(0xC2 + 4 * c),
                pages[ch & 7]};
    return {
        0x0A,         0x0B, 0x0C, static_cast<uint16_t>(2 * c), static_cast<uint16_t>(2 * c + 1),
        pages[ch & 7]};
}

}  // namespace

// Called once when a row starts, after its patch and note are loaded. A handler works on the voice
// row_channel selected.
const GuDriver::Ifx GuDriver::IFX_JMPS[16] = {
    &GuDriver::IFX_ARP,      &GuDriver::IFX_NONE,     &GuDriver::IFX_NONE,
    &GuDriver::IFX_PORTTO,   &GuDriver::IFX_VIBRATO,  &GuDriver::IFX_NONE,
    &GuDriver::IFX_NONE,     &GuDriver::IFX_NONE,     &GuDriver::IFX_NONE,
    &GuDriver::IFX_NONE,     &GuDriver::IFX_VOLRAMP,  &GuDriver::IFX_PATJMP,
    &GuDriver::IFX_VOLSET,   &GuDriver::IFX_PATBREAK, &GuDriver::IFX_NONE,
    &GuDriver::IFX_SETSPEED,
};

// Called on the ticks between rows. Unused places must hold IFX_NONE itself, because tick_channel
// compares against it to skip the card altogether.
const GuDriver::Ifx GuDriver::UPD_JMPS[16] = {
    &GuDriver::UPD_ARP,     &GuDriver::UPD_PORTUP, &GuDriver::UPD_PORTDOWN, &GuDriver::UPD_PORTTO,
    &GuDriver::UPD_VIBRATO, &GuDriver::IFX_NONE,   &GuDriver::IFX_NONE,     &GuDriver::IFX_NONE,
    &GuDriver::IFX_NONE,    &GuDriver::IFX_NONE,   &GuDriver::IFX_NONE,     &GuDriver::IFX_NONE,
    &GuDriver::IFX_NONE,    &GuDriver::IFX_NONE,   &GuDriver::IFX_NONE,     &GuDriver::IFX_NONE,
};

GuDriver::GuDriver(host::Board& board, host::PhysicalMemory& memory)
    : board_(board), bus_(board.bus), ivt_(board.ivt), memory_(memory)
{}

GuDriver::~GuDriver()
{
    // Never leave a vector pointing at a driver that is gone, nor a transfer reading a source
    // that may go with it.
    host::InterruptsOff off(board_.irq);
    if (upload_running()) dma_abort();
    if (installed_) GRAVIS_SHUTDOWN();
}

// ---------------------------------------------------------------------------------------------
// Card access

// Straight to the devices on the card's ports (what outp and inp do, without their call): the
// handler makes hundreds of these a tick.
namespace {
// A write to a port without a device is dropped and a read gives 0xFF. That is how the probe in
// GU_SETUP fails when there is no card: 0xFF is not 0xAA.
inline void port_out8(host::PortBus& bus, uint16_t port, uint8_t v)
{
    if (host::PortDevice* d = bus.device_at(port)) d->write8(port, v);
}
inline uint8_t port_in8(host::PortBus& bus, uint16_t port)
{
    host::PortDevice* d = bus.device_at(port);
    return d ? d->read8(port) : 0xFF;
}
}  // namespace

void GuDriver::out8(uint16_t offset, uint8_t value)
{
    port_out8(bus_, static_cast<uint16_t>(GRAV_BASEPORT + offset), value);
}

uint8_t GuDriver::in8(uint16_t offset)
{
    return port_in8(bus_, static_cast<uint16_t>(GRAV_BASEPORT + offset));
}

void GuDriver::select_voice(uint8_t voice) { out8(0x102, voice); }

// Byte values go to the second port after the register select, word values to the first. Selecting
// and writing are two steps, so an interrupt between them could change the register.
void GuDriver::write8(uint8_t reg, uint8_t value)
{
    port_out8(bus_, GRAV_REGSEL, reg);
    port_out8(bus_, static_cast<uint16_t>(GRAV_REGSEL + 2), value);
}

void GuDriver::write16(uint8_t reg, uint16_t value)
{
    port_out8(bus_, GRAV_REGSEL, reg);
    const auto data = static_cast<uint16_t>(GRAV_REGSEL + 1);
    if (host::PortDevice* d = bus_.device_at(data)) d->write16(data, value);
}

// A register is read through its number with bit 7 set: 0x0D is read as 0x8D.
uint8_t GuDriver::read8(uint8_t reg)
{
    port_out8(bus_, GRAV_REGSEL, static_cast<uint8_t>(reg | 0x80));
    return port_in8(bus_, static_cast<uint16_t>(GRAV_REGSEL + 2));
}

uint16_t GuDriver::read16(uint8_t reg)
{
    port_out8(bus_, GRAV_REGSEL, static_cast<uint8_t>(reg | 0x80));
    const auto data = static_cast<uint16_t>(GRAV_REGSEL + 1);
    host::PortDevice* d = bus_.device_at(data);
    return d ? d->read16(data) : 0xFFFF;
}

// Bit 7 of a register byte marks a word value, low byte first. 0xFF ends the list only in a
// register's place, so a value may be 0xFF, but a word for register 0x7F cannot be written this
// way.
void GuDriver::write_list(const uint8_t* list)
{
    while (*list != 0xFF) {
        const uint8_t reg = *list++;
        if (reg & 0x80) {
            write16(static_cast<uint8_t>(reg & 0x7F),
                    static_cast<uint16_t>(list[0] | (list[1] << 8)));
            list += 2;
        } else {
            write8(reg, *list++);
        }
    }
}

void GuDriver::write_address(uint8_t high_reg, uint32_t a)
{
    write16(high_reg, static_cast<uint16_t>((a >> 16) & 0x1FFF));
    write16(static_cast<uint8_t>(high_reg + 1), static_cast<uint16_t>(a));
}

// The values read are dropped; the time the port reads take is the delay.
void GuDriver::GF1_DELAY()
{
    for (int i = 0; i < 8; ++i) in8(0x107);
}

// The card memory address is 20 bits, split into 16 low bits for register 0x43 and 4 high bits for
// 0x44: 0x40000 sends 0 and 4. Higher bits are cut off.
void GuDriver::GRAVIS_POKE(uint32_t address, uint8_t value)
{
    write16(0x43, static_cast<uint16_t>(address));
    write8(0x44, static_cast<uint8_t>((address >> 16) & 0x0F));
    out8(0x107, value);
}

uint8_t GuDriver::GRAVIS_PEEK(uint32_t address)
{
    write16(0x43, static_cast<uint16_t>(address));
    write8(0x44, static_cast<uint8_t>((address >> 16) & 0x0F));
    return in8(0x107);
}

// Reading is what acknowledges these interrupt sources, so the results are not needed.
void GuDriver::clear_pending()
{
    in8(0x006);
    read8(0x41);
    read8(0x49);
    read8(0x0F);
}

void GuDriver::set_frequency(uint16_t f) { write16(0x01, f); }
uint16_t GuDriver::frequency() { return read16(0x01); }

// ---------------------------------------------------------------------------------------------
// Set-up and removal

int GuDriver::GU_SETUP(std::string_view environment_block)
{
    auto value = find_env(environment_block, "ULTRASND=");
    if (!value) return 0;
    auto setting = parse_ultrasnd(*value);
    if (!setting) return 0;
    // A set-up again: the first one's timer and interrupt go first, so that the vector saved is
    // still the one found before the driver came.
    GU_STOP_TIMER();
    // The wait needs the handler to finish the upload, so interrupts go off only for the abort and
    // then again for the rest of the set-up.
    if (upload_running() && !wait_dma()) {
        host::InterruptsOff off(board_.irq);
        dma_abort();
    }
    host::InterruptsOff off(board_.irq);
    // Must run before the new settings are stored, since it masks the line still held in
    // GRAV_GF1IRQ.
    if (installed_) GRAVIS_SHUTDOWN();
    CV_PLAYING = 0;
    GRAV_BASEPORT = setting->base;
    GRAV_REGSEL = static_cast<uint16_t>(setting->base + 0x103);
    GRAV_DRAMDMA = setting->dma;
    GRAV_GF1IRQ = setting->irq;

    // Reset and probe.
    write8(0x4C, 0);
    GF1_DELAY();
    GF1_DELAY();
    write8(0x4C, 1);
    GF1_DELAY();
    GF1_DELAY();
    GRAVIS_POKE(0, 0xAA);
    // A different byte goes out before the first is read back, so an answer of 0xAA cannot be just
    // the last value written.
    GRAVIS_POKE(1, 0x55);
    if (GRAVIS_PEEK(0) != 0xAA) {
        GRAV_BASEPORT = 0;
        GRAV_REGSEL = 0;
        return 0;
    }
    GRAVIS_POKE(0, 0);
    GRAVIS_POKE(1, 0);

    write_list(INIT_LIST_1);
    clear_pending();
    for (int v = gu_voices - 1; v >= 0; --v) {
        select_voice(static_cast<uint8_t>(v));
        write_list(INIT_LIST_2);
        GF1_DELAY();
        write_list(INIT_LIST_3);
    }
    clear_pending();
    // Bits 1 and 2 switch on the output and the card's interrupts, which waits until the voices
    // are stopped and old sources are read away.
    write8(0x4C, 7);

    GRAVIS_SETUP_IRQS();
    GRAVIS_FIND_MEM();
    return 1;
}

void GuDriver::GRAVIS_SETUP_IRQS()
{
    const unsigned irq = GRAV_GF1IRQ;
    vector_ = static_cast<uint8_t>(irq < 8 ? irq + 8 : irq + 0x68);
    OLDIRQ = ivt_.get(vector_);
    ivt_.set(vector_, {&GuDriver::IRQ_HANDLER, this});
    installed_ = true;
    const uint16_t pic = irq < 8 ? 0x20 : 0xA0;
    const auto bit = static_cast<uint8_t>(1u << (irq & 7));
    bus_.outp(static_cast<uint16_t>(pic + 1), static_cast<uint8_t>(bus_.inp(pic + 1) & ~bit));
    bus_.outp(pic, static_cast<uint8_t>(0x60 + (irq & 7)));
    if (irq >= 8) {
        bus_.outp(0x21, static_cast<uint8_t>(bus_.inp(0x21) & ~4));
        bus_.outp(0x20, 0x62);
    }
    // Line in, line out on, microphone off, latches enabled.
    out8(0x000, 8);
}

// Undoes GRAVIS_SETUP_IRQS and relies on GRAV_GF1IRQ, vector_ and OLDIRQ being as that left them.
// Callers check installed_ first, so the old vector is put back once.
void GuDriver::GRAVIS_SHUTDOWN()
{
    const unsigned irq = GRAV_GF1IRQ;
    // IRQ 2 is the cascade: it stays unmasked for the second controller's lines.
    if (irq != 2) {
        const uint16_t pic = irq < 8 ? 0x21 : 0xA1;
        bus_.outp(pic, static_cast<uint8_t>(bus_.inp(pic) | (1u << (irq & 7))));
    }
    ivt_.set(vector_, OLDIRQ);
    installed_ = false;
}

// Counts 256 KB banks by writing a different byte to the start of each. On a card with one bank,
// the 0x85 meant for bank 1 lands on address 0; it reads back correctly, but address 0 no longer
// holds 0x42, so the count stops at 1.
void GuDriver::GRAVIS_FIND_MEM()
{
    uint16_t pattern = 0xDE42;
    unsigned banks = 0;
    for (; banks < 4; ++banks) {
        const uint32_t a = banks * 0x40000u;
        const auto test = static_cast<uint8_t>(pattern);
        GRAVIS_POKE(a, test);
        if (GRAVIS_PEEK(a) != test || GRAVIS_PEEK(0) != 0x42) break;
        // Rotating 0xDE42 left gives the test bytes 0x42, 0x85, 0x0B and 0x16, so no two banks
        // share one.
        pattern = static_cast<uint16_t>((pattern << 1) | (pattern >> 15));
    }
    // The test bytes go again: idle voices rest on address 0 and would hold its byte.
    for (unsigned b = banks; b-- > 0;) GRAVIS_POKE(b * 0x40000u, 0);
    // The probe found bank 0, so there is at least one.
    GRAV_MEMTOP = static_cast<uint16_t>(std::max(banks, 1u) * 16384 - 1);
    GU_MEMTOP = GRAV_MEMTOP;
}

void GuDriver::GU_SHUTDOWN()
{
    // The timer stops first, so that no later tick starts a voice again after CV_STOP has silenced
    // them.
    GU_STOP_TIMER();
    CV_STOP();
    if (upload_running() && !wait_dma()) {
        host::InterruptsOff off(board_.irq);
        dma_abort();
    }
    host::InterruptsOff off(board_.irq);
    if (installed_) GRAVIS_SHUTDOWN();
}

void GuDriver::GU_SET_MODE(uint8_t mode)
{
    // Modes above 2 are ignored and the old one stays.
    if (mode <= 2) GU_MODE = mode;
}

// ---------------------------------------------------------------------------------------------
// Timer and interrupt

void GuDriver::GU_SET_TIMER()
{
    if (!set_up()) return;
    host::InterruptsOff off(board_.irq);
    // A timer already running is left alone, so a second call does not disturb the tick.
    if (TIMER_CONT.load()) return;
    TIMER_CONT.store(1);
    TIMER_STOPPED.store(0);
    write8(0x46, 256 - 250);  // timer 1 counts 80 us steps: 250 of them, 20 ms
    write8(0x45, 4);
    out8(0x008, 4);
    out8(0x009, 1);
}

// Stops by agreement with the handler: with TIMER_CONT at 0, the next timer interrupt does not arm
// the timer again and sets TIMER_STOPPED. Call it with interrupts on, or the wait runs to its
// limit.
void GuDriver::GU_STOP_TIMER()
{
    if (!TIMER_CONT.load()) return;
    TIMER_CONT.store(0);
    for (uint64_t waited = 0; waited < stop_timer_wait_us; waited += 1000) {
        if (TIMER_STOPPED.load()) return;
        board_.wait_us(1000);
    }
    // No interrupt came (the line masked, the card not running): stop the timer here.
    host::InterruptsOff off(board_.irq);
    // Asked again with interrupts off, because the last tick may have come just after the final
    // poll.
    if (!TIMER_STOPPED.load()) {
        write8(0x45, 0);
        out8(0x008, 4);
        out8(0x009, 0);
        TIMER_STOPPED.store(1);
    }
}

void GuDriver::IRQ_HANDLER(void* ctx)
{
    auto* self = static_cast<GuDriver*>(ctx);
    const uint8_t status = self->in8(0x006);
    if (status & 0x80) {
        // Bit 6 tells that the DMA transfer reached its end; dma_continue then sends the next
        // piece or closes the upload.
        if (self->read8(0x41) & 0x40) self->dma_continue();
    }
    if (status & 0x04) {
        // Clearing the enable bit acknowledges the timer interrupt; setting it again lets the next
        // one through.
        self->write8(0x45, 0);
        if (self->TIMER_CONT.load())
            self->write8(0x45, 4);
        else
            self->TIMER_STOPPED.store(1);
        self->CV_MAIN();
    }
    // Voice interrupts, each kind answered once per voice; the card has 32 voices, so no more
    // than 32 sources can be pending.
    uint32_t ramps = 0, waves = 0;
    for (int n = 0; n < 32; ++n) {
        // The two top bits are active low: bit 6 clear means a ramp ended, bit 7 clear a wave,
        // both set that nothing is left. 0x83 is a ramp on voice 3, 0x43 a wave on it.
        const uint8_t src = self->read8(0x0F);
        if ((src & 0xC0) == 0xC0) break;
        const uint8_t voice = src & 0x1F;
        const uint32_t bit = 1u << voice;
        if (!(src & 0x40) && !(ramps & bit)) {
            ramps |= bit;
            self->select_voice(voice);
            self->write8(0x0D, 0);
        }
        if (!(src & 0x80) && !(waves & bit)) {
            waves |= bit;
            self->select_voice(voice);
            // Takes the rollover bit out of the ramp control, then stops the wave and turns its
            // interrupt off. Each register is written twice with a delay, the usual way with GF1
            // registers that the chip also updates by itself.
            const auto ramp = static_cast<uint8_t>(self->read8(0x0D) & ~4);
            self->write8(0x0D, ramp);
            self->GF1_DELAY();
            self->write8(0x0D, ramp);
            const auto control = static_cast<uint8_t>((self->read8(0x00) & ~0x20) | 3);
            self->write8(0x00, control);
            self->GF1_DELAY();
            self->write8(0x00, control);
        }
    }
    // Ended at the controllers after the card's sources are answered, the second controller before
    // the first.
    self->bus_.outp(0xA0, 0x20);
    self->bus_.outp(0x20, 0x20);
}

// ---------------------------------------------------------------------------------------------
// Uploads

bool GuDriver::wait_dma()
{
    for (uint64_t waited = 0; waited < dma_wait_us; waited += 1000) {
        if (!upload_running()) return true;
        board_.wait_us(1000);
    }
    return !upload_running();
}

// False means the upload was given up, so the sample in card memory may be incomplete.
bool GuDriver::GU_WAIT_SAMPLE()
{
    if (wait_dma()) return true;
    host::InterruptsOff off(board_.irq);
    dma_abort();
    return false;
}

// Starts a copy into card memory at the given 16-byte unit and returns the unit really used, which
// may be higher. Nothing is returned when there is no card, no source, no room or no mapping. The
// transfer is still running on return, so the source must stay in place until it ends.
std::optional<uint16_t> GuDriver::GU_SEND_SAMPLE(const void* source, uint32_t length, uint16_t unit)
{
    if (!set_up() || source == nullptr) return std::nullopt;
    if (upload_running() && !wait_dma()) {
        host::InterruptsOff off(board_.irq);
        dma_abort();
    }
    const uint32_t n = length / 16 + (length % 16 != 0);  // a partial unit takes a whole one
    uint32_t u = unit;
    // The card starts a word channel's data at a 32-byte boundary.
    if (wide()) u = (u + 1) & ~1u;
    // A sample that would cross a 256 KB bank (16384 units) moves to the next one. 10 units at
    // 16380 would end at 16389, so they go to 16384 instead.
    if (n > 0 && (u >> 14) != ((u + n - 1) >> 14)) u = (u + 0x4000) & ~0x3FFFu;
    if (n > 0 && u + n - 1 > GRAV_MEMTOP) return std::nullopt;
    if (u > GRAV_MEMTOP) return std::nullopt;
    // An empty sample starts no transfer, since SET_PCDMA cannot program a count of zero, and
    // leaves GRAV_SAMPTOP alone.
    if (n == 0) return static_cast<uint16_t>(u);

    host::InterruptsOff off(board_.irq);
    try {
        dma_source_ = memory_.map(source, length);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    mapped_ = true;
    DMA_ADDRESS = dma_source_;
    // Counted in what the channel moves, words or bytes, which is the unit SET_PCDMA works in.
    DMA_SIZE = wide() ? (length + 1) / 2 : length;
    DMA_FLAGS.store(2);
    // The controller has to be ready before the write to 0x41 lets the card ask for data.
    SET_PCDMA();
    // On a word channel the address is halved within its bank while the two bank bits stay: unit
    // 0x4022 becomes 0x4011.
    write16(0x42, wide() ? static_cast<uint16_t>(((u >> 1) & 0x1FFF) | (u & 0xC000))
                         : static_cast<uint16_t>(u));
    // The first unit after this sample.
    GRAV_SAMPTOP = u + n;
    dma_control_ = static_cast<uint8_t>(0x21 | SAMPLE_TYPE | (wide() ? 4 : 0));
    write8(0x41, dma_control_);
    return static_cast<uint16_t>(u);
}

// Programs the next piece of the transfer: from DMA_ADDRESS to the end of its DMA page (64 KB;
// 128 KB of words on channels 5-7) or of the transfer.
void GuDriver::SET_PCDMA()
{
    const DmaPorts p = dma_ports(GRAV_DRAMDMA);
    const unsigned c = GRAV_DRAMDMA & 3;
    const uint32_t address = wide() ? (DMA_ADDRESS >> 1) & 0xFFFF : DMA_ADDRESS & 0xFFFF;
    const uint32_t room = 0x10000 - address;
    const uint32_t piece = std::min(DMA_SIZE, room);
    const uint32_t count = piece - 1;
    // The channel stays masked while its registers change. Each write to the flip-flop port makes
    // the next byte count as the low one.
    bus_.outp(p.mask, static_cast<uint8_t>(4 | c));
    bus_.outp(p.mode, static_cast<uint8_t>(0x08 + c));
    bus_.outp(p.flipflop, 0);
    bus_.outp(p.address, static_cast<uint8_t>(address));
    bus_.outp(p.address, static_cast<uint8_t>(address >> 8));
    bus_.outp(p.page, static_cast<uint8_t>(DMA_ADDRESS >> 16));
    bus_.outp(p.flipflop, 0);
    bus_.outp(p.count, static_cast<uint8_t>(count));
    bus_.outp(p.count, static_cast<uint8_t>(count >> 8));
    bus_.outp(p.mask, static_cast<uint8_t>(c));
    // The address moves in bytes, so a piece counted in words advances it by twice its size.
    DMA_ADDRESS += piece * (wide() ? 2 : 1);
    DMA_SIZE -= piece;
    DMA_BLKS = static_cast<uint8_t>((DMA_SIZE + 0xFFFF) / 0x10000);
}

void GuDriver::dma_continue()
{
    // A transfer end arriving after an abort finds nothing running and is ignored.
    if (!upload_running()) return;
    if (DMA_SIZE == 0) {
        dma_finish();
        return;
    }
    SET_PCDMA();
    // The card's address has moved on with the data: arming again continues there.
    write8(0x41, dma_control_);
}

void GuDriver::dma_finish()
{
    // The source is unmapped before DMA_FLAGS drops to 0, so a caller polling the flag does not
    // see the end too early. mapped_ keeps a second call from unmapping twice.
    if (mapped_) memory_.unmap(dma_source_);
    mapped_ = false;
    DMA_BLKS = 0;
    DMA_FLAGS.store(0);
}

// Callers hold InterruptsOff, so the handler cannot start another piece in the middle. The channel
// is masked before the card's own DMA is turned off.
void GuDriver::dma_abort()
{
    if (set_up()) {
        const DmaPorts p = dma_ports(GRAV_DRAMDMA);
        bus_.outp(p.mask, static_cast<uint8_t>(4 | (GRAV_DRAMDMA & 3)));
        write8(0x41, 0);
    }
    DMA_SIZE = 0;
    dma_finish();
}

// ---------------------------------------------------------------------------------------------
// Play control

void GuDriver::GU_INIT(const Segment& image, uint16_t start)
{
    // Keeps a timer tick from running CV_MAIN while the song is only partly set up.
    host::InterruptsOff off(board_.irq);
    CV_INIT(image, start);
}

void GuDriver::GU_STOP() { CV_STOP(); }

void GuDriver::CV_STOP()
{
    host::InterruptsOff off(board_.irq);
    // Cleared even without a card, so the play state ends either way.
    CV_PLAYING = 0;
    if (!set_up()) return;
    for (int v = gu_voices - 1; v >= 0; --v) {
        select_voice(static_cast<uint8_t>(v));
        write_list(INIT_LIST_3);
        CV_KEYOFF(voice_of(v));
    }
}

// ---------------------------------------------------------------------------------------------
// Voice operations

void GuDriver::CV_LOADPATCH(int col, uint8_t patch, uint8_t effect, uint8_t data)
{
    if (col < 4) {
        INST_INIT[col] = patch;
        // 0xFF stands for no volume given in the row.
        INST_VOL[col] = effect == eff_volset ? data : 0xFF;
        if (col == 3) TS_FREQ_3N = HH_FOLLOWS_TONE(patch) ? 1 : 0;
    }
    const Segment& seg = *CV_MODSEG;
    const auto rec = static_cast<uint16_t>(ptch() + 32 * (patch - 1));
    auto r16 = [&](int off) { return rd16(seg, static_cast<uint16_t>(rec + off)); };
    auto r32 = [&](int off) { return r16(off) | (static_cast<uint32_t>(r16(off + 2)) << 16); };
    // The record counts the start in 16-byte units. Shifting by 13 is times 16 and 9 fraction
    // bits: unit 3 is byte 48, or 24576. Length and loop offset are added as they are, so they
    // already carry the fraction.
    const uint32_t start = static_cast<uint32_t>(r16(8)) << 13;
    const uint32_t end = start + r32(10);
    const uint32_t loop = start + r32(14);
    const uint8_t vol = rd8(seg, static_cast<uint16_t>(rec + 18));
    const uint8_t flags = rd8(seg, static_cast<uint16_t>(rec + 19));
    List l;
    l.b(0x0D, 3);
    l.address(0x0A, start);
    l.address(0x02, loop);
    l.address(0x04, end);
    l.b(0x06, 0);
    l.b(0x07, 0x10);
    l.b(0x08, 0xE0);
    // A volume set in the same row takes the place of the patch's own.
    l.w(0x09, CV_GETVOL(effect == eff_volset ? data : vol));
    l.b(0x0C, 7);
    l.b(0x00, static_cast<uint8_t>(flags | 3));
    write_list(l.end());
}

// Clears both stop bits of the selected voice; the column is not used, here or in CV_KEYOFF.
void GuDriver::CV_KEYON(int) { write8(0x00, static_cast<uint8_t>(read8(0x00) & ~3)); }

void GuDriver::CV_KEYOFF(int)
{
    write8(0x00, static_cast<uint8_t>(read8(0x00) | 2));
    static const uint8_t release[] = {0x0D, 3, 0x06, 0x64, 0x08, 0, 0x0D, 0x40, 0xFF};
    write_list(release);
}

// With a slide to a note the new pitch becomes just the target and the voice keeps sounding at its
// old one. Otherwise it is set at once and kept in CV_RESET, from which an arpeggio or vibrato
// takes its base.
void GuDriver::CV_LOADFREQ(int col, uint8_t note, uint8_t effect)
{
    const uint16_t f = note_freq(note);
    if (effect == eff_portto) {
        CHAN_INFO[col].port_target = f;
        return;
    }
    set_frequency(f);
    CV_RESET = f;
}

void GuDriver::CV_RESETFREQ(int col)
{
    set_frequency(CHAN_INFO[col].base_freq);
    CV_RESET = CHAN_INFO[col].base_freq;
}

void GuDriver::CV_STOPVOLRAMP(int) { write8(0x0D, 3); }

// ---------------------------------------------------------------------------------------------
// A row on one voice

void GuDriver::row_channel(int col, Slot s)
{
    select_voice(static_cast<uint8_t>(voice_of(col)));
    SampleChannel& c = CHAN_INFO[col];
    c.effect = s.fx;
    c.data = s.data;
    row_note_ = s.note != 0;

    if (c.effect != eff_volramp && c.ramp_active) {
        c.ramp_active = 0;
        CV_STOPVOLRAMP(col);
    }
    if (c.effect != eff_vibrato && c.vib_active) {
        c.vib_active = 0;
        CV_RESETFREQ(col);
    }
    if (c.data == 0 && c.arp_active) {
        c.arp_active = 0;
        CV_RESETFREQ(col);
    }

    // Patch numbers the image does not hold are ignored.
    const bool patch = s.inst != 0 && s.inst <= numptch();
    // A slide to a note keeps the sample that is sounding, so its patch is not loaded.
    if (patch && c.effect != eff_portto) {
        CV_KEYOFF(col);
        CV_LOADPATCH(col, s.inst, c.effect, c.data);
    }

    if (s.note != 0) {
        c.note = s.note;
        CV_LOADFREQ(col, s.note, c.effect);
    } else {
        // Without a note, an effect starting here takes the pitch now sounding as its base.
        CV_RESET = frequency();
    }

    (this->*IFX_JMPS[c.effect & 0x0F])(col);

    if (s.note != 0 || patch) {
        CV_KEYON(col);
        // The row's volume, or 0xFF when it sets none. Relaxed order is enough for a value that
        // vouches for no other data.
        EQUI[voice_of(col)].store(c.effect == eff_volset ? c.data : 0xFF,
                                  std::memory_order_relaxed);
    }
}

// A silenced channel still obeys break and speed, because these steer the whole song.
void GuDriver::disabled_row(int, Slot s)
{
    if (s.fx == eff_break) Sequencer::IFX_PATBREAK();
    if (s.fx == eff_speed) Sequencer::IFX_SETSPEED(s.data);
}

void GuDriver::tick_channel(int col)
{
    const SampleChannel& c = CHAN_INFO[col];
    const Ifx handler = UPD_JMPS[c.effect & 0x0F];
    if (handler == &GuDriver::IFX_NONE) return;
    if ((c.effect & 0x0F) == eff_arp && c.data == 0) return;  // no arpeggio: nothing to write
    select_voice(static_cast<uint8_t>(voice_of(col)));
    (this->*handler)(col);
}

void GuDriver::after_tick()
{
    CV_GAMEBOY();
    CV_TALISAND();
}

// ---------------------------------------------------------------------------------------------
// Effects

void GuDriver::IFX_ARP(int col)
{
    SampleChannel& c = CHAN_INFO[col];
    // The base is taken when the arpeggio begins and kept while it runs, so CV_RESETFREQ can
    // return to it.
    if (c.data != 0 && !c.arp_active) {
        c.base_freq = CV_RESET;
        c.arp_step = 0;
        c.arp_active = 1;
    }
}

// Goes round the note, the note plus the high half of the data, and the note plus the low half.
// Note 24 with data 0x47 plays notes 24, 28 and 31, or 226, 285 and 339.
void GuDriver::UPD_ARP(int col)
{
    SampleChannel& c = CHAN_INFO[col];
    if (c.data == 0) return;
    int note = c.note;
    if (c.arp_step == 1)
        note += c.data >> 4;
    else if (c.arp_step == 2)
        note += c.data & 0x0F;
    const uint16_t f = note_freq(note);
    set_frequency(f);
    CV_RESET = f;
    c.arp_step = c.arp_step >= 2 ? 0 : static_cast<uint8_t>(c.arp_step + 1);
}

// Both slides stop at the ends of the 16-bit range rather than wrap round to the other end.
void GuDriver::UPD_PORTUP(int col)
{
    set_frequency(static_cast<uint16_t>(std::min(0xFFFF, frequency() + CHAN_INFO[col].data)));
}

void GuDriver::UPD_PORTDOWN(int col)
{
    set_frequency(static_cast<uint16_t>(std::max(0, frequency() - CHAN_INFO[col].data)));
}

// The direction is fixed here for the whole row; UPD_PORTTO follows it without comparing again.
void GuDriver::IFX_PORTTO(int col)
{
    SampleChannel& c = CHAN_INFO[col];
    c.port_dir = frequency() < c.port_target ? 1 : 0;
}

// Lands exactly on the target: from 400 to 428 with data 20, the first tick sets 420, and the
// second, at 440, is past it and sets 428.
void GuDriver::UPD_PORTTO(int col)
{
    SampleChannel& c = CHAN_INFO[col];
    const int now = frequency();
    if (c.port_dir & 1) {
        const int f = now + c.data;
        if (f < c.port_target) {
            set_frequency(static_cast<uint16_t>(f));
            return;
        }
    } else {
        const int f = now - c.data;
        if (f >= c.port_target) {
            set_frequency(static_cast<uint16_t>(f));
            return;
        }
    }
    set_frequency(c.port_target);
    // Clearing the data too: effect 0 with data left over would start an arpeggio.
    c.effect = 0;
    c.data = 0;
}

void GuDriver::IFX_VIBRATO(int col)
{
    SampleChannel& c = CHAN_INFO[col];
    uint8_t param = c.data;
    if (!c.vib_active) {
        // Data 0 takes up the last vibrato's values again; if one is still running, it goes on
        // undisturbed.
        if (param == 0) param = c.vib_param;
    } else {
        if (param == 0) return;
        // Back to the base pitch first, or the bent one would become the new centre.
        CV_RESETFREQ(col);
    }
    c.vib_param = param;
    c.base_freq = CV_RESET;
    c.vib_active = 1;
    // The first swing lasts half as long, as it starts from the centre. 0x84 goes down 4 ticks by
    // 4, then up 8 and down 8, staying within 16 of the base.
    c.vib_count = static_cast<uint8_t>(param >> 5);
    c.vib_phase = 0;  // down first
}

void GuDriver::UPD_VIBRATO(int col)
{
    SampleChannel& c = CHAN_INFO[col];
    const int step = c.vib_param & 0x0F;
    const int f = frequency() + ((c.vib_phase & 1) ? step : -step);
    set_frequency(static_cast<uint16_t>(std::clamp(f, 0, 0xFFFF)));
    if (--c.vib_count == 0) {
        c.vib_count = static_cast<uint8_t>(c.vib_param >> 4);
        c.vib_phase ^= 1;
    }
}

// The card runs this ramp by itself from the current volume downward, so UPD_JMPS has no handler
// for it. Data 5 gives the rate byte (5 * 4) | 0xC0, or 0xD4. A high half other than 0 starts no
// ramp. row_channel stops it when the effect changes.
void GuDriver::IFX_VOLRAMP(int col)
{
    SampleChannel& c = CHAN_INFO[col];
    c.ramp_active = 1;
    if (c.data >> 4) return;
    const uint16_t volume = read16(0x09);
    List l;
    l.b(0x0D, 3);
    l.b(0x06, static_cast<uint8_t>(((c.data & 0x0F) * 4) | 0xC0));
    l.b(0x07, 0);
    l.b(0x08, static_cast<uint8_t>(volume >> 8));
    l.w(0x09, volume);
    l.b(0x0D, 0x40);
    write_list(l.end());
}

void GuDriver::IFX_VOLSET(int col)
{
    // Acts on rows without a note; where a patch is loaded, CV_LOADPATCH has already used this
    // volume.
    if (row_note_) return;
    write16(0x09, CV_GETVOL(CHAN_INFO[col].data));
}

}  // namespace drivers
