#include "editor/render/render_key.h"

#include <cstdio>
#include <memory>

#include "editor/core/dispatch.h"
#include "editor/core/pattern_model.h"
#include "editor/drivers/image.h"
#include "editor/host/sound/opl2.h"
#include "editor/samples/sample_store.h"
#include "editor/targets/gb/gb_module.h"
#include "editor/targets/gb/gb_target.h"
#include "editor/targets/gu/gu_module.h"
#include "editor/targets/gu/gu_target.h"
#include "editor/targets/sb/sb_target.h"
#include "editor/targets/ts/ts_module.h"
#include "editor/targets/ts/ts_target.h"
#include "editor/ui/ui.h"

namespace render {

namespace {

// The target in use as a T, or null with the reason.
template <class T>
T* target_as(core::Dispatch& d, const char* name, std::string& error)
{
    auto* t = dynamic_cast<T*>(&d.TARGET());
    if (!t) error = std::string("The ") + name + " target is not there";
    return t;
}

// The bytes of a module file a target has made, or its error.
template <class File>
bool take_file(File f, std::vector<uint8_t>& file, std::string& error)
{
    if (!f.ok) {
        error = f.error;
        return false;
    }
    file = std::move(f.bytes);
    return true;
}

// Each target that renders: how its module is made as its save would write it.
bool snapshot_sb(core::Dispatch& d, std::vector<uint8_t>& file, std::string& error)
{
    auto* sb = target_as<targets::SbTarget>(d, "Sound Blaster", error);
    if (!sb) return false;
    // Built in a buffer of the render's own: the target's image may be playing.
    auto image = std::make_unique<drivers::Segment>();
    const targets::SbImage r =
        targets::SB_MAKE_MOD(*image, targets::SB_IMAGE_MODULE, 0, d.pm, sb->SB_PATCHES);
    if (!r.ok) {
        error = r.error;
        return false;
    }
    file.assign(image->begin(), image->begin() + r.size);
    return true;
}

// The hand-helds: the module file "Save module" writes (the standard crunched format).
bool snapshot_gb(core::Dispatch& d, std::vector<uint8_t>& file, std::string& error)
{
    auto* gb = target_as<targets::GbTarget>(d, "Gameboy", error);
    return gb &&
           take_file(targets::GB_MODULE_FILE(d.pm, gb->GB, targets::HH_STANDARD), file, error);
}

bool snapshot_ts(core::Dispatch& d, std::vector<uint8_t>& file, std::string& error)
{
    auto* ts = target_as<targets::TsTarget>(d, "Talisand", error);
    return ts && take_file(targets::TS_MODULE_FILE(d.pm, ts->TS_PATCHES, targets::HH_STANDARD),
                           file, error);
}

// The UltraSound: the module file "Save module" writes, made over a copy of the patch list
// (making it sets where each sample lies in the file).
bool snapshot_gu(core::Dispatch& d, std::vector<uint8_t>& file, std::string& error)
{
    auto* gu = target_as<targets::GuTarget>(d, "UltraSound", error);
    if (!gu) return false;
    std::vector<targets::gu_patch> patches = gu->GU_PATCHES;
    return take_file(targets::GU_MODULE_BYTES(d.pm, patches, d.samples), file, error);
}

struct Snapshot {
    core::mod_type type;
    bool (*make)(core::Dispatch& d, std::vector<uint8_t>& file, std::string& error);
};
constexpr Snapshot SNAPSHOTS[] = {{core::mt_sblast, &snapshot_sb},
                                  {core::mt_gravis, &snapshot_gu},
                                  {core::mt_gboy, &snapshot_gb},
                                  {core::mt_tals, &snapshot_ts}};

}  // namespace

bool snapshot_module(core::Dispatch& d, Module& out, std::string& error)
{
    const int type = d.pm.MOD_TYPE;
    for (const Snapshot& s : SNAPSHOTS) {
        if (s.type != type) continue;
        std::vector<uint8_t> file;
        if (!s.make(d, file, error)) return false;
        std::string why;
        if (check_module(std::move(file), "The module", out, why)) return true;
        error = why;
        return false;
    }
    const char* name = type >= 0 && type < core::MOD_TYPE_COUNT ? core::MOD_TYPES[type] : "?";
    error = std::string("A ") + name + " module cannot be rendered:\nrendering plays " +
            rendering_targets() + " modules";
    return false;
}

RenderKey::RenderKey(ui::Ui& ui, core::Dispatch& d) : ui_(ui), d_(d)
{
    settings.core = host::sound_settings_from_env().core;
}

RenderKey::~RenderKey()
{
    if (!job_.running()) return;
    std::fprintf(stderr, "trako: finishing the render of %s (Ctrl+C stops it)\n",
                 job_.path().c_str());
    job_.finish();
    if (auto line = job_.poll()) std::fprintf(stderr, "trako: %s\n", line->c_str());
}

void RenderKey::KEY()
{
    if (job_.running()) {
        ui_.DIALOGUE(TXT_RENDER_RUNNING);
        return;
    }
    Module m;
    std::string error;
    // Asked before the file name, so a module that cannot render is said at once.
    if (!snapshot_module(d_, m, error)) {
        ui_.DIALOGUE(error);
        return;
    }
    const char* name = ui_.FILE_REQUEST(WAV_PATH, "*.WAV", "Render module to");
    if (!name) return;
    const std::string path = name;
    Format format = Format::wav;
    format_of_name(path, format);
    // The module as it stands when the name is chosen.
    if (!snapshot_module(d_, m, error)) {
        ui_.DIALOGUE(error);
        return;
    }
    job_.start(std::move(m), path, format, settings);
}

std::optional<std::string> RenderKey::POLL()
{
    std::optional<std::string> line = job_.poll();
    if (!line) return line;
    for (char& c : *line)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
    if (line->size() > MESSAGE_MAX) line->resize(MESSAGE_MAX);
    return line;
}

}  // namespace render
