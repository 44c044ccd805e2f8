#pragma once

#include "host/host_result.h"

#include <QUrl>

// Only web, mail and phone addresses may be handed to the system; anything else (files, custom
// protocol handlers) could start programs.
HostResult<QUrl> openableUrl(const QString& address);
