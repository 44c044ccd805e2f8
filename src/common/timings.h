#pragma once

#include <QDateTime>
#include <chrono>
#include <functional>

// The program's fixed timers, gathered so that tests can shorten them.
struct Timings {
    std::chrono::milliseconds heartbeatInterval{30000};
    std::chrono::milliseconds obsHandshakeLimit{5000};  // a peer that accepts and stays silent
    std::chrono::milliseconds obsRequestLimit{20000};   // an OBS request unanswered this long
    std::chrono::milliseconds chatOpenLimit{10000};     // the chat's WebSocket opening
    std::chrono::milliseconds serviceCallLimit{30000};  // every service call but the command poll
    std::chrono::milliseconds commandPollPause{5000};   // after a failed poll round
    std::chrono::milliseconds commandPollMinimum{1000}; // from one poll\'s start to the next
    std::chrono::milliseconds commandPollLimit{300000}; // a hanging long poll counts as failed
    int retryCountdownSeconds = 30;
    std::chrono::milliseconds countdownTick{1000};
    std::chrono::milliseconds obsPortCheck{2000}; // while waiting: is anything on OBS's port
    std::chrono::milliseconds crashAlertWindow{300000};
    std::chrono::milliseconds shutdownDelay{1000};
    std::chrono::milliseconds userDisconnectHold{1000};
    std::chrono::milliseconds relayRefreshInterval{60 * 60 * 1000};
    std::chrono::milliseconds relayRetryDelay{60000};   // when the relay is starting or moving
    std::chrono::milliseconds relayRequestLimit{30000}; // a hanging relay request counts as failed
    std::chrono::milliseconds restartDelay{800};
};

// "Now" in milliseconds since the epoch; tests inject their own.
using Clock = std::function<qint64()>;
inline qint64 systemNow() {
    return QDateTime::currentMSecsSinceEpoch();
}
