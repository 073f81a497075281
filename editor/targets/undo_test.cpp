// Undo through the real editor loop on real targets: a few hundred random edits of every kind,
// typed as keys, then everything undone and redone; the saved module file and every pattern must
// come back byte for byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "editor/core/editor_loop.h"
#include "editor/host/sound/pc.h"
#include "editor/link/pds_link.h"
#include "editor/targets/registry.h"
#include "editor/ui/testing.h"

namespace targets {
namespace {

namespace fs = std::filesystem;
using core::EditorLoop;

// Keys from a script that a generator fills whenever the loop has read all of it.
struct GeneratedKeys : host::ScriptedKeys {
    // Runs inside read_key, once the earlier keys have all been read, so it can look at the
    // editor's state before choosing more. It has to add a key sooner or later, or read_key never
    // returns.
    std::function<void()> refill;
    uint8_t read_key() override
    {
        while (empty() && refill) refill();
        // The loop above repeats because one refill may add nothing, as patterns() does when it
        // picks a new pattern and there is no room.
        return host::ScriptedKeys::read_key();
    }
};

struct Program {
    // A headless PC: the Corvalane's link times out at once, no sound device is opened.
    host::Pc pc;
    // Declaration order matters from here on: ui takes mem, video and keys by reference, pm takes
    // ui, and d and s take those in turn. Destruction runs the other way, so the loop goes before
    // what it works on.
    host::TextMemory mem;
    host::HeadlessVideo video;
    GeneratedKeys keys;
    ui::Ui ui{mem, video, keys};
    core::PatternModel pm{ui};
    core::SamplePool samples;
    core::Dispatch d{pm, ui, samples};
    pds::PdsLink link{pc.board(), ui};
    core::Session s{ui, pm, d};
    std::unique_ptr<EditorLoop> loop;
    std::string dir;

    // The targets are registered and MOD_TYPE is set before INIT_TARGET, which acts on the chosen
    // type. The loop comes last, over a session that already has its screen and patterns. A key
    // for a start-up message has to be queued beforehand, as refill is still empty here.
    explicit Program(core::mod_type type)
    {
        // mkdtemp replaces the X's in place, so it needs a writable string of its own.
        std::string tmpl = (fs::temp_directory_path() / "trako-undo-XXXXXX").string();
        dir = ::mkdtemp(tmpl.data());
        s.config_file = dir + "/trako.cfg";
        ADD_ALL_TARGETS(d, Devices{link, pc});
        s.INIT();
        pm.MOD_TYPE = type;
        // The Corvalane finds no console and says so.
        if (type == core::mt_corvalane) keys.key(' ');
        EXPECT_TRUE(d.INIT_TARGET());
        s.INIT_SCR();
        EXPECT_TRUE(pm.CREATE_PATTERNS());
        loop = std::make_unique<EditorLoop>(s);
    }
    ~Program() { fs::remove_all(dir); }
};

// What undo must give back: the module file as the target saves it, every pattern's words and
// the pattern list.
struct Module {
    std::vector<char> file;
    std::vector<std::vector<core::pattern_word>> patterns;
    std::vector<int16_t> list;
    bool operator==(const Module&) const = default;
};

// Saves through the loop's own file code, then reads the bytes back and walks the pattern chain
// from PATT_ROOT. It is called from within refill, between two keys, so it sees the effect of the
// keys typed so far. A failed save is reported by the expectation, and the comparison then works
// on whatever could be read.
Module snapshot(Program& p, const std::string& name)
{
    Module m;
    const std::string path = p.dir + "/" + name;
    EXPECT_TRUE(p.loop->files.SAVE_MODULE(path.c_str()));
    std::ifstream in(path, std::ios::binary);
    m.file.assign(std::istreambuf_iterator<char>(in), {});
    for (const core::pattern* q = p.pm.PATT_ROOT.get(); q; q = q->next.get())
        m.patterns.push_back(q->pw);
    const auto e = p.pm.PATTLIST_ENTRIES();
    m.list.assign(e.begin(), e.end());
    return m;
}

// The random editor: each call appends the keys of one action to the script, looking at the
// editor as it is now.
class Editing {
public:
    // A fixed seed repeats the same run with the same standard library; another library's
    // distribution may draw other numbers from it.
    Editing(Program& p, unsigned seed) : p_(p), rng_(seed) {}

