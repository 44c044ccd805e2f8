#pragma once

#include <QJsonValue>
#include <QString>
#include <optional>

// The parts of an SRT address that say which relay and which stream a media source plays.
struct SrtAddress {
    QString host;     // lower-cased; an IPv6 literal keeps its brackets
    QString port;     // digits as written (leading zeros kept), or empty
    QString streamid; // decoded, or empty
    bool operator==(const SrtAddress&) const = default;
};

// Reads an SRT address as OBS keeps it in a media source's settings; nothing for anything that is
// not text or not an srt:// address. White space around it is ignored; only the start has to
// match, as if by (case-insensitively, \d ASCII only)
//   ^srt:\/\/(\[[^\]]+\]|[^/:?#]+)(?::(\d+))?\/?(?:\?([^#]*))?
// so a path between host and query, or a port that is not all digits, leaves it without query.
// The streamid is the first "streamid" query option (key in any case), "+" read as a space and
// percent escapes as UTF-8; a value that does not decode strictly is kept as written.
std::optional<SrtAddress> parseSrtAddress(const QJsonValue& value);
std::optional<SrtAddress> parseSrtAddress(const QString& text);

// Both parse, `a` names a stream, and host, port and streamid are equal as texts. Host names are
// not resolved and IPv6 literals not normalised: a false "different" only costs an update.
bool isSameRelay(const QJsonValue& a, const QJsonValue& b);
bool isSameRelay(const QString& a, const QString& b);

// Both parse, `a` names a stream, and the streamids are equal, wherever the relay is.
bool isSameStream(const QJsonValue& a, const QJsonValue& b);
bool isSameStream(const QString& a, const QString& b);

// `newAddress` with the query options of `current` that it does not set itself (keys compared
// in any case), appended exactly as written and in their order, so that the streamer's own
// options (latency, mode, ...) survive a move of the relay. `newAddress` is used as given; when
// `current` is not an SRT address, or adds nothing, the result is `newAddress` unchanged.
QString mergeRelayQuery(const QString& newAddress, const QJsonValue& current);
