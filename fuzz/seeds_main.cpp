// fuzz_seeds FOLDER: writes the seed files of the fuzz targets into FOLDER/TARGET/, made by the
// real writers as the tests make them (module and patch saves, the packed patterns, convert's
// writers, KIVOpcm's data files). The shared test data is read in place by the fuzz runs
// themselves; nothing here is copied into the tree.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "convert/bytes.h"
#include "convert/cli.h"
#include "convert/eps_fields.h"
#include "editor/core/config.h"
#include "editor/core/crunch.h"
#include "editor/core/mod_import.h"
#include "editor/core/module_files.h"
#include "editor/host/ports/irq.h"
#include "editor/host/snes/link.h"
#include "editor/targets/cv/cv_module.h"
#include "editor/targets/cv/cv_patch.h"
#include "editor/targets/cv/cv_testing.h"
#include "editor/targets/gb/gb_target.h"
#include "editor/targets/gu/gu_target.h"
#include "editor/targets/sb/sb_patch.h"
#include "editor/targets/sn/sn_bank.h"
#include "editor/targets/sn/sn_target.h"
#include "editor/targets/ts/ts_target.h"
#include "editor/ui/filereq.h"
#include "fuzz/harness/editor_rig.h"
#include "fuzz/harness/harness.h"
#include "kivopcm/kivopcm.h"

