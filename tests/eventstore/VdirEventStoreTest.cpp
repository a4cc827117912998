/*
 * Checks reminders and collections of the store that keeps .ics files in folders: reading, writing
 * back, listing, ids, default lists, held changes and change notices. Most tests save through the
 * fixture's helpers, then compare the item the store reads back with the raw lines in its file.
 * Reads must leave the disk untouched, while asking for the default list for new items may create
 * one. Change notices need two clocks: the real file watcher has to report first, and the test's
 * own clock is then advanced past the delay.
 */
#include "eventstore/EventStoreTestSupport.h"

#include "platform/FileSystem.h"

#include <QtCore/QFile>

#include <gmock/gmock.h>

#include <sys/stat.h>

namespace pinwharf::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The cast to int lets the count be compared with plain literals and the int columns of the case
// tables without a signedness or width mismatch.
int countLinesStartingWith(const QByteArray& bytes, const QString& prefix)
{
    return static_cast<int>(linesStartingWith(bytes, prefix).size());
}

// Long text of multi-byte characters, with line breaks and the ASCII comma and semicolon that
// iCalendar text has to escape. It is also well past the 75 octets at which content lines are
// folded, so one value tries escaping and folding together.
QString twoHundredCharacterNotes()
{
    QString notes;
    const QString line = QStringLiteral("第一步先整理会议记录，然后把要点发给大家；最后确认时间，逗号,分号;也要保留。");
    // Whole lines are added until the length reaches 200 or more, and the surplus is cut off. The
    // cut counts UTF-16 units, which is harmless here because none of these characters needs a
    // surrogate pair.
    while (notes.size() < 200)
        notes += line + u'\n';
    return notes.left(200);
}

class VdirEventStoreTest : public VdirStoreFixture {
protected:
    // Not a plain getter: on an empty root this call creates the list on disk. Tests that check
    // for an untouched root must do so before using it.
    EventCalendar defaultList()
    {
        std::optional<EventCalendar> list = await(store->defaultCalendarForNewItems(EventEntityType::reminder));
        EXPECT_TRUE(list.has_value());
        return list.value_or(EventCalendar{});
    }

    // Returns the stored form, including the ids given to a new reminder. With commit set to false
    // the change stays held until store->commit(). Refusals are tested by calling saveReminder
    // directly, since this helper treats them as failures.
    ReminderItem saved(ReminderItem item, bool commit = true)
    {
        EventStoreResult<ReminderItem> result = await(store->saveReminder(std::move(item), commit));
        EXPECT_TRUE(result.has_value()) << (result ? QString() : result.error().detail).toStdString();
        return result.value_or(ReminderItem{});
    }

    // Separates a failed read from an empty one: a failure is recorded here, and only then
    // replaced by an empty list.
    QList<ReminderItem> fetched()
    {
        std::optional<QList<ReminderItem>> all = await(store->fetchReminders());
        EXPECT_TRUE(all.has_value());
        return all.value_or(QList<ReminderItem>{});
    }

    // A reminder's localId is its path below root, with no occurrence suffix to strip.
    QByteArray fileOf(const ReminderItem& item) const { return readFile(root + u'/' + item.localId); }
};

