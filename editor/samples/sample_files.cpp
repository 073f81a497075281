// Sample files: raw data (the whole file) and IFF 8SVX, and the choice of type by name or menu.
//
// 8SVX, as read here (numbers big-endian): "FORM", size, "8SVX", then chunks of an identifier,
// a size and the data, padded to an even length. "VHDR" comes first: the one-shot and repeat
// lengths in samples (4 bytes each), samples per cycle (4), rate (2), octave count (1),
// compression (1, only 0 is read), volume (4). "CHAN" (4 bytes) is 2 or 4 for one channel, 6 for
// two. "BODY" holds the sample bytes.
#include <algorithm>
#include <cstring>
#include <string>

#include "editor/samples/sample_store.h"
#include "editor/ui/ui.h"

namespace samples {

namespace {

uint32_t bytes_per(const sample* s) { return s->bits == 16 ? 2 : 1; }

bool get_long(Stream& fin, uint32_t& v)
{
    uint8_t b[4];
    if (fin.read(b, 4) != 4) return false;
    v = static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
        static_cast<uint32_t>(b[2]) << 8 | b[3];
    return true;
}

// Skips n bytes of the file; false when that would pass its end.
bool skip(FileStream& fin, uint64_t n)
{
    const uint64_t to = fin.tell() + n;
    return to <= fin.size() && fin.seek(to);
}

}  // namespace

int16_t SampleStore::SEARCH_FILE(Stream& fin, const char* txt)
{
    const size_t want = std::strlen(txt);
    if (want == 0) return 1;
    size_t matched = 0;
    uint8_t c;
    while (fin.read(&c, 1) == 1) {
        if (c == static_cast<uint8_t>(txt[matched])) {
            if (++matched == want) return 1;
        } else {
            // The character that broke the match may begin the next one ("88SVX").
            matched = c == static_cast<uint8_t>(txt[0]) ? 1 : 0;
            if (matched == want) return 1;
        }
    }
    return 0;
}

uint32_t SampleStore::GETLONG(Stream& fin)
{
    uint32_t v = 0;
    return get_long(fin, v) ? v : 0;
}

void SampleStore::DETERMINE_LENGTH(FileStream& fin, sample* s)
{
    s->len = s->rep = s->rlen = s->body = 0;
    if (s->t != iff) {
        s->len = static_cast<uint32_t>(std::min<uint64_t>(fin.size() / bytes_per(s), UINT32_MAX));
        return;
    }
    if (!SEARCH_FILE(fin, "8SVXVHDR")) {
        tell(TXT_NOT_IFF);
        return;
    }
    uint32_t vsize = 0, oneshot = 0, repeat = 0, cycle = 0;
    uint8_t rate_oct_comp[4];
    if (!get_long(fin, vsize) || vsize < 16 || !get_long(fin, oneshot) || !get_long(fin, repeat) ||
        !get_long(fin, cycle) || fin.read(rate_oct_comp, 4) != 4 ||
        !skip(fin, vsize - 16 + (vsize & 1))) {
        tell(TXT_NOT_IFF);
        return;
    }
    if (rate_oct_comp[3] != 0) {
        tell(TXT_IFF_COMPRESSED);
        return;
    }
    // The chunks after the voice header, up to the sample data: an identifier is looked for
    // only where a chunk begins, so no text inside another chunk is taken for one.
    for (;;) {
        char id[4];
        uint32_t size = 0;
        if (fin.read(id, 4) != 4 || !get_long(fin, size)) return;  // no data: length 0
        if (std::memcmp(id, "BODY", 4) == 0) {
            if (size > fin.size() - fin.tell()) {
                tell(TXT_IFF_SHORT);
                return;
            }
            s->len = size / bytes_per(s);
            s->body = static_cast<uint32_t>(fin.tell());
            s->rep = oneshot;
            s->rlen = repeat;
            return;
        }
        uint64_t rest = static_cast<uint64_t>(size) + (size & 1);
        if (std::memcmp(id, "CHAN", 4) == 0 && size >= 4) {
            uint32_t chan = 0;
            if (!get_long(fin, chan)) return;
            if (chan == 6) {
                tell(TXT_IFF_STEREO);
                return;
            }
            rest -= 4;
        }
        if (!skip(fin, rest)) return;
    }
}

int16_t SampleStore::OPENSAMP(sample* s)
{
    if (!s || !s->name) return 0;
    s->fin = FileStream::open_read(*s->name);
    if (!s->fin) return 0;
    if (s->t == iff && !s->fin->seek(s->body)) {
        s->fin.reset();
        return 0;
    }
    return 1;
}

int16_t SampleStore::READSAMP(sample* s, uint32_t len)
{
    if (!s || !s->fin || s->slot == -1) return 0;
    const uint64_t bytes = static_cast<uint64_t>(len) * bytes_per(s);
    if (bytes == 0 || bytes > s->pool_bytes) return 0;
    uint8_t* into = SAMPLE_MEM + s->pool_offs;
    if (FARFREAD(into, 1, bytes, *s->fin) != bytes) return 0;
    if (s->t == iff) s->t = raw_signed;
    return 1;
}

void SampleStore::CLOSESAMP(sample* s)
{
    if (s) s->fin.reset();
}

bool SampleStore::WRITESAMP(sample* s, Stream& fout)
{
    if (!s) return false;
    // Data in the pool may be swapped out.
    if (!s->brr_data && s->slot == -1 && !AVAIL_SAMPLE(s)) return false;
    if (!s->buf) return s->len == 0;
    const uint64_t bytes = s->t == brr ? s->len : static_cast<uint64_t>(s->len) * bytes_per(s);
    return FARFWRITE(s->buf, 1, bytes, fout) == bytes;
}

int16_t SampleStore::DETERMINE_SAMPLE_TYPE(const char* fname)
{
    if (!fname) return -1;
    std::string base = fname;
    const size_t slash = base.find_last_of('/');
    if (slash != std::string::npos) base.erase(0, slash + 1);
    const size_t dot = base.find('.');
    if (dot != std::string::npos) {
        const std::string ext = base.substr(dot + 1);
        for (int i = 0; i < 4; ++i)
            if (ext == S_TYPES[i]) return STYPS[i];
    }
    if (!ui) return -1;
    ui::menu_ptr m = ui::NEW_MENU(TXT_LOAD_AS, STYPE_MENU_SX, STYPE_MENU_SY);
    for (int i = 0; i < 4; ++i) ui::ADD_MENU_ITEM(*m, S_TYPES[i], i + 1);  // 0 is Escape
    ui::chunk_ptr under =
        ui->SCR_STORE(STYPE_MENU_X, STYPE_MENU_Y, STYPE_MENU_SX + 1, STYPE_MENU_SY + 1);
    ui->DISPLAY_MENU(*m, STYPE_MENU_X, STYPE_MENU_Y);
    const int16_t code = ui->SELECT_MENU(*m);
    ui->SCR_RESTORE(std::move(under));
    return code >= 1 && code <= 4 ? STYPS[code - 1] : -1;
}

}  // namespace samples
