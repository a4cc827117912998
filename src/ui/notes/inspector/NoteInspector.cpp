/*
 * Shows the selected note's collections, related notes, tags and source in four sections, or a
 * placeholder when no note is selected. The constructor builds the sections once and connects
 * change signals of the store and sources to refresh, which hands the selected note to one fill
 * method per section. A fill method rebuilds its rows only when the new values differ from those
 * it last showed, so a change of colours or language has to empty the sections first. The tag
 * editor is a popover tied to one note; refresh closes it when the selection moves.
 */
#include "ui/notes/inspector/NoteInspector.h"

#include "model/DateTexts.h"
#include "platform/AppLanguage.h"
#include "storage/NoteStore.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/ExternalUrl.h"
#include "ui/design/GlassControlBackground.h"
#include "ui/design/WrappedText.h"
#include "ui/notes/inspector/NoteTagsEditor.h"
#include "ui/notes/list/NoteListRow.h"
#include "ui/notes/list/NoteSymbols.h"
#include "ui/root/RootServices.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QFontMetricsF>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace pinwharf {

namespace {

// Takes the body font and fixes it at 12 pixels. TextLines derives its symbol size and indent from
// pixelSize(), which is -1 for a font sized in points, so a text with a symbol needs a font made
// this way.
QFont calloutFont(QFont::Weight weight = QFont::Normal)
{
    QFont f = designFont(TextStyle::body, weight);
    f.setPixelSize(12);
    return f;
}

// Takes items from the front until takeAt returns null, and goes into nested layouts such as the
// label row of the source section. Deleting the item frees a widget's wrapper or the nested
// layout, not the widget. A widget is hidden at once and deleted from the event loop; until then
// it is still a child of its parent, so searches through the children can meet it.
void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Later: the widget may be the button whose click is being handled.
            w->hide();
            w->deleteLater();
        } else if (QLayout* inner = item->layout())
            clearLayout(inner);
        delete item;
    }
}

enum class Tone { primary, secondary, accent };

// Our own words wrap instead of being cut: four lines hold any of them in every language at the narrowest panel.
constexpr int kOwnTextLines = 4;

// Resolves the colour at the moment of the call. TextLines asks on each paint and so follows the
// palette, while plainLabel stores the answer and has to be built again after a change.
QColor toneColor(Tone tone, const QWidget* widget)
{
    switch (tone) {
    case Tone::primary: return noteColors(widget).primary;
    case Tone::secondary: return noteColors(widget).secondary;
    case Tone::accent: return AppColor::appAccent();
    }
    // Reached only by a value outside the enum; the result is an invalid colour.
    return {};
}