// Fills the fields of a reminder, reads it back in a list and by id, then reopens it to see the
// completion taken out of the file again.
TEST_F(VdirEventStoreTest, ReminderReadsBackFieldForField)
{
    makeStore();
    const EventCalendar list = defaultList();
    // Read in the store's zone; the DUE line below carries the same wall-clock time with neither Z
    // nor TZID.
    const Date due = *calendar.moment(QDate(2026, 3, 5), 14, 30);

    ReminderItem item = EventStore::newReminder(list);
    item.title = QStringLiteral("交报告");
    item.notes = twoHundredCharacterNotes();
    item.due = DueComponents::at(due + 45, calendar); // seconds are dropped
    item.priority = 5;
    // Two absolute alarms, the second 900 seconds before the due moment. Once read back they are
    // numbered 0 and 1 in this order.
    item.alarms = {ReminderAlarm::absolute(due), ReminderAlarm::absolute(due + -900.0)};
    item.url = QStringLiteral("penrill://reminder/0f8fad5b-d9cb-469f-a165-70867728950e");
    item.isCompleted = true;
    // A whole number of seconds, because an iCalendar date-time has no fractions and the value
    // must compare equal afterwards.
    item.completionDate = Date(790001234);
    const ReminderItem written = saved(item);
    ASSERT_FALSE(written.isNew());
    EXPECT_EQ(written.localId, list.id + u'/' + written.externalId + QStringLiteral(".ics"));

    // Starts from the returned item, as the ids are chosen by the store; just the alarms are
    // replaced, since reading gives them their numbers.
    ReminderItem expected = written;
    expected.alarms = {ReminderAlarm{due, 0}, ReminderAlarm{due + -900.0, 1}};
    ASSERT_THAT(fetched(), ElementsAre(expected));
    // 14:30:45 went in and 14:30 comes out, so the stored due time has minute precision.
    EXPECT_EQ(expected.due, (DueComponents{QDate(2026, 3, 5), QTime(14, 30)}));
    EXPECT_EQ(expected.due->moment(calendar), due);
    EXPECT_EQ(await(store->reminder(written.localId)), expected);

    const QByteArray bytes = fileOf(written);
    EXPECT_THAT(icsLines(bytes), testing::Contains(QStringLiteral("DUE:20260305T143000")));
    EXPECT_EQ(countLinesStartingWith(bytes, QStringLiteral("UID:") + written.externalId), 1);
    EXPECT_EQ(countLinesStartingWith(bytes, QStringLiteral("COMPLETED:")), 1);
    EXPECT_EQ(countLinesStartingWith(bytes, QStringLiteral("STATUS:COMPLETED")), 1);

    // Reopening drops the completion moment and says so in the status.
    ReminderItem reopened = expected;
    // Completion is held in two fields, and both are cleared. Equality with the item read back
    // then shows that no old completion moment remains in the file.
    reopened.isCompleted = false;
    reopened.completionDate.reset();
    saved(reopened);
    EXPECT_THAT(fetched(), ElementsAre(reopened));
    const QByteArray after = fileOf(written);
    EXPECT_EQ(countLinesStartingWith(after, QStringLiteral("COMPLETED:")), 0);
    EXPECT_EQ(countLinesStartingWith(after, QStringLiteral("STATUS:NEEDS-ACTION")), 1);
    const QFileInfo info(root + u'/' + written.localId);
    // Reminders are personal text, so the file grants neither reading nor writing to the group or
    // to others.
    EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);
}

// Three titles that a careless writer would blur: absent, empty, and one whose line break is
// followed by text shaped like properties. The last must still give one SUMMARY line and no DUE
// line.
TEST_F(VdirEventStoreTest, TitlesKeepAbsentEmptyAndHostileTextApart)
{
    makeStore();
    const EventCalendar list = defaultList();
    struct Case {
        std::optional<QString> title;
        int summaryLines;
    };
    const Case cases[] = {
        {std::nullopt, 0},
        {QString(), 1},
        {QStringLiteral("买牛奶\nSUMMARY:伪造;DUE:20990101T000000,x"), 1},
    };
    for (const Case& c : cases) {
        ReminderItem item = EventStore::newReminder(list);
        item.title = c.title;
        const ReminderItem written = saved(item);
        const std::optional<ReminderItem> read = await(store->reminder(written.localId));
        ASSERT_TRUE(read.has_value());
        // The optional is compared as a whole, so an empty title that came back as absent would
        // fail.
        EXPECT_EQ(read->title, c.title);
        EXPECT_FALSE(read->due.has_value());
        const QByteArray bytes = fileOf(written);
        EXPECT_EQ(countLinesStartingWith(bytes, QStringLiteral("SUMMARY")), c.summaryLines);
        EXPECT_EQ(countLinesStartingWith(bytes, QStringLiteral("DUE")), 0);
    }
}

