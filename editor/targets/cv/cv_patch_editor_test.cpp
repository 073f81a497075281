// The Corvalane patch editor with scripted keys: the panel, the algorithm diagram, switching
// patches, the patch menu, auditioning on the console, and choosing a patch by name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "editor/targets/cv/cv_testing.h"

namespace targets {
namespace {

using Bytes = std::vector<uint8_t>;

struct CvEditor : ::testing::Test, cvtest::CvRig {
    CvEditor()
    {
        EXPECT_TRUE(d.INIT_TARGET());
        EXPECT_TRUE(pm.CREATE_PATTERNS());
        taken();
    }
    // What the console got after the start-up.
    Bytes sent() const { return Bytes(received().begin() + 14, received().end()); }

    void add_patches(int n)
    {
        for (int i = 0; i < n; ++i) {
            cv_patch p;
            p.name = "Patch " + std::to_string(i + 1);
            p.fbalg = static_cast<uint8_t>(i & 7);
            p.totlev = {static_cast<uint8_t>(i), 10, 20, 30};
            cv->CV_PATCHES.push_back(p);
        }
    }
    // Keys that leave the editor: the patch menu's last item, Quit.
    void quit() { t.keys.key(ui::K_ESC).ext(ui::S_UP).key(ui::K_ENTER); }
    // Down to the Algorithm gadget from Num.
    void down_to_algorithm()
    {
        for (int i = 0; i < 13; ++i) t.keys.ext(ui::S_DOWN);
    }
};

TEST_F(CvEditor, PanelGadgets)
{
    cv_edpatch ep{};
    cv->CV_INIT_PATCH_PANEL(ep);
    struct want {
        int index, x, y;
        const char* caption;
        ui::gadget_type type;
        int min, max;
    };
    std::vector<want> table = {
        {0, 8, 7, "Num  : ", ui::gt_int, 0, 1000},
        {1, 8, 9, "Name : ", ui::gt_txt, 0, 0},
    };
    for (int i = 0; i < 4; ++i)
        table.push_back({2 + i, 8 + 16 * i, 11, nullptr, ui::gt_ctxt, 0, 0});
    const struct {
        const char* cap;
        int max;
    } rows[] = {{"Detune    :", 7},  {"Freq. Mul :", 15}, {"Tot. lev. :", 127},
                {"Rate scale:", 3},  {"Attck Rate:", 31}, {"Decay 1 Rt:", 31},
                {"Decay 2 Rt:", 31}, {"Decay 1 Ln:", 31}, {"Release Rt:", 3}};
    int index = 6;
    for (const auto& r : rows)
        for (int i = 0; i < 4; ++i)
            table.push_back(
                {index++, 8 + 16 * i, 13 + (index - 7) / 4, r.cap, ui::gt_cint, 0, r.max});
    for (int i = 0; i < 4; ++i)
        table.push_back({42 + i, 8 + 16 * i, 22, "AM        :", ui::gt_sel, 0, 0});
    table.push_back({46, 8, 24, "Feedback       :", ui::gt_cint, 0, 7});
    table.push_back({47, 8, 25, "Algorithm      :", ui::gt_cint, 0, 7});
    table.push_back({48, 8, 26, "Left/Right     : ", ui::gt_sel, 0, 0});
    table.push_back({49, 8, 27, "AM Sensitivity :", ui::gt_cint, 0, 3});
    table.push_back({50, 8, 28, "FM Sensitivity :", ui::gt_cint, 0, 7});
    ASSERT_EQ(table.size(), 51u);
    for (const want& w : table) {
        SCOPED_TRACE("gadget " + std::to_string(w.index));
        const ui::gadget* g = ui::FIND_GADGET(*cv->CV_PANEL, w.index);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->x, w.x);
        EXPECT_EQ(g->y, w.y);
        EXPECT_EQ(g->type, w.type);
        if (w.caption)
            EXPECT_EQ(g->txt, w.caption);
        else
            EXPECT_EQ(g->txt, "~iOperator " + std::to_string(w.index - 1) + "~i");
        if (w.type == ui::gt_cint || w.type == ui::gt_int) {
            EXPECT_EQ(g->min, w.min);
            EXPECT_EQ(g->max, w.max);
        }
    }
    EXPECT_EQ(ui::FIND_GADGET(*cv->CV_PANEL, 51), nullptr);
    // The fields they are bound to.
    EXPECT_EQ(ui::bound<uint8_t>(*ui::FIND_GADGET(*cv->CV_PANEL, 7)), &ep.dt[1]);
    EXPECT_EQ(ui::bound<uint8_t>(*ui::FIND_GADGET(*cv->CV_PANEL, 41)), &ep.rr[3]);
    EXPECT_EQ(ui::bound<uint8_t>(*ui::FIND_GADGET(*cv->CV_PANEL, 47)), &ep.alg);
    EXPECT_EQ(ui::bound<char>(*ui::FIND_GADGET(*cv->CV_PANEL, 1)), ep.name);
    EXPECT_EQ(ui::FIND_GADGET(*cv->CV_PANEL, 48)->sel, std::string("---RL-LR"));
    EXPECT_EQ(ui::FIND_GADGET(*cv->CV_PANEL, 42)->sel, std::string("Off On"));
}

// Each diagram as screen cells, from column 31, and what it restores.
TEST_F(CvEditor, DiagramsDrawnAndRestoredCellExact)
{
    // Something under the boxes that must come back.
    for (int y = 0; y < 43; ++y)
        for (int x = 0; x < 80; ++x)
            t.mem.put(x, y, static_cast<uint8_t>('a' + (x + y) % 26), static_cast<uint8_t>(x % 16));
    const host::TextMemory before = t.mem;
    // Algorithm 5, rows 13-20, in code page 437.
    const char* alg5[] = {
        "      \xDA\xC4\xBF      ",
        "   \xDA\xC4\xC4\xB4"
        "1\xC3\xC4\xC4\xBF   ",
        "   \xB3  \xC0\xC2\xD9  \xB3   ",
        "  \xDA\xC1\xBF \xDA\xC1\xBF \xDA\xC1\xBF  ",
        "  \xB3"
        "2\xB3 \xB3"
        "3\xB3 \xB3"
        "4\xB3  ",
        "  \xC0\xC2\xD9 \xC0\xC2\xD9 \xC0\xC2\xD9  ",
        "   \xC0\xC4\xC4\xC4\xC5\xC4\xC4\xC4\xD9   ",
        "       \x1F       ",
    };
    cv->CV_DISPLAY_ALG(5);
    EXPECT_EQ(cv->ALG_ON, 1);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(t.mem.text(13 + i, 31, 15), alg5[i]) << "row " << 13 + i;
        EXPECT_EQ(t.mem.atts(13 + i, 31, 15), std::string(15, '\x03')) << "row " << 13 + i;
    }
    EXPECT_EQ(t.mem.text(12, 31, 15), std::string(15, ' '));
    EXPECT_TRUE(t.mem.text(10, 30, 17).find("Algorithm") != std::string::npos);
    EXPECT_EQ(t.mem.text(16, 51, 12), "Brass, Organ");
    EXPECT_EQ(t.mem.atts(16, 51, 12), std::string(12, '\x07'));
    // Another in place: algorithm 7 leaves nothing of 5 behind; its text has three lines.
    cv->CV_DISPLAY_ALG(7);
    EXPECT_EQ(t.mem.text(15, 31, 15), "\xDA\xC4\xBF \xDA\xC4\xBF \xDA\xC4\xBF \xDA\xC4\xBF");
    EXPECT_EQ(t.mem.text(19, 31, 15), "       \x1F       ");
    EXPECT_EQ(t.mem.text(13, 31, 15), std::string(15, ' '));
    EXPECT_EQ(t.mem.text(20, 31, 15), std::string(15, ' '));
    EXPECT_EQ(t.mem.text(16, 51, 20), "Pipe organ          ");
    cv->CV_DISPLAY_ALG(6);
    EXPECT_EQ(t.mem.text(16, 51, 20), "Xylophone, Tom-tom  ");
    EXPECT_EQ(t.mem.text(17, 51, 20), "Organ, Vibraphone   ");
    EXPECT_EQ(t.mem.text(18, 51, 20), "Snare, Bass drum    ");
    // Algorithm 0 reaches row 23, the arrow under the last box.
    cv->CV_DISPLAY_ALG(0);
    EXPECT_EQ(t.mem.text(11, 31, 15), "      \xDA\xC4\xBF      ");
    EXPECT_EQ(t.mem.text(23, 31, 8), "       \x1F");
    cv->CV_ALG_OFF();
    EXPECT_EQ(cv->ALG_ON, 0);
    EXPECT_TRUE(t.mem == before);
    cv->CV_ALG_OFF();  // a second time does nothing
    EXPECT_TRUE(t.mem == before);
}

