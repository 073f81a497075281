/*
 * Prepares the shared dispatch state for four channels with DISABLE_SAMPLES set, and answers
 * module loads and saves with a dialogue and false.
 */
#include "editor/targets/gb/gb_target.h"

#include "editor/ui/ui.h"

namespace targets {

bool GbTarget::INIT()
{
    d().pm.SET_CHANNELS(GB_CHANNELS);
    d().MOD_DIR = GB_MOD_PATH;
    d().samples.DISABLE_SAMPLES = 1;
    return true;
}

bool GbTarget::LOAD_MODULE(const core::ModuleSource& /*src*/)
{
    d().ui.DIALOGUE(TXT_GB_NO_MODULE_FILES);
    return false;
}

bool GbTarget::SAVE_MODULE(const std::string& /*fname*/, int /*flag*/)
{
    d().ui.DIALOGUE(TXT_GB_NO_MODULE_FILES);
    return false;
}

}  // namespace targets