// Edits an item made by another program and checks that a save changes the fields that were edited
// and carries the rest of the file over.
TEST_F(VdirEventStoreTest, EditKeepsWhatTheAppDoesNotManage)
{
    const QString path = addCollection(QStringLiteral("shared"), "Shared") + QStringLiteral("/foreign.ics");
    QFile::copy(fixturePath(QStringLiteral("eventstore/foreign-todo.ics")), path);
    // QFile::copy takes over the permissions of its source, so owner write is set here to make the
    // copy editable even when the fixture is read-only.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    makeStore();

    // value(0) returns a default item if nothing was read, and the assertion on its id then ends
    // the test without an index out of range.
    ReminderItem item = fetched().value(0);
    ASSERT_EQ(item.localId, QStringLiteral("shared/foreign.ics"));
    EXPECT_EQ(item.externalId, QStringLiteral("foreign-1@example.com"));
    // 09:00 in Berlin is 03:00 in New York that winter day; the foreign alarm is relative, so opaque.
    EXPECT_EQ(item.due, (DueComponents{QDate(2026, 1, 15), QTime(3, 0)}));
    // An alarm the store cannot express as a moment is still listed, with no time and its number.
    // That entry is how a later save knows to keep the alarm.
    EXPECT_EQ(item.alarms, (QList<ReminderAlarm>{ReminderAlarm{std::nullopt, 0}}));

    item.title = QStringLiteral("浇花");
    saved(item);
    QStringList lines = icsLines(readFile(path));
    // The DUE line keeps its Berlin form although the item showed 03:00 in New York: a due time
    // that was not edited is not rewritten. SUMMARY is the one line here that carries the edit.
    for (const char* kept : {"CATEGORIES:home", "X-OTHER-TOOL-FLAG:keep me", "BEGIN:VTIMEZONE", "RRULE:FREQ=WEEKLY",
                             "TRIGGER:-PT15M", "DUE;TZID=Europe/Berlin:20260115T090000", "UID:foreign-1@example.com",
                             "SUMMARY:浇花"})
        EXPECT_THAT(lines, testing::Contains(QString::fromUtf8(kept))) << kept;
    // The old stamp has to go, because the save renews DTSTAMP, and LAST-MODIFIED must appear once
    // and not pile up.
    EXPECT_THAT(lines, Not(testing::Contains(QStringLiteral("DTSTAMP:20260101T080000Z"))));
    EXPECT_EQ(countLinesStartingWith(readFile(path), QStringLiteral("LAST-MODIFIED:")), 1);

    // Leaving the foreign alarm out of a save removes it, and only it.
    item.alarms.clear();
    // The list of alarms in a save is complete: an alarm missing from it is deleted from the file,
    // including one the item could show only as a number.
    saved(item);
    lines = icsLines(readFile(path));
    EXPECT_THAT(lines, Not(testing::Contains(QStringLiteral("TRIGGER:-PT15M"))));
    EXPECT_THAT(lines, testing::Contains(QStringLiteral("RRULE:FREQ=WEEKLY")));
}

// A date without a time must stay distinguishable from midnight, and a completed status without a
// COMPLETED line must not invent a moment.
TEST_F(VdirEventStoreTest, DateOnlyDueAndStatusOnlyCompletionFromAnotherTool)
{
    addCollection(QStringLiteral("list"));
    QFile::copy(fixturePath(QStringLiteral("eventstore/date-only-due.ics")), root + QStringLiteral("/list/a.ics"));
    makeStore();
    const ReminderItem item = fetched().value(0);
    EXPECT_FALSE(item.title.has_value());
    EXPECT_EQ(item.due, (DueComponents{QDate(2026, 1, 20), std::nullopt}));
    // When a moment is needed, a due date without a time stands for the start of that day in the
    // store's calendar.
    EXPECT_EQ(item.due->moment(calendar), calendar.startOfDay(QDate(2026, 1, 20)));
    EXPECT_TRUE(item.isCompleted);
    EXPECT_FALSE(item.completionDate.has_value());
}

