/*
 * Keeps typed keys in one byte buffer and replays them from it. Recording and playback share the
 * single position mac_pnt, so starting either one rewinds the other.
 */
#include "editor/core/key_macro.h"

#include <algorithm>

namespace core {

void KeyMacro::CLEAR()
{
    key_macro.fill(0);
    key_macro[0] = MACRO_END;
    mac_pnt = 0;
    record_macro = play_macro = false;
}

void KeyMacro::START_RECORDING()
{
    mac_pnt = 0;
    record_macro = true;
}

void KeyMacro::END_RECORDING()
{
    key_macro[static_cast<size_t>(std::min(mac_pnt, MACRO_SIZE - 1))] = MACRO_END;
    record_macro = false;
}

bool KeyMacro::RECORD(uint8_t k, uint8_t scan)
{
    // An extended key accepted at 2045 fills 2045 and 2046, which leaves 2047 for the marker.
    if (mac_pnt >= MACRO_ROOM) {
        END_RECORDING();
        return false;
    }
    key_macro[static_cast<size_t>(mac_pnt++)] = k;
    if (k == 0) key_macro[static_cast<size_t>(mac_pnt++)] = scan;
    return true;
}

void KeyMacro::START_PLAYING()
{
    mac_pnt = 0;
    play_macro = true;
}

void KeyMacro::NEXT(uint8_t& k, uint8_t& scan)
{
    scan = 0;
    // Calls after the end stay inside the buffer: position 2048 goes back to 2047.
    if (mac_pnt >= MACRO_SIZE) mac_pnt = MACRO_SIZE - 1;
    k = key_macro[static_cast<size_t>(mac_pnt++)];
    if (k == MACRO_END) {
        play_macro = false;
    } else if (k == 0 && mac_pnt < MACRO_SIZE) {
        scan = key_macro[static_cast<size_t>(mac_pnt++)];
    }
}

}  // namespace core
