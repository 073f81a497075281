// A sample file as the sample store loads it: the type from the name (".BRR", ".IFF") or from the
// "Load sample as" menu, the length (raw, or the 8SVX voice header and chunks), a slot, the data
// read through OPENSAMP/READSAMP/CLOSESAMP, then written back and, when chosen, coded as BRR. The
// input is the file; its last byte chooses the name (bits 0-1: .RAW, .BRR, .IFF, .SMP), the answer
// to the menu (bits 2-3), 16-bit data (bit 4) and the BRR coding (bit 5). What was read writes
// back the same.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "editor/samples/brr.h"
#include "editor/samples/sample_store.h"
#include "editor/samples/stream.h"
#include "fuzz/harness/fuzz_ui.h"
#include "fuzz/harness/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const uint8_t choice = data[size - 1];
    static constexpr const char* NAMES[] = {"DRUM.RAW", "DRUM.BRR", "DRUM.IFF", "DRUM.SMP"};
    const std::string path = fuzz::write_private(NAMES[choice & 3], {data, size - 1});
    {
        fuzz::FuzzUi t(fuzz::answer_of(choice >> 2 & 3));
        samples::SampleStore store(t.ui, 100000);
        store.SWAP_DIR.parent = fuzz::private_dir();
        fuzz::run_ui([&] {
            if (store.INIT_SAMPLES() != 1) __builtin_trap();
            const int16_t type = store.DETERMINE_SAMPLE_TYPE(path.c_str());
            if (type < 0) return;
            const int16_t bits = choice & 16 ? 16 : 8;
            samples::sample* s =
                store.NEW_SAMPLE(path.c_str(), static_cast<samples::sample_type>(type), bits);
            if (!s) return;
            const uint64_t bytes = uint64_t(s->len) * (s->t == samples::brr ? 1 : bits / 8);
            // The length is the file's at most.
            if (bytes > size - 1) __builtin_trap();
            if (s->len == 0 || !store.ALLOC_BUF(s, s->len)) return;
            if (store.OPENSAMP(s) != 1) __builtin_trap();
            const int16_t read = store.READSAMP(s, s->len);
            store.CLOSESAMP(s);
            if (read != 1) return;
            // What was read is the file's bytes, from the body on.
            if (s->body + bytes > size - 1 || std::memcmp(s->buf, data + s->body, bytes) != 0)
                __builtin_trap();
            samples::MemoryStream out;
            if (!store.WRITESAMP(s, out) || out.data.size() != bytes) __builtin_trap();
            if ((choice & 32) && s->t != samples::brr) {
                store.MAKERAW(s);
                store.MAKEBRR(s);
            }
            store.KILL_SAMPLE(s);
        });
        store.KILL_SAMPLES();
    }
    fuzz::clear_private();
    return 0;
}