/// Text of a fixed number of lines at most, with an optional leading symbol; painted as plain text.
class TextLines : public QWidget {
public:
    TextLines(QString text, QFont font, Tone tone, int maxLines, QString symbol, QWidget* parent)
        : QWidget(parent)
        , m_text(std::move(text))
        , m_font(std::move(font))
        , m_tone(tone)
        , m_maxLines(maxLines)
        , m_symbol(std::move(symbol))
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // The height depends on the width: a narrower panel wraps the text onto more lines, and
        // the layout has to ask heightForWidth for the taller row.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setAccessibleName(m_text);
    }
    const QString& text() const { return m_text; }
    const QString& symbol() const { return m_symbol; }
    /// Shows all of its text: nothing elided, and as high as its lines.
    bool isWhole() const
    {
        // Whitespace is taken out of both sides before comparing, so a space lost at a line break
        // does not count as missing text, while a dropped letter or an added ellipsis does. The
        // height is tested as well, because a layout may squeeze the widget down to one line, its
        // minimum.
        const QStringList lines = wrappedTextLines(m_text, m_font, textWidth(width()), m_maxLines);
        static const QRegularExpression space(QStringLiteral("\\s"));
        const auto letters = [](QString text) { return text.remove(space); };
        return letters(lines.join(QString())) == letters(m_text) && height() >= heightForWidth(width());
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // At least one line, so an empty text still keeps the height of a row.
        const int lines = std::max<int>(1, int(wrappedTextLines(m_text, m_font, textWidth(width), m_maxLines).size()));
        return int(std::ceil(QFontMetricsF(m_font).lineSpacing() * lines));
    }
    QSize sizeHint() const override
    {
        const QFontMetricsF fm(m_font);
        // Width of the text on a single line plus the symbol's indent, capped at 220. A text of
        // 100 pixels with a symbol in a 12 pixel font asks for 100 + 18 = 118; one of 300 pixels
        // asks for 220 and the height of its wrapped lines.
        const int w = int(std::ceil(fm.horizontalAdvance(m_text))) + symbolWidth();
        return QSize(std::min(w, 220), heightForWidth(std::min(w, 220)));
    }
    QSize minimumSizeHint() const override { return QSize(40, int(std::ceil(QFontMetricsF(m_font).lineSpacing()))); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        const QColor color = toneColor(m_tone, this);
        const qreal lineHeight = std::ceil(QFontMetricsF(m_font).lineSpacing());
        if (!m_symbol.isEmpty()) {
            const int size = m_font.pixelSize();
            // Centres the symbol on the first line, not on the block: with a line height of 16 and
            // a size of 12 it starts at y = 2.
            p.drawPixmap(QPointF(0, (lineHeight - size) / 2),
                         noteSymbolPixmap(m_symbol, size, color, devicePixelRatioF()));
        }
        p.setFont(m_font);
        p.setPen(color);
        qreal y = 0;
        // Wrapped lines keep the indent too, so they align under the first line's text and not
        // under the symbol.
        const qreal x = symbolWidth();
        // Wraps with the same width and line limit as heightForWidth, so the lines painted are the
        // lines that were measured.
        for (const QString& line : wrappedTextLines(m_text, m_font, textWidth(width()), m_maxLines)) {
            p.drawText(QRectF(x, y, width() - x, lineHeight), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                       line);
            y += lineHeight;
        }
    }

    // The symbol is a square of the font's pixel size followed by a gap of 6 pixels; without a
    // symbol the text starts at the left edge.
    int symbolWidth() const { return m_symbol.isEmpty() ? 0 : m_font.pixelSize() + 6; }
    // Never below 1, so a widget narrower than its symbol still passes a positive width to the
    // wrapping.
    qreal textWidth(int width) const { return std::max(1, width - symbolWidth()); }

    QString m_text;
    QFont m_font;
    Tone m_tone;
    int m_maxLines;
    QString m_symbol;
};

/// The source's host: one accent line that opens the address in the browser (http and https only).
class SourceLinkLine : public TextLines {
public:
    SourceLinkLine(const ArticleSourceLink& link, QWidget* parent)
        : TextLines(link.text, calloutFont(), Tone::accent, 1, QString(), parent)
        , m_url(link.url)
    {
        setCursor(Qt::PointingHandCursor);
        // The line shows only the link's text; the tooltip gives the full address.
        setToolTip(plainTextToolTip(m_url.toString()));
        // The line can be reached with Tab but does not take focus on a click; keyPressEvent then
        // stands in for the mouse.
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Tested on release and inside the line, so moving the pointer away before letting go
        // cancels the click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            openWebUrl(m_url);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)
            openWebUrl(m_url);
        else
            TextLines::keyPressEvent(event);
    }

private:
    QUrl m_url;
};

