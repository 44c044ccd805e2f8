/*
 * Defines the logging category that the link code's warnings use.
 */
#include "link/link_logging.h"

Q_LOGGING_CATEGORY(lcLink, "ondrake.link")
