// One case for each way a case can end, as CTest must read it: Passed,
// Failed, Skipped; and Failed where the case skipped but failed first, or
// its process then failed (as a leak reported at exit fails it).
#include <gtest/gtest.h>

#include <cstdlib>

TEST(Cases, Passes)
{
}

TEST(Cases, Fails)
{
    ADD_FAILURE() << "a failure";
}

TEST(Cases, Skips)
{
    GTEST_SKIP() << "nothing to run here";
}

TEST(Cases, FailsThenSkips)
{
    ADD_FAILURE() << "a failure before the skip";
    GTEST_SKIP() << "skipped after a failure";
}

TEST(Cases, SkipsInAProcessThatThenFails)
{
    std::atexit([] { std::_Exit(1); });
    GTEST_SKIP() << "skipped, and the process fails at its end";
}
