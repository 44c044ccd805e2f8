#pragma once

#include <QByteArray>
#include <QString>

// A JSON string literal with standard escaping; characters outside ASCII stay as UTF-8 bytes.
QByteArray jsonString(const QString& text);
