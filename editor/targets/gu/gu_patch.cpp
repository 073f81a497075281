/*
 * Moves a patch between three forms: the gu_patch held in memory, the 32-byte little-endian record
 * of an image, and the flat gu_edpatch that the panel edits. An edit runs through GU_UNPACK_PATCH,
 * GU_CLAMP_LOOP and GU_PACK_PATCH, and GU_PATCH_RECORD then writes the result out. The loop itself
 * is kept in the sample; the patch's glen and grep are worked out from it at each pack.
 */
#include "editor/targets/gu/gu_patch.h"

#include <algorithm>
#include <cstring>

#include "editor/samples/sample_store.h"

namespace targets {

namespace {

void put16(uint8_t* at, uint32_t v)
{
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* at, uint32_t v)
{
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
}
uint16_t get16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }
uint32_t get32(const uint8_t* at) { return get16(at) | static_cast<uint32_t>(get16(at + 2)) << 16; }

}  // namespace

std::array<uint8_t, GU_RECORD_BYTES> GU_PATCH_RECORD(const gu_patch& p, bool silent)
{
    std::array<uint8_t, GU_RECORD_BYTES> r{};
    put16(&r[0], p.loffs);
    put16(&r[2], p.hoffs);
    put16(&r[4], p.llen);
    put16(&r[6], p.hlen);
    put16(&r[8], p.gstrt);
    put32(&r[10], silent ? 0 : p.glen);
    put32(&r[14], silent ? 0 : p.grep);
    r[18] = p.vol;
    r[19] = silent ? static_cast<uint8_t>(p.flags & ~(GU_BIT_LOOP | GU_BIT_BIDI)) : p.flags;
    std::copy(p.kludge.begin(), p.kludge.end(), r.begin() + 20);
    return r;
}

void GU_SET_RECORD(gu_patch& p, std::span<const uint8_t> rec)
{
    // rec must hold at least 32 bytes: the reads run up to byte 31.
    const uint8_t* r = rec.data();
    p.loffs = get16(r);
    p.hoffs = get16(r + 2);
    p.llen = get16(r + 4);
    p.hlen = get16(r + 6);
    p.gstrt = get16(r + 8);
    p.glen = get32(r + 10);
    p.grep = get32(r + 14);
    p.vol = r[18];
    p.flags = r[19];
    std::copy(r + 20, r + 32, p.kludge.begin());
}

uint32_t GU_SAMPLE_BYTES(const samples::sample* s)
{
    // Counted in bytes, so a len of 500 at 16 bits gives 1000.
    return s ? s->len * static_cast<uint32_t>(s->bits / 8) : 0;
}

void GU_UNPACK_PATCH(const gu_patch& p, gu_edpatch& e)
{
    e = gu_edpatch{};
    const size_t n = std::min(p.name.size(), GU_NAME_MAX);
    std::memcpy(e.name, p.name.data(), n);
    e.name[n] = 0;
    e.vol = p.vol;
    e.flags = p.flags;
    if (p.samp) {
        e.slen = GU_SAMPLE_BYTES(p.samp);
        e.srep = p.samp->rep;
        e.srlen = p.samp->rlen;
    }
}

void GU_PACK_PATCH(const gu_edpatch& e, gu_patch& p)
{
    p.name.assign(e.name, strnlen(e.name, GU_NAME_MAX));
    p.vol = static_cast<uint8_t>(std::clamp<int>(e.vol, 0, 255));
    p.flags = e.flags;
    uint32_t len = 0, rep = 0, rlen = 0;
    if (p.samp) {
        len = GU_SAMPLE_BYTES(p.samp);
        rep = std::min(e.srep, len);
        // rep is cut to len first, so len - rep cannot wrap below zero: with len 1000, a start of
        // 1200 and a length of 50 give rep 1000 and rlen 0.
        rlen = std::min(e.srlen, len - rep);
        p.samp->rep = rep;
        p.samp->rlen = rlen;
    }
    uint32_t end;
    if ((p.flags & GU_BIT_LOOP) && rlen != 0) {
        end = rep + rlen;
    } else {
        end = len;
        p.flags = static_cast<uint8_t>(p.flags & ~GU_BIT_LOOP);
    }
    p.glen = end << 9;
    p.set_length(len);
    p.grep = rep << 9;
}

void GU_CLAMP_LOOP(gu_edpatch& e, bool start_changed)
{
    if (start_changed) {
        e.srep = std::min(e.srep, e.slen);
        e.srlen = std::min(e.srlen, e.slen - e.srep);
    } else {
        // A length stepped below 0 wraps to 0xFFFFFFFF and is cut here: with slen 1000 it becomes
        // 1000, and the start drops to 0.
        e.srlen = std::min(e.srlen, e.slen);
        e.srep = std::min(e.srep, e.slen - e.srlen);
    }
}

}  // namespace targets
