/*
 * Builds the AI settings page: one card for the official service and one for a service the user
 * sets up, with its form. Edits go straight into the settings view's shared state, and refresh()
 * copies that state and the store's values back into the widgets. Saving, testing and removing the
 * key run as detached coroutines that write their outcome to the same state and emit
 * viewStateChanged, which leads back to refresh(). A click on a card only writes the stored mode
 * and, for the custom card, ends official use; the selection is then drawn from those stored
 * values. Without a store the page still shows, but it can save nothing.
 */
#include "ui/settings/AISettingsPage.h"

#include "ai/service/AISettingsStore.h"
#include "ai/service/OpenAICompatibleAIService.h"
#include "app/SettingKey.h"
#include "platform/AppLanguage.h"
#include "platform/Timing.h"
#include "platform/UserDefaults.h"
#include "ui/design/Accessibility.h"
#include "ui/design/Icons.h"
#include "ui/settings/SettingsForm.h"
#include "ui/settings/SettingsRowLabel.h"
#include "ui/settings/SettingsServicesSection.h"
#include "ui/settings/SettingsView.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QEvent>
#include <QtCore/QUrl>
#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QShowEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <algorithm>

namespace pinwharf {

namespace {

// selectAIServiceMode() writes this key and the page's handler for changed defaults compares with
// it; the cards follow a click only while both use the same one.
const QString kServiceModeKey = QString::fromLatin1(SettingKeys::aiServiceMode);

/// Asks for the full column width; the page's layout caps it at the available width.
class AIPageColumn : public QWidget {
public:
    explicit AIPageColumn(QWidget* parent) : QWidget(parent) {}
    // The page adds the column with an alignment, and a layout gives an aligned widget no more
    // than its size hint. Without this override the column would shrink to its contents.
    QSize sizeHint() const override { return {AISettingsPage::kMaximumColumnWidth, QWidget::sizeHint().height()}; }
};

/// Accent-coloured text and symbols: the accent itself is too dark to read on the dark page, so the dark
/// scheme takes the settings' light accent tint.
QColor accentInk(ColorScheme scheme)
{
    return scheme == ColorScheme::dark ? settingsIconTint(scheme) : AppColor::appAccent();
}

// Changes only the text roles of the widget's present palette, in all colour groups, so active,
// inactive and disabled text look alike.
void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    // Labels inside a button draw with the button's text role.
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

// The format is fixed to plain text because some labels show the user's address or an error
// message, which must not be read as markup.
QLabel* plainLabel(QWidget* parent, const QFont& font, bool wraps = false)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(wraps);
    return label;
}

/// A thin line between the form's rows and above a card's details.
class AIDivider : public QWidget {
public:
    explicit AIDivider(QWidget* parent = nullptr) : QWidget(parent)
    {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The colour is looked up at paint time, so a change of scheme needs a repaint and no
        // stored colour.
        painter.fillRect(rect(), withOpacity(schemeColors(colorSchemeOf(window())).quaternary, 0.8));
    }
};

/// The 5-point accent dot before a feature.
class AIFeatureDot : public QWidget {
public:
    explicit AIFeatureDot(QWidget* parent = nullptr) : QWidget(parent)
    {
        setFixedSize(5, 5);
        hideFromAccessibility(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppColor::appAccent());
        painter.drawEllipse(rect());
    }
};

/// The card's symbol on its light accent tile, 36 square.
class AICardIcon : public QWidget {
public:
    AICardIcon(QString symbol, QWidget* parent) : QWidget(parent), m_symbol(std::move(symbol))
    {
        setFixedSize(36, 36);
        hideFromAccessibility(this);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath tile;
        tile.addRoundedRect(QRectF(rect()), 11, 11);
        painter.fillPath(tile, withOpacity(AppColor::appAccent(), 0.1));
        const QPixmap pixmap = symbolPixmap(m_symbol, 20, accentInk(colorSchemeOf(window())), devicePixelRatioF());
        // Centres the 20-point symbol in the tile: (36 − 20) / 2 = 8 on each side.
        painter.drawPixmap(QPointF((width() - 20) / 2.0, (height() - 20) / 2.0), pixmap);
    }

private:
    QString m_symbol;
};

/// The selection circle at the header's end.
class AISelectionIndicator : public QWidget {
public:
    explicit AISelectionIndicator(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(22, 22);
        hideFromAccessibility(this);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setSelected(bool selected)
    {
        m_selected = selected;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The ring's line is 2 wide, and an inset of 1 keeps its outer half inside the widget. The
        // selected disc has no outline and uses the whole rectangle.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        if (m_selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(AppColor::appAccent());
            painter.drawEllipse(QRectF(rect()));
            painter.setBrush(Qt::white);
            // The two last arguments are radii, so the white dot is 8 across.
            painter.drawEllipse(QRectF(rect()).center(), 4, 4);
            return;
        }
        painter.setPen(QPen(schemeColors(colorSchemeOf(window())).tertiary, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(box);
    }

private:
    bool m_selected = false;
};

/// The header row: one flat button whose whole rectangle selects the card.
class AICardHeader : public QAbstractButton {
public:
    explicit AICardHeader(QWidget* parent) : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    // The child row decides the header's size, so longer texts or a badge widen the button with
    // them.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

protected:
    void focusInEvent(QFocusEvent* event) override
    {
        // The reason for the focus comes only with this event, so it is kept for paintEvent(),
        // which draws the ring just for reasons that count as keyboard use.
        m_keyboardFocus = isKeyboardFocusReason(event->reason());
        QAbstractButton::focusInEvent(event);
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        m_keyboardFocus = false;
        QAbstractButton::focusOutEvent(event);
    }
    void paintEvent(QPaintEvent*) override
    {
        // The header draws nothing but the focus ring; the card behind it paints the background.
        if (!m_keyboardFocus || !hasFocus())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(withOpacity(AppColor::appAccent(), 0.6), 2));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }

private:
    bool m_keyboardFocus = false;
};

void notify(SettingsView& view) { Q_EMIT view.viewStateChanged(); }

// Saves the configuration, tests it if that worked, and reports both outcomes through the view
// state. The parameters are values because the coroutine goes on after the click handler has
// returned, so its frame must own the strings and a share of the store. The view may be closed
// during either wait, so it is checked after each one. The caller has set isTesting, and both the
// failed save and the normal end clear it.
QCoro::Task<void> runSaveAndTest(QPointer<SettingsView> view, std::shared_ptr<AISettingsStore> store,
                                 QString address, QString model, QString embeddingModel, QString key)
{
    QCoro::Task<AIResult<void>> save = store->saveConfiguration(std::move(address), std::move(model), std::move(key));
    const AIResult<void> saved = co_await std::move(save);
    if (!view)
        co_return;
    // This reference is used only up to the next co_await. After that the state is fetched from
    // the view again, once the view is known to exist.
    SettingsView::ViewState& state = view->viewState();
    if (!saved) {
        state.statusMessage = saved.error().text();
        state.isTesting = false;
        notify(*view);
        co_return;
    }
    // Only a saved service takes the embedding model: a refused one stores nothing.
    store->setEmbeddingModel(embeddingModel);
    // The typed key is dropped once it is stored. Taking the address and models back from the
    // store makes the state equal to what isRetestState() compares with, so the button can offer a
    // new test instead of a save.
    state.apiKey.clear();
    state.baseURL = store->baseURL();
    state.model = store->model();
    state.embeddingModel = store->embeddingModel();
    // isTesting is still true here: the buttons stay disabled while this message stands, until the
    // test replaces it.
    state.statusMessage = LocalizedText(QStringLiteral("AI 设置已保存。"));
    notify(*view);

    QCoro::Task<AIResult<void>> test = store->testConnection();
    const AIResult<void> tested = co_await std::move(test);
    if (!view)
        co_return;
    if (!tested) {
        view->viewState().statusMessage = tested.error().text();
    } else {
        view->viewState().statusMessage = LocalizedText(QStringLiteral("连接成功。"));
        // The callback is optional, and it runs only after a test that succeeded.
        if (const auto& backfill = view->environment().scheduleMissingTagBackfill)
            backfill();
    }
    view->viewState().isTesting = false;
    notify(*view);
}

// Removes the stored key under the same rules as the save: values in the frame, and a check of the
// view after the wait. A failed removal leaves a typed key in its field, and isRemovingAPIKey is
// cleared on either outcome so that the buttons come back.
QCoro::Task<void> runRemoveKey(QPointer<SettingsView> view, std::shared_ptr<AISettingsStore> store)
{
    QCoro::Task<AIResult<void>> remove = store->removeAPIKey();
    const AIResult<void> removed = co_await std::move(remove);
    if (!view)
        co_return;
    SettingsView::ViewState& state = view->viewState();
    if (removed) {
        state.apiKey.clear();
        state.statusMessage = LocalizedText(QStringLiteral("已移除 API Key。"));
    } else {
        state.statusMessage = removed.error().text();
    }
    state.isRemovingAPIKey = false;
    notify(*view);
}

// The parameter's share of the store keeps it alive for the whole read, even if the page goes away
// meanwhile.
QCoro::Task<void> readOnce(std::shared_ptr<AISettingsStore> store)
{
    // Only for the values it republishes; a failure leaves what is shown.
    QCoro::Task<AIResult<AIServiceConfiguration>> read = store->readConfiguration();
    [[maybe_unused]] const auto result = co_await std::move(read);
}

} // namespace

// An address of nothing but spaces counts as missing. The model is not required:
// aiServiceSubtitle() shows an automatic choice when it is empty.
bool hasSavedCustomAIService(const AISettingsStore& store)
{
    return store.hasAPIKey() && !store.baseURL().trimmed().isEmpty();
}

QString aiServiceSubtitle(AIServiceMode mode, const AISettingsStore& store)
{
    if (mode == AIServiceMode::official)
        return L(QStringLiteral("由文珞提供，无需配置"));
    if (!hasSavedCustomAIService(store))
        return L(QStringLiteral("填写自己的 API 地址和 Key"));
    const QUrl url(store.baseURL());
    // The encoded form shows an international host name in its ASCII spelling.
    QString host = url.isValid() ? url.host(QUrl::FullyEncoded) : QString();
    // An address typed without a scheme can parse as a bare path with no host. The saved text is
    // then shown whole, so the subtitle still names the service.
    if (host.isEmpty())
        host = store.baseURL();
    const QString model = store.model().isEmpty() ? L(QStringLiteral("自动选择模型")) : store.model();
    return host + QStringLiteral(" · ") + model;
}

// The two badges follow different rules. The custom one appears as soon as an address and a key
// are saved, whether or not that service is in use; the official one needs the service to be both
// in use and configured.
std::optional<QString> aiServiceBadge(AIServiceMode mode, const AISettingsStore& store)
{
    if (mode == AIServiceMode::custom)
        return hasSavedCustomAIService(store) ? std::optional(L(QStringLiteral("已配置"))) : std::nullopt;
    if (store.usesOfficialAI() && store.isConfigured())
        return L(QStringLiteral("已开启"));
    return std::nullopt;
}

// These are translation keys, not finished texts. buildOfficialDetails() makes one label for each
// and retranslate() fills them by index, so the list must keep its order and length while the page
// lives; it is built once and shared.
const QStringList& officialAIFeatures()
{
    static const QStringList features{
        QStringLiteral("给随手记自动打标签"),         QStringLiteral("读懂截图里的时间、地点和人物"),
        QStringLiteral("把提醒拆成可编辑的步骤"),     QStringLiteral("每天整理个人记忆与洞察"),
        QStringLiteral("生成阶段性的回顾总结"),
    };
    return features;
}

// With reduced motion the card still opens and closes by animation, but in 160 ms instead of 360.
MotionCurve aiCardExpansionMotion()
{
    // A spring of response 0.36 and damping 1 settles like an ease-out of that length.
    if (DesignEnvironment::reduceMotion())
        return {160, QEasingCurve::InOutQuad};
    return {360, QEasingCurve::OutCubic};
}

// Success is recognised by the text itself. The two messages are the ones runSaveAndTest() sets,
// so rewording one there without changing it here would give it the icon and colour of a failure.
bool isAISuccessMessage(const LocalizedText& message)
{
    return message == LocalizedText(QStringLiteral("AI 设置已保存。")) || message == LocalizedText(QStringLiteral("连接成功。"));
}

// MARK: - Capsule button

AICapsuleButton::AICapsuleButton(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFont(designFont(TextStyle::body, QFont::DemiBold));
}

// Takes the untranslated key and keeps it, so that changeEvent() can look the title up again in a
// new language.
void AICapsuleButton::setTitleKey(const QString& key)
{
    m_titleKey = key;
    setText(L(key));
    setAccessibleName(text());
    update();
}

void AICapsuleButton::setLook(Look look)
{
    m_look = look;
    update();
}

// Starts or ends the turning arc. refresh() calls this on every update, so an unchanged value must
// return early; otherwise each keystroke during a test would start another animation. With reduced
// motion no animation is made, and paintEvent() draws the arc standing still.
void AICapsuleButton::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    if (busy && !DesignEnvironment::reduceMotion()) {
        m_spinner = new QVariantAnimation(this);
        m_spinner->setStartValue(0.0);
        m_spinner->setEndValue(360.0);
        m_spinner->setDuration(900);
        // −1 repeats without end, one turn in 900 ms, until setBusy(false) stops it.
        m_spinner->setLoopCount(-1);
        connect(m_spinner, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
        m_spinner->start();
    } else if (!busy && m_spinner) {
        // The pointer is cleared at once although the object is deleted later, because
        // paintEvent() takes the arc's angle from it whenever it is set.
        m_spinner->stop();
        m_spinner->deleteLater();
        m_spinner = nullptr;
    }
    update();
}

void AICapsuleButton::setMinimumCapsuleHeight(int height)
{
    m_minimumHeight = height;
    updateGeometry();
}

QSize AICapsuleButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The 48 extra points also hold the spinner and its gap, 14 + 8 = 22, so a button that turns
    // busy needs no wider hint.
    return {metrics.horizontalAdvance(text()) + 48, std::max(m_minimumHeight, metrics.height() + 14)};
}

