/*
 * Creates a throwaway certificate authority and a server certificate signed by it, using the
 * openssl command line. The steps run in a temporary folder and depend on each other: the
 * authority comes first, then the server's key and request, then the signature. The results are
 * read into memory before the folder disappears, and one set is shared by the whole process. A
 * failure along the way ends the process, since tests cannot do without the certificates.
 */
#include "support/TestCertificates.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

namespace pinwharf::test {

namespace {

// Runs in the given folder, so the bare file names in the arguments refer to files there. A
// program that cannot start, a run of over 60 seconds and a nonzero exit code all end the process.
void runOpensslForCertificates(const QString& dir, const QStringList& args)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.start(QStringLiteral("openssl"), args);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        qFatal("openssl %s failed: %s", qPrintable(args.join(u' ')), process.readAllStandardError().constData());
}

TestCertificates makeCertificates()
{
    // The folder and the private keys in it are deleted on return, so everything needed must be
    // loaded by then.
    QTemporaryDir dir;
    const QString d = dir.path();
    // The nodes option leaves the keys unencrypted, which lets the leaf key be read below without
    // a passphrase.
    const QStringList ec = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    runOpensslForCertificates(d, QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec
                      + QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                                    QStringLiteral("ca.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                                    QStringLiteral("-subj"), QStringLiteral("/CN=Pinwharf Test CA"),
                                    QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                    QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
    // This makes just a key and a signing request; the extensions are added when the authority
    // signs.
    runOpensslForCertificates(d, QStringList{QStringLiteral("req")} + ec
                      + QStringList{QStringLiteral("-keyout"), QStringLiteral("leaf.key"), QStringLiteral("-out"),
                                    QStringLiteral("leaf.csr"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")});
    QFile ext(d + QStringLiteral("/leaf.ext"));
    if (!ext.open(QIODevice::WriteOnly))
        qFatal("test certificate extension file could not be written");
    // Clients match the host against these alternative names, so a server on another address or
    // name would fail verification.
    ext.write("subjectAltName=IP:127.0.0.1,IP:127.0.0.2,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    // Closing flushes the text, which openssl reads from disk in the next step.
    ext.close();
    runOpensslForCertificates(d, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("leaf.csr"),
                   QStringLiteral("-CA"), QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                   QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), QStringLiteral("leaf.pem"),
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("leaf.ext")});
    TestCertificates made;
    // An empty result gives a null certificate here, which the check below turns into a fatal
    // error.
    made.ca = QSslCertificate::fromPath(d + QStringLiteral("/ca.pem")).value(0);
    made.leaf = QSslCertificate::fromPath(d + QStringLiteral("/leaf.pem")).value(0);
    QFile key(d + QStringLiteral("/leaf.key"));
    if (key.open(QIODevice::ReadOnly))
        made.leafKey = QSslKey(key.readAll(), QSsl::Ec);
    if (made.ca.isNull() || made.leaf.isNull() || made.leafKey.isNull())
        qFatal("test certificates could not be read");
    return made;
}

} // namespace

const TestCertificates& TestCertificates::shared()
{
    // Built on the first call and reused afterwards; initialisation of a local static is also safe
    // when threads race to it.
    static const TestCertificates certificates = makeCertificates();
    return certificates;
}

QSslConfiguration TestCertificates::clientConfiguration()
{
    // Works on a copy, so the process-wide default does not gain the test authority.
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificate(shared().ca);
    return config;
}

} // namespace pinwharf::test
