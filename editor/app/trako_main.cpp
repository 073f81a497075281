// trako: the music editor. It takes no arguments; its remembered paths live in "trako.cfg" in the
// current directory.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "editor/core/dispatch.h"
#include "editor/core/pattern_model.h"
#include "editor/core/sample_pool.h"
#include "editor/core/startup.h"
#include "editor/host/screen/terminal.h"
#include "editor/host/screen/text_memory.h"
#include "editor/host/sound/pc.h"
#include "editor/link/pds_link.h"
#include "editor/render/render_key.h"
#include "editor/targets/registry.h"
#include "editor/ui/ui.h"
#include "tools/common/safe_file.h"

int main(int argc, char** argv)
{
    if (argc > 1) {
        const bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
        std::fprintf(help ? stdout : stderr,
                     "usage: trako\n"
                     "The music editor runs in the terminal (80 x 43 or larger) and takes no\n"
                     "arguments. Its remembered directories are kept in trako.cfg in the current\n"
                     "directory. TRAKO_PDS=<socket> connects the console link to pds-console.\n");
        return help ? 0 : 2;
    }

    // The one emulated PC of the run, made before the screen is taken so that what its settings
    // have to say is seen; it outlives the targets that drive its cards.
    host::Pc pc(host::PcOptions::live());
    // A render in the background writes a temporary file: the ending signals remove it (one
    // handler runs every clean-up, the screen's among them, then ends the program).
    safefile::remove_temporaries_on_signal();
    host::TextMemory mem;
    std::string why;
    std::unique_ptr<host::Terminal> term = host::Terminal::open(mem, host::TerminalOptions{}, &why);
    if (!term) {
        std::fprintf(stderr, "trako: %s\n", why.c_str());
        return 1;
    }

    ui::Ui ui(mem, *term, *term);
    core::PatternModel pm(ui);
    core::SamplePool samples(ui);
    core::Dispatch d(pm, ui, samples);
    pds::PdsLink link(pc.board(), ui);
    targets::ADD_ALL_TARGETS(d, targets::Devices{link, pc});
    core::Session session(ui, pm, d);
    // Ctrl+W: the module rendered in the background (a render still running at the end is
    // finished before the program ends).
    render::RenderKey render_key(ui, d);
    session.RENDER.KEY = [&] { render_key.KEY(); };
    session.RENDER.POLL = [&] { return render_key.POLL(); };

    int rc = 0;
    try {
        session.MAIN();
    } catch (const host::TerminalGone&) {
        // The terminal went away: finish the shut-down as far as it needs nobody to answer.
        rc = 1;
        try {
            session.SHUT_DOWN();
        } catch (const host::TerminalGone&) {}
    } catch (const std::exception& e) {
        term->restore();
        std::fprintf(stderr, "trako: %s\n", e.what());
        return 1;
    }
    term->restore();
    return rc;
}
