/*
 * Runs the review section of the today page: a title, up to three cards and two tool tiles whose
 * widgets are built once and then only refilled, hidden or shown. Signals from the note store, the
 * app model, the memory profile and the settings are gathered by scheduleRefresh() into one
 * refreshNow(), which reads the stores again and lets the today_review functions decide what
 * appears. The refresh records what is on screen in members, and the click handlers act on those.
 * Showing the section draws the first random note and serves a stored request for the time review.
 */
#include "ui/today/review/TodayReviewSection.h"

#include "app/AppModel.h"
#include "app/SettingKey.h"
#include "memory/PersonalMemoryStore.h"
#include "model/DateTexts.h"
#include "platform/Timing.h"
#include "platform/UserDefaults.h"
#include "reminders/NotificationService.h"
#include "storage/NoteStore.h"
#include "ui/design/CrossFade.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/Icons.h"
#include "ui/memory/MBTIInsightDetailView.h"
#include "ui/memory/review/MemoryReviewMemoryStore.h"
#include "ui/memory/review/MemoryReviewSheet.h"
#include "ui/today/TodayText.h"
#include "ui/today/TodayView.h"
#include "ui/today/review/FollowUpComposer.h"
#include "ui/today/review/TodayReviewSurface.h"
#include "ui/today/review/TodayReviewToolTile.h"
#include "ui/motion/MotionPresets.h"

#include <QtCore/QRandomGenerator>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QBoxLayout>

#include <utility>

namespace pinwharf {

namespace {

/// A symbol and a text in one colour: a plain button, or a label when it takes no clicks.
class ReviewLinkButton final : public QAbstractButton {
public:
    enum class Tone { accent, secondary, primaryDimmed };

    ReviewLinkButton(const QString& text, const QString& symbol, QFont font, Tone tone, QWidget* parent)
        : QAbstractButton(parent), m_symbol(symbol), m_font(std::move(font)), m_tone(tone)
    {
        setText(text);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setAccessibleName(text);
    }

    [[nodiscard]] QSize sizeHint() const override
    {
        const QFontMetrics fm(m_font);
        // The symbol is fm.height() - 2 wide and the text starts at fm.height() + 4: a font height
        // of 16 gives a 14 px symbol, a 6 px gap and text at 20. paintEvent() uses the same
        // offset, so both have to change together.
        const int symbolWidth = m_symbol.isEmpty() ? 0 : fm.height() + 4;
        return {symbolWidth + fm.horizontalAdvance(text()) + 2, fm.height() + 4};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QColor color;
        switch (m_tone) {
        case Tone::accent: color = AppColor::appAccent(); break;
        case Tone::secondary: color = schemeColors(this).secondary; break;
        case Tone::primaryDimmed: color = withOpacity(schemeColors(this).primary, 0.75); break;
        }
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled())
            p.setOpacity(0.4);
        else if (isDown())
            p.setOpacity(0.6);
        const QFontMetrics fm(m_font);
        int x = 0;
        if (!m_symbol.isEmpty()) {
            const int size = fm.height() - 2;
            const QPixmap symbol = symbolPixmap(m_symbol, size, color, devicePixelRatioF());
            // Without a pixmap the text still starts after the symbol's space, matching the width
            // sizeHint() reserved.
            if (!symbol.isNull())
                p.drawPixmap(QPointF(0, (height() - size) / 2.0), symbol);
            x = fm.height() + 4;
        }
        p.setFont(m_font);
        p.setPen(color);
        p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    QString m_symbol;
    QFont m_font;
    Tone m_tone;
};

/// The note of a card: its text, the whole rectangle clickable.
class ReviewNoteButton final : public QAbstractButton {
public:
    ReviewNoteButton(TodayText* text, QWidget* parent) : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setToolTip(plainTextToolTip(L(QStringLiteral("打开这条随手记"))));
        // A button will not shrink below its size hint, which is the text on one line: the text wraps instead,
        // or cards side by side would widen the page past the window.
        QSizePolicy policy = sizePolicy();
        policy.setHorizontalPolicy(QSizePolicy::Preferred);
        setSizePolicy(policy);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        text->setParent(this);
        layout->addWidget(text);
    }

protected:
    // QAbstractButton leaves paintEvent() pure virtual. The button draws nothing itself, since its
    // child text does the drawing.
    void paintEvent(QPaintEvent*) override {}
};

QFont reviewNoteFont(QFont::Weight weight = QFont::Normal)
{
    QFont font = designFont(TextStyle::body, weight);
    font.setPixelSize(16);
    return font;
}

/// Keeps a wrapping text at least as tall as its lines at the width it was given: the page's scroll area
/// sizes the section by its size hints, which know nothing of the wrapping.
class ReviewTextHeightKeeper final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The widget already has its new width when Resize arrives. The cast requires that the
        // filter be installed on TodayText objects only, and returning false lets the event go on
        // to the text.
        if (event->type() == QEvent::Resize)
            fit(static_cast<TodayText*>(watched));
        return false;
    }