/// One related note: its title (two lines at most) over the relationship's topic; the whole row clicks.
class RelatedNoteButton : public QAbstractButton {
public:
    RelatedNoteButton(QString title, QString topic, QWidget* parent)
        : QAbstractButton(parent)
        , m_title(std::move(title))
        , m_topic(std::move(topic))
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the row when the pointer enters or leaves; paintEvent reads
        // underMouse() for the highlight and would otherwise show a stale state.
        setAttribute(Qt::WA_Hover);
        setAccessibleName(m_title);
        setAccessibleDescription(L(QStringLiteral("打开这条相关随手记")));
        setToolTip(plainTextToolTip(m_title));
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // The sum mirrors paintEvent: one or two title lines, a gap of 3, then one caption line.
        // With line spacings of 15 and 13, a two-line title gives 30 + 3 + 13 = 46. Change both
        // methods together, or the topic is cut off or leaves a gap.
        const int titleLines =
            std::max<int>(1, int(wrappedTextLines(m_title, titleFont(), width, 2).size()));
        return int(std::ceil(QFontMetricsF(titleFont()).lineSpacing() * titleLines + 3
                             + QFontMetricsF(designFont(TextStyle::caption)).lineSpacing()));
    }
    QSize sizeHint() const override { return QSize(200, heightForWidth(200)); }

protected:
    static QFont titleFont() { return calloutFont(QFont::Medium); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const SchemeColors& colors = noteColors(this);
        // rgb() drops any alpha of the primary colour, so the opacity is applied to an opaque
        // colour. Pressed is twice as strong as hovered.
        if (underMouse() || isDown())
            p.fillPath(roundedRectPath(QRectF(rect()).adjusted(-4, -2, 4, 2), 6),
                       withOpacity(QColor(colors.primary.rgb()), isDown() ? 0.08 : 0.04));
        const QFont title = titleFont();
        const qreal titleLine = std::ceil(QFontMetricsF(title).lineSpacing());
        p.setFont(title);
        p.setPen(colors.primary);
        qreal y = 0;
        for (const QString& line : wrappedTextLines(m_title, title, width(), 2)) {
            p.drawText(QRectF(0, y, width(), titleLine), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
            y += titleLine;
        }
        y += 3;
        const QFont caption = designFont(TextStyle::caption);
        p.setFont(caption);
        p.setPen(colors.secondary);
        // The topic stays on one line and is elided, since heightForWidth reserves just one
        // caption line.
        p.drawText(QRectF(0, y, width(), std::ceil(QFontMetricsF(caption).lineSpacing())),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetricsF(caption).elidedText(m_topic, Qt::ElideRight, width()));
    }

private:
    QString m_title;
    QString m_topic;
};

/// The tags in an adaptive grid: columns at least 58 points wide, one subtle pill per cell.
class TagPillGrid : public QWidget {
public:
    static constexpr qreal kMinimumColumn = 58;
    static constexpr qreal kSpacing = 8;

    TagPillGrid(QStringList tags, QWidget* parent) : QWidget(parent), m_tags(std::move(tags))
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setMouseTracking(true);
    }
    const QStringList& tags() const { return m_tags; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // Division rounded up: 7 tags in 3 columns give (7 + 2) / 3 = 3 rows. No tags give 0 rows,
        // which is answered apart because the gaps would otherwise count as -1.
        const qsizetype rows = (m_tags.size() + columns(width) - 1) / columns(width);
        return rows == 0 ? 0 : int(rows * pillHeight() + (rows - 1) * kSpacing);
    }
    QSize sizeHint() const override { return QSize(200, heightForWidth(200)); }

protected:
    bool event(QEvent* e) override
    {
        // One widget draws all the pills, so the tooltip is set for the tag under the pointer just
        // before QWidget::event shows it. Between cells it is emptied, or the previous tag's text
        // would appear there.
        if (e->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(e);
            const qsizetype i = indexAt(help->pos());
            if (i >= 0)
                setToolTip(plainTextToolTip(m_tags[i]));
            else
                setToolTip(QString());
        }
        return QWidget::event(e);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const SchemeColors& colors = noteColors(this);
        for (qsizetype i = 0; i < m_tags.size(); ++i) {
            const NoteTagPill pill{m_tags[i], false, true};
            const QRectF cell = cellRect(i);
            // A pill keeps its natural width, centred in its cell, and shrinks only when the cell
            // is narrower.
            const qreal w = std::min(pill.naturalSize().width(), cell.width());
            pill.paint(p, QRectF(cell.center().x() - w / 2, cell.top(), w, cell.height()), colors);
        }
    }