// An empty list means there is nothing to read; nullopt means the root could not be listed. A
// missing root belongs to the first kind.
TEST_F(VdirEventStoreTest, ReadsOfMissingEmptyAndUnlistableRoots)
{
    makeStore();
    EXPECT_EQ(await(store->fetchReminders()), QList<ReminderItem>{}); // missing root
    QDir().mkpath(root);
    EXPECT_EQ(await(store->fetchReminders()), QList<ReminderItem>{}); // no collections
    EXPECT_TRUE(await(store->calendars(EventEntityType::reminder)).isEmpty());
    QDir(root).removeRecursively();
    // A regular file now has the root's name, so the path exists but cannot be listed, which is
    // the failing case.
    writeFile(root, "not a folder");
    EXPECT_EQ(await(store->fetchReminders()), std::nullopt);
}

// Creation order is deliberately not name order here. Names starting with a dot, such as the
// temporary file of an unfinished write, and files without the .ics ending are left out.
TEST_F(VdirEventStoreTest, ListingIsInFileNameOrderAndSkipsHiddenFiles)
{
    addCollection(QStringLiteral("b-list"));
    addCollection(QStringLiteral("a-list"));
    const QByteArray same = readFile(fixturePath(QStringLiteral("eventstore/date-only-due.ics")));
    for (const char* name : {"b-list/b.ics", "b-list/a.ics", "a-list/z.ics", "b-list/.a.ics.Xy12Zq.tmp",
                             "b-list/.hidden.ics", "b-list/notes.txt"})
        writeFile(root + u'/' + QString::fromLatin1(name), same);
    // The same rule applies to folders: the file inside has an ordinary name and would be listed
    // if its collection were not hidden.
    addCollection(QStringLiteral(".hidden-list"));
    writeFile(root + QStringLiteral("/.hidden-list/c.ics"), same);
    makeStore();
    // The second round shows that a repeated read gives the same ids in the same order.
    for (int round = 0; round < 2; ++round) {
        QStringList ids;
        for (const ReminderItem& item : fetched())
            ids.append(item.localId);
        EXPECT_EQ(ids, (QStringList{QStringLiteral("a-list/z.ics"), QStringLiteral("b-list/a.ics"), QStringLiteral("b-list/b.ics")}));
    }
}

// Ids are paths, so a malformed one could reach outside the root or give one file several names.
// They must match the plain "collection/file" form exactly.
TEST_F(VdirEventStoreTest, CraftedIdsFindNothing)
{
    addCollection(QStringLiteral("list"));
    writeFile(root + QStringLiteral("/list/a.ics"), readFile(fixturePath(QStringLiteral("eventstore/date-only-due.ics"))));
    // Lies where "../outside.ics" would lead if an id were simply joined to the root, so a lookup
    // that followed it would find a valid reminder.
    writeFile(tmp.path() + QStringLiteral("/outside.ics"), readFile(fixturePath(QStringLiteral("eventstore/date-only-due.ics"))));
    makeStore();
    // Shows that the file itself reads well, so the failures below come from the form of the ids.
    ASSERT_TRUE(await(store->reminder(QStringLiteral("list/a.ics"))).has_value());
    // "list/../list/a.ics" and "list//a.ics" would lead to the existing file if the path were
    // tidied first; they are refused all the same, by lookup and by removal.
    for (const char* id : {"../outside.ics", "list/../../outside.ics", "list/../list/a.ics", "list//a.ics", "/list/a.ics",
                           "list/a.ics/", "list/missing.ics", "list", ""}) {
        EXPECT_EQ(await(store->reminder(QString::fromLatin1(id))), std::nullopt) << id;
        EXPECT_FALSE(await(store->removeReminder(QString::fromLatin1(id), true)).has_value()) << id;
    }
    EXPECT_TRUE(QFile::exists(tmp.path() + QStringLiteral("/outside.ics")));
}

