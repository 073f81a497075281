#include "editor/targets/cv/cv_target.h"

namespace targets {

bool CvTarget::INIT()
{
    d().pm.SET_CHANNELS(CV_CHANNELS);
    d().MOD_DIR = CV_MOD_PATH;
    return true;
}

}  // namespace targets
