/*
 * Reads and acts on the AT-SPI accessibility tree through blocking D-Bus calls on a private
 * connection to the accessibility bus, which Private::connect() opens on first need and reopens if
 * lost. Each read returns an AxRead holding either a value or an AxError mapped from the D-Bus
 * error name. application() maps a process id to its application element under the registry root,
 * and focusedWindow() picks an application's focused window, helped by caches of its earlier
 * answer and of which children are windows. The other methods each read one property, or run one
 * action, of a single element. The caches are cleared whole when they grow past fixed sizes, and
 * application entries are dropped when found stale.
 */
#include "app/platform/linux/atspi/AtspiTree.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QHash>
#include <QLoggingCategory>
#include <QSet>

#include <atomic>

#include <atspi/atspi-constants.h>

using namespace Qt::StringLiterals;

namespace kestravin {

Q_LOGGING_CATEGORY(lcAtspi, "com.kestravin.app.Shield")

namespace {

const QString accessibleInterface = u"org.a11y.atspi.Accessible"_s;
const QString registryService = u"org.a11y.atspi.Registry"_s;
const QString rootPath = u"/org/a11y/atspi/accessible/root"_s;

std::atomic<int> nextTreeConnection { 0 };

AxError errorOf(const QDBusMessage& reply)
{
    // Turns a failed reply into the error kind the readers pass on.
    const QString name = reply.errorName();
    if (name == u"org.freedesktop.DBus.Error.UnknownObject"_s || name == u"org.freedesktop.DBus.Error.ServiceUnknown"_s
        || name == u"org.freedesktop.DBus.Error.NameHasNoOwner"_s) {
        // The element or its application has left the bus.
        return AxError::Gone;
    }
    if (name == u"org.freedesktop.DBus.Error.UnknownMethod"_s
        || name == u"org.freedesktop.DBus.Error.UnknownInterface"_s
        || name == u"org.freedesktop.DBus.Error.UnknownProperty"_s
        || name == u"org.freedesktop.DBus.Error.InvalidArgs"_s
        || name == u"org.freedesktop.DBus.Error.NotSupported"_s) {
        // The element exists but does not offer this interface, method or property.
        return AxError::NoValue;
    }
    // Anything else, a timeout or the Disconnected error made by call() among them, is a plain
    // failure.
    return AxError::Failed;
}

// Decodes an AT-SPI list of references, an array of (bus name, object path) structures, into
// elements in their order.
QList<AxElement> references(const QVariant& value)
{
    QList<AxElement> list;
    const auto argument = value.value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        QString service;
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> service >> path;
        argument.endStructure();
        list.append(AxElement { service, path.path() });
    }
    argument.endArray();
    return list;
}

// Maps the numeric AT-SPI role to the few roles used; frames and windows both count as windows,
// and every role not listed is Other.
AxRole roleOf(uint role)
{
    switch (role) {
    case ATSPI_ROLE_APPLICATION:
        return AxRole::Application;
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
        return AxRole::Window;
    case ATSPI_ROLE_DOCUMENT_WEB:
        return AxRole::WebArea;
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_EDITBAR:
        return AxRole::TextField;
    case ATSPI_ROLE_COMBO_BOX:
        return AxRole::ComboBox;
    case ATSPI_ROLE_PAGE_TAB_LIST:
        return AxRole::TabList;
    case ATSPI_ROLE_PAGE_TAB:
        return AxRole::Tab;
    case ATSPI_ROLE_PUSH_BUTTON:
        return AxRole::Button;
    default:
        return AxRole::Other;
    }
}

} // namespace

struct AtspiTree::Private {
    Options options;
    // Each tree has a connection of its own: the shield reads on its own
    // thread while the tree probe or a test reads elsewhere.
    QString connectionName = u"kestravin-shield-a11y-%1"_s.arg(nextTreeConnection.fetch_add(1));
    std::optional<QDBusConnection> bus;
    QString busAddress;
    // Process id to that application's root element, filled by application().
    QHash<qint64, AxElement> applications;
    // Whether an application's child is a window.
    QHash<AxElement, bool> windowChildren;
    // Per application, the window focusedWindow() found last; the
    // applications seen marking a window active.
    QHash<AxElement, AxElement> focusedFrames;
    QSet<AxElement> marksActive;