private:
    int columns(int width) const
    {
        // n columns need n * 58 + (n - 1) * 8 pixels, so n is (width + 8) / 66 rounded down: a
        // width of 200 gives 208 / 66 = 3. At least one column remains at any width, which also
        // keeps the divisions by this count valid.
        return std::max(1, int((width + kSpacing) / (kMinimumColumn + kSpacing)));
    }
    // The height of a one-letter pill serves for each row, so rows are equally high and
    // heightForWidth agrees with cellRect.
    qreal pillHeight() const { return NoteTagPill{QStringLiteral("x"), false, true}.naturalSize().height(); }
    QRectF cellRect(qsizetype i) const
    {
        const int cols = columns(width());
        // Shares out what the gaps leave: at a width of 200 with 3 columns, (200 - 16) / 3 is
        // about 61.3 per cell. Tag 4 then falls in row 1, column 1.
        const qreal cellWidth = (width() - (cols - 1) * kSpacing) / cols;
        const qsizetype row = i / cols;
        const qsizetype col = i % cols;
        return QRectF(col * (cellWidth + kSpacing), row * (pillHeight() + kSpacing), cellWidth, pillHeight());
    }
    qsizetype indexAt(const QPoint& pos) const
    {
        // Tests the cell and not the painted pill, so the empty part beside a short pill also
        // answers with its tag.
        for (qsizetype i = 0; i < m_tags.size(); ++i)
            if (cellRect(i).contains(pos))
                return i;
        return -1;
    }

    QStringList m_tags;
};

/// "还没有随手记" under the note symbol, centred; while the notes file cannot be read, it says that instead.
class InspectorPlaceholder : public QWidget {
public:
    explicit InspectorPlaceholder(QWidget* parent) : QWidget(parent)
    {
        setMinimumHeight(160);
        setAccessibleName(title());
    }

    void setUnreadableFile(bool unreadable)
    {
        // refresh calls this each time; an unchanged state costs no repaint.
        if (m_unreadableFile == unreadable)
            return;
        m_unreadableFile = unreadable;
        setAccessibleName(title());
        update();
    }

    [[nodiscard]] QString title() const
    {
        return L(m_unreadableFile ? QStringLiteral("无法读取随手记文件") : QStringLiteral("还没有随手记"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const SchemeColors& colors = noteColors(this);
        const QPixmap icon = noteSymbolPixmap(QStringLiteral("note.text"), 36, colors.tertiary, devicePixelRatioF());
        const QFont font = designFont(TextStyle::title3, QFont::DemiBold);
        const QString text = title();
        // Wrapped: some languages' words for the unreadable file are wider than the column.
        const QRectF column(12, 0, std::max(0, width() - 24), height());
        const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
        const qreal titleHeight = QFontMetricsF(font).boundingRect(column, flags, text).height();
        // Centres icon, gap and title as one block of 36 + 10 + titleHeight. At a height of 160
        // with a title of 20, top is 47 and the text starts at 47 + 46 = 93.
        const qreal top = (height() - 36 - 10 - titleHeight) / 2;
        p.drawPixmap(QPointF((width() - 36) / 2.0, top), icon);
        p.setFont(font);
        p.setPen(colors.secondary);
        p.drawText(QRectF(column.left(), top + 46, column.width(), titleHeight), flags, text);
    }

    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::LanguageChange)
            setAccessibleName(title());
    }

private:
    bool m_unreadableFile = false;
};

// Plain text format keeps markup characters in the text from being read as rich text. The colour
// is copied into the label's own palette here, so the label does not pick up a later change of
// scheme.
QLabel* plainLabel(const QString& text, const QFont& font, Tone tone, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, toneColor(tone, parent));
    label->setPalette(palette);
    return label;
}

