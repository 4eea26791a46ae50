/*
 * Plays polkit's authority on a bus. start() opens a uniquely named connection, exports this
 * object at the authority path and takes the service name. handleMessage parses each
 * CheckAuthorization call into a Question and appends it to the list the test reads. It maps the
 * subject's bus name to a uid through the bus and replies with the Answer set for that uid. The
 * destructor unexports the object only if start() got that far, then closes the connection.
 */
#include "PolkitAuthorityDouble.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace kestravin::test {

namespace {

const QString authorityService = u"org.freedesktop.PolicyKit1"_s;
const QString authorityPath = u"/org/freedesktop/PolicyKit1/Authority"_s;
const QString authorityInterface = u"org.freedesktop.PolicyKit1.Authority"_s;

} // namespace

PolkitAuthorityDouble::PolkitAuthorityDouble(QString busAddress)
    : m_busAddress(std::move(busAddress)),
      m_connectionName(u"polkit-double-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

PolkitAuthorityDouble::~PolkitAuthorityDouble()
{
    if (m_started) {
        QDBusConnection connection(m_connectionName);
        connection.unregisterObject(authorityPath);
    }
    QDBusConnection::disconnectFromBus(m_connectionName);
}

bool PolkitAuthorityDouble::start()
{
    QDBusConnection connection = QDBusConnection::connectToBus(m_busAddress, m_connectionName);
    if (!connection.isConnected()) {
        m_error = u"cannot connect: "_s + connection.lastError().message();
        return false;
    }
    if (!connection.registerVirtualObject(authorityPath, this)) {
        m_error = u"cannot export the authority: "_s + connection.lastError().message();
        return false;
    }
    // Set before the name is taken, so that a failure at the next step still unexports the object
    // in the destructor.
    m_started = true;
    if (!connection.registerService(authorityService)) {
        m_error = u"cannot take the name: "_s + connection.lastError().message();
        return false;
    }
    return true;
}

QString PolkitAuthorityDouble::introspect(const QString&) const
{
    return {};
}

bool PolkitAuthorityDouble::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    // The signature is the subject as (kind, details), the action id, a details map, the flags and
    // a cancellation id. Any other interface, method or signature gets an UnknownMethod error and
    // counts as handled.
    if (message.interface() != authorityInterface || message.member() != u"CheckAuthorization"_s
        || message.signature() != u"(sa{sv})sa{ss}us"_s) {
        connection.send(message.createErrorReply(QDBusError::UnknownMethod, u"not in this double"_s));
        return true;
    }
    Question question;
    // The subject structure arrives as an unconverted QDBusArgument, so it is read field by field:
    // the kind, then the map of string to variant.
    const QDBusArgument subject = message.arguments().at(0).value<QDBusArgument>();
    subject.beginStructure();
    subject >> question.subjectKind;
    subject.beginMap();
    while (!subject.atEnd()) {
        QString key;
        QDBusVariant value;
        subject.beginMapEntry();
        subject >> key >> value;
        subject.endMapEntry();
        // Every entry must still be read so that atEnd() advances; only "name" is kept.
        if (key == u"name"_s)
            question.subjectName = value.variant().toString();
    }
    subject.endMap();
    subject.endStructure();
    question.action = message.arguments().at(1).toString();
    question.flags = message.arguments().at(3).toUInt();
    // The uid comes from the bus for whichever process owns that name, not from anything the
    // caller states.
    question.uid = connection.interface()->serviceUid(question.subjectName).value();
    m_questions.append(question);

    // Other subject kinds, and uids without a set answer, get the default: not authorized, no
    // challenge. After setAnswer(65534, { true, false }), a name owned by uid 65534 gets (true,
    // false, {}), and one owned by uid 1000 gets (false, false, {}).
    const Answer answer = question.subjectKind == u"system-bus-name"_s ? m_answers.value(question.uid) : Answer();
    QDBusArgument result;
    result.beginStructure();
    result << answer.authorized << answer.challenge;
    // The details map is typed string to string even when empty, so the reply has the signature
    // (bba{ss}).
    result.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QString>());
    result.endMap();
    result.endStructure();
    connection.send(message.createReply(QVariant::fromValue(result)));
    return true;
}

} // namespace kestravin::test
