// The sample store: one list of sample records, one pool of far memory in which the data of the
// resident samples lie packed one after another in numbered slots, swapping to temporary files
// when the pool is full, reading of sample files (raw 8-bit data and IFF 8SVX), element access,
// and the buffered block transfers of memory to and from files that the targets' module files
// use. The BRR codec of the Super NES works on its samples (MAKEBRR, MOVE_LOOP; brr.cpp).
//
// All of it is one object, `SampleStore`; the program makes one and the targets reach it as
// `d().samples`. A test makes its own, with a smaller pool if it likes.
//
// The pool keeps a table of its slots, each with its owner and size, so that compacting and
// swapping never depend on what a sample's `len` says at the time. A sample converted to BRR
// keeps its PCM in its slot (reached through `raw`), while its own `buf` and `len` describe the
// BRR data outside the pool: it is compacted and swapped by its PCM, and its BRR data are never
// swapped. Whoever reads a sample's data (sending, saving, re-encoding) calls AVAIL_SAMPLE first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/samples/stream.h"
#include "editor/samples/swap_dir.h"

namespace ui {
class Ui;
}

namespace samples {

enum sample_type : int16_t { raw_signed = 0, raw_unsigned = 1, brr = 2, iff = 4 };

// What SAMPLE_EDITOR reports.
enum smped_returns : int16_t { smped_smp_changed = 1 };

inline constexpr uint32_t SAMPLE_POOL_SIZE = 200000;
inline constexpr size_t FFBUF_SIZE = 4096;

inline constexpr char TXT_NO_POOL[] = "The sample module was unable\nto allocate enough\nmemory";
inline constexpr char TXT_SWAP_OPEN[] = "Couldn't open sample swap file";
inline constexpr char TXT_SWAP_WRITE[] = "Couldn't write sample swap file";
inline constexpr char TXT_UNSWAP[] = "ERRM.. Couldn't un-swap sample...\nsorry!";
inline constexpr char TXT_NOT_IFF[] = "File is not an IFF sample";
inline constexpr char TXT_IFF_COMPRESSED[] = "Compressed IFF samples can't be loaded";
inline constexpr char TXT_IFF_STEREO[] = "Stereo IFF samples can't be loaded";
inline constexpr char TXT_IFF_SHORT[] = "The IFF sample data are cut short";
inline constexpr char TXT_FISH[] = "Fish";
inline constexpr char TXT_GETSBUF_BRR[] = "Arghh..... Attempt made to getsbuf BRR!";
inline constexpr char TXT_PUTSBUF_BRR[] = "Arghh..... Attempt made to putsbuf BRR!";
inline constexpr char TXT_REPEAT_TOO_LONG[] = "Oops - Repeat longer than sample!";

// The loadable types: their names and the sample_type of each.
inline constexpr char S_TYPES[4][15] = {"Raw signed", "Raw unsigned", "BRR", "IFF"};
inline constexpr int16_t STYPS[4] = {raw_signed, raw_unsigned, brr, iff};
// The "Load sample as" menu: where it stands and its size (the saved area is one more each way).
inline constexpr char TXT_LOAD_AS[] = "Load sample as";
inline constexpr int STYPE_MENU_X = 25, STYPE_MENU_Y = 10, STYPE_MENU_SX = 30, STYPE_MENU_SY = 5;

struct sample {
    sample() = default;
    ~sample();
    sample(const sample&) = delete;
    sample& operator=(const sample&) = delete;

    std::optional<std::string> name;      // the sample file's path; none for one made in memory
    std::optional<std::string> swapname;  // the swap file holding the data while swapped out
    uint8_t* buf = nullptr;               // the data: in the pool while resident, or the BRR data
    sample_type t = raw_signed;
    uint32_t len = 0;   // frames (for brr, bytes)
    uint32_t body = 0;  // iff: where the data start in the file
    uint32_t rep = 0;   // loop start (frames; for brr, bytes)
    uint32_t rlen = 0;  // loop length, same unit; 0: no loop
    uint32_t pool_offs = 0;
    int16_t bits = 8;
    int16_t slot = -1;                // position in the pool from 0; -1 while not resident
    std::unique_ptr<FileStream> fin;  // the open sample file between OPENSAMP and CLOSESAMP
    std::unique_ptr<sample> raw;      // the PCM companion made by MAKERAW
    std::unique_ptr<sample> next;

    // Bytes of the sample's pool data: its slot's size while resident, and the size of its swap
    // file while swapped out.
    uint32_t pool_bytes = 0;
    // The BRR data made by MAKEBRR, outside the pool; buf points here when there are some.
    std::unique_ptr<uint8_t[]> brr_data;
};

class SampleStore {
public:
    // A store whose messages go to the UI that the dispatch gives it (USE_UI).
    SampleStore() = default;
    explicit SampleStore(ui::Ui& ui, uint32_t pool_size = SAMPLE_POOL_SIZE)
        : ui(&ui), POOL_SIZE(pool_size)
    {}
    virtual ~SampleStore();
    SampleStore(const SampleStore&) = delete;
    SampleStore& operator=(const SampleStore&) = delete;

    // Where messages and the type menu are shown.
    ui::Ui* ui = nullptr;
    void USE_UI(ui::Ui& u) { ui = &u; }

    // The size INIT_SAMPLES gives the pool: 200000, smaller in tests.
    uint32_t POOL_SIZE = SAMPLE_POOL_SIZE;

