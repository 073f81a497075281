// The Super NES patch editor with scripted keys: the box and its empty text, the gadget table,
// switching patches, Insert, 'l' and 's', the patch menu's codes, the loop kept on whole blocks,
// and the test note's bytes.
#include <gtest/gtest.h>

#include "editor/samples/brr.h"
#include "editor/targets/sn/sn_files_testing.h"

namespace targets {
namespace {

using sntest::Bytes;
namespace fs = std::filesystem;

struct SnEditor : ::testing::Test, sntest::SnFiles {
    fs::path was;
    SnEditor()
    {
        t.ui.paths.NEW_PATH("smp_path", dir.c_str());
        // The bank and sample requesters start in the current folder.
        was = fs::current_path();
        fs::current_path(dir);
        taken();
    }
    ~SnEditor() override { fs::current_path(was); }
    // Esc, then the patch menu's item `downs` below the first, chosen.
    void menu(int downs)
    {
        t.keys.key(ui::K_ESC);
        for (int i = 0; i < downs; ++i) t.keys.ext(ui::S_DOWN);
        t.keys.key(ui::K_ENTER);
    }
    void quit() { menu(8); }
    int16_t run() { return sn->SN_EDIT_PATCHES(0); }
    const sn_patch& patch(int i) const { return sn->patches.SN_PATCHES[static_cast<size_t>(i)]; }
    void raw(const std::string& name, size_t n)
    {
        Bytes b(n);
        for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
        write(name, b);
    }
    // The requester's name and "Raw signed" from the type menu.
    void pick(const std::string& name) { t.keys.type(name).key(ui::K_ENTER).key(ui::K_ENTER); }
};

TEST_F(SnEditor, WithoutPatchesTheBoxSaysSoAndNothingIsLeftBehind)
{
    for (int y = 0; y < 43; ++y)
        for (int x = 0; x < 80; ++x) t.mem.put(x, y, static_cast<uint8_t>('a' + (x + y) % 26), 7);
    const host::TextMemory before = t.mem;
    quit();
    EXPECT_EQ(run(), 0);
    const host::TextMemory& s = t.keys.seen[0];
    EXPECT_TRUE(s.text(5, 20, 40).find("Edit Super NES Patches") != std::string::npos);
    EXPECT_EQ(s.text(12, 30, 22), "There are no Super NES");
    EXPECT_EQ(s.text(13, 30, 22), "    patches loaded    ");
    EXPECT_TRUE(s.text(29, 5, 70).find("Patch menu") != std::string::npos);
    EXPECT_EQ(t.mem.text(20), before.text(20));
    for (int y = 0; y < 43; ++y) EXPECT_EQ(t.mem.text(y), before.text(y)) << y;
}

TEST_F(SnEditor, PanelGadgets)
{
    sn->SN_INIT_PATCH_PANEL();
    struct want {
        int y;
        const char* caption;
        ui::gadget_type type;
        int min, max, steps;
        const char* sel;
    };
    const want table[] = {
        {7, "Num  : ", ui::gt_int, 0, 1000, 0, nullptr},
        {9, "Name : ", ui::gt_txt, 0, 0, 0, nullptr},
        {11, "Left volume ratio  : ", ui::gt_cint, 0, 255, 0, nullptr},
        {12, "Right volume ratio : ", ui::gt_cint, 0, 255, 0, nullptr},
        {13, "Volume level       : ", ui::gt_cint, 0, 127, 0, nullptr},
        {14, "Attack Time   : ", ui::gt_sel, 0, 0, 16, ARTIME},
        {15, "Decay Time    : ", ui::gt_sel, 0, 0, 8, DRTIME},
        {16, "Sustain Level :  ", ui::gt_sel, 0, 0, 8, SLRATIO},
        {17, "Release Time  : ", ui::gt_sel, 0, 0, 32, SRTIME},
        {19, "Sample length : ", ui::gt_hex, 0, 0, 0, nullptr},
        {20, "Sample repeat : ", ui::gt_hex, 0, 0, 9, nullptr},
        {21, "Sample replen : ", ui::gt_hex, 0, 0, 9, nullptr},
    };
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        const want& w = table[i];
        const ui::gadget* g = ui::FIND_GADGET(*sn->SN_PANEL, i);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->x, 23);
        EXPECT_EQ(g->y, w.y);
        EXPECT_EQ(g->txt, w.caption);
        EXPECT_EQ(g->type, w.type);
        if (w.type == ui::gt_int || w.type == ui::gt_cint) {
            EXPECT_EQ(g->min, w.min);
            EXPECT_EQ(g->max, w.max);
        }
        if (w.type == ui::gt_hex || w.type == ui::gt_sel) {
            EXPECT_EQ(g->selnum, w.steps);
        }
        if (w.sel) {
            EXPECT_EQ(g->sel, w.sel);
        }
    }
    EXPECT_EQ(ui::FIND_GADGET(*sn->SN_PANEL, 12), nullptr);
    EXPECT_EQ(ui::FIND_GADGET(*sn->SN_PANEL, 1)->maxlen, 20);
    EXPECT_EQ(ui::bound<char>(*ui::FIND_GADGET(*sn->SN_PANEL, 1)), sn->SN_THIS.name);
    EXPECT_EQ(ui::bound<uint8_t>(*ui::FIND_GADGET(*sn->SN_PANEL, 8)), &sn->SN_THIS.sr);
    EXPECT_EQ(ui::bound<uint32_t>(*ui::FIND_GADGET(*sn->SN_PANEL, 11)), &sn->SN_THIS.srlen);
    EXPECT_EQ(ui::bound<int16_t>(*ui::FIND_GADGET(*sn->SN_PANEL, 0)), &sn->SN_PATCH_NUM);
}

