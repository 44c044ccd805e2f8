#pragma once

#include <QStringView>

// Text with white space removed at both ends, by the same rules as JavaScript's trim(): the peers
// that write these texts (the service, its bot) trim that way.
QStringView trimBlanks(QStringView text);
