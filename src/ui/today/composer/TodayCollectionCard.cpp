/*
 * Builds a folder-shaped card for one collection from a snapshot of the note store. The
 * constructor picks and sorts the member notes, derives the detail line from them, and creates the
 * labels and buttons; notes that change later do not alter an existing card. The two actions work
 * on that same snapshot, with the first note as the latest one. Pointer enter and leave move one
 * animated value, which fades the action row between its resting and full opacity.
 */
#include "ui/today/composer/TodayCollectionCard.h"

#include "app/AppMessages.h"
#include "app/StatusToastCenter.h"
#include "capture/Pasteboard.h"
#include "collections/CollectionHandoffStore.h"
#include "platform/AppLanguage.h"
#include "storage/NoteStore.h"
#include "ui/collections/CollectionFolderShape.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/Icons.h"
#include "ui/motion/AnimatedValue.h"
#include "ui/motion/MotionPresets.h"
#include "ui/today/TodayText.h"
#include "ui/today/composer/TodaySymbolButton.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLabel>

#include <algorithm>

namespace pinwharf {

TodayCollectionCard::TodayCollectionCard(DailyTopicCollection collection, QColor tint, Environment environment,
                                         QWidget* parent)
    : QWidget(parent), m_collection(std::move(collection)), m_tint(std::move(tint)), m_env(environment)
{
    setObjectName(QStringLiteral("todayCollectionCard"));
    // Null services are replaced by the shared ones before anything else runs. The rest of the
    // class dereferences these pointers without checking them, so a service added to the
    // environment needs its default here too.
    if (!m_env.noteStore)
        m_env.noteStore = &NoteStore::shared();
    if (!m_env.toasts)
        m_env.toasts = &StatusToastCenter::shared();
    if (!m_env.pasteboard)
        m_env.pasteboard = &Pasteboard::general();
    if (!m_env.handoffs)
        m_env.handoffs = &CollectionHandoffStore::shared();
    if (!m_env.clock)
        m_env.clock = &Clock::shared();
    setAttribute(Qt::WA_Hover);
    setAccessibleName(m_collection.title);
    // As tall as its lines at the width it is given: the line under the title wraps to two in the side column,
    // which a height fixed at the size hint (one line at the hint's width) would cut.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    // The order matters: detailLine() may fall back to the title of the first member, so the notes
    // must already be filtered and sorted.
    m_notes = collectionNotes(m_collection, m_env.noteStore->notes());
    m_detail = detailLine(m_collection, m_notes, *m_env.handoffs);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 24, 12, 15);
    column->setSpacing(6);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    auto* folder = new QLabel(this);
    folder->setPixmap(symbolPixmap(QStringLiteral("folder.fill"), 11, m_tint, devicePixelRatioF()));
    folder->setFixedSize(11, 11);
    header->addWidget(folder, 0, Qt::AlignVCenter);
    auto* title = new TodayText(m_collection.title, designFont(TextStyle::body, QFont::DemiBold),
                                TodayText::Tone::primary, 1, this);
    title->setObjectName(QStringLiteral("todayCollectionTitle"));
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    header->addWidget(title, 1, Qt::AlignVCenter);
    header->addSpacing(4);
    QFont digits = designFont(TextStyle::caption);
    // The locale writes the number, so digits and grouping follow the app language and not the
    // system's.
    auto* count = new TodayText(AppLanguage::current().locale().toString(qlonglong(m_notes.size())), digits,
                                TodayText::Tone::tertiary, 1, this);
    count->setObjectName(QStringLiteral("todayCollectionCount"));
    header->addWidget(count, 0, Qt::AlignVCenter);
    column->addLayout(header);

    // An empty detail line gets no widget at all, which also avoids a blank row and its spacing in
    // the column.
    if (!m_detail.isEmpty()) {
        auto* detail =
            new TodayText(m_detail, designFont(TextStyle::caption), TodayText::Tone::secondary, 2, this);
        detail->setObjectName(QStringLiteral("todayCollectionDetail"));
        column->addWidget(detail);
    }