QSize AICapsuleButton::minimumSizeHint() const { return {80, sizeHint().height()}; }

void AICapsuleButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    // An empty key means that no title came through setTitleKey(), so there is nothing to look up.
    if (event->type() == QEvent::LanguageChange && !m_titleKey.isEmpty())
        setTitleKey(m_titleKey);
}

void AICapsuleButton::focusInEvent(QFocusEvent* event)
{
    m_keyboardFocus = isKeyboardFocusReason(event->reason());
    QAbstractButton::focusInEvent(event);
}

void AICapsuleButton::focusOutEvent(QFocusEvent* event)
{
    m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
}

// Draws the fill, then the focus ring, then the spinner and title as one centred group. The
// destructive look leaves the fill colour invalid, which skips the capsule and shows only red
// text.
void AICapsuleButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = box.height() / 2;
    QColor fill;
    QColor ink;
    switch (m_look) {
    case Look::filled:
        fill = AppColor::appAccent();
        ink = Qt::white;
        break;
    case Look::light:
        fill = withOpacity(AppColor::appAccent(), colorSchemeOf(window()) == ColorScheme::dark ? 0.25 : 0.1);
        ink = accentInk(colorSchemeOf(window()));
        break;
    case Look::destructive:
        ink = schemeColors(colorSchemeOf(window())).red;
        break;
    }
    // The opacity holds for everything drawn after it, so a pressed or disabled button dims as a
    // whole, title and spinner included.
    painter.setOpacity(isEnabled() ? (isDown() ? 0.75 : 1.0) : 0.45);
    if (fill.isValid()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(box, radius, radius);
    }
    if (m_keyboardFocus && hasFocus()) {
        painter.setPen(QPen(withOpacity(AppColor::appAccent(), 0.6), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    }
    const QFontMetrics metrics(font());
    const int spinnerSize = 14;
    const int gap = 8;
    const int textWidth = metrics.horizontalAdvance(text());
    const int total = textWidth + (m_busy ? spinnerSize + gap : 0);
    // Centres the spinner and title together. With a title 60 wide in a busy button of 200, the
    // group is 60 + 14 + 8 = 82, the spinner starts at 59 and the title at 81.
    int x = (width() - total) / 2;
    if (m_busy) {
        const QRectF arc(x, (height() - spinnerSize) / 2.0, spinnerSize, spinnerSize);
        painter.setPen(QPen(withOpacity(ink, 0.3), 2));
        painter.drawEllipse(arc.adjusted(1, 1, -1, -1));
        painter.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap));
        // Qt measures arcs in sixteenths of a degree, counter-clockwise, so the angle is negated
        // to turn clockwise: 90 degrees becomes −1440. The arc itself spans 100 degrees.
        const int start = m_spinner ? -int(m_spinner->currentValue().toDouble() * 16) : 0;
        painter.drawArc(arc.adjusted(1, 1, -1, -1), start, 100 * 16);
        x += spinnerSize + gap;
    }
    painter.setPen(ink);
    painter.setFont(font());
    // drawText() clips at this rectangle, and the 2 extra points leave room for a last glyph that
    // reaches past its advance.
    painter.drawText(QRect(x, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// MARK: - Card

AIServiceCard::AIServiceCard(AIServiceMode mode, QWidget* details, QWidget* parent) : QWidget(parent), m_mode(mode)
{
    setObjectName(mode == AIServiceMode::official ? QStringLiteral("aiCard.official")
                                                  : QStringLiteral("aiCard.custom"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);

    auto* header = new AICardHeader(this);
    m_header = header;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new AICardIcon(mode == AIServiceMode::official ? QStringLiteral("sparkles") : QStringLiteral("key"),
                                  header));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    m_title = plainLabel(header, designFont(TextStyle::body, QFont::DemiBold));
    m_badge = plainLabel(header, designFont(TextStyle::caption2, QFont::DemiBold));
    m_badge->setContentsMargins(7, 2, 7, 2);
    m_badge->setAlignment(Qt::AlignCenter);
    // The badge stays hidden until setTexts() brings one.
    m_badge->hide();
    titleRow->addWidget(m_title);
    titleRow->addWidget(m_badge);
    titleRow->addStretch(1);
    m_subtitle = plainLabel(header, designFont(TextStyle::caption));
    m_subtitle->setTextInteractionFlags(Qt::NoTextInteraction);
    texts->addLayout(titleRow);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    row->addSpacing(8);
    m_indicator = new AISelectionIndicator(header);
    row->addWidget(m_indicator, 0, Qt::AlignVCenter);
    // The labels lie on top of the button, so they let mouse events through to it.
    for (QLabel* label : {m_title, m_badge, m_subtitle})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(header);
    connect(header, &QAbstractButton::clicked, this, &AIServiceCard::headerClicked);

    // The details get a host of their own so that setSelected() can open and close them by one
    // maximum height. The divider and the margins are inside it and vanish together with the
    // details.
    m_detailsHost = new QWidget(this);
    m_detailsHost->setObjectName(QStringLiteral("aiCardDetails"));
    auto* detailsColumn = new QVBoxLayout(m_detailsHost);
    detailsColumn->setContentsMargins(0, 14, 0, 0);
    detailsColumn->setSpacing(0);
    detailsColumn->addWidget(new AIDivider(m_detailsHost));
    detailsColumn->addSpacing(12);
    // The card takes over the widget it was given: it is deleted along with the host.
    details->setParent(m_detailsHost);
    detailsColumn->addWidget(details);
    m_detailsHost->hide();
    column->addWidget(m_detailsHost);

    // Only now do all the labels exist. retranslate() also builds the header's accessible name
    // from the title, badge and subtitle, so it cannot run earlier.
    retranslate();
    applyColors();
}

// Shows the card as chosen or not, and opens or closes its details. The indicator and the
// accessible description are set before the early return, so they are right even when the state
// does not change.
void AIServiceCard::setSelected(bool selected, bool animated)
{
    static_cast<AISelectionIndicator*>(m_indicator)->setSelected(selected);
    m_header->setAccessibleDescription(selected ? L(QStringLiteral("已选择")) : QString());
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
    // A running expansion must end first, or two animations would set the same height. Stopping it
    // midway does not emit finished(), so its end handler cannot show or hide the details against
    // the new state. With no expansion the delete acts on a null pointer and does nothing.
    if (m_expansion)
        m_expansion->stop();
    delete m_expansion.data();
    if (!animated) {
        // Lifts the cap that an interrupted animation may have left; otherwise the details would
        // stay cut off.
        m_detailsHost->setMaximumHeight(QWIDGETSIZE_MAX);
        m_detailsHost->setVisible(selected);
        return;
    }
    const MotionCurve motion = aiCardExpansionMotion();
    auto* animation = new QVariantAnimation(this);
    m_expansion = animation;
    // The target comes from the size hint, as the host's present height says nothing useful while
    // it is hidden or half open.
    const int full = m_detailsHost->sizeHint().height();
    animation->setDuration(motion.durationMs);
    animation->setEasingCurve(QEasingCurve::Type(motion.easing));
    // Opening starts from 0. Closing starts from the height the host has now, which can be less
    // than the full one if an opening was cut short.
    animation->setStartValue(selected ? 0 : std::max(m_detailsHost->height(), 0));
    animation->setEndValue(selected ? full : 0);
    // The cap is set before show(), so the details do not appear at full height for a moment
    // before they open.
    m_detailsHost->setMaximumHeight(selected ? 0 : m_detailsHost->height());
    m_detailsHost->show();
    connect(animation, &QVariantAnimation::valueChanged, m_detailsHost,
            [host = m_detailsHost](const QVariant& value) { host->setMaximumHeight(value.toInt()); });
    // At the end the cap is lifted, so that details which grow later, for instance by a status
    // message, are not cut off. A closed card hides its host, which also takes its fields out of
    // the tab order.
    connect(animation, &QVariantAnimation::finished, this, [this, selected] {
        m_detailsHost->setMaximumHeight(QWIDGETSIZE_MAX);
        m_detailsHost->setVisible(selected);
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Takes texts that are already translated. A missing badge empties the label as well as hiding it,
// because refreshAccessibleName() tells by the text whether there is one.
void AIServiceCard::setTexts(const QString& subtitle, const std::optional<QString>& badge)
{
    m_subtitle->setText(subtitle);
    m_badge->setText(badge.value_or(QString()));
    m_badge->setVisible(badge.has_value());
    refreshAccessibleName();
}

// The header has no text of its own, so its name is joined from the labels: title, badge and
// subtitle, or title and subtitle without a badge. It must be rebuilt whenever one of them
// changes.
void AIServiceCard::refreshAccessibleName()
{
    const QString badge = m_badge->text();
    m_header->setAccessibleName(m_title->text() + (badge.isEmpty() ? QString() : QStringLiteral("，") + badge)
                                + QStringLiteral("，") + m_subtitle->text());
}

void AIServiceCard::retranslate()
{
    m_title->setText(L(m_mode == AIServiceMode::official ? QStringLiteral("文珞官方") : QStringLiteral("自定义服务")));
    // The page gives the subtitle before the card relabels itself on a language change.
    refreshAccessibleName();
}

void AIServiceCard::applyColors()
{
    const ColorScheme scheme = colorSchemeOf(window());
    setTextColor(m_title, AppColor::appPrimaryText(scheme));
    setTextColor(m_subtitle, schemeColors(scheme).secondary);
    setTextColor(m_badge, accentInk(scheme));
    m_badge->setAutoFillBackground(false);
    const QColor badgeFill = withOpacity(AppColor::appAccent(), scheme == ColorScheme::dark ? 0.3 : 0.12);
    const QColor ink = accentInk(scheme);
    // A palette cannot round corners, so the badge uses a style sheet, which also fixes its text
    // colour. The colours are written into it as numbers, so it has to be built again for each
    // scheme.
    m_badge->setStyleSheet(
        QStringLiteral("QLabel { color: rgb(%1,%2,%3); background: rgba(%4,%5,%6,%7); border-radius: 8px; }")
            .arg(ink.red())
            .arg(ink.green())
            .arg(ink.blue())
            .arg(badgeFill.red())
            .arg(badgeFill.green())
            .arg(badgeFill.blue())
            .arg(badgeFill.alphaF()));
}

void AIServiceCard::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    followLanguageAndPalette(*event, [this] { retranslate(); }, [this] { applyColors(); });
}

void AIServiceCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = colorSchemeOf(window());
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(shape, schemeColors(scheme).regularMaterial);
    if (m_selected) {
        // Stroked inside the shape: inset by half the line.
        painter.setPen(QPen(AppColor::appAccent(), 1.5));
        painter.setBrush(Qt::NoBrush);
        // The corner radius shrinks with the inset, 8 − 0.75 = 7.25, so the line follows the
        // card's edge evenly.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 7.25, 7.25);
    }
}

// MARK: - Page

AISettingsPage::AISettingsPage(SettingsView& view, QWidget* parent)
    : QScrollArea(parent), m_view(view), m_store(view.environment().aiSettings.get())
{
    setObjectName(QStringLiteral("aiSettingsPage"));
    prepareSettingsScrollArea(*this);

    auto* host = new QWidget;
    auto* hostLayout = new QVBoxLayout(host);
    hostLayout->setContentsMargins(16, 8, 16, 32);
    auto* column = new AIPageColumn(host);
    column->setMaximumWidth(kMaximumColumnWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(10);
    m_sectionTitle = plainLabel(column, designFont(TextStyle::subheadline, QFont::DemiBold));
    m_sectionTitle->setContentsMargins(8, 0, 8, 0);
    markAsHeading(m_sectionTitle);
    columnLayout->addWidget(m_sectionTitle);
    // Each build function also fills the page's widget members, so both must have run before
    // refresh(), retranslate() or applyColors() is called.
    m_officialCard = new AIServiceCard(AIServiceMode::official, buildOfficialDetails(), column);
    m_customCard = new AIServiceCard(AIServiceMode::custom, buildCustomForm(), column);
    columnLayout->addWidget(m_officialCard);
    columnLayout->addWidget(m_customCard);
    hostLayout->addWidget(column, 0, Qt::AlignHCenter | Qt::AlignTop);
    hostLayout->addStretch(1);
    setWidget(host);
    // setWidget() turns the automatic background on, so it can be turned off only after that call.
    host->setAutoFillBackground(false);

    // The click does not mark the card itself; it changes the stored choice, and
    // refreshSelection() draws the result.
    for (AIServiceCard* card : {m_officialCard, m_customCard})
        connect(card, &AIServiceCard::headerClicked, this, [this, card] { selectAIServiceMode(card->mode()); });

    // The official card is shown or hidden once, here, by whether the store has an official
    // endpoint.
    m_officialCard->setVisible(offersOfficialAI());
    refreshSelection(false);
    // The signal comes for every key, so others are passed over. The change is animated only while
    // the page is visible; a hidden page takes the new selection at once.
    connect(&view.defaults(), &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == kServiceModeKey)
            refreshSelection(isVisible());
    });
    connect(&view, &SettingsView::viewStateChanged, this, &AISettingsPage::refresh);
    // The store is optional, and everything that reads it later checks it again.
    if (m_store) {
        connect(m_store, &AISettingsStore::changed, this, &AISettingsPage::refresh);
        // Without an official endpoint the selection depends on this flag instead of the stored
        // mode, so it has to be followed too.
        connect(m_store, &AISettingsStore::usesOfficialAIChanged, this, [this] { refreshSelection(isVisible()); });
        for (auto signal : {&AISettingsStore::baseURLChanged, &AISettingsStore::modelChanged})
            connect(m_store, signal, this, &AISettingsPage::followSavedAIAddress);
    }
    retranslate();
    applyColors();
    refresh();
}

// If the page is destroyed while the consent box is open, the box's finished handler is gone with
// it, so the shared flag is cleared here. The view must therefore still exist at this point.
AISettingsPage::~AISettingsPage()
{
    if (m_consent)
        m_view.viewState().showsOfficialAIConsent = false;
}

QWidget* AISettingsPage::buildOfficialDetails()
{
    auto* details = new QWidget;
    auto* column = new QVBoxLayout(details);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_officialHeading = plainLabel(details, designFont(TextStyle::footnote, QFont::DemiBold));
    column->addWidget(m_officialHeading);
    column->addSpacing(10);
    auto* features = new QVBoxLayout;
    features->setSpacing(10);
    // The labels stay empty here; retranslate() gives each its text by the same index.
    for (int i = 0; i < officialAIFeatures().size(); ++i) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* label = plainLabel(details, designFont(TextStyle::subheadline), true);
        auto* dot = new AIFeatureDot(details);
        // The dot sits on the first line's middle.
        const int lineCentre = QFontMetrics(label->font()).height() / 2;
        auto* dotHost = new QVBoxLayout;
        dotHost->setContentsMargins(0, std::max(0, lineCentre - 1), 0, 0);
        dotHost->addWidget(dot);
        // The stretch holds the dot at the top when its label wraps onto more lines.
        dotHost->addStretch(1);
        row->addLayout(dotHost);
        row->addWidget(label, 1);
        features->addLayout(row);
        m_featureLabels.append(label);
        m_featureDots.append(dot);
    }
    column->addLayout(features);
    m_enableOfficial = new AICapsuleButton(details);
    m_enableOfficial->setObjectName(QStringLiteral("aiEnableOfficial"));
    m_enableOfficial->setTitleKey(QStringLiteral("启用官方 AI"));
    column->addSpacing(16);
    column->addWidget(m_enableOfficial);
    connect(m_enableOfficial, &QAbstractButton::clicked, this, &AISettingsPage::requestOfficialAI);
    return details;
}

// Puts a label and a field into one row, which takes over the field. The translation key is stored
// as a property of the label, because the text is set later: retranslate() goes through
// m_rowLabels, reads each key and gives all labels one width. The new label is also handed back
// through the last parameter, which must not be null.
QWidget* AISettingsPage::formRow(const QString& labelKey, QWidget* field, QLabel** label)
{
    auto* row = new QWidget;
    row->setMinimumHeight(46);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    *label = plainLabel(row, designFont(TextStyle::body));
    (*label)->setProperty("textKey", labelKey);
    (*label)->setMinimumWidth(64);
    (*label)->setBuddy(field);
    m_rowLabels.append(*label);
    layout->addWidget(*label);
    field->setParent(row);
    layout->addWidget(field, 1);
    return row;
}

QWidget* AISettingsPage::buildCustomForm()
{
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto lineEdit = [](const QString& name) {
        auto* edit = new QLineEdit;
        edit->setObjectName(name);
        edit->setFrame(false);
        edit->setFont(designFont(TextStyle::body));
        edit->setAttribute(Qt::WA_MacShowFocusRect, false);
        // These hints suit the address. The model and key fields replace them below, since neither
        // holds a URL.
        edit->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhUrlCharactersOnly);
        return edit;
    };
    QLabel* label = nullptr;
    m_address = lineEdit(QStringLiteral("aiAddressField"));
    m_address->setPlaceholderText(QStringLiteral("https://api.example.com/v1"));
    column->addWidget(formRow(QStringLiteral("地址"), m_address, &label));
    m_dividers.append(new AIDivider(form));
    column->addWidget(m_dividers.last());

    // The input and a fixed text share this row. refresh() shows exactly one of them, depending on
    // the address.
    auto* modelHost = new QWidget;
    auto* modelLayout = new QHBoxLayout(modelHost);
    modelLayout->setContentsMargins(0, 0, 0, 0);
    m_model = lineEdit(QStringLiteral("aiModelField"));
    m_model->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    m_automaticModel = plainLabel(modelHost, designFont(TextStyle::body));
    m_automaticModel->setObjectName(QStringLiteral("aiAutomaticModel"));
    modelLayout->addWidget(m_model);
    modelLayout->addWidget(m_automaticModel);
    m_model->setParent(modelHost);
    column->addWidget(formRow(QStringLiteral("模型"), modelHost, &label));
    m_dividers.append(new AIDivider(form));
    column->addWidget(m_dividers.last());

    m_embeddingModel = lineEdit(QStringLiteral("aiEmbeddingModelField"));
    m_embeddingModel->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    column->addWidget(formRow(QStringLiteral("向量模型"), m_embeddingModel, &label));
    m_dividers.append(new AIDivider(form));
    column->addWidget(m_dividers.last());

    m_key = lineEdit(QStringLiteral("aiKeyField"));
    m_key->setEchoMode(QLineEdit::Password);
    // Besides hiding the text, the hints ask input methods not to keep the key in their
    // dictionaries.
    m_key->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    column->addWidget(formRow(QStringLiteral("API Key"), m_key, &label));

    auto* note = new QVBoxLayout;
    note->setContentsMargins(0, 10, 0, 0);
    note->setSpacing(4);
    m_noteKeyring = plainLabel(form, designFont(TextStyle::caption), true);
    m_noteCompatible = plainLabel(form, designFont(TextStyle::caption), true);
    note->addWidget(m_noteKeyring);
    note->addWidget(m_noteCompatible);
    column->addLayout(note);

    m_statusLine = new QWidget(form);
    m_statusLine->setObjectName(QStringLiteral("aiStatusLine"));
    auto* status = new QHBoxLayout(m_statusLine);
    status->setContentsMargins(0, 12, 0, 0);
    status->setSpacing(6);
    m_statusIcon = new QLabel(m_statusLine);
    m_statusIcon->setFixedSize(16, 16);
    hideFromAccessibility(m_statusIcon);
    m_statusText = plainLabel(m_statusLine, designFont(TextStyle::footnote), true);
    // The text can be selected, so that an error message can be copied.
    m_statusText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status->addWidget(m_statusIcon, 0, Qt::AlignTop);
    status->addWidget(m_statusText, 1);

    column->addSpacing(14);
    // Its title and look are left to refresh(), because they depend on whether the fields match
    // what is saved.
    m_save = new AICapsuleButton(form);
    m_save->setObjectName(QStringLiteral("aiSaveButton"));
    column->addWidget(m_save);
    column->addSpacing(6);
    m_remove = new AICapsuleButton(form);
    m_remove->setObjectName(QStringLiteral("aiRemoveKeyButton"));
    m_remove->setLook(AICapsuleButton::Look::destructive);
    m_remove->setMinimumCapsuleHeight(32);
    m_remove->setFont(designFont(TextStyle::subheadline));
    m_remove->setTitleKey(QStringLiteral("移除 API Key"));
    column->addWidget(m_remove);
    // Below the buttons: a message that comes or grows never moves a button under the pointer.
    column->addWidget(m_statusLine);

    SettingsView::ViewState& state = m_view.viewState();
    // textEdited comes from the user's typing but not from setText(), so refresh() can write into
    // the fields without ending up here again. Each handler stores the text first and refreshes
    // second, as refresh() reads the state and would otherwise put the old text back. The state is
    // captured by reference and must live as long as the page.
    connect(m_address, &QLineEdit::textEdited, this, [this, &state](const QString& text) {
        state.baseURL = text;
        refresh();
    });
    connect(m_model, &QLineEdit::textEdited, this, [this, &state](const QString& text) {
        state.model = text;
        refresh();
    });
    connect(m_embeddingModel, &QLineEdit::textEdited, this, [this, &state](const QString& text) {
        state.embeddingModel = text;
        refresh();
    });
    connect(m_key, &QLineEdit::textEdited, this, [this, &state](const QString& text) {
        state.apiKey = text;
        refresh();
    });
    connect(m_save, &QAbstractButton::clicked, this, &AISettingsPage::saveAndTestAIConfiguration);
    connect(m_remove, &QAbstractButton::clicked, this, &AISettingsPage::removeAIKey);
    return form;
}

