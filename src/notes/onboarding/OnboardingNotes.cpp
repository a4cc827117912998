/*
 * Builds the tutorial notes from a fixed table and draws the pictures some of them carry. The
 * pictures are drawn and encoded first, one per sample number, and each table row then becomes a
 * note that takes its picture by that number. Row order sets the creation times, so moving a row
 * changes its note's age. Nothing is kept between calls: each call looks the texts up and draws
 * the pictures again.
 */
#include "notes/onboarding/OnboardingNotes.h"

#include "platform/AppLanguage.h"
#include "storage/RichTextSupport.h"

#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <array>

namespace pinwharf {

namespace {

// One table row before lookup. The title, body and tags are keys that go through L() when the note
// is made, while the id is parsed as it stands.
struct TutorialNote {
    QString id;
    QString titleKey;
    QString bodyKey;
    QStringList tagKeys;
    /// 1 to 3 for the note's sample picture, 0 for none.
    int sample = 0;
};

// Texts are the lookup keys. Notes 3, 4, 6 and 7 describe the desktop app (gallery, floating capture,
// pinning, dropped images) where the phone's gestures and share sheet do not exist here.
QList<TutorialNote> tutorialNotes()
{
    // The ids are literals, so each call gives the same note the same id. The last number of a row
    // is its sample; rows without one keep the default 0 and become plain text notes.
    return {
        {QStringLiteral("D0A00000-0000-4000-8000-000000000000"), QStringLiteral("先记下来，再慢慢整理"),
         QStringLiteral("想到什么先写什么，不用先想分类。文珞会把零散记录放在一起，等你有空再整理。"),
         {QStringLiteral("生活"), QStringLiteral("记录")}},
        {QStringLiteral("D0A00010-0000-4000-8000-000000000010"), QStringLiteral("合成大便签：把同主题卡片合在一起"),
         QStringLiteral("在合成大便签里长按拖动卡片。把相关的两张卡片拖到一起，就能合成一张更完整的记录。"),
         {QStringLiteral("工作"), QStringLiteral("整理"), QStringLiteral("产品")}},
        {QStringLiteral("D0A00020-0000-4000-8000-000000000020"), QStringLiteral("图片整理：像刷卡片一样管理照片"),
         QStringLiteral("在随手记页点「浏览随手记」，用方向键切换下一条随手记。把卡片拖到下方的删除区就能删除；"
                        "按空格键或点开图片可以查看原图。"),
         {QStringLiteral("生活"), QStringLiteral("整理"), QStringLiteral("图片")}, 1},
        {QStringLiteral("D0A00030-0000-4000-8000-000000000030"), QStringLiteral("截图也能变成随手记"),
         QStringLiteral("截屏后打开悬浮收集框，按 Ctrl+V 贴入截图，再按回车就能保存为随手记。"
                        "默认连按两下右侧 Ctrl 键就能打开悬浮收集框。"),
         {QStringLiteral("工作"), QStringLiteral("截图"), QStringLiteral("效率")}, 2},
        {QStringLiteral("D0A00040-0000-4000-8000-000000000040"), QStringLiteral("越用越懂你：从你确认过的记录开始"),
         QStringLiteral("你确认过的内容，才会进入长期记忆。你随时可以查看、修改或删除这些记忆。"),
         {QStringLiteral("长期记忆"), QStringLiteral("隐私")}, 3},
        {QStringLiteral("D0A00050-0000-4000-8000-000000000050"), QStringLiteral("置顶：把重要的留在最前面"),
         QStringLiteral("选中这条随手记，点工具栏里的「置顶」，它就会一直排在列表最前面。置顶不是收藏，也不会改变原文。"),
         {QStringLiteral("整理"), QStringLiteral("计划")}},
        {QStringLiteral("D0A00060-0000-4000-8000-000000000060"), QStringLiteral("语音、待办和图片都能放进来"),
         QStringLiteral("可以直接说、拖入图片或贴一张截图。文珞会保留原始附件，待办拆解也会回到这条随手记里。"),
         {QStringLiteral("工作"), QStringLiteral("生活"), QStringLiteral("记录")}},
        {QStringLiteral("D0A00070-0000-4000-8000-000000000070"), QStringLiteral("标签会自己长出来"),
         QStringLiteral("你可以手动加标签，也可以让 AI 只整理自动标签。你的手动标签不会被覆盖。"),
         {QStringLiteral("标签"), QStringLiteral("AI"), QStringLiteral("整理")}},
        {QStringLiteral("D0A00080-0000-4000-8000-000000000080"), QStringLiteral("点开任何一张卡片，继续写"),
         QStringLiteral("卡片不是说明页，而是真正的随手记。点开后可以编辑正文、查看标签和附件，也可以随时删除并在回收站恢复。"),
         {QStringLiteral("记录"), QStringLiteral("编辑"), QStringLiteral("回收站")}},
    };
}

struct SampleAttachment {
    QString id;
    QString filename;
};

const std::array<SampleAttachment, 3>& sampleAttachments()
{
    // Built on the first call and shared from then on. Entry 0 belongs to sample 1, so callers
    // subtract one from the sample number.
    static const std::array<SampleAttachment, 3> samples{{
        {QStringLiteral("D0A00001-0000-4000-8000-000000000001"), QStringLiteral("整理练习.png")},
        {QStringLiteral("D0A00002-0000-4000-8000-000000000002"), QStringLiteral("截图理解.png")},
        {QStringLiteral("D0A00003-0000-4000-8000-000000000003"), QStringLiteral("长期记忆.png")},
    }};
    return samples;
}

constexpr int kImageWidth = 900;
constexpr int kImageHeight = 1200;

} // namespace

QColor onboardingSampleBandColor(int index)
{
    static const std::array<QColor, 3> palette{
        QColor::fromRgbF(0.96f, 0.63f, 0.32f),
        QColor::fromRgbF(0.31f, 0.62f, 0.74f),
        QColor::fromRgbF(0.57f, 0.43f, 0.74f),
    };
    // The inner remainder can be negative in C++, so 3 is added before the second one. Index 1
    // gives entry 0, index 4 gives (3 % 3 + 3) % 3 = 0 again, and index 0 gives (-1 + 3) % 3 = 2
    // rather than a place before the array.
    return palette[size_t(((index - 1) % 3 + 3) % 3)];
}

QByteArray makeOnboardingSampleImage(int index)
{
    // The colour lookup would take such an index, but there is no sample picture below 1.
    if (index < 1)
        return {};
    QImage image(kImageWidth, kImageHeight, QImage::Format_RGBA8888_Premultiplied);
    // QImage is null when its pixel memory could not be allocated.
    if (image.isNull())
        return {};
    // A new QImage starts with undefined pixels, so it is given a known state before anything is
    // painted.
    image.fill(Qt::transparent);
    {
        // The block ends the painter before the image is encoded below; an image should not be
        // saved while a painter is still active on it.
        QPainter painter(&image);
        if (!painter.isActive())
            return {};
        painter.setRenderHint(QPainter::Antialiasing);
        // The picture is laid out with y growing upwards from the bottom edge.
        painter.translate(0, kImageHeight);
        // With the shift above, a point at height y lands on row 1200 - y. The colour band from 0
        // to 430 thus fills rows 770 to 1200, at the bottom of the finished picture.
        painter.scale(1, -1);

        painter.fillRect(QRectF(0, 0, kImageWidth, kImageHeight), QColor::fromRgbF(0.97f, 0.95f, 0.90f));
        painter.fillRect(QRectF(0, 0, kImageWidth, 430), onboardingSampleBandColor(index));

        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(1, 1, 1, 0.8f));
        // The points are the corners of each circle's box with the smallest x and y. They step by
        // 155 in x and switch between 530 and 700 in y, so the highest circle ends at 700 + 110 =
        // 810, just under the lowest line.
        for (const QPointF corner : {QPointF(90, 530), QPointF(245, 700), QPointF(400, 530), QPointF(555, 700),
                                     QPointF(710, 530)})
            painter.drawEllipse(QRectF(corner, QSizeF(110, 110)));

        QPainterPath lines;
        // Each line is 62 higher and 70 shorter than the one before, so the shortest, at 1016, is
        // the top one in the picture.
        for (const auto& [endX, y] : std::array<std::pair<qreal, qreal>, 4>{{{780, 830}, {710, 892}, {640, 954},
                                                                            {570, 1016}}}) {
            lines.moveTo(90, y);
            lines.lineTo(endX, y);
        }
        // The pen reaches 9 to each side of a line, so the lowest one covers 821 to 839 and stays
        // clear of the circles. Flat caps stop at the end points; square or round ones would add 9
        // at each end.
        QPen pen(QColor::fromRgbF(0.12f, 0.13f, 0.14f, 0.22f), 18);
        pen.setCapStyle(Qt::FlatCap);
        painter.strokePath(lines, pen);
    }

    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return {};
    return bytes;
}