TEST_F(CvEditor, TheDiagramFollowsTheCursorAndTheAlgorithm)
{
    add_patches(1);
    down_to_algorithm();     // onto Algorithm: the diagram of algorithm 0
    t.keys.key('+');         // algorithm 1, redrawn in place
    t.keys.ext(ui::S_DOWN);  // away: the boxes go
    quit();
    EXPECT_EQ(d.EDIT_PATCHES(1), 1);
    // A screen is seen at each key byte read (an extended key is two): 24 before the last
    // step down, 26 on Algorithm, 27 after '+', 29 moved away.
    const auto& s = t.keys.seen;
    ASSERT_GE(s.size(), 30u);
    EXPECT_FALSE(s[24].contains("Suited to"));
    EXPECT_TRUE(s[26].contains("Suited to"));
    EXPECT_EQ(s[26].text(23, 31, 8), "       \x1F");          // algorithm 0's arrow
    EXPECT_EQ(s[27].text(22, 31, 15), "       \x1F       ");  // algorithm 1's
    EXPECT_EQ(s[27].text(23, 31, 8), std::string(8, ' '));
    EXPECT_EQ(s[27].text(16, 51, 15), "Harp, PSG sound");
    EXPECT_FALSE(s[29].contains("Suited to"));
    // Where the boxes were, the panel and the box are back as they were.
    for (int y = 10; y < 25; ++y) {
        EXPECT_EQ(s[29].text(y, 30, 42), s[24].text(y, 30, 42)) << "row " << y;
        EXPECT_EQ(s[29].atts(y, 30, 42), s[24].atts(y, 30, 42)) << "row " << y;
    }
    EXPECT_EQ(cv->CV_PATCHES[0].fbalg & 7, 1);
    EXPECT_TRUE(std::find(d.PTC_ROOT.begin(), d.PTC_ROOT.end(), 0) != d.PTC_ROOT.end());
    // The screen under the editor is back.
    EXPECT_FALSE(t.mem.contains("Edit corvalane patches"));
}