// True when a click would save nothing new: no key is typed, the address and both models equal the
// stored ones, and a usable service is saved. The comparison is exact, so one added space already
// makes it a save again.
bool AISettingsPage::isRetestState() const
{
    const SettingsView::ViewState& state = m_view.viewState();
    return m_store && state.apiKey.isEmpty() && state.baseURL == m_store->baseURL()
           && state.model == m_store->model() && state.embeddingModel == m_store->embeddingModel()
           && hasSavedCustomAIService(*m_store);
}

bool AISettingsPage::offersOfficialAI() const
{
    return m_store && m_store->hasOfficialEndpoint();
}

// While the official service is offered, this is the stored choice, which need not be the service
// in use: the official card can be open before the user has consented. An empty result means that
// neither card is chosen.
std::optional<AIServiceMode> AISettingsPage::shownAIServiceMode() const
{
    if (offersOfficialAI())
        return readAIServiceMode(m_view.defaults());
    // Only the custom card is offered: it is the chosen one exactly while requests go to it.
    if (m_store && m_store->usesOfficialAI())
        return std::nullopt;
    return AIServiceMode::custom;
}

// An empty optional equals neither mode, so both cards are then shown as not chosen.
void AISettingsPage::refreshSelection(bool animated)
{
    const std::optional<AIServiceMode> shown = shownAIServiceMode();
    m_officialCard->setSelected(shown == AIServiceMode::official, animated);
    m_customCard->setSelected(shown == AIServiceMode::custom, animated);
}