public:
    static void fit(TodayText* text)
    {
        const int needed = text->heightForWidth(text->width());
        // A new minimum can bring another Resize; at the same width the second pass finds the same
        // height and stops. The minimum also shrinks again when the text needs fewer lines.
        if (text->minimumHeight() != needed)
            text->setMinimumHeight(needed);
    }
};

/// A wrapping text of a card: as tall as its lines at the width it gets.
TodayText* wrappingReviewText(const QFont& font, int maxLines, QWidget* parent)
{
    auto* text = new TodayText({}, font, TodayText::Tone::primary, maxLines, parent);
    text->setLineSpacing(3);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    text->setSizePolicy(policy);
    text->installEventFilter(new ReviewTextHeightKeeper(text));
    return text;
}

QHBoxLayout* reviewRow(int spacing)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

/// The random card's tint and the yesterday card's.
const QColor& randomCardTint()
{
    static const QColor tint = QColor::fromRgbF(0.36f, 0.62f, 0.86f);
    return tint;
}

const QColor& echoCardTint()
{
    static const QColor tint = QColor::fromRgbF(0.90f, 0.55f, 0.36f);
    return tint;
}

} // namespace

// Empty members of the environment get their defaults before anything uses them: buildCards()
// dereferences the clock, and refreshNow() needs the stores and the calendar. The app model has no
// default and must be set. Widgets are built first, then signals are connected, then the first
// content is filled in.
TodayReviewSection::TodayReviewSection(Environment environment, bool isWide, QWidget* parent)
    : QWidget(parent), m_env(std::move(environment)), m_wide(isWide)
{
    Q_ASSERT(m_env.appModel);
    if (!m_env.noteStore)
        m_env.noteStore = &m_env.appModel->noteStore();
    if (!m_env.memoryStore)
        m_env.memoryStore = &PersonalMemoryStore::shared();
    if (!m_env.defaults)
        m_env.defaults = &UserDefaults::standard();
    if (!m_env.clock)
        m_env.clock = &Clock::shared();
    if (!m_env.calendar)
        m_env.calendar = [] { return ZonedCalendar::current(); };
    if (!m_env.notifications)
        m_env.notifications = m_env.appModel->services().notifications->service();
    if (!m_env.makeTimeReviewSheet) {
        // Captures the memory store as it stands now, so its default has to be in place before
        // this step.
        m_env.makeTimeReviewSheet = [model = QPointer<AppModel>(m_env.appModel),
                                     memory = m_env.memoryStore](QWidget* parent) -> QDialog* {
            return MemoryReviewSheet::makeForApp(*model, parent, memory);
        };
    }
    setObjectName(QStringLiteral("todayReviewSection"));
    buildCards();

    NoteStore* notes = m_env.noteStore;
    connect(notes, &NoteStore::notesChanged, this, &TodayReviewSection::scheduleRefresh);
    connect(notes, &NoteStore::reviewSnapshotChanged, this, &TodayReviewSection::scheduleRefresh);
    connect(m_env.appModel, &AppModel::stateChanged, this, &TodayReviewSection::scheduleRefresh);
    connect(m_env.memoryStore, &PersonalMemoryStore::profileChanged, this, &TodayReviewSection::scheduleRefresh);
    // Only keys that affect the section lead to a refresh; the language is among them because
    // refreshNow() looks the title and tile texts up anew.
    connect(m_env.defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == QLatin1String(SettingKeys::homeRandomReview) || key == QLatin1String(SettingKeys::homeYesterdayEcho)
            || key == QLatin1String(SettingKeys::homeFollowUp) || key == QLatin1String(SettingKeys::appLanguage))
            scheduleRefresh();
    });
    // The service may still be null after the default above, in which case a stored request is
    // picked up when the section is next shown.
    if (m_env.notifications)
        connect(m_env.notifications, &NotificationService::memoryReviewNavigationRequested, this,
                &TodayReviewSection::consumePendingMemoryReviewNavigation);
    refreshNow();
}

