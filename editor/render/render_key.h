// Ctrl+W in the pattern editor: the current module rendered to a sound file in the background
// while composing goes on. The file requester asks for the name (extension ".WAV", the folder
// remembered as "#wav_path"); the module is copied as its target would save it, and played on a
// PC of the render's own (the editor's channel mutes do not reach it: the file is the one
// trako-render makes of the saved module). The progress, and then how it ended, are what POLL
// gives the loop for the status box's free line.
#pragma once

#include <optional>
#include <string>

#include "editor/render/background.h"

namespace core {
class Dispatch;
class PatternModel;
}  // namespace core
namespace ui {
class Ui;
}

namespace render {

inline constexpr char WAV_PATH[] = "#wav_path";
// The longest line the status box's free line shows.
inline constexpr size_t MESSAGE_MAX = 76;

inline constexpr char TXT_RENDER_RUNNING[] =
    "A render is running already.\nCtrl+W again once it is done.";

// The module as its target saves it, for a render; false with the reason (a target that does
// not render yet is named).
bool snapshot_module(core::Dispatch& d, Module& out, std::string& error);

class RenderKey {
public:
    RenderKey(ui::Ui& ui, core::Dispatch& d);
    // A render still running is finished (its file is not lost), with a line on err.
    ~RenderKey();

    // The key: asks for the file and starts the render.
    void KEY();
    // Between keys: what the render has to say, when it changed (printable, short enough for
    // the status box's free line).
    std::optional<std::string> POLL();

    BackgroundRender& job() { return job_; }
    // Settings of the editor's renders: those trako-render takes by default.
    Settings settings;

private:
    ui::Ui& ui_;
    core::Dispatch& d_;
    BackgroundRender job_;
};

}  // namespace render
