#pragma once

#include <QHash>
#include <QString>
#include <QStringView>
#include <deque>
#include <optional>

// Message ids already seen, in insertion order; at most `capacity` are kept, the oldest go first.
class SeenMessageIds {
public:
    static constexpr qsizetype capacity = 1000;
    // False when the id was already there; otherwise remembers it.
    bool insert(QStringView id);
    qsizetype size() const { return m_ids.size(); }

private:
    QHash<QString, bool> m_ids;
    std::deque<QString> m_order;
};

// Picks the bot's stream commands out of chat lines. For one IRC line (without CR LF) it answers
// the message text with white space trimmed at both ends, or nothing when the line is not a
// PRIVMSG of the bot ("ondrake", any case) to `channel` (any case), was shared in from another
// room, or repeats a message id. It never allocates for a line it drops before the id check.
//
// The rules equal these patterns (an optional tag block, the sender, the target and the text):
//   ^(?:@[^ ]+ )?:([^! ]+)![^ ]+ PRIVMSG #([^ ]+) :(.+)$
// tags split at ";" and at the first and second "="; a later duplicate key wins.
std::optional<QStringView> acceptChatLine(QStringView line, QStringView channel,
                                          SeenMessageIds& seen);

// The next line of a chat frame from `position` on, lines ending at each CR LF pair; moves
// `position` past the line and its CR LF. Nothing when the frame is used up.
std::optional<QStringView> nextChatLine(QStringView frame, qsizetype& position);