// Follows the default list from an untouched root: reads leave the root missing, the first request
// for a list to write to makes it, and later requests return that same list.
TEST_F(VdirEventStoreTest, DefaultListIsMadeOnlyByAWriteAndNeverReadOnly)
{
    makeStore();
    (void)fetched();
    (void)await(store->calendars(EventEntityType::reminder));
    EXPECT_FALSE(QFileInfo::exists(root)) << "reads create nothing";

    const EventCalendar made = defaultList();
    EXPECT_EQ(made.title, QStringLiteral("提醒事项"));
    EXPECT_TRUE(made.allowsContentModifications);
    EXPECT_EQ(await(store->calendars(EventEntityType::reminder)), QList<EventCalendar>{made});
    saved(EventStore::newReminder(made));
    EXPECT_EQ(defaultList().id, made.id) << "a second write reuses it";
    EXPECT_EQ(QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);

    // A read-only collection reports it, refuses writes and is passed over as the default.
    const QString locked = addCollection(QStringLiteral("0-locked"), "A");
    // Writability is decided by a predicate on the folder path, so the test needs no change of
    // permissions. The path compared is the one addCollection returned, and the store must pass it
    // in the same form.
    store->setWritablePredicate([locked](const QString& folder) { return folder != locked; });
    const std::optional<EventCalendar> readOnly = await(store->calendar(QStringLiteral("0-locked")));
    ASSERT_TRUE(readOnly.has_value());
    EXPECT_FALSE(readOnly->allowsContentModifications);
    // The default stays the list made earlier even though another collection has appeared.
    EXPECT_EQ(defaultList().id, made.id);
    const EventStoreResult<ReminderItem> refused = await(store->saveReminder(EventStore::newReminder(*readOnly), true));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, EventStoreError::Code::readOnly);
    // Only the title file is there, so the refused save left nothing behind, not even a temporary
    // file if filesIn lists it.
    EXPECT_EQ(filesIn(QStringLiteral("0-locked")), QStringList{QStringLiteral("displayname")});
}

// A fresh install offers the calendar a new event would make, under the id it gets, and makes nothing yet.
TEST_F(VdirEventStoreTest, TheCalendarANewEventWouldMakeIsOfferedBeforeItExists)
{
    makeStore();
    // The auto-made reminders list, holding a reminder, offers no events.
    saved(EventStore::newReminder(defaultList()));
    // The one existing collection already holds a reminder and therefore does not count as an
    // event calendar. That is what makes the store propose a new one below.
    ASSERT_TRUE(await(store->calendars(EventEntityType::event)).isEmpty());

    const std::optional<EventCalendar> offered = await(store->proposedCalendarForNewItems(EventEntityType::event));
    ASSERT_TRUE(offered.has_value());
    EXPECT_EQ(offered->title, QStringLiteral("日历"));
    EXPECT_TRUE(offered->allowsContentModifications);
    EXPECT_EQ(QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1) << "offering makes nothing";
    // The proposal is stable: asking twice without creating anything gives the same id, so a
    // caller may remember it.
    EXPECT_EQ(await(store->proposedCalendarForNewItems(EventEntityType::event))->id, offered->id);

    const std::optional<EventCalendar> made = await(store->defaultCalendarForNewItems(EventEntityType::event));
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->id, offered->id) << "the first write makes the calendar that was offered";
    EXPECT_EQ(made->title, offered->title);
    EXPECT_EQ(made->colorComponents, offered->colorComponents);
    // Once the calendar exists, the proposal is that calendar and not yet another new one.
    EXPECT_EQ(await(store->proposedCalendarForNewItems(EventEntityType::event))->id, made->id);
}

