// Undo on the Corvalane, with the console in its own process: what undo gives back is sent on the
// next "Play module", and the console then holds the module as it is after the undo.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "editor/core/editor_loop.h"
#include "editor/host/pds/card.h"
#include "editor/host/pds/testing.h"
#include "editor/host/ports/board.h"
#include "editor/host/ports/clock.h"
#include "editor/targets/cv/cv_module.h"
#include "editor/targets/cv/cv_target.h"
#include "editor/ui/testing.h"

namespace targets {
namespace {

namespace fs = std::filesystem;

std::string hex_words(const core::pattern& p)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (const core::pattern_word& w : p.pw)
        for (uint8_t b : {w.inst, w.note, w.fx, w.fxdata}) (s += digits[b >> 4]) += digits[b & 15];
    return s;
}

TEST(CvConsole, AnUndoneEditIsSentAgainOnTheNextPlay)
{
    struct Folder {
        fs::path path;
        Folder()
        {
            char tmpl[] = "/tmp/trako-cv-undo-XXXXXX";
            path = ::mkdtemp(tmpl);
        }
        ~Folder() { fs::remove_all(path); }
    } folder;
    const fs::path model_file = folder.path / "model.txt";
    host::pdstest::ConsoleProcess console({"--decode", "cv", "--model", model_file.string()});

    ui::TestUi t;
    core::PatternModel pm{t.ui};
    core::SamplePool samples;
    core::Dispatch d{pm, t.ui, samples};
    host::SteadyClock clock;
    host::Board board{clock};
    host::PortBus& bus = board.bus;
    ::setenv("TRAKO_PDS", console.socket.c_str(), 1);
    std::string why;
    auto card = std::make_unique<host::PdsCard>(host::console_from_env(&why));
    ::unsetenv("TRAKO_PDS");
    ASSERT_TRUE(why.empty()) << why;
    card->attach(bus);
    ASSERT_TRUE(console.wait_log("connected\n"));
    pds::PdsLink link{board, t.ui};
    d.ADD_TARGET(std::make_unique<CvTarget>(link));
    core::Session s{t.ui, pm, d};
    s.INIT();
    pm.MOD_TYPE = core::mt_corvalane;
    ASSERT_TRUE(d.INIT_TARGET());
    s.INIT_SCR();
    ASSERT_TRUE(pm.CREATE_PATTERNS());

    // A module as a load leaves it: three patterns, a list of four, all to be sent.
    pm.FIND_PATTERN(0)->at(0, 0) = {1, 49, 0, 0};
    pm.APPEND_NEW_PATTERN()->at(32, 3) = {2, 61, 0x0C, 0x30};
    pm.APPEND_NEW_PATTERN()->at(63, 5) = {1, 1, 0x0F, 0x03};
    const int16_t list[] = {0, 1, 2, 1};
    ASSERT_TRUE(pm.SET_PATTLIST(list));
    d.PATT_CHANGED = d.PLST_CHANGED = 1;
    const std::string pattern0 = hex_words(*pm.FIND_PATTERN(0));

    core::EditorLoop loop(s);
    loop.EDIT = 1;
    // Play; a note over pattern 0's first word and a list entry raised; play; both undone; play.
    t.keys.key(core::K_PLAY_MODULE).key(core::K_SPACE).type("x");
    t.keys.key(ui::K_ESC);
    int i = 0;
    for (const ui::menu_item* it = s.MAIN_MENU->mi.get(); it && it->code != core::mm_pattlist;
         it = it->next.get())
        ++i;
    for (int k = 0; k < i % 9; ++k) t.keys.ext(ui::S_DOWN);
    for (int k = 0; k < i / 9; ++k) t.keys.ext(ui::S_RIGHT);
    t.keys.key(ui::K_ENTER).key('+').key(ui::K_ESC);
    t.keys.key(core::K_PLAY_MODULE).key(core::K_SPACE);
    t.keys.key(core::K_CTRL_Z).key(core::K_CTRL_Z);
    t.keys.key(core::K_PLAY_MODULE).key(core::K_SPACE).ext(core::sc_alt_x);
    loop.EDIT_MODULE();
    EXPECT_TRUE(t.keys.empty());
    EXPECT_EQ(hex_words(*pm.FIND_PATTERN(0)), pattern0);
    for (const auto& screen : t.keys.seen) EXPECT_FALSE(screen.contains("not responding"));
    card.reset();  // the editor hangs up
    ASSERT_EQ(console.wait(), 0);

    std::ifstream in(model_file);
    ASSERT_TRUE(in) << "no model written";
    std::map<std::string, std::string> items;
    std::map<int, std::string> patterns;
    for (std::string line; std::getline(in, line);) {
        std::istringstream ls(line);
        std::string key, rest;
        ls >> key;
        std::getline(ls >> std::ws, rest);
        if (key == "pattern")
            patterns[std::stoi(rest)] = rest.substr(rest.find(' ') + 1);
        else
            items[key] = rest;
    }
    // Everything, then pattern 0 with the note, then pattern 0 as it was again.
    EXPECT_EQ(items["sent"], "0 1 2 0 0");
    EXPECT_EQ(items["list"], "0 1 2 1 end");
    ASSERT_EQ(patterns.size(), 3u);
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(patterns[n], hex_words(*pm.FIND_PATTERN(n))) << "pattern " << n;
    const std::string log = host::pdstest::slurp(console.log);
    EXPECT_NE(log.find("cmd 43 pattern list n=5 data=10: 1 1 2 1 end"), std::string::npos);
}

}  // namespace
}  // namespace targets
