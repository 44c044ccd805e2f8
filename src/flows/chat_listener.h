#pragma once

#include "chat/chat_line_filter.h"
#include "common/timings.h"
#include "flows/chat_connection.h"

#include <QString>
#include <functional>
#include <memory>

class ActivityLog;
class CommandHandler;

// Listens to the streamer's Twitch chat anonymously (IRC over a secure WebSocket) for the stream
// commands the service's bot posts there, and hands each to the command handler. Only a current
// connection logs; a retired one is stale and silent. Nothing reconnects.
class ChatListener : public ChatConnector {
public:
    // Frames whose commands are still running; beyond this a frame's commands are skipped, each
    // with an error line in the log.
    static constexpr int maxFramesInProgress = 64;

    // `randomNumber` draws the anonymous login's number (0 to 99999); tests fix it. A chat
    // endpoint that has not opened the WebSocket within `openLimit` fails like one that refused.
    ChatListener(CommandHandler& commands, ActivityLog& log, QString chatUrl,
                 std::function<int()> randomNumber = {},
                 std::chrono::milliseconds openLimit = Timings{}.chatOpenLimit);

    // Logs that it connects and opens a connection for the channel.
    std::shared_ptr<ChatConnection> open(const QString& channel) override;

    SeenMessageIds& seenMessageIds() { return m_seen; }

private:
    // The listener's side of one chat connection.
    class Connection;

    CommandHandler& m_commands;
    ActivityLog& m_log;
    QString m_chatUrl;
    std::function<int()> m_randomNumber;
    std::chrono::milliseconds m_openLimit;
    SeenMessageIds m_seen;
    int m_framesInProgress = 0;
    // A connection can outlive the listener while one of its frames is under way; it touches the
    // listener only while this is alive.
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
};