    std::unique_ptr<sample> SMP_ROOT;  // the list; new records are appended at SMP_LAST
    sample* SMP_LAST = nullptr;
    uint8_t* SAMPLE_MEM = nullptr;  // the pool
    uint32_t SAMPLE_POOL = 0;       // pool size in bytes, set by INIT_SAMPLES
    uint32_t SAMPLE_MEM_USED = 0;
    int16_t NEXT_SLOT = 0;             // slots in use, which is the next free slot number
    int16_t SWAPPING = 1;              // 1: make room by swapping samples out; 0: fail instead
    int16_t DISABLE_SAMPLES = 0;       // 1: this target uses no samples; the pool is never made
    std::unique_ptr<uint8_t[]> FFBUF;  // FARFREAD's and FARFWRITE's buffer, made on first use
    // 1: MAKEBRR searches the four filters for each block instead of coding every block with
    // filter 0 (the first block and the loop's first block keep filter 0); a loop that moves is
    // then coded again from the PCM.
    int16_t BRR_FILTER_SEARCH = 0;
    // The private folder of the swap files.
    SwapFolder SWAP_DIR;

    // ---- start-up and shut-down ----
    // 1 when the pool is ready (or samples are switched off); 0 when it could not be allocated,
    // which has been shown, and the editor then does not start.
    virtual int16_t INIT_SAMPLES();
    // Drops every sample with its swap file, frees the pool and removes the swap folder.
    virtual void KILL_SAMPLES();

    // ---- samples and slots ----
    // A new record at the end of the list, for the file name (opened to find its length) or
    // for data made in memory (name null). Null when the file cannot be opened as a regular
    // file, or bits is neither 8 nor 16.
    sample* NEW_SAMPLE(const char* name, sample_type t, int16_t bits);
    // Takes s out of the list and frees it with its slot, swap file, BRR data and companion.
    void KILL_SAMPLE(sample* s);
    // A slot of len x bits/8 bytes for s (replacing any data it had), swapping other samples out
    // while the pool is full: 1 on success, 0 when there is no room.
    int16_t ALLOC_BUF(sample* s, uint32_t len);
    // Makes a swapped-out sample resident again: 1 when its data are in the pool.
    int16_t AVAIL_SAMPLE(sample* s);
    // Releases s's slot and closes the gap; s is then not resident and has no pool data.
    void REMOVE_SAMPLE(sample* s);
    // Writes s's pool data to a new swap file and releases its slot. False when the file could
    // not be made or written (shown); s then stays resident.
    bool SWAP_OUT_SAMPLE(sample* s);
    // The slot table: owner and size of each slot in slot order.
    struct slot_rec {
        sample* owner;
        uint32_t size;
    };
    const std::vector<slot_rec>& SLOTS() const { return slots_; }

    // ---- sample files ----
    // Opens s's file into fin, at the data for iff: 1, or 0 when it cannot be opened.
    int16_t OPENSAMP(sample* s);
    // Reads len x bits/8 bytes from fin into s's slot: 1 when every byte was read, else 0. An
    // iff sample becomes raw_signed once its data are in.
    int16_t READSAMP(sample* s, uint32_t len);
    void CLOSESAMP(sample* s);
    // Writes s's data (len bytes for brr, else len x bits/8) to fout: true when all went out.
    bool WRITESAMP(sample* s, Stream& fout);
    // The type from the file name's extension ("BRR", "IFF"), else from the "Load sample as"
    // menu; -1 when the menu is escaped.
    int16_t DETERMINE_SAMPLE_TYPE(const char* fname);
    // Sets len, rep, rlen (and body for iff) from the open file.
    void DETERMINE_LENGTH(FileStream& fin, sample* s);
    // Reads on until txt has been read: 1, or 0 at the end of the file.
    static int16_t SEARCH_FILE(Stream& fin, const char* txt);
    // Four bytes, big-endian; 0 at the end of the file.
    static uint32_t GETLONG(Stream& fin);

    // ---- data ----
    static uint8_t* WHERE_BUF(const sample* s) { return s->buf; }
    static uint8_t* FAR_INDEX(uint8_t* p, uint32_t idx) { return p + idx; }
    // Element i: a byte as -128..127, or a 16-bit word (low byte first).
    int16_t GETSBUF(const sample* s, uint32_t i);
    void PUTSBUF(sample* s, uint32_t i, int16_t v);
    // Unsigned data to signed in place; the sample is then raw_signed.
    void MAKE_SIGNED(sample* s);
    // The raw companion: a copy of t, buf, len, rep, rlen and bits, sharing s's data.
    void MAKERAW(sample* s);
    // The sample editor's entry: it edits nothing and reports no change.
    smped_returns SAMPLE_EDITOR(sample* smp);

    // ---- BRR (brr.cpp) ----
    // Converts s to BRR from its raw companion's PCM.
    void MAKEBRR(sample* s);
    // Moves the loop of a brr sample to the byte offsets rep and rlen (whole blocks).
    void MOVE_LOOP(sample* s, uint32_t rep, uint32_t rlen);

    // ---- block transfers through FFBUF ----
    // size x n bytes between memory and a stream in pieces of at most 4096 bytes: the number of
    // whole items really transferred.
    uint32_t FARFREAD(void* buf, size_t size, size_t n, Stream& fin);
    uint32_t FARFWRITE(const void* buf, size_t size, size_t n, Stream& fout);

protected:
    // Every allocation of the store (the pool, BRR data, FFBUF): null when memory runs out.
    virtual std::unique_ptr<uint8_t[]> ALLOCATE(size_t bytes);
    // Shows a message and waits for a key.
    void tell(const char* text);

private:
    int16_t alloc_slot(sample* s, uint64_t need);
    void set_pool_data(sample* s, uint8_t* p);
    void drop_swap_file(sample* s);
    void drop_all();

    std::unique_ptr<uint8_t[]> pool_;
    std::vector<slot_rec> slots_;
};

}  // namespace samples
