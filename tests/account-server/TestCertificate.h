#pragma once

#include <QProcess>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestravin::test {

// A self-signed certificate for 127.0.0.1 (and localhost) with its key, made
// by the openssl command in `folder`: the service's certificate and, for the
// clients, the one authority they trust.
struct TestCertificate {
    QString certificateFile;
    QString keyFile;
    QList<QSslCertificate> chain;
};

inline std::optional<TestCertificate> makeTestCertificate(const QString& folder)
{
    TestCertificate made { folder + QStringLiteral("/cert.pem"), folder + QStringLiteral("/key.pem"), {} };
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
        { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
            QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
            QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
            QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost"),
            QStringLiteral("-keyout"), made.keyFile, QStringLiteral("-out"), made.certificateFile });
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0)
        return std::nullopt;
    made.chain = QSslCertificate::fromPath(made.certificateFile);
    if (made.chain.isEmpty())
        return std::nullopt;
    return made;
}

} // namespace kestravin::test
