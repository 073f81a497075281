// The signal guard: what puts the user's terminal back when the program ends or stops without
// running a destructor (a fatal or terminating signal, a stop), and takes the terminal up again
// after a continue. It guards one terminal at a time. Everything the handlers read is written
// before arm(); the handlers make only the calls a signal handler may make.
#pragma once

#include <termios.h>

namespace host::signal_guard {

// Starts over for a terminal about to be opened on these descriptors: nothing is armed, saved
// or held.
void claim(int in_fd, int out_fd);

// Keeps the input's terminal modes as they are now, to put back at the end. Null when the input
// is not a terminal (nothing is put back then).
const termios* save_modes();
// Sets the modes the screen runs in, and keeps them to take up again after a stop.
void set_screen_modes(const termios& modes);
// The modes back as save_modes found them; nothing when none were saved.
void put_back_modes();

// The bytes that put the terminal back, and those that take it up again after a stop, in the
// order they are to be sent. A string that does not fit is left out.
void add_put_back(const char* s);
void add_take_up(const char* s);

// What the guarded signals do now, to be put back by restore_signals().
void save_signals();
// The terminal put back by the program's one handler of the fatal and terminating signals
// (safefile::add_stop_cleanup; those the user's shell ignores stay ignored), and handlers on the
// stop and on the resize.
void arm();
// Disarms, and puts every guarded signal back as save_signals() found it, but for an ending
// signal whose handler another clean-up still needs (it passes the signal on to what was there
// before). This also takes away the handlers ncurses puts on some of them when it starts.
void restore_signals();

// While the screen is up, a standard error that is a terminal goes into a file instead; it is
// written out when release_stderr() puts standard error back.
void hold_stderr();
void release_stderr();

// Whether the terminal was resized, or the program continued after a stop, since the last call.
bool take_resized();
bool take_continued();

}  // namespace host::signal_guard
