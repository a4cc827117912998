// The data folder `bench/startup` launches the app on: generated notes in the app's own coding.
#include "StartupTemplate.h"

#include "platform/FileSystem.h"
#include "platform/UserDefaults.h"
#include "storage/RichTextSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <cstdio>
#include <random>

namespace pinwharf {

namespace {

/// About 240 Chinese characters of everyday note text; seeded, so every template is the same.
QString typicalBody(std::mt19937& random)
{
    static const QString phrases[] = {
        QStringLiteral("今天上午和产品团队开会讨论了下个季度的规划"), QStringLiteral("记得明天下午三点去图书馆还书"),
        QStringLiteral("预算表还需要再核对一遍数字"), QStringLiteral("周末带孩子去公园放风筝"),
        QStringLiteral("读完了那本关于城市历史的书，收获很多"), QStringLiteral("新的想法：把每天的复盘写成固定模板"),
        QStringLiteral("晚饭后散步半小时，感觉精神好多了"), QStringLiteral("客户反馈界面的字体有点小，需要调整"),
        QStringLiteral("下周出差的机票和酒店已经订好"), QStringLiteral("学习笔记：先理解概念，再动手练习"),
        QStringLiteral("和老朋友通了电话，约好月底聚餐"), QStringLiteral("项目进度比预期慢了两天，要想办法追上"),
    };
    QString body;
    // The length is tested before a phrase is added, so a body ends at 240 characters or a little
    // over, always after a whole phrase and its mark.
    while (body.size() < 240) {
        // Takes the engine's raw output, which the C++ standard fixes for a given seed; the
        // library distributions may differ between implementations.
        body += phrases[random() % std::size(phrases)];
        body += random() % 3 == 0 ? QStringLiteral("。\n") : QStringLiteral("，");
    }
    return body;
}

} // namespace

// Makes the folders, then the notes, then the defaults, and stops with 1 at the first folder or
// notes write that fails.
int writeStartupTemplate(const QString& folder, int count)
{
    static const QString tags[] = {QStringLiteral("工作"), QStringLiteral("生活"), QStringLiteral("读书"),
                                   QStringLiteral("家庭"), QStringLiteral("项目"), QStringLiteral("健康"),
                                   QStringLiteral("学习"), QStringLiteral("旅行")};
    // One generator serves all notes, drawing body, tag and creation time in turn, so an extra
    // draw changes everything after it. No draw depends on the count: a smaller template has the
    // same texts and tags as the start of a larger one. Only the dates follow the current time.
    std::mt19937 random(2026);
    // Newest a day before now, oldest a year before that.
    const double newest = Date::fromDateTime(QDateTime::currentDateTimeUtc()).referenceSeconds() - 86400;
    const double span = 365.0 * 86400;
    QList<NoteRecord> notes;
    notes.reserve(count);
    for (int i = 0; i < count; ++i) {
        NoteRecord note;
        const QString body = typicalBody(random);
        note.title = body.left(12);
        note.richTextData = richTextData(AttributedText(body));
        note.tags = {tags[random() % std::size(tags)]};
        // Spreads the notes evenly: three notes lie 0, 182.5 and 365 days before the newest date.
        // The max keeps a single note from dividing by zero.
        const double updated = newest - span * i / std::max(1, count - 1);
        note.syncUpdatedAt = Date(updated);
        // Creation comes up to a day before the update and never after it.
        note.createdAt = Date(updated - double(random() % 86400));
        note.lastContentEditor = NoteContentEditor::makeUserEditor(Date(updated));
        notes.push_back(std::move(note));
    }
    const QString dataFolder = folder + QStringLiteral("/data/group.app.pinwharf/Pinwharf");
    const QString configFolder = folder + QStringLiteral("/config/pinwharf");
    // mkpath also makes the parents and succeeds on folders that exist, so a template can be
    // written over an earlier one.
    if (!QDir().mkpath(dataFolder) || !QDir().mkpath(configFolder)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(folder));
        return 1;
    }
    if (!writeFileAtomically(dataFolder + QStringLiteral("/notes.json"), encodeJson(notes))) {
        std::fprintf(stderr, "cannot write the template in %s\n", qPrintable(folder));
        return 1;
    }
    UserDefaults& defaults = UserDefaults::forFile(configFolder + QStringLiteral("/defaults.json"));
    defaults.setValue(QStringLiteral("Pinwharf.selectedTab"), QStringLiteral("notes"));
    defaults.synchronize();
    return 0;
}

} // namespace pinwharf