QToolButton* headerButton(const QString& title, const QString& symbol, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(14, 14));
    // The colour is baked into the icon; changeEvent sets a new one when the palette changes.
    button->setIcon(noteSymbolIcon(symbol, noteColors(parent).secondary));
    button->setAccessibleName(title);
    button->setToolTip(plainTextToolTip(title));
    button->setFixedSize(22, 22);
    return button;
}

/// A section: its header (with an optional button) above a body; the body's items `spacing` apart.
QVBoxLayout* addSection(QVBoxLayout* column, QWidget* owner, const QString& title, QWidget* headerButton,
                        int spacing, QWidget** sectionOut = nullptr)
{
    // The header and body share one widget, handed out through sectionOut, so a caller can hide a
    // section with its title. The returned layout holds only the body, and clearing it leaves the
    // header in place.
    auto* section = new QWidget(owner);
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    QLabel* label = plainLabel(title, designFont(TextStyle::subheadline, QFont::DemiBold), Tone::secondary, section);
    label->setObjectName(QStringLiteral("sectionHeader"));
    label->setAccessibleDescription(QStringLiteral("heading"));
    header->addWidget(label);
    header->addStretch(1);
    if (headerButton) {
        // The button was created under another parent; moving it into the section makes it hide
        // and die with the section.
        headerButton->setParent(section);
        header->addWidget(headerButton);
    }
    layout->addLayout(header);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(spacing);
    layout->addLayout(body);
    column->addWidget(section);
    if (sectionOut)
        *sectionOut = section;
    return body;
}

} // namespace

NoteInspector::NoteInspector(NoteStore& store, NoteInspectorSources sources, NoteInspectorActions actions,
                             QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_sources(std::move(sources))
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("noteInspector"));
    // Comes before the connections and the first refresh, since refresh uses the placeholder, the
    // content widget and the section bodies without testing them.
    buildSections();

    connect(&m_store, &NoteStore::notesChanged, this, &NoteInspector::refresh);
    connect(&m_store, &NoteStore::selectedNoteIDChanged, this, &NoteInspector::refresh);
    connect(&m_store, &NoteStore::dataHealthStateChanged, this, &NoteInspector::refresh);
    if (TopicCollectionSource* source = collections())
        connect(source, &TopicCollectionSource::collectionsChanged, this, &NoteInspector::refresh);
    if (m_sources.relatedNotes)
        connect(m_sources.relatedNotes.get(), &RelatedNotesSource::archiveChanged, this, &NoteInspector::refresh);
    refresh();
}

// The popover is a child of this widget, and QWidget's destructor would delete it only after the
// members used by the dismissed handler are gone. It is therefore cut off and deleted here, while
// they still exist.
NoteInspector::~NoteInspector()
{
    if (m_popover) {
        // Closing here must not write the page's flag back from a half-destroyed inspector.
        m_popover->disconnect(this);
        delete m_popover;
    }
}

TopicCollectionSource* NoteInspector::collections() const
{
    return m_sources.collections.get();
}

const RelatedNotesSource& NoteInspector::relatedSource() const
{
    // An empty source stands in when none was given, so fillRelated needs no null case. It is
    // static because a reference to it is returned.
    static const RelatedNotesSource none;
    return m_sources.relatedNotes ? *m_sources.relatedNotes : none;
}

