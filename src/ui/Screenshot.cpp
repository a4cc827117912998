/*
 * Turns command-line arguments into a screenshot request and keeps the vocabulary of page names
 * such a request may use. screenshotPages() builds the fixed names from the tab and settings
 * enumerations, and parseScreenshotArguments() checks the asked page against that list or against
 * the collection form, whose ids are open-ended. The two predicates sort a page name into the
 * groups that need a sheet or a collection opened. Nothing is rendered here and no state is kept
 * between calls.
 */
#include "ui/Screenshot.h"

#include "ui/root/AppTab.h"
#include "ui/root/RootNavigation.h"
#include "ui/settings/SettingsDetail.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>

namespace pinwharf {

QStringList screenshotPages()
{
    QStringList pages{QStringLiteral("root")};
    for (AppTab tab : allAppTabs())
        pages.append(rawValue(tab));
    pages.append(QStringLiteral("settings-window"));
    for (SettingsDetail detail : allSettingsDetails())
        pages.append(QStringLiteral("settings-window:") + identifier(detail));
    // The memory review sheet over the main window.
    pages.append(QStringLiteral("memory-review"));
    pages.append(QStringLiteral("image-preview"));
    pages.append(QStringLiteral("gallery"));
    // The merge table as the notes page opens it, and a practice table on its own.
    pages.append(QStringLiteral("merge-game"));
    pages.append(QStringLiteral("merge-game-practice"));
    // The today page scrolled down to its review area.
    pages.append(QStringLiteral("today-review"));
    // The today page with a draft and pictures in its composer.
    pages.append(QStringLiteral("today-draft"));
    return pages;
}

bool isNotesSheetScreenshot(const QString& page)
{
    return page == QLatin1String("image-preview") || page == QLatin1String("gallery")
        || page == QLatin1String("merge-game");
}

bool isCollectionScreenshot(const QString& page)
{
    // A bare prefix is refused because it names no collection. The id itself is not looked up, so
    // an unknown one passes here.
    const QString prefix = QString::fromLatin1(kCollectionSelectionPrefix);
    return page.startsWith(prefix) && page.size() > prefix.size();
}

// There are three outcomes: nullopt without the flag, a filled request, or a default request with
// the error text set. An engaged result is therefore not proof of success; the caller has to look
// at the error. The text is not cleared on success, so it should start empty, and the pointer must
// not be null.
std::optional<ScreenshotRequest> parseScreenshotArguments(const QStringList& args, QString* error)
{
    const qsizetype at = args.indexOf(QStringLiteral("--screenshot"));
    if (at < 0)
        return std::nullopt;
    ScreenshotRequest request;
    auto valueAfter = [&](const QString& flag) -> QString {
        const qsizetype i = args.indexOf(flag);
        // A flag in last place yields an empty string, the same as a missing flag. The next
        // argument is taken as it stands: "--screenshot --out x.png" gives the page "--out", which
        // the page check then rejects.
        return (i >= 0 && i + 1 < args.size()) ? args.at(i + 1) : QString();
    };
    request.page = valueAfter(QStringLiteral("--screenshot"));
    request.outPath = valueAfter(QStringLiteral("--out"));
    if (request.page.isEmpty() || request.outPath.isEmpty()) {
        *error = QStringLiteral("usage: pinwharf --screenshot PAGE --out FILE.png [--size WxH]");
        return ScreenshotRequest{};
    }
    if (!screenshotPages().contains(request.page) && !isCollectionScreenshot(request.page)) {
        *error = QStringLiteral("unknown page \"%1\"; known: %2").arg(request.page, screenshotPages().join(QStringLiteral(", ")));
        return ScreenshotRequest{};
    }
    const QString size = valueAfter(QStringLiteral("--size"));
    if (!size.isEmpty()) {
        // Two to five digits on each side: "1200x800" becomes QSize(1200, 800), while "9x800" is
        // an error. Without a size the request keeps its 1200 by 800 default.
        static const QRegularExpression re(QStringLiteral("^([0-9]{2,5})x([0-9]{2,5})$"));
        const auto m = re.match(size);
        if (!m.hasMatch()) {
            *error = QStringLiteral("--size takes WxH, e.g. 1200x800");
            return ScreenshotRequest{};
        }
        request.size = QSize(m.captured(1).toInt(), m.captured(2).toInt());
    }
    return request;
}

} // namespace pinwharf