    QDBusMessage call(const QString& service, const QString& path, const QString& interface, const QString& method,
        const QVariantList& arguments, int timeout)
    {
        // Every call goes through here, so the connection is opened lazily on the first read.
        if (!connect()) {
            // The made-up error goes through errorOf() like a real one and reads as Failed.
            return QDBusMessage::createError(u"org.freedesktop.DBus.Error.Disconnected"_s, u"no accessibility bus"_s);
        }
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        return bus->call(message, QDBus::Block, timeout);
    }

    QDBusMessage call(const AxElement& e, const QString& interface, const QString& method,
        const QVariantList& arguments = {}, int timeout = 0)
    {
        // A timeout of 0 means the element timeout from the options.
        return call(e.service, e.path, interface, method, arguments, timeout > 0 ? timeout : options.elementTimeoutMs);
    }

    QDBusMessage property(const AxElement& e, const QString& interface, const QString& name)
    {
        // The Properties Get reply wraps the value in a variant, which the callers unwrap.
        return call(e, u"org.freedesktop.DBus.Properties"_s, u"Get"_s, { interface, name });
    }

    static QDBusMessage sessionCall(const QString& interface, const QString& method, const QVariantList& arguments)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(u"org.a11y.Bus"_s, u"/org/a11y/bus"_s, interface, method);
        message.setArguments(arguments);
        // Static: asks org.a11y.Bus on the session bus, blocking for at most 500 ms.
        return QDBusConnection::sessionBus().call(message, QDBus::Block, 500);
    }

    bool connect()
    {
        // A connection that has dropped is replaced by asking for the address again.
        if (bus && bus->isConnected()) {
            return true;
        }
        const QDBusMessage reply = sessionCall(u"org.a11y.Bus"_s, u"GetAddress"_s, {});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return false;
        }
        busAddress = reply.arguments().constFirst().toString();
        bus = QDBusConnection::connectToBus(busAddress, connectionName);
        if (!bus->isConnected()) {
            qCWarning(lcAtspi).noquote() << u"AtspiTree: cannot connect to the accessibility bus: "_s
                    + bus->lastError().message();
            // Qt hands back an existing connection under the same name, so the failed one is
            // removed first, or every later attempt would get it again.
            QDBusConnection::disconnectFromBus(connectionName);
            bus.reset();
            return false;
        }
        return true;
    }

    template <typename T> static AxRead<T> failed(const QDBusMessage& reply) { return AxRead<T>::fail(errorOf(reply)); }

    AxRead<QString> stringProperty(const AxElement& e, const QString& interface, const QString& name)
    {
        const QDBusMessage reply = property(e, interface, name);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return failed<QString>(reply);
        }
        // The property value comes as a D-Bus variant inside the reply's first argument.
        return { reply.arguments().constFirst().value<QDBusVariant>().variant().toString() };
    }
};

AtspiTree::AtspiTree() : AtspiTree(Options {})
{
}

AtspiTree::AtspiTree(Options options) : d(std::make_unique<Private>())
{
    d->options = options;
}

AtspiTree::~AtspiTree()
{
    // Only a connection actually opened is removed; Private is freed by its unique_ptr.
    if (d->bus) {
        QDBusConnection::disconnectFromBus(d->connectionName);
    }
}

bool AtspiTree::isEnabled()
{
    // Either switch being on counts; IsEnabled is asked first.
    for (const QString& name : { u"IsEnabled"_s, u"ScreenReaderEnabled"_s }) {
        const QDBusMessage reply
            = Private::sessionCall(u"org.freedesktop.DBus.Properties"_s, u"Get"_s, { u"org.a11y.Status"_s, name });
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
            && reply.arguments().constFirst().value<QDBusVariant>().variant().toBool()) {
            // The answer is whether the bus can be reached, so a switch that is on with an
            // unreachable bus still reads false.
            return d->connect();
        }
    }
    return false;
}

bool AtspiTree::enable()
{
    // The general switch only: the screen-reader switch makes some desktops
    // start a screen reader.
    Private::sessionCall(u"org.freedesktop.DBus.Properties"_s, u"Set"_s,
        { u"org.a11y.Status"_s, u"IsEnabled"_s, QVariant::fromValue(QDBusVariant(true)) });
    // The result of Set is not read; enabling counts as done only if the switch now reads on and
    // the bus connects.
    return isEnabled();
}

