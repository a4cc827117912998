#pragma once

#include "platform/Clock.h"
#include "ui/motion/Motion.h"
#include "ui/today/TodayDayContent.h"
#include "ui/today/TodayTexts.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>

class QVBoxLayout;

namespace pinwharf {

class AnimatedValue;
class KeyboardButtonBehavior;
class NoteStore;
class TodayAudioPlayer;
class TodayText;

/// The round node of a timeline row: the symbol on the window background with a hairline, or on an accent
/// wash for a focus session.
class TodayTimelineNode : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 22;
    TodayTimelineNode(const QString& systemImage, bool isFocus, QWidget* parent = nullptr);
    [[nodiscard]] const QString& systemImage() const { return m_systemImage; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_systemImage;
    bool m_isFocus;
};

/// A note of the day: time, node, kind label, title, preview, pictures, voice pill and footer. A click, or
/// Return or Space when Tab has reached it, opens it.
class TodayNoteRow : public QWidget {
    Q_OBJECT
public:
    struct Content {
        NoteRecord note;
        QString preview;
        std::optional<TodayCollectionTag> collection;
        std::optional<TodayHint> hint;
    };
    TodayNoteRow(Content content, TodayAudioPlayer& player, Clock& clock, std::function<void()> onOpen,
                 QWidget* parent = nullptr);

    [[nodiscard]] const Content& content() const { return m_content; }
    [[nodiscard]] bool isHovering() const { return m_hovering; }
    /// The hover background's share: 0 … 1, animated.
    [[nodiscard]] double hoverAmount() const;
    /// Runs the row's action, as a click or the accessibility action does.
    void open();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setHovering(bool hovering);

    Content m_content;
    std::function<void()> m_onOpen;
    KeyboardButtonBehavior* m_keyboard = nullptr;
    bool m_hovering = false;
    AnimatedValue* m_hover;
};

/// A focus session of the day: its time, a timer node and a capsule with the title, the time spent (counting
/// each second while it runs) and the interval.
class TodayFocusRow : public QWidget {
    Q_OBJECT
public:
    TodayFocusRow(const ReminderTimerSession& session, bool isActive, Clock& clock, QWidget* parent = nullptr);

    [[nodiscard]] QString elapsedText() const;
    [[nodiscard]] QString intervalText() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void tick();

    ReminderTimerSession m_session;
    bool m_isActive;
    Clock& m_clock;
    TodayText* m_elapsed = nullptr;
    TimerHandle m_tick;
};

/// One day's timeline: a row per item and, for two items or more, the line through the nodes.
class TodayTimeline : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        const NoteStore* noteStore = nullptr;
        Clock* clock = nullptr;
        TodayAudioPlayer* player = nullptr;
        std::function<void(const QUuid&)> onOpen;
    };
    static constexpr qreal kLineEndInset = 22;
    /// The time column: 42 wide, wider where the app language's clock texts need more (12-hour English).
    [[nodiscard]] static int timeColumnWidth();
    /// Where the line runs (72.5 with the 42-wide column): through the middle of the nodes.
    [[nodiscard]] static qreal lineInset();
    /// Where the rows' content starts (96 with the 42-wide column); the day headings line up with it.
    [[nodiscard]] static int contentIndent();

    TodayTimeline(const QList<TodayTimelineItem>& items, const QHash<QUuid, TodayCollectionTag>& tags,
                  Environment environment, QWidget* parent = nullptr);

    /// Replaces the rows; with `motion`, new ones come in and removed ones leave.
    void setItems(const QList<TodayTimelineItem>& items, const QHash<QUuid, TodayCollectionTag>& tags,
                  const Motion& motion);
    [[nodiscard]] const QStringList& itemIDs() const { return m_itemIDs; }
    /// Removed rows still on their way out.
    [[nodiscard]] QList<QWidget*> leavingRows() const;
    [[nodiscard]] bool drawsLine() const { return m_itemIDs.size() >= 2; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Environment m_env;
    QVBoxLayout* m_stack = nullptr;
    QStringList m_itemIDs;
};

} // namespace pinwharf
