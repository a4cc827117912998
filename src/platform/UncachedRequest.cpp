/*
 * Builds a network request that neither draws on nor adds to shared state, by starting from Qt's
 * defaults and overriding them one attribute at a time.
 */
#include "platform/UncachedRequest.h"

namespace pinwharf {

QNetworkRequest uncachedRequest(const QUrl& url, QSslConfiguration ssl, QNetworkRequest::RedirectPolicy redirects)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, redirects);
    request.setTransferTimeout(0);
    // `ssl` is a by-value copy, and the request takes its state as it is when set, so the verify
    // mode has to come first.
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(ssl);
    return request;
}

} // namespace pinwharf
