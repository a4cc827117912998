/*
 * Switches the page between a locked placeholder and the live graph, according to how many
 * distinct note ids count toward the threshold. The constructor builds the placeholder once,
 * connects two store signals to refresh and then calls it, so the first state and later ones take
 * the same path. Each refresh recounts the notes and then shows the placeholder with new numbers,
 * hands the notes to the graph already there, or builds a graph. The view pointer also records
 * which of the two states the page is in.
 */
#include "ui/starmap/StarMapPage.h"

#include "platform/AppLanguage.h"
#include "platform/CountText.h"
#include "relationships/store/NoteRelationshipStore.h"
#include "storage/NoteStore.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/Icons.h"
#include "ui/starmap/ConnectionsGraphView.h"
#include "ui/starmap/StarStyles.h"

#include <QtCore/QSet>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QVBoxLayout>

namespace pinwharf {

qsizetype starMapNoteCount(const QList<NoteRecord>& notes, const std::function<QString(const NoteRecord&)>& plainText)
{
    // A set, so an id met both as a merge source and as a note of its own counts once.
    QSet<QUuid> counted;
    counted.reserve(notes.size());
    for (const NoteRecord& note : notes) {
        // A merged note stands for its sources and not for itself: one note merged from three
        // others adds 3. The content of the sources is not looked at.
        for (const NoteOriginalSource& source : note.originalSources)
            counted.insert(source.id);
        if (!note.originalSources.isEmpty())
            continue;
        // Only an empty title needs the body's text.
        if (!note.title.trimmed().isEmpty() || (plainText && !plainText(note).trimmed().isEmpty()))
            counted.insert(note.id);
    }
    return counted.size();
}

namespace {

class StarMapLockedView : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), AppColor::starMapNight());
    }
};

QLabel* lockedLabel(const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(font);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    return label;
}

} // namespace

StarMapPage::StarMapPage(NoteStore& notes, NoteRelationshipStore& relationships, Clock& clock, QWidget* parent)
    : QWidget(parent), m_notes(notes), m_relationships(relationships), m_clock(clock)
{
    setObjectName(QStringLiteral("starMapPage"));
    setPalette(designPalette(ColorScheme::dark));
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    m_placeholder = new StarMapLockedView(this);
    m_placeholder->setObjectName(QStringLiteral("starMapLocked"));
    m_placeholder->setPalette(designPalette(ColorScheme::dark));
    auto* column = new QVBoxLayout(m_placeholder);
    column->setSpacing(8);
    column->addStretch(1);
    auto* symbol = lockedLabel(QFont(), StarStyles::secondary(), m_placeholder);
    symbol->setPixmap(symbolPixmap(QStringLiteral("point.3.connected.trianglepath.dotted"), 44,
                                   StarStyles::secondary(), devicePixelRatioF()));
    column->addWidget(symbol);
    column->addSpacing(6);
    auto* title = lockedLabel(designFont(TextStyle::title2, QFont::Bold), StarStyles::primary(), m_placeholder);
    title->setText(L(QStringLiteral("星图")));
    column->addWidget(title);
    m_unlockLine = lockedLabel(designFont(TextStyle::body), StarStyles::secondary(), m_placeholder);
    column->addWidget(m_unlockLine);
    m_missingLine = lockedLabel(designFont(TextStyle::body), StarStyles::secondary(), m_placeholder);
    m_missingLine->setObjectName(QStringLiteral("starMapMissingLine"));
    column->addWidget(m_missingLine);
    column->addStretch(1);
    m_stack->addWidget(m_placeholder);

    // Both signals matter: the count reads cached texts, so a new review snapshot can change it
    // while the notes stay the same. The first refresh needs the labels and the stack built above.
    connect(&m_notes, &NoteStore::notesChanged, this, &StarMapPage::refresh);
    connect(&m_notes, &NoteStore::reviewSnapshotChanged, this, &StarMapPage::refresh);
    refresh();
}

QString StarMapPage::placeholderText() const { return m_unlockLine->text() + QLatin1Char('\n') + m_missingLine->text(); }

void StarMapPage::openNoteFromStarMap(const QUuid& noteID) { m_notes.requestOpenNote(noteID, NoteOpenOrigin::notes); }

void StarMapPage::refresh()
{
    // The cached texts only: an empty-titled note whose text is not known yet counts once the review snapshot
    // brings it (decoding bodies here would block the window).
    m_count = starMapNoteCount(m_notes.notes(), [this](const NoteRecord& note) {
        // An unknown text becomes an empty string and so does not count yet.
        return m_notes.cachedPlainText(note).value_or(QString());
    });
    const bool unlocked = m_count >= unlockThreshold;
    if (!unlocked) {
        // Back below the threshold the graph is discarded. deleteLater keeps it alive until
        // control returns to the event loop, so a call still running inside it can finish.
        if (m_view) {
            m_stack->removeWidget(m_view);
            m_view->deleteLater();
            m_view = nullptr;
        }
        m_unlockLine->setText(
            fillPlaceholders(L(QStringLiteral("写满 %lld 条随手记后解锁"), unlockThreshold), {QString::number(unlockThreshold)}));
        // The count is below 30 here, so the number shown is at least 1: with 27 notes counted it
        // is 3.
        m_missingLine->setText(
            fillPlaceholders(L(QStringLiteral("还差 %lld 条")), {QString::number(unlockThreshold - m_count)}));
        m_stack->setCurrentWidget(m_placeholder);
        return;
    }
    if (m_view) {
        // A graph already on show gets the new notes in place and is not rebuilt.
        m_view->setNotes(m_notes.notes());
        return;
    }
    ConnectionsGraphView::Options options;
    options.notes = m_notes.notes();
    options.onOpenNote = [this](const QUuid& id) { openNoteFromStarMap(id); };
    options.store = &m_relationships;
    options.clock = &m_clock;
    options.plainText = [this](const NoteRecord& note) { return m_notes.plainText(note); };
    m_view = new ConnectionsGraphView(std::move(options), this);
    m_view->setShowsCloseButton(false);
    m_stack->addWidget(m_view);
    // A stacked layout that already has a current widget does not bring an added one forward, so
    // the graph is selected here.
    m_stack->setCurrentWidget(m_view);
}

} // namespace pinwharf
