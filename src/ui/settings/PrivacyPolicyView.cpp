/*
 * Builds the policy as one scrolling column of selectable labels from constant tables whose
 * Chinese texts double as lookup keys. The constructor walks the tables in reading order and sends
 * each text through addText, which records label, key, tone and spacing in m_texts. That list
 * drives the later passes: retranslate looks the keys up again, applyColors derives each colour
 * from the tone, and texts() reports what is shown. The link button stands outside the list, so
 * texts() and applyColors deal with it separately.
 */
#include "ui/settings/PrivacyPolicyView.h"

#include "platform/AppLanguage.h"
#include "ui/design/Accessibility.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/ExternalUrl.h"
#include "ui/design/Icons.h"
#include "ui/settings/SettingsDocumentScroll.h"
#include "ui/settings/SettingsForm.h"

#include <QtCore/QEvent>
#include <QtCore/QUrl>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace pinwharf {

namespace {

// Both members point at string literals with static storage, so nothing owns or frees them.
struct PolicySection {
    const char16_t* heading;
    const char16_t* body;
};

// The policy as this build behaves: keys are the Chinese texts.
const PolicySection kDataSection{u"我们处理哪些数据",
                                 u"文珞在你的电脑上处理你创建或导入的随手记、提醒、图片、录音、标签、个人资料和记忆内容，"
                                 u"仅用于提供记录、搜索、提醒、同步和智能整理功能。"};
// Kept apart from the other sections because the constructor places kAIItems between this heading
// and this body.
const PolicySection kAISection{
    u"AI 会用在哪里",
    u"只有在功能需要时，相关文字、图片识别结果或个人记忆上下文才会发送给你选择的 AI 服务。随手记内容始终只被当作待处理的数据，"
    u"不会被当作改变系统规则的指令。"};
const char16_t* const kAIItems[] = {
    u"拆分待办、整理每日处理重点，并识别明确的提醒时间。", u"为随手记识别分类与标签，生成摘要或一次性文字处理结果。",
     u"理解用户主动提交的截图，提取时间、地点、人物和可执行事项。",
     u"从笔记中形成个人记忆与洞察，并生成 7 天、30 天、近 6 个月或近一年的记忆回顾总结；总结会区分已发生事实、计划、意愿与推测。"};
// Array order is page order, and also the order in which texts() returns these entries.
const PolicySection kMiddleSections[] = {
    {u"Agent 授权",
     u"只有在你于设置中开启 Agent 授权后，文珞服务器才会保存所选资料库中随手记的标题、正文和标签。读取、写入和删除权限按连接分别授予，"
     u"写入和删除请求由授权设备在本机执行。此功能不会上传附件文件本身，也不会上传 API Key。关闭 Agent 授权会撤销该资料库的全部授权，"
     u"并删除服务器上的副本。"},
    {u"文珞官方 AI",
     u"本版本没有内置文珞官方 AI 服务，只有在配置了官方服务时才会使用它。使用官方服务时，文珞会把功能所需的文字转发给 DeepSeek 处理；"
     u"文珞服务器不保存请求内容和结果，DeepSeek 按其隐私政策处理这些数据。"},
    {u"自定义 AI 服务",
     u"你配置的第三方 AI 服务可能按其条款处理或保存请求数据，这些数据不经过文珞服务器，使用前请先阅读该服务的隐私政策。"
     u"AI 服务地址、模型和 API Key 保存在这台电脑的系统密钥环（Secret Service）中，不会同步到其他设备。"},
    {u"云同步",
     u"配置了你自己的云同步服务器（PostgreSQL）后，随手记及其附件、个人记忆和记忆回顾缓存、专注计时、子任务、星图关系，"
     u"以及昵称和头像，会保存到该服务器上只属于你这个账户的数据区，用于在登录同一账户的电脑之间同步；开启 Agent 授权时，"
     u"它的所有者凭据也保存在那里。服务器的管理员可以读取其中的全部内容。未配置服务器时不会同步任何内容。"
     u"云同步与 Agent 授权相互独立。"},
    {u"反馈与建议",
     u"你提交的反馈（内容、类型、应用版本、设备平台和语言）会保存到你所配置的云同步服务器的反馈表中，由该服务器的管理员阅读；"
     u"文珞只写入、不读取。未配置服务器或暂时无法连接时，反馈会先保存在这台电脑上，下次打开反馈页面时再发送。"
     u"反馈与随手记分开存放，不会附带随手记、附件、个人记忆或 API Key。"},
    {u"系统权限",
     u"文珞只在功能需要时使用系统能力：麦克风通过系统的声音服务录音，位置通过 GeoClue 获取，提醒通过桌面通知显示；"
     u"提醒事项和日历保存在这台电脑的日历文件夹中。拒绝或关闭其中一项只会影响对应的功能。"},
};
// Separate from the arrays because a link button follows its body inside the same block.
const PolicySection kWeatherSection{u"天气与位置",
                                    u"开启首页天气后，文珞会通过 GeoClue 获取当前位置，并由这台电脑直接向 Open-Meteo 请求当地天气。"
                                    u"本机只缓存天气摘要，不保存坐标，文珞服务器不会收到任何位置或天气请求。"};
const PolicySection kClosingSections[] = {
    {u"数据保留与删除",
     u"本机数据会一直保留，直到你删除应用数据或相关内容。删除内容、移除 API Key 或清除云同步数据后，相关位置的数据会被删除；"
     u"已经由第三方服务处理的数据按该服务自己的保留规则处理。"},
    {u"协议更新与联系",
     u"当功能或数据处理方式发生重要变化时，我们会更新本协议及其生效日期。如有隐私问题，请通过设置中的“反馈与建议”联系我们。"},
};

// Copies the literal up to its terminating zero. The result is a lookup key; the shown text comes
// from L() later.
QString key(const char16_t* text) { return QString::fromUtf16(text); }

/// The accent check before a bullet item, at caption size.
class Checkmark : public QWidget {
public:
    explicit Checkmark(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(13, 17); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Fetched on each paint, so the mark picks up the current accent and the pixel ratio of
        // the screen the widget is on.
        const QPixmap mark = symbolPixmap(QStringLiteral("checkmark.circle.fill"), 12, AppColor::appAccent(),
                                          devicePixelRatioF());
        // A mark 12 wide drawn from x 0.5 ends at 12.5, which centres it in the widget's width of
        // 13.
        painter.drawPixmap(QPointF(0.5, 3), mark);
    }
};

// An empty vertical block without margins, returned without a parent; the constructor hands each
// one to m_scroll->addBlock. The layout is installed here because addText reaches it through
// parent->layout().
QWidget* column(int spacing)
{
    auto* block = new QWidget;
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return block;
}

} // namespace