TEST_F(SnEditor, SwitchingShowsEachPatchAndANumberThatDoesNotExistIsPutBack)
{
    add(100, -1, "one");
    add(0, -1, "two");
    add(50, -1, "three");
    t.keys.ext(0x74).ext(0x74).ext(0x74);  // Ctrl+Right to the last, and no further
    t.keys.ext(0x73);                      // Ctrl+Left
    // Num: 9 does not exist; 1 does.
    t.keys.key(ui::K_ENTER).key(ui::K_BACKSPACE).type("9").key(ui::K_ENTER).key(' ');
    t.keys.key(ui::K_ENTER).key(ui::K_BACKSPACE).type("1").key(ui::K_ENTER);
    quit();
    EXPECT_EQ(run(), 1);
    const auto& seen = t.keys.seen;
    // Each extended key is read as two bytes.
    EXPECT_TRUE(seen[2].text(9, 23, 20).find("two") != std::string::npos);
    EXPECT_TRUE(seen[4].text(9, 23, 20).find("three") != std::string::npos);
    EXPECT_TRUE(seen[6].text(9, 23, 20).find("three") != std::string::npos);
    EXPECT_TRUE(seen[8].text(9, 23, 20).find("two") != std::string::npos);
    EXPECT_TRUE(said("That patch does not exist!"));
    // The editor opens where it was left.
    t.keys.ext(0x74);
    quit();
    EXPECT_EQ(run(), 2);
    quit();
    EXPECT_EQ(run(), 2);
    EXPECT_TRUE(t.keys.empty());
}

TEST_F(SnEditor, InsertLAndSLoadAndSaveSamples)
{
    raw("A.RAW", 800);
    raw("B.RAW", 320);
    t.keys.ext(0x52);  // Insert
    pick("A.RAW");
    t.keys.key('l');  // into this patch
    pick("B.RAW");
    t.keys.key('s');  // its BRR data
    t.keys.type("OUT.BRR").key(ui::K_ENTER);
    quit();
    EXPECT_EQ(run(), 1);
    ASSERT_EQ(sn->patches.SN_NUM_PATCH(), 1);
    const samples::sample* s = patch(0).samp;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->len, 320u / 16 * 9 + 1);
    EXPECT_EQ(file("OUT.BRR"), Bytes(s->buf, s->buf + s->len));
    EXPECT_EQ(file("B.BRR"), file("OUT.BRR"));
    EXPECT_TRUE(t.keys.empty());
}

