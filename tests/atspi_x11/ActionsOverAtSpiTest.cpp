// The actions this app adds to its widgets, read over AT-SPI as a screen reader reads them (the Action interface
// of each widget's object on the accessibility bus): names, localized names and descriptions in the app's
// language, after a language switch too, and each action runs what it names.
#include "platform/AppLanguage.h"
#include "platform/Clock.h"
#include "platform/QtTranslations.h"
#include "ui/collections/detail/CollectionNotesCard.h"
#include "ui/station/ClipboardItemCard.h"
#include "ui/today/TodayAudioPlayer.h"
#include "ui/today/TodayTimeline.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCall>
#include <QtDBus/QDBusPendingReply>
#include <QtGui/QAccessible>
#include <QtTest/QTest>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

namespace pinwharf::test {
namespace {

/// One action as the Action interface tells it.
struct SpokenAction {
    QString name;
    QString localizedName;
    QString description;
};

/// A screen reader's connection to the accessibility bus, which it finds through the session bus.
class ScreenReader {
public:
    ScreenReader()
    {
        const QDBusMessage reply = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
            u"org.a11y.Bus"_qs, u"/org/a11y/bus"_qs, u"org.a11y.Bus"_qs, u"GetAddress"_qs));
        const QString address = reply.arguments().value(0).toString();
        if (!address.isEmpty())
            m_bus.emplace(QDBusConnection::connectToBus(address, u"screen-reader"_qs));
    }
    ~ScreenReader() { QDBusConnection::disconnectFromBus(u"screen-reader"_qs); }

    [[nodiscard]] bool isConnected() const { return m_bus && m_bus->isConnected(); }

    /// The bus name of the one application the registry knows, once it has registered.
    [[nodiscard]] QString application()
    {
        QString found;
        waitUntil([&] {
            const QDBusMessage reply = call(u"org.a11y.atspi.Registry"_qs, u"/org/a11y/atspi/accessible/root"_qs,
                                            u"org.a11y.atspi.Accessible"_qs, u"GetChildren"_qs, {});
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
                return false;
            const QDBusArgument children = reply.arguments().first().value<QDBusArgument>();
            children.beginArray();
            while (!children.atEnd()) {
                QString name;
                QDBusObjectPath path;
                children.beginStructure();
                children >> name >> path;
                children.endStructure();
                found = name;
            }
            children.endArray();
            return !found.isEmpty();
        }, 10000);
        return found;
    }

    /// Every action of `widget`, asked one by one as Orca asks.
    [[nodiscard]] QList<SpokenAction> actions(const QString& application, QWidget* widget)
    {
        const QString path = objectPath(widget);
        QList<SpokenAction> spoken;
        const int count = action(application, path, u"GetNActions"_qs, {}).value(0).toInt();
        for (int i = 0; i < count; ++i) {
            SpokenAction a;
            a.name = action(application, path, u"GetName"_qs, {i}).value(0).toString();
            a.localizedName = action(application, path, u"GetLocalizedName"_qs, {i}).value(0).toString();
            a.description = action(application, path, u"GetDescription"_qs, {i}).value(0).toString();
            spoken.append(a);
        }
        return spoken;
    }

    /// Runs the action of `widget` whose localized name is `localizedName`; false when there is none.
    bool run(const QString& application, QWidget* widget, const QString& localizedName)
    {
        const QList<SpokenAction> all = actions(application, widget);
        for (qsizetype i = 0; i < all.size(); ++i)
            if (all[i].localizedName == localizedName)
                return action(application, objectPath(widget), u"DoAction"_qs, {int(i)}).value(0).toBool();
        return false;
    }

private:
    static QString objectPath(QWidget* widget)
    {
        return u"/org/a11y/atspi/accessible/"_qs
            + QString::number(QAccessible::uniqueId(QAccessible::queryAccessibleInterface(widget)));
    }

    QVariantList action(const QString& application, const QString& path, const QString& method,
                        const QVariantList& arguments)
    {
        const QDBusMessage reply = call(application, path, u"org.a11y.atspi.Action"_qs, method, arguments);
        if (reply.type() != QDBusMessage::ReplyMessage)
            return {};
        // Some answers come wrapped in a variant.
        QVariantList values = reply.arguments();
        for (QVariant& value : values)
            if (value.canConvert<QDBusVariant>())
                value = value.value<QDBusVariant>().variant();
        return values;
    }

    /// The application answers on this thread: the call waits with the event loop running.
    QDBusMessage call(const QString& service, const QString& path, const QString& interface, const QString& method,
                      const QVariantList& arguments)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        QDBusPendingCall pending = m_bus->asyncCall(message, 10000);
        waitUntil([&] { return pending.isFinished(); }, 11000);
        return pending.reply();
    }

    std::optional<QDBusConnection> m_bus;
};

