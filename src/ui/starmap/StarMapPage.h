#pragma once

#include "model/NoteRecord.h"
#include "platform/Clock.h"
#include "ui/starmap/ConnectionsGraphView.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>

class QLabel;
class QStackedLayout;

namespace pinwharf {

class ConnectionsGraphView;
class NoteRelationshipStore;
class NoteStore;

/// The notes that count toward unlocking the star map: every note with content that was not made by a merge,
/// and every note merged into another one, each id once. A note has content when its trimmed title is not empty
/// or, failing that, its trimmed plain text (`plainText`) is not.
[[nodiscard]] qsizetype starMapNoteCount(const QList<NoteRecord>& notes,
                                         const std::function<QString(const NoteRecord&)>& plainText);

/// The "星图" page: the star map once 30 notes count, before that a dark placeholder that says how many are
/// missing. Crossing the threshold either way builds the page's content afresh.
class StarMapPage : public QWidget {
    Q_OBJECT
public:
    static constexpr qsizetype unlockThreshold = 30;

    /// Default: the shared stores and clock.
    StarMapPage(NoteStore& notes, NoteRelationshipStore& relationships, Clock& clock, QWidget* parent = nullptr);

    [[nodiscard]] qsizetype noteCount() const { return m_count; }
    /// Null while locked.
    [[nodiscard]] ConnectionsGraphView* graphView() const { return m_view; }
    [[nodiscard]] QWidget* placeholder() const { return m_placeholder; }
    /// The placeholder's two lines.
    [[nodiscard]] QString placeholderText() const;
    /// The open action handed to the map: origin `notes`, then the id.
    void openNoteFromStarMap(const QUuid& noteID);

private:
    void refresh();

    NoteStore& m_notes;
    NoteRelationshipStore& m_relationships;
    Clock& m_clock;
    QStackedLayout* m_stack;
    QWidget* m_placeholder;
    QLabel* m_missingLine;
    QLabel* m_unlockLine;
    QPointer<ConnectionsGraphView> m_view;
    qsizetype m_count = -1;
};

} // namespace pinwharf
