#pragma once

#include "flows/chat_connection.h"

// A chat connection that only records being closed.
class FakeChatConnection final : public ChatConnection {
public:
    explicit FakeChatConnection(QString channel = QStringLiteral("MyChannel"))
        : m_channel(std::move(channel)) {}
    QString channel() const override { return m_channel; }
    void close() override { ++closes; }
    int closes = 0;

private:
    QString m_channel;
};
