// trako on the Corvalane as a user runs it, in a real terminal (a detached tmux of 80 x 43), with
// TRAKO_PDS pointing at a running pds-console: a module loaded and played reaches the console
// whole, and after one edit only the changed pattern is sent again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "editor/host/pds/testing.h"
#include "editor/targets/cv/cv_module.h"
#include "editor/testing/tmux_fixture.h"
#include "editor/ui/testing.h"

namespace targets {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes read_file(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

std::string hex(const uint8_t* p, size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) (s += digits[p[i] >> 4]) += digits[p[i] & 15];
    return s;
}

// The console's model file: its items, and the patterns and patches by number in hex.
struct Model {
    std::map<std::string, std::string> items;
    std::map<int, std::string> patterns, patches;
    explicit Model(const fs::path& file)
    {
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) {
            std::istringstream ls(line);
            std::string key, rest;
            ls >> key;
            std::getline(ls >> std::ws, rest);
            if (key == "pattern" || key == "patch")
                (key == "pattern" ? patterns : patches)[std::stoi(rest)] =
                    rest.substr(rest.find(' ') + 1);
            else
                items[key] = rest;
        }
    }
};

class CvTmux : public tmuxtest::TrakoTest {
protected:
    CvTmux() : TrakoTest("trako-cv", TRAKO_PROGRAM) {}
    void start(const std::string& pds) { start_trako({{"TRAKO_PDS", pds}}); }
};

TEST_F(CvTmux, ALoadedModulePlaysOnTheConsoleAndAnEditSendsOnlyItsPattern)
{
    // The module on disk: three patterns, a list of four, two patches.
    {
        ui::TestUi t;
        core::PatternModel pm{t.ui};
        pm.SET_CHANNELS(6);
        pm.APPEND_NEW_PATTERN()->at(0, 1) = {1, 49, 0, 0};
        pm.APPEND_NEW_PATTERN()->at(32, 3) = {2, 61, 0x0C, 0x30};
        pm.APPEND_NEW_PATTERN()->at(63, 5) = {1, 1, 0x0F, 0x03};
        const int16_t list[] = {0, 1, 2, 1};
        ASSERT_TRUE(pm.SET_PATTLIST(list));
        pm.MODNAME = "Tune";
        std::vector<cv_patch> patches(2);
        for (size_t i = 0; i < 2; ++i) {
            auto r = patches[i].regs();
            for (size_t b = 0; b < r.size(); ++b) r[b] = static_cast<uint8_t>(7 * i + b);
            patches[i].set_regs(r);
            patches[i].name = i ? "Bass" : "Lead";
        }
        std::ofstream(dir_ + "/TUNE.MOD", std::ios::binary)
            << std::string(reinterpret_cast<const char*>(CV_MODULE_FILE(pm, patches).data()),
                           CV_MODULE_FILE(pm, patches).size());
        const Bytes info = CV_INFO_FILE(pm.MODNAME, patches);
        std::ofstream(dir_ + "/TUNE.INF", std::ios::binary)
            << std::string(reinterpret_cast<const char*>(info.data()), info.size());
    }
    const fs::path model_file = fs::path(dir_) / "console.txt";
    host::pdstest::ConsoleProcess console({"--decode", "cv", "--model", model_file.string()});

    start(console.socket);
    ASSERT_TRUE(wait_screen("Formats supported :-")) << screen();
    keys("Space");
    ASSERT_TRUE(wait_screen("Module Type")) << screen();
    // The editor connects as it starts; the first byte goes only once the console has served
    // the connection, so a console that the machine has not run yet is not one that is gone.
    ASSERT_TRUE(console.wait_log("connected\n")) << screen();
    keys("Escape");  // the Corvalane
    ASSERT_TRUE(wait_screen("Main menu")) << screen();
    EXPECT_EQ(screen().find("not responding"), std::string::npos) << screen();

    menu("Right Down Enter");  // "Load module"
    ASSERT_TRUE(wait_screen("Filename:")) << screen();
    text("TUNE.MOD");
    keys("Enter");
    ASSERT_TRUE(wait_screen("Tune")) << screen();
    menu("Right Down Down Down Down Down Down Enter");  // "Play module"
    ASSERT_TRUE(wait_log(console.log, "cmd 50 play", 1)) << screen();
    menu("Right Right Down Down Enter");  // "Stop"
    ASSERT_TRUE(wait_log(console.log, "cmd 60 stop", 1)) << screen();
    // One edit in pattern 0, played again.
    keys("Space");
    ASSERT_TRUE(wait_screen("[Edit]")) << screen();
    keys("z");
    ASSERT_TRUE(wait_screen("00: C-0")) << screen();
    keys("Space");
    menu("Right Down Down Down Down Down Down Enter");  // "Play module"
    ASSERT_TRUE(wait_log(console.log, "cmd 50 play", 2)) << screen();
    // The module as the editor now holds it.
    menu("Right Down Down Enter");  // "Save module"
    ASSERT_TRUE(wait_screen("Filename:")) << screen();
    text("OUT.MOD");
    keys("Enter");
    ASSERT_TRUE(await([&] { return fs::exists(dir_ + "/OUT.MOD"); })) << screen();
    keys("M-x");
    ASSERT_TRUE(wait_gone()) << screen();
    ASSERT_EQ(console.wait(), 0);

    const Model m(model_file);
    EXPECT_EQ(m.items.at("inits"), "1");
    EXPECT_EQ(m.items.at("list"), "0 1 2 1 end");
    // Everything after the load, then the edited pattern alone.
    EXPECT_EQ(m.items.at("sent"), "0 1 2 0");
    const Bytes out = read_file(dir_ + "/OUT.MOD");
    ASSERT_EQ(out.size(), 20u + 10u + 3u * 1536u + 2u * 26u);
    const size_t pattdata = 30;
    ASSERT_EQ(m.patterns.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(m.patterns.at(static_cast<int>(i)), hex(&out[pattdata + 1536 * i], 1536))
            << "pattern " << i;
    EXPECT_NE(m.patterns.at(0), std::string(3072, '0'));
    ASSERT_EQ(m.patches.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(m.patches.at(static_cast<int>(i)), hex(&out[pattdata + 3 * 1536 + 26 * i], 26))
            << "patch " << i;
}

}  // namespace
}  // namespace targets
