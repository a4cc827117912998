#pragma once

#include "platform/WebPageLoader.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>

#include <deque>

namespace pinwharf::test {

/// A page whose events the test raises by hand. Script results come from a queue, answered from the event
/// loop; with an empty queue the evaluation waits until `answer` is called.
class FakeWebPageLoader final : public WebPageLoader {
    Q_OBJECT
public:
    QList<WebPageRequest> loads;
    int stops = 0;
    int evaluations = 0;
    /// Counts over every page of a test, also after the parser released them.
    int* allEvaluations = nullptr;
    QUrl current;
    std::deque<WebScriptResult> scriptResults;
    std::function<void(WebScriptResult)> waiting;

    ~FakeWebPageLoader() override
    {
        // As the real page: a script still waiting hears that the page is gone, from the event loop.
        if (waiting)
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [done = std::move(waiting)] { done(QVariant()); }, Qt::QueuedConnection);
    }

    void load(const WebPageRequest& request) override
    {
        loads.append(request);
        current = request.url;
    }
    void stop() override { ++stops; }
    [[nodiscard]] QUrl currentUrl() const override { return current; }
    void evaluate(const QString&, std::function<void(WebScriptResult)> done) override
    {
        ++evaluations;
        if (allEvaluations)
            ++*allEvaluations;
        if (scriptResults.empty()) {
            waiting = std::move(done);
            return;
        }
        WebScriptResult result = scriptResults.front();
        scriptResults.pop_front();
        QMetaObject::invokeMethod(this, [done = std::move(done), result] { done(result); }, Qt::QueuedConnection);
    }
    void answer(WebScriptResult result) { std::exchange(waiting, {})(std::move(result)); }

    /// A finished load of an HTML document.
    void finishLoad(int status = 200, const QString& mime = QStringLiteral("text/html"))
    {
        Q_EMIT responseReceived({status, mime});
        Q_EMIT loadFinished();
    }
};

} // namespace pinwharf::test