    void action()
    {
        // Notes and block work have two cases each, so each comes up 2 times in 14, the others
        // once.
        switch (pick(14)) {
            case 0: moves(1 + pick(4)); break;
            case 1:
            case 2: note(); break;
            case 3: hex(); break;
            case 4: ext(core::sc_delete); break;
            case 5: clipboards(); break;
            case 6:
            case 7: block(); break;
            case 8: patterns(); break;
            case 9: transpose(); break;
            case 10: chord_or_effect(); break;
            case 11: list_editor(); break;
            case 12: macro(); break;
            case 13: history(); break;
            default: break;
        }
    }

    // Gives 0 to n - 1, so n must be at least 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    void ext(uint8_t scan) { p_.keys.ext(scan); }
    void key(uint8_t k) { p_.keys.key(k); }
    void number(int v) { p_.keys.type(std::to_string(v)).key(ui::K_ENTER); }
    // Finds the item's position and walks to it from the first entry, nine items to a column:
    // position 19 takes 1 Down and 2 Rights. The code must be in the menu, otherwise the count
    // runs past the last item.
    void menu(int code)
    {
        int i = 0;
        const ui::menu_item* it = p_.s.MAIN_MENU->mi.get();
        for (; it && it->code != code; it = it->next.get()) ++i;
        key(ui::K_ESC);
        for (int k = 0; k < i % 9; ++k) ext(ui::S_DOWN);
        for (int k = 0; k < i / 9; ++k) ext(ui::S_RIGHT);
        key(ui::K_ENTER);
    }

private:
    void moves(int n)
    {
        static const uint8_t scans[] = {ui::S_UP,        ui::S_DOWN,         ui::S_LEFT,
                                        ui::S_RIGHT,     core::sc_shift_tab, core::sc_f5,
                                        core::sc_f5 + 1, core::sc_f5 + 2,    core::sc_f8};
        for (int i = 0; i < n; ++i) {
            if (pick(5) == 0)
                key(ui::K_TAB);
            else
                ext(scans[pick(std::size(scans))]);
        }
    }
    void edit_on()
    {
        // EDIT is read now, not when the key arrives, so this has to come before an action's other
        // keys.
        if (p_.loop->EDIT == 0) key(core::K_SPACE);
    }
    void note()
    {
        edit_on();
        if (pick(4) == 0) ext(pick(2) ? core::sc_f1 : core::sc_f2);
        static const char notes[] = "q2w3er5t6y7ui9o0pzsxdcvgbhnjm,l.;/";
        // sizeof counts the closing NUL, which must not be typed, hence the - 1.
        key(static_cast<uint8_t>(notes[pick(sizeof notes - 1)]));
    }
    void hex()
    {
        edit_on();
        // At field 0 of a channel, keys such as 2 or 3 are notes. One step right puts the digit
        // into a numeric field.
        if (p_.loop->cursx % core::FIELDS == 0) ext(ui::S_RIGHT);
        key(static_cast<uint8_t>("0123456789abcdef"[pick(16)]));
    }
    void clipboards()
    {
        static const uint8_t scans[] = {core::sc_shift_f3, core::sc_shift_f4, core::sc_shift_f5,
                                        core::sc_alt_f3,   core::sc_alt_f4,   core::sc_alt_f5};
        ext(scans[pick(std::size(scans))]);
    }
    void block()
    {
        static const uint8_t marks[] = {
            core::sc_shift_up, core::sc_shift_down, core::sc_shift_left, core::sc_shift_right,
            core::sc_alt_b,    core::sc_alt_e,      core::sc_alt_l,      core::sc_alt_u};
        static const uint8_t works[] = {core::sc_alt_c, core::sc_alt_d, core::sc_alt_p,
                                        core::sc_alt_m, core::sc_alt_q, core::sc_alt_a};
        // With no marks drawn, the operation meets whatever block earlier actions left, or none.
        for (int i = pick(4); i > 0; --i) ext(marks[pick(std::size(marks))]);
        ext(works[pick(std::size(works))]);
    }
    void patterns()
    {
        const EditorLoop& l = *p_.loop;
        // Caps the module at 12 patterns. Each message or question has to be foreseen and answered
        // here, or it would swallow the first key of the next action.
        const bool room = p_.pm.NOPATT < 12;
        switch (pick(3)) {
            case 0:
                ext(core::sc_ctrl_left);
                if (l.curr_patno == 0) key(' ');  // "This is the first pattern!"
                break;
            case 1:
                ext(core::sc_ctrl_right);
                if (l.curr_patno + 1 >= p_.pm.NOPATT) key(room ? 'y' : 'n');
                break;
            default:
                if (room) menu(core::mm_new_pattern);
                break;
        }
    }
    void transpose()
    {
        const int block = pick(5);  // track, pattern, all, range, patch
        menu(core::mm_transpose);
        for (int i = 0; i < block; ++i) ext(ui::S_DOWN);
        key(ui::K_ENTER);
        if (block == 3 && !p_.loop->block.in(p_.loop->curr_patno)) {
            key(' ');  // "No range is selected"
            return;
        }
        // Gives -13 to 13, so both directions and zero occur.
        number(pick(27) - 13);
        if (block == 4) number(1 + pick(15));
    }
    void chord_or_effect()
    {
        if (pick(2)) {
            menu(core::mm_select_effect);
            for (int i = pick(8); i > 0; --i) ext(ui::S_DOWN);
            key(pick(6) ? ui::K_ENTER : ui::K_ESC);
            return;
        }
        const int channels = p_.pm.PW_ON_LINE;
        // w runs from 2 to channels - 1, which needs at least 3 channels. With 4 channels it is 2
        // or 3, and w = 3 is followed by the second number and then two values from 0 to 12.
        const int w = 2 + pick(channels - 2);
        menu(core::mm_create_chord);
        number(w);
        number(1 + pick(channels));
        for (int i = 1; i < w; ++i) number(pick(13));
    }
    // The list editor's session, its cursor followed here: entries stay pattern numbers.
    void list_editor()
    {
        // The whole session is queued before the editor reads any of it, so the list and cursor
        // are simulated on a copy. From 0, 1, 2, 1, Right and an insert give 0, 0, 1, 2, 1 with
        // the cursor on the new 0, and '+' then makes that a 1.
        auto e = p_.pm.PATTLIST_ENTRIES();
        std::vector<int> list(e.begin(), e.end());
        int at = 0;
        menu(core::mm_pattlist);
        for (int i = 1 + pick(5); i > 0; --i) {
            switch (pick(6)) {
                case 0:
                    if (at + 1 < static_cast<int>(list.size())) ++at;
                    ext(ui::S_RIGHT);
                    break;
                case 1:
                    if (at > 0) --at;
                    ext(ui::S_LEFT);
                    break;
                case 2:
                    list.insert(list.begin() + at, 0);
                    ext(0x52);
                    break;
                case 3:
                    // The last entry stays, in the copy as in the editor, though the key is still
                    // sent; at steps back when the end was removed.
                    if (list.size() > 1) {
                        list.erase(list.begin() + at);
                        if (at >= static_cast<int>(list.size())) --at;
                    }
                    ext(0x53);
                    break;
                case 4:
                    // '+' is sent only while the result is still an existing pattern number, and
                    // '-' below only above 0.
                    if (list[at] + 1 < p_.pm.NOPATT) {
                        ++list[at];
                        key('+');
                    }
                    break;
                default:
                    if (list[at] > 0) {
                        --list[at];
                        key('-');
                    }
                    break;
            }
        }
        key(ui::K_ESC);
    }
    void macro()
    {
        edit_on();
        key(core::K_CTRL_R);
        key(' ');
        static const uint8_t scans[] = {ui::S_DOWN,     ui::S_RIGHT,    core::sc_delete,
                                        core::sc_alt_q, core::sc_alt_a, core::sc_alt_l};
        for (int i = 1 + pick(5); i > 0; --i) {
            if (pick(2))
                key(static_cast<uint8_t>("zsxdq2w"[pick(7)]));
            else
                ext(scans[pick(std::size(scans))]);
        }
        // The closing keys are queued together with the opening ones, so no other action can fall
        // inside the recording.
        key(core::K_CTRL_R);
        key(' ');
        key(ui::K_ENTER);
    }
    void history()
    {
        for (int i = 1 + pick(3); i > 0; --i) key(core::K_CTRL_Z);
        // Fewer redos than undos can leave the history part-way, so a following edit also
        // exercises the dropping of redo steps.
        for (int i = pick(3); i > 0; --i) key(core::K_CTRL_Y);
    }

