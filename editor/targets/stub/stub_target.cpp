/*
 * Load and save both show the constructor's message in a dialogue and return false, touching
 * neither the source nor the file name.
 */
#include "editor/targets/stub/stub_target.h"

#include "editor/ui/ui.h"

namespace targets {

bool StubTarget::INIT()
{
    d().pm.SET_CHANNELS(channels_);
    d().MOD_DIR = mod_path_;
    return true;
}

bool StubTarget::LOAD_MODULE(const core::ModuleSource& /*src*/)
{
    d().ui.DIALOGUE(no_files_);
    return false;
}

bool StubTarget::SAVE_MODULE(const std::string& /*fname*/, core::save_kind /*kind*/)
{
    d().ui.DIALOGUE(no_files_);
    return false;
}

}  // namespace targets
