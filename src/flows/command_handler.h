#pragma once

#include <QCoro/QCoroTask>
#include <QString>

// Where stream command texts go, from the command poll and from chat.
class CommandHandler {
public:
    virtual ~CommandHandler() = default;
    // Carries out one stream command text and logs its own lines; never fails.
    virtual QCoro::Task<> handleCommand(QString text) = 0;
};
