#pragma once

#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QSslKey>

namespace pinwharf::test {

/// A CA and a leaf certificate for 127.0.0.1, 127.0.0.2 and localhost, made once per test run with the openssl
/// CLI, for loopback HTTPS servers.
struct TestCertificates {
    QSslCertificate ca;
    QSslCertificate leaf;
    QSslKey leafKey;
    [[nodiscard]] static const TestCertificates& shared();
    /// The default client configuration plus the test CA; verification stays on.
    [[nodiscard]] static QSslConfiguration clientConfiguration();
};

} // namespace pinwharf::test