std::optional<AxElement> AtspiTree::application(qint64 pid)
{
    if (const auto known = d->applications.constFind(pid); known != d->applications.constEnd()) {
        // A cheap read that tells whether the cached application still answers; any reply counts.
        const QDBusMessage check
            = d->call(*known, accessibleInterface, u"GetRole"_s, {}, d->options.applicationTimeoutMs);
        if (check.type() == QDBusMessage::ReplyMessage) {
            return *known;
        }
        // Stale: looked up again from the registry below.
        d->applications.remove(pid);
    }
    // The registry root's children are the applications that publish a tree.
    const QDBusMessage reply
        = d->call(registryService, rootPath, accessibleInterface, u"GetChildren"_s, {}, d->options.elementTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    for (const AxElement& app : references(reply.arguments().constFirst())) {
        const QDBusMessage owner
            = d->call(u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s, u"org.freedesktop.DBus"_s,
                u"GetConnectionUnixProcessID"_s, { app.service }, d->options.applicationTimeoutMs);
        if (owner.type() == QDBusMessage::ReplyMessage && !owner.arguments().isEmpty()) {
            const qint64 owningPid = owner.arguments().constFirst().toLongLong();
            // Every application asked on the way is cached, not only the match, so later lookups
            // of those pids need no scan; applications after the match are not asked.
            d->applications.insert(owningPid, app);
            if (owningPid == pid) {
                return app;
            }
        }
    }
    return std::nullopt;
}

AxRead<AxElement> AtspiTree::focusedWindow(const AxElement& application, const WindowHint& hint)
{
    // Asked twice a second: the window found last time is checked first, with
    // one or two reads instead of reading every window of the application.
    if (const auto last = d->focusedFrames.constFind(application); last != d->focusedFrames.constEnd()) {
        const auto s = states(*last);
        // The window still marked active is still the answer, after one read.
        if (s.ok() && s.value->active) {
            return { *last };
        }
        // For an application never seen marking a window active, the last window still carrying
        // the hint's title stands for the focused one, after two reads.
        if (s.ok() && !hint.title.isEmpty() && !d->marksActive.contains(application)
            && name(*last).value == hint.title) {
            return { *last };
        }
    }
    auto found = findFocusedWindow(application, hint);
    if (found.ok()) {
        // Cleared whole at 64 entries instead of evicting one; the next reads rebuild it.
        if (d->focusedFrames.size() >= 64) {
            d->focusedFrames.clear();
        }
        // Only a window actually found is remembered; a failure leaves the old entry.
        d->focusedFrames.insert(application, *found.value);
    }
    return found;
}

AxRead<AxElement> AtspiTree::findFocusedWindow(const AxElement& application, const WindowHint& hint)
{
    const QDBusMessage reply
        = d->call(application, accessibleInterface, u"GetChildren"_s, {}, d->options.applicationTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return Private::failed<AxElement>(reply);
    }
    QList<AxElement> frames;
    for (const AxElement& child : references(reply.arguments().constFirst())) {
        // Asked twice a second of every child of the browser: a window stays
        // a window, and a child that is not one stays so too.
        auto known = d->windowChildren.constFind(child);
        if (known == d->windowChildren.constEnd()) {
            // Only unknown children have their role read; a failed read is not cached and is tried
            // again next time.
            const auto read = role(child);
            if (!read.ok()) {
                continue;
            }
            // Cleared whole at 1000 entries, as focusedFrames is at 64.
            if (d->windowChildren.size() >= 1000) {
                d->windowChildren.clear();
            }
            known = d->windowChildren.insert(child, *read.value == AxRole::Window);
        }
        if (!*known) {
            continue;
        }
        // Collected before the active check, so the fallbacks below see every window met until an
        // active one ends the loop.
        frames.append(child);
        const auto s = states(child);
        if (s.ok() && s.value->active) {
            // This application marks its active window: no title stands
            // for it then.
            d->marksActive.insert(application);
            return { child };
        }
    }
    // Chromium may mark no window active; its pop-ups (the address bar's
    // suggestions) are windows of their own, small and unnamed. The window
    // titled like the desktop's active one stands for the focused one then,
    // else the only one in its place, else the largest: two windows of the
    // same size are told apart by their titles.
    std::optional<AxElement> largest;
    qint64 largestArea = 0;
    QList<AxElement> inPlace;
    for (const AxElement& frame : std::as_const(frames)) {
        const auto box = extents(frame);
        // Windows of 100 px or less in either direction, such as a 400 by 80 suggestion pop-up,
        // and windows whose extents cannot be read are never picked.
        if (!box.ok() || box.value->width() <= 100 || box.value->height() <= 100) {
            continue;
        }
        // A title match wins at once, before the place or size of later windows is looked at.
        if (!hint.title.isEmpty() && name(frame).value == hint.title) {
            return { frame };
        }
        // Only an exact match of position and size counts as being in the hint's place.
        if (hint.frame && *box.value == *hint.frame) {
            inPlace.append(frame);
        }
        // Computed in 64 bits so large extents cannot overflow int; with strict >, the first of
        // two equal areas stays, e.g. 1920 by 1080 (2073600) beats 800 by 600 (480000).
        const qint64 area = qint64(box.value->width()) * box.value->height();
        if (area > largestArea) {
            largestArea = area;
            largest = frame;
        }
    }
    // One window in the place is taken; two or more there fall back to the largest.
    if (inPlace.size() == 1) {
        return { inPlace.constFirst() };
    }
    if (largest) {
        return { *largest };
    }
    // No window passed the size filter.
    return AxRead<AxElement>::fail(AxError::NoValue);
}

AxRead<uint> AtspiTree::rawRole(const AxElement& element)
{
    const QDBusMessage reply = d->call(element, accessibleInterface, u"GetRole"_s);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return Private::failed<uint>(reply);
    }
    // The raw AT-SPI role number, before roleOf() narrows it.
    return { reply.arguments().constFirst().toUInt() };
}

