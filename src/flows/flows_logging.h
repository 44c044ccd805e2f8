#pragma once

#include <QLoggingCategory>

// Diagnostic output for developers: the chat listener's and the update flow's.
Q_DECLARE_LOGGING_CATEGORY(lcChat)
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)
