#pragma once

#include "collections/DailyTopicCollection.h"
#include "platform/Clock.h"

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

class QGraphicsOpacityEffect;

namespace pinwharf {

class AnimatedValue;

class CollectionHandoffStore;
class NoteStore;
class Pasteboard;
class StatusToastCenter;

/// One collection under "接着做": a folder-shaped card with the title, the number of notes, what to do next,
/// and two actions: open the collection's latest note, copy its prompt for an outside agent.
class TodayCollectionCard : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        /// Defaults: the shared note store, toasts, clipboard and handoffs.
        NoteStore* noteStore = nullptr;
        StatusToastCenter* toasts = nullptr;
        Pasteboard* pasteboard = nullptr;
        const CollectionHandoffStore* handoffs = nullptr;
        /// Default: the shared clock (the hover moves on it).
        Clock* clock = nullptr;
    };

    static constexpr double kRestingActionOpacity = 0.75;

    TodayCollectionCard(DailyTopicCollection collection, QColor tint, Environment environment,
                        QWidget* parent = nullptr);

    /// The notes of `collection` among `notes`: those it inferred and those put in it by hand (not those only
    /// in `noteIDs`), newest update first, equal dates the greater id first.
    [[nodiscard]] static QList<NoteRecord> collectionNotes(const DailyTopicCollection& collection,
                                                          const QList<NoteRecord>& notes);
    /// "下一步 · …" from the latest handoff, else the preview (an empty one gives nothing), else the latest
    /// note's title; empty when there is none of these.
    [[nodiscard]] static QString detailLine(const DailyTopicCollection& collection, const QList<NoteRecord>& members,
                                            const CollectionHandoffStore& handoffs);

    [[nodiscard]] const DailyTopicCollection& collection() const { return m_collection; }
    [[nodiscard]] const QList<NoteRecord>& notes() const { return m_notes; }
    [[nodiscard]] const QString& shownDetailLine() const { return m_detail; }
    [[nodiscard]] bool showsOpenButton() const { return m_open != nullptr; }
    [[nodiscard]] double actionOpacity() const;

    /// "打开随手记": asks the notes page to open the latest note, coming from today.
    void openLatestNote();
    /// "复制给 Agent": the collection's prompt replaces the clipboard, then a toast.
    void copyAgentPrompt();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    DailyTopicCollection m_collection;
    QColor m_tint;
    Environment m_env;
    QList<NoteRecord> m_notes;
    QString m_detail;
    QWidget* m_open = nullptr;
    QGraphicsOpacityEffect* m_actionsOpacity = nullptr;
    AnimatedValue* m_hover = nullptr;
};

} // namespace pinwharf