// On a machine without the calendars folder, another program's first calendar is still noticed.
TEST_F(VdirEventStoreTest, ARootMadeLaterByAnotherProgramIsWatched)
{
    makeStore();
    QList<const QObject*> notices;
    // The lambda keeps a reference to the local list, so the store must not emit once the test
    // body has returned.
    QObject::connect(store.get(), &EventStore::storeChanged, [&notices](const QObject* changed) { notices.append(changed); });
    writeFile(tmp.path() + QStringLiteral("/unrelated"), "x");
    // Gives the real file watcher time to report before the test's clock moves; advancing first
    // would pass the delay with nothing pending and prove nothing.
    letWatcherCatchUp();
    clock.advance(0.2);
    EXPECT_TRUE(notices.isEmpty()) << "a change beside the missing root is none of the store's";

    addCollection(QStringLiteral("khal-calendar"), "Home");
    // The pending flag shows that the watcher has seen the new root. Only then does advancing the
    // clock by 0.2 let the notice out.
    ASSERT_TRUE(waitUntil([this] { return store->isChangeNoticePending(); }));
    clock.advance(0.2);
    ASSERT_EQ(notices.count(), 1);
    writeFile(root + QStringLiteral("/khal-calendar/x.ics"), readFile(fixturePath(QStringLiteral("eventstore/date-only-due.ics"))));
    ASSERT_TRUE(waitUntil([this] { return store->isChangeNoticePending(); }));
    clock.advance(0.2);
    EXPECT_EQ(notices.count(), 2) << "the new root and its collection are watched from then on";
}

