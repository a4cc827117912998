#pragma once

#include "storage/NoteTrashItem.h"

#include <QtCore/QList>
#include <QtCore/QLocale>
#include <QtCore/QString>
#include <QtCore/QUuid>

namespace pinwharf {

/// The trash items still inside their seven days at `now`, in the store's order. An item whose time ran
/// out is left out at once, before the store purges it.
[[nodiscard]] QList<NoteTrashItem> visibleTrashItems(const QList<NoteTrashItem>& items, Date now);

/// What one row of the recently-deleted page shows.
struct RecentlyDeletedRowContent {
    QUuid noteID;
    /// The trimmed title, or "空白随手记".
    QString title;
    /// The body without a first line repeating the title; empty shows no line.
    QString preview;
    /// "剩余 7 天" in the app language.
    QString daysLeft;

    friend bool operator==(const RecentlyDeletedRowContent&, const RecentlyDeletedRowContent&) = default;
};

/// The texts a row takes from the app language, looked up once per rebuild.
struct RecentlyDeletedTexts {
    QString blankTitle;
    QString daysLeftFormat;
    QLocale locale;
    /// The text for one day left, in the language's singular where it has one ("1 day left"); empty: the format.
    QString oneDayLeft;

    /// In the app language chosen now.
    [[nodiscard]] static RecentlyDeletedTexts current();
};

/// The row of `item` at `now`, given the plain text of the note's body.
[[nodiscard]] RecentlyDeletedRowContent recentlyDeletedRowContent(const NoteTrashItem& item, const QString& plainText,
                                                                  Date now,
                                                                  const RecentlyDeletedTexts& texts = RecentlyDeletedTexts::current());

} // namespace pinwharf
