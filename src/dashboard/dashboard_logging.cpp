/*
 * Defines the category under which Qt's logging rules filter the dashboard's messages.
 */
#include "dashboard/dashboard_logging.h"

Q_LOGGING_CATEGORY(lcDashboard, "ondrake.dashboard")
