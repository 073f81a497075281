// trako on the Super NES in a real terminal (a detached tmux of 80 x 43) with TRAKO_SNES_LINK on
// a FIFO read by snes-console: samples (raw, and 8SVX made by sox) loaded as patches in the patch
// editor, notes typed, "Play module": the console's model is the module; saved, the editor
// started again, loaded and played: the same; a Protracker module imported and played.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "editor/core/mod_import.h"
#include "editor/core/module_files.h"
#include "editor/core/startup.h"
#include "editor/host/snes/testing.h"
#include "editor/targets/sn/sn_module.h"
#include "editor/targets/sn/sn_testing.h"
#include "editor/testing/tmux_fixture.h"

namespace targets {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes read_all(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

std::string hex(const uint8_t* b, size_t n, const char* sep = "")
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        if (i) s += sep;
        (s += digits[b[i] >> 4]) += digits[b[i] & 15];
    }
    return s;
}

std::string words_hex(const core::pattern& p)
{
    std::string s;
    for (const core::pattern_word& w : p.pw) {
        const uint8_t b[4] = {w.inst, w.note, w.fx, w.fxdata};
        s += hex(b, 4);
    }
    return s;
}

// What the console's model file says, by line kind.
struct Model {
    std::map<std::string, std::string> items;
    std::map<int, std::string> patterns, patches, slots;
    std::vector<std::string> trouble;
    explicit Model(const std::string& text)
    {
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);) {
            std::istringstream ls(l);
            std::string key, rest;
            ls >> key;
            std::getline(ls >> std::ws, rest);
            if (l.find(" ! ") != std::string::npos || key == "problem") trouble.push_back(l);
            if (key == "pattern" || key == "patch" || key == "slot") {
                std::istringstream ps(rest);
                int n = 0;
                ps >> n;
                std::string tail;
                std::getline(ps >> std::ws, tail);
                if (key == "pattern") {
                    patterns[n] = tail.substr(tail.rfind(' ') + 1);
                } else if (key == "patch") {
                    patches[n] = tail;
                } else {
                    const size_t at = tail.find(" brr ");
                    slots[n] = at == std::string::npos ? "" : tail.substr(tail.rfind(' ') + 1);
                }
            } else {
                items[key] = rest;
            }
        }
    }
};

// The console holds the module: its list and the patterns the list plays, each patch's settings
// with the slot of its sample, and each slot the patch's BRR data.
void expect_holds(const Model& m, const SnLoaded& mod)
{
    EXPECT_TRUE(m.trouble.empty()) << m.trouble.front();
    EXPECT_EQ(m.items.at("playing"), "1");
    std::string list;
    for (int16_t e : mod.list) list += std::to_string(e) + " ";
    EXPECT_EQ(m.items.at("list"), list + "end");
    for (int16_t e : mod.list) {
        ASSERT_TRUE(m.patterns.count(e)) << e;
        EXPECT_EQ(m.patterns.at(e), words_hex(*mod.patterns[static_cast<size_t>(e)])) << e;
    }
    int slot = 0;
    for (size_t i = 0; i < mod.patches.size() && i < 32; ++i) {
        SCOPED_TRACE("patch " + std::to_string(i + 1));
        const sn_patch& p = mod.patches[i];
        const bool has = !mod.brr[i].empty();
        const uint8_t form[6] = {
            p.lvol, p.rvol, p.ad, p.sr, static_cast<uint8_t>(has ? slot : 0xFF), p.vol};
        ASSERT_TRUE(m.patches.count(static_cast<int>(i)));
        EXPECT_EQ(m.patches.at(static_cast<int>(i)), hex(form, 6, " "));
        if (!has) continue;
        ASSERT_TRUE(m.slots.count(slot)) << slot;
        EXPECT_EQ(m.slots.at(slot), hex(mod.brr[i].data(), mod.brr[i].size()));
        ++slot;
    }
    EXPECT_EQ(m.slots.size(), static_cast<size_t>(slot));
}

class SnFilesTmux : public tmuxtest::TrakoTest {
protected:
    SnFilesTmux() : TrakoTest("trako-snf", TRAKO_PROGRAM) {}
    // A console on a new FIFO and the editor on the Super NES.
    void start()
    {
        ++runs_;
        const fs::path fifo = fs::path(dir_) / ("snes" + std::to_string(runs_) + ".link");
        log_ = fs::path(dir_) / ("console" + std::to_string(runs_) + ".log");
        model_ = fs::path(dir_) / ("console" + std::to_string(runs_) + ".model");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        console_ = std::make_unique<host::snestest::Process>(std::vector<std::string>{
            "/bin/sh", "-c",
            "exec '" + host::snestest::snes_console_path() + "' '" + fifo.string() + "' --model '" +
                model_.string() + "' > '" + log_.string() + "'"});
        if (!start_trako({{"TRAKO_SNES_LINK", fifo.string()}})) return;
        ASSERT_TRUE(wait_screen("Formats supported :-")) << screen();
        keys("Space");
        ASSERT_TRUE(wait_screen("Module Type")) << screen();
        keys("Down Enter");  // the Super NES
        ASSERT_TRUE(wait_screen("Main menu")) << screen();
    }
    void play()
    {
        menu("Right Down Down Down Down Down Down Enter");  // "Play module"
        ASSERT_TRUE(wait_log(log_, "cmd 02 play", ++plays_)) << screen();
    }
    // Quits, and the console's model once it has read the stream to its end.
    Model finish()
    {
        keys("M-x");
        EXPECT_TRUE(wait_gone()) << screen();
        EXPECT_EQ(console_->wait(), 0) << host::snestest::slurp(log_).substr(0, 4000);
        plays_ = 0;
        return Model(host::snestest::slurp(model_));
    }
    SnLoaded module(const std::string& name)
    {
        const Bytes f = read_all(fs::path(dir_) / name);
        const Bytes info = read_all(fs::path(dir_) / core::CHANGE_EXT(name, ".INF"));
        SnLoaded m;
        std::string error;
        EXPECT_TRUE(SN_PARSE_MODULE(f, &info, SN_CHANNELS, m, error)) << error;
        held_.push_back(f);
        // The spans point into the file read: parsed again from the copy that stays.
        EXPECT_TRUE(SN_PARSE_MODULE(held_.back(), &info, SN_CHANNELS, m, error));
        return m;
    }

