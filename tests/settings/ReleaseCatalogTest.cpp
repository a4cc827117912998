/*
 * Checks how a release catalog is decoded, how its dates and titles are shown and how the notes
 * view builds its cards. The decoder tests start from one valid catalog made as JSON, change it
 * through a callback and look at whether the whole input is accepted or refused. The shipped
 * ledger is then compared with the version and build of the running app. The view test passes
 * entries made by hand straight to the view, so it needs no decoding, and switches language by
 * storing the setting first and sending a LanguageChange event after it.
 */
#include "app/update/AppReleaseCatalog.h"
#include "platform/AppVersion.h"
#include "platform/UserDefaults.h"
#include "support/TestSupport.h"
#include "ui/settings/ReleaseNotesView.h"
#include "ui/settings/SettingsDocumentScroll.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

using namespace pinwharf;

namespace {

// The platforms that decode() is told to require; a catalog without a history for one of them is
// refused.
const QStringList kSpecPlatforms{QStringLiteral("iOS"), QStringLiteral("macOS")};

// Makes one record with a fixed date and a single change. Without a number the build key is left
// out altogether, which is fine for release and development records but a fault on a current one.
QJsonObject entry(const QString& id, const QString& version, const QString& kind, std::optional<int> build = std::nullopt)
{
    QJsonObject e{{QStringLiteral("id"), id},
                  {QStringLiteral("version"), version},
                  {QStringLiteral("date"), QStringLiteral("2025-03-05")},
                  {QStringLiteral("kind"), kind},
                  {QStringLiteral("changes"), QJsonArray{QStringLiteral("改进")}}};
    if (build)
        e.insert(QStringLiteral("build"), *build);
    return e;
}

/// A valid catalog for both platforms of build 41; `edit` breaks it.
QByteArray catalog(const std::function<void(QJsonObject& root, QJsonArray& ios, QJsonArray& mac)>& edit = {})
{
    // Ids differ within a history, while a version may repeat between kinds: the mac list has 3.1
    // once as current and twice as development.
    QJsonArray ios{entry(QStringLiteral("i3"), QStringLiteral("3.0"), QStringLiteral("current"), 41),
                   entry(QStringLiteral("i2"), QStringLiteral("2.0"), QStringLiteral("release"))};
    QJsonArray mac{entry(QStringLiteral("m3"), QStringLiteral("3.1"), QStringLiteral("current"), 41),
                   entry(QStringLiteral("d1"), QStringLiteral("3.1"), QStringLiteral("development")),
                   entry(QStringLiteral("d2"), QStringLiteral("3.1"), QStringLiteral("development")),
                   entry(QStringLiteral("m2"), QStringLiteral("2.0"), QStringLiteral("release"))};
    // These values have to agree with the records above: buildNumber equals the build of both
    // current entries, and currentVersions repeats their versions. The extra key shows that
    // unknown fields do no harm.
    QJsonObject root{{QStringLiteral("schemaVersion"), 1},
                     {QStringLiteral("buildNumber"), 41},
                     {QStringLiteral("extra"), QStringLiteral("ignored")},
                     {QStringLiteral("currentVersions"),
                      QJsonObject{{QStringLiteral("iOS"), QStringLiteral("3.0")}, {QStringLiteral("macOS"), QStringLiteral("3.1")}}}};
    // Runs before the histories go into the root, so edits to either array reach the output.
    if (edit)
        edit(root, ios, mac);
    // An edit may have set the histories itself, as the missing platform case does. That object is
    // kept, and only otherwise are the two arrays used.
    QJsonObject histories = root.value(QStringLiteral("histories")).toObject();
    if (!root.contains(QStringLiteral("histories")))
        histories = QJsonObject{{QStringLiteral("iOS"), ios}, {QStringLiteral("macOS"), mac}};
    root.insert(QStringLiteral("histories"), histories);
    return QJsonDocument(root).toJson();
}

TEST(AppReleaseCatalog, AcceptsAValidCatalogInFileOrder)
{
    const auto decoded = AppReleaseCatalog::decode(catalog(), kSpecPlatforms);
    ASSERT_TRUE(decoded.has_value());
    const QList<AppReleaseCatalog::Entry>& mac = decoded->histories.value(QStringLiteral("macOS"));
    ASSERT_EQ(mac.size(), 4);
    EXPECT_EQ(mac[0].id, QStringLiteral("m3"));
    EXPECT_EQ(mac[0].build, 41);
    EXPECT_EQ(mac[3].id, QStringLiteral("m2"));
    // An absent build key must come out as an empty optional and not as some number.
    EXPECT_FALSE(mac[3].build.has_value());
}

// Each fault changes one thing in a catalog that is otherwise accepted, so a refusal can be put
// down to that change alone. A new rule in the decoder needs a new case here.
TEST(AppReleaseCatalog, RefusesEveryFaultAsAWhole)
{
    using Edit = std::function<void(QJsonObject&, QJsonArray&, QJsonArray&)>;
    const auto replaceFirst = [](QJsonArray& history, const QJsonObject& e) { history.replace(0, e); };
    const struct {
        const char* name;
        Edit edit;
    } faults[] = {
        {"first mac entry not current",
         [&](auto&, auto&, auto& mac) { replaceFirst(mac, entry("m3", "3.1", "release", 41)); }},
        {"first ios entry not current",
         [&](auto&, auto& ios, auto&) { replaceFirst(ios, entry("i3", "3.0", "release", 41)); }},
        {"current without build", [&](auto&, auto&, auto& mac) { replaceFirst(mac, entry("m3", "3.1", "current")); }},
        {"build differs from buildNumber",
         [&](auto&, auto&, auto& mac) { replaceFirst(mac, entry("m3", "3.1", "current", 40)); }},
        {"current version differs",
         [](auto& root, auto&, auto&) {
             // Only this table moves to 3.2 while the current mac entry stays at 3.1, so the two
             // no longer agree.
             root.insert("currentVersions", QJsonObject{{"iOS", "3.0"}, {"macOS", "3.2"}});
         }},
        {"duplicate id", [&](auto&, auto&, auto& mac) { mac.append(entry("m2", "1.0", "release")); }},
        {"duplicate release version", [&](auto&, auto& ios, auto&) { ios.append(entry("i1", "2.0", "release")); }},
        {"empty history", [](auto&, auto& ios, auto&) { ios = QJsonArray(); }},
        {"missing platform", [](auto& root, auto&, auto& mac) {
             // Setting the histories directly keeps catalog() from adding the iOS list back.
             root.insert("histories", QJsonObject{{"macOS", mac}});
         }},
        {"schemaVersion 2", [](auto& root, auto&, auto&) { root.insert("schemaVersion", 2); }},
        {"buildNumber 0", [](auto& root, auto&, auto&) { root.insert("buildNumber", 0); }},
        {"buildNumber not an integer", [](auto& root, auto&, auto&) { root.insert("buildNumber", 41.5); }},
        {"buildNumber as text", [](auto& root, auto&, auto&) { root.insert("buildNumber", "41"); }},
        {"missing changes", [](auto&, auto&, auto& mac) {
             // toObject() gives a copy, so the changed record has to be put back with replace().
             QJsonObject e = mac[1].toObject();
             e.remove("changes");
             mac.replace(1, e);
         }},
        {"change not text", [](auto&, auto&, auto& mac) {
             QJsonObject e = mac[1].toObject();
             e.insert("changes", QJsonArray{1});
             mac.replace(1, e);
         }},
    };
    for (const auto& fault : faults) {
        const auto decoded = AppReleaseCatalog::decode(catalog(fault.edit), kSpecPlatforms);
        ASSERT_FALSE(decoded.has_value()) << fault.name;
        EXPECT_EQ(decoded.error().code, FileError::Code::corruptFile) << fault.name;
    }
    // Text that is not even complete JSON must also come back as an error.
    EXPECT_FALSE(AppReleaseCatalog::decode("{", kSpecPlatforms).has_value());
    // A development record may share the version of a release.
    EXPECT_TRUE(AppReleaseCatalog::decode(catalog([&](auto&, auto&, auto& mac) {
                    // Version 2.0 already belongs to the release m2, so only the different kind
                    // makes this record acceptable.
                    mac.append(entry("d3", "2.0", "development"));
                }),
                                          kSpecPlatforms)
                    .has_value());
}

TEST(AppReleaseCatalog, ShippedLedgerDescribesThisBuild)
{
    // Asserted first because the next line dereferences the result.
    ASSERT_TRUE(AppReleaseCatalog::shared().has_value()) << "ReleaseLedger.json is missing or fails its checks";
    const AppReleaseCatalog& shipped = *AppReleaseCatalog::shared();
    const QList<AppReleaseCatalog::Entry> history = AppReleaseCatalog::sharedHistory();
    ASSERT_FALSE(history.isEmpty());
    // Moving the project version needs a new current entry in the ledger.
    EXPECT_EQ(history.first().version, appShortVersion());
    // An app without a build number has nothing to compare, so the check is skipped.
    if (const auto build = appBuildNumber()) {
        EXPECT_EQ(QString::number(shipped.buildNumber), *build);
    }
    // displayDate() returns a date it cannot read unchanged, so a result equal to the raw text
    // would mean a malformed date in the ledger.
    for (const AppReleaseCatalog::Entry& e : history)
        EXPECT_NE(e.displayDate(QStringLiteral("en")), e.date) << e.date.toStdString();
}

TEST(AppReleaseCatalog, DisplayDate)
{
    AppReleaseCatalog::Entry e;
    const auto shown = [&](const QString& date, const QString& locale) {
        e.date = date;
        return e.displayDate(locale);
    };
    EXPECT_EQ(shown(QStringLiteral("2025-03-05"), QStringLiteral("zh-Hans")), QStringLiteral("2025年3月5日"));
    EXPECT_EQ(shown(QStringLiteral("2025-03-05"), QStringLiteral("en")), QStringLiteral("Mar 5, 2025"));
    // Only a real day in the form 2025-03-05 with ASCII digits is reformatted. A missing zero, 30
    // February, an added time and full-width digits all come back as written.
    for (const QString& asWritten : {QStringLiteral("yesterday"), QStringLiteral("05/03/2025"), QStringLiteral("2025-3-5"),
                                     QStringLiteral("2025-02-30"), QStringLiteral("2025-03-05T00:00:00Z"),
                                     QStringLiteral("２０２５-03-05")})
        EXPECT_EQ(shown(asWritten, QStringLiteral("en")), asWritten);
}

TEST(ReleaseNotesView, CardsShowTheRunningBuildOnTheCurrentEntry)
{
    test::IsolatedHome home;
    AppReleaseCatalog::Entry current;
    current.id = QStringLiteral("c");
    current.version = QStringLiteral("9.9");
    current.kind = QStringLiteral("current");
    current.date = QStringLiteral("2025-03-05");
    // The first change looks like markup, to prove that it is shown literally; the second has an
    // English translation, which the language switch below needs.
    current.changes = {QStringLiteral("<b>不是标记</b>"), QStringLiteral("设置新增导入与导出、隐私协议和更新记录页面。")};
    AppReleaseCatalog::Entry development = current;
    development.kind = QStringLiteral("development");
    AppReleaseCatalog::Entry older = current;
    older.kind = QStringLiteral("release");
    older.version = QStringLiteral("0.0.9");

    // A current entry takes the running version, so 9.9 becomes 1.4, and falls back to its own
    // when none is known. A release keeps its own version and a development record shows no
    // number.
    EXPECT_EQ(releaseCardTitle(current, QStringLiteral("1.4")), QStringLiteral("版本 1.4"));
    EXPECT_EQ(releaseCardTitle(current, std::nullopt), QStringLiteral("版本 9.9"));
    EXPECT_EQ(releaseCardTitle(older, QStringLiteral("1.4")), QStringLiteral("版本 0.0.9"));
    EXPECT_EQ(releaseCardTitle(development, QStringLiteral("1.4")), QStringLiteral("开发记录"));

    // Makes 22 entries, far more than a view 400 pixels high can show, so some cards must still be
    // unbuilt at first.
    QList<AppReleaseCatalog::Entry> entries{current, development};
    for (int i = 0; i < 20; ++i) {
        older.id = QString::number(i);
        entries.append(older);
    }
    ReleaseNotesView view(entries);
    view.resize(560, 400);
    // The checks below index the second card, so the test stops here if there are fewer.
    ASSERT_GE(view.cards().size(), 2);
    EXPECT_LT(view.cards().size(), entries.size()) << "cards are built as they come into view";
    // This pointer is used again after the language change, so the view must update its cards in
    // place and not replace them.
    const ReleaseCard* card = view.cards().first();
    ASSERT_NE(card->buildLabel(), nullptr);
    EXPECT_EQ(card->buildLabel()->text(), QStringLiteral("当前构建 ") + appBuildNumber().value_or(QString()));
    // The development entry has the same version as the current one, so it is the kind that
    // decides who gets a build label.
    EXPECT_EQ(view.cards()[1]->buildLabel(), nullptr);
    EXPECT_EQ(card->changeLabels()[0]->textFormat(), Qt::PlainText);
    EXPECT_EQ(card->changeLabels()[0]->text(), QStringLiteral("<b>不是标记</b>"));

    UserDefaults::standard().setValue(QStringLiteral("Pinwharf.appLanguage"), QStringLiteral("en"));
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&view, &change);
    EXPECT_EQ(card->changeLabels()[1]->text(),
              QStringLiteral("Settings gain the Import & Export, Privacy Policy and Release Notes pages."));
    EXPECT_EQ(card->dateLabel()->text(), QStringLiteral("Mar 5, 2025"));

    view.show();
    QScrollBar* bar = view.scroll()->verticalScrollBar();
    // Reaching the bottom may add cards and so move the maximum, which is why the bar is set again
    // after each round of events. The limit of 20 rounds makes a view that stops growing fail the
    // check below instead of looping forever.
    for (int i = 0; i < 20 && view.cards().size() < entries.size(); ++i) {
        QCoreApplication::processEvents();
        bar->setValue(bar->maximum());
    }
    EXPECT_EQ(view.cards().size(), entries.size());
}

} // namespace