void NoteInspector::buildSections()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_placeholder = new InspectorPlaceholder(this);
    outer->addWidget(m_placeholder);

    m_content = new QWidget(this);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(18);

    auto* addButton = headerButton(L(QStringLiteral("加入合集")), QStringLiteral("folder.badge.plus"), m_content);
    m_addToCollection = addButton;
    connect(addButton, &QAbstractButton::clicked, this, [this] {
        if (m_noteID && m_actions.addToCollection)
            m_actions.addToCollection(*m_noteID);
    });
    m_collectionsBody = addSection(column, m_content, L(QStringLiteral("合集")), addButton, 8);

    m_relatedBody = addSection(column, m_content, L(QStringLiteral("相关随手记")), nullptr, 9, &m_relatedSection);

    auto* tagsButton = headerButton(L(QStringLiteral("编辑标签")), QStringLiteral("plus"), m_content);
    m_editTags = tagsButton;
    connect(tagsButton, &QAbstractButton::clicked, this, [this] { requestTagEditor(true); });
    m_tagsBody = addSection(column, m_content, L(QStringLiteral("标签")), tagsButton, 8);

    m_sourceBody = addSection(column, m_content, L(QStringLiteral("来源")), nullptr, 6);
    column->addStretch(1);
    outer->addWidget(m_content);
}

bool NoteInspector::showsPlaceholder() const
{
    return !m_noteID;
}

QString NoteInspector::placeholderTitle() const
{
    // The cast relies on buildSections, which stores an InspectorPlaceholder in m_placeholder.
    return static_cast<const InspectorPlaceholder*>(m_placeholder)->title();
}

bool NoteInspector::showsRelatedNotes() const
{
    return m_noteID && !m_related.isEmpty();
}

QAbstractButton* NoteInspector::relatedNoteButton(qsizetype position) const
{
    return position >= 0 && position < m_relatedButtons.size() ? m_relatedButtons[position] : nullptr;
}

void NoteInspector::refresh()
{
    const std::optional<NoteRecord> note = m_store.selectedNote();
    // Kept before m_noteID is overwritten, so that a move to another note, or to none, can be told
    // from a mere change of the same note, which leaves the tag editor open.
    const std::optional<QUuid> previous = m_noteID;
    m_noteID = note ? std::optional(note->id) : std::nullopt;
    const bool fileUnreadable = m_store.localDataHealthState() == DataHealthState::archiveCorrupted;
    static_cast<InspectorPlaceholder*>(m_placeholder)->setUnreadableFile(fileUnreadable);
    m_placeholder->setVisible(!note);
    m_content->setVisible(bool(note));
    if (m_popover && m_popover->isVisible() && previous != m_noteID)
        closeTagEditor();
    if (!note) {
        // Emptied with what they hold: the next note's sections compare with nothing and are filled.
        clearSections();
        return;
    }
    fillCollections(*note);
    fillRelated(*note);
    fillTags(*note);
    fillSource(*note);
}

// Empties the layouts and the remembered values together. The button list and the link pointer
// must go too, because their widgets are now waiting to be deleted.
void NoteInspector::clearSections()
{
    for (QVBoxLayout* body : {m_collectionsBody, m_relatedBody, m_tagsBody, m_sourceBody})
        clearLayout(body);
    m_collectionTitles.clear();
    m_related.clear();
    m_relatedButtons.clear();
    m_tags.clear();
    m_sourceLines.clear();
    m_sourceLink.reset();
    m_sourceLinkWidget = nullptr;
}

QStringList NoteInspector::collectionTitles() const
{
    QStringList titles;
    // The symbol tells a collection from the line saying that there is none: only collection rows
    // carry one.
    for (int i = 0; i < m_collectionsBody->count(); ++i)
        if (const auto* line = dynamic_cast<const TextLines*>(m_collectionsBody->itemAt(i)->widget());
            line && !line->symbol().isEmpty())
            titles.append(line->text());
    return titles;
}

QStringList NoteInspector::cutTexts() const
{
    QStringList cut;
    // Looks at TextLines alone, the source link included; related rows, pills and labels are not
    // tested. isVisibleTo leaves out hidden widgets that clearLayout has yet to delete, and works
    // even while the inspector itself is not on screen.
    for (const QWidget* widget : m_content->findChildren<QWidget*>()) {
        const auto* lines = dynamic_cast<const TextLines*>(widget);
        if (lines && lines->isVisibleTo(this) && !lines->isWhole())
            cut.append(lines->text());
    }
    return cut;
}

