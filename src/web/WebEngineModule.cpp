#include "web/WebEngineModule.h"

#include "platform/Logging.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QLibrary>
#include <QtCore/QTimer>

#include <memory>

namespace pinwharf {

PINWHARF_LOGGING_CATEGORY(lcWebEngineModule, "web-engine-module")

namespace {

using MakeLoader = WebPageLoader* (*)();

struct ModuleState {
    QString folder;
    bool tried = false;
    MakeLoader make = nullptr;
    QString failure;
    /// Kept, never unloaded (its destructor leaves the library loaded).
    std::unique_ptr<QLibrary> library;
};

ModuleState& moduleState()
{
    static ModuleState state;
    return state;
}

QStringList moduleCandidates()
{
    // The order decides which file wins, since `loadModule` stops at the first usable one. An
    // unset folder is left out, as an empty path would mean the working directory.
    QStringList folders;
    if (!moduleState().folder.isEmpty())
        folders << moduleState().folder;
    // Qt needs the application object to tell the executable's folder.
    if (QCoreApplication::instance())
        folders << QCoreApplication::applicationDirPath();
    folders << QStringLiteral(PINWHARF_WEB_ENGINE_MODULE_DIR);
    QStringList paths;
    for (const QString& folder : folders)
        paths << QDir(folder).filePath(QLatin1String(kWebEngineModuleName));
    return paths;
}

void loadModule()
{
    ModuleState& state = moduleState();
    if (state.tried)
        return;
    // Set before the search, so a failed search is not repeated and later calls report the same
    // `failure`.
    state.tried = true;
    for (const QString& path : moduleCandidates()) {
        if (!QFileInfo::exists(path))
            continue;
        // Never unloaded: Chromium's threads and the engine's globals live as long as the process.
        auto library = std::make_unique<QLibrary>(path);
        if (!library->load()) {
            qCWarning(lcWebEngineModule) << "event=load_failure" << "error=" << library->errorString();
            // The search goes on after a failure. If several files fail, the last reason remains;
            // if a later one works, `make` is set and the text is not used.
            state.failure = library->errorString();
            continue;
        }
        state.make = reinterpret_cast<MakeLoader>(library->resolve("pinwharf_make_web_page_loader"));
        if (state.make) {
            qCInfo(lcWebEngineModule) << "event=loaded";
            state.library = std::move(library);
            return;
        }
        state.failure = library->errorString();
        qCWarning(lcWebEngineModule) << "event=entry_missing" << "error=" << state.failure;
        library->unload();
    }
    // Still empty when no candidate file existed; a real load error is kept rather than replaced
    // by "not found".
    if (state.failure.isEmpty()) {
        state.failure = QStringLiteral("%1 not found").arg(QLatin1String(kWebEngineModuleName));
        qCWarning(lcWebEngineModule) << "event=not_found";
    }
}

/// Stands in for the engine when its module cannot be loaded: every load fails, after the caller has had
/// the chance to connect.
class UnavailableWebPageLoader final : public WebPageLoader {
public:
    explicit UnavailableWebPageLoader(QString reason) : m_reason(std::move(reason)) {}

    void load(const WebPageRequest& request) override
    {
        m_url = request.url;
        // The timer is bound to this loader, so the signal is dropped if the loader is deleted
        // first.
        QTimer::singleShot(0, this, [this] {
            Q_EMIT loadFailed(WebPageLoadError{WebPageLoadError::Kind::other, m_reason});
        });
    }
    void stop() override {}
    [[nodiscard]] QUrl currentUrl() const override { return m_url; }
    void evaluate(const QString&, std::function<void(WebScriptResult)> done) override
    {
        done(std::unexpected(m_reason));
    }

private:
    QString m_reason;
    QUrl m_url;
};

} // namespace

std::unique_ptr<WebPageLoader> makeModuleWebPageLoader()
{
    loadModule();
    // The entry point returns a bare new object; ownership passes to the caller here.
    if (MakeLoader make = moduleState().make)
        return std::unique_ptr<WebPageLoader>(make());
    return std::make_unique<UnavailableWebPageLoader>(moduleState().failure);
}

// Has an effect only before the first `makeModuleWebPageLoader`, because the search runs once.
void setWebEngineModuleFolder(const QString& folder) { moduleState().folder = folder; }

bool isWebEngineModuleLoaded() { return moduleState().make != nullptr; }

} // namespace pinwharf
