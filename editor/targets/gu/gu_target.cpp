/*
 * Prepares the shared dispatch state, tracking included, and answers module loads and saves with a
 * dialogue and false.
 */
#include "editor/targets/gu/gu_target.h"

#include "editor/ui/ui.h"

namespace targets {

bool GuTarget::INIT()
{
    d().pm.SET_CHANNELS(GU_CHANNELS);
    d().MOD_DIR = GU_MOD_PATH;
    d().TRACK_TARGET = 1;
    // Points into this target, so it is valid only while the target lives.
    d().EQUI = GU_EQUI.data();
    return true;
}

bool GuTarget::LOAD_MODULE(const core::ModuleSource& /*src*/)
{
    d().ui.DIALOGUE(TXT_GU_NO_MODULE_FILES);
    return false;
}

bool GuTarget::SAVE_MODULE(const std::string& /*fname*/, int /*flag*/)
{
    d().ui.DIALOGUE(TXT_GU_NO_MODULE_FILES);
    return false;
}

}  // namespace targets