// The two choices are not alike. Choosing the custom card ends official use at once, while
// choosing the official card only opens it; turning the service on goes through the consent in
// requestOfficialAI().
void AISettingsPage::selectAIServiceMode(AIServiceMode mode)
{
    // The cards follow the stored mode (and animate while shown).
    m_view.defaults().setValue(kServiceModeKey, rawValue(mode));
    if (mode == AIServiceMode::custom && m_store && m_store->usesOfficialAI())
        m_store->setUsesOfficialAI(false);
}

// Starts the save and test unless one of them or a removal is running, so the two coroutines never
// work on the configuration together. The flag is set before the coroutine starts, which makes a
// second click return here.
void AISettingsPage::saveAndTestAIConfiguration()
{
    SettingsView::ViewState& state = m_view.viewState();
    if (!m_store || state.isTesting || state.isRemovingAPIKey || state.baseURL.trimmed().isEmpty())
        return;
    state.isTesting = true;
    notify(m_view);
    // The shared pointer from the environment is passed rather than m_store, so the coroutine
    // holds its own share of the store.
    detach(runSaveAndTest(&m_view, m_view.environment().aiSettings, state.baseURL, state.model,
                          state.embeddingModel, state.apiKey));
}

// Guarded like the save, but without asking for an address: a key can be removed while the address
// field is empty.
void AISettingsPage::removeAIKey()
{
    SettingsView::ViewState& state = m_view.viewState();
    if (!m_store || state.isTesting || state.isRemovingAPIKey)
        return;
    state.isRemovingAPIKey = true;
    notify(m_view);
    detach(runRemoveKey(&m_view, m_view.environment().aiSettings));
}

