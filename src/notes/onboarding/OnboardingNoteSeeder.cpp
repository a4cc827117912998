/*
 * Decides through a chain of checks whether a store gets the tutorial notes: the seed flag, then a
 * tutorial note already present, then content of the user's. The first one that holds ends the
 * run. Otherwise the list is rebuilt in two passes, first without the blank notes, then with the
 * tutorial notes added and sorted, and after that come the selection, the flag and the save.
 */
#include "notes/onboarding/OnboardingNoteSeeder.h"

#include "notes/onboarding/OnboardingNotes.h"
#include "platform/AppGroup.h"
#include "platform/Characters.h"
#include "platform/UserDefaults.h"
#include "storage/NoteOrder.h"
#include "storage/NoteStore.h"

namespace pinwharf {

namespace {

const QString kBlankNoteTitle = QStringLiteral("新随手记");

UserDefaults& appGroupOrStandardDefaults()
{
    if (UserDefaults* group = sharedGroupDefaults())
        return *group;
    return UserDefaults::standard();
}

bool hasUserContent(NoteStore& store, const NoteRecord& note)
{
    if (!note.attachments.isEmpty() || !store.plainText(note).trimmed().isEmpty())
        return true;
    // Trimmed here, so " 新随手记 " is no user content and seeding goes on, while the comparison as
    // stored further down keeps that note in the list.
    const QString title = note.title.trimmed();
    return !title.isEmpty() && !canonicallyEqual(title, kBlankNoteTitle);
}

} // namespace

OnboardingNoteSeeder::OnboardingNoteSeeder(std::function<UserDefaults&()> flagDefaults)
    : m_flagDefaults(flagDefaults ? std::move(flagDefaults) : std::function<UserDefaults&()>(&appGroupOrStandardDefaults))
{
}

void OnboardingNoteSeeder::seedOnboardingNotes(NoteStore& store)
{
    UserDefaults& defaults = m_flagDefaults();
    const QString flagKey = QString::fromLatin1(kOnboardingSeedFlagKey);
    // A flag that was not stored reads as false and lets the checks go on.
    if (defaults.boolValue(flagKey).value_or(false))
        return;

    const auto markSeeded = [&] { defaults.setValue(flagKey, true); };
    for (const NoteRecord& note : store.notes()) {
        if (note.isTutorialDemo) {
            markSeeded();
            return;
        }
    }
    for (const NoteRecord& note : store.notes()) {
        if (note.isTutorialDemo || note.lastContentEditor.kind != NoteContentEditorKind::user)
            continue;
        if (hasUserContent(store, note)) {
            markSeeded();
            return;
        }
    }

    // An untouched blank note would only sit between the tutorial notes. The title is compared as stored:
    // " 新随手记 " was typed by someone and stays.
    QList<NoteRecord> kept;
    // The last editor plays no part here: a blank note an agent edited last is dropped too.
    for (const NoteRecord& note : store.notes()) {
        const bool blank = canonicallyEqual(note.title, kBlankNoteTitle) && note.attachments.isEmpty()
            && store.plainText(note).trimmed().isEmpty();
        if (!blank)
            kept.push_back(note);
    }
    store.setNotes(kept);
    store.reindexNotes();

    const QList<NoteRecord> tutorial = makeInteractiveOnboardingNotes(store.clock().now());
    QList<NoteRecord> notes = tutorial + store.notes();
    store.setNotes(notes);
    store.reindexNotes();
    sortIntoNoteOrder(notes);
    store.setNotes(std::move(notes));
    store.reindexNotes();

    // The tutorial list is still in table order, so this picks its first entry wherever sorting
    // has put it.
    store.setSelectedNoteID(tutorial.isEmpty() ? std::nullopt : std::optional<QUuid>(tutorial.first().id));
    markSeeded();
    store.scheduleSave();
}

} // namespace pinwharf
