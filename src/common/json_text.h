#pragma once

#include <QByteArray>
#include <QString>

// A JSON string literal with standard escaping; characters outside ASCII stay as UTF-8 bytes, and
// a surrogate without its partner, which UTF-8 cannot carry, is written as a \u escape.
QByteArray jsonString(const QString& text);
