/*
 * Shows the time review as a dialog around a scrolling page with one collapsible section per
 * range. The page owns the model and passes each section widget a state that belongs to that
 * model, so the widgets have to be destroyed before it. Expansion changes travel back through a
 * signal into the page's own set of open ranges. The dialog paints the background itself, while
 * the page and its viewport stay unfilled so that it shows through. For use in the app, a factory
 * first joins the note store, the memory store and the AI settings into the environment that both
 * constructors take.
 */
#include "ui/memory/review/MemoryReviewSheet.h"

#include "app/AppModel.h"
#include "memory/PersonalMemoryStore.h"
#include "platform/AppLanguage.h"
#include "storage/NoteStore.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/GlassControlBackground.h"
#include "ui/design/PageBackground.h"
#include "ui/memory/review/MemoryReviewMemoryStore.h"
#include "ui/memory/review/MemoryReviewRangeSection.h"
#include "ui/memory/review/NotePreviewPopover.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace pinwharf {

namespace {

constexpr int kReviewContentMaxWidth = 1080;

} // namespace

// ---- MemoryReviewView -------------------------------------------------------------------------------

MemoryReviewView::MemoryReviewView(MemoryReviewModel::Environment environment, QWidget* parent)
    : QScrollArea(parent), m_model(std::make_unique<MemoryReviewModel>(environment))
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAccessibleName(L(QStringLiteral("时间回顾")));
    viewport()->setAutoFillBackground(false);

    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    // The content takes the full width until it reaches its maximum, and the two empty stretches
    // then share what is left, which centres it. With 1400 px available, the margins leave 1344,
    // the content takes 1080 and each side gets 132.
    auto* centring = new QHBoxLayout(page);
    centring->setContentsMargins(28, 12, 28, 28);
    centring->addStretch(0);
    auto* content = new QWidget(page);
    content->setMaximumWidth(kReviewContentMaxWidth);
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    centring->addWidget(content, 1);
    centring->addStretch(0);

    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto* note = new QLabel(L(QStringLiteral("随着记录积累，更多时间范围会逐步解锁。")), content);
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setFont(designFont(TextStyle::subheadline));
    QPalette palette = note->palette();
    palette.setColor(QPalette::WindowText, schemeColors(this).secondary);
    note->setPalette(palette);
    column->addWidget(note);

    // The sections need a store in any case, so an environment without one falls back to the
    // shared store.
    NoteStore* noteStore = environment.noteStore ? environment.noteStore : &NoteStore::shared();
    // The order of this loop matters: `section()` uses the enum value of a range as the position
    // in `m_sections`. The set of open ranges already holds its initial value here, because member
    // initializers run before the constructor body.
    for (MemoryReviewRange range : memory_review_range::allRanges()) {
        auto* section = new MemoryReviewRangeSection(m_model->section(range), noteStore,
                                                     m_expandedRanges.contains(range), content);
        section->setObjectName(memory_review_range::rawValue(range));
        connect(section, &MemoryReviewRangeSection::expandedChanged, this, [this, range](bool expanded) {
            if (expanded)
                m_expandedRanges.insert(range);
            else
                m_expandedRanges.remove(range);
        });
        column->addWidget(section);
        m_sections.append(section);
    }
    column->addStretch(1);
    setWidget(page);
    // `setWidget` turns automatic background filling on again, so it has to be switched off a
    // second time after that call.
    page->setAutoFillBackground(false);
}

// Members are destroyed before the base class deletes child widgets, so without the explicit
// delete the model would go while its sections still existed. `takeWidget` detaches the page from
// the scroll area first, and deleting the page takes every section with it.
MemoryReviewView::~MemoryReviewView()
{
    // The sections hold the model's section states: they go first.
    delete takeWidget();
}

MemoryReviewRangeSection* MemoryReviewView::section(MemoryReviewRange range) const
{
    // `value` gives a null pointer for a position outside the list instead of asserting.
    return m_sections.value(qsizetype(range));
}

// ---- MemoryReviewSheet -----------------------------------------------------------------------------

MemoryReviewSheet::MemoryReviewSheet(MemoryReviewModel::Environment environment, QWidget* parent) : QDialog(parent)
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(L(QStringLiteral("时间回顾")));
    setMinimumSize(720, 560);
    resize(860, 680);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(28, 22, 28, 6);
    header->setSpacing(16);
    auto* title = new QLabel(L(QStringLiteral("时间回顾")), this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(designFont(TextStyle::title2, QFont::DemiBold));
    title->setAccessibleDescription(QStringLiteral("heading"));
    header->addWidget(title);
    header->addStretch(1);
    m_done = new QPushButton(L(QStringLiteral("完成")), this);
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter could then close
    // the sheet.
    m_done->setAutoDefault(false);
    m_done->setCursor(Qt::PointingHandCursor);
    applyDoneStyle();
    connect(m_done, &QPushButton::clicked, this, &QDialog::reject); // Escape rejects as well
    header->addWidget(m_done);
    column->addLayout(header);

    m_view = new MemoryReviewView(std::move(environment), this);
    column->addWidget(m_view, 1);
}

MemoryReviewSheet::~MemoryReviewSheet() = default;

// The store adapter must exist before the sheet, whose constructor takes its address, so it starts
// without a parent and is handed to the sheet afterwards to share its lifetime. The sheet is
// returned without being shown.
MemoryReviewSheet* MemoryReviewSheet::makeForApp(AppModel& appModel, QWidget* parent, PersonalMemoryStore* memory)
{
    auto* memories = new PersonalMemoryReviewStore(memory ? *memory : PersonalMemoryStore::shared());
    MemoryReviewModel::Environment environment;
    environment.noteStore = &appModel.noteStore();
    environment.memoryStore = memories;
    environment.aiSettings = &appModel.aiSettings();
    auto* sheet = new MemoryReviewSheet(environment, parent);
    memories->setParent(sheet);
    return sheet;
}

// The colours are written into the style sheet as text, so they stay fixed until this runs again.
// `HexArgb` keeps the alpha part, which translucent scheme colours need.
void MemoryReviewSheet::applyDoneStyle()
{
    const SchemeColors& colors = schemeColors(this);
    m_done->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %2;"
                                         " border-radius: 13px; padding: 4px 16px; min-height: 18px; }"
                                         "QPushButton:pressed { background: %3; }")
                              .arg(colors.primary.name(QColor::HexArgb), colors.quaternary.name(QColor::HexArgb),
                                   quinaryFill(this).name(QColor::HexArgb)));
}

void MemoryReviewSheet::changeEvent(QEvent* event)
{
    // Change events already arrive while the constructor runs, for example when the title is set,
    // which is why `m_done` is tested below.
    QDialog::changeEvent(event);
    // The button's colours are the scheme's: a switch of appearance while the sheet is open changes them.
    if (event->type() == QEvent::PaletteChange && m_done)
        applyDoneStyle();
}

void MemoryReviewSheet::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintPageBackground(painter, rect(), colorSchemeOf(this), DesignEnvironment::reduceTransparency());
}

} // namespace pinwharf
