// The pattern editor for benchmarks: the session and its loop over a target, drawing into a
// terminal that writes to a temporary file, with keys from a script of type Keys (a
// host::ScriptedKeys that may note each read).
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/terminal_file.h"
#include "editor/core/editor_loop.h"

namespace bench {

template <class Keys>
struct EditorRig : TerminalFile {
    Keys keys;
    std::unique_ptr<ui::Ui> ui;
    std::unique_ptr<core::PatternModel> pm;
    core::SamplePool pool;
    std::unique_ptr<core::Dispatch> d;
    std::unique_ptr<core::Session> s;
    std::unique_ptr<core::EditorLoop> loop;
    std::vector<std::string> log;  // of a core::LogTarget

    EditorRig()
    {
        ui = std::make_unique<ui::Ui>(mem, *term, keys);
        pm = std::make_unique<core::PatternModel>(*ui);
        d = std::make_unique<core::Dispatch>(*pm, *ui, pool);
        s = std::make_unique<core::Session>(*ui, *pm, *d);
        s->INIT();
    }
    ~EditorRig()
    {
        loop.reset();
        s.reset();
        d.reset();
        pm.reset();
        ui.reset();
    }

    // The target started (as an UltraSound module) with `patterns` patterns, every word a note,
    // and the loop made. The memory figures of the status stay put, so that the status does not
    // change between turns for another reason.
    void start(std::unique_ptr<core::Target> target, int patterns)
    {
        pm->MOD_TYPE = core::mt_gravis;
        d->ADD_TARGET(std::move(target));
        d->INIT_TARGET();
        s->INIT_SCR();
        if (!pm->CREATE_PATTERNS()) std::abort();
        for (int i = 1; i < patterns; ++i)
            if (!pm->APPEND_NEW_PATTERN()) std::abort();
        for (core::pattern* p = pm->PATT_ROOT.get(); p; p = p->next.get())
            for (size_t i = 0; i < p->pw.size(); ++i)
                p->pw[i] = {1, static_cast<uint8_t>(1 + i % 96), 12, 0x40};
        loop = std::make_unique<core::EditorLoop>(*s);
        loop->display.MEMORY = [] { return core::MemoryFigures{1000, 2000}; };
    }
};

}  // namespace bench
