/*
 * Tests SiteIconStore against a local HTTP server that answers "host/file" paths from a table and
 * counts every request, hits and 404s alike. Each test gets a store whose cache folder sits in a
 * temporary directory and whose URL builder sends every host's path to that server. loadAndSettle
 * calls load, then waits on the server's request count and, when an icon is expected, on its
 * publication. The tests check which of the touch icon and favicon is asked for, published and
 * cached, that a host is tried once per run, that malformed host texts never reach the network,
 * and that a readable cache file spares the request.
 */
#include "app/services/catalog/SiteIconStore.h"

#include "EventLoop.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QImage>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace Qt::StringLiterals;
using namespace kestravin;

namespace {

QByteArray png(int width, int height = 0)
{
    // A zero height means a square: png(32) is 32×32, while png(2000, 16) is 2000 wide and 16
    // tall.
    QImage image(width, height ? height : width, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The buffer writes the encoded PNG into `bytes`, which is returned.
    image.save(&buffer, "PNG");
    return bytes;
}

// A valid picture padded to exactly `size` bytes (PNG readers stop at its end).
QByteArray paddedPng(qsizetype size)
{
    QByteArray bytes = png(32);
    // Needs `size` at least the length of png(32); paddedPng(512000) is 512000 bytes in all, zeros
    // after the picture's end.
    bytes.append(QByteArray(size - bytes.size(), '\0'));
    return bytes;
}

// Answers "/<host>/<file>" from a table; anything else is a 404. Counts requests.
class IconServer {
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        QByteArray type = "image/png";
    };
    std::map<QString, Answer> answers;
    std::map<QString, int> requests;
    quint16 port = 0;

    IconServer()
    {
        // Only two-segment paths match; host and file joined by '/' form the key shared by
        // `answers` and `requests`.
        m_server.route(u"/<arg>/<arg>"_s, [this](const QString& host, const QString& file) {
            const QString key = host + u'/' + file;
            // Counted before the lookup, so a 404 also shows in count().
            ++requests[key];
            const auto it = answers.find(key);
            if (it == answers.end()) {
                return QHttpServerResponse(QHttpServerResponder::StatusCode::NotFound);
            }
            // The table's status is passed through as is, which is how the 203 case is made.
            return QHttpServerResponse(
                it->second.type, it->second.body, QHttpServerResponder::StatusCode(it->second.status));
        });
        // Parented to m_server so it dies with it; if listening fails, port stays 0 and SetUp
        // stops the test.
        auto* listener = new QTcpServer(&m_server);
        if (listener->listen(QHostAddress::LocalHost)) {
            m_server.bind(listener);
            port = listener->serverPort();
        }
    }
    int count(const QString& host) const
    {
        int n = 0;
        for (const auto& [key, value] : requests) {
            // The trailing '/' keeps count("a.com") from also taking keys such as
            // "a.com.x/favicon.ico".
            n += key.startsWith(host + u'/') ? value : 0;
        }
        return n;
    }

private:
    QHttpServer m_server;
};

class SiteIconStoreTest : public ::testing::Test {
protected:
    QTemporaryDir temp;
    IconServer server;
    std::unique_ptr<SiteIconStore> store;

