// The part shared by the targets whose hardware and module files are not built yet (the Super
// NES, the UltraSound, and the Gameboy and Talisand on it): their initialisation sets the
// channel count and the module path key, and a module load or save says that module files are
// not available yet and fails, so that nothing looks saved or loaded. Each target derives from
// it and adds what it already says about itself.
#pragma once

#include <string>

#include "editor/core/dispatch.h"
#include "editor/core/target.h"

namespace targets {

class StubTarget : public core::Target {
public:
    // no_files: what a module load or save says.
    StubTarget(core::mod_type type, int channels, const char* mod_path, const char* no_files)
        : core::Target(type), channels_(channels), mod_path_(mod_path), no_files_(no_files)
    {}

    // Sets the channel count and MOD_DIR; a target that sets more calls this first.
    bool INIT() override;
    bool LOAD_MODULE(const core::ModuleSource& src) override;
    bool SAVE_MODULE(const std::string& fname, core::save_kind kind) override;

private:
    int channels_;
    const char* mod_path_;
    const char* no_files_;
};

}  // namespace targets
