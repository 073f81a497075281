// The editor's boxes answered during a fuzz input: a user interface with no terminal and a
// keyboard that gives the same answer over and over.
#pragma once

#include <cstdint>
#include <string>

#include "editor/host/screen/keyboard.h"
#include "editor/host/screen/text_memory.h"
#include "editor/ui/ui.h"

namespace fuzz {

// How the editor's boxes are answered during one input.
enum class Answer : uint8_t {
    enter,   // Enter everywhere: the first menu item, every message acknowledged
    escape,  // Escape everywhere
    second,  // Down then Enter: the second item of a menu
};
// The answer chosen by one byte of the input.
inline Answer answer_of(uint8_t b) { return static_cast<Answer>(b % 3); }

// A user interface with no terminal whose keyboard gives the answer's keys over and over (a
// number typed before the first Enter, for an input box that asks for one), up to a budget of
// key reads; past it the keyboard throws host::KeyScriptEnded, which run_ui catches.
struct FuzzUi {
    explicit FuzzUi(Answer a = Answer::enter, const std::string& number = "64")
    {
        // Key reads allowed per input; a box asked more often than this ends the input.
        constexpr int budget = 400;
        keys.type(number);
        for (int i = 0; i < budget; ++i) {
            switch (a) {
                case Answer::enter: keys.key(ui::K_ENTER); break;
                case Answer::escape: keys.key(ui::K_ESC); break;
                case Answer::second:
                    keys.ext(0x50);  // Down
                    keys.key(ui::K_ENTER);
                    break;
            }
        }
        keys.empty_polls_allowed = 100;
    }
    host::TextMemory mem;
    host::HeadlessVideo video;
    host::ScriptedKeys keys;
    ui::Ui ui{mem, video, keys};
};

// Runs f, taking a key script that ran out (a box asked more than the budget) as the end of the
// input rather than a fault.
template <typename F>
void run_ui(F&& f)
{
    try {
        f();
    } catch (const host::KeyScriptEnded&) {}
}

}  // namespace fuzz