// Asks for consent before the official service is turned on. One box at a time is allowed, and
// only its enable button changes the store; cancelling or closing it leaves everything as it was.
void AISettingsPage::requestOfficialAI()
{
    if (m_consent || !m_store)
        return;
    auto* alert = new QMessageBox(QMessageBox::NoIcon, L(QStringLiteral("启用官方 AI")),
                                  L(QStringLiteral("启用官方 AI")), QMessageBox::NoButton, this);
    alert->setObjectName(QStringLiteral("aiConsentAlert"));
    alert->setTextFormat(Qt::PlainText);
    alert->setInformativeText(
        L(QStringLiteral("启用后，文珞会通过文珞服务器将相关文字发送给 DeepSeek，用于整理和生成结果。")));
    QPushButton* enable = alert->addButton(L(QStringLiteral("启用")), QMessageBox::AcceptRole);
    enable->setObjectName(QStringLiteral("aiConsentEnable"));
    QPushButton* cancel = alert->addButton(L(QStringLiteral("取消")), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("aiConsentCancel"));
    // Cancel answers both Return and Escape, so consent takes a deliberate choice of the other
    // button.
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    m_consent = alert;
    m_view.viewState().showsOfficialAIConsent = true;
    // The box can stay open for a long time, so its handler keeps a guarded pointer and does
    // nothing if the store has gone.
    QPointer<AISettingsStore> store(m_store);
    connect(alert, &QMessageBox::buttonClicked, this, [this, enable, store](QAbstractButton* button) {
        if (button == enable && store)
            store->setUsesOfficialAI(true);
    });
    // finished comes however the box is closed, so the pointer and the shared flag are reset here
    // and not in the button handler. While m_consent stayed set, no new box could be opened.
    connect(alert, &QDialog::finished, this, [this] {
        m_consent = nullptr;
        m_view.viewState().showsOfficialAIConsent = false;
        refresh();
    });
    // open() returns at once; the answer arrives through the handlers above.
    alert->open();
}

