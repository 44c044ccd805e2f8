/*
 * Defines the categories under the names that Qt's logging rules filter by.
 */
#include "flows/flows_logging.h"

Q_LOGGING_CATEGORY(lcChat, "ondrake.chat")
Q_LOGGING_CATEGORY(lcUpdate, "ondrake.update")
