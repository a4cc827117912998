// The today page of a heavy user: the day content over 10,000 notes (3 of them today) with 300 topics, off the
// GUI thread after every store change; and the GUI-thread part of a render, the timelines of eight notes and
// three focus sessions built anew; and a layout pass of a note row holding one 300,000-character paragraph.
#include "relationships/RelationshipSignatures.h"
#include "ui/today/TodayAudioPlayer.h"
#include "ui/today/TodayDayContent.h"
#include "ui/motion/MotionPresets.h"
#include "ui/today/TodayTimeline.h"

#include <benchmark/benchmark.h>

#include <QtGui/QImage>
#include <QtWidgets/QBoxLayout>

using namespace pinwharf;

namespace {

constexpr int kTodayBenchNotes = 10000;
const Date kTodayBenchNow(800'000'000.0);

QUuid todayBenchNoteID(int i)
{
    return QUuid(uint(0x30000000 + i * 7919), ushort(i), 0x4000, 0x80, 0, 0, 0, 0, 0, 0, uchar(i % 251));
}

struct TodayBenchInput {
    QList<NoteRecord> notes;
    QList<QUuid> reviewable;
    NoteRelationshipArchive archive;
};

const TodayBenchInput& todayBenchInput()
{
    static const TodayBenchInput input = [] {
        TodayBenchInput made;
        for (int i = 0; i < kTodayBenchNotes; ++i) {
            NoteRecord note;
            note.id = todayBenchNoteID(i);
            note.title = QStringLiteral("笔记 %1").arg(i);
            note.createdAt = kTodayBenchNow + -(600.0 * (i + 1) + (i >= 3 ? 86400.0 : 0));
            note.syncUpdatedAt = note.createdAt;
            made.notes.push_back(note);
            made.reviewable.push_back(note.id);
            NoteRelationshipProfile p;
            p.noteID = note.id;
            p.contentSignature = makeContentSignature(QString::number(i), QString(), {});
            p.topics = {QStringLiteral("主题 %1").arg(i % 300), QStringLiteral("主题 %1").arg((i + 7) % 300)};
            p.generatedAt = Date(900'000'000.0 + i);
            made.archive.profiles.push_back(p);
        }
        return made;
    }();
    return input;
}

void BM_TodayMakeDayContent(benchmark::State& state)
{
    const TodayBenchInput& input = todayBenchInput();
    const ZonedCalendar calendar(QByteArrayLiteral("Asia/Shanghai"));
    const ContentKey key{.day = *calendar.startOfDay(calendar.day(kTodayBenchNow))};
    const QList<QColor> tints{Qt::cyan, Qt::blue, Qt::red, Qt::magenta};
    for (auto _ : state) {
        DayContent content =
            makeDayContent(input.notes, input.reviewable, calendar, key, kTodayNoteLimit, input.archive, false, tints);
        benchmark::DoNotOptimize(content);
    }
}
BENCHMARK(BM_TodayMakeDayContent)->Unit(benchmark::kMillisecond);

// `count` of today's notes, a quarter of an hour apart, newest first.
QList<TodayTimelineItem> todayBenchNoteItems(int count)
{
    QList<TodayTimelineItem> items;
    for (int i = 0; i < count; ++i) {
        NoteRecord note;
        note.id = todayBenchNoteID(i);
        note.title = QStringLiteral("今天的第 %1 条随手记").arg(i);
        note.createdAt = kTodayBenchNow + -900.0 * i;
        items.push_back(TodayTimelineItem::makeNote(note));
    }
    return items;
}

void BM_TodayTimelineRebuild(benchmark::State& state)
{
    QList<TodayTimelineItem> items = todayBenchNoteItems(8);
    for (int i = 0; i < 3; ++i) {
        ReminderTimerSession session;
        session.title = QStringLiteral("专注 %1").arg(i);
        session.startDate = kTodayBenchNow + -1000.0 * i;
        session.endDate = FiniteDate(kTodayBenchNow + (1500 - 1000.0 * i));
        items.push_back(TodayTimelineItem::makeFocus(session, false));
    }
    TodayAudioPlayer player([] { return std::unique_ptr<AudioPlayer>(); });
    QWidget host;
    host.resize(800, 1200);
    for (auto _ : state) {
        auto* timeline = new TodayTimeline(items, {}, {.player = &player}, &host);
        timeline->resize(800, timeline->sizeHint().height());
        timeline->layout()->activate();
        delete timeline;
    }
}
BENCHMARK(BM_TodayTimelineRebuild)->Unit(benchmark::kMillisecond);

// One frame of today's timeline while a row comes in or leaves with the list motion: the clock moves 1/60 s and
// the timeline paints; every half second a row is added or taken away again.
void BM_TodayTimelineRowMotionFrame(benchmark::State& state)
{
    const QList<TodayTimelineItem> items = todayBenchNoteItems(9);
    const QList<TodayTimelineItem> fewer = items.mid(1);
    ManualClock clock(kTodayBenchNow);
    TodayAudioPlayer player([] { return std::unique_ptr<AudioPlayer>(); });
    QWidget host;
    host.resize(800, 1000);
    host.setAttribute(Qt::WA_DontShowOnScreen);
    auto* timeline = new TodayTimeline(fewer, {}, {.clock = &clock, .player = &player}, &host);
    timeline->resize(800, 1000);
    host.show();
    QImage target(800, 1000, QImage::Format_ARGB32_Premultiplied);
    const Motion motion = MotionPreset::list(false);
    int frame = 0;
    for (auto _ : state) {
        if (frame % 30 == 0)
            timeline->setItems((frame / 30) % 2 == 0 ? items : fewer, {}, motion);
        ++frame;
        clock.advance(1.0 / 60);
        timeline->layout()->activate();
        timeline->render(&target);
        benchmark::DoNotOptimize(target);
    }
}
BENCHMARK(BM_TodayTimelineRowMotionFrame)->Unit(benchmark::kMillisecond);

// A note of one very long paragraph (a pasted log, a whole book) among the day's notes: every layout pass
// of its row, at a width that changes each time as when the window is dragged. A pass must stay within a frame.
void BM_TodayLongParagraphLayout(benchmark::State& state)
{
    QString paragraph;
    paragraph.reserve(300'000 + 64);
    for (int i = 0; paragraph.size() < 300'000; ++i)
        paragraph += i % 3 == 0 ? QStringLiteral("一段很长的随手记没有换行，") : QStringLiteral("pasted log line %1; ").arg(i);
    paragraph.truncate(300'000);
    NoteRecord note;
    note.id = todayBenchNoteID(1);
    note.title = paragraph;
    note.createdAt = kTodayBenchNow;
    TodayAudioPlayer player([] { return std::unique_ptr<AudioPlayer>(); });
    ManualClock clock(kTodayBenchNow);
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    column->addWidget(new TodayNoteRow({.note = note, .preview = paragraph}, player, clock, {}, &host));
    column->addStretch(1);
    int pass = 0;
    for (auto _ : state) {
        // What the page's scroll area asks, then the rows placed at that height.
        const int width = 600 + pass++ % 200;
        column->invalidate();
        const int height = column->totalHeightForWidth(width);
        column->setGeometry(QRect(0, 0, width, height));
        benchmark::DoNotOptimize(height);
    }
}
BENCHMARK(BM_TodayLongParagraphLayout)->Unit(benchmark::kMillisecond);

} // namespace
