/*
 * Packs the data of resident samples end to end in one byte pool and moves whole samples out to
 * swap files when a request does not fit. ALLOC_BUF and AVAIL_SAMPLE both get room from
 * alloc_slot, which evicts through SWAP_OUT_SAMPLE; that in turn uses REMOVE_SAMPLE, which closes
 * the gap. The slot table, SAMPLE_MEM_USED and NEXT_SLOT describe one state and have to change
 * together. A pointer into the pool may go stale at the next call that releases or makes a slot.
 * No slot is given until INIT_SAMPLES has made the pool.
 */
#include "editor/samples/sample_store.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "editor/ui/ui.h"

namespace samples {

namespace {
uint32_t bytes_per(const sample* s) { return s->bits == 16 ? 2 : 1; }
}  // namespace

sample::~sample()
{
    // The rest of a long list goes one record at a time, not recursively.
    std::unique_ptr<sample> n = std::move(next);
    while (n) n = std::move(n->next);
}

SampleStore::~SampleStore() { drop_all(); }

std::unique_ptr<uint8_t[]> SampleStore::ALLOCATE(size_t bytes)
{
    // A request for zero bytes still gets one, so null can only mean that memory ran out; the
    // parentheses zero the block.
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[bytes ? bytes : 1]());
}

void SampleStore::tell(const char* text)
{
    if (ui)
        ui->DIALOGUE(text);
    else
        std::fprintf(stderr, "%s\n", text);  // a store used without a screen
}

// ---- start-up and shut-down ----

int16_t SampleStore::INIT_SAMPLES()
{
    // Set ahead of the DISABLE_SAMPLES test, so the size can be read even when no pool is made.
    SAMPLE_POOL = POOL_SIZE;
    if (DISABLE_SAMPLES) return 1;
    if (SAMPLE_MEM) return 1;  // already made: its samples stay
    pool_ = ALLOCATE(SAMPLE_POOL);
    if (!pool_) {
        tell(TXT_NO_POOL);
        return 0;
    }
    SAMPLE_MEM = pool_.get();
    SAMPLE_MEM_USED = 0;
    NEXT_SLOT = 0;
    slots_.clear();
    return 1;
}

void SampleStore::KILL_SAMPLES()
{
    if (DISABLE_SAMPLES) return;
    drop_all();
}

void SampleStore::drop_all()
{
    // The swap files go first: their names are stored in the records, which the next line frees.
    for (sample* s = SMP_ROOT.get(); s; s = s->next.get()) drop_swap_file(s);
    SMP_ROOT.reset();
    SMP_LAST = nullptr;
    SWAP_DIR.remove_all();
    slots_.clear();
    pool_.reset();
    SAMPLE_MEM = nullptr;
    SAMPLE_MEM_USED = 0;
    NEXT_SLOT = 0;
}

// ---- samples and slots ----

sample* SampleStore::NEW_SAMPLE(const char* name, sample_type t, int16_t bits)
{
    // Both refusals come before the record is linked, so a null return leaves the list as it was.
    if (bits != 8 && bits != 16) return nullptr;
    std::unique_ptr<FileStream> f;
    if (name) {
        f = FileStream::open_read(name);
        if (!f) return nullptr;
    }
    auto rec = std::make_unique<sample>();
    if (name) rec->name = name;
    rec->t = t;
    rec->bits = bits;
    sample* s = rec.get();
    if (SMP_LAST)
        SMP_LAST->next = std::move(rec);
    else
        SMP_ROOT = std::move(rec);
    SMP_LAST = s;
    if (f) DETERMINE_LENGTH(*f, s);
    return s;
}

void SampleStore::KILL_SAMPLE(sample* s)
{
    if (!s) return;
    // link is the owning pointer itself, SMP_ROOT or a predecessor's next, so the first record
    // needs no special case.
    std::unique_ptr<sample>* link = &SMP_ROOT;
    while (*link && link->get() != s) link = &(*link)->next;
    if (!*link) return;  // not one of ours
    std::unique_ptr<sample> rec = std::move(*link);
    *link = std::move(rec->next);
    SMP_LAST = nullptr;
    for (sample* p = SMP_ROOT.get(); p; p = p->next.get()) SMP_LAST = p;
    // rec keeps s alive to the end of the function, though it is already off the list.
    if (s->slot != -1) REMOVE_SAMPLE(s);
    drop_swap_file(s);
}

void SampleStore::drop_swap_file(sample* s)
{
    if (!s->swapname) return;
    SwapFolder::remove(*s->swapname);
    s->swapname.reset();
}

// Keeps the pointers in step with the pool: the companion follows the PCM, but a converted
// sample's own buf stays on its BRR data.
void SampleStore::set_pool_data(sample* s, uint8_t* p)
{
    if (s->raw) s->raw->buf = p;
    if (!s->brr_data) s->buf = p;
}