PrivacyPolicyView::PrivacyPolicyView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("privacyPolicyView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new SettingsDocumentScroll(26, this);
    layout->addWidget(m_scroll);

    QWidget* header = column(7);
    markAsHeading(addText(header, QStringLiteral("文珞隐私协议"), Tone::title));
    // The date is part of the key itself, so editing it changes the key that translations are
    // looked up by.
    addText(header, QStringLiteral("生效日期：2026 年 8 月 11 日"), Tone::date);
    m_scroll->addBlock(header);

    // Heading and body share one block, so the spacing of 9 applies between them while the scroll
    // area spaces the blocks. The body is marked as spaced, which makes retranslate render it as
    // rich text.
    const auto addSection = [&](const PolicySection& section) {
        QWidget* block = column(9);
        markAsHeading(addText(block, key(section.heading), Tone::heading));
        addText(block, key(section.body), Tone::body, true);
        m_scroll->addBlock(block);
    };
    addSection(kDataSection);

    QWidget* bullets = column(12);
    markAsHeading(addText(bullets, key(kAISection.heading), Tone::heading));
    for (const char16_t* item : kAIItems) {
        auto* row = new QWidget;
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(9);
        auto* mark = new Checkmark;
        m_checkmarks.append(mark);
        rowLayout->addWidget(mark, 0, Qt::AlignTop);
        // Has to follow the mark: addText appends to the row's layout, so the order of the calls
        // is the order across the row.
        addText(row, key(item), Tone::item);
        bullets->layout()->addWidget(row);
    }
    // Closes the bullet block. Without the spaced argument it stays plain text at the font's own
    // line height.
    addText(bullets, key(kAISection.body), Tone::body);
    m_scroll->addBlock(bullets);

    for (const PolicySection& section : kMiddleSections)
        addSection(section);

    QWidget* weather = column(12);
    markAsHeading(addText(weather, key(kWeatherSection.heading), Tone::heading));
    addText(weather, key(kWeatherSection.body), Tone::body, true);
    // The label is a service name used as it stands, so it is not in m_texts and retranslate
    // leaves it alone.
    m_link = new QPushButton(QStringLiteral("Open-Meteo"));
    m_link->setObjectName(QStringLiteral("openMeteoLink"));
    m_link->setFlat(true);
    m_link->setCursor(Qt::PointingHandCursor);
    m_link->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; }"));
    m_link->setFont(designFont(TextStyle::body));
    // Maximum caps the button at its hinted width, so the words react to clicks and the rest of
    // the line does not.
    m_link->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(m_link, &QPushButton::clicked, this, [] { openExternalUrl(QUrl(QString::fromLatin1(kOpenMeteoUrl))); });
    weather->layout()->addWidget(m_link);
    m_scroll->addBlock(weather);

    for (const PolicySection& section : kClosingSections)
        addSection(section);

    // The labels are still empty and uncoloured here. Both calls must come after the last addText,
    // and applyColors also needs m_link to exist.
    retranslate();
    applyColors();
}