QStringList NoteInspector::shownTags() const
{
    for (int i = 0; i < m_tagsBody->count(); ++i)
        if (const auto* grid = dynamic_cast<const TagPillGrid*>(m_tagsBody->itemAt(i)->widget()))
            return grid->tags();
    return {};
}

void NoteInspector::fillCollections(const NoteRecord& note)
{
    const QList<DailyTopicCollection> all = collections() ? collections()->currentCollections()
                                                            : QList<DailyTopicCollection>();
    QStringList titles;
    for (const DailyTopicCollection& collection : inspectorCollections(note, all))
        titles.append(collection.title);
    // The count tells "shown as empty" from "not filled yet": a note without collections equals
    // the cleared list, and without this test its line of text would never be added.
    if (titles == m_collectionTitles && m_collectionsBody->count() > 0)
        return;
    m_collectionTitles = titles;
    clearLayout(m_collectionsBody);
    if (titles.isEmpty()) {
        m_collectionsBody->addWidget(
            new TextLines(L(QStringLiteral("尚未加入合集")), calloutFont(), Tone::secondary, kOwnTextLines, QString(), m_content));
        return;
    }
    for (const QString& title : titles)
        m_collectionsBody->addWidget(new TextLines(title, calloutFont(), Tone::primary, 2, QStringLiteral("folder"), m_content));
}

void NoteInspector::fillRelated(const NoteRecord& note)
{
    const QList<NoteRecord>& notes = m_store.notes();
    const qsizetype eligible =
        relatedNotesEligibleCount(notes, [this](const NoteRecord& n) { return m_store.plainText(n); });
    const QList<NoteRelationshipMatch> related = inspectorRelatedNotes(note.id, notes, eligible, relatedSource());
    // Set before the early return, so an empty result hides the header as well, even when nothing
    // has to be rebuilt.
    m_relatedSection->setVisible(!related.isEmpty());
    // Unlike the other sections, an empty list needs no replacement text, so comparing the number
    // of buttons is enough.
    if (related == m_related && m_relatedButtons.size() == related.size())
        return;
    m_related = related;
    m_relatedButtons.clear();
    clearLayout(m_relatedBody);
    for (const NoteRelationshipMatch& match : related) {
        auto* button = new RelatedNoteButton(relatedNoteTitle(match.note), match.relationship.topic, m_content);
        // Copied for the handler, which runs long after the loop's reference to match has ended.
        const QUuid id = match.note.id;
        connect(button, &QAbstractButton::clicked, this, [this, id] {
            if (m_actions.openRelatedNote)
                m_actions.openRelatedNote(id);
        });
        m_relatedButtons.append(button);
        m_relatedBody->addWidget(button);
    }
}

void NoteInspector::fillTags(const NoteRecord& note)
{
    // As with collections, the count makes sure that a first note without tags still gets its line
    // of text.
    if (note.tags == m_tags && m_tagsBody->count() > 0)
        return;
    m_tags = note.tags;
    clearLayout(m_tagsBody);
    if (m_tags.isEmpty())
        m_tagsBody->addWidget(
            new TextLines(L(QStringLiteral("暂无标签")), calloutFont(), Tone::secondary, kOwnTextLines, QString(), m_content));
    else
        m_tagsBody->addWidget(new TagPillGrid(m_tags, m_content));
}