TodayReviewSection::~TodayReviewSection() = default;

// Creates the widget tree once. The click handlers read m_randomShownID, m_echoShownID and
// m_shownFollowUp at the moment of the click, so they act on what the last refresh put on screen
// and do nothing when that card was left out. refreshCards() and refreshTiles() later change
// contents and visibility but do not create cards or tiles again.
void TodayReviewSection::buildCards()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_title = new TodayText(L(QStringLiteral("回顾")), designFont(TextStyle::headline), TodayText::Tone::primary, 1, this);
    m_title->setAccessibleDescription(QStringLiteral("heading"));
    column->addWidget(m_title);

    m_cards = new QWidget(this);
    m_cardsLayout = new QBoxLayout(QBoxLayout::TopToBottom, m_cards);
    m_cardsLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_cards);

    const QFont headerFont = designFont(TextStyle::subheadline, QFont::DemiBold);
    const QFont captionFont = designFont(TextStyle::caption);
    const QFont captionMedium = designFont(TextStyle::caption, QFont::Medium);

    // Random card.
    m_randomCard = new TodayReviewSurface(randomCardTint(), m_cards);
    m_randomCard->setObjectName(QStringLiteral("random"));
    {
        auto* header = reviewRow(6);
        auto* label = new ReviewLinkButton(L(QStringLiteral("随机回顾")), QStringLiteral("die.face.5"), headerFont,
                                           ReviewLinkButton::Tone::primaryDimmed, m_randomCard);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setFocusPolicy(Qt::NoFocus);
        header->addWidget(label);
        header->addStretch(1);
        auto* another = new ReviewLinkButton(L(QStringLiteral("换一条")), {}, captionFont,
                                             ReviewLinkButton::Tone::accent, m_randomCard);
        another->setObjectName(QStringLiteral("anotherRandomNote"));
        another->setToolTip(plainTextToolTip(L(QStringLiteral("随机回顾另一条随手记"))));
        connect(another, &QAbstractButton::clicked, this, &TodayReviewSection::showAnotherRandomNote);
        m_another = another;
        header->addWidget(another);
        m_randomCard->contentLayout()->addLayout(header);
        // At most four lines; the follow-up question below gets 1000, which in practice shows it
        // whole.
        m_randomText = wrappingReviewText(reviewNoteFont(), 4, nullptr);
        auto* button = new ReviewNoteButton(m_randomText, m_randomCard);
        m_randomFade = new CrossFade(m_randomText, *m_env.clock);
        connect(button, &QAbstractButton::clicked, this, [this] {
            if (m_randomShownID)
                openNote(*m_randomShownID);
        });
        m_randomCard->contentLayout()->addWidget(button);
        // A widget of its own, so that refreshCards() can empty and refill the tags and date
        // without touching the rest of the card.
        m_randomFooter = new QWidget(m_randomCard);
        auto* footer = new QHBoxLayout(m_randomFooter);
        footer->setContentsMargins(0, 0, 0, 0);
        footer->setSpacing(8);
        m_randomCard->contentLayout()->addWidget(m_randomFooter);
    }

    // Yesterday card.
    m_echoCard = new TodayReviewSurface(echoCardTint(), m_cards);
    m_echoCard->setObjectName(QStringLiteral("echo"));
    {
        auto* header = reviewRow(6);
        auto* label = new ReviewLinkButton(L(QStringLiteral("昨日回声")), QStringLiteral("text.bubble"), headerFont,
                                           ReviewLinkButton::Tone::primaryDimmed, m_echoCard);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setFocusPolicy(Qt::NoFocus);
        header->addWidget(label);
        header->addStretch(1);
        m_echoCard->contentLayout()->addLayout(header);
        m_echoText = wrappingReviewText(reviewNoteFont(), 4, nullptr);
        auto* button = new ReviewNoteButton(m_echoText, m_echoCard);
        const auto openEcho = [this] {
            if (m_echoShownID)
                openNote(*m_echoShownID);
        };
        connect(button, &QAbstractButton::clicked, this, openEcho);
        m_echoCard->contentLayout()->addWidget(button);
        auto* prompt = new QVBoxLayout;
        prompt->setSpacing(8);
        prompt->addWidget(new TodayText(L(QStringLiteral("现在看，有变化吗？")), captionFont, TodayText::Tone::secondary, 2,
                                        m_echoCard));
        auto* write = new ReviewLinkButton(L(QStringLiteral("接着写")), QStringLiteral("square.and.pencil"),
                                           captionMedium, ReviewLinkButton::Tone::accent, m_echoCard);
        write->setObjectName(QStringLiteral("continueEcho"));
        connect(write, &QAbstractButton::clicked, this, openEcho);
        prompt->addWidget(write, 0, Qt::AlignLeft);
        m_echoCard->contentLayout()->addLayout(prompt);
    }

    // Follow-up card.
    m_followUpCard = new TodayReviewSurface(AppColor::appAccent(), m_cards);
    m_followUpCard->setObjectName(QStringLiteral("followUp"));
    {
        auto* label = new ReviewLinkButton(L(QStringLiteral("再想一步")), QStringLiteral("sparkles"), headerFont,
                                           ReviewLinkButton::Tone::accent, m_followUpCard);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setFocusPolicy(Qt::NoFocus);
        m_followUpCard->contentLayout()->addWidget(label, 0, Qt::AlignLeft);
        m_question = wrappingReviewText(reviewNoteFont(QFont::Medium), 1000, m_followUpCard);
        m_followUpCard->contentLayout()->addWidget(m_question);
        auto* row = reviewRow(16);
        auto* write = new ReviewLinkButton(L(QStringLiteral("接着写")), QStringLiteral("square.and.pencil"),
                                           captionMedium, ReviewLinkButton::Tone::accent, m_followUpCard);
        write->setObjectName(QStringLiteral("answerFollowUp"));
        connect(write, &QAbstractButton::clicked, this, [this] {
            if (m_shownFollowUp)
                openFollowUpComposer(*m_shownFollowUp);
        });
        auto* source = new ReviewLinkButton(L(QStringLiteral("查看原随手记")), {}, captionFont,
                                            ReviewLinkButton::Tone::secondary, m_followUpCard);
        source->setObjectName(QStringLiteral("openFollowUpSource"));
        connect(source, &QAbstractButton::clicked, this, [this] {
            if (m_shownFollowUp)
                openNote(m_shownFollowUp->sourceNoteID);
        });
        auto* dismiss = new ReviewLinkButton(L(QStringLiteral("今天不再问")), {}, captionFont,
                                             ReviewLinkButton::Tone::secondary, m_followUpCard);
        dismiss->setObjectName(QStringLiteral("dismissFollowUp"));
        dismiss->setToolTip(plainTextToolTip(L(QStringLiteral("今天不再显示这个问题"))));
        // No widget is changed here: the card disappears at the next refresh that finds
        // homeFollowUpSuggestion() empty.
        connect(dismiss, &QAbstractButton::clicked, this, [this] {
            if (m_env.appModel)
                m_env.appModel->dismissHomeFollowUp();
        });
        row->addWidget(write);
        row->addWidget(source);
        row->addWidget(dismiss);
        row->addStretch(1);
        m_followUpCard->contentLayout()->addLayout(row);
    }
    // The order matches today_review::cards(), and a refresh only hides or shows cards without
    // moving them. Equal stretch shares a wide row among the visible ones.
    for (TodayReviewSurface* card : {m_randomCard, m_echoCard, m_followUpCard})
        m_cardsLayout->addWidget(card, 1);

    m_tiles = new QWidget(this);
    m_tilesLayout = new QBoxLayout(QBoxLayout::TopToBottom, m_tiles);
    m_tilesLayout->setContentsMargins(0, 0, 0, 0);
    m_timeTile = new TodayReviewToolTile(*m_env.clock, m_tiles);
    m_timeTile->setObjectName(QStringLiteral("timeReviewTile"));
    connect(m_timeTile, &QAbstractButton::clicked, this, &TodayReviewSection::showTimeReview);
    m_mbtiTile = new TodayReviewToolTile(*m_env.clock, m_tiles);
    m_mbtiTile->setObjectName(QStringLiteral("mbtiTile"));
    connect(m_mbtiTile, &QAbstractButton::clicked, this, &TodayReviewSection::mbtiTileClicked);
    m_tilesLayout->addWidget(m_timeTile, 1);
    m_tilesLayout->addWidget(m_mbtiTile, 1);
    column->addWidget(m_tiles);
    // Has to come last, since it sets the alignment of all cards and tiles.
    applyWidth();
}

