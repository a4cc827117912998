#pragma once

#include "relationships/NoteRelationship.h"
#include "relationships/NoteRelationshipGenerationStatus.h"
#include "ui/design/PressScaleButton.h"
#include "ui/starmap/ConnectionsGraphModel.h"

#include <QtCore/QRectF>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QPushButton;
class QProgressBar;
class QVBoxLayout;

namespace pinwharf {

// ---- Texts and placement rules ---------------------------------------------------------------------------

/// The reason card's headline: the trimmed judgment unless it is empty or equals the (untrimmed) topic, else
/// "你在围绕“topic”持续思考。".
[[nodiscard]] QString displayedJudgment(const NoteRelationship& relationship);
/// The trimmed explanation, else "这两条随手记围绕“topic”形成了联系。".
[[nodiscard]] QString displayedExplanation(const NoteRelationship& relationship);
/// strength × 100 rounded half away from zero, unclamped; 0 for a non-finite strength.
[[nodiscard]] qint64 strengthPercent(double strength);
/// "关联强度 73%".
[[nodiscard]] QString strengthText(double strength);

/// The journey panel's status line, button title and symbol, and whether the button is enabled.
struct JourneyPanelContent {
    QString status;
    QString buttonTitle;
    QString buttonSymbol;
    bool buttonEnabled = true;
    friend bool operator==(const JourneyPanelContent&, const JourneyPanelContent&) = default;
};
[[nodiscard]] JourneyPanelContent journeyPanelContent(const ConnectionsGraphState& state, bool hasVisitedEveryStar);

/// What the generation status overlay shows: a progress bar with its texts, or an empty state.
struct GenerationStatusContent {
    bool showsProgress = false;
    int progressValue = 0;
    int progressTotal = 1;
    /// Progress: the count line; empty state: the title.
    QString headline;
    /// Progress: the reassurance; empty state: the description.
    QString detail;
    QString symbol;
    friend bool operator==(const GenerationStatusContent&, const GenerationStatusContent&) = default;
};
[[nodiscard]] GenerationStatusContent generationStatusContent(const NoteRelationshipGenerationStatus& status);

/// Where the note preview's centre goes: above the star when it fits, else below, else away from the nearer
/// edge and clamped; horizontally under the star within 14-point margins.
[[nodiscard]] QPointF previewPosition(const QRectF& anchor, QSizeF viewport, QSizeF measured);
/// Where the connector from the star meets the preview: its near edge, at least 18 points from the corners.
[[nodiscard]] QPointF connectorEndpoint(const QRectF& anchor, QPointF position, QSizeF measured);

// ---- Widgets -------------------------------------------------------------------------------------------------

/// A label that shows plain text broken into at most `maxLines` lines of its width, the last one elided.
class ClampedLabel : public QLabel {
    Q_OBJECT
public:
    ClampedLabel(int maxLines, QWidget* parent = nullptr);
    void setFullText(const QString& text);
    [[nodiscard]] const QString& fullText() const { return m_text; }
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout(int width);
    int m_maxLines;
    QString m_text;
};

/// The round 44-point button of the top bar: a symbol on a card-coloured circle.
class StarMapIconButton : public PressScaleButton {
    Q_OBJECT
public:
    StarMapIconButton(const QString& symbol, int symbolSize, int side, const QColor& circle, QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintLabel(QPainter& painter, const QRectF& rect) override;

private:
    QString m_symbol;
    int m_symbolSize;
    int m_side;
    QColor m_circle;
};

/// The rounded surface of the map's cards and preview.
class StarMapCardFrame : public QWidget {
    Q_OBJECT
public:
    struct Look {
        QColor border;
        double borderWidth = 0.8;
        bool opaque = false;
        /// Cast beneath the card by whoever presents it (it falls outside the card's frame).
        QColor shadowColor;
        double shadowRadius = 0;
        QPointF shadowOffset;
    };
    StarMapCardFrame(Look look, QWidget* parent = nullptr);
    void setOpaque(bool opaque);
    [[nodiscard]] bool isOpaque() const { return m_look.opaque; }
    /// The card's shadow for the frame `rect`, and how far it reaches beyond it.
    void paintShadow(QPainter& painter, const QRectF& rect) const;
    [[nodiscard]] double shadowMargin() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look m_look;
};

/// Why two notes are linked: judgment, explanation, topic, strength; with a close button.
class RelationshipReasonCard : public StarMapCardFrame {
    Q_OBJECT
public:
    RelationshipReasonCard(const NoteEdgeSegment& edge, std::function<void()> onClose, QWidget* parent = nullptr);
    [[nodiscard]] QString judgmentText() const;
    [[nodiscard]] QString explanationText() const;
    [[nodiscard]] QString strengthLabelText() const;
    [[nodiscard]] int barValue() const;
};

/// A note's title, date and excerpt with up to two actions: the note preview (`secondaryTitle` optional) and
/// the arrival card (its header "已抵达", no secondary action).
struct NoteCardContent {
    QString title;
    Date date;
    QString detail;
    std::optional<QString> secondaryTitle;
    QString secondarySymbol;
    std::function<void()> onSecondary;
    std::optional<QString> openTitle;
    std::function<void()> onOpen;
};
class GraphNotePreviewPopover : public StarMapCardFrame {
    Q_OBJECT
public:
    GraphNotePreviewPopover(const NoteCardContent& content, bool opaque, QWidget* parent = nullptr);
};
class GraphJourneyArrivalCard : public StarMapCardFrame {
    Q_OBJECT
public:
    GraphJourneyArrivalCard(const NoteCardContent& content, QWidget* parent = nullptr);
};
class GraphJourneyCompletionCard : public StarMapCardFrame {
    Q_OBJECT
public:
    GraphJourneyCompletionCard(std::function<void()> onDismiss, QWidget* parent = nullptr);
};

/// The journey's badge, title, status line, close button and wide button, following the model.
class JourneyPanel : public QWidget {
    Q_OBJECT
public:
    JourneyPanel(ConnectionsGraphModel& model, QWidget* parent = nullptr);
    void refresh();
    [[nodiscard]] QString statusText() const;
    [[nodiscard]] QPushButton* wideButton() const { return m_button; }
    [[nodiscard]] QAbstractButton* closeButton() const { return m_close; }

private:
    ConnectionsGraphModel& m_model;
    QLabel* m_status;
    QPushButton* m_button;
    QAbstractButton* m_close;
};

/// The relationship store's generation status while the map has nothing to draw.
class GenerationStatusOverlay : public QWidget {
    Q_OBJECT
public:
    explicit GenerationStatusOverlay(QWidget* parent = nullptr);
    void setStatus(const NoteRelationshipGenerationStatus& status);
    [[nodiscard]] const GenerationStatusContent& content() const { return m_content; }
    [[nodiscard]] QProgressBar* progressBar() const { return m_bar; }

private:
    GenerationStatusContent m_content;
    QLabel* m_symbol;
    QProgressBar* m_bar;
    QLabel* m_headline;
    QLabel* m_detail;
};

} // namespace pinwharf
