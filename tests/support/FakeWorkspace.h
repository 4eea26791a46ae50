#pragma once

#include "app/platform/Workspace.h"

#include <QCoreApplication>
#include <QList>
#include <QMetaObject>
#include <QSet>
#include <QString>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace kestravin::test {

// A desktop the test scripts, for the code above the platform seam: which
// apps run, which one is in front, what it announces and what may be done
// to windows. What the desktop does by itself (an app launched, brought
// forward, ended) the test calls and the signal follows at once. What is
// asked of the windows is recorded; a request its `actions` allow then
// takes effect, and its signal follows later, as a real desktop's answer
// does: on the event loop's next turn, or when the test calls `answer()`
// where there is no loop. A request they do not allow changes nothing.
// Unavailable, it reports nothing. It keeps the contract every workspace
// keeps (tests/app/platform/WorkspaceContract.h).
template <typename Base> class BasicFakeSource : public Base {
public:
    bool available = true;
    QString reason = QStringLiteral("the desktop is off");
    FrontAppSource::Reaches reaches = FrontAppSource::Reach::X11Apps;
    FrontAppSource::Events announces = FrontAppSource::Event::Launches | FrontAppSource::Event::Terminations;
    // The running apps; an app not among them is terminated (or unknown).
    QList<RunningApp> apps;
    AppInFront inFront;

    bool isAvailable() const override { return available; }
    QString unavailableReason() const override { return available ? QString() : reason; }
    FrontAppSource::Reaches reach() const override { return available ? reaches : FrontAppSource::Reaches(); }
    FrontAppSource::Events events() const override { return available ? announces : FrontAppSource::Events(); }
    QList<RunningApp> runningApplications() const override { return available ? apps : QList<RunningApp>(); }
    AppInFront front() const override { return available ? inFront : AppInFront::none(); }
    bool isTerminated(const RunningApp& app) const override { return !runs(app); }

    bool runs(const RunningApp& app) const
    {
        return std::any_of(apps.cbegin(), apps.cend(), [&](const RunningApp& known) { return known.id == app.id; });
    }

    // An app the desktop runs, not (yet) announced.
    RunningApp add(quint64 id, const QString& identifier, const QString& name = {}, bool regular = true)
    {
        RunningApp app;
        app.id = id;
        app.desktopFileId = identifier;
        app.name = name;
        app.regular = regular;
        apps.append(app);
        return app;
    }
    // An app started: announced, not yet in front.
    void launch(const RunningApp& app)
    {
        if (announces.testFlag(FrontAppSource::Event::Launches)) {
            Q_EMIT this->applicationLaunched(app);
        }
    }
    RunningApp launch(quint64 id, const QString& identifier, const QString& name = {})
    {
        const RunningApp app = add(id, identifier, name);
        launch(app);
        return app;
    }
    // The person brings `app` forward.
    void bringToFront(const RunningApp& app)
    {
        inFront = AppInFront::known(app);
        Q_EMIT this->applicationActivated(app);
    }
    // The front goes to an app this source cannot name, or to nothing.
    void loseFront(AppInFront to = AppInFront::foreign())
    {
        inFront = std::move(to);
        Q_EMIT this->frontLost();
    }
    // The app started and came to the front, as a real launch does.
    void launchToFront(const RunningApp& app)
    {
        launch(app);
        this->bringToFront(app);
    }
    // The app's last window went away: it leaves the list, and the front if
    // it held it.
    void end(const RunningApp& app)
    {
        apps.removeIf([&](const RunningApp& known) { return known.id == app.id; });
        const bool wasInFront = inFront.isKnown() && inFront.app.id == app.id;
        if (announces.testFlag(FrontAppSource::Event::Terminations)) {
            Q_EMIT this->applicationTerminated(app);
        }
        if (wasInFront) {
            loseFront(AppInFront::none());
        }
    }
    // It went away and no word of it reached this source.
    void endUnannounced(const RunningApp& app)
    {
        apps.removeIf([&](const RunningApp& known) { return known.id == app.id; });
    }
};

using FakeFrontAppSource = BasicFakeSource<FrontAppSource>;

class FakeWorkspace : public BasicFakeSource<Workspace> {
public:
    WindowControl::Actions actions = Action::Hide | Action::Close | Action::Activate;
    QSet<quint64> hidden;
    // Every request, in order, by the app's id.
    QList<quint64> hides, unhides, activations, closes;

    Actions capabilities(const RunningApp& app) const override { return available && runs(app) ? actions : Actions(); }
    bool isHidden(const RunningApp& app) const override { return hidden.contains(app.id); }

    // The person brings `app` forward, showing it.
    void bringToFront(const RunningApp& app)
    {
        hidden.remove(app.id);
        BasicFakeSource::bringToFront(app);
    }
    void launchToFront(const RunningApp& app)
    {
        launch(app);
        bringToFront(app);
    }

    void hide(const RunningApp& app) override
    {
        hides.append(app.id);
        if (!capabilities(app).testFlag(Action::Hide)) {
            return;
        }
        hidden.insert(app.id);
        if (inFront.isKnown() && inFront.app.id == app.id) {
            inFront = AppInFront::none();
            later([this] { Q_EMIT frontLost(); });
        }
    }
    void unhide(const RunningApp& app) override
    {
        unhides.append(app.id);
        hidden.remove(app.id);
    }
    void activate(const RunningApp& app) override
    {
        activations.append(app.id);
        if (!capabilities(app).testFlag(Action::Activate)) {
            return;
        }
        inFront = AppInFront::known(app);
        hidden.remove(app.id);
        later([this, app] { Q_EMIT applicationActivated(app); });
    }
    void close(const RunningApp& app) override
    {
        closes.append(app.id);
        if (!capabilities(app).testFlag(Action::Close)) {
            return;
        }
        later([this, app] { end(app); });
    }

    // Sends the signals of the requests taken so far.
    void answer()
    {
        const auto pending = std::exchange(m_pending, {});
        for (const auto& work : pending) {
            work();
        }
    }

private:
    void later(std::function<void()> work)
    {
        m_pending.push_back(std::move(work));
        if (QCoreApplication::instance()) {
            QMetaObject::invokeMethod(
                this, [this] { answer(); }, Qt::QueuedConnection);
        }
    }

    std::vector<std::function<void()>> m_pending;
};

} // namespace kestravin::test
