// The keyboard as DOS gave it: "is a key waiting" and "read a key" without echo. A key reads as
// its character code, or as 0 followed by its scan code for an extended key.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "editor/host/screen/text_memory.h"

namespace host {

class Keyboard {
public:
    virtual ~Keyboard() = default;
    // Never blocks for long: a caller may poll it between pieces of work.
    virtual bool key_waiting() = 0;
    // Waits for the next byte of a key. While waiting it calls `idle` (play tracking) every few
    // milliseconds and sleeps in between, so a waiting editor costs no CPU.
    virtual uint8_t read_key() = 0;

    std::function<void()> idle;
};

// What the screen looks like to the user: a terminal, or nothing at all in tests.
class Video {
public:
    virtual ~Video() = default;
    // Sends the cells that changed since the last flush.
    virtual void flush() = 0;
    // The graphics display: while on, the user sees an empty screen.
    virtual void set_graphics(bool on) = 0;
};

class HeadlessVideo : public Video {
public:
    void flush() override { ++flushes; }
    void set_graphics(bool on) override { graphics = on; }
    int flushes = 0;
    bool graphics = false;
};

// Reading past the end of a key script: the code under test waited for a key the test did not
// give. Thrown so that the test fails at once instead of hanging.
class KeyScriptEnded : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A keyboard for tests: a queue of key bytes and idle steps.
class ScriptedKeys : public Keyboard {
public:
    // With a text memory to watch, every key read records a copy of the screen in `seen`, so a
    // test can check what a dialogue showed while it waited.
    explicit ScriptedKeys(const TextMemory* watch = nullptr) : watch_(watch) {}

    ScriptedKeys& key(uint8_t ch)
    {
        q_.push_back({ch, false});
        return *this;
    }
    // Each character of the text as one key.
    ScriptedKeys& type(const std::string& text);
    // An extended key: 0, then its scan code.
    ScriptedKeys& ext(uint8_t scan)
    {
        key(0);
        return key(scan);
    }
    // n calls of the idle routine; key_waiting() answers false once for each.
    ScriptedKeys& idle_steps(int n = 1);

    bool key_waiting() override;
    uint8_t read_key() override;

    bool empty() const { return q_.empty(); }
    size_t left() const { return q_.size(); }
    // Key bytes read so far.
    size_t reads() const { return reads_; }

    std::vector<TextMemory> seen;

    // key_waiting() on an empty queue answers false this many times in a row, then throws: a
    // loop that polls for a key that never comes fails the test instead of spinning forever.
    int empty_polls_allowed = 10000;

private:
    struct Item {
        uint8_t ch;
        bool idle;
    };
    std::deque<Item> q_;
    const TextMemory* watch_;
    size_t reads_ = 0;
    int empty_polls_ = 0;
};

}  // namespace host
