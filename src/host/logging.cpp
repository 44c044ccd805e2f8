/*
 * Defines the category behind lcHost; logging rules can filter on its name.
 */
#include "host/logging.h"

Q_LOGGING_CATEGORY(lcHost, "ondrake.host")
