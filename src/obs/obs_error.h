#pragma once

#include <QJsonObject>
#include <QString>
#include <expected>
#include <optional>

// What a failing OBS operation reports. The code is -1 for the client's own handshake failures, the
// WebSocket close code for a closed connection, OBS's requestStatus code for a refused request,
// and absent for the usage failures "Not connected" and "Socket not identified".
struct ObsError {
    std::optional<int> code;
    QString message;

    // How a failure reads where it is printed: its message, or "Error" when that is empty.
    QString text() const { return message.isEmpty() ? QStringLiteral("Error") : message; }
    bool operator==(const ObsError&) const = default;
};

template <typename T = void> using ObsResult = std::expected<T, ObsError>;
