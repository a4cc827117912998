/*
 * Shows the star map between a top bar and a bottom panel and keeps its floating cards in step
 * with the model. Clicks go to the model, which signals stateChanged; refresh then reads model and
 * store again, picks the map or the status page, and lets refreshOverlays build or discard cards
 * by comparing keys with those of the last pass. placeOverlays gives the cards their geometry, and
 * also runs alone when the camera moves or the map area resizes. New cards are built, then placed,
 * then animated in, and that order matters because transitions start from the resting place.
 */
#include "ui/starmap/ConnectionsGraphView.h"

#include "platform/AppLanguage.h"
#include "relationships/store/NoteRelationshipStore.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/PresenceMotion.h"
#include "ui/starmap/ConnectionsGraphModel.h"
#include "ui/starmap/StarMapCanvas.h"
#include "ui/starmap/StarMapCards.h"
#include "ui/starmap/StarStyles.h"

#include <QtGui/QLinearGradient>
#include <QtCore/QCoreApplication>
#include <QtCore/QScopedValueRollback>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QVBoxLayout>

namespace pinwharf {

namespace {

// Dynamic property that marks an overlay for wheel forwarding. passWheelToCanvas sets it and
// eventFilter tests it, since the same filter also watches the map area, which carries no mark.
constexpr const char* kPassesWheel = "starMapPassesWheel";

/// A full-size layer that runs `onTap` when clicked, optionally dimming what lies under it.
class StarMapTapCatcher : public QWidget {
public:
    StarMapTapCatcher(double dim, std::function<void()> onTap, QWidget* parent)
        : QWidget(parent), m_dim(dim), m_onTap(std::move(onTap))
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // With a dim of 0 nothing is painted, yet the widget still covers its area and takes the
        // clicks.
        if (m_dim <= 0)
            return;
        QPainter p(this);
        p.fillRect(rect(), withOpacity(Qt::black, m_dim));
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        // Accepting the press stops Qt from handing it on to the map area underneath.
        event->accept();
        // The callback may discard this very widget, so nothing here touches a member after it
        // returns.
        if (m_onTap)
            m_onTap();
    }

private:
    double m_dim;
    std::function<void()> m_onTap;
};

/// A bar on the night colour.
class StarMapNightBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), AppColor::starMapNight());
    }
};

QLabel* starMapLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Plain text keeps QLabel from guessing that a string with angle brackets is rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    return label;
}

/// A filled circle of `side` points.
QLabel* legendDot(int side, const QColor& color, QWidget* parent)
{
    auto* dot = new QLabel(parent);
    const double dpr = parent->devicePixelRatioF();
    // The pixmap is sized in device pixels and then told its ratio, so the drawing below stays in
    // logical units. A side of 12 at ratio 2 gives 24 by 24 pixels, still drawn as a 12 point
    // circle.
    QPixmap pm(QSize(side, side) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QRectF(0, 0, side, side));
    // Painting has to end before the label takes its copy of the pixmap.
    p.end();
    dot->setPixmap(pm);
    dot->setFixedSize(side, side);
    return dot;
}

/// Removes an overlay that may be running the very click that removes it, with its transition when it has one.
template <typename T>
void discardOverlay(QPointer<T>& overlay, const Motion& motion = Motion::none(),
                    const PresenceTransition& transition = {})
{
    if (!overlay)
        return;
    // An overlay with a PresenceMotion leaves through its transition. One without is hidden at
    // once and deleted from the event loop, so a click handler still running on it can return
    // first.
    if (PresenceMotion* presence = PresenceMotion::of(overlay)) {
        presence->dismiss(motion, transition);
    } else {
        overlay->hide();
        overlay->deleteLater();
    }
    // Clearing the caller's pointer right away lets a replacement be built in the same pass while
    // the old card is still on its way out.
    overlay = nullptr;
}

/// Brings a card in and out, casting its shadow.
void presentCard(StarMapCardFrame* card, Clock& clock)
{
    // Not kept in a variable: later code finds it again with PresenceMotion::of(card). The card
    // comes in when refreshOverlays calls setShown, after it has been placed.
    auto* presence = new PresenceMotion(card, clock);
    presence->setUnderlay(card->shadowMargin(), [card](QPainter& p, const QRectF& r) { card->paintShadow(p, r); });
}

/// Cards grow into place from a little smaller as they fade in.
PresenceTransition cardTransition(double scale) { return {true, scale, {}}; }