/// The app's language as the settings switch it, with Qt's own texts following.
void switchLanguage(const QString& raw)
{
    AppLanguage::save(raw);
    applyQtTranslations(AppLanguage::current());
}

bool hasHan(const QString& text)
{
    return std::ranges::any_of(text, [](QChar c) { return c.unicode() >= 0x3400 && c.unicode() <= 0x9fff; });
}

TEST(ActionsOverAtSpi, AScreenReaderHearsTheAppsActionsInTheAppsLanguage)
{
    ManualClock clock;
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    CollectionNoteRow removable{numberedID(1), u"周报"_qs, u"2026年1月5日"_qs, true};
    auto* row = new CollectionNoteRowButton(removable, &window);
    QList<QUuid> removed;
    QObject::connect(row, &CollectionNoteRowButton::removeRequested, [&](const QUuid& id) { removed.append(id); });
    ClipboardHistoryItem text;
    text.kind = ClipboardPayloadKind::text;
    text.text = u"一段文字"_qs;
    text.createdAt = Date(800'000'000);
    int copies = 0;
    auto* card = new ClipboardItemCard(text, {.onCopy = [&] { ++copies; }}, clock, &window);
    TodayAudioPlayer player{AudioPlayerFactory()};
    int opened = 0;
    NoteRecord note;
    note.id = numberedID(2);
    note.title = u"周末计划"_qs;
    auto* today = new TodayNoteRow({note, u"买菜"_qs, std::nullopt, std::nullopt}, player, clock, [&] { ++opened; },
                                   &window);
    for (QWidget* w : {static_cast<QWidget*>(row), static_cast<QWidget*>(card), static_cast<QWidget*>(today)})
        column->addWidget(w);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    ScreenReader reader;
    ASSERT_TRUE(reader.isConnected()) << "no accessibility bus";
    const QString app = reader.application();
    ASSERT_FALSE(app.isEmpty()) << "the app never registered with the accessibility registry";

    const struct {
        const char* language;
        QString remove;
        QString removeDescription;
        QString copy;
        QString copyDescription;
        QString open;
    } languages[] = {
        {"ko", u"컬렉션에서 제거"_qs, u"이 메모를 컬렉션에서 제거함"_qs, u"복사"_qs,
         u"이 항목을 클립보드에 복사함"_qs, u"메모 열기"_qs},
        {"en", u"Remove from Collection"_qs, u"Removes this note from the collection"_qs, u"Copy"_qs,
         u"Copies this item to the clipboard"_qs, u"Open Note"_qs},
    };
    for (const auto& language : languages) {
        SCOPED_TRACE(language.language);
        switchLanguage(QString::fromLatin1(language.language));
        const struct {
            QWidget* widget;
            QString localizedName;
            std::optional<QString> name;
            std::optional<QString> description;
        } expected[] = {
            {row, language.remove, language.remove, language.removeDescription},
            {card, language.copy, language.copy, language.copyDescription},
            // Qt's own press action, read out by the app's word for what it does.
            {today, language.open, std::nullopt, std::nullopt},
        };
        for (const auto& e : expected) {
            const QList<SpokenAction> spoken = reader.actions(app, e.widget);
            const auto ours = std::ranges::find(spoken, e.localizedName, &SpokenAction::localizedName);
            ASSERT_NE(ours, spoken.end()) << qPrintable(e.localizedName);
            if (e.name) {
                EXPECT_EQ(ours->name, *e.name);
            }
            if (e.description) {
                EXPECT_EQ(ours->description, *e.description);
            }
            // Every action, the toolkit's own included, has words in this language and a description.
            for (const SpokenAction& a : spoken) {
                EXPECT_FALSE(a.localizedName.isEmpty()) << qPrintable(a.name);
                EXPECT_FALSE(a.description.isEmpty()) << qPrintable(a.name);
                for (const QString& words : {a.name, a.localizedName, a.description})
                    EXPECT_FALSE(hasHan(words)) << qPrintable(words);
            }
        }
    }

    // The actions run what they name (in the language now chosen).
    EXPECT_TRUE(reader.run(app, row, u"Remove from Collection"_qs));
    EXPECT_TRUE(reader.run(app, card, u"Copy"_qs));
    EXPECT_TRUE(reader.run(app, today, u"Open Note"_qs));
    waitUntil([&] { return !removed.isEmpty() && copies > 0 && opened > 0; }, 5000);
    EXPECT_EQ(removed, QList<QUuid>{numberedID(1)});
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(opened, 1);
    switchLanguage(u"zh-Hans"_qs);
}

} // namespace
} // namespace pinwharf::test