// A collection's kinds follow from its contents: one holding an event is offered for events, and
// an empty one is offered for both.
TEST_F(VdirEventStoreTest, CollectionsOfferTheKindsTheyHoldWithTitleAndColour)
{
    // The title and colour files end in a line break, as an editor would leave them; the break
    // must not reach the title or spoil the colour.
    const QString events = addCollection(QStringLiteral("events"), "Work\n");
    writeFile(events + QStringLiteral("/color"), "#1E88E5CC\n");
    writeFile(events + QStringLiteral("/e.ics"), "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:e\r\n"
                                                 "DTSTART:20260101T100000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    const QString empty = addCollection(QStringLiteral("empty"));
    // A colour that is not in hex form is ignored, which leaves the components empty. With no
    // displayname file either, the title falls back to the folder name.
    writeFile(empty + QStringLiteral("/color"), "blue");
    makeStore();
    const QList<EventCalendar> lists = await(store->calendars(EventEntityType::reminder));
    ASSERT_EQ(lists.size(), 1);
    EXPECT_EQ(lists[0].id, QStringLiteral("empty"));
    EXPECT_EQ(lists[0].title, QStringLiteral("empty"));
    EXPECT_TRUE(lists[0].colorComponents.isEmpty());
    const QList<EventCalendar> calendars = await(store->calendars(EventEntityType::event));
    ASSERT_EQ(calendars.size(), 2);
    EXPECT_EQ(calendars[1].title, QStringLiteral("Work"));
    // Of the eight hex digits the first six give red, green and blue as fractions of 255, so 1E
    // becomes 30/255. The last two, CC, are dropped.
    EXPECT_EQ(calendars[1].colorComponents, (QList<double>{0x1E / 255.0, 0x88 / 255.0, 0xE5 / 255.0}));
    EXPECT_FALSE(calendars[1].allowsReminders);
}

// Held changes live apart from what reads return: commit makes them visible together, and reset
// forgets them without touching the disk.
TEST_F(VdirEventStoreTest, HeldChangesStayInvisibleUntilCommitAndResetDropsThem)
{
    makeStore();
    const EventCalendar list = defaultList();
    ReminderItem first = EventStore::newReminder(list);
    first.title = QStringLiteral("一");
    first = saved(first, false);
    EXPECT_FALSE(first.localId.isEmpty()) << "the id is assigned at once";
    ReminderItem second = EventStore::newReminder(list);
    second.title = QStringLiteral("二");
    second = saved(second, false);
    EXPECT_TRUE(fetched().isEmpty());
    // The id is already known to the caller, yet a lookup by it also finds nothing until the
    // commit.
    EXPECT_EQ(await(store->reminder(first.localId)), std::nullopt);

    ASSERT_TRUE(await(store->commit()).has_value());
    EXPECT_EQ(fetched().size(), 2);

    ReminderItem dropped = EventStore::newReminder(list);
    saved(dropped, false);
    // Both kinds of held change are pending at the reset, a new item and a removal. The empty
    // commit afterwards succeeds and the count stays at two.
    ASSERT_TRUE(await(store->removeReminder(first.localId, false)).has_value());
    store->reset();
    ASSERT_TRUE(await(store->commit()).has_value());
    EXPECT_EQ(fetched().size(), 2);
    EXPECT_EQ(filesIn(list.id).size(), 4) << "two items beside displayname and color";
}

// A commit is all or nothing: files written before the failure are removed, and the held changes
// are discarded and not kept for a retry.
TEST_F(VdirEventStoreTest, ACommitWhoseThirdFileFailsLeavesNoneOfItsFiles)
{
    makeStore();
    const EventCalendar list = defaultList();
    int writes = 0;
    // Counts writes across the whole test and fails the third. Later writes have higher numbers
    // and go through, which the second commit below relies on.
    store->setFileWriter([&writes](const QString& path, const QByteArray& bytes) -> FileResult<> {
        if (++writes == 3)
            return fileFailure(FileError::make(FileError::Code::io, path, QStringLiteral("disk full")));
        return writeFileAtomically(path, bytes);
    });
    for (int i = 0; i < 4; ++i)
        saved(EventStore::newReminder(list), false);
    const EventStoreResult<> failed = await(store->commit());
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().code, EventStoreError::Code::writeFailed);
    // The first two reminders had been written when the third failed. Just the list's own two
    // files remain, so both were taken back.
    EXPECT_EQ(filesIn(list.id), (QStringList{QStringLiteral("color"), QStringLiteral("displayname")}));

    ReminderItem later = EventStore::newReminder(list);
    later.title = QStringLiteral("后来");
    later = saved(later, false);
    ASSERT_TRUE(await(store->commit()).has_value());
    const QList<ReminderItem> all = fetched();
    // A single reminder proves that the second commit carried none of the four held before the
    // failure.
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0].localId, later.localId);
}

// A file that cannot be parsed must cost neither the listing nor the data in it: reads pass over
// it, a write to it is refused, and its bytes stay the same.
TEST_F(VdirEventStoreTest, MalformedFileIsSkippedLoggedOnceAndLeftAlone)
{
    addCollection(QStringLiteral("list"));
    const QString path = root + QStringLiteral("/list/broken.ics");
    const QByteArray original = readFile(fixturePath(QStringLiteral("eventstore/malformed.ics")));
    writeFile(path, original);
    // The message handler is a plain function pointer, so its lambda cannot capture and the list
    // has to be static. It is cleared because a static would keep entries if the test ran again in
    // the same process.
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& message) {
        if (QByteArray(context.category) == "event-store")
            logged.append(message);
    });
    makeStore();
    EXPECT_TRUE(fetched().isEmpty());
    // The second read must not log again; that would show up in the count of two below.
    EXPECT_TRUE(fetched().isEmpty());
    EXPECT_EQ(await(store->reminder(QStringLiteral("list/broken.ics"))), std::nullopt);
    // Built by hand, because the store returns no item for this file. It aims a save straight at
    // the broken file.
    ReminderItem edit;
    edit.localId = QStringLiteral("list/broken.ics");
    edit.calendarId = QStringLiteral("list");
    edit.title = QStringLiteral("覆盖");
    EXPECT_FALSE(await(store->saveReminder(edit, true)).has_value());
    // Put back before the assertions that can end the test early; otherwise the handler would stay
    // installed for later tests.
    qInstallMessageHandler(previous);

    EXPECT_EQ(readFile(path), original);
    ASSERT_EQ(logged.size(), 2) << "once when read, once for the refused write";
    EXPECT_THAT(logged[0].toStdString(), HasSubstr("broken.ics"));
    // Log lines may name the file but must not quote its contents, so a user's text does not end
    // up in the log.
    for (const QString& line : logged)
        EXPECT_THAT(line.toStdString(), Not(HasSubstr("private words")));
}

