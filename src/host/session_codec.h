#pragma once

#include "host/session.h"

#include <QByteArray>
#include <expected>

// The session file's exact text: two-space indent, every key present (null when absent),
// non-ASCII written as UTF-8, no line break after the closing brace.
QByteArray encodeSession(const Session& session);

// Reads a session under the file's reading rules; fails with a readable message that names the
// line and column where the problem is known. A byte order mark may begin the file; one that
// begins a value is part of the value.
std::expected<Session, QString> decodeSession(const QByteArray& utf8);
