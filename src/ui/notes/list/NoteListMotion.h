#pragma once

#include "platform/Clock.h"
#include "ui/motion/Motion.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QUuid>
#include <QtGui/QPixmap>

#include <utility>

class QListView;
class QPainter;

namespace pinwharf {

class AnimatedValue;
class NoteListModel;

/// The notes list's motion, kept by note id so it survives the list model's resets: how far each row is
/// still drawn from its new place after a pin, an insertion or a removal moved it, how far a new row has
/// faded in, and how far the selection marks have come in. Only changes the user makes animate; the list as
/// first loaded stands still.
class NoteListMotion : public QObject {
    Q_OBJECT
public:
    NoteListMotion(Clock& clock, bool selecting, QObject* parent = nullptr);
    ~NoteListMotion() override;

    /// Remembers where the visible rows stand, before a change that moves them; with `images`, also how they
    /// look, so that a row the change removes can fade where it stood.
    void captureRows(const QListView& list, const NoteListModel& rows, bool images = false);
    /// After that change: each remembered row still listed starts where it stood and moves to its new
    /// place with `motion`; a remembered row no longer listed fades out with it, and a visible row that was
    /// not listed before fades in with it.
    void moveRows(const QListView& list, const NoteListModel& rows, const Motion& motion);
    /// How visible the removed row of `id` still is: 0 once gone.
    [[nodiscard]] qreal leavingOpacity(const QUuid& id) const;
    /// Draws the removed rows still fading, over the list's viewport.
    void paintLeaving(QPainter& painter) const;
    /// How visible the listed row of `id` is: below 1 while it fades in.
    [[nodiscard]] qreal rowOpacity(const QUuid& id) const;
    /// How far (in pixels, down positive) the row of `id` is drawn from its place now.
    [[nodiscard]] qreal rowOffset(const QUuid& id) const;
    [[nodiscard]] bool hasCapturedRows() const { return !m_captured.isEmpty(); }

    /// Brings the selection marks in (1) or out (0) with `motion`.
    void setSelecting(bool selecting, const Motion& motion);
    /// 0 without marks, 1 with them in place.
    [[nodiscard]] qreal selectionProgress() const;

Q_SIGNALS:
    /// At every frame of any of them.
    void changed();

private:
    void startLeaving(const QUuid& id, const QPixmap& image, QPoint topLeft, const Motion& motion);
    void startEntering(const QUuid& id, const Motion& motion);

    Clock& m_clock;
    AnimatedValue* m_selection = nullptr;
    QHash<QUuid, AnimatedValue*> m_offsets;
    QHash<QUuid, int> m_captured;
    /// Every row listed at the capture, shown or not.
    QSet<QUuid> m_capturedListed;
    /// How each remembered row looked, and its left edge.
    QHash<QUuid, std::pair<QPixmap, int>> m_capturedImages;
    struct Leaving {
        QPixmap image;
        QPoint topLeft;
        AnimatedValue* opacity = nullptr;
    };
    QHash<QUuid, Leaving> m_leaving;
    QHash<QUuid, AnimatedValue*> m_entering;
};

} // namespace pinwharf