// The old data are given up before room is sought, so after a 0 the sample has neither old nor new
// data. The sample's own len is left as it was.
int16_t SampleStore::ALLOC_BUF(sample* s, uint32_t len)
{
    if (!s) return 0;
    // New data replace whatever s had, in the pool or in a swap file.
    if (s->slot != -1) REMOVE_SAMPLE(s);
    drop_swap_file(s);
    // The companion describes the PCM in the slot, so it must not claim more than is there.
    if (s->raw) s->raw->len = len;
    // Widened before multiplying: 0x80000000 frames of 16 bits are 4294967296 bytes, which would
    // wrap to 0 in 32 bits.
    return alloc_slot(s, static_cast<uint64_t>(len) * bytes_per(s));
}

int16_t SampleStore::alloc_slot(sample* s, uint64_t need)
{
    if (!SAMPLE_MEM) return 0;
    if (SAMPLE_MEM_USED > SAMPLE_POOL) tell(TXT_FISH);
    // An impossible size is refused before the loop, so no sample is swapped out in vain. The
    // INT16_MAX test keeps NEXT_SLOT++ from overflowing.
    if (need > SAMPLE_POOL || NEXT_SLOT == INT16_MAX) return 0;
    // Signed, so an overfull pool counts as negative room. With 1000 bytes filled by 300, 300 and
    // 400, a need of 500 swaps out the first two: room goes 0, 300, 600.
    while (static_cast<int64_t>(SAMPLE_POOL) - SAMPLE_MEM_USED < static_cast<int64_t>(need)) {
        if (!SWAPPING) return 0;
        sample* victim = nullptr;
        for (sample* p = SMP_ROOT.get(); p && !victim; p = p->next.get())
            if (p != s && p->slot != -1 && !p->swapname) victim = p;
        // A swap file that cannot be written leaves its sample resident: it would be chosen
        // again and again, so give up.
        if (!victim || !SWAP_OUT_SAMPLE(victim)) return 0;
    }
    s->pool_offs = SAMPLE_MEM_USED;
    s->slot = NEXT_SLOT++;
    s->pool_bytes = static_cast<uint32_t>(need);
    slots_.push_back({s, s->pool_bytes});
    set_pool_data(s, SAMPLE_MEM + s->pool_offs);
    SAMPLE_MEM_USED += s->pool_bytes;
    return 1;
}

void SampleStore::REMOVE_SAMPLE(sample* s)
{
    if (!s || s->slot < 0 || s->slot >= NEXT_SLOT || slots_[s->slot].owner != s) return;
    const size_t k = static_cast<size_t>(s->slot);
    const uint32_t size = slots_[k].size;
    const uint32_t from = s->pool_offs + size;
    // The slots above move down over the gap (the areas may overlap).
    if (from < SAMPLE_MEM_USED)
        std::memmove(SAMPLE_MEM + s->pool_offs, SAMPLE_MEM + from, SAMPLE_MEM_USED - from);
    // Removing the first of slots sized 300, 300 and 400 takes the others from offsets 300 and 600
    // to 0 and 300, and from slots 1 and 2 to 0 and 1.
    for (size_t j = k + 1; j < slots_.size(); ++j) {
        sample* f = slots_[j].owner;
        f->pool_offs -= size;
        --f->slot;
        set_pool_data(f, SAMPLE_MEM + f->pool_offs);
    }
    slots_.erase(slots_.begin() + static_cast<ptrdiff_t>(k));
    SAMPLE_MEM_USED -= size;
    --NEXT_SLOT;
    // pool_bytes is kept: for a swapped-out sample it is the size AVAIL_SAMPLE reads back.
    s->slot = -1;
    set_pool_data(s, nullptr);
}

bool SampleStore::SWAP_OUT_SAMPLE(sample* s)
{
    if (!s || s->slot == -1) return false;
    std::string name;
    const int fd = SWAP_DIR.create(name);
    if (fd < 0) {
        tell(TXT_SWAP_OPEN);
        return false;
    }
    FileStream f(fd);
    const uint32_t size = slots_[static_cast<size_t>(s->slot)].size;
    bool ok = FARFWRITE(SAMPLE_MEM + s->pool_offs, 1, size, f) == size;
    // close stands first so that it runs after a short write too, and a failed close also counts
    // as a failed write.
    ok = f.close() && ok;
    if (!ok) {
        SwapFolder::remove(name);
        tell(TXT_SWAP_WRITE);
        return false;
    }
    s->swapname = name;
    REMOVE_SAMPLE(s);
    return true;
}

int16_t SampleStore::AVAIL_SAMPLE(sample* s)
{
    if (!s) return 0;
    if (s->slot != -1) return 1;
    if (!s->swapname) return 0;  // its data were released, not swapped
    // Not ALLOC_BUF, which would delete the swap file before it had been read.
    if (!alloc_slot(s, s->pool_bytes)) {
        tell(TXT_UNSWAP);
        return 0;
    }
    std::unique_ptr<FileStream> f = FileStream::open_read(*s->swapname);
    const uint32_t size = s->pool_bytes;
    if (!f || FARFREAD(SAMPLE_MEM + s->pool_offs, 1, size, *f) != size) {
        // The swap file stays, so that nothing more is lost than this attempt.
        REMOVE_SAMPLE(s);
        tell(TXT_UNSWAP);
        return 0;
    }
    f.reset();
    drop_swap_file(s);
    return 1;
}

