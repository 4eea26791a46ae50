#include "app/shell/SingleInstance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

// Whether the process has ended or is ending: /proc no longer lists it, or
// the kernel marks it exiting (PF_EXITING in the flags of its stat line,
// from the moment its end began; its executable can no longer be read then).
bool processEnding(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return !QFile::exists(u"/proc/%1"_s.arg(pid));
    }
    const QByteArray line = stat.readAll();
    // The fields after the command's name, which may hold spaces and
    // parentheses: state, ppid, pgrp, session, tty, tpgid, flags.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    constexpr qulonglong exiting = 0x4;
    bool read = false;
    const qulonglong flags = fields.value(6).toULongLong(&read);
    return read && (flags & exiting);
}

} // namespace

SingleInstance::SingleInstance(QDBusConnection bus, QObject* parent) : QObject(parent), m_bus(std::move(bus))
{
    new SingleInstanceAdaptor(this);
}

SingleInstance::~SingleInstance()
{
    release();
}

void SingleInstance::release()
{
    if (m_claimed) {
        m_bus.unregisterService(serviceName.toString());
        m_bus.unregisterObject(objectPath.toString());
        m_claimed = false;
    }
}

void SingleInstance::askToQuit(QDBusConnection bus)
{
    bus.send(QDBusMessage::createMethodCall(
        serviceName.toString(), objectPath.toString(), interfaceName.toString(), u"Quit"_s));
}

SingleInstance::Holder SingleInstance::holder(QDBusConnection bus, const QStringList& programs)
{
    Holder found;
    if (!bus.isConnected() || !bus.interface())
        return found;
    const QDBusReply<uint> pid = bus.interface()->servicePid(serviceName.toString());
    if (!pid.isValid() || pid.value() == 0)
        return found;
    found.pid = pid.value();
    found.ending = processEnding(found.pid);
    const QByteArray link = "/proc/" + QByteArray::number(found.pid) + "/exe";
    char target[4096];
    const ssize_t length = ::readlink(link.constData(), target, sizeof target - 1);
    if (length <= 0)
        return found;
    found.executable = QFile::decodeName(QByteArray(target, length));
    // The running file: still found through /proc when it was replaced or
    // renamed (an upgrade, the bundle's update) since the holder started.
    struct stat running { };
    const bool known = ::stat(link.constData(), &running) == 0;
    const QString replaced = found.executable.endsWith(u" (deleted)"_s) ? found.executable.chopped(10) : QString();
    for (const QString& program : programs) {
        struct stat candidate { };
        if (program.isEmpty())
            continue;
        if (program == replaced
            || (known && ::stat(QFile::encodeName(program).constData(), &candidate) == 0
                && candidate.st_dev == running.st_dev && candidate.st_ino == running.st_ino)) {
            found.kestravin = true;
            break;
        }
    }
    return found;
}

bool SingleInstance::holderAnswers(QDBusConnection bus, int timeoutMs)
{
    if (!bus.isConnected() || !bus.interface())
        return false;
    // The connection itself, not the name, which may pass to another
    // meanwhile.
    const QDBusReply<QString> owner = bus.interface()->serviceOwner(serviceName.toString());
    if (!owner.isValid() || owner.value().isEmpty())
        return false;
    const QDBusMessage ping
        = QDBusMessage::createMethodCall(owner.value(), u"/"_s, u"org.freedesktop.DBus.Peer"_s, u"Ping"_s);
    return bus.call(ping, QDBus::Block, timeoutMs).type() == QDBusMessage::ReplyMessage;
}

bool SingleInstance::claim()
{
    if (m_claimed) {
        return true;
    }
    if (!m_bus.isConnected() || !m_bus.interface()) {
        return false;
    }
    // Export first, so that a start racing this one finds the object as soon
    // as the name is ours.
    if (!m_bus.registerObject(objectPath.toString(), this, QDBusConnection::ExportAdaptors)) {
        return false;
    }
    const auto reply = m_bus.interface()->registerService(serviceName.toString(),
        QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        m_bus.unregisterObject(objectPath.toString());
        return false;
    }
    m_claimed = true;
    return true;
}

bool SingleInstance::handOver(QDBusConnection bus, const QStringList& arguments, QString* error)
{
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName.toString(), objectPath.toString(),
        interfaceName.toString(), arguments.isEmpty() ? u"Activate"_s : u"Open"_s);
    if (!arguments.isEmpty()) {
        call << arguments;
    }
    const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        if (error) {
            *error = reply.errorMessage();
        }
        return false;
    }
    return true;
}

SingleInstanceAdaptor::SingleInstanceAdaptor(SingleInstance* instance)
    : QDBusAbstractAdaptor(instance), m_instance(instance)
{
}

void SingleInstanceAdaptor::Activate()
{
    Q_EMIT m_instance->activateRequested();
}

void SingleInstanceAdaptor::Open(const QStringList& arguments)
{
    Q_EMIT m_instance->openRequested(arguments);
}

void SingleInstanceAdaptor::Quit()
{
    Q_EMIT m_instance->quitRequested();
}

} // namespace kestravin
