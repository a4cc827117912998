/*
 * Builds the notes, the store and the table model that the merge table's tests share. A test opens
 * a store with openNotes() and then calls makeTable(), which lends the model the fixture's store,
 * clock, toasts and random generator. The model must therefore be dropped before any of these is
 * replaced.
 */
#pragma once

#include "notes_page/NotesPageFixture.h"
#include "ui/design/DesignSystem.h"
#include "ui/mergegame/MergeGameModel.h"

#include <QtCore/QRandomGenerator>

#include <algorithm>

namespace pinwharf::test {

/// A merge table over a real store in a private data folder, on the manual clock, with a seeded shuffle.
class MergeGameFixture : public NotesPageFixture {
protected:
    ~MergeGameFixture() override
    {
        table.reset();
        // The switch is set without an object and so outlasts the test; left on, it would change
        // the timing of later ones.
        DesignEnvironment::setReduceMotion(false);
    }

    /// A note by the user with `images` image attachments.
    static NoteRecord userNote(int n, QStringList tags = {}, int images = 0)
    {
        NoteRecord record = note(QStringLiteral("便签 %1").arg(n), QStringLiteral("正文 %1").arg(n), 1000 + n, std::move(tags));
        // Ids follow from n, so a test can name a note as numberedID(n) without keeping the
        // record.
        record.id = numberedID(n);
        for (int i = 0; i < images; ++i) {
            NoteAttachment a;
            a.filename = QStringLiteral("p%1.png").arg(i);
            a.contentType = QStringLiteral("image/png");
            a.data = QByteArray("not really a picture");
            record.attachments.append(a);
        }
        return record;
    }

    static QList<NoteRecord> userNotes(int count, int from = 1, QStringList tags = {})
    {
        QList<NoteRecord> out;
        for (int n = from; n < from + count; ++n)
            out.append(userNote(n, tags));
        return out;
    }

    /// Opens the store over `notes` with the review snapshot built.
    void openNotes(const QList<NoteRecord>& notes)
    {
        openStore(notes);
        // The table takes its candidates from this snapshot, so it has to be rebuilt after the
        // store opens and before a table is made.
        rebuildSnapshot();
    }

    MergeGameModel& makeTable(std::optional<qint64> practice = std::nullopt, bool reduceMotion = false,
                              quint32 seed = 7)
    {
        // Reseeding for each table makes its shuffle independent of what earlier tables drew.
        random = QRandomGenerator(seed);
        MergeGameModel::Environment env;
        env.store = store.get();
        env.clock = &clock;
        env.toasts = &toasts;
        env.random = &random;
        env.reduceMotion = reduceMotion;
        table = std::make_unique<MergeGameModel>(std::move(env), practice);
        return *table;
    }

    [[nodiscard]] QList<QUuid> tableIDs() const
    {
        QList<QUuid> out;
        // Empty slots are skipped, so a size of nine means a full board, but an index here need
        // not be a slot number.
        for (const std::optional<QUuid>& id : table->boardIDs)
            if (id)
                out.append(*id);
        return out;
    }

    [[nodiscard]] static QList<QUuid> ids(const QList<NoteRecord>& notes)
    {
        QList<QUuid> out;
        for (const NoteRecord& n : notes)
            out.append(n.id);
        return out;
    }

    [[nodiscard]] static QSet<QUuid> idSet(const QList<QUuid>& list) { return QSet<QUuid>(list.begin(), list.end()); }

    // Declared before the table so that it is destroyed after it.
    QRandomGenerator random{7};
    std::unique_ptr<MergeGameModel> table;
};

} // namespace pinwharf::test
