/*
 * Opens a note store with the real tutorial seeder plugged in, after the constructor has fixed the
 * app language so that the seeded texts are predictable. A test first prepares the notes file, the
 * seed flag or another language, then calls openSeeded, which returns once the disk load has
 * ended. The flag helpers read and write the same defaults, so a test can set or check what the
 * seeding remembers between stores.
 */
#pragma once

#include "storage/NoteStoreFixture.h"

#include "notes/onboarding/OnboardingNoteSeeder.h"
#include "notes/onboarding/OnboardingNotes.h"
#include "platform/AppGroup.h"
#include "platform/UserDefaults.h"
#include "storage/RichTextSupport.h"

namespace pinwharf::test {

/// A store over a private data folder whose loads run the real tutorial seeding, in Simplified Chinese.
class OnboardingFixture : public NoteStoreFixture {
protected:
    OnboardingFixture() { setLanguage(QStringLiteral("zh-Hans")); }

    static void setLanguage(const QString& raw)
    {
        UserDefaults::standard().setValue(QStringLiteral("Pinwharf.appLanguage"), raw);
    }

    // The reference stays good only until store is reset or the next call replaces it.
    NoteStore& openSeeded()
    {
        NoteStore::Environment env;
        env.clock = &clock;
        env.dataFolder = dataFolder();
        env.notesFileWriter = writes.writer();
        env.neighbours.cloudSync = cloud;
        env.neighbours.contextExport = contextExport;
        env.neighbours.agentWriteInbox = agentInbox;
        env.neighbours.trashMaintenance = trash;
        env.neighbours.tutorialSeeder = std::make_shared<OnboardingNoteSeeder>();
        store = std::make_unique<NoteStore>(std::move(env));
        // Both conditions are needed: a completed load alone would not rule out that another one
        // is still running.
        EXPECT_TRUE(waitUntil([&] { return store->isDiskLoadCompleted() && !store->isDiskLoadRunning(); }));
        return *store;
    }

    static UserDefaults& flagDefaults()
    {
        // Null when there is no app-group container; the flag then lives in the standard defaults.
        UserDefaults* group = sharedGroupDefaults();
        return group ? *group : UserDefaults::standard();
    }
    static std::optional<bool> seedFlag()
    {
        return flagDefaults().boolValue(QString::fromLatin1(kOnboardingSeedFlagKey));
    }
    static void setSeedFlag(bool value) { flagDefaults().setValue(QString::fromLatin1(kOnboardingSeedFlagKey), value); }

    static NoteRecord noteWithBody(const QString& title, const QString& body, double updatedAt)
    {
        NoteRecord note = makeNote(title, updatedAt);
        note.richTextData = richTextData(AttributedText(body));
        return note;
    }

    static QList<QUuid> idsOf(const QList<NoteRecord>& notes)
    {
        QList<QUuid> ids;
        for (const NoteRecord& note : notes)
            ids.push_back(note.id);
        return ids;
    }
};

/// The fixed ids of the nine tutorial notes, in order.
inline QList<QUuid> tutorialIDs()
{
    QList<QUuid> ids;
    // The number k * 10, padded to two digits, fills both places: k = 3 gives
    // D0A00030-0000-4000-8000-000000000030.
    for (int k = 0; k < 9; ++k)
        ids.push_back(QUuid::fromString(QStringLiteral("D0A000%1-0000-4000-8000-0000000000%1").arg(k * 10, 2, 10, QLatin1Char('0'))));
    return ids;
}

} // namespace pinwharf::test