// Changes that arrive within the 0.2 second delay share one notice, whether they come from the
// store's own write, the watcher's report of that write, or another program.
TEST_F(VdirEventStoreTest, OwnWritesAndOutsideChangesGiveOneNoticePerBurst)
{
    makeStore();
    const EventCalendar list = defaultList();
    QList<const QObject*> notices;
    QObject::connect(store.get(), &EventStore::storeChanged, [&notices](const QObject* changed) { notices.append(changed); });

    const ReminderItem written = saved(EventStore::newReminder(list));
    // Lets the watcher report the store's own write now, so that it falls into the same burst and
    // not into a second one.
    letWatcherCatchUp();
    // 0.19 is just short of the delay and the next 0.01 completes it, which pins down the moment
    // of the notice from both sides.
    clock.advance(0.19);
    EXPECT_EQ(notices.count(), 0);
    clock.advance(0.01);
    ASSERT_EQ(notices.count(), 1) << "the write and its watcher echo are one burst";
    EXPECT_EQ(notices[0], store.get());
    // Runs whatever is still queued and moves well past the delay, to show that no second notice
    // trails the first.
    letQueuedEventsRun();
    clock.advance(1);
    EXPECT_EQ(notices.count(), 1);

    ASSERT_TRUE(await(store->removeReminder(written.localId, true)).has_value());
    letWatcherCatchUp();
    clock.advance(0.2);
    EXPECT_EQ(notices.count(), 2);

    // Another tool adds an item, then a whole collection.
    ASSERT_TRUE(writeFileAtomically(root + u'/' + list.id + QStringLiteral("/other.ics"),
                                    readFile(fixturePath(QStringLiteral("eventstore/date-only-due.ics")))));
    // This change comes from outside the store, so the test waits for the watcher to register it
    // before moving the clock.
    ASSERT_TRUE(waitUntil([this] { return store->isChangeNoticePending(); }));
    clock.advance(0.2);
    EXPECT_EQ(notices.count(), 3);
    addCollection(QStringLiteral("new-list"));
    ASSERT_TRUE(waitUntil([this] { return store->isChangeNoticePending(); }));
    clock.advance(0.2);
    EXPECT_EQ(notices.count(), 4);
    writeFile(root + QStringLiteral("/new-list/x.ics"), readFile(fixturePath(QStringLiteral("eventstore/date-only-due.ics"))));
    ASSERT_TRUE(waitUntil([this] { return store->isChangeNoticePending(); }));
    clock.advance(0.2);
    EXPECT_EQ(notices.count(), 5) << "a new collection is watched too";
}

// Plain files need no permission prompt, so the status is full access from the start and requests
// succeed for both kinds. Asking must not create the root either.
TEST_F(VdirEventStoreTest, FilesGrantFullAccessWithoutAsking)
{
    makeStore();
    for (EventEntityType type : {EventEntityType::reminder, EventEntityType::event}) {
        EXPECT_EQ(store->authorizationStatus(type), EventAuthorizationStatus::fullAccess);
        EXPECT_EQ(await(store->requestFullAccess(type)), EventStoreResult<bool>(true));
    }
    EXPECT_EQ(await(store->requestWriteOnlyAccessToEvents()), EventStoreResult<bool>(true));
    EXPECT_FALSE(QFileInfo::exists(root));
}

} // namespace
} // namespace pinwharf::test