// Lets the fields follow a saved address or model that changed elsewhere, as long as the user has
// not touched them. If A was saved and the field still shows A, a new saved B appears in it; if
// the user has typed C, or a key, the fields stay as they are. Until the first show there is no
// remembered pair and nothing happens.
void AISettingsPage::followSavedAIAddress()
{
    if (!m_store || !m_savedAddress)
        return;
    const SavedAddress now{m_store->baseURL(), m_store->model()};
    const SavedAddress old = *m_savedAddress;
    if (now == old)
        return;
    // Remembered even when the fields are not changed, so the next change is compared with the
    // latest saved pair.
    m_savedAddress = now;
    SettingsView::ViewState& state = m_view.viewState();
    if (state.apiKey.isEmpty() && state.baseURL == old.baseURL && state.model == old.model) {
        state.baseURL = now.baseURL;
        state.model = now.model;
        refresh();
    }
}

void AISettingsPage::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    // A spontaneous event comes from the window system, for instance when a minimised window
    // returns. Loading the fields then would throw away what the user has typed.
    if (event->spontaneous() || !m_store)
        return;
    // The fields start from the saved address; the key stays as it is.
    loadAIAddressFields(m_view);
    m_view.viewState().embeddingModel = m_store->embeddingModel();
    // The pair that followSavedAIAddress() compares with. It is taken together with the fields and
    // before the read below starts, so a change the read brings in is noticed.
    m_savedAddress = SavedAddress{m_store->baseURL(), m_store->model()};
    refresh();
    // One read: the keyring is local, so what another program wrote shows when the page opens.
    detach(readOnce(m_view.environment().aiSettings));
}

