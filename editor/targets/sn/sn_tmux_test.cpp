// trako on the Super NES as a user runs it, in a real terminal (a detached tmux of 80 x 43), with
// TRAKO_SNES_LINK on a FIFO that a running snes-console reads: two patterns typed and "Play
// module" chosen put the module into the console's memory, and after one edit only that pattern
// and the directories go again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "editor/core/crunch.h"
#include "editor/core/module_files.h"
#include "editor/host/snes/testing.h"
#include "editor/targets/sn/sn_target.h"
#include "editor/testing/tmux_fixture.h"

namespace targets {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes read_file(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

std::vector<std::string> lines(const std::string& s)
{
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The words of a pattern file as the model file prints a pattern: inst note fx fxdata each.
std::string words_hex(const core::pattern& p)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (const core::pattern_word& w : p.pw)
        for (uint8_t b : {w.inst, w.note, w.fx, w.fxdata}) (s += digits[b >> 4]) += digits[b & 15];
    return s;
}

core::pattern pattern_file(const fs::path& file)
{
    core::pattern p(SN_CHANNELS);
    const Bytes b = read_file(file);
    const char* err = core::PARSE_PATTERN_FILE(b, p);
    EXPECT_EQ(err, nullptr) << file << ": " << (err ? err : "");
    return p;
}

class SnTmux : public tmuxtest::TrakoTest {
protected:
    SnTmux() : TrakoTest("trako-sn", TRAKO_PROGRAM) {}
    void start(const std::string& link) { start_trako({{"TRAKO_SNES_LINK", link}}); }
    void save_pattern(const std::string& name)
    {
        menu("Down Down Down Down Enter");  // "Save pattern"
        ASSERT_TRUE(wait_screen("Save pattern as")) << screen();
        std::string spaced;
        for (char c : name) (spaced += c) += ' ';
        keys(spaced + "Enter");
        ASSERT_TRUE(await([&] { return fs::exists(dir_ + "/" + name); })) << screen();
    }
};

TEST_F(SnTmux, TypedPatternsReachTheConsoleAndAnEditSendsOnlyItsPattern)
{
    const fs::path fifo = fs::path(dir_) / "snes.link";
    const fs::path log = fs::path(dir_) / "console.log";
    const fs::path model = fs::path(dir_) / "console.model";
    const fs::path image = fs::path(dir_) / "console.img";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The console reads the FIFO and logs as it comes; the editor opens the FIFO when its
    // first frame is complete, long after the console has begun to wait for it.
    host::snestest::Process console(
        {"/bin/sh", "-c",
         "exec '" + host::snestest::snes_console_path() + "' '" + fifo.string() + "' --model '" +
             model.string() + "' --image '" + image.string() + "' > '" + log.string() + "'"});

    start(fifo.string());
    ASSERT_TRUE(wait_screen("Formats supported :-")) << screen();
    keys("Space");
    ASSERT_TRUE(wait_screen("Module Type")) << screen();
    keys("Down Enter");  // the Super NES
    ASSERT_TRUE(wait_screen("Main menu")) << screen();
    ASSERT_TRUE(wait_log(log, "cmd 0C write 1000-1013", 1)) << screen();
    EXPECT_EQ(screen().find("Super NES link"), std::string::npos) << screen();

    // Pattern 0, then a new pattern 1.
    keys("Space");  // edit on
    ASSERT_TRUE(wait_screen("[Edit]")) << screen();
    keys("z x c Tab Tab q");
    ASSERT_TRUE(wait_screen("03: --- 000000  --- 000000  C-1 000000")) << screen();
    save_pattern("P0.PTN");
    menu("Enter");  // "Next pattern"
    ASSERT_TRUE(wait_screen("Create a new one (y/n)?")) << screen();
    keys("y");
    ASSERT_TRUE(await([&] { return screen().find("C-1 000000") == std::string::npos; }))
        << screen();
    keys("v Tab w");
    ASSERT_TRUE(await([&] {
        const std::string sc = screen();
        return sc.find("F-0 000000") != std::string::npos &&
               sc.find("D-1 000000") != std::string::npos;
    })) << screen();
    save_pattern("P1.PTN");

    menu("Right Down Down Down Down Down Down Enter");  // "Play module"
    ASSERT_TRUE(wait_log(log, "cmd 02 play", 1)) << screen();
    menu("Right Right Down Down Enter");  // "Stop"
    ASSERT_TRUE(wait_log(log, "cmd 03 stop", 1)) << screen();

    // One edit in pattern 1, played again.
    keys("b");
    ASSERT_TRUE(wait_screen("G-0 000000")) << screen();
    save_pattern("P1B.PTN");
    menu("Right Down Down Down Down Down Down Enter");  // "Play module"
    ASSERT_TRUE(wait_log(log, "cmd 02 play", 2)) << screen();
    keys("M-x");
    ASSERT_TRUE(wait_gone()) << screen();
    ASSERT_EQ(console.wait(), 0) << host::snestest::slurp(log).substr(0, 4000);

    // The module the console holds: the list, pattern 0 through it, pattern 1 where the
    // directory places it.
    std::map<std::string, std::string> items;
    std::map<int, std::string> patterns;
    uint32_t addr1 = 0;
    for (const std::string& l : lines(host::snestest::slurp(model))) {
        std::istringstream ls(l);
        std::string key, rest;
        ls >> key;
        std::getline(ls >> std::ws, rest);
        if (key == "pattern") {
            std::istringstream ps(rest);
            int n = 0;
            std::string at, where, size, bytes, hex;
            ps >> n >> at >> where >> size >> bytes >> hex;
            patterns[n] = hex;
        } else {
            items[key] = rest;
        }
        if (key == "placed") {
            const size_t at = (" " + rest).find(" 1=");
            ASSERT_NE(at, std::string::npos) << rest;
            addr1 = static_cast<uint32_t>(std::stoul(rest.substr(at + 2, 4), nullptr, 16));
        }
    }
    EXPECT_EQ(items["list"], "0 end");
    EXPECT_EQ(items["playing"], "1");
    EXPECT_EQ(items.count("problem"), 0u) << items["problem"];
    EXPECT_EQ(patterns[0], words_hex(pattern_file(fs::path(dir_) / "P0.PTN")));
    const Bytes img = read_file(image);
    ASSERT_EQ(img.size(), 65536u);
    ASSERT_NE(addr1, 0u);
    core::pattern back(SN_CHANNELS);
    ASSERT_TRUE(core::UNCRUNCH_PATTERN(std::span<const uint8_t>(img).subspan(addr1), back).ok());
    EXPECT_EQ(back.pw, pattern_file(fs::path(dir_) / "P1B.PTN").pw);
    EXPECT_NE(back.pw, pattern_file(fs::path(dir_) / "P1.PTN").pw);

    // Between the first stop and the second play: pattern 1's data and the two directories,
    // nothing else written. Pattern 1 went first and lies below pattern 0, which moves up.
    const std::vector<std::string> all = lines(host::snestest::slurp(log));
    size_t stop = 0, play2 = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        if (!stop && all[i].rfind("cmd 03 stop", 0) == 0) stop = i;
        if (all[i].rfind("cmd 02 play", 0) == 0) play2 = i;
    }
    ASSERT_LT(stop, play2);
    std::vector<std::string> writes;
    int moves = 0;
    for (size_t i = stop; i < play2; ++i) {
        if (all[i].rfind("cmd 0C write ", 0) == 0) writes.push_back(all[i].substr(13, 4));
        moves += all[i].rfind("cmd 0E", 0) == 0;
    }
    char first[8];
    std::snprintf(first, sizeof first, "%04X", addr1);
    EXPECT_EQ(writes, (std::vector<std::string>{first, "1344", "1114"}));
    EXPECT_LE(moves, 1);
    EXPECT_NE(host::snestest::slurp(log).find(", 0 flagged, 0 bytes written outside 1000-EFFF"),
              std::string::npos);
}

TEST_F(SnTmux, AFifoWithoutAReaderIsSaidOnceAndTheEditorGoesOn)
{
    const fs::path fifo = fs::path(dir_) / "snes.link";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    start(fifo.string());
    ASSERT_TRUE(wait_screen("Formats supported :-")) << screen();
    keys("Space");
    ASSERT_TRUE(wait_screen("Module Type")) << screen();
    keys("Down Enter");  // the Super NES
    ASSERT_TRUE(wait_screen("Nothing reads the Super NES link")) << screen();
    EXPECT_NE(screen().find("The stream is discarded from now on"), std::string::npos);
    keys("Space");
    ASSERT_TRUE(wait_screen("Main menu")) << screen();
    ASSERT_TRUE(await([&] { return screen().find("Nothing reads") == std::string::npos; }));
    keys("Space z");  // edit on, a note
    ASSERT_TRUE(wait_screen("C-0")) << screen();
    menu("Right Down Down Down Down Down Down Enter");  // "Play module"
    menu("Right Right Down Down Enter");                // "Stop"
    ASSERT_TRUE(wait_screen("Main menu")) << screen();
    EXPECT_EQ(screen().find("Nothing reads"), std::string::npos) << screen();
    keys("M-x");
    ASSERT_TRUE(wait_gone()) << screen();
}

}  // namespace
}  // namespace targets
