// The keys the patch editors share: what each editor leaves out goes on to its own handlers, and
// the moves keep the patch shown inside the list.
#include "editor/ui/patch_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/host/screen/key_decoder.h"
#include "editor/ui/testing.h"

namespace ui {
namespace {

// A list of patches named by number, and what the editor was asked to do, in order.
struct Editor {
    TestUi t;
    std::vector<int> list{10, 11, 12};
    int cur = 0;
    std::string log;
    menu_ptr m = NEW_MENU("Patch menu", 20, 9);
    patch_keys k{cur, [this] { return static_cast<int>(list.size()); },
                 [this] { log += "pack " + std::to_string(cur) + ";"; },
                 [this](int i) { log += "show " + std::to_string(i) + ";"; }};

    Editor()
    {
        for (int code = 1; code <= 9; ++code) ADD_MENU_ITEM(*m, std::to_string(code).c_str(), code);
        k.patch_menu = m.get();
        k.make = [this] {
            list.push_back(20);
            return static_cast<int>(list.size()) - 1;
        };
        k.changed = [this](int i) { log += "changed " + std::to_string(i) + ";"; };
        k.erase = [this](int i) { list.erase(list.begin() + i); };
        k.menu_code = [this](int c) { log += "code " + std::to_string(c) + ";"; };
        k.scan = [this](uint8_t s) { log += "scan " + std::to_string(s) + ";"; };
        k.key = [this](int c) { log += "key " + std::to_string(c) + ";"; };
    }
    // An extended key as the panel hands it back.
    bool ext(uint8_t scan) { return PATCH_KEY(t.ui, k, {PN_KEY, 0, scan, nullptr}); }
    bool key(int c) { return PATCH_KEY(t.ui, k, {PN_KEY, static_cast<int16_t>(c), 0, nullptr}); }
    // Escape, then menu item `code` chosen (the items stand in code order).
    bool choose(int code)
    {
        for (int i = 1; i < code; ++i) t.keys.ext(S_DOWN);
        t.keys.key(K_ENTER);
        return key(K_ESC);
    }
};

TEST(PatchKeys, StepsMakesAndDeletesInsideTheList)
{
    Editor e;
    e.ext(host::scan::CTRL_LEFT);  // on the first: nothing
    e.ext(host::scan::CTRL_RIGHT);
    EXPECT_EQ(e.log, "pack 0;show 1;");
    e.log.clear();
    e.ext(host::scan::INS);  // Insert: packed, made, recorded, shown
    EXPECT_EQ(e.log, "pack 1;changed 3;pack 1;show 3;");
    EXPECT_EQ(e.cur, 3);
    e.ext(host::scan::CTRL_RIGHT);  // the last: nothing
    e.log.clear();
    e.ext(host::scan::DEL);  // Delete the last: its predecessor is shown
    EXPECT_EQ(e.log, "show 2;");
    EXPECT_EQ(e.cur, 2);
    e.cur = 0;
    e.ext(host::scan::DEL);  // ...else its successor, at the same place
    EXPECT_EQ(e.cur, 0);
    EXPECT_EQ(e.list, (std::vector<int>{11, 12}));
    e.list.clear();
    e.k.make = [] { return -1; };  // nothing made: nothing shown
    e.cur = -1;
    e.log.clear();
    e.ext(host::scan::INS);
    e.ext(host::scan::CTRL_RIGHT);
    e.ext(host::scan::DEL);
    EXPECT_EQ(e.log, "pack -1;");
    EXPECT_EQ(e.cur, -1);
}

TEST(PatchKeys, WhatAnEditorDoesNotHaveGoesToItsOwnHandlers)
{
    Editor e;
    e.k.make = nullptr;
    e.k.erase = nullptr;
    e.k.menu_steps = false;
    for (int code : {1, 2, 3, 4, 5}) EXPECT_FALSE(e.choose(code));
    e.ext(host::scan::INS);
    e.ext(host::scan::DEL);
    e.ext(host::scan::F1);
    e.key(' ');  // no stop: a key like any other
    e.key('z');
    EXPECT_EQ(e.log, "code 1;code 2;code 3;code 4;code 5;scan 82;scan 83;scan 59;key 32;key 122;");
    EXPECT_TRUE(e.choose(PM_QUIT));
    EXPECT_TRUE(e.t.keys.empty());
    // The editor's own Insert and Delete are taken before the parts.
    e.log.clear();
    e.k.add = [&] { e.log += "add;"; };
    e.k.remove = [&] { e.log += "remove;"; };
    e.k.stop = [&] { e.log += "stop;"; };
    e.ext(host::scan::INS);
    e.ext(host::scan::DEL);
    e.key(' ');
    EXPECT_EQ(e.log, "add;remove;stop;");
    // Without a patch menu Escape leaves.
    e.k.patch_menu = nullptr;
    EXPECT_TRUE(e.key(K_ESC));
}

TEST(PatchKeys, ATypedNumberShowsThatPatchOrIsPutBack)
{
    Editor e;
    int16_t num = 0;
    panel_ptr p = NEW_PANEL();
    const gadget* g = ADD_INT_GADGET(*p, 2, 3, "Num  : ", &num, 0, 1000);
    for (int typed : {3, 1, 0, 4, 999}) {
        SCOPED_TRACE(typed);
        e.cur = 0;
        e.log.clear();
        num = static_cast<int16_t>(typed);
        e.t.mem.put(12, 3, 'X', 7);  // what a wider number left behind
        e.k.TYPED(e.t.ui, *g, num);
        if (typed == 3) {
            EXPECT_EQ(e.log, "pack 0;show 2;");
            EXPECT_EQ(e.cur, 2);
            continue;
        }
        EXPECT_EQ(e.log, "");
        EXPECT_EQ(num, 1);
        EXPECT_EQ(e.t.mem.text(3, 2, 11), "Num  : 1   ");
    }
}

TEST(PatchKeys, APatchShownOrTheLinesThatSayThereIsNone)
{
    TestUi t;
    int16_t num = 7;
    int16_t value = 0;
    panel_ptr p;
    std::string filled;
    auto fill = [&](int i) {
        if (!p) {
            p = NEW_PANEL();
            ADD_INT_GADGET(*p, 2, 3, "Num  : ", &num, 0, 1000);
            ADD_INT_GADGET(*p, 2, 4, "Value: ", &value, 0, 1000);
        }
        value = static_cast<int16_t>(100 + i);
        filled += std::to_string(i) + ";";
    };
    static constexpr placed_text NONE[2] = {{5, 10, "There are none"}, {9, 12, "loaded"}};
    EXPECT_FALSE(SHOW_PATCH(t.ui, -1, NONE, num, p, fill));
    EXPECT_EQ(filled, "");
    EXPECT_EQ(num, 7);  // left to the editor
    EXPECT_EQ(t.mem.text(10, 5, 14), "There are none");
    EXPECT_EQ(t.mem.text(12, 9, 6), "loaded");
    // The panel is made by the first fill, then drawn with the patch's number.
    EXPECT_TRUE(SHOW_PATCH(t.ui, 2, NONE, num, p, fill));
    EXPECT_EQ(filled, "2;");
    EXPECT_EQ(num, 3);
    EXPECT_EQ(t.mem.text(3, 2, 8), "Num  : 3");
    EXPECT_EQ(t.mem.text(4, 2, 10), "Value: 102");
}

}  // namespace
}  // namespace ui