QList<NoteRecord> makeInteractiveOnboardingNotes(Date startTime)
{
    QList<NoteAttachment> samples;
    // Counts from 1 because the picture's colour depends on that number. A picture that could not
    // be made leaves its attachment with empty data; the attachment itself is still added.
    for (int index = 1; index <= 3; ++index) {
        const SampleAttachment& sample = sampleAttachments()[size_t(index - 1)];
        NoteAttachment attachment;
        attachment.id = QUuid::fromString(sample.id);
        attachment.filename = sample.filename;
        attachment.contentType = QStringLiteral("image/png");
        attachment.data = makeOnboardingSampleImage(index);
        samples.push_back(attachment);
    }

    QList<NoteRecord> notes;
    const QList<TutorialNote> table = tutorialNotes();
    for (qsizetype k = 0; k < table.size(); ++k) {
        const TutorialNote& entry = table.at(k);
        // Hour steps are exact seconds in every calendar.
        const Date createdAt = startTime + -double(2 * k + 1) * 3600.0;

        NoteRecord note;
        note.id = QUuid::fromString(entry.id);
        note.title = L(entry.titleKey);
        note.richTextData = richTextData(AttributedText(L(entry.bodyKey)));
        for (const QString& tag : entry.tagKeys)
            note.tags.push_back(L(tag));
        // Sample 1 is at position 0 of the list. The number must stay within 1 to 3, as at() does
        // not accept a position outside the list.
        if (entry.sample > 0) {
            note.attachments = {samples.at(entry.sample - 1)};
            note.sourceKind = MemorySourceKind::screenshot;
        } else {
            note.sourceKind = MemorySourceKind::text;
        }
        // Creation, sync and editor times all get the same value, so the note does not look
        // changed since it was made.
        note.createdAt = createdAt;
        note.syncUpdatedAt = createdAt;
        note.preservedUpdatedAt = std::nullopt;
        note.creationSource = std::nullopt;
        note.isPinned = false;
        // The seeder looks for this mark to tell that tutorial notes are already in a store, and
        // it skips marked notes when it searches for user content.
        note.isTutorialDemo = true;
        note.personalInferenceScope = NotePersonalInferenceScope::referenceMaterial;
        note.lastContentEditor = NoteContentEditor::makeUserEditor(createdAt);
        note.wasCreatedByAgent = false;
        notes.push_back(std::move(note));
    }
    return notes;
}

} // namespace pinwharf