/// The reason card comes up from below the map's bottom edge.
PresenceTransition reasonTransition(const QWidget* card) { return {true, 1, QPointF(0, card->height() + 8)}; }

} // namespace

// Clock and store fall back to the shared ones when the options hold none. The model keeps
// references to both, so an injected clock or store must outlive this view.
ConnectionsGraphView::ConnectionsGraphView(Options options, QWidget* parent)
    : QWidget(parent),
      m_clock(options.clock ? *options.clock : Clock::shared()),
      m_store(options.store ? *options.store : NoteRelationshipStore::shared()),
      m_onClose(std::move(options.onClose))
{
    setObjectName(QStringLiteral("connectionsGraphView"));
    // The map is dark whatever the app's scheme.
    setPalette(designPalette(ColorScheme::dark));
    // paintEvent fills the whole widget with its own gradient, so the palette's background is not
    // needed.
    setAutoFillBackground(false);
    // Built before the canvas and the bottom panel, because StarMapCanvas and JourneyPanel are
    // both handed a reference to it.
    m_model = new ConnectionsGraphModel(std::move(options.notes), std::move(options.includedNoteIDs),
                                        std::move(options.initialTopicID), std::move(options.onOpenNote), m_store,
                                        m_clock, std::move(options.plainText), this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildTopBar());

    m_mapArea = new QWidget(this);
    m_mapArea->setObjectName(QStringLiteral("starMapArea"));
    // The stack lays out just the canvas and the status page. Cards and catchers are further
    // children of the map area outside this layout, which is why placeOverlays has to size and
    // stack them by hand.
    m_mapStack = new QStackedLayout(m_mapArea);
    m_mapStack->setContentsMargins(0, 0, 0, 0);
    m_canvas = new StarMapCanvas(*m_model, m_clock, m_mapArea);
    m_status = new GenerationStatusOverlay(m_mapArea);
    m_mapStack->addWidget(m_canvas);
    m_mapStack->addWidget(m_status);
    // Lets eventFilter see the area's resizes and place the overlays again.
    m_mapArea->installEventFilter(this);
    column->addWidget(m_mapArea, 1);
    column->addWidget(buildBottomPanel());

    // The model's motion is passed on so that the cards move in time with the change that caused
    // them.
    connect(m_model, &ConnectionsGraphModel::stateChanged, this, [this](const Motion& motion) { refresh(motion); });
    connect(m_model, &ConnectionsGraphModel::layoutChanged, this, [this] { refresh(); });
    // The status page and the bottom panel read the store directly, so its signals refresh the
    // view without waiting for the model.
    connect(&m_store, &NoteRelationshipStore::statusChanged, this, [this] { refresh(); });
    connect(&m_store, &NoteRelationshipStore::archiveChanged, this, [this] { refresh(); });
    // A camera move changes where the cards belong but not which ones exist, so they are placed
    // again without a full refresh.
    connect(m_canvas, &StarMapCanvas::cameraChanged, this, [this] { placeOverlays(); });
    // An open preview is built for one transparency: a switch of the desktop's rebuilds it.
    connect(&DesignEnvironment::changes(), &DesignEnvironmentSignals::changed, this, [this] { refresh(); });
    m_model->settleLineStyles();
    // Brings the widgets to the model's first state even if nothing has signalled yet.
    refresh();
}

// The model is a QObject child of this view and is destroyed after this body, so it can still be
// called here to stop a running flight or reveal.
ConnectionsGraphView::~ConnectionsGraphView() { m_model->cancelJourneyFlightTask(); }

void ConnectionsGraphView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Minimising the window also sends a hide event, but isVisible() stays true then and the
    // flight goes on. It is cancelled when the view has really been hidden.
    if (!isVisible())
        m_model->cancelJourneyFlightTask();
}

void ConnectionsGraphView::setNotes(QList<NoteRecord> notes) { m_model->setNotes(std::move(notes)); }

void ConnectionsGraphView::setShowsCloseButton(bool shows)
{
    m_model->setShowsCloseButton(shows);
    refresh();
}

bool ConnectionsGraphView::showsStatusOverlay() const { return m_mapStack->currentWidget() == m_status; }