    fs::path log_, model_;
    std::unique_ptr<host::snestest::Process> console_;
    int runs_ = 0, plays_ = 0;
    std::vector<Bytes> held_;
};

TEST_F(SnFilesTmux, SamplesAsPatchesNotesSaveLoadAndAnImportPlayOnTheConsole)
{
    if (!tmuxtest::installed("sox")) GTEST_SKIP() << "sox is not installed";
    std::mt19937 rng(99);
    Bytes pcm(3000);
    for (uint8_t& b : pcm) b = static_cast<uint8_t>(rng());
    host::snestest::spit(fs::path(dir_) / "DRUM.RAW", pcm);
    ASSERT_EQ(std::system(("sox -n -r 8000 -b 8 -c 1 -t 8svx '" + dir_ +
                           "/BELL.IFF' synth 0.4 sine 440 2>/dev/null")
                              .c_str()),
              0);

    start();
    // The patch editor: two samples, each a new patch (the raw one's type from the menu).
    menu("Right Enter");  // "Patch editor"
    ASSERT_TRUE(wait_screen("There are no Super NES")) << screen();
    keys("IC");
    ASSERT_TRUE(wait_screen("Sample to load")) << screen();
    type("DRUM.RAW");
    ASSERT_TRUE(wait_screen("Load sample as")) << screen();
    keys("Enter");  // "Raw signed"
    ASSERT_TRUE(wait_screen("Sample length : 694")) << screen();
    keys("IC");
    ASSERT_TRUE(wait_screen("Sample to load")) << screen();
    type("BELL.IFF");
    ASSERT_TRUE(wait_screen("Num  : 2")) << screen();
    ASSERT_TRUE(fs::exists(dir_ + "/DRUM.BRR"));
    ASSERT_TRUE(fs::exists(dir_ + "/BELL.BRR"));
    escape_to("Next patch", "Up Enter");  // "Quit"
    ASSERT_TRUE(wait_screen("Main menu")) << screen();

    // Notes with patch 2, then one with patch 1.
    keys("Space");
    ASSERT_TRUE(wait_screen("[Edit]")) << screen();
    keys("z x c");
    ASSERT_TRUE(wait_screen("02: E-0 02")) << screen();
    play();

    menu("Right Down Down Enter");  // "Save module"
    ASSERT_TRUE(wait_screen("Save module")) << screen();
    type("SONG.MOD");
    ASSERT_TRUE(await([&] { return fs::exists(dir_ + "/SONG.INF"); })) << screen();
    const SnLoaded song = module("SONG.MOD");
    ASSERT_EQ(song.patches.size(), 2u);
    EXPECT_EQ(song.patches[0].name, "Unnamed");
    EXPECT_EQ(read_all(dir_ + "/DRUM.BRR"), Bytes(song.brr[0].begin(), song.brr[0].end()));
    {
        SCOPED_TRACE("first run");
        expect_holds(finish(), song);
    }

    // Again, loaded into a new run.
    start();
    menu("Right Down Enter");  // "Load module"
    ASSERT_TRUE(wait_screen("Load module")) << screen();
    type("SONG");
    ASSERT_TRUE(wait_screen("02: E-0 02")) << screen();
    play();
    {
        SCOPED_TRACE("loaded");
        expect_holds(finish(), song);
    }

    // A Protracker module whose samples fit, imported and played.
    const fs::path zone = fs::path(TRAKO_TESTDATA_DIR) / "modules" / "ZONE-2A.mod";
    if (!fs::exists(zone)) GTEST_SKIP() << "no test data at " << zone;
    fs::copy(zone, fs::path(dir_) / "ZONE.MOD");
    start();
    menu("Right Down Enter");  // "Load module"
    ASSERT_TRUE(wait_screen("Load module")) << screen();
    type("ZONE");
    ASSERT_TRUE(wait_screen("Load module as")) << screen();
    keys("Enter");  // "Sound/Noise/Protracker"
    ASSERT_TRUE(wait_screen("Scale")) << screen();
    type("64");
    // Some of its cells hold periods of no note, and the import says so.
    ASSERT_TRUE(wait_screen("imported without a note")) << screen();
    keys("Space");
    ASSERT_TRUE(await([&] { return screen().find("Message") == std::string::npos; })) << screen();
    play();
    menu("Right Down Down Enter");  // "Save module": what the console must hold
    ASSERT_TRUE(wait_screen("Save module")) << screen();
    type("ZONE2.MOD");
    ASSERT_TRUE(await([&] { return fs::exists(dir_ + "/ZONE2.INF"); })) << screen();
    const SnLoaded zm = module("ZONE2.MOD");
    size_t with = 0;
    for (const auto& b : zm.brr) with += !b.empty();
    EXPECT_GT(with, 3u);
    {
        SCOPED_TRACE("imported");
        expect_holds(finish(), zm);
    }
}

}  // namespace
}  // namespace targets
