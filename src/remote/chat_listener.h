#pragma once

#include "chat_line_filter.h"
#include "dashboard_operations.h"

#include <QString>
#include <functional>

class DashboardController;

// Listens to the streamer's Twitch chat anonymously (IRC over a secure WebSocket) for the stream
// commands the service's bot posts there, and hands each to the command handler. Only the current
// connection logs; a replaced or dropped one is stale and silent. Nothing reconnects.
class ChatListener : public ChatListenerOperations {
public:
    static constexpr quint64 maxFrameSize = 1024 * 1024;
    // Frames whose commands are still running; beyond this a frame's commands are dropped.
    static constexpr int maxFramesInProgress = 64;

    // `randomNumber` draws the anonymous login's number (0 to 99999); tests fix it.
    ChatListener(DashboardController& controller, CommandHandler& commands, QString chatUrl,
                 std::function<int()> randomNumber = {});

    void start(const QString& channel) override;

    SeenMessageIds& seenMessageIds() { return m_seen; }

private:
    friend class TwitchChatConnection;
    DashboardController& m_controller;
    CommandHandler& m_commands;
    QString m_chatUrl;
    std::function<int()> m_randomNumber;
    SeenMessageIds m_seen;
    int m_framesInProgress = 0;
};
