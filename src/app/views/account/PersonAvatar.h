#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace kestravin {

// The signed-in person as the welcome screen and the account page show them.
struct WelcomePerson {
    std::optional<QString> name;
    QString email;
    std::optional<QUrl> image;

    bool operator==(const WelcomePerson&) const = default;
};

// Fetches an account picture: only over https, at most `byteCap` bytes, and
// never following a redirect to another scheme. Anything else ends without a
// picture.
class AvatarLoader : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 defaultByteCap = 2 * 1024 * 1024;

    explicit AvatarLoader(QNetworkAccessManager& network, qint64 byteCap = defaultByteCap,
        QStringList schemes = { QStringLiteral("https") }, QObject* parent = nullptr);
    ~AvatarLoader() override;

    bool allowed(const QUrl& url) const;
    // Replaces any fetch in flight.
    void load(const QUrl& url);

Q_SIGNALS:
    void loaded(const QImage& image);
    void failed();

private:
    void finish(QNetworkReply* reply);

    QNetworkAccessManager& m_network;
    qint64 m_byteCap;
    QStringList m_schemes;
    QPointer<QNetworkReply> m_reply;
    QByteArray m_body;
};

// A round picture of the person, or their initial on a warm disc.
class PersonAvatar : public QWidget {
    Q_OBJECT
public:
    PersonAvatar(const WelcomePerson& person, int size, QWidget* parent = nullptr);

    void setPerson(const WelcomePerson& person);
    const WelcomePerson& person() const { return m_person; }
    QString initial() const { return initialOf(m_person.name, m_person.email); }
    // The first letter of the name, or of the e-mail without a name.
    static QString initialOf(const std::optional<QString>& name, const QString& email);
    bool hasPicture() const { return !m_picture.isNull(); }

    // The network the pictures are fetched through (the application's own by default).
    static void setNetwork(QNetworkAccessManager* network);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WelcomePerson m_person;
    int m_size;
    QImage m_picture;
    AvatarLoader* m_loader = nullptr;
};

} // namespace kestravin