    Program& p_;
    std::mt19937 rng_;
};

// The checks run inside the editor loop: refill is a small state machine that types the edits,
// undoes them one by one, redoes them, tests that a new edit drops the redo steps, and then quits.
// Each phase ends on the history's own step count, not on a fixed number of keys.
TEST(UndoModel, RandomEditsUndoneAndRedoneGiveTheModuleBackByteForByte)
{
    for (core::mod_type type : {core::mt_sblast, core::mt_corvalane}) {
        SCOPED_TRACE(core::MOD_TYPES[type]);
        Program p(type);
        // A module with content: three patterns, a list of four.
        core::PatternModel& pm = p.pm;
        ASSERT_TRUE(pm.APPEND_NEW_PATTERN() && pm.APPEND_NEW_PATTERN());
        for (int n = 0; n < 3; ++n)
            for (int l = 0; l < core::LINES_IN_PATTERN; l += 3)
                for (int c = 0; c < pm.PW_ON_LINE; c += 2)
                    pm.FIND_PATTERN(n)->at(l, c) = {uint8_t(1 + (l + c) % 5),
                                                    uint8_t(20 + (n * 13 + l + c) % 90),
                                                    uint8_t(l % 4 == 0 ? 0x0C : 0), uint8_t(l)};
        const int16_t list[] = {0, 1, 2, 1};
        ASSERT_TRUE(pm.SET_PATTLIST(list));

        Editing gen(p, 1234u + type);
        enum { EDITS, UNDO_ALL, REDO_ALL, DROP, DONE } phase = EDITS;
        int actions = 0;
        Module start, end;
        size_t steps = 0;
        p.keys.refill = [&] {
            core::UndoHistory& h = p.loop->undo;
            switch (phase) {
                case EDITS:
                    // The first call comes before any key has been read, so this is the untouched
                    // module.
                    if (actions == 0) start = snapshot(p, "START.MOD");
                    if (actions++ < 300) {
                        gen.action();
                        return;
                    }
                    end = snapshot(p, "END.MOD");
                    // Actions and steps differ in number: moves change nothing, and history()
                    // takes steps back. The later checks therefore use this count.
                    steps = h.UNDO_STEPS();
                    phase = UNDO_ALL;
                    [[fallthrough]];
                case UNDO_ALL:
                    // One Ctrl-Z per call, so the count is looked at again after each undo and the
                    // snapshot is taken exactly at zero.
                    if (h.UNDO_STEPS() > 0) {
                        p.keys.key(core::K_CTRL_Z);
                        return;
                    }
                    EXPECT_EQ(snapshot(p, "UNDONE.MOD"), start);
                    EXPECT_EQ(h.REDO_STEPS(), steps);
                    phase = REDO_ALL;
                    [[fallthrough]];
                case REDO_ALL:
                    if (h.REDO_STEPS() > 0) {
                        p.keys.key(core::K_CTRL_Y);
                        return;
                    }
                    EXPECT_EQ(snapshot(p, "REDONE.MOD"), end);
                    // Back three steps, then an edit that surely changes something.
                    p.keys.key(core::K_CTRL_Z).key(core::K_CTRL_Z).key(core::K_CTRL_Z);
                    // Queued behind the three undos, so DROP is reached only after all of them
                    // have been handled. With 150 steps, 147 remain and the new pattern makes 148.
                    gen.menu(core::mm_new_pattern);
                    phase = DROP;
                    return;
                case DROP:
                    EXPECT_EQ(h.REDO_STEPS(), 0u);
                    EXPECT_EQ(h.UNDO_STEPS(), steps - 3 + 1);
                    phase = DONE;
                    [[fallthrough]];
                default: p.keys.ext(core::sc_alt_x); return;
            }
        };
        // Returns only when the loop ends. The phase check after it catches a loop that quit
        // before all the comparisons were made.
        p.loop->EDIT_MODULE();
        EXPECT_EQ(phase, DONE);
        // The edits did edit: something to undo, and a module that differs from the start.
        EXPECT_GT(steps, 100u);
        // Without this, edits that changed nothing would pass every comparison above.
        EXPECT_NE(start, end);
    }
}

}  // namespace
}  // namespace targets
