// The shared fake keeps the contract the real workspaces keep, so that the
// tests written against it hold on a real desktop.
#include "WorkspaceContract.h"

#include "support/FakeWorkspace.h"

namespace kestravin::test {
namespace {

// Serves the shared contract suite with the fake. open keeps a raw pointer to the workspace it
// returns, and launch, quit and actions act through that pointer. So open must come first, and its
// workspace must outlive those calls.
class FakeRig final : public WorkspaceRig {
public:
    bool start(QString*) override { return true; }
    std::unique_ptr<Workspace> open() override
    {
        auto workspace = std::make_unique<FakeWorkspace>();
        m_workspace = workspace.get();
        return workspace;
    }
    // Unavailable, with one app already added. This workspace is not kept, so launch and quit
    // never reach it.
    std::unique_ptr<Workspace> openWithoutDesktop() override
    {
        auto workspace = std::make_unique<FakeWorkspace>();
        workspace->available = false;
        workspace->add(1, u"org.kestravin.test.First"_s);
        return workspace;
    }
    bool launch(const QString& id, QString*) override
    {
        // Each launch takes the next id, starting at 1, and the app is put in front at once.
        m_workspace->bringToFront(m_workspace->launch(++m_ids, id));
        return true;
    }
    // Ends only the first app with that desktop id. It does nothing where none is running.
    void quit(const QString& id) override
    {
        for (const RunningApp& app : m_workspace->apps) {
            if (app.desktopFileId == id) {
                m_workspace->end(app);
                return;
            }
        }
    }
    WindowControl::Actions actions() const override { return m_workspace->actions; }

private:
    FakeWorkspace* m_workspace = nullptr;
    quint64 m_ids = 0;
};

// Registers the fake under the name "Fake", which also becomes the test's name suffix.
INSTANTIATE_TEST_SUITE_P(Fake, WorkspaceContractTest,
    ::testing::Values(WorkspaceBackend { "Fake", [] { return std::make_unique<FakeRig>(); } }),
    [](const ::testing::TestParamInfo<WorkspaceBackend>& backend) { return std::string(backend.param.name); });

} // namespace
} // namespace kestravin::test
