/*
 * Defines the log category that the OBS code writes its debug and warning lines to.
 */
#include "obs/obs_logging.h"

Q_LOGGING_CATEGORY(lcObs, "ondrake.obs")
