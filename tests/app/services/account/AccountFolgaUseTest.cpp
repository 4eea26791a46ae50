#include "app/services/account/AccountFolgaUse.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace kestravin {
namespace {

// The account's answer to a break, given by the test when it chooses.
struct ScriptedAccount {
    std::vector<DesktopAccountService::Finished> waiting;
    AccountFolgaUse use { [this](
                              DesktopAccountService::Finished finished) { waiting.push_back(std::move(finished)); } };
};

// The panel hears whether the break started and, when it did not, the
// account's own sentence for why, the one the popover shows.
TEST(AccountFolgaUse, PassesOnWhetherTheAccountStartedTheBreakAndWhyNot)
{
    const struct {
        const char* name;
        std::optional<AccountFailure> failure;
        std::optional<QString> why;
    } cases[] = {
        { "started", std::nullopt, std::nullopt },
        { "refused",
            AccountFailure {
                AccountFailure::Kind::http, DesktopAccessError::unavailable, 409, {}, u"Já há uma folga em uso."_s },
            u"Já há uma folga em uso."_s },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedAccount account;
        QObject panel;
        std::vector<std::optional<QString>> answers;
        account.use(&panel, [&](const std::optional<QString>& why) { answers.push_back(why); });
        ASSERT_EQ(account.waiting.size(), 1U);
        EXPECT_TRUE(answers.empty()) << "nothing before the account answers";
        account.waiting.front()(c.failure);
        EXPECT_EQ(answers, std::vector<std::optional<QString>> { c.why });
    }
}

// The panel went while the account was still deciding: its answer is
// dropped, whatever it says.
TEST(AccountFolgaUse, AnAnswerAfterThePanelIsGoneReachesNobody)
{
    ScriptedAccount account;
    int answers = 0;
    auto panel = std::make_unique<QObject>();
    account.use(panel.get(), [&](const std::optional<QString>&) { ++answers; });
    account.use(panel.get(), [&](const std::optional<QString>&) { ++answers; });
    panel.reset();
    account.waiting[0](std::nullopt);
    account.waiting[1](AccountFailure {});
    EXPECT_EQ(answers, 0);
}

} // namespace
} // namespace kestravin