// Brings all widgets in line with the view state and the store. It runs after each edit, each
// notify() and each change of the store, so it must give the same result when repeated and must
// not write to the state.
void AISettingsPage::refresh()
{
    const SettingsView::ViewState& state = m_view.viewState();
    // setText() moves the cursor to the end and clears the undo history. The comparison leaves the
    // field being typed in alone, since its text is already in the state.
    auto setField = [](QLineEdit* edit, const QString& text) {
        if (edit->text() != text)
            edit->setText(text);
    };
    setField(m_address, state.baseURL);
    setField(m_model, state.model);
    setField(m_embeddingModel, state.embeddingModel);
    setField(m_key, state.apiKey);
    // Judged by the typed address, not the saved one, so the model row switches while the user is
    // still typing.
    const bool deepSeek = OpenAICompatibleAIService::isDeepSeekEndpoint(state.baseURL);
    m_model->setVisible(!deepSeek);
    m_automaticModel->setVisible(deepSeek);
    const bool hasKey = m_store && m_store->hasAPIKey();
    m_key->setPlaceholderText(L(hasKey ? QStringLiteral("已保存，留空保持不变") : QStringLiteral("粘贴你的 API Key")));

    m_statusLine->setVisible(state.statusMessage.has_value());
    // Without a message the last success value remains, which does not show because the whole line
    // is hidden.
    if (state.statusMessage) {
        m_statusSuccess = isAISuccessMessage(*state.statusMessage);
        m_statusText->setText(state.statusMessage->text());
        m_statusText->setFont(designFont(TextStyle::footnote, m_statusSuccess ? QFont::DemiBold : QFont::Normal));
    }
    const bool busy = state.isTesting || state.isRemovingAPIKey;
    // The same conditions as in saveAndTestAIConfiguration(), so an enabled button does not lead
    // to a click without effect.
    m_save->setEnabled(m_store && !busy && !state.baseURL.trimmed().isEmpty());
    const bool retest = isRetestState();
    m_save->setTitleKey(retest ? QStringLiteral("重新测试") : QStringLiteral("保存并测试连接"));
    m_save->setLook(retest ? AICapsuleButton::Look::light : AICapsuleButton::Look::filled);
    m_save->setBusy(state.isTesting);
    m_remove->setVisible(hasKey);
    m_remove->setEnabled(!busy);
    refreshCards();
    // Must come last: the status colour and icon depend on m_statusSuccess, which is set above.
    applyColors();
}