void TodayReviewSection::applyWidth()
{
    // One layout that changes its direction: the cards and tiles keep their identity across the switch.
    m_cardsLayout->setDirection(m_wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_cardsLayout->setSpacing(m_wide ? 16 : 12);
    m_tilesLayout->setDirection(m_wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_tilesLayout->setSpacing(m_wide ? 16 : 12);
    // Side by side, top alignment lets each card keep its own height instead of being stretched to
    // the tallest; stacked, an empty alignment lets it fill its cell.
    const Qt::Alignment cardAlignment = m_wide ? Qt::AlignTop : Qt::Alignment();
    for (TodayReviewSurface* card : {m_randomCard, m_echoCard, m_followUpCard})
        m_cardsLayout->setAlignment(card, cardAlignment);
    for (TodayReviewToolTile* tile : {m_timeTile, m_mbtiTile})
        m_tilesLayout->setAlignment(tile, cardAlignment);
    update();
}

void TodayReviewSection::setWide(bool wide)
{
    if (m_wide == wide)
        return;
    m_wide = wide;
    applyWidth();
}

ZonedCalendar TodayReviewSection::calendar() const
{
    return m_env.calendar();
}

// A setting that was never stored counts as switched on.
bool TodayReviewSection::setting(const char* key) const
{
    return m_env.defaults->boolValue(QString::fromLatin1(key)).value_or(true);
}

QList<NoteRecord> TodayReviewSection::visibleNotes() const
{
    return m_env.noteStore->visibleNotes();
}

// Works on the store's current notes, so between a change and the pending refresh the result can
// differ from m_randomShownID, the note on screen.
std::optional<NoteRecord> TodayReviewSection::randomNote() const
{
    return today_review::randomNote(visibleNotes(), m_randomNoteID);
}

std::optional<NoteRecord> TodayReviewSection::yesterdayEcho() const
{
    return today_review::yesterdayEcho(visibleNotes(), m_env.clock->now(), calendar());
}

QList<TodayReviewCard> TodayReviewSection::cards() const
{
    const QList<NoteRecord> visible = visibleNotes();
    return today_review::cards({.random = setting(SettingKeys::homeRandomReview),
                                .echo = setting(SettingKeys::homeYesterdayEcho),
                                .followUp = setting(SettingKeys::homeFollowUp)},
                               today_review::randomNote(visible, m_randomNoteID),
                               today_review::yesterdayEcho(visible, m_env.clock->now(), calendar()),
                               m_env.appModel->homeFollowUpSuggestion());
}

qsizetype TodayReviewSection::eligibleNoteCount() const
{
    qsizetype count = 0;
    // `count` is captured by reference, which requires the notes to be visited before the call
    // returns. It runs over the reviewable notes, not the visible list.
    m_env.noteStore->forEachReviewableNote(
        [&count](const NoteRecord& note) { count += note.isPersonalInferenceEligible() ? 1 : 0; });
    return count;
}

std::optional<PersonalMemoryPlayfulInsight> TodayReviewSection::mbtiInsight() const
{
    return today_review::mbtiInsight(eligibleNoteCount(), m_env.memoryStore->profile());
}

// Runs at each show event but draws only while no note is chosen, so the pick stays when the
// section is hidden and shown again. Without visible notes the id stays empty and the next show
// tries again; until then randomNote() falls back to the first visible note.
void TodayReviewSection::chooseInitialRandomNote()
{
    if (!m_randomNoteID) {
        const QList<NoteRecord> visible = visibleNotes();
        // The upper bound is exclusive: three notes give an index of 0, 1 or 2. The empty check
        // keeps the bound above zero.
        if (!visible.isEmpty())
            m_randomNoteID = visible.at(qsizetype(QRandomGenerator::system()->bounded(quint64(visible.size())))).id;
    }
    consumePendingMemoryReviewNavigation();
    // Left to the event loop, because refreshNow() can change the section's own visibility and
    // this runs inside its show event.
    scheduleRefresh();
}

double TodayReviewSection::randomNoteFade() const
{
    return m_randomFade->progress();
}

void TodayReviewSection::showAnotherRandomNote()
{
    const QList<NoteRecord> visible = visibleNotes();
    // Drawn from the notes other than the resolved current one, so a click does not land on the
    // same note; with a single visible note nothing changes.
    const QList<QUuid> candidates =
        today_review::randomCandidates(visible, today_review::randomNote(visible, m_randomNoteID));
    if (candidates.isEmpty())
        return;
    m_randomNoteID = candidates.at(qsizetype(QRandomGenerator::system()->bounded(quint64(candidates.size()))));
    // Must be set before refreshNow(), where refreshCards() takes it and puts Motion::none() back.
    // A refresh with another cause therefore gets no motion.
    m_randomNoteMotion = MotionPreset::standard(DesignEnvironment::reduceMotion());
    refreshNow();
}

void TodayReviewSection::consumePendingMemoryReviewNavigation()
{
    const QString key = QString::fromLatin1(kPendingReviewKey);
    if (!m_env.defaults->boolValue(key).value_or(false))
        return;
    // Cleared before the sheet opens, so the signal and the show event together serve one request
    // once.
    m_env.defaults->removeValue(key);
    showTimeReview();
}

void TodayReviewSection::openNote(const QUuid& noteID)
{
    m_env.noteStore->requestOpenNote(noteID, NoteOpenOrigin::today);
}

void TodayReviewSection::openFollowUpComposer(const HomeFollowUpSuggestion& suggestion)
{
    // One composer at a time. The check relies on the member becoming null once WA_DeleteOnClose
    // has deleted the dialog, as in the two methods below.
    if (m_followUpComposer)
        return;
    // The composer takes the suggestion by value, so later refreshes that reset m_shownFollowUp do
    // not affect an open one.
    auto* composer = new FollowUpComposer(suggestion, *m_env.appModel, this);
    composer->setAttribute(Qt::WA_DeleteOnClose);
    m_followUpComposer = composer;
    composer->open();
}

void TodayReviewSection::showTimeReview()
{
    if (m_timeReview)
        return;
    // The result is used without a check, so a factory supplied in the environment must return a
    // dialog.
    QDialog* sheet = m_env.makeTimeReviewSheet(this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_timeReview = sheet;
    sheet->open();
}

void TodayReviewSection::showMBTIDetail()
{
    if (m_mbtiDetail)
        return;
    const std::optional<PersonalMemoryPlayfulInsight> insight = mbtiInsight();
    if (!insight)
        return;
    auto* sheet = new MBTIInsightDetailDialog(*insight, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setMinimumSize(560, 520);
    sheet->resize(640, 660);
    m_mbtiDetail = sheet;
    sheet->open();
}

// The state is worked out from the stores at click time, not read from the tile, so a click ahead
// of a pending refresh acts on current data. A first click on a teaser sets the flag and the
// refresh at the end shows the guess; the next one opens the detail.
void TodayReviewSection::mbtiTileClicked()
{
    const std::optional<PersonalMemoryPlayfulInsight> insight = mbtiInsight();
    const qsizetype eligible = eligibleNoteCount();
    switch (today_review::mbtiTileState(eligible, insight, m_env.appModel->isGeneratingPersonalMemory(),
                                        m_isMBTIRevealed)) {
    case TodayMBTITileState::locked:
    case TodayMBTITileState::progress:
        return;
    case TodayMBTITileState::refresh:
        // The outcome reaches the tile through the app model's flag and the memory profile.
        detach(m_env.appModel->generatePersonalMemory(true));
        break;
    case TodayMBTITileState::teaser:
        m_isMBTIRevealed = true;
        break;
    case TodayMBTITileState::revealed:
        showMBTIDetail();
        break;
    }
    refreshNow();
}

// Ten signals in one event loop turn lead to one refresh: the first sets the flag and starts the
// timer, the others return. If refreshNow() is called directly meanwhile, it clears the flag and
// the timer finds nothing to do. With the section as context, the timer does not fire after its
// destruction.
void TodayReviewSection::scheduleRefresh()
{
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QTimer::singleShot(0, this, [this] {
        if (m_refreshPending)
            refreshNow();
    });
}

void TodayReviewSection::refreshNow()
{
    m_refreshPending = false;
    const QList<NoteRecord> visible = visibleNotes();
    refreshCards(visible);
    refreshTiles(visible);
    m_title->setText(L(QStringLiteral("回顾")));
    // isHidden() looks at the widget's own flag, which refreshCards() has just set; isVisible()
    // would be false whenever a parent is hidden, such as before the page is first shown.
    const bool hasCards = !m_cards->isHidden();
    // With every card switched off, the tiles still keep the section open as long as a note is
    // visible; a follow-up alone does so without notes.
    setVisible(hasCards || !visible.isEmpty());
    update();
}

void TodayReviewSection::refreshCards(const QList<NoteRecord>& visible)
{
    const QList<TodayReviewCard> shown = today_review::cards(
        {.random = setting(SettingKeys::homeRandomReview),
         .echo = setting(SettingKeys::homeYesterdayEcho),
         .followUp = setting(SettingKeys::homeFollowUp)},
        today_review::randomNote(visible, m_randomNoteID),
        today_review::yesterdayEcho(visible, m_env.clock->now(), calendar()), m_env.appModel->homeFollowUpSuggestion());
    const QHash<QUuid, QString>& plain = m_env.noteStore->reviewPlainTextByNoteID();
    // Kept before the reset below, to tell a different note from a refresh of the same one.
    const std::optional<QUuid> randomBefore = m_randomShownID;
    // The note's text fades out and the next one in when another note was asked for.
    const Motion randomMotion = std::exchange(m_randomNoteMotion, Motion::none());
    m_randomShownID.reset();
    m_echoShownID.reset();
    m_shownFollowUp.reset();
    for (const TodayReviewCard& card : shown) {
        switch (card.kind) {
        case TodayReviewCard::Kind::random: {
            m_randomShownID = card.note.id;
            // The first note and an edited one are set without a fade. begin() comes before
            // setText(), while the old text is still in place.
            if (randomBefore && *randomBefore != card.note.id)
                m_randomFade->begin(randomMotion);
            m_randomText->setText(today_review::displayText(card.note, plain));
            // New text at an unchanged width need not bring a Resize event, so the height is
            // adjusted directly.
            ReviewTextHeightKeeper::fit(m_randomText);
            // Tags and the date, rebuilt with the note.
            QLayout* footer = m_randomFooter->layout();
            // takeAt() hands over the item, so both it and its label are deleted here. The stretch
            // item has no widget, and deleting null does nothing.
            while (QLayoutItem* item = footer->takeAt(0)) {
                delete item->widget();
                delete item;
            }
            const QFont caption = designFont(TextStyle::caption);
            // At most three tags: a, b, c and d show as #a, #b and #c.
            for (const QString& tag : card.note.tags.mid(0, 3))
                footer->addWidget(new TodayText(QStringLiteral("#") + tag, caption, TodayText::Tone::accent, 1, m_randomFooter));
            footer->addWidget(new TodayText(formatLongDate(card.note.displayDate()), caption, TodayText::Tone::tertiary, 1,
                                            m_randomFooter));
            // The loop above removed the stretch as well, so it is added anew. The cast holds
            // because buildCards() gave the footer a QHBoxLayout.
            static_cast<QHBoxLayout*>(footer)->addStretch(1);
            break;
        }
        case TodayReviewCard::Kind::echo:
            m_echoShownID = card.note.id;
            m_echoText->setText(today_review::displayText(card.note, plain));
            ReviewTextHeightKeeper::fit(m_echoText);
            break;
        case TodayReviewCard::Kind::followUp:
            m_shownFollowUp = card.followUp;
            m_question->setText(card.followUp.question);
            ReviewTextHeightKeeper::fit(m_question);
            break;
        }
    }
    // The members were reset above, so a card missing from `shown` is hidden and its handlers find
    // no target.
    m_randomCard->setVisible(m_randomShownID.has_value());
    m_echoCard->setVisible(m_echoShownID.has_value());
    m_followUpCard->setVisible(m_shownFollowUp.has_value());
    m_another->setEnabled(visible.size() >= 2);
    m_cards->setVisible(!shown.isEmpty());
}

void TodayReviewSection::refreshTiles(const QList<NoteRecord>& visible)
{
    m_tiles->setVisible(!visible.isEmpty());
    if (visible.isEmpty())
        return;
    // Three different sets are in play: record days come from notes(), eligibility from the
    // reviewable notes, and `visible` only decides whether the tiles appear.
    m_timeTile->setValue(today_review::timeReviewTile(today_review::distinctRecordDayCount(m_env.noteStore->notes(), calendar())));
    const qsizetype eligible = eligibleNoteCount();
    m_mbtiTile->setValue(today_review::mbtiTile(eligible, today_review::mbtiInsight(eligible, m_env.memoryStore->profile()),
                                                m_env.appModel->isGeneratingPersonalMemory(), m_isMBTIRevealed));
}

TodayReviewSurface* TodayReviewSection::card(TodayReviewCard::Kind kind) const
{
    switch (kind) {
    case TodayReviewCard::Kind::random: return m_randomCard;
    case TodayReviewCard::Kind::echo: return m_echoCard;
    case TodayReviewCard::Kind::followUp: return m_followUpCard;
    }
    return nullptr;
}

// Goes by the cards' own flags, so the list is also filled while the page itself is hidden.
QList<TodayReviewSurface*> TodayReviewSection::shownCards() const
{
    QList<TodayReviewSurface*> out;
    if (m_cards->isHidden())
        return out;
    for (TodayReviewSurface* card : {m_randomCard, m_echoCard, m_followUpCard})
        if (!card->isHidden())
            out.push_back(card);
    return out;
}

// Gives the text last set; it remains after its card is hidden, because refreshCards() writes only
// the cards it shows.
QString TodayReviewSection::shownNoteText(TodayReviewCard::Kind kind) const
{
    switch (kind) {
    case TodayReviewCard::Kind::random: return m_randomText->text();
    case TodayReviewCard::Kind::echo: return m_echoText->text();
    case TodayReviewCard::Kind::followUp: return m_question->text();
    }
    return {};
}

void TodayReviewSection::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    chooseInitialRandomNote();
}

void TodayReviewSection::paintEvent(QPaintEvent*)
{
    // The cards' shadows lie outside their own rectangles.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    for (TodayReviewSurface* card : shownCards()) {
        // Without save and restore the translation would add up from card to card. The shift
        // covers only the offset of m_cards, the cards' parent.
        p.save();
        p.translate(m_cards->pos());
        card->paintShadow(p);
        p.restore();
    }
}

} // namespace pinwharf

namespace pinwharf {

// Returns null for a page without an app model. Members left unset here, such as the memory store
// and the defaults, are filled by the section's constructor.
QWidget* makeTodayReviewSection(TodayView& page, bool isWide, QWidget* parent)
{
    if (!page.appModel())
        return nullptr;
    TodayReviewSection::Environment environment;
    environment.appModel = page.appModel();
    environment.noteStore = &page.noteStore();
    environment.clock = &page.clock();
    // Asked at each use, so a change in the page's calendar takes effect at the next refresh; once
    // the page is gone, the current calendar is used.
    environment.calendar = [view = QPointer<TodayView>(&page)] {
        return view ? view->calendar() : ZonedCalendar::current();
    };
    auto* section = new TodayReviewSection(std::move(environment), isWide, parent);
    QObject::connect(&page, &TodayView::wideChanged, section, &TodayReviewSection::setWide);
    return section;
}

} // namespace pinwharf