namespace {

namespace fs = std::filesystem;
using Vec = std::vector<uint8_t>;

// Set once by main before any seed function runs; put() joins the target and file name to it, so
// nothing may be put earlier.
fs::path root;

// Makes the target's folder on demand and truncates what is there, so a second run refreshes the
// seeds. Two seeds of one target under the same name would leave only the later one.
void put(const std::string& target, const std::string& name, const Vec& data)
{
    fs::create_directories(root / target);
    std::ofstream f(root / target / name, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// Copies by iterators and not as a C string, so NULs inside s reach the file; the environment
// block and the lit() command lines depend on that.
void put(const std::string& target, const std::string& name, const std::string& s)
{
    put(target, name, Vec(s.begin(), s.end()));
}

// Reads the file as raw bytes. A file that cannot be opened gives an empty Vec and not an error,
// so callers that care check the save first.
Vec slurp(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return Vec(std::istreambuf_iterator<char>(f), {});
}

// Joins the parts in order. A braced number such as {2} becomes a Vec holding that one byte, not a
// Vec of two zeros, which is how the seeds get their leading and trailing option bytes.
Vec cat(std::initializer_list<Vec> parts)
{
    Vec out;
    for (const Vec& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A literal passed here first becomes a std::string, which ends at its first NUL; words parted by
// NULs must go through lit() instead.
Vec text(const std::string& s) { return Vec(s.begin(), s.end()); }

// A literal with the NULs inside it.
template <size_t N>
std::string lit(const char (&s)[N])
{
    // N counts the terminator the language adds, so N - 1 keeps the inner NULs and drops that last
    // one.
    return std::string(s, N - 1);
}

// A pattern with notes, instruments and effects scattered over it.
void fill(core::pattern& p, int seed)
{
    for (int line = 0; line < core::LINES_IN_PATTERN; line += 3)
        for (int c = 0; c < p.channels; c += 2)
            p.at(line, c) = {static_cast<uint8_t>((line + seed) % 8 + 1),
                             static_cast<uint8_t>(line % 60 + 13), static_cast<uint8_t>(c % 16),
                             static_cast<uint8_t>(line * 4 + seed)};
}

// Each block builds its own rig or buffers, so the blocks can be reordered. What they share is the
// private folder: the module blocks reuse the names SONG.MOD and SONG.INF there, and read both
// back before clearing it.
void editor_seeds()
{
    {
        // The writer takes a path and not a buffer, so the file is made in the private folder and
        // read back as the seed.
        ui::RememberedPaths paths;
        paths.NEW_PATH("sb_mod_path", "/home/user/music");
        paths.NEW_PATH("ptn_path", "patterns");
        const std::string f = fuzz::private_dir() + "/trako.cfg";
        core::WRITE_CONFIG(paths, f);
        put("config", "trako.cfg", slurp(f));
    }
    for (int channels : {4, 6, 9}) {
        core::pattern p(channels);
        fill(p, channels);
        // The packer writes into a buffer made large enough for this width, and the seed is then
        // cut to r.size, the bytes it really used.
        Vec out(core::CRUNCH_ROOM(channels));
        core::CrunchResult r = core::CRUNCH_PATTERN(out, p, true);
        out.resize(r.size);
        // The first byte carries the width less one, so 4, 6 and 9 channels start with 3, 5 and 8.
        // The pattern_file seeds are built the same way.
        put("crunch", "w" + std::to_string(channels), cat({{uint8_t(channels - 1)}, out}));
        Vec file = core::PATTERN_FILE(p, core::mt_sblast);
        put("pattern_file", "w" + std::to_string(channels) + ".PTN",
            cat({{uint8_t(channels - 1)}, file}));
        // Only the four-channel pattern goes through the Gameboy packer, and its seed has no width
        // byte in front.
        if (channels == 4) {
            Vec g(core::GBOY_MAX_SIZE);
            r = core::CRUNCH_GBOY_PATTERN(g, p, true);
            g.resize(r.size);
            put("crunch_gboy", "w4", g);
        }
    }
    {
        targets::cv_patch p;
        p.name = "Brass";
        for (int i = 0; i < 4; ++i) p.totlev[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 9);
        p.fbalg = 0x2B;
        put("cv_patch", "brass.pat", targets::CV_PATCH_FILE(p));
        targets::sb_patch s;
        s.name = "Organ";
        for (size_t i = 0; i < s.regs.size(); ++i) s.regs[i] = static_cast<uint8_t>(i * 17);
        put("sb_patch", "organ.pat", targets::SB_PATCH_FILE(s));
        // The signature takes 4 bytes and resize fills the other 48 with 0x21, which gives the
        // full 52 bytes of an SBI file.
        Vec sbi = text("SBI\x1A");
        sbi.resize(52, 0x21);
        put("sb_patch", "organ.sbi", sbi);
    }
    // Modules saved by the targets themselves, with their .INF files.
    for (core::mod_type type : {core::mt_corvalane, core::mt_sblast}) {
        fuzz::EditorRig rig(type);
        for (int n = 0; n < 3; ++n) {
            // The rig already has pattern 0, so it is looked up and only the next two are
            // appended. The three then answer to the numbers 0, 1 and 2 that the play list uses.
            core::pattern* p = n == 0 ? rig.pm.FIND_PATTERN(0) : rig.pm.APPEND_NEW_PATTERN();
            fill(*p, n);
        }
        // Pattern 1 stands twice, so the list is longer than the number of patterns and a reader
        // cannot take one for the other.
        rig.pm.SET_PATTLIST(std::vector<int16_t>{0, 1, 2, 1});
        const std::string f = fuzz::private_dir() + "/SONG.MOD";
        bool ok;
        if (type == core::mt_corvalane) {
            // The patches must exist before they are named, hence the resize; the second one keeps
            // its default name.
            rig.cv->CV_PATCHES.resize(2);
            rig.cv->CV_PATCHES[0].name = "Bass";
            ok = rig.cv->CV_SAVE_MODULE(f);
        } else {
            rig.sb->SB_PATCHES.resize(2);
            rig.sb->SB_PATCHES[0].name = "Bass";
            rig.sb->SB_PATCHES[1].regs = {0x01, 0x21, 0x3F, 0x00, 0xF0, 0xF0, 0x00, 0x0F};
            ok = rig.sb->SB_SAVE_MODULE(f);
        }
        if (!ok) {
            std::cerr << "fuzz_seeds: a module did not save\n";
            continue;
        }
        // Both files are read while they still exist, since clear_private() ends the pass.
        const Vec mod = slurp(f), inf = slurp(fuzz::private_dir() + "/SONG.INF");
        const std::string tag = type == core::mt_corvalane ? "cv" : "sb";
        // The layout is the module, the marker =INF=, the .INF file, and the type as one last
        // byte. The _noinf seed leaves out the marker as well as the file, so the reader also
        // meets a module that comes alone.
        put("module_load", tag + ".mod", cat({mod, text("=INF="), inf, {uint8_t(type)}}));
        put("module_load", tag + "_noinf.mod", cat({mod, {uint8_t(type)}}));
        if (type == core::mt_corvalane) {
            // Drops the first eight bytes of the saved file, so mod must hold at least that many.
            // This target gets no type byte at the end, unlike module_load.
            const Vec body(mod.begin() + 8, mod.end());
            put("cv_module", "body.mod", cat({body, text("=INF="), inf}));
            put("module_load", "cv_headerless.mod", cat({body, {12}}));  // Down, Enter
            put("convcvsb", "song.mod", mod);
        } else {
            put("sb_module", "song.mod", cat({mod, text("=INF="), inf}));
            put("render_module", "song.mod", mod);
            put("sb_replay", "song.mod", mod);
        }
        // Empties the folder so that the next type cannot pick up this one's SONG.INF.
        fuzz::clear_private();
    }
    // The Super NES, UltraSound, Gameboy and Talisand modules as their targets save them (the
    // hand-held ones also in the Gameboy packed form).
    static constexpr const char* TAGS[] = {"cv", "sn", "gu", "sb", "gb", "ts"};
    for (core::mod_type type : {core::mt_snes, core::mt_gravis, core::mt_gboy, core::mt_tals}) {
        fuzz::EditorRig rig(type);
        // All four targets are registered whichever type the rig has; the code below never names
        // one but goes through rig.d.TARGET().
        rig.d.ADD_TARGET(std::make_unique<targets::SnTarget>(rig.pc.snes_link()));
        rig.d.ADD_TARGET(std::make_unique<targets::GuTarget>(rig.pc));
        rig.d.ADD_TARGET(std::make_unique<targets::GbTarget>(&rig.pc));
        rig.d.ADD_TARGET(std::make_unique<targets::TsTarget>(&rig.pc));
        for (int n = 0; n < 3; ++n) {
            core::pattern* p = n == 0 ? rig.pm.FIND_PATTERN(0) : rig.pm.APPEND_NEW_PATTERN();
            fill(*p, n);
        }
        rig.pm.SET_PATTLIST(std::vector<int16_t>{0, 1, 2, 1});
        // The Super NES and UltraSound modules carry a looped sample, taken in as a Protracker
        // sample is (256 bytes, the loop from 64 for 128).
        rig.samples.SWAP_DIR.parent = fuzz::private_dir();
        // The swap folder's parent has to be set before this call, so that the sample store works
        // inside the private folder.
        rig.samples.INIT_SAMPLES();
        if (type == core::mt_snes || type == core::mt_gravis) {
            Vec head(core::PT_SAMPLE_HEADER, 0), wave(256);
            std::memcpy(head.data(), "loop", 4);
            // These are the low bytes of big-endian words that count in units of two bytes: length
            // 128 is the 256 bytes of wave, loop start 32 is byte 64, and loop length 64 is 128
            // bytes. The loop thus ends at byte 192, inside the sample. Byte 25 is the volume.
            head[23] = 128, head[25] = 40, head[27] = 32, head[29] = 64;
            // Protracker samples are signed, so a negative value is stored in two's complement:
            // -90 becomes 166.
            for (size_t i = 0; i < wave.size(); ++i)
                wave[i] = static_cast<uint8_t>(std::lround(90 * std::sin(double(i) / 5)));
            fuzz::run_ui([&] { rig.d.TARGET().ADD_PT_PATCH({0, head, wave, 1.0f}); });
        }
        // Uses the enum's value as an index, so TAGS must list its names in the order of
        // core::mod_type. A type put in the middle of the enum would shift the names of the seeds.
        const std::string tag = TAGS[type];
        for (core::save_kind kind : {core::sv_module, core::sv_gb_packed}) {
            // Asks the target first, so a type without the packed form just gives fewer seeds and
            // no error message.
            if (!rig.d.TARGET().SAVES(kind)) continue;
            // Both kinds are saved under this one name, so the result is read back before the loop
            // comes to the next kind.
            const std::string f = fuzz::private_dir() + "/SONG.MOD";
            bool ok = false;
            fuzz::run_ui([&] { ok = rig.d.TARGET().SAVE_MODULE(f, kind); });
            if (!ok) {
                std::cerr << "fuzz_seeds: a module did not save\n";
                continue;
            }
            const Vec mod = slurp(f), inf = slurp(fuzz::private_dir() + "/SONG.INF");
            const std::string name = tag + (kind == core::sv_gb_packed ? "_packed" : "");
            // The packed ones are read as "Load Gameboy module" reads (module_load's last byte).
            const uint8_t last = uint8_t(type + (kind == core::sv_gb_packed ? 18 : 0));
            // For a plain save the last byte is the type's own number; for a packed one it is that
            // number plus 18.
            put("module_load", name + ".mod", cat({mod, text("=INF="), inf, {last}}));
            put("module_load", name + "_noinf.mod", cat({mod, {last}}));
            // The Super NES modules are kept out of the render_module seeds; the other three types
            // go in, packed ones too.
            if (type != core::mt_snes) put("render_module", name + ".mod", mod);
        }
        fuzz::clear_private();
    }
    // The Super NES target's traffic as its link frames it: the start-up's upload of a module
    // with patterns in it, then a note and a stop.
    {
        // The order of declaration matters: the rig with its target is destroyed first, then the
        // link it was given, and last the buffer that the link's callback appends to by reference.
        Vec stream;
        host::SnesLink link([&stream](std::span<const uint8_t> f) {
            stream.insert(stream.end(), f.begin(), f.end());
        });
        fuzz::EditorRig rig(core::mt_snes);
        rig.d.ADD_TARGET(std::make_unique<targets::SnTarget>(link));
        for (int n = 0; n < 3; ++n) {
            core::pattern* p = n == 0 ? rig.pm.FIND_PATTERN(0) : rig.pm.APPEND_NEW_PATTERN();
            fill(*p, n);
        }
        rig.pm.SET_PATTLIST(std::vector<int16_t>{0, 1, 2, 1});
        fuzz::run_ui([&] {
            // The target is started first, then patterns, list and patches are sent, and only then
            // is anything played, so the stream holds a session in the order a console would get
            // it.
            rig.d.INIT_TARGET();
            core::Target& sn = rig.d.TARGET();
            for (int n = 0; n < 3; ++n) sn.SEND_PATTERN(*rig.pm.FIND_PATTERN(n), n);
            sn.SEND_PLIST();
            sn.SEND_PATCHES();
            sn.SEND_NOTE(0, 25, 0);
            sn.PLAY_MOD(0);
            sn.STOP_MOD();
        });
        rig.finish();
        if (stream.empty()) std::cerr << "fuzz_seeds: the Super NES sent nothing\n";
        // The same traffic is stored three times and only the first byte differs. That byte is
        // also in the name, which gives upload_0, upload_6 and upload_255.
        for (uint8_t piece : {0, 6, 255})
            put("snes_console", "upload_" + std::to_string(piece), cat({{piece}, stream}));
    }
    // A Super NES patch bank with its .PIN: two patches made from Protracker samples (one
    // looped) and an empty one.
    {
        fuzz::EditorRig rig(core::mt_snes);
        // ADD_TARGET returns the base type, and the cast gets back the members that only this
        // target has. The rig owns the object, so the pointer must not be used once the rig is
        // gone.
        auto* sn = static_cast<targets::SnTarget*>(
            &rig.d.ADD_TARGET(std::make_unique<targets::SnTarget>(rig.pc.snes_link())));
        rig.samples.SWAP_DIR.parent = fuzz::private_dir();
        // Declared outside the lambda because the seeds are written after the rig has finished. If
        // no bank is made, bank stays empty and the test below skips both files.
        Vec bank, pin;
        fuzz::run_ui([&] {
            rig.d.INIT_TARGET();
            rig.samples.INIT_SAMPLES();
            Vec pcm(1000);
            for (size_t i = 0; i < pcm.size(); ++i)
                pcm[i] = static_cast<uint8_t>(std::lround(100 * std::sin(double(i) / 7)));
            for (int loop = 0; loop < 2; ++loop) {
                Vec head(30, 0);
                std::memcpy(head.data(), loop ? "Strings" : "Kick", loop ? 7 : 4);
                // The length is a big-endian count of words: 500 is 0x01F4, so the bytes are 1 and
                // 244, for 1000 bytes of data. The looped sample repeats from word 100 for 200
                // words and so ends at word 300, within the length. A loop length of 1 is
                // Protracker's way of saying that there is no loop.
                head[22] = uint8_t(500 >> 8), head[23] = uint8_t(500 & 0xFF);
                head[25] = 64;
                if (loop)
                    head[27] = 100, head[29] = 200;
                else
                    head[29] = 1;
                sn->SN_ADD_PT_PATCH(head, pcm, 1.0f);
            }
            std::string error;
            if (!targets::SN_BANK_FILES(sn->patches, rig.samples, bank, pin, error))
                std::cerr << "fuzz_seeds: no Super NES bank: " << error << "\n";
        });
        rig.finish();
        rig.samples.KILL_SAMPLES();
        if (!bank.empty()) {
            put("sn_bank", "two.bnk", cat({bank, text("=PIN="), pin}));
            put("sn_bank", "two_nopin.bnk", bank);
        }
        fuzz::clear_private();
    }
    // Sample files: raw data under each name, and an 8SVX voice with a loop.
    {
        Vec pcm(600);
        // The added i >> 4 keeps the data from repeating every 256 bytes: index 0 gives 0, but
        // index 256 gives 16.
        for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>(i * 13 + (i >> 4));
        // IFF chunks store their sizes with the high byte first: 600 becomes 00 00 02 58.
        auto be32 = [](uint32_t v) {
            return Vec{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
        };
        // The 20 bytes are three counts, the rate, one octave, no compression and the volume. 400
        // samples played once and 200 repeated make up the 600 of BODY, and 0x1F40 is 8000 Hz.
        // Change the length of pcm and these counts have to follow.
        const Vec vhdr = cat({text("VHDR"), be32(20), be32(400), be32(200), be32(0),
                              Vec{0x1F, 0x40, 1, 0}, be32(0x10000)});
        const Vec body = cat({text("NAME"), be32(4), text("Kick"), text("BODY"), be32(600), pcm});
        // The size of FORM covers the 8SVX tag and all that follows it, but not FORM and the size
        // itself: 4 + 28 + 620 = 652.
        const Vec svx = cat({text("FORM"), be32(uint32_t(4 + vhdr.size() + body.size())),
                             text("8SVX"), vhdr, body});
        // The low two bits of the last byte go with the seed's extension, here and in the two
        // groups below: 0 for .raw, 1 for .brr, 2 for .iff and 3 for .smp. The higher bits vary
        // how the file is taken.
        put("sample_file", "kick.iff", cat({svx, {2}}));
        put("sample_file", "kick_brr.iff", cat({svx, {2 | 32}}));
        put("sample_file", "kick.raw", cat({pcm, {0}}));
        put("sample_file", "kick16_unsigned.smp", cat({pcm, {3 | 8 | 16 | 32}}));
        // BRR blocks of range 11, filter 0; the last one ends the sample.
        Vec brr(pcm.begin(), pcm.begin() + 9 * 20);
        // A BRR block is one header byte and eight bytes of data. The 180 bytes make 20 blocks;
        // the last starts at 171, where b + 9 is no longer below 180, and so gets the end bit.
        for (size_t b = 0; b < brr.size(); b += 9) brr[b] = b + 9 < brr.size() ? 0xB0 : 0xB1;
        put("sample_file", "kick.brr", cat({brr, {1}}));
        // The same files as the Super NES's new patch takes them.
        put("sn_new_patch", "kick.iff", cat({svx, {2}}));
        put("sn_new_patch", "kick.raw", cat({pcm, {0}}));
        put("sn_new_patch", "kick_unsigned.smp", cat({pcm, {3 | 8}}));
        put("sn_new_patch", "kick.brr", cat({brr, {1}}));
        // And as the UltraSound's: the last byte gives the name, the menu's item, the card's use
        // before and whether the panel is walked afterwards (targets/gu_new_patch.cpp).
        put("gu_new_patch", "kick.raw", cat({pcm, {0}}));
        // The fields are packed from the low end: the name in bits 0 and 1, the menu's item from
        // bit 2, the card's use from bit 5, and the walk through the panel in 0x80. This one comes
        // to 0x27: an .smp name, item 1, use 1.
        put("gu_new_patch", "kick_unsigned_after_patch.smp", cat({pcm, {3 | 1 << 2 | 1 << 5}}));
        put("gu_new_patch", "kick_card_top.iff", cat({svx, {2 | 2 << 5 | 0x80}}));
        put("gu_new_patch", "kick_as_iff_bank_end.raw", cat({svx, {0 | 3 << 2 | 3 << 5}}));
        put("gu_new_patch", "kick.brr", cat({brr, {1}}));
        // Long ones: past the card's room left, one that swaps the patch before it out, one
        // longer than the store's pool.
        Vec long_pcm;
        while (long_pcm.size() < 199000) long_pcm.insert(long_pcm.end(), pcm.begin(), pcm.end());
        // The loop adds whole copies of the 600 bytes until it reaches 199000, which gives 199200;
        // the last seed adds two more for 200400. These lengths are chosen against the limits
        // named above, so a change to pcm or to the pool has to keep them on the right sides.
        put("gu_new_patch", "long_card_top.raw", cat({long_pcm, {2 << 5}}));
        put("gu_new_patch", "long_swaps_patch_out.raw", cat({long_pcm, {1 << 5}}));
        put("gu_new_patch", "longer_than_pool.raw", cat({long_pcm, pcm, pcm, {1 << 5}}));
    }
    // The literal is split after \x02 because a hex escape takes in every hex digit that follows,
    // and would swallow the letters a and b.
    put("key_decoder", "keys",
        text("\x02"
             "ab\x1b[A\x1b[1;5C\x1bOP\x1b[15~\x1b[2;6~\x1b\x1b[B\x7f\r"));
    // Has the Linux console's forms of the keys, and ends on a lone escape, which could be the key
    // itself or the start of a sequence cut short.
    put("key_decoder", "linux", text("\x01\x1b[[A\x1b[25~\x1b[H\x1b[F\x1b"));
    // A DOS environment is a run of strings that each end in a NUL, with one more NUL to close the
    // block. The NULs are appended one by one because a literal added to a std::string would stop
    // at the first.
    std::string env = "PATH=/bin";
    env += '\0';
    env += "BLASTER=A220 I5 D1 T3";
    env += '\0';
    env += '\0';
    put("blaster", "env", env);
    put("blaster", "plain", "A240 I7 D3 T6 H5");
    put("pds_decoders", "cv",
        Vec{0xDE, 0x42, 0,    0,    0, 0x14, 0,  0, 0, 0x20, 0,    0, 0x06, 0x20, 0x43, 2, 0,
            0,    0xFF, 0xFF, 0x51, 0, 1,    30, 0, 0, 0x50, 0x61, 2, 0x62, 2,    0x60});
    // What a console takes from the Corvalane target: the start-up's upload of a module with
    // patterns, its list and patches, then a note, play and stop.
    {
        targets::cvtest::CvRig rig;
        for (int n = 0; n < 3; ++n) {
            // The lookup gives null for a pattern that does not exist, and then one is appended,
            // so this works whichever patterns the rig starts with.
            core::pattern* p = rig.pm.FIND_PATTERN(n);
            if (!p) p = rig.pm.APPEND_NEW_PATTERN();
            fill(*p, n);
        }
        rig.pm.SET_PATTLIST(std::vector<int16_t>{0, 1, 2, 1});
        // Nothing is sent unless the start-up succeeds, so a rig that fails leaves a message and
        // no cv_session seed.
        if (rig.d.INIT_TARGET()) {
            rig.d.SEND_PATTERNS(0, 2);
            rig.d.SEND_PLIST();
            rig.d.SEND_PATCHES();
            rig.d.SEND_NOTE(2, 48, 1);
            rig.d.PLAY_MOD(0);
            rig.d.STOP_MOD();
            put("pds_decoders", "cv_session", rig.received());
        } else {
            std::cerr << "fuzz_seeds: the Corvalane did not start\n";
        }
    }
    put("pds_card", "ack", Vec{0xAA, 0x55, 0xFF, 0x00, 0x0F});
    // The literals are split wherever a word starts with a digit: \0 followed by 2 would be read
    // as the single octal escape \02. Keep the splits when changing the arguments.
    put("render_cli", "args",
        lit("song.mod\0out.wav\0--seconds\0"
            "2\0--core\0nuked"));
    // Every option once, the three forms of the command line and help.
    put("render_cli", "stems",
        lit("song.mod\0--stems\0dir\0mix.flac\0--format\0flac\0--rate\0"
            "49716\0--loops\0"
            "3\0--fade\0"
            "1.5"));
    put("render_cli", "play", lit("song.gbm\0--play\0--gb-packed\0--positions\0--core\0dosbox"));
    put("render_cli", "help", lit("--help"));
}

// gu_replay: the images the UltraSound, Gameboy and Talisand targets build to play, with the
// sample data they upload ("=SMP=" before each piece) and the byte choosing the variant.
void gu_replay_seeds()
{
    // Case 1: one long sample, whose upload crosses a DMA page.
    for (int which = 0; which < 4; ++which) {
        // Cases 0 and 1 are both UltraSound, case 2 is the Gameboy and case 3 the Talisand.
        const core::mod_type type = which < 2    ? core::mt_gravis
                                    : which == 2 ? core::mt_gboy
                                                 : core::mt_tals;
        const bool long_sample = which == 1;
        // 70000 bytes is more than the 65536 of a DMA page, so the upload must cross a page
        // boundary wherever its buffer begins.
        Vec pcm(long_sample ? 70000 : 1000);
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = static_cast<uint8_t>(std::lround(100 * std::sin(double(i) / 7)));
        fuzz::EditorRig rig(type);
        rig.samples.SWAP_DIR.parent = fuzz::private_dir();
        // Exactly one of the three is set, and the lambda below picks its branch by which one is
        // not null. The rig owns the target.
        targets::GuTarget* gu = nullptr;
        targets::GbTarget* gb = nullptr;
        targets::TsTarget* ts = nullptr;
        if (type == core::mt_gravis)
            gu = static_cast<targets::GuTarget*>(
                &rig.d.ADD_TARGET(std::make_unique<targets::GuTarget>(rig.pc)));
        else if (type == core::mt_gboy)
            gb = static_cast<targets::GbTarget*>(
                &rig.d.ADD_TARGET(std::make_unique<targets::GbTarget>(&rig.pc)));
        else
            ts = static_cast<targets::TsTarget*>(
                &rig.d.ADD_TARGET(std::make_unique<targets::TsTarget>(&rig.pc)));
        for (int n = 0; n < 3; ++n) {
            core::pattern* p = n == 0 ? rig.pm.FIND_PATTERN(0) : rig.pm.APPEND_NEW_PATTERN();
            fill(*p, n);
        }
        rig.pm.SET_PATTLIST(std::vector<int16_t>{0, 1, 2, 1});
        Vec image;
        std::vector<Vec> pieces;
        // The hand-helds' images lie in a zeroed buffer: what follows their last byte is zero.
        auto trimmed = [](const drivers::Segment& seg) {
            // Walks back from the end to the last byte that is not zero. A segment of nothing but
            // zeros gives an empty Vec, which the test for an empty image then reports.
            size_t n = seg.size();
            while (n > 0 && seg[n - 1] == 0) --n;
            return Vec(seg.begin(), seg.begin() + static_cast<std::ptrdiff_t>(n));
        };
        // When no image can be made, the lambda returns early and leaves image empty; the check
        // after the rig is shut down turns that into a message and goes on with the next case.
        fuzz::run_ui([&] {
            rig.d.INIT_TARGET();
            rig.samples.INIT_SAMPLES();
            if (gu) {
                // Three short samples: the first has no loop and volume 64, the second loops over
                // words 100 to 200 at volume 48, the third over words 100 to 300 at volume 32. All
                // of it fits into the 500 words. The long case adds a single sample.
                for (int loop = 0; loop < (long_sample ? 1 : 3); ++loop) {
                    // Length, loop start and loop length in words, big-endian.
                    const size_t words = pcm.size() / 2;
                    Vec head(30, 0);
                    head[22] = uint8_t(words >> 8), head[23] = uint8_t(words & 0xFF);
                    head[25] = static_cast<uint8_t>(64 - 16 * loop);
                    // Only the high bytes are set: the loop starts at word 0x0300 (768) and is
                    // 0x7500 (29952) words long. It ends at word 30720, before the sample's 35000.
                    if (long_sample) head[26] = 0x03, head[28] = 0x75;
                    if (loop) head[27] = 100, head[29] = static_cast<uint8_t>(100 * loop);
                    gu->GU_ADD_PT_PATCH(head, pcm, 1.0f);
                }
                if (!gu->GU_MAKE_MOD(targets::GU_IMAGE_MODULE, 0)) return;
                // The image is cut to GU_MODSIZE, so it needs no trimming of zeros as the
                // hand-helds' images do.
                image.assign(gu->GU_MOD().begin(), gu->GU_MOD().begin() + gu->GU_MODSIZE);
                // Each sample as the target put it on the card.
                host::InterruptsOff off(rig.pc.irq());
                // The guard above lives to the end of this branch, so the whole read of the card's
                // memory runs with the rig's interrupts off.
                const host::Gf1& chip = rig.pc.ultrasound()->chip();
                for (const targets::gu_patch& p : gu->GU_PATCHES) {
                    // A patch without a sample, or one whose sample is not on the card at the
                    // moment, has nothing to read back and adds no piece.
                    if (!p.samp || !p.on_card) continue;
                    Vec piece(targets::GU_SAMPLE_BYTES(p.samp));
                    // gstrt counts in units of 16 bytes, so a value of 3 means that the sample
                    // starts at byte 48 of the card's memory.
                    for (size_t i = 0; i < piece.size(); ++i)
                        piece[i] = chip.peek(p.gstrt * 16u + static_cast<uint32_t>(i));
                    pieces.push_back(piece);
                }
            } else if (gb) {
                // The kinds are made first because the lines below write to two pulse patches, one
                // wave patch and one noise patch by index.
                for (int kind :
                     {targets::GB_PULSE, targets::GB_PULSE, targets::GB_WAVE, targets::GB_NOISE})
                    gb->GB_NEW_PATCH(kind);
                gb->GB.p12[0].env = 0xF3;  // from 15, down
                gb->GB.p12[1].env = 0x2A;  // from 2, up
                gb->GB.p12[1].wave_sl = 0x80;
                gb->GB.p3[0].level = 0x20;
                gb->GB.p4[0].env = 0xA1;
                // The first waveform is a square, 16 steps at 15 and then 0. The second rises by
                // one every two steps, from 0 to 15 over the 32 steps, so both stay within the
                // four bits of a level.
                for (int w = 0; w < 2; ++w) {
                    const int i = gb->GB_ADD_WAVE();
                    for (int k = 0; k < targets::GB_WAVE_STEPS; ++k)
                        gb->GB.waves[static_cast<size_t>(i)].set_level(
                            k, static_cast<uint8_t>(w ? k / 2 : (k < 16 ? 15 : 0)));
                }
                if (!gb->GU_MAKE_MOD(4, 0)) return;
                image = trimmed(gb->player().image());
                // The waveforms go in one piece, as the target sends them.
                Vec waves;
                for (const targets::gb_wave& w : gb->GB.waves) {
                    const auto s = targets::GB_WAVE_SAMPLES(w);
                    waves.insert(waves.end(), s.begin(), s.end());
                }
                pieces.push_back(waves);
            } else {
                // Both patches must exist before the assignments below replace them whole.
                for (int n = 0; n < 2; ++n) ts->TS_NEW_PATCH();
                ts->TS_PATCHES[0] = {"Lead", 200, targets::TS_ADSR_ON, 40, 8, 120, 6};
                ts->TS_PATCHES[1] = {
                    "Pad", 150, targets::TS_ADSR_ON | targets::TS_SUSTAIN_HOLD, 5, 2, 100, 3};
                if (!ts->GU_MAKE_MOD(7, 0)) return;
                image = trimmed(ts->player().image());
            }
        });
        // Image and pieces are copies by now, so the rig can be finished, the samples dropped and
        // the folder emptied before the seeds are put together.
        rig.finish();
        rig.samples.KILL_SAMPLES();
        fuzz::clear_private();
        if (image.empty()) {
            std::cerr << "fuzz_seeds: no image for gu_replay\n";
            continue;
        }
        Vec in = image;
        for (const Vec& p : pieces) in = cat({in, text("=SMP="), p});
        // The low bits of the last byte tell the replay which machine the image is for; the other
        // variant bits are added to them below.
        const uint8_t variant = type == core::mt_gravis ? 0 : type == core::mt_gboy ? 1 : 2;
        const std::string tag = type == core::mt_gravis ? "gu"
                                : type == core::mt_gboy ? "gb"
                                                        : "ts";
        // The long sample gets one seed under its own name, since case 0 has already used the tag
        // gu.
        if (long_sample) {
            put("gu_replay", "gu_long", cat({in, {uint8_t(variant | 0x30)}}));
            continue;
        }
        // By hand on 1 MB; from the card's timer; from entry 1 on 256 KB with word DMA.
        put("gu_replay", tag, cat({in, {uint8_t(variant | 0x30)}}));
        // 0x30 stands for the 1 MB card and 0x80 adds the timer; the _words seed leaves 0x30 out
        // and sets 0x04 and 0x40. For the Gameboy the three seeds end in 0x31, 0xB1 and 0x45.
        put("gu_replay", tag + "_timer", cat({in, {uint8_t(variant | 0x30 | 0x80)}}));
        put("gu_replay", tag + "_words", cat({in, {uint8_t(variant | 0x04 | 0x40)}}));
    }
}

void convert_seeds()
{
    // A second of a falling tone, 16-bit mono, and an 8-bit stereo one: every writer of convert
    // makes a seed for the reader of its format.
    const std::string dir = fuzz::private_dir();
    for (int kind = 0; kind < 2; ++kind) {
        const bool wide = kind == 0;
        // Mono with two bytes and stereo with one both give two bytes a frame, so data_size is
        // 1200 in both cases.
        const int channels = wide ? 1 : 2, bytes = wide ? 2 : 1, frames = 600;
        Vec w = text("RIFF");
        const uint32_t data_size = static_cast<uint32_t>(frames * channels * bytes);
        // Appends the low n bytes of v to w, low byte first as WAV wants them: 22050 in four bytes
        // is 22 56 00 00.
        auto le = [&](uint32_t v, int n) {
            for (int i = 0; i < n; ++i) w.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        // The RIFF size leaves out the eight bytes up to and including itself: the header's other
        // 36 and the data, 1236 in all.
        le(36 + data_size, 4);
        for (char c : std::string("WAVEfmt ")) w.push_back(static_cast<uint8_t>(c));
        le(16, 4);
        le(1, 2);
        le(static_cast<uint32_t>(channels), 2);
        le(22050, 4);
        le(static_cast<uint32_t>(22050 * channels * bytes), 4);
        le(static_cast<uint32_t>(channels * bytes), 2);
        le(static_cast<uint32_t>(bytes * 8), 2);
        for (char c : std::string("data")) w.push_back(static_cast<uint8_t>(c));
        le(data_size, 4);
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c) {
                // The phase is quadratic, so the step per frame shrinks from 0.3 to about 0.06 at
                // the last one. It would reach zero at frame 750; with many more frames the tone
                // would start to rise again. The factor 0.8 keeps the peaks clear of the limits.
                const double v = std::sin(i * (0.3 - i * 0.0002)) * 0.8;
                // WAV holds 16-bit samples signed but 8-bit ones unsigned around 128, so the two
                // widths need different conversions.
                if (wide)
                    le(static_cast<uint32_t>(static_cast<int16_t>(v * 32767)), 2);
                else
                    w.push_back(static_cast<uint8_t>(128 + v * 127));
            }
        const std::string name = wide ? "tone16" : "tone8";
        put("convert_wav", name + ".wav", w);
        put("convert_detect", name + ".wav", w);
        put("rufex", name + ".wav", cat({{2}, w}));
        const std::string in = dir + "/" + name + ".wav";
        {
            // The braces close the stream, and so flush it, before the converter opens the file by
            // name.
            std::ofstream f(in, std::ios::binary);
            f.write(reinterpret_cast<const char*>(w.data()),
                    static_cast<std::streamsize>(w.size()));
        }
        for (const char* fmt :
             {"PAT", "UWF", "FSM", "S3I", "SDS", "SDX", "SMP", "VOC", "AU", "AIF", "IFF"}) {
            // Each format gets a fresh folder, removed again below, so the directory walk finds
            // only what this one writer made.
            const std::string out = dir + "/out";
            fs::create_directories(out);
            std::ostringstream o, e;
            // The messages go into o and e and are dropped. A format that writes no file for this
            // input simply gives no seed.
            cnvt::run({in, out, std::string("-") + fmt}, o, e);
            std::string target = std::string("convert_") + fmt;
            for (char& c : target)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // The targets are named after the lower-case format, except that the one for AIF is
            // spelt with two f.
            if (target == "convert_aif") target = "convert_aiff";
            for (const auto& f : fs::directory_iterator(out)) {
                const Vec data = slurp(f.path());
                put(target, name + "_" + f.path().filename().string(), data);
                put("convert_detect", name + "_" + f.path().filename().string(), data);
            }
            fs::remove_all(out);
        }
        put("convert_cli", name, lit("a.wav\0out\0-VOC"));
    }
    put("convert_cli", "list", lit("*.*"));
    put("convert_cli", "smp", lit("B.SMP\0-WAV"));
    // Every output switch once, with and without a folder, and the other forms of a command
    // line: help, a switch spelt with '/', a wildcard, a path with folders.
    for (const char* fmt :
         {"SND", "RAW", "WAV", "PAT", "UWF", "ULT", "FSM", "FAR", "669", "S3I", "S3M",
          "MTM", "MOD", "VOC", "SDS", "SDX", "SMP", "AU",  "AIF", "IFF", "OUT"}) {
        // The words are parted by newlines here, because text() builds on a string that a NUL
        // would cut short; the seeds made with lit() use NULs.
        put("convert_cli", std::string("to_") + fmt, text(std::string("a.wav\n-") + fmt));
        put("convert_cli", std::string("into_") + fmt,
            text(std::string("*.SMP\nsub/dir\n/") + fmt));
    }
    put("convert_cli", "help", lit("-?"));
    put("convert_cli", "help_word", lit("--help"));
    put("convert_cli", "pattern", lit("?.wav\0./out/\0-raw"));
    put("convert_cli", "same_file", lit("a.wav\0a.wav\0-WAV"));
    fuzz::clear_private();
}

// An EPS instrument (the file from its header on) with one sample of a falling ramp, and a disk
// image holding it in a fragmented chain beside a one-block file of another type.
void eps_seeds()
{
    cnvt::InstrHeader ins;
    cnvt::set_eps_name(ins.bytes, "GRAND PIANO");
    // The first sample's offset is the size of the instrument header, because its wave header is
    // appended directly behind it below.
    ins.set_sample(0, cnvt::InstrHeader::kSize);
    cnvt::WaveHeader h;
    const uint32_t n = 100;
    cnvt::EPSLong len;
    // The length covers the wave header as well as the data, 100 samples of two bytes each.
    len.Set(static_cast<uint32_t>(cnvt::WaveHeader::kSize + 2 * n));
    cnvt::set_field_at(h.bytes, 0, len);
    cnvt::set_eps_name(h.bytes, "PIANO LOW   ");
    h.bytes[170] = 30;
    cnvt::put16be(h.bytes + 238, 1);
    cnvt::WavePosition pos;
    // Both positions, 10 here and 90 below, lie within the 100 samples; keep them below n if it is
    // made smaller.
    pos.Set(10);
    cnvt::set_field_at(h.bytes, 256, pos);
    pos.Set(90);
    cnvt::set_field_at(h.bytes, 264, pos);
    cnvt::put16le(h.bytes + 272, 25);
    h.bytes[276] = 40;
    Vec instrument(ins.bytes, ins.bytes + cnvt::InstrHeader::kSize);
    instrument.insert(instrument.end(), h.bytes, h.bytes + cnvt::WaveHeader::kSize);
    for (uint32_t i = 0; i < n; ++i) {
        // Goes from -20000 at the first sample to 19600 at the last, so it crosses zero and never
        // leaves the 16-bit range. The high byte is stored first.
        const uint16_t v = static_cast<uint16_t>(-20000 + 400 * static_cast<int>(i));
        instrument.push_back(static_cast<uint8_t>(v >> 8));
        instrument.push_back(static_cast<uint8_t>(v));
    }
    // The file form has one block of 512 bytes before the instrument; the disk image below stores
    // the instrument without it.
    put("convert_ins", "piano.ins", cat({Vec(512, 0), instrument}));

    Vec disk(100 * 512, 0);
    std::memcpy(&disk[512 + 31], "MYDISK", 6);
    auto link = [&](uint32_t from, uint16_t to) {
        // The table starts at block 5 and has three bytes per entry, 170 to a block, so the last
        // two bytes of each block stay unused. Only the low 16 bits are written and the first byte
        // stays 0. For block 21 the link lands at offset 64 of block 5.
        cnvt::put16be(&disk[(5 + from / 170) * 512 + (from % 170) * 3 + 1], to);
    };
    auto entry = [&](int i, int type, const char* name, const std::vector<uint32_t>& chain,
                     uint16_t contiguous, const Vec& data) {
        // Directory entries are 26 bytes each, starting at block 3.
        uint8_t* e = &disk[3 * 512 + 26 * static_cast<size_t>(i)];
        e[1] = static_cast<uint8_t>(type);
        // Reads 12 characters whatever the name's length, so each name below is padded to 12 with
        // NULs, which become blanks on the disk.
        for (size_t k = 0; k < 12; ++k) e[2 + k] = static_cast<uint8_t>(name[k] ? name[k] : ' ');
        cnvt::put16be(e + 14, static_cast<uint32_t>(chain.size()));
        cnvt::put16be(e + 16, contiguous);
        cnvt::put32be(e + 18, chain[0]);
        // Spreads the data over the chain in pieces of 512 bytes and fills the rest of the last
        // block with zeros. Data longer than the chain would be cut off, so the chain must be long
        // enough. The last block gets no link and its table entry stays 0.
        for (size_t k = 0; k < chain.size(); ++k) {
            for (size_t j = 0; j < 512; ++j)
                disk[512 * chain[k] + j] = 512 * k + j < data.size() ? data[512 * k + j] : 0;
            if (k + 1 < chain.size()) link(chain[k], static_cast<uint16_t>(chain[k + 1]));
        }
    };
    // Blocks 20 and 21 are neighbours, hence the contiguous count of 2; the jump to block 40 makes
    // the reader follow the table.
    entry(0, 3, "PIANO\0\0\0\0\0\0\0", {20, 21, 40}, 2, instrument);
    entry(1, 40, "ODD THING\0\0\0", {60}, 1, Vec(512, 0x33));
    Vec image = text("TDDF");
    // The image has eight bytes in front of the disk, the tag and four zeros, so block b starts at
    // 8 + 512 * b.
    image.resize(8, 0);
    image.insert(image.end(), disk.begin(), disk.end());
    put("convert_gkh", "disk.gkh", image);
    put("convert_detect", "disk.gkh", image);
}

void tool_seeds()
{
    // The first two bytes are parameters for kivopcm_pcm and not sound; the uses below skip them
    // with + 2.
    Vec pcm = {20, 40};
    for (int i = 0; i < 2000; ++i) {
        // The 400 silent samples come first and the tone then sets in at once, so the encoder
        // meets both silence and a sudden rise.
        const int16_t v = i < 400 ? 0 : static_cast<int16_t>(std::sin(i * 0.05) * 12000);
        pcm.push_back(static_cast<uint8_t>(v));
        pcm.push_back(static_cast<uint8_t>(v >> 8));
    }
    put("kivopcm_pcm", "tone", pcm);
    put("rufex", "raw", cat({{3}, Vec(pcm.begin() + 2, pcm.end())}));
    {
        fuzz::write_private("in.raw", {pcm.data() + 2, pcm.size() - 2});
        // While this object lives, the plain names in.raw and snd resolve in the private folder.
        // The block ends its life before the slurp below, which uses the full path.
        fuzz::InPrivateDir here;
        const char* argv[] = {"KIVOpcm", "20", "42", "in.raw", "snd", nullptr};
        kivopcm::run(5, argv, fuzz::null_out(), fuzz::null_out());
    }
    // The last byte repeats the 42 given to the encoder above, so the data is decoded with the
    // value it was made with.
    put("kivopcm_decode", "snd.ad", cat({slurp(fuzz::private_dir() + "/snd.ad"), {42}}));
    put("kivopcm_cli", "args",
        lit("20\0"
            "31\0in.raw\0out"));
    put("kivopcm_cli", "decode", lit("--decode\0out.ad\0back.raw"));
    // The simulation file, the limits of both numbers, a label that is too long, help, and a
    // decode with its sample count (of a data file the run writes first).
    put("kivopcm_cli", "simfile",
        lit("50\0"
            "17\0in.raw\0snd\0sim.raw"));
    put("kivopcm_cli", "limits",
        lit("19\0"
            "64\0in.raw\0a_label_too_long"));
    put("kivopcm_cli", "help", lit("--help"));
    put("kivopcm_cli", "decode_nsamp",
        lit("--decode\0in.raw\0back.raw\0"
            "63"));
    put("rufex_cli", "args", lit("WAV\0in.wav\0out.raw"));
    // Every switch, in both cases, an output naming the input, and too few words.
    for (const char* sw : {"SD2", "ALC", "FRE", "wav", "sd2"})
        put("rufex_cli", std::string("switch_") + sw, text(std::string(sw) + "\nin.wav\nhalf.raw"));
    // The same file is spelt in two ways, so comparing the words alone would not show that the
    // output is the input.
    put("rufex_cli", "same_file", lit("WAV\0in.wav\0./in.wav"));
    put("rufex_cli", "short", lit("WAV\0in.wav"));
    put("convcvsb_cli", "args", lit("a.mod\0b.mod"));
    put("bin2kivo_cli", "args", lit("rom.bin"));
    put("bin2kivo", "rom", Vec(3000, 0x5A));
    fuzz::clear_private();
}

}  // namespace

int main(int argc, char** argv)
{
    // Exactly one folder is wanted; otherwise the usage goes to stderr and nothing is written.
    if (argc != 2) {
        std::cerr << "usage: fuzz_seeds FOLDER\n";
        return 2;
    }
    root = argv[1];
    // The order of the five calls is free. A module or image that cannot be made is reported on
    // stderr and passed over, so the 0 returned below says that the run reached its end and not
    // that every seed exists.
    editor_seeds();
    gu_replay_seeds();
    convert_seeds();
    eps_seeds();
    tool_seeds();
    return 0;
}
