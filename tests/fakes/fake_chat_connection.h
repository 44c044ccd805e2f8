#pragma once

#include "flows/chat_connection.h"

#include <QStringList>
#include <vector>

// A chat connection that records being closed and retired; the test opens and closes it.
class FakeChatConnection final : public ChatConnection {
public:
    using ChatConnection::setOpen;
    explicit FakeChatConnection(QString channel = QStringLiteral("MyChannel"))
        : m_channel(std::move(channel)) {}
    QString channel() const override { return m_channel; }
    void close() override {
        ++closes;
        setOpen(false);
    }
    void retire() override {
        close();
        retired = true;
    }
    int closes = 0;
    bool retired = false;

private:
    QString m_channel;
};

// Opens fake chat connections and keeps every one, in order.
class FakeChatConnector final : public ChatConnector {
public:
    std::shared_ptr<ChatConnection> open(const QString& channel) override {
        opened << channel;
        connections.push_back(std::make_shared<FakeChatConnection>(channel));
        return connections.back();
    }
    QStringList opened;
    std::vector<std::shared_ptr<FakeChatConnection>> connections;
};