// ---- data ----

int16_t SampleStore::GETSBUF(const sample* s, uint32_t i)
{
    if (s->t == brr) {
        tell(TXT_GETSBUF_BRR);
        return 0;
    }
    if (!s->buf || i >= s->len) return 0;
    if (s->bits == 16) {
        const uint8_t* p = s->buf + 2 * static_cast<size_t>(i);
        return static_cast<int16_t>(p[0] | p[1] << 8);
    }
    return static_cast<int8_t>(s->buf[i]);
}

void SampleStore::PUTSBUF(sample* s, uint32_t i, int16_t v)
{
    if (s->t == brr) {
        tell(TXT_PUTSBUF_BRR);
        return;
    }
    if (!s->buf || i >= s->len) return;
    const auto u = static_cast<uint16_t>(v);
    if (s->bits == 16) {
        uint8_t* p = s->buf + 2 * static_cast<size_t>(i);
        p[0] = static_cast<uint8_t>(u);
        p[1] = static_cast<uint8_t>(u >> 8);
    } else {
        s->buf[i] = static_cast<uint8_t>(u);
    }
}

void SampleStore::MAKE_SIGNED(sample* s)
{
    if (!s || s->t == brr || !s->buf) return;
    if (s->bits == 16) {
        for (uint32_t i = 0; i < s->len; ++i) {
            uint8_t* p = s->buf + 2 * static_cast<size_t>(i);
            // Modulo 65536: 0x0000 becomes 0x8000 (-32768) and 0xFFFF becomes 0x7FFF (32767).
            const auto w = static_cast<uint16_t>((p[0] | p[1] << 8) - 0x8000);
            p[0] = static_cast<uint8_t>(w);
            p[1] = static_cast<uint8_t>(w >> 8);
        }
    } else {
        for (uint32_t i = 0; i < s->len; ++i) s->buf[i] = static_cast<uint8_t>(s->buf[i] + 0x80);
    }
    if (s->t == raw_unsigned) s->t = raw_signed;
}

void SampleStore::MAKERAW(sample* s)
{
    // A sample has one companion: made again, it would copy the BRR data of a converted one.
    if (!s || s->raw) return;
    auto r = std::make_unique<sample>();
    r->t = s->t;
    // Shared, not copied or owned: set_pool_data moves both pointers when the slot moves.
    r->buf = s->buf;
    r->len = s->len;
    r->rlen = s->rlen;
    r->rep = s->rep;
    r->bits = s->bits;
    s->raw = std::move(r);
}

smped_returns SampleStore::SAMPLE_EDITOR(sample*) { return static_cast<smped_returns>(0); }

// ---- block transfers ----

uint32_t SampleStore::FARFREAD(void* buf, size_t size, size_t n, Stream& fin)
{
    if (size == 0 || n == 0) return 0;
    if (!FFBUF) FFBUF = ALLOCATE(FFBUF_SIZE);
    if (!FFBUF) return 0;
    auto* out = static_cast<uint8_t*>(buf);
    const uint64_t total = static_cast<uint64_t>(size) * n;
    uint64_t done = 0;
    bool full = true;
    // 10000 bytes go as 4096, 4096 and, below, 1808; a short read ends the transfer at once.
    while (full && total - done >= FFBUF_SIZE) {
        const size_t got = fin.read(FFBUF.get(), FFBUF_SIZE);
        std::memcpy(out + done, FFBUF.get(), got);
        done += got;
        full = got == FFBUF_SIZE;
    }
    if (full && total > done) {
        const size_t r = static_cast<size_t>(total - done);
        const size_t got = fin.read(FFBUF.get(), r);
        std::memcpy(out + done, FFBUF.get(), got);
        done += got;
    }
    // Whole items only: 7 bytes read for 2-byte items count as 3, though all 7 are in buf.
    return static_cast<uint32_t>(done / size);
}

uint32_t SampleStore::FARFWRITE(const void* buf, size_t size, size_t n, Stream& fout)
{
    if (size == 0 || n == 0) return 0;
    if (!FFBUF) FFBUF = ALLOCATE(FFBUF_SIZE);
    if (!FFBUF) return 0;
    const auto* in = static_cast<const uint8_t*>(buf);
    const uint64_t total = static_cast<uint64_t>(size) * n;
    uint64_t done = 0;
    while (done < total) {
        const size_t k = static_cast<size_t>(std::min<uint64_t>(FFBUF_SIZE, total - done));
        std::memcpy(FFBUF.get(), in + done, k);
        const size_t put = fout.write(FFBUF.get(), k);
        done += put;
        if (put != k) break;
    }
    return static_cast<uint32_t>(done / size);
}

}  // namespace samples