QWidget* ConnectionsGraphView::buildTopBar()
{
    auto* bar = new StarMapNightBar(this);
    bar->setObjectName(QStringLiteral("starMapTopBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(12);
    const QColor round = withOpacity(StarStyles::cardSurface(), 0.94);
    auto* close = new StarMapIconButton(QStringLiteral("xmark"), 17, 44, round, bar);
    close->setObjectName(QStringLiteral("starMapCloseButton"));
    close->setAccessibleName(L(QStringLiteral("关闭")));
    connect(close, &QAbstractButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    m_closeButton = close;
    row->addWidget(close);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    const QString brand = QStringLiteral("Roruzo Direv");
    titles->addWidget(starMapLabel(L(brand), designFont(TextStyle::headline, QFont::Bold), StarStyles::primary(), bar));
    m_secondTitle = starMapLabel(L(QStringLiteral("星图")), designFont(TextStyle::caption), StarStyles::secondary(), bar);
    m_secondTitle->setObjectName(QStringLiteral("starMapSecondTitle"));
    // Where the translated subtitle reads the same as the title, the second line is left out
    // rather than repeated.
    m_secondTitle->setVisible(L(QStringLiteral("星图")) != brand);
    titles->addWidget(m_secondTitle);
    row->addLayout(titles);
    row->addStretch(1);

    auto* reset = new StarMapIconButton(QStringLiteral("scope"), 17, 44, round, bar);
    reset->setObjectName(QStringLiteral("starMapResetButton"));
    reset->setAccessibleName(L(QStringLiteral("重置星图位置")));
    connect(reset, &QAbstractButton::clicked, this, [this] { m_model->resetStarMap(); });
    m_resetButton = reset;
    row->addWidget(reset);
    return bar;
}

QWidget* ConnectionsGraphView::buildBottomPanel()
{
    auto* panel = new StarMapNightBar(this);
    panel->setObjectName(QStringLiteral("starMapBottomPanel"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(10);

    // The legend and the journey panel share this column, and refresh shows one or the other
    // depending on whether a journey has a current star.
    m_legend = new QWidget(panel);
    m_legend->setObjectName(QStringLiteral("starMapLegend"));
    auto* legend = new QHBoxLayout(m_legend);
    legend->setContentsMargins(0, 0, 0, 0);
    legend->setSpacing(10);
    const QFont caption = designFont(TextStyle::caption);
    legend->addWidget(legendDot(12, AppColor::appAccent(), m_legend));
    legend->addWidget(starMapLabel(L(QStringLiteral("话题")), caption, StarStyles::secondary(), m_legend));
    legend->addWidget(legendDot(7, StarStyles::secondary(), m_legend));
    legend->addWidget(starMapLabel(L(QStringLiteral("随手记")), caption, StarStyles::secondary(), m_legend));
    legend->addStretch(1);
    legend->addWidget(starMapLabel(L(QStringLiteral("滚轮缩放 · 拖动浏览")), caption, StarStyles::secondary(), m_legend));
    column->addWidget(m_legend);

    m_journeyPanel = new JourneyPanel(*m_model, panel);
    column->addWidget(m_journeyPanel);
    m_bottomPanel = panel;
    return panel;
}

void ConnectionsGraphView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QLinearGradient g(rect().topLeft(), rect().bottomRight());
    g.setColorAt(0, QColor::fromRgbF(0.025f, 0.03f, 0.043f));
    g.setColorAt(0.5, QColor::fromRgbF(0.052f, 0.06f, 0.078f));
    g.setColorAt(1, QColor::fromRgbF(0.02f, 0.024f, 0.035f));
    p.fillRect(rect(), g);
}

void ConnectionsGraphView::passWheelToCanvas(QWidget* overlay)
{
    // A wheel event that a child of the overlay leaves unaccepted travels up to the overlay, where
    // this filter catches it, so the overlay's own children need no mark.
    overlay->setProperty(kPassesWheel, true);
    overlay->installEventFilter(this);
}

bool ConnectionsGraphView::eventFilter(QObject* watched, QEvent* event)
{
    // The event is not consumed here: it falls through to the base class, so the area's layout
    // still handles the resize.
    if (watched == m_mapArea && event->type() == QEvent::Resize)
        placeOverlays();
    // The cards and catchers over the map take clicks, not the wheel: it zooms and pans the map under them.
    if (event->type() == QEvent::Wheel && watched->property(kPassesWheel).toBool()) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        // The overlays are the canvas's siblings: map through the area both lie on.
        const QPointF at =
            m_canvas->mapFrom(m_mapArea, static_cast<QWidget*>(watched)->mapTo(m_mapArea, wheel->position()));
        QWheelEvent forwarded(at, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(),
                              wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source());
        QCoreApplication::sendEvent(m_canvas, &forwarded);
        // Passes the canvas's answer back, so a wheel it did not accept is still reported to Qt as
        // unaccepted. Returning true keeps the overlay itself from handling the event.
        event->setAccepted(forwarded.isAccepted());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ConnectionsGraphView::refresh(const Motion& motion)
{
    // Swapping the legend for the journey panel resizes the map at once, and the new viewport is published
    // without motion: the refresh under way reads that state too, and keeps its own motion for the cards.
    if (m_refreshing)
        return;
    // Set back when the function returns, whichever way it leaves.
    const QScopedValueRollback refreshing(m_refreshing, true);
    const ConnectionGraphLayout& layout = m_model->layout();
    // The map needs both note stars and topic stars; with either list empty the status page is
    // shown instead.
    const bool hasStars = !layout.noteNodes.isEmpty() && !layout.topicNodes.isEmpty();
    m_status->setStatus(m_store.status());
    // Must come before refreshOverlays, which asks showsStatusOverlay whether the map is on show
    // and drops the preview and arrival card when it is not.
    m_mapStack->setCurrentWidget(hasStars ? static_cast<QWidget*>(m_canvas) : m_status);
    m_closeButton->setVisible(m_model->state().showsCloseButton);
    m_bottomPanel->setVisible(!m_store.archive().relationships.isEmpty());
    const bool journey = m_model->state().journeyCurrentNoteID.has_value();
    m_legend->setVisible(!journey);
    m_journeyPanel->setVisible(journey);
    // The panel is refreshed while a journey has a current star; otherwise it is hidden and left
    // as it is.
    if (journey)
        m_journeyPanel->refresh();
    refreshOverlays(motion);
}

void ConnectionsGraphView::refreshOverlays(const Motion& motion)
{
    ConnectionsGraphModel& model = *m_model;
    const ConnectionsGraphState& state = model.state();
    const ConnectionGraphLayout& layout = model.layout();
    const bool mapShown = !showsStatusOverlay();

    // The reason card of the selected relationship, when the layout has it.
    const NoteEdgeSegment* edge = nullptr;
    // The pointer found here refers into the model's layout and is used within this pass only.
    if (state.selectedRelationshipID && !m_store.archive().relationships.isEmpty())
        for (const NoteEdgeSegment& segment : layout.noteEdgeSegments)
            if (segment.relationship.id == *state.selectedRelationshipID) {
                edge = &segment;
                break;
            }
    // An empty key stands for no card, so a relationship that has left the layout differs from the
    // stored key and its card is discarded below.
    const QString reasonKey = edge ? edge->relationship.id : QString();
    // The bottom content follows a change of the selected relationship with its own motion, whatever the change's.
    const Motion reasonMotion = model.reduceMotion() ? Motion::easeInOut(0.16) : Motion::spring(0.36, 1);
    // Set when a card is built in this pass, so that an unchanged card is not animated in again
    // further down.
    QPointer<RelationshipReasonCard> newReasonCard;
    // The second test rebuilds a card that is wanted and has the same key but no longer exists.
    if (reasonKey != m_reasonCardFor || (edge && !m_reasonCard)) {
        if (m_reasonCard)
            discardOverlay(m_reasonCard, reasonMotion, reasonTransition(m_reasonCard));
        m_reasonCardFor = reasonKey;
        if (edge) {
            m_reasonCard = new RelationshipReasonCard(*edge, [this] { m_model->closeReasonCard(); }, m_mapArea);
            passWheelToCanvas(m_reasonCard);
            presentCard(m_reasonCard, m_clock);
            newReasonCard = m_reasonCard;
        }
    }

    // The selected star's preview.
    const NoteNode* selected = mapShown ? model.selectedNoteNode() : nullptr;
    const std::optional<QString> action = selected ? model.journeyActionTitle(*selected) : std::nullopt;
    // Everything the preview is built from that can change for one star goes into the key: id, a
    // bar, the action title and 1 or 0 for reduced transparency. Starting a journey elsewhere
    // changes the action title, so the key differs and the card is rebuilt with the new button.
    const QString previewKey = selected ? selected->id.toString() + QLatin1Char('|') + action.value_or(QString())
                                              + QString::number(model.reduceTransparency())
                                        : QString();
    QPointer<GraphNotePreviewPopover> newPreview;
    if (previewKey != m_previewFor) {
        // Only a change of star fades; new contents for the same star (its action) replace the old at once.
        const bool sameStar = selected && m_preview && m_previewFor.startsWith(selected->id.toString());
        // sameStar is worked out before this call, because discarding clears m_preview and the
        // next line overwrites the old key, and it depends on both.
        discardOverlay(m_preview, sameStar ? Motion::none() : motion, cardTransition(0.96));
        m_previewFor = previewKey;
        if (selected) {
            // Copied because the card's callbacks outlive this pass, while the pointer leads into
            // a layout that a rebuild replaces.
            const NoteNode node = *selected;
            NoteCardContent content{node.title, node.date, node.detail, action, QStringLiteral("location.north.fill"),
                                    {}, L(node.isArchivedSource ? QStringLiteral("查看合成大便签")
                                                                : QStringLiteral("查看原文")),
                                    [this, node] { m_model->openPreviewedNote(node); }};
            // Without an action, as for the journey's current star, the second button gets no
            // callback.
            if (action)
                content.onSecondary = [this, node] { m_model->performJourneyAction(node); };
            m_preview = new GraphNotePreviewPopover(content, model.reduceTransparency(), m_mapArea);
            passWheelToCanvas(m_preview);
            presentCard(m_preview, m_clock);
            newPreview = m_preview;
            // A replacement for the same star is put on show at once. The isShown test after
            // placing then skips it, so it does not fade in a second time.
            if (sameStar)
                PresenceMotion::of(m_preview)->setShown(true, Motion::none(), cardTransition(0.96));
        }
    }

    // The arrival card with its tap catcher.
    const NoteNode* arrival = mapShown ? model.arrivalNoteNode() : nullptr;
    // The arrival card gives way to a selected note, an open reason card or a running flight.
    // Since the state still holds the arrival star, the card is built again once these have
    // cleared.
    const bool showsArrival = arrival && !state.selectedNoteID && !state.selectedRelationshipID && !state.journeyFlight;
    const QUuid arrivalKey = showsArrival ? arrival->id : QUuid();
    QPointer<GraphJourneyArrivalCard> newArrivalCard;
    if (arrivalKey != m_arrivalFor || (showsArrival && !m_arrivalCard)) {
        // The arrival catcher has no PresenceMotion, so it disappears at once and stops taking
        // clicks while the card is still fading out.
        discardOverlay(m_arrivalCatcher);
        discardOverlay(m_arrivalCard, motion, cardTransition(0.94));
        m_arrivalFor = arrivalKey;
        if (showsArrival) {
            const NoteNode node = *arrival;
            m_arrivalCatcher = new StarMapTapCatcher(0, [this] { m_model->dismissArrivalCard(); }, m_mapArea);
            m_arrivalCatcher->setObjectName(QStringLiteral("arrivalTapCatcher"));
            passWheelToCanvas(m_arrivalCatcher);
            // A child widget added to a parent that is already visible stays hidden until it is
            // shown explicitly.
            m_arrivalCatcher->show();
            NoteCardContent content{node.title, node.date, node.detail, std::nullopt, QString(), {},
                                    L(node.isArchivedSource ? QStringLiteral("查看合成大便签") : QStringLiteral("查看原文")),
                                    [this, node] { m_model->openPreviewedNote(node); }};
            m_arrivalCard = new GraphJourneyArrivalCard(content, m_mapArea);
            passWheelToCanvas(m_arrivalCard);
            presentCard(m_arrivalCard, m_clock);
            newArrivalCard = m_arrivalCard;
        }
    }

    // The completion scrim and card.
    const PresenceTransition completionCardTransition = cardTransition(model.reduceMotion() ? 1 : 0.96);
    bool completionAppears = false;
    // No key is needed because the card's content does not vary: its existence is compared with
    // the flag. Discarding clears the pointer, so a later completion builds a fresh scrim and
    // card.
    if (state.showsJourneyCompletion && !m_completionCard) {
        const auto dismiss = [this] { m_model->dismissJourneyCompletion(); };
        m_completionScrim = new StarMapTapCatcher(0.36, dismiss, m_mapArea);
        m_completionScrim->setObjectName(QStringLiteral("completionScrim"));
        passWheelToCanvas(m_completionScrim);
        // With a PresenceMotion the scrim fades in and out beside its card; without one
        // discardOverlay would remove it abruptly.
        new PresenceMotion(m_completionScrim, m_clock);
        m_completionCard = new GraphJourneyCompletionCard(dismiss, m_mapArea);
        passWheelToCanvas(m_completionCard);
        presentCard(m_completionCard, m_clock);
        completionAppears = true;
    } else if (!state.showsJourneyCompletion && m_completionCard) {
        discardOverlay(m_completionScrim, motion, cardTransition(1));
        discardOverlay(m_completionCard, motion, completionCardTransition);
    }
    // The reason card's transition is also computed from the card's height, which is final only
    // after this call.
    placeOverlays();

    // Placed first, so each comes in from where it will rest.
    if (newReasonCard)
        PresenceMotion::of(newReasonCard)->setShown(true, reasonMotion, reasonTransition(newReasonCard));
    // A preview comes in only if its star has an anchor on the canvas, since without one
    // placeOverlays had no position to give it.
    if (newPreview && m_preview == newPreview && !PresenceMotion::of(newPreview)->isShown()
        && m_canvas->selectedNoteAnchor())
        PresenceMotion::of(newPreview)->setShown(true, motion, cardTransition(0.96));
    if (newArrivalCard)
        PresenceMotion::of(newArrivalCard)->setShown(true, motion, cardTransition(0.94));
    if (completionAppears) {
        PresenceMotion::of(m_completionScrim)->setShown(true, motion, cardTransition(1));
        PresenceMotion::of(m_completionCard)->setShown(true, motion, completionCardTransition);
    }
}

void ConnectionsGraphView::placeOverlays()
{
    // Each block raises what it places, so the later ones lie on top: preview, reason card,
    // arrival catcher and card, then completion scrim and card. A catcher is raised just before
    // its card, so it covers the map but not the card's buttons.
    const QSize area = m_mapArea->size();
    // Cards with wrapping text grow taller as they get narrower, so the height is asked for at the
    // width they will really have.
    const auto heightFor = [](QWidget* w, int width) {
        return w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
    };
    // Stays empty without a preview or an anchor, and passing it on empty removes the line drawn
    // before.
    std::optional<QLineF> connector;
    if (m_preview) {
        const std::optional<QRectF> anchor = m_canvas->selectedNoteAnchor();
        if (anchor) {
            const QSizeF measured(276, heightFor(m_preview, 276));
            const QPointF centre = previewPosition(*anchor, area, measured);
            // previewPosition returns the card's centre, so half the measured size is taken off to
            // get its top left corner.
            m_preview->setGeometry(QRectF(centre.x() - measured.width() / 2, centre.y() - measured.height() / 2,
                                          measured.width(), measured.height())
                                       .toRect());
            // Brings back a preview that was hidden while its star had no anchor. One not yet
            // brought in stays hidden, so that its transition can show it.
            if (PresenceMotion::of(m_preview)->isShown())
                m_preview->setVisible(true);
            m_preview->raise();
            connector = QLineF(anchor->center(), connectorEndpoint(*anchor, centre, measured));
        } else {
            // Hidden but kept, so the same card can return when the star has an anchor again.
            m_preview->setVisible(false);
        }
    }
    m_canvas->setConnector(connector);
    if (m_reasonCard) {
        // At most 420 wide with 12 to spare on either side: an area of 360 gives 336, one of 800
        // gives 420. The inner max keeps the width from going negative in a very narrow area.
        const int width = std::min(420, std::max(0, area.width() - 24));
        const int height = heightFor(m_reasonCard, width);
        // Rests 8 above the bottom edge. In an area 600 high a card of 120 has its top at 472;
        // reasonTransition shifts it by 128, so it starts at 600, just out of sight.
        m_reasonCard->setGeometry((area.width() - width) / 2, area.height() - 8 - height, width, height);
        m_reasonCard->raise();
    }
    if (m_arrivalCatcher && m_arrivalCard) {
        m_arrivalCatcher->setGeometry(QRect(QPoint(0, 0), area));
        m_arrivalCatcher->raise();
        // An area of 360 gives a card 304 wide, and from 416 upwards it stays at 360.
        const int width = std::min(360, std::max(0, area.width() - 56));
        const int height = heightFor(m_arrivalCard, width);
        m_arrivalCard->setGeometry((area.width() - width) / 2, (area.height() - height) / 2, width, height);
        m_arrivalCard->raise();
    }
    if (m_completionScrim && m_completionCard) {
        m_completionScrim->setGeometry(QRect(QPoint(0, 0), area));
        m_completionScrim->raise();
        const int width = std::min(360, std::max(0, area.width() - 56));
        const int height = heightFor(m_completionCard, width);
        // Centred like the arrival card, over a scrim that fills the whole map area.
        m_completionCard->setGeometry((area.width() - width) / 2, (area.height() - height) / 2, width, height);
        m_completionCard->raise();
    }
}

} // namespace pinwharf
