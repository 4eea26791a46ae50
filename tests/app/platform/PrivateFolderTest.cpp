#include "app/platform/PrivateFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace kestravin;
using namespace Qt::StringLiterals;

namespace {

mode_t modeOf(const QString& path)
{
    struct stat info { };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : mode_t(-1);
}

} // namespace

// Under a loose umask (002, as some sessions start programs) every folder
// made on the way is 0700, not group-writable; under one that takes the
// owner's own bits, still 0700. A folder that was there keeps its mode, and
// a file on the way is no folder.
TEST(PrivateFolderTest, EveryFolderMadeIsPrivateWhateverTheUmask)
{
    for (const mode_t mask : { mode_t(002), mode_t(0277) }) {
        SCOPED_TRACE(mask);
        QTemporaryDir root;
        ASSERT_TRUE(QDir().mkdir(root.filePath(u"there"_s)));
        ASSERT_EQ(::chmod(QFile::encodeName(root.filePath(u"there"_s)).constData(), 0755), 0);
        const mode_t former = ::umask(mask);
        const auto restore = qScopeGuard([&] { ::umask(former); });

        EXPECT_TRUE(PrivateFolder::make(root.filePath(u"there/.cache/Kestravin/SiteIcons"_s)));
        EXPECT_TRUE(PrivateFolder::make(root.filePath(u"there/.cache/Kestravin/SiteIcons"_s)));
        EXPECT_EQ(modeOf(root.filePath(u"there"_s)), 0755u);
        for (const QString& made :
            { u"there/.cache"_s, u"there/.cache/Kestravin"_s, u"there/.cache/Kestravin/SiteIcons"_s })
            EXPECT_EQ(modeOf(root.filePath(made)), 0700u) << made.toStdString();

        QFile file(root.filePath(u"file"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_FALSE(PrivateFolder::make(root.filePath(u"file"_s)));
        EXPECT_FALSE(PrivateFolder::make(root.filePath(u"file/below"_s)));
    }
}
