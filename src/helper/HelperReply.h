#pragma once

#include <QString>

namespace kestravin {

// The answer of a call that reports success or a message for the application.
struct HelperReply {
    bool success = true;
    QString message;

    static HelperReply ok() { return {}; }
    static HelperReply failure(QString message) { return { false, std::move(message) }; }
    bool operator==(const HelperReply&) const = default;
};

} // namespace kestravin