TEST_F(SnEditor, MenuCodes)
{
    raw("A.RAW", 400);
    raw("B.RAW", 200);
    menu(2);  // 3: new patch
    pick("A.RAW");
    menu(2);
    pick("B.RAW");
    menu(1);  // 2: previous
    menu(3);  // 4: nothing
    menu(0);  // 1: next
    menu(7);  // 6: save bank
    t.keys.type("K.bnk").key(ui::K_ENTER);
    menu(4);  // 8: load a sample into this patch
    pick("A.RAW");
    menu(1);
    menu(6);  // 9: load bank, then patch 1 is shown
    t.keys.type("K.bnk").key(ui::K_ENTER);
    menu(5);  // 5: save the sample
    t.keys.type("S.BRR").key(ui::K_ENTER);
    quit();
    EXPECT_EQ(run(), 1);
    ASSERT_EQ(sn->patches.SN_NUM_PATCH(), 4);
    EXPECT_TRUE(fs::exists(path("K.bnk")));
    EXPECT_TRUE(fs::exists(path("K.PIN")));
    EXPECT_EQ(patch(1).samp->len, 400u / 16 * 9 + 1);  // loaded over B
    EXPECT_EQ(patch(3).samp->len, 200u / 16 * 9 + 1);  // B again, from the bank
    EXPECT_EQ(file("S.BRR"), Bytes(patch(0).samp->buf, patch(0).samp->buf + patch(0).samp->len));
    EXPECT_TRUE(t.keys.empty());
}

TEST_F(SnEditor, EditsArePackedAndTheLoopStaysOnWholeBlocks)
{
    add(160, 16, "looped");  // 91 bytes: ten blocks and the closing byte; loop 9..90
    ASSERT_EQ(patch(0).samp->len, 91u);
    ASSERT_EQ(patch(0).samp->rlen, 81u);
    d.PTC_ROOT.clear();
    for (int i = 0; i < 4; ++i) t.keys.ext(ui::S_DOWN);  // Volume level
    t.keys.key('-');
    for (int i = 0; i < 6; ++i) t.keys.ext(ui::S_DOWN);  // Sample repeat
    t.keys.key('+');                                     // 18: the replen is cut to 72
    t.keys.key('+').key('+').key('+').key('+').key('+').key('+').key('+').key(
        '+');                         // to the last block
    t.keys.ext(ui::S_DOWN).key('+');  // the replen cannot grow past the end
    quit();
    run();
    const sn_patch& p = patch(0);
    EXPECT_EQ(p.vol, (sn->SN_THIS.vol));
    EXPECT_EQ(p.samp->rep, 81u);
    EXPECT_EQ(p.samp->rlen, 9u);
    EXPECT_EQ(p.samp->buf[81] & 3, 3);
    EXPECT_EQ(p.samp->buf[9 + 81 - 9] & 3, 3);
    EXPECT_EQ(p.resend, 1);
    EXPECT_EQ(d.PTC_ROOT.front(), 0);
    EXPECT_EQ(sn->SN_SDIR[p.smpno].loop, sn->SN_SDIR[p.smpno].start + 81);
    // The length is the sample's, whatever is typed.
    EXPECT_EQ(sn->SN_THIS.slen, 91u);
}

TEST_F(SnEditor, ATestNoteSendsTheBlankPatternTheListAndTheNote)
{
    add(100, -1, "one");
    add(100, -1, "two");
    d.UPDATE_TARGET(core::UPD_ALL);
    d.PLST_CHANGED = 0;
    taken();
    t.keys.ext(0x74);  // patch 2
    t.keys.key('q');   // note 13
    t.keys.key(' ');   // stop
    t.keys.key('#');   // not a key of the editor
    t.keys.ext(0x3B);  // nor this
    quit();
    EXPECT_EQ(run(), 2);
    const Bytes out = taken();
    const Bytes note = {0x06, 0x00, 0x0F, 0x00, 25, 2, 0x00, 0x00};
    EXPECT_NE(std::search(out.begin(), out.end(), note.begin(), note.end()), out.end());
    // The one-entry list: 0x0C 0x1014 2 bytes 00 FF.
    const Bytes list = {0x0C, 0x14, 0x10, 0x02, 0x00, 0x00, 0xFF};
    EXPECT_NE(std::search(out.begin(), out.end(), list.begin(), list.end()), out.end());
    EXPECT_EQ(d.PLST_CHANGED, 1);
    EXPECT_EQ(d.PDC_ROOT.front(), 0);
    EXPECT_FALSE(sn->PLAYING());
    EXPECT_TRUE(said("Key : 23"));
    EXPECT_TRUE(said("SpKey : 3b"));
}

}  // namespace
}  // namespace targets
