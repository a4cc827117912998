#pragma once

#include "notes/web/OffscreenWebArticleParser.h"
#include "notes/web/WebArticlePagePayload.h"
#include "support/TestSupport.h"
#include "web/ArticleExtractionScript.h"
#include "web/QtWebPageLoader.h"

#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWebEngineCore/QWebEngineScript>

#include <gtest/gtest.h>

namespace pinwharf::test {

/// Runs a task to its end on the event loop (page loads take real time).
template <class T>
std::optional<T> finishTask(QCoro::Task<T> task, int maxMs = 20000)
{
    auto result = std::make_shared<std::optional<T>>();
    [](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> out) -> QCoro::Task<> {
        *out = co_await std::move(t);
    }(std::move(task), result);
    waitUntil([&] { return result->has_value(); }, maxMs);
    return *result;
}

/// A real page that shows given markup as if it had been loaded from a given address (the engine fetches
/// nothing for the document itself) and runs the extraction script on it. Reused across extractions: a
/// fresh page costs a process start.
class ScriptPage {
public:
    ScriptPage() : m_page(new QWebEnginePage(&m_profile)) {}
    ~ScriptPage() { delete m_page; }

    std::optional<WebArticlePagePayload> extract(const QByteArray& html, const QUrl& url)
    {
        bool finished = false;
        const auto connection = QObject::connect(m_page, &QWebEnginePage::loadFinished, [&] { finished = true; });
        m_page->setHtml(QString::fromUtf8(html), url);
        const bool loaded = waitUntil([&] { return finished; }, 20000);
        QObject::disconnect(connection);
        if (!loaded)
            return std::nullopt;
        auto result = std::make_shared<std::optional<QVariant>>();
        m_page->runJavaScript(articleExtractionScript(), QWebEngineScript::ApplicationWorld,
                              [result](const QVariant& v) { *result = v; });
        if (!waitUntil([&] { return result->has_value(); }, 20000))
            return std::nullopt;
        auto decoded = WebArticlePagePayload::fromScriptResult(**result);
        if (!decoded)
            return std::nullopt;
        return *decoded;
    }

private:
    QWebEngineProfile m_profile;
    QWebEnginePage* m_page;
};

} // namespace pinwharf::test
