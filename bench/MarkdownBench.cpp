#include "notes/markdown/NoteMarkdownDocument.h"

#include <benchmark/benchmark.h>

namespace {

// A long note in the shape people write: headings, lists, a table, code and inline styles.
QString longMarkdownNote(int sections)
{
    QString s;
    for (int i = 0; i < sections; ++i) {
        s += QStringLiteral("## 第 %1 节\n\n这一段有**重点**、*强调*、`代码`和[链接](https://example.com/%1)。\n\n").arg(i);
        s += QStringLiteral("- [ ] 待办一\n- [x] 待办二\n  1. 子项\n\n> 引用的话\n\n");
        s += QStringLiteral("| 名称 | 数量 |\n|---|--:|\n| 苹果 | %1 |\n\n```\ncode line\n```\n\n").arg(i);
    }
    return s;
}

void BM_MarkdownParse(benchmark::State& state)
{
    const QString text = longMarkdownNote(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(pinwharf::NoteMarkdownDocument::parse(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size() * 2);
}
BENCHMARK(BM_MarkdownParse)->Arg(1)->Arg(20)->Arg(200);

} // namespace