    auto* actions = new QWidget(this);
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 4, 0, 0);
    row->setSpacing(12);
    const QFont caption = designFont(TextStyle::caption);
    // Without notes there is nothing to open, so the button is not created and m_open stays null;
    // showsOpenButton() reads exactly that. The copy button below is created in either case.
    if (!m_notes.isEmpty()) {
        auto* open = new TodayLabelButton(L(QStringLiteral("打开随手记")), QStringLiteral("arrow.up.right"),
                                          TodayLabelButton::SymbolPlacement::leading, 10, caption,
                                          AppColor::appAccent(), actions);
        open->setObjectName(QStringLiteral("todayCollectionOpen"));
        open->setHelp(L(QStringLiteral("打开合集里最近更新的一条")));
        connect(open, &QAbstractButton::clicked, this, &TodayCollectionCard::openLatestNote);
        m_open = open;
        row->addWidget(open);
    }
    auto* copy = new TodayLabelButton(L(QStringLiteral("复制给 Agent")), QStringLiteral("doc.on.doc"),
                                      TodayLabelButton::SymbolPlacement::leading, 10, caption, AppColor::appAccent(),
                                      actions);
    copy->setObjectName(QStringLiteral("todayCollectionCopy"));
    copy->setHelp(L(QStringLiteral("复制这个合集的 Agent 提示词")));
    connect(copy, &QAbstractButton::clicked, this, &TodayCollectionCard::copyAgentPrompt);
    row->addWidget(copy);
    row->addStretch(1);
    // The effect sits on the row's container, so one opacity covers both buttons. The container
    // takes ownership of it in setGraphicsEffect().
    m_actionsOpacity = new QGraphicsOpacityEffect(actions);
    m_actionsOpacity->setOpacity(kRestingActionOpacity);
    actions->setGraphicsEffect(m_actionsOpacity);
    m_hover = new AnimatedValue(*m_env.clock, 0, this);
    connect(m_hover, &AnimatedValue::valueChanged, this, [this](double hover) {
        // Maps hover 0..1 onto 0.75..1: halfway gives 0.75 + 0.25 * 0.5 = 0.875. The clamp keeps
        // an animation that overshoots its target from pushing the opacity out of that range.
        m_actionsOpacity->setOpacity(kRestingActionOpacity + (1 - kRestingActionOpacity) * std::clamp(hover, 0.0, 1.0));
    });
    column->addWidget(actions);
}

// Walks the given notes once, so a note that is both inferred and added by hand appears a single
// time, and an id without a matching note is skipped. Callers rely on the sorted result: the first
// element is what gets opened and what lends its title to the detail line.
QList<NoteRecord> TodayCollectionCard::collectionNotes(const DailyTopicCollection& collection,
                                                       const QList<NoteRecord>& notes)
{
    QList<NoteRecord> members;
    for (const NoteRecord& note : notes) {
        // Memberships are optional; a note without any counts as not added by hand.
        const bool manual = note.collectionMemberships && note.collectionMemberships->contains(collection.id);
        if (collection.inferredNoteIDs.contains(note.id) || manual)
            members.push_back(note);
    }
    std::stable_sort(members.begin(), members.end(), collectionNoteOrder);
    return members;
}

QString TodayCollectionCard::detailLine(const DailyTopicCollection& collection, const QList<NoteRecord>& members,
                                        const CollectionHandoffStore& handoffs)
{
    // A handoff whose next step is empty does not end the search; control falls through to the
    // preview.
    if (const std::optional<ProjectHandoff> handoff = handoffs.resolveLatestHandoff(collection.id, members))
        if (!handoff->nextStep.isEmpty())
            return fillArgument(L(QStringLiteral("下一步 · %@")), handoff->nextStep);
    // A preview that is present but empty is returned as it is, so the title fallback is not
    // reached and the card shows no detail line.
    if (collection.preview)
        return *collection.preview;
    if (!members.isEmpty())
        return members.first().title;
    return {};
}

double TodayCollectionCard::actionOpacity() const
{
    return m_actionsOpacity->opacity();
}

void TodayCollectionCard::openLatestNote()
{
    // The method is public and can be called on a card that has no open button, so the empty case
    // is checked again before first().
    if (m_notes.isEmpty())
        return;
    m_env.noteStore->requestOpenNote(m_notes.first().id, NoteOpenOrigin::today);
}

void TodayCollectionCard::copyAgentPrompt()
{
    m_env.pasteboard->clearContents();
    // The prompt is built at the click: it reads the handoff store as it is now, but uses the
    // notes collected when the card was made. The detail line on the card can therefore be older
    // than the handoff behind the prompt.
    m_env.pasteboard->writeString(m_collection.makeAgentPrompt(m_notes, *m_env.handoffs));
    m_env.toasts->show(L(QStringLiteral("已复制提示词")));
}

void TodayCollectionCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath folder = CollectionFolderShape::path(QSizeF(size()));
    // Two translucent layers: the text background at 0.7 first, then the tint at 0.11 over it. In
    // the other order the background would wash out most of the tint.
    p.fillPath(folder, withOpacity(schemeColors(this).textBackground, 0.7));
    p.fillPath(folder, withOpacity(m_tint, 0.11));
}

void TodayCollectionCard::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    // Reduced motion is read at the time of the event, so a changed setting applies from the next
    // enter or leave.
    m_hover->setTarget(1, MotionPreset::hover(DesignEnvironment::reduceMotion()));
}

void TodayCollectionCard::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_hover->setTarget(0, MotionPreset::hover(DesignEnvironment::reduceMotion()));
}

} // namespace pinwharf
