#pragma once

#include "platform/WebPageLoader.h"

#include <QtCore/QPointer>

#include <map>

class QWebEngineProfile;
class QWebEngineLoadingInfo;

namespace pinwharf {

class GuardedWebPage;

/// `WebPageLoader` over a Qt WebEngine page with its own off-the-record profile. The page may navigate its
/// main frame to web addresses only; pop-ups, permission and login prompts, dialogs and downloads are
/// refused, and certificate errors are never accepted. Plugins and the PDF viewer are off, so a PDF arrives
/// as a (refused) download.
class QtWebPageLoader final : public WebPageLoader {
    Q_OBJECT
public:
    explicit QtWebPageLoader(QObject* parent = nullptr);
    /// Releases the page before its profile.
    ~QtWebPageLoader() override;

    void load(const WebPageRequest& request) override;
    void stop() override;
    [[nodiscard]] QUrl currentUrl() const override;
    void evaluate(const QString& expression, std::function<void(WebScriptResult)> done) override;

    /// The process that renders the page, 0 while none runs.
    [[nodiscard]] qint64 renderProcessId() const;

    /// Maps a failed load's network error code (Chromium's numbering) to its kind.
    [[nodiscard]] static WebPageLoadError::Kind errorKind(int code, bool certificateError);

private:
    void onLoadingChanged(const QWebEngineLoadingInfo& info);
    quint64 runScript(const QString& expression, std::function<void(WebScriptResult)> done);
    void complete(quint64 id, WebScriptResult result);

    QWebEngineProfile* m_profile;
    GuardedWebPage* m_page;
    quint64 m_nextScript = 1;
    std::map<quint64, std::function<void(WebScriptResult)>> m_scripts;
};

} // namespace pinwharf
