// A note whose body is one very long word — a pasted base64 blob, a minified log line, CJK bytes read as
// cp1252 — opened as the selected note: the detection that reads the whole body, and the editor's layout.
// Each kind runs at 100,000 and 300,000 characters: the times must grow linearly. "spaced" is the same
// length of ordinary words, for comparison.
#include "notes/markdown/NoteMarkdownDocument.h"
#include "platform/richtext/CodePageDecoder.h"
#include "reminders/TimeReminderSuggestion.h"
#include "storage/NoteBodyText.h"
#include "ui/editor/InteractiveRichTextView.h"
#include "ui/editor/RichTextEditor.h"

#include <benchmark/benchmark.h>

#include <QtCore/QUuid>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QTextDocument>

using namespace pinwharf;

namespace {

enum class Kind { base64, logLine, cp1252, spaced };

QString longText(Kind kind, qsizetype length)
{
    QString text;
    text.reserve(length + 128);
    quint32 seed = 7;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    static const char base64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Chinese text whose UTF-8 bytes were read as Windows-1252, as a raw RTF body is.
    static const QString cp1252 = [] {
        const QByteArray utf8 = QStringLiteral("中文字符的文本，记录").toUtf8();
        QString decoded;
        richtext::decodeCodePage(1252, utf8.constData(), utf8.size(), decoded);
        return decoded;
    }();
    while (text.size() < length) {
        switch (kind) {
        case Kind::base64:
            text += QLatin1Char(base64[(next() >> 16) % 64]);
            break;
        case Kind::logLine:
            text += QStringLiteral("{\"ts\":\"2026-12-16T11:%1:00.123Z\",\"level\":\"info\",\"msg\":\"GET/api/v1/"
                                   "items?id=%2[200]\",\"dur_ms\":%3},")
                        .arg(next() % 60, 2, 10, QLatin1Char('0'))
                        .arg(next() % 100000)
                        .arg(next() % 1000);
            break;
        case Kind::cp1252:
            text += cp1252;
            break;
        case Kind::spaced:
            for (int i = 0; i < 7; ++i)
                text += QLatin1Char(base64[(next() >> 16) % 52]);
            text += QLatin1Char(' ');
            break;
        }
    }
    text.truncate(length);
    return text;
}

const Date kLongWordReference = Date::fromUnixSeconds(1741140000);

/// Everything that reads the whole body when the note opens: the reminder suggestion, the hashtags and
/// the markdown check.
void BM_LongWordDetection(benchmark::State& state)
{
    const QString text = longText(Kind(state.range(0)), state.range(1));
    const ZonedCalendar calendar(QByteArrayLiteral("Asia/Shanghai"));
    for (auto _ : state) {
        benchmark::DoNotOptimize(detectTimeReminderSuggestion(text, kLongWordReference, calendar));
        benchmark::DoNotOptimize(notebody::hashtags(text));
        benchmark::DoNotOptimize(NoteMarkdownDocument::parse(text).containsMarkdown);
    }
    state.SetItemsProcessed(state.iterations() * state.range(1));
}

/// The body editor loading the text and laying all of it out at a typical width.
void BM_LongWordEditorLayout(benchmark::State& state)
{
    const auto text = std::make_shared<const AttributedText>(longText(Kind(state.range(0)), state.range(1)));
    RichTextEditor editor(RichTextEditor::State{});
    editor.resize(720, 900);
    editor.show();
    double height = 0;
    for (auto _ : state) {
        RichTextEditor::State s;
        const RevisedText bound{text, RevisedText::nextRevision()};
        s.attributedText.get = [bound] { return bound; };
        s.documentID = QUuid::createUuid();
        editor.update(std::move(s));
        height = editor.textView()->document()->documentLayout()->documentSize().height();
    }
    state.counters["height"] = height;
    state.SetItemsProcessed(state.iterations() * state.range(1));
}

void longWordArguments(benchmark::internal::Benchmark* b)
{
    for (const Kind kind : {Kind::base64, Kind::logLine, Kind::cp1252, Kind::spaced})
        for (const int length : {100000, 300000})
            b->Args({int(kind), length});
    b->ArgNames({"kind", "length"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_LongWordDetection)->Apply(longWordArguments);
BENCHMARK(BM_LongWordEditorLayout)->Apply(longWordArguments);

} // namespace
