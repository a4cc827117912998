/*
 * Proves that the browser engine enters the process only when the first article is parsed, and
 * that the module loaded then can read a page. The single test looks at the process's mapped
 * libraries before the parser is made, after it is made and after the parse. This order matters,
 * and so does a fresh process: an earlier parse in the same one would make the first check fail.
 */
#include "support/TestSupport.h"
#include "web/TestWebServer.h"
#include "web/WebArticleServices.h"
#include "web/WebEngineModule.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

namespace pinwharf {
namespace {

using Outcome = OffscreenWebArticleParser::Outcome;

std::optional<Outcome> finishParse(QCoro::Task<Outcome> task)
{
    // Shared with the coroutine, which may still write its outcome after the wait has given up.
    auto result = std::make_shared<std::optional<Outcome>>();
    [](QCoro::Task<Outcome> t, std::shared_ptr<std::optional<Outcome>> out) -> QCoro::Task<> {
        *out = co_await std::move(t);
    }(std::move(task), result);
    test::waitUntil([&] { return result->has_value(); }, 30000);
    return *result;
}

bool webEngineMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    // An unreadable map counts as "not mapped"; the check after the parse, which expects true,
    // would then fail.
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains("libQt6WebEngineCore");
}

TEST(WebEngineModule, TheEngineIsLoadedByTheFirstParseAndReadsTheArticle)
{
    // Nothing of the engine before: it must not come back as a link dependency of the app's libraries.
    ASSERT_FALSE(webEngineMapped());
    ASSERT_FALSE(isWebEngineModuleLoaded());

    test::TestWebServer server;
    server.serve(QStringLiteral("/post"), "text/html; charset=utf-8",
                 "<!doctype html><html><head><title>页面</title></head><body><article><h1>标题</h1>"
                 "<p>第一段正文，内容足够长，可以通过最短正文的检查。</p></article></body></html>");
    // Has to come before the parse, which is what loads the module.
    setWebEngineModuleFolder(QStringLiteral(PINWHARF_TEST_MODULE_DIR));
    RealClock clock;
    auto parser = makeWebArticleParserWithPages(&makeModuleWebPageLoader, clock);
    EXPECT_FALSE(webEngineMapped()) << "made on first parse, not with the parser";

    const auto out = finishParse(parser->parse(server.url(QStringLiteral("/post"))));
    ASSERT_TRUE(isWebEngineModuleLoaded());
    EXPECT_TRUE(webEngineMapped());
    ASSERT_TRUE(out && *out) << (out && !*out ? out->error().message.toStdString() : "no outcome");
    EXPECT_EQ((*out)->title, QStringLiteral("标题"));
    EXPECT_EQ((*out)->body, QStringLiteral("标题\n第一段正文，内容足够长，可以通过最短正文的检查。"));
}

} // namespace
} // namespace pinwharf
