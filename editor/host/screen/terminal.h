// The user's terminal as the PC's screen and keyboard, through ncursesw.
//
// The presenter shows rows 0-42 of text memory: CP437 as Unicode, the 16 text colours with bright
// backgrounds where the PC would blink, and only the cells that changed since the last flush. A
// terminal smaller than 80 x 43 shows a message saying so instead, and keys are held back until it
// is big enough again. The terminal is put back as it was when the object goes, at exit, and on
// every fatal or terminating signal.
//
// The keyboard reads the terminal's bytes itself and decodes them with KeyDecoder. read_key()
// blocks in poll() with a short time-out, calling the idle routine and flushing between waits.
#pragma once

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "editor/host/screen/key_decoder.h"
#include "editor/host/screen/keyboard.h"
#include "editor/host/screen/text_memory.h"

namespace host {

// The terminal's input ended (closed, hung up): no key will ever come.
class TerminalGone : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TerminalOptions {
    int in_fd = 0;               // where keys come from
    FILE* out = nullptr;         // where the screen goes; stdout when null
    const char* term = nullptr;  // terminal type; $TERM when null
    // A fixed size instead of asking the terminal (tests writing to a file).
    int rows = 0, cols = 0;
    // Put the terminal back on signals and at exit. Off in tests that drive a presenter into a
    // file; a program wants it on.
    bool guard = true;
    // While the screen is up, what the program or a library writes to a standard error that is
    // a terminal would land in the middle of the screen: it is kept aside and written out
    // when the terminal is put back. Only with guard.
    bool hold_stderr = true;
    int idle_ms = 20;    // the wait between idle calls
    int escape_ms = 30;  // how long a lone Escape waits for the rest of a sequence
};

class Terminal : public Video, public Keyboard {
public:
    // Opens the terminal. On failure returns null and says why in *error.
    static std::unique_ptr<Terminal> open(TextMemory& mem, const TerminalOptions& opt,
                                          std::string* error);
    ~Terminal() override;
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    void flush() override;
    void set_graphics(bool on) override;
    bool key_waiting() override;
    uint8_t read_key() override;

    // Puts the terminal back now; later calls do nothing.
    void restore();
    bool too_small() const { return too_small_; }

    struct Impl;

private:
    Terminal(TextMemory& mem, const TerminalOptions& opt);
    bool fill(int timeout_ms);  // reads and decodes what the terminal sent
    void take_pending_after_timeout();
    void check_size();

    TextMemory& mem_;
    TerminalOptions opt_;
    std::unique_ptr<Impl> impl_;
    KeyDecoder decoder_;
    std::vector<uint8_t> keys_;
    size_t key_at_ = 0;
    std::vector<uint8_t> shown_;  // what the terminal shows: a copy of the visible rows
    bool repaint_ = true;
    bool full_next_ = false;
    bool graphics_ = false;
    bool too_small_ = false;
    bool restored_ = false;
    long long pending_since_ms_ = -1;
    long long last_empty_poll_ms_ = -1;
};

// The colour index of the terminal (ANSI order) for a PC colour 0-15.
int pc_to_ansi_colour(int pc);

}  // namespace host
