#pragma once

#include <QLoggingCategory>

// Diagnostic output for developers, one category per subsystem.
Q_DECLARE_LOGGING_CATEGORY(lcHost)