AxRead<AxRole> AtspiTree::role(const AxElement& element)
{
    const auto raw = rawRole(element);
    if (!raw.ok()) {
        return AxRead<AxRole>::fail(raw.error);
    }
    return { roleOf(*raw.value) };
}

AxRead<AxChildren> AtspiTree::children(const AxElement& element, int limit)
{
    const QDBusMessage reply = d->call(element, accessibleInterface, u"GetChildren"_s);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return Private::failed<AxChildren>(reply);
    }
    const QList<AxElement> all = references(reply.arguments().constFirst());
    // Returns at most limit children together with the total, e.g. 250 children with a limit of
    // 100 give the first 100 and a count of 250.
    return { AxChildren { all.first(std::min<qsizetype>(limit, all.size())), int(all.size()) } };
}

AxRead<QString> AtspiTree::name(const AxElement& element)
{
    return d->stringProperty(element, accessibleInterface, u"Name"_s);
}

AxRead<QString> AtspiTree::description(const AxElement& element)
{
    return d->stringProperty(element, accessibleInterface, u"Description"_s);
}

AxRead<QMap<QString, QString>> AtspiTree::attributes(const AxElement& element)
{
    const QDBusMessage reply = d->call(element, accessibleInterface, u"GetAttributes"_s);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return Private::failed<QMap<QString, QString>>(reply);
    }
    QMap<QString, QString> map;
    // The attributes come as a string-to-string dictionary.
    reply.arguments().constFirst().value<QDBusArgument>() >> map;
    return { map };
}

AxRead<QString> AtspiTree::identifier(const AxElement& element)
{
    // A failed or empty AccessibleId falls back to the "id" attribute.
    const auto id = d->stringProperty(element, accessibleInterface, u"AccessibleId"_s);
    if (id.ok() && !id.value->isEmpty()) {
        return id;
    }
    const auto map = attributes(element);
    if (!map.ok()) {
        return AxRead<QString>::fail(map.error);
    }
    if (!map.value->contains(u"id"_s)) {
        // Attributes without an "id" key mean the element has no identifier.
        return AxRead<QString>::fail(AxError::NoValue);
    }
    return { map.value->value(u"id"_s) };
}

AxRead<QString> AtspiTree::text(const AxElement& element)
{
    // Offsets 0 and -1 ask for the whole text, from its start to its end.
    const QDBusMessage reply = d->call(element, u"org.a11y.atspi.Text"_s, u"GetText"_s, { 0, -1 });
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return Private::failed<QString>(reply);
    }
    return { reply.arguments().constFirst().toString() };
}