TEST_F(CvEditor, APatchNumberThatDoesNotExist)
{
    add_patches(2);
    t.keys.ext(0x74);  // Ctrl+Right: patch 2
    t.keys.key('+');   // Num 3: there is none
    t.keys.key(' ');   // the message
    quit();
    EXPECT_EQ(d.EDIT_PATCHES(1), 2);
    const auto& s = t.keys.seen;
    // Seen at each key byte read: 3 the message, 4 after it.
    ASSERT_GE(s.size(), 5u);
    EXPECT_TRUE(s[3].contains("That patch does not exist!"));
    EXPECT_EQ(s[4].text(7, 8, 9), "Num  : 2 ");
    EXPECT_TRUE(s[4].contains("Patch 2"));
    EXPECT_FALSE(s[4].contains("That patch does not exist!"));
}

TEST_F(CvEditor, SwitchingPatchesKeepsTheirEdits)
{
    add_patches(3);
    t.keys.ext(0x74).ext(0x74).ext(0x74);  // to patch 3, and no further
    for (int i = 0; i < 2; ++i) t.keys.ext(ui::S_DOWN);
    t.keys.key('+');                              // detune of operator 1 of patch 3
    t.keys.ext(0x73);                             // Ctrl+Left: patch 2
    t.keys.ext(ui::S_UP).ext(ui::S_UP).key('+');  // Num: patch 3 again
    quit();
    EXPECT_EQ(d.EDIT_PATCHES(1), 3);
    EXPECT_EQ(cv->CV_PATCHES[2].dtmul[0], 0x10);
    EXPECT_EQ(cv->CV_PATCHES[1].dtmul[0], 0x00);
    EXPECT_EQ(t.keys.seen.back().text(7, 8, 9), "Num  : 3 ");
    // The screen was cleared between patches: no name of another is left.
    EXPECT_FALSE(t.keys.seen.back().contains("Patch 2"));
}

TEST_F(CvEditor, DetuneStopsAtItsThreeBits)
{
    add_patches(1);
    t.keys.ext(ui::S_DOWN).ext(ui::S_DOWN);
    for (int i = 0; i < 10; ++i) t.keys.key('+');
    quit();
    d.EDIT_PATCHES(1);
    EXPECT_EQ(cv->CV_PATCHES[0].dtmul[0], 0x70);
}

