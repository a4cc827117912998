/*
 * Times two steps on the way to an AI request: finding sensitive categories in a text and building
 * the HTTP request. Both take their text from noteText, which repeats one Chinese and English
 * sentence, so length is the only thing that varies. Inputs are made before the loops and stay out
 * of the timing.
 */
#include "ai/service/OpenAICompatibleAIService.h"
#include "ai/service/SensitiveContentPolicy.h"

#include <benchmark/benchmark.h>

using namespace pinwharf;

namespace {

// The policy runs inline on the GUI thread before every piece of AI work; a long note is the worst case.
QString noteText(int repeats)
{
    QString text;
    for (int i = 0; i < repeats; ++i)
        text += QStringLiteral("今天和团队讨论了下季度的计划，记得整理会议纪要并发给大家。Meeting notes 2025-03-09. ");
    return text;
}

void BM_DetectCategories(benchmark::State& state)
{
    const QString text = noteText(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(SensitiveContentPolicy::detectCategories(text));
    // QString counts UTF-16 units of two bytes, hence the doubling.
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size() * 2);
}
BENCHMARK(BM_DetectCategories)->Arg(1)->Arg(40)->Arg(400);

void BM_BuildRequestBody(benchmark::State& state)
{
    OpenAICompatibleAIService service;
    service.endpoint = QUrl(QStringLiteral("https://api.deepseek.com/chat/completions"));
    service.apiKey = QStringLiteral("sk-bench");
    const QString prompt = noteText(40);
    for (auto _ : state)
        benchmark::DoNotOptimize(service.makeHttpRequest(prompt, prompt, 800, true, QStringLiteral("m")));
}
BENCHMARK(BM_BuildRequestBody);

} // namespace