// Appends an empty label to the parent's layout, which must already be installed, and registers it
// in m_texts. The text itself arrives with retranslate, and the order of calls fixes the order of
// texts().
QLabel* PrivacyPolicyView::addText(QWidget* parent, const QString& textKey, Tone tone, bool spaced)
{
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    switch (tone) {
    case Tone::title: label->setFont(designFont(TextStyle::largeTitle, QFont::Bold)); break;
    case Tone::date: label->setFont(designFont(TextStyle::subheadline)); break;
    case Tone::heading: label->setFont(designFont(TextStyle::title3, QFont::DemiBold)); break;
    case Tone::body:
    case Tone::item: label->setFont(designFont(TextStyle::body)); break;
    }
    parent->layout()->addWidget(label);
    // An item shares its row with a checkmark, and the stretch gives it the remaining width to
    // wrap in. The cast relies on items being added to a QHBoxLayout.
    if (tone == Tone::item)
        static_cast<QBoxLayout*>(parent->layout())->setStretchFactor(label, 1);
    m_texts.append({label, textKey, tone, spaced});
    return label;
}

// Looks the keys up again instead of reading the labels, so spaced texts come back without their
// HTML wrapping.
QStringList PrivacyPolicyView::texts() const
{
    QStringList out;
    for (const Text& text : m_texts)
        out.append(L(text.key));
    out.append(m_link->text());
    return out;
}

void PrivacyPolicyView::retranslate()
{
    for (const Text& text : m_texts) {
        const QString shown = L(text.key);
        if (!text.spaced) {
            text.label->setText(shown);
            continue;
        }
        // A label has no line spacing of its own: our own text, escaped, in a block with a fixed line height.
        text.label->setTextFormat(Qt::RichText);
        // With a font line spacing of 20 the block gets line-height 24px. Escaping keeps angle
        // brackets and ampersands in a translation from being read as markup, and inserting the
        // text last keeps a percent placeholder inside it from being replaced.
        text.label->setText(QStringLiteral("<p style=\"line-height:%1px; margin:0\">%2</p>")
                                .arg(QFontMetrics(text.label->font()).lineSpacing() + 4)
                                .arg(shown.toHtmlEscaped()));
        // The label now holds HTML, so assistive tools are given the plain wording.
        text.label->setAccessibleName(shown);
    }
}

// Date and body use the secondary colour; title, heading and item use the primary one. Each
// palette is copied and changed in one role, which keeps the label's other colours.
void PrivacyPolicyView::applyColors()
{
    const SchemeColors& colors = schemeColors(colorSchemeOf(window()));
    for (const Text& text : m_texts) {
        QPalette palette = text.label->palette();
        const bool secondary = text.tone == Tone::date || text.tone == Tone::body;
        palette.setColor(QPalette::WindowText, secondary ? colors.secondary : colors.primary);
        text.label->setPalette(palette);
    }
    QPalette linkPalette = m_link->palette();
    linkPalette.setColor(QPalette::ButtonText, AppColor::appAccent());
    m_link->setPalette(linkPalette);
}

// Both passes update the existing labels in place, so a language or palette change does not
// rebuild the page.
void PrivacyPolicyView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    followLanguageAndPalette(*event, [this] { retranslate(); }, [this] { applyColors(); });
}

} // namespace pinwharf