    void SetUp() override
    {
        ASSERT_NE(server.port, 0);
        const quint16 port = server.port;
        store = std::make_unique<SiteIconStore>(SiteIconStore::Options { temp.filePath(u"SiteIcons"_s),
            [port](const QString& host, const QString& path) {
                return QUrl(u"http://127.0.0.1:%1/"_s.arg(port) + host + path);
            },
            8000 });
    }
    // The same folder handed to the store in Options, so this is where it caches each host.
    QString cacheFile(const QString& host) const { return temp.filePath(u"SiteIcons/"_s + host); }
    void answer(const QString& host, const QString& file, IconServer::Answer a)
    {
        server.answers[host + u'/' + file] = a;
    }
    // Loads `host` and waits until its downloads are over. The server counts
    // a request before its body has gone out, and a body near the size limit
    // takes a busy machine longer than a moment: a host whose icon is
    // `published` is waited for until it is.
    void loadAndSettle(const QString& host, int expectedRequests, bool published = false)
    {
        store->load(host);
        ASSERT_TRUE(kestravin::test::waitUntil([&] { return server.count(host) >= expectedRequests; }));
        if (published) {
            ASSERT_TRUE(kestravin::test::waitUntil([&] { return store->icon(host).has_value(); }));
        }
        // The extra spin gives any request beyond the expected ones time to arrive and be counted.
        kestravin::test::spin(100);
    }
};

TEST_F(SiteIconStoreTest, TouchIconThenFaviconFirstAcceptableWins)
{
    struct Case {
        QString host;
        std::optional<IconServer::Answer> touch;
        std::optional<IconServer::Answer> favicon;
        // Which answer is published and cached: 0 none, 1 touch icon, 2 favicon.
        int winner;
    };
    const QByteArray html = "<html><body>not an image</body></html>";
    // Widths 15 and 16 bracket the smallest width accepted, 511999 and 512000 bytes bracket the
    // size limit, and a 2000-wide picture of few bytes is refused for its size.
    const Case cases[] = {
        { u"missing-touch.com"_s, std::nullopt, IconServer::Answer { 200, png(32) }, 2 },
        { u"html-touch.com"_s, IconServer::Answer { 200, html, "text/html" }, IconServer::Answer { 200, png(16) }, 2 },
        { u"narrow-touch.com"_s, IconServer::Answer { 200, png(15) }, IconServer::Answer { 200, png(20) }, 2 },
        { u"touch.com"_s, IconServer::Answer { 200, png(64) }, IconServer::Answer { 200, png(20) }, 1 },
        { u"limit-ok.com"_s, IconServer::Answer { 200, paddedPng(511999) }, std::nullopt, 1 },
        { u"limit-over.com"_s, IconServer::Answer { 200, paddedPng(512000) }, std::nullopt, 0 },
        { u"huge-header.com"_s, IconServer::Answer { 200, png(2000, 16) }, std::nullopt, 0 },
        { u"not-200.com"_s, IconServer::Answer { 203, png(32) }, std::nullopt, 0 },
        { u"nothing.com"_s, std::nullopt, std::nullopt, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host.toStdString());
        if (c.touch) {
            answer(c.host, u"apple-touch-icon.png"_s, *c.touch);
        }
        if (c.favicon) {
            answer(c.host, u"favicon.ico"_s, *c.favicon);
        }
        // Only a touch-icon winner ends the search after one request; every other case also asks
        // for the favicon.
        loadAndSettle(c.host, c.winner == 1 ? 1 : 2, c.winner != 0);
        EXPECT_EQ(server.count(c.host), c.winner == 1 ? 1 : 2);
        EXPECT_EQ(store->icon(c.host).has_value(), c.winner != 0);
        EXPECT_EQ(QFile::exists(cacheFile(c.host)), c.winner != 0);
        if (c.winner != 0) {
            QFile file(cacheFile(c.host));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            // Padding included, the cache keeps exactly the body served.
            EXPECT_EQ(file.readAll(), c.winner == 1 ? c.touch->body : c.favicon->body) << "the bytes as sent";
        }
    }
}

TEST_F(SiteIconStoreTest, EachHostIsTriedOncePerRun)
{
    answer(u"ok.com"_s, u"apple-touch-icon.png"_s, { 200, png(32) });
    loadAndSettle(u"ok.com"_s, 1, true);
    loadAndSettle(u"nothing.com"_s, 2);
    store->load(u"ok.com"_s);
    store->load(u"nothing.com"_s);
    // Time for the repeated loads to send requests if they were going to.
    kestravin::test::spin(200);
    EXPECT_EQ(server.count(u"ok.com"_s), 1);
    EXPECT_EQ(server.count(u"nothing.com"_s), 2) << "a failed host is not retried in the run";
    EXPECT_TRUE(store->attempted(u"nothing.com"_s));
}

TEST_F(SiteIconStoreTest, TextsThatAreNotAPlainDomainAreNeverAskedFor)
{
    // Too short, a space, a path, a query, upper case, a www prefix, a scheme and leading dots.
    for (const QString& host : { u"ab"_s, u"a b.com"_s, u"a.com/../x"_s, u"a.com/x?y"_s, u"A.com"_s, u"www.a.com"_s,
             u"https://a.com"_s, u"..a.com"_s }) {
        store->load(host);
        EXPECT_FALSE(store->attempted(host)) << host.toStdString();
    }
    kestravin::test::spin(200);
    EXPECT_TRUE(server.requests.empty());
    // A refused text leaves no cache file either.
    EXPECT_EQ(QDir(temp.filePath(u"SiteIcons"_s)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 0);
}

TEST_F(SiteIconStoreTest, ACachedFileIsUsedWithoutARequestWhateverItsWidth)
{
    QFile file(cacheFile(u"cached.com"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(png(8));
    file.close();
    store->load(u"cached.com"_s);
    // Checked without waiting: a usable cache file is published during load itself, even at width
    // 8.
    ASSERT_TRUE(store->icon(u"cached.com"_s));
    EXPECT_EQ(store->icon(u"cached.com"_s)->width(), 8);
    kestravin::test::spin(100);
    EXPECT_EQ(server.count(u"cached.com"_s), 0);

    // A cache file that is no image leads to a download.
    QFile broken(cacheFile(u"broken.com"_s));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("garbage");
    broken.close();
    answer(u"broken.com"_s, u"apple-touch-icon.png"_s, { 200, png(32) });
    loadAndSettle(u"broken.com"_s, 1, true);
    EXPECT_TRUE(store->icon(u"broken.com"_s));
}

} // namespace