TEST_F(CvEditor, AuditionBytes)
{
    add_patches(1);
    // A module whose pattern 30 holds something: the blank written over it must be made good.
    for (int i = 1; i <= 30; ++i) pm.APPEND_NEW_PATTERN();
    d.CHANGE_PTCH(0);
    t.keys.type("z");            // first note: everything, the blank pattern 30, play
    t.keys.ext(0x3B).type("z");  // F1: octave 3
    quit();
    EXPECT_EQ(d.EDIT_PATCHES(1), 1);

    const auto r = cv->CV_PATCHES[0].regs();
    Bytes patch = {0x45, 0x00, 0x01};
    patch.insert(patch.end(), r.begin(), r.end());
    Bytes want = patch;  // the pending change
    want.insert(want.end(), {0x44, 30, 0x01});
    want.resize(want.size() + 1536, 0);
    want.insert(want.end(), {0x43, 0x02, 0x00, 30, 0xFF, 0xFF, 0x50});
    want.insert(want.end(), patch.begin(), patch.end());
    want.insert(want.end(), {0x51, 0x00, 0x01, 49, 0x00, 0x00});
    want.insert(want.end(), patch.begin(), patch.end());
    want.insert(want.end(), {0x51, 0x00, 0x01, 37, 0x00, 0x00});
    want.push_back(0x60);  // leaving stops
    EXPECT_EQ(sent(), want);
    EXPECT_FALSE(cv->PLAYING());  // so the editor no longer marks a playing line
    // Pattern 30 and the list are sent again before the module plays.
    EXPECT_TRUE(std::find(d.PDC_ROOT.begin(), d.PDC_ROOT.end(), 30) != d.PDC_ROOT.end());
    EXPECT_EQ(d.PLST_CHANGED, 1);
}

TEST_F(CvEditor, AuditionSendsTheWorkingCopy)
{
    add_patches(1);
    down_to_algorithm();
    t.keys.key('+').key('+');  // algorithm 2, not yet packed
    t.keys.type("q");          // note key 13
    quit();
    d.EDIT_PATCHES(1);
    const Bytes s = sent();
    // The last patch command before the note carries algorithm 2.
    ASSERT_GE(s.size(), 3u + 26u + 6u + 1u);
    const size_t note = s.size() - 1 - 6;
    EXPECT_EQ(s[note], 0x51);
    EXPECT_EQ(s[note + 3], 13 + 48);
    EXPECT_EQ(s[note - 26 - 3], 0x45);
    EXPECT_EQ(s[note - 2] & 7, 2);
}

TEST_F(CvEditor, WithoutPatchesInsertMakesOneAndLoadOverCurrentDoesNothing)
{
    // Load, "Over current": no patch to load into, so no requester either.
    t.keys.key(ui::K_ESC);
    for (int i = 0; i < 4; ++i) t.keys.ext(ui::S_DOWN);
    t.keys.key(ui::K_ENTER).key(ui::K_ENTER);
    t.keys.type("z");  // no patch to audition
    t.keys.ext(0x52);  // Insert
    quit();
    EXPECT_EQ(d.EDIT_PATCHES(0), 1);
    EXPECT_TRUE(t.keys.seen[0].contains("There are no Corvalane patches in memory"));
    EXPECT_TRUE(t.keys.seen[0].contains("Edit corvalane patches"));
    ASSERT_EQ(cv->CV_NUM_PATCH(), 1);
    EXPECT_EQ(cv->CV_PATCHES[0], cv_patch{});
    EXPECT_FALSE(t.keys.seen.back().contains("There are no Corvalane patches"));
    EXPECT_TRUE(sent().empty());
}

struct CvEditorFiles : CvEditor {
    cvtest::InTempFolder folder{"cv_editor"};
    void menu(int downs)
    {
        t.keys.key(ui::K_ESC);
        for (int i = 0; i < downs; ++i) t.keys.ext(ui::S_DOWN);
        t.keys.key(ui::K_ENTER);
    }
};

