// Ctrl+W of the pattern editor: the current module rendered to a sound file in the background
// (editor/render). The program supplies the two calls; the core links no renderer, and without
// them the key does nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace core {

inline constexpr uint8_t K_CTRL_W = 23;

struct RenderHook {
    // The key: asks for the file and starts the render.
    std::function<void()> KEY;
    // Between keys and while waiting for one: what the render has to say, when it changed (the
    // loop shows it on the status box's free line, where the latest message wins).
    std::function<std::optional<std::string>()> POLL;
};

}  // namespace core
