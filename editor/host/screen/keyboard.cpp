/*
 * Plays back a queue of key bytes and idle steps to code that polls or reads the keyboard, and
 * throws when that code keeps asking after the queue has run dry.
 */
#include "editor/host/screen/keyboard.h"

namespace host {

ScriptedKeys& ScriptedKeys::type(const std::string& text)
{
    for (char c : text) key(static_cast<uint8_t>(c));
    return *this;
}

ScriptedKeys& ScriptedKeys::idle_steps(int n)
{
    for (int i = 0; i < n; ++i) q_.push_back({0, true});
    return *this;
}

bool ScriptedKeys::key_waiting()
{
    if (q_.empty()) {
        if (++empty_polls_ > empty_polls_allowed)
            throw KeyScriptEnded(
                "key script ended: the code polled for a key that was never given");
        return false;
    }
    empty_polls_ = 0;
    if (q_.front().idle) {
        // The step leaves the queue before idle runs, so an idle routine that polls the keys does
        // not meet it again.
        q_.pop_front();
        if (idle) idle();
        return false;
    }
    return true;
}

uint8_t ScriptedKeys::read_key()
{
    for (;;) {
        if (q_.empty())
            throw KeyScriptEnded("key script ended after " + std::to_string(reads_) +
                                 " key bytes: the code waits for another key");
        Item it = q_.front();
        q_.pop_front();
        if (it.idle) {
            if (idle) idle();
            continue;
        }
        empty_polls_ = 0;
        // Copied before the key is returned, so it shows the screen without that key's effect.
        if (watch_) seen.push_back(*watch_);
        ++reads_;
        return it.ch;
    }
}

}  // namespace host