TEST_F(CvEditorFiles, PatchFilesThroughTheMenu)
{
    add_patches(1);
    cv->CV_PATCHES[0].name = "Bell";
    menu(5);  // Save patch
    t.keys.type("BELL").key(ui::K_ENTER);
    std::ofstream("JUNK.PAT") << "not a patch at all";
    menu(4);  // Load patch, as new, from a file that is none: nothing appended
    t.keys.ext(ui::S_DOWN).key(ui::K_ENTER).type("JUNK.PAT").key(ui::K_ENTER).key(' ');
    menu(4);  // Load patch, as new
    t.keys.ext(ui::S_DOWN).key(ui::K_ENTER).type("BELL.PAT").key(ui::K_ENTER);
    menu(4);  // and over the current one, cancelled
    t.keys.key(ui::K_ENTER).key(ui::K_ESC);
    quit();
    EXPECT_EQ(d.EDIT_PATCHES(1), 2);
    std::ifstream f("BELL.PAT", std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(f), {}), CV_PATCH_FILE(cv->CV_PATCHES[0]));
    ASSERT_EQ(cv->CV_NUM_PATCH(), 2);
    EXPECT_EQ(cv->CV_PATCHES[1], cv->CV_PATCHES[0]);
    bool told = false;
    for (const auto& s : t.keys.seen) told = told || s.contains(TXT_NOT_VELK_PATCH);
    EXPECT_TRUE(told);
    EXPECT_TRUE(std::find(d.PTC_ROOT.begin(), d.PTC_ROOT.end(), 1) != d.PTC_ROOT.end());
}

TEST_F(CvEditor, SelectPatchByName)
{
    add_patches(3);
    t.keys.ext(ui::S_DOWN).key(ui::K_ENTER);
    EXPECT_EQ(d.SELECT_PATCH(), 2);
    const auto& s = t.keys.seen[0];
    EXPECT_TRUE(s.contains("Select a patch"));
    EXPECT_TRUE(s.contains(" 1: Patch 1"));
    EXPECT_TRUE(s.contains(" 2: Patch 2"));
    EXPECT_TRUE(s.contains(" 3: Patch 3"));
    EXPECT_FALSE(t.mem.contains("Select a patch"));
    t.keys.key(ui::K_ESC);
    EXPECT_EQ(d.SELECT_PATCH(), 0);
    cv->CV_KILL_PATCHES();
    t.keys.key(' ');
    EXPECT_EQ(d.SELECT_PATCH(), -1);
    EXPECT_TRUE(t.keys.seen.back().contains("There are no corvalane"));
    EXPECT_TRUE(t.keys.seen.back().contains("patches defined!"));
}

TEST_F(CvEditor, SelectPatchKeepsLongListsAndNamesInsideItsBox)
{
    for (int n : {3, 100, 256}) {
        cv->CV_KILL_PATCHES();
        add_patches(n);
        cv->CV_PATCHES[0].name = std::string(79, 'L');
        t.keys.seen.clear();
        t.keys.ext(ui::S_DOWN).key(ui::K_ENTER);
        EXPECT_EQ(d.SELECT_PATCH(), 2) << n;
        const host::TextMemory& s = t.keys.seen.at(0);
        // The box's right edge stands on every row, and nothing is written past it.
        for (int y = 4; y < 33; ++y) {
            EXPECT_EQ(s.ch(74, y), 0xBA) << n << " patches, row " << y;
            EXPECT_EQ(s.text(y, 75, 5), t.mem.text(y, 75, 5)) << n << " patches, row " << y;
        }
        EXPECT_TRUE(s.contains(" 2: ")) << n;
        EXPECT_TRUE(s.contains(std::to_string(n) + ":")) << n;
    }
    // Names are shown as they stand, never as markup or line breaks.
    cv->CV_KILL_PATCHES();
    add_patches(3);
    cv->CV_PATCHES[1].name = "~iOdd\nName~f4\t";
    t.keys.seen.clear();
    const host::TextMemory before = t.mem;
    t.keys.key(ui::K_ESC);
    EXPECT_EQ(d.SELECT_PATCH(), 0);
    {
        const host::TextMemory& s = t.keys.seen.at(0);
        EXPECT_TRUE(s.contains(" 2: -iOdd Name-f4 ")) << s.dump();
        EXPECT_EQ(s.atts(5, 6, 20), std::string(20, static_cast<char>(s.att(6, 6))))
            << "item 2 in its colour";
        for (int y = 4; y < 9; ++y)
            EXPECT_EQ(s.text(y, 0, 5), before.text(y, 0, 5)) << "left of the box, row " << y;
    }
    EXPECT_EQ(t.mem, before);
    // A short list keeps whole names.
    cv->CV_KILL_PATCHES();
    add_patches(2);
    cv->CV_PATCHES[1].name = "A name of thirty-two characters!";
    t.keys.seen.clear();
    t.keys.key(ui::K_ESC);
    EXPECT_EQ(d.SELECT_PATCH(), 0);
    EXPECT_TRUE(t.keys.seen.at(0).contains(" 2: A name of thirty-two characters!"));
}

}  // namespace
}  // namespace targets