AxRead<AxStates> AtspiTree::states(const AxElement& element)
{
    const QDBusMessage reply = d->call(element, accessibleInterface, u"GetState"_s);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return Private::failed<AxStates>(reply);
    }
    // The state set is an array of 32-bit words: state n is bit n % 32 of word n / 32, e.g. state
    // 35 is bit 3 of word 1; a missing word reads as unset.
    QList<uint> words;
    reply.arguments().constFirst().value<QDBusArgument>() >> words;
    auto has = [&words](int bit) { return words.size() > bit / 32 && (words.at(bit / 32) >> (bit % 32)) & 1u; };
    // A defunct element is treated like one that has left the bus.
    if (has(ATSPI_STATE_DEFUNCT)) {
        return AxRead<AxStates>::fail(AxError::Gone);
    }
    return { AxStates {
        has(ATSPI_STATE_FOCUSED), has(ATSPI_STATE_SELECTED), has(ATSPI_STATE_ACTIVE), has(ATSPI_STATE_SHOWING) } };
}

AxRead<QString> AtspiTree::documentUrl(const AxElement& element)
{
    for (const QString& key : { u"DocURL"_s, u"URI"_s }) {
        const QDBusMessage reply = d->call(element, u"org.a11y.atspi.Document"_s, u"GetAttributeValue"_s, { key });
        // A failed call on the first key returns that failure without trying the second; only an
        // empty value moves on to the next key.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return Private::failed<QString>(reply);
        }
        const QString value = reply.arguments().constFirst().toString();
        if (!value.isEmpty()) {
            return { value };
        }
    }
    return AxRead<QString>::fail(AxError::NoValue);
}

AxRead<QRect> AtspiTree::extents(const AxElement& element)
{
    const QDBusMessage reply
        = d->call(element, u"org.a11y.atspi.Component"_s, u"GetExtents"_s, { uint(ATSPI_COORD_TYPE_SCREEN) });
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return Private::failed<QRect>(reply);
    }
    const auto argument = reply.arguments().constFirst().value<QDBusArgument>();
    int x = 0, y = 0, w = 0, h = 0;
    argument.beginStructure();
    argument >> x >> y >> w >> h;
    argument.endStructure();
    return { QRect(x, y, w, h) };
}

AxRead<QStringList> AtspiTree::actions(const AxElement& element)
{
    const QDBusMessage count = d->property(element, u"org.a11y.atspi.Action"_s, u"NActions"_s);
    if (count.type() != QDBusMessage::ReplyMessage || count.arguments().isEmpty()) {
        return Private::failed<QStringList>(count);
    }
    // The action count comes first; each action's name is then read by its index.
    const int n = count.arguments().constFirst().value<QDBusVariant>().variant().toInt();
    QStringList names;
    for (int i = 0; i < n; ++i) {
        const QDBusMessage reply = d->call(element, u"org.a11y.atspi.Action"_s, u"GetName"_s, { i });
        // One failed name read fails the whole list.
        if (reply.type() != QDBusMessage::ReplyMessage) {
            return Private::failed<QStringList>(reply);
        }
        // value(0) gives an empty name when the reply carries no argument.
        names.append(reply.arguments().value(0).toString());
    }
    return { names };
}

bool AtspiTree::act(const AxElement& element, const QStringList& names)
{
    const auto offered = actions(element);
    if (!offered.ok()) {
        return false;
    }
    for (qsizetype i = 0; i < offered.value->size(); ++i) {
        // The first offered action whose name is in names runs, by the same index GetName used;
        // the answer is DoAction's boolean.
        if (names.contains(offered.value->at(i))) {
            const QDBusMessage reply = d->call(element, u"org.a11y.atspi.Action"_s, u"DoAction"_s, { int(i) });
            return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                && reply.arguments().constFirst().toBool();
        }
    }
    return false;
}

bool AtspiTree::press(const AxElement& element)
{
    // Runs action 0, whatever its name, without reading the list of actions.
    const QDBusMessage reply = d->call(element, u"org.a11y.atspi.Action"_s, u"DoAction"_s, { 0 });
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        && reply.arguments().constFirst().toBool();
}

} // namespace kestravin