void NoteInspector::fillSource(const NoteRecord& note)
{
    const std::optional<ArticleSourceLink> link = articleSourceLink(note);
    const QString first = link ? link->text : sourceKindText(note.sourceKind);
    const QString creation = creationSourceText(note);
    const QString created = formatLongDateTime(Date(note.createdAt));
    const QStringList lines{first, L(QStringLiteral("创建来源")), creation, created};
    const std::optional<QUrl> url = link ? std::optional(link->url) : std::nullopt;
    // The address is compared apart from the lines, since two links may show the same text and
    // lead to different pages; without it the old address would stay behind an unchanged line.
    if (lines == m_sourceLines && url == m_sourceLink && m_sourceBody->count() > 0)
        return;
    m_sourceLines = lines;
    m_sourceLink = url;
    clearLayout(m_sourceBody);
    if (link) {
        auto* line = new SourceLinkLine(*link, m_content);
        m_sourceLinkWidget = line;
        m_sourceBody->addWidget(line);
    } else {
        // The earlier link widget was just cleared from the layout and is about to be deleted, so
        // the pointer must not survive.
        m_sourceLinkWidget = nullptr;
        m_sourceBody->addWidget(new TextLines(first, calloutFont(), Tone::primary, kOwnTextLines, QString(), m_content));
    }
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(plainLabel(L(QStringLiteral("创建来源")), calloutFont(), Tone::secondary, m_content));
    row->addStretch(1);
    row->addWidget(plainLabel(creation, calloutFont(), Tone::primary, m_content));
    m_sourceBody->addLayout(row);
    m_sourceBody->addWidget(new TextLines(created, calloutFont(), Tone::secondary, kOwnTextLines, QString(), m_content));
}

// ---- Tag editor popover ------------------------------------------------------------------------

void NoteInspector::requestTagEditor(bool shows)
{
    if (m_actions.setShowsTagEditor)
        m_actions.setShowsTagEditor(shows);
    else
        setShowsTagEditor(shows);
}

void NoteInspector::setShowsTagEditor(bool shows)
{
    if (shows)
        openTagEditor();
    else
        closeTagEditor();
}

NotePopover* NoteInspector::tagEditorPopover() const
{
    return m_popover;
}

bool NoteInspector::isTagEditorShown() const
{
    return m_popover && m_popover->isVisible();
}

void NoteInspector::openTagEditor()
{
    // With no note selected the flag is reset through the action. With a note but a hidden
    // inspector it is left as it is, and no popover opens.
    if (!m_noteID || !isVisible()) {
        // Nothing to anchor to: the flag goes back.
        if (m_actions.setShowsTagEditor && !m_noteID)
            m_actions.setShowsTagEditor(false);
        return;
    }
    if (m_popover && m_popover->isVisible()) {
        auto* editor = qobject_cast<NoteTagsEditor*>(m_popover->content());
        // A second request for the same note keeps the open editor and what has been typed in it;
        // an editor for another note is closed and replaced.
        if (editor && editor->noteID() == *m_noteID)
            return;
        closeTagEditor();
    }
    // A fresh editor per note: switching notes drops the half-typed text.
    auto* popover = new NotePopover(new NoteTagsEditor(m_store, *m_noteID), this);
    m_popover = popover;
    // Deletion is deferred because the popover is still emitting this signal. Its pointer is
    // captured and compared, so a late dismissal of an old popover does not clear m_popover when
    // that already names a newer one.
    connect(popover, &NotePopover::dismissed, this, [this, popover] {
        popover->deleteLater();
        if (m_popover == popover)
            m_popover = nullptr;
        if (m_actions.setShowsTagEditor)
            m_actions.setShowsTagEditor(false);
    });
    popover->showBelow(m_editTags);
}

// Only hides the popover; the dismissed handler is what releases it and clears m_popover.
void NoteInspector::closeTagEditor()
{
    if (m_popover)
        m_popover->hide();
}

void NoteInspector::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The sections are cleared first because the fill methods skip equal values: the same titles
    // in new colours or another language would otherwise keep their old rows. The null test covers
    // an event that arrives before buildSections has made the collections body.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LanguageChange) {
        // Colours and texts are read when the sections are filled: fill them again.
        if (!m_collectionsBody)
            return;
        clearSections();
        m_addToCollection->setIcon(noteSymbolIcon(QStringLiteral("folder.badge.plus"), noteColors(this).secondary));
        m_editTags->setIcon(noteSymbolIcon(QStringLiteral("plus"), noteColors(this).secondary));
        refresh();
    }
}

} // namespace pinwharf