void AISettingsPage::refreshCards()
{
    // Without a store there is nothing to describe, so the cards keep empty subtitles and the
    // enable button is hidden.
    if (!m_store) {
        m_enableOfficial->hide();
        return;
    }
    for (AIServiceCard* card : {m_officialCard, m_customCard})
        card->setTexts(aiServiceSubtitle(card->mode(), *m_store), aiServiceBadge(card->mode(), *m_store));
    // Without an official endpoint turning it on would only break the custom service.
    m_enableOfficial->setVisible(!m_store->usesOfficialAI() && m_store->hasOfficialEndpoint());
}

// Sets the texts that depend on the language alone. Those that also depend on state, such as the
// key's placeholder, belong to refresh(), so a language change needs both.
void AISettingsPage::retranslate()
{
    m_sectionTitle->setText(L(QStringLiteral("选择 AI 服务")));
    m_officialHeading->setText(L(QStringLiteral("官方 AI 支持")));
    for (int i = 0; i < m_featureLabels.size(); ++i)
        m_featureLabels[i]->setText(L(officialAIFeatures().at(i)));
    // The fields start in one column, however long the language's longest label is.
    int labelWidth = 64;
    // The first pass sets the new texts and finds the widest, the second applies that width to
    // all. Labels 40, 88 and 70 wide all get 88; if none passes 64, they get 64. The search starts
    // afresh each time, so the column can also become narrower.
    for (QLabel* label : m_rowLabels) {
        label->setText(L(label->property("textKey").toString()));
        labelWidth = std::max(labelWidth, label->sizeHint().width());
    }
    for (QLabel* label : m_rowLabels)
        label->setMinimumWidth(labelWidth);
    m_model->setPlaceholderText(L(QStringLiteral("你的模型名")));
    m_embeddingModel->setPlaceholderText(L(QStringLiteral("可选：嵌入模型名称，留空则按关键词匹配")));
    m_automaticModel->setText(L(QStringLiteral("自动选择")));
    m_noteKeyring->setText(L(QStringLiteral("保存的地址、模型和 API Key 保存在这台电脑的系统密钥环中。")));
    m_noteCompatible->setText(L(QStringLiteral("支持 OpenAI 兼容接口，调用费用由你的服务商收取。")));
}

// Gives the labels, fields and status line the colours of the present scheme. The cards and
// capsule buttons are not touched here, as they look after their own.
void AISettingsPage::applyColors()
{
    const ColorScheme scheme = colorSchemeOf(window());
    const SchemeColors& colors = schemeColors(scheme);
    setTextColor(m_sectionTitle, colors.secondary);
    setTextColor(m_officialHeading, AppColor::appPrimaryText(scheme));
    for (QLabel* label : m_featureLabels)
        setTextColor(label, AppColor::appPrimaryText(scheme));
    for (QLabel* label : m_rowLabels)
        setTextColor(label, AppColor::appPrimaryText(scheme));
    for (QLineEdit* edit : {m_address, m_model, m_embeddingModel, m_key}) {
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Text, AppColor::appPrimaryText(scheme));
        // A transparent base lets the card's background show through the field.
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::PlaceholderText, colors.tertiary);
        edit->setPalette(palette);
    }
    setTextColor(m_automaticModel, colors.secondary);
    setTextColor(m_noteKeyring, colors.secondary);
    setTextColor(m_noteCompatible, colors.secondary);
    const QColor statusColor = m_statusSuccess ? accentInk(scheme) : colors.secondary;
    setTextColor(m_statusText, statusColor);
    // The colour is part of the pixmap, so the icon has to be made again whenever the colour, the
    // scheme or the outcome changes.
    m_statusIcon->setPixmap(symbolPixmap(m_statusSuccess ? QStringLiteral("checkmark")
                                                         : QStringLiteral("exclamationmark.circle"),
                                         16, statusColor, devicePixelRatioF()));
}

void AISettingsPage::changeEvent(QEvent* event)
{
    QScrollArea::changeEvent(event);
    // refresh() ends with applyColors(), so the language branch covers the colours as well.
    // applyColors() sets palettes on child widgets only and so does not send this page another
    // palette change.
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        refresh();
    } else if (event->type() == QEvent::PaletteChange) {
        applyColors();
    }
}

} // namespace pinwharf
