#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QHash>
#include <QList>
#include <QString>

namespace kestravin::test {

// polkit's authority, org.freedesktop.PolicyKit1, on a private system bus
// (the bus must allow the name: PrivateSystemBus::allowService). It answers
// CheckAuthorization for a "system-bus-name" subject by the uid that the bus
// gives that name, from the answers the test set; any other uid is refused.
// It answers from this thread's event loop, so a test that waits for a client
// process spins the loop meanwhile.
//
//     PolkitAuthorityDouble polkit(bus.address());
//     polkit.setAnswer(65534, { true, false });
//     ASSERT_TRUE(polkit.start()) << polkit.errorString().toStdString();
class PolkitAuthorityDouble : public QDBusVirtualObject {
public:
    struct Answer {
        bool authorized = false;
        bool challenge = false;
    };
    struct Question {
        QString subjectKind;
        QString subjectName;
        uint uid = 0;
        QString action;
        uint flags = 0;
    };

    explicit PolkitAuthorityDouble(QString busAddress);
    ~PolkitAuthorityDouble() override;

    bool start();
    void setAnswer(uint uid, Answer answer) { m_answers.insert(uid, answer); }
    const QList<Question>& questions() const { return m_questions; }
    QString errorString() const { return m_error; }

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    QString m_busAddress;
    QString m_connectionName;
    QHash<uint, Answer> m_answers;
    QList<Question> m_questions;
    QString m_error;
    bool m_started = false;
};

} // namespace kestravin::test
