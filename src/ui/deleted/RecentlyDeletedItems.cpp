/*
 * Turns trash items into the finished strings that the list shows. A caller filters the items
 * first, looks the language texts up once, then builds one row per remaining item, using the same
 * `now` for both steps so that filter and day count judge one moment.
 */
#include "ui/deleted/RecentlyDeletedItems.h"

#include "platform/AppLanguage.h"
#include "platform/CountText.h"
#include "platform/Placeholders.h"
#include "ui/deleted/StripTitleLine.h"
#include "ui/design/DesignSystem.h"

namespace pinwharf {

QList<NoteTrashItem> visibleTrashItems(const QList<NoteTrashItem>& items, Date now)
{
    QList<NoteTrashItem> visible;
    for (const NoteTrashItem& item : items)
        if (!item.isExpired(now))
            visible.push_back(item);
    return visible;
}

RecentlyDeletedTexts RecentlyDeletedTexts::current()
{
    const AppLanguage language = AppLanguage::current();
    const QString daysLeft = QStringLiteral("剩余 %lld 天");
    return {L(QStringLiteral("空白随手记")), L(daysLeft), language.locale(),
            fillPlaceholders(L(daysLeft, 1), {language.locale().toString(1)})};
}

RecentlyDeletedRowContent recentlyDeletedRowContent(const NoteTrashItem& item, const QString& plainText, Date now,
                                                    const RecentlyDeletedTexts& texts)
{
    RecentlyDeletedRowContent content;
    content.noteID = item.note.id;
    const QString title = item.note.title.trimmed();
    content.title = title.isEmpty() ? texts.blankTitle : title;
    // The trimmed title is compared here, not the placeholder, so a note without a title keeps its
    // first body line in the preview.
    content.preview = stripTitleLine(plainText, title);
    const auto days = item.remainingDays(now);
    // A count of 1 takes the ready singular when there is one; 3 goes through the format with the
    // locale's own digits.
    content.daysLeft = days == 1 && !texts.oneDayLeft.isEmpty()
                           ? texts.oneDayLeft
                           : fillPlaceholders(texts.daysLeftFormat, {texts.locale.toString(days)});
    return content;
}

} // namespace pinwharf
