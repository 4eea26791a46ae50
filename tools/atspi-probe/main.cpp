// Dumps the accessibility tree of the applications on the accessibility bus,
// the way the browser shield reads them: each element with its AT-SPI role
// number (and the shield's reading of it), name, description, identifier,
// states, actions, document address and extents. Web content is entered only
// with --content. With --listen it instead follows the events the shield
// follows for SECONDS, as the shield's listener makes the browsers send them,
// and prints how many arrived.
//
//   kestravin-atspi-probe [--pid PID] [--depth N] [--content]
//   kestravin-atspi-probe --listen SECONDS
#include "app/platform/linux/atspi/AtspiEvents.h"
#include "app/platform/linux/atspi/AtspiTree.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QTextStream>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace kestravin;

namespace {

// Gives the label shown next to the raw role number. AxRole::Other breaks out of the switch and
// gets "-", and so does any value the switch does not list.
QString roleName(AxRole role)
{
    switch (role) {
    case AxRole::Application:
        return u"application"_s;
    case AxRole::Window:
        return u"window"_s;
    case AxRole::WebArea:
        return u"web area"_s;
    case AxRole::TextField:
        return u"text field"_s;
    case AxRole::ComboBox:
        return u"combo box"_s;
    case AxRole::TabList:
        return u"tab list"_s;
    case AxRole::Tab:
        return u"tab"_s;
    case AxRole::Button:
        return u"push button"_s;
    case AxRole::Other:
        break;
    }
    return u"-"_s;
}

// Prints one line for the element, then recurses into its children with depth + 1. A role that
// cannot be read is treated as Other, and a raw role that cannot be read prints as 0.
void dump(AtspiTree& tree, QTextStream& out, const AxElement& element, int depth, int maxDepth, bool content)
{
    const auto raw = tree.rawRole(element);
    const AxRole role = tree.role(element).value.value_or(AxRole::Other);
    // Two spaces of indent per level: an element at depth 3 starts with six spaces, then "[raw
    // label]".
    QString line = QString(depth * 2, u' ') + u"[%1 %2]"_s.arg(raw.value.value_or(0)).arg(roleName(role));
    // Empty values are skipped, so a field that is unreadable or empty does not appear on the line
    // at all.
    auto add = [&line](const QString& label, const QString& value) {
        if (!value.isEmpty()) {
            line += u" "_s + label + u"=\""_s + value + u"\""_s;
        }
    };
    add(u"name"_s, tree.name(element).value.value_or(QString()));
    add(u"description"_s, tree.description(element).value.value_or(QString()));
    add(u"id"_s, tree.identifier(element).value.value_or(QString()));
    // Text is read only for text fields and combo boxes.
    if (role == AxRole::TextField || role == AxRole::ComboBox) {
        add(u"text"_s, tree.text(element).value.value_or(QString()));
    }
    // States are printed only when they can be read. "not showing" is the negation of showing. If
    // no flag applies, the joined string is empty and add() leaves the states field out.
    if (const auto states = tree.states(element); states.ok()) {
        QStringList flags;
        if (states.value->active) {
            flags << u"active"_s;
        }
        if (states.value->focused) {
            flags << u"focused"_s;
        }
        if (states.value->selected) {
            flags << u"selected"_s;
        }
        if (!states.value->showing) {
            flags << u"not showing"_s;
        }
        add(u"states"_s, flags.join(u','));
    }
    if (const auto actions = tree.actions(element); actions.ok()) {
        add(u"actions"_s, actions.value->join(u','));
    }
    // A web area always gets a DocURL field: an unreadable address prints as "(none)", which add()
    // does not skip because it is not empty.
    if (role == AxRole::WebArea) {
        const auto url = tree.documentUrl(element);
        add(u"DocURL"_s, url.value.value_or(u"(none)"_s));
    }
    // Extents are read only for windows and web areas, and printed as "x,y WxH".
    if (role == AxRole::Window || role == AxRole::WebArea) {
        if (const auto extents = tree.extents(element); extents.ok()) {
            const QRect r = *extents.value;
            add(u"extents"_s, u"%1,%2 %3x%4"_s.arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()));
        }
    }
    out << line << Qt::endl;
    // The walk stops at maxDepth, so --depth 0 prints only the starting element. Without
    // --content, a web area prints its own line, but the document inside it is not walked.
    if (depth >= maxDepth || (role == AxRole::WebArea && !content)) {
        return;
    }
    // Children are requested with 200 as the bound. A failed read yields an empty AxChildren, so
    // nothing is walked below this element.
    const auto children = tree.children(element, 200);
    for (const AxElement& child : children.value.value_or(AxChildren {}).elements) {
        dump(tree, out, child, depth + 1, maxDepth, content);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption pidOption(u"pid"_s, u"Only the application of this process."_s, u"PID"_s);
    const QCommandLineOption depthOption(u"depth"_s, u"Deepest level shown (default 16)."_s, u"N"_s, u"16"_s);
    const QCommandLineOption contentOption(u"content"_s, u"Also enter web documents."_s);
    const QCommandLineOption listenOption(
        u"listen"_s, u"Follow the shield's events for SECONDS and count them."_s, u"SECONDS"_s);
    parser.addOptions({ pidOption, depthOption, contentOption, listenOption });
    parser.process(app);

    // Listen mode counts every announced signal until the single-shot timer quits the loop after
    // SECONDS × 1000 ms. A value that is not a number converts to 0, so the loop quits as soon as
    // it starts.
    if (parser.isSet(listenOption)) {
        AtspiEvents events;
        if (!events.listen()) {
            QTextStream(stderr) << "cannot listen on the accessibility bus" << Qt::endl;
            return 1;
        }
        qint64 count = 0;
        QObject::connect(&events, &AccessibilityEvents::announced, [&count] { ++count; });
        QTimer::singleShot(parser.value(listenOption).toInt() * 1000, &app, &QCoreApplication::quit);
        app.exec();
        QTextStream(stdout) << count << " events" << Qt::endl;
        return 0;
    }

    AtspiTree tree(AtspiTree::Options { 2000, 2000 });
    QTextStream out(stdout);
    if (!tree.isEnabled()) {
        out << "accessibility is switched off or its bus is unreachable" << Qt::endl;
        return 1;
    }
    // toInt() on a value that is not a number gives 0, which limits the dump to the starting
    // element.
    const int depth = parser.value(depthOption).toInt();
    // With --pid the dump starts at that process's application and is preceded by the path of its
    // focused window, or "(none)" when that cannot be read.
    if (parser.isSet(pidOption)) {
        const auto application = tree.application(parser.value(pidOption).toLongLong());
        if (!application) {
            out << "no tree for that process" << Qt::endl;
            return 1;
        }
        const auto focused = tree.focusedWindow(*application);
        out << "focused window: " << (focused.ok() ? focused.value->path : u"(none)"_s) << Qt::endl;
        dump(tree, out, *application, 0, depth, parser.isSet(contentOption));
        return 0;
    }
    // Without --pid the walk starts at the registry's root object, whose children are the
    // applications on the bus.
    const AxElement root { u"org.a11y.atspi.Registry"_s, u"/org/a11y/atspi/accessible/root"_s };
    dump(tree, out, root, 0, depth, parser.isSet(contentOption));
    return 0;
}
