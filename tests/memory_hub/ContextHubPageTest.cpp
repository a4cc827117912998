#include "ContextHubTestSupport.h"

#include "platform/AppLanguage.h"
#include "support/MotionProbe.h"
#include "ui/design/PresenceMotion.h"

#include "ui/design/DesignSystem.h"
#include "ui/memory/hub/ContextHubPage.h"
#include "ui/memory/hub/ContextHubSections.h"
#include "ui/memory/hub/HubBuildingBlocks.h"
#include "ui/memory/hub/MemoryDetailSheet.h"
#include "ui/design/PageBackground.h"
#include "ui/settings/AgentAccessFrame.h"

#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtGui/QEnterEvent>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtTest/QSignalSpy>

namespace pinwharf::hub_test {
namespace {

QString hubPicturesDir()
{
    const QString dir = qEnvironmentVariableIsSet("PINWHARF_MEMORY_HUB_PICTURES")
        ? qEnvironmentVariable("PINWHARF_MEMORY_HUB_PICTURES")
        : QStringLiteral(PINWHARF_MEMORY_HUB_PICTURES);
    QDir().mkpath(dir);
    return dir;
}

void clickRole(QMessageBox* box, QMessageBox::ButtonRole role)
{
    ASSERT_NE(box, nullptr);
    for (QAbstractButton* button : box->buttons())
        if (box->buttonRole(button) == role) {
            button->click();
            return;
        }
    FAIL() << "no button of that role";
}

} // namespace

class ContextHubPageTest : public ContextHubRig {
protected:
    ContextHubPage& makePage(int width = 1300)
    {
        page = std::make_unique<ContextHubPage>(ContextHubPage::Environment{
            .model = {.services = services,
                      .noteStore = notes.get(),
                      .usageStore = &usageStore,
                      .clock = &clock,
                      .toasts = &toasts,
                      .pasteboard = &board},
            .onOpenTab = [this](AppTab tab) { openedTabs.append(tab); }});
        page->resize(width, 900);
        page->show();
        QApplication::processEvents();
        return *page;
    }

    void writeUsageFile(const QJsonArray& records)
    {
        QFile file(QDir(dir.path()).filePath(QStringLiteral("agent-context-usage.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(records).toJson());
    }

    std::unique_ptr<ContextHubPage> page;
    QList<AppTab> openedTabs;
};

TEST_F(ContextHubPageTest, ColumnsSideBySideFrom820)
{
    makePage(819);
    EXPECT_FALSE(page->currentLayout().wide);
    EXPECT_GT(page->sideColumn()->y(), page->mainColumn()->y());
    page->resize(820, 900);
    QApplication::processEvents();
    EXPECT_TRUE(page->currentLayout().wide);
    EXPECT_TRUE(page->currentLayout().showsRule);
    EXPECT_EQ(page->sideColumn()->y(), page->mainColumn()->y());
    EXPECT_EQ(page->sideColumn()->width(), 28 + 290);
}

TEST_F(ContextHubPageTest, SectionSubtitlesShowWholeInEveryLanguageAtTheDefaultWindowWidth)
{
    // 952: what the page gets of the default 1180-wide window beside the sidebar.
    for (const char* language : {"zh-Hans", "en", "ja", "ko"}) {
        SCOPED_TRACE(language);
        AppLanguage::save(QString::fromLatin1(language));
        makePage(952);
        const QList<ContextSectionHeader*> headers = page->findChildren<ContextSectionHeader*>();
        ASSERT_FALSE(headers.isEmpty());
        for (const ContextSectionHeader* header : headers) {
            const QLabel* subtitle = header->subtitleLabel();
            if (!subtitle || !subtitle->isVisibleTo(page.get()))
                continue;
            SCOPED_TRACE(header->titleLabel()->text().toStdString());
            EXPECT_FALSE(subtitle->text().contains(u'\u2026')) << subtitle->text().toStdString();
            EXPECT_GE(subtitle->height(), subtitle->heightForWidth(subtitle->width()));
            EXPECT_LE(subtitle->y() + subtitle->height(), header->height());
        }
        EXPECT_EQ(page->memorySection()->header()->subtitleLabel()->text(),
                  L(u"文珞从你的随手记里整理出来，Agent 也会参考。点开能看到依据，不对的可以删掉"_qs));
    }
    AppLanguage::save(QStringLiteral("zh-Hans"));
}

TEST_F(ContextHubPageTest, MemoryPanelsCountsRowsAndEmptyTexts)
{
    makePage();
    EXPECT_EQ(page->memorySection()->emptyTexts(),
              (QStringList{u"还没有相关内容"_qs, u"还没有相关内容"_qs, u"还没有相关内容"_qs, u"此刻没有特别想提醒你的事"_qs}));
    EXPECT_EQ(page->memorySection()->columns(), 2);
    for (int i = 0; i < 7; ++i)
        services->items.append(memory(PersonalMemoryCategory::aboutMe, QStringLiteral("关于 %1").arg(i), i));
    Q_EMIT services->memoryChanged();
    EXPECT_EQ(page->memorySection()->counts(), (QStringList{u"7"_qs, u"0"_qs, u"0"_qs, u"0"_qs}));
    ASSERT_EQ(page->memorySection()->rows().size(), 4);
    EXPECT_EQ(page->memorySection()->rows()[0]->statementLabel()->text(), u"关于 0"_qs);
}

TEST_F(ContextHubPageTest, ProjectsSectionAndCards)
{
    makePage();
    EXPECT_TRUE(page->projectsSection()->isHidden());

    const QString a = u"topic-a"_qs, b = u"topic-b"_qs, c = u"topic-c"_qs;
    services->collections = {collection(a, u"A"_qs), collection(b, u"B"_qs), collection(c, u"C"_qs)};
    services->storedHandoffs[c] = handoff({}, {}, {}, 500);
    setNotes({handoffNote(1, a, handoff({}, u"等反馈"_qs, {}, 300), NoteContentEditor::makeUserEditor(Date(300)), 300),
              handoffNote(2, b, handoff(u"初稿"_qs, {}, u"第二章"_qs, 200), agentEditor(u"Codex"_qs, u"codex"_qs), 200)});
    ASSERT_FALSE(page->projectsSection()->isHidden());
    const QList<ProjectProgressCard*> cards = page->projectsSection()->cards();
    ASSERT_EQ(cards.size(), 3);
    EXPECT_EQ(cards[0]->fieldTexts(), (QStringList{u"还没写"_qs, u"等反馈"_qs, u"还没写"_qs}));
    EXPECT_FALSE(cards[0]->showsAuthor());
    EXPECT_TRUE(cards[1]->showsAuthor());
    EXPECT_FALSE(cards[2]->hasProgress());
    EXPECT_EQ(cards[2]->fieldTexts(), (QStringList{u"还没有 Agent 记过进度"_qs, u"把合集交给 Agent 后会出现在这里"_qs}));

    page->projectsSection()->header()->trailingButton()->click();
    EXPECT_EQ(openedTabs, QList<AppTab>{AppTab::collections});
}

TEST_F(ContextHubPageTest, DetailSheetFactsAndSources)
{
    NoteRecord untitled = note(1, QString());
    untitled.createdAt = Date(1000);
    setNotes({untitled, note(2, u"周会"_qs)});
    makePage();

    PersonalMemoryItem plain = memory(PersonalMemoryCategory::aboutMe, u"住在杭州"_qs);
    page->openMemory(plain);
    ASSERT_NE(page->detailSheet(), nullptr);
    EXPECT_EQ(page->detailSheet()->factLabels(), (QStringList{u"依据"_qs, u"首次发现"_qs, u"最近印证"_qs}));
    EXPECT_FALSE(page->detailSheet()->showsDetail());
    EXPECT_TRUE(page->detailSheet()->sourceButtons().isEmpty());
    page->detailSheet()->doneButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(page->detailSheet(), nullptr);

    PersonalMemoryItem rich = plain;
    rich.detail = u"最近三条随手记都提到西湖。"_qs;
    rich.expiresAt = Date(kNow.referenceSeconds() + 86400);
    rich.sourceNoteIDs = {numberedID(1), numberedID(9), numberedID(2)};
    page->openMemory(rich);
    MemoryDetailSheet* sheet = page->detailSheet();
    EXPECT_EQ(sheet->factLabels().size(), 4);
    EXPECT_EQ(sheet->factLabels().last(), u"有效至"_qs);
    EXPECT_TRUE(sheet->showsDetail());
    ASSERT_EQ(sheet->sourceButtons().size(), 2);
    EXPECT_EQ(sheet->sourceButtons()[0]->accessibleName(), u"未命名随手记"_qs);

    // A source deleted while the sheet is open leaves; the last one takes the section with it.
    setNotes({note(2, u"周会"_qs)});
    ASSERT_EQ(sheet->sourceButtons().size(), 1);

    QSignalSpy finished(sheet, &QDialog::finished);
    QObject::connect(notes.get(), &NoteStore::pendingOpenNoteIDChanged, sheet, [&] { EXPECT_EQ(finished.count(), 1); });
    sheet->sourceButtons()[0]->click();
    EXPECT_EQ(notes->pendingOpenNoteID(), numberedID(2));
    EXPECT_EQ(notes->pendingOpenOrigin(), NoteOpenOrigin::personalMemory);
}

TEST_F(ContextHubPageTest, DeletingFromTheSheetAndFromARow)
{
    const PersonalMemoryItem first = memory(PersonalMemoryCategory::active, u"写论文"_qs, 1);
    const PersonalMemoryItem second = memory(PersonalMemoryCategory::active, u"学日语"_qs, 2);
    services->items = {first, second};
    makePage();

    page->openMemory(first);
    MemoryDetailSheet* sheet = page->detailSheet();
    sheet->deleteButton()->click();
    clickRole(sheet->confirmation(), QMessageBox::RejectRole);
    QApplication::processEvents();
    EXPECT_EQ(services->items.size(), 2);
    EXPECT_TRUE(sheet->isVisible());

    sheet->deleteButton()->click();
    clickRole(sheet->confirmation(), QMessageBox::DestructiveRole);
    QApplication::processEvents();
    EXPECT_EQ(services->items.size(), 1);
    EXPECT_EQ(page->detailSheet(), nullptr);

    // From a row while a detail sheet is open: confirming closes the sheet.
    page->openMemory(second);
    ASSERT_NE(page->detailSheet(), nullptr);
    page->askToDelete(second);
    clickRole(page->deleteConfirmation(), QMessageBox::DestructiveRole);
    QApplication::processEvents();
    EXPECT_TRUE(services->items.isEmpty());
    EXPECT_EQ(page->detailSheet(), nullptr);
}

TEST_F(ContextHubPageTest, RefusedDeleteAndSaveSayWhy)
{
    const PersonalMemoryItem item = memory(PersonalMemoryCategory::aboutMe, u"住在杭州"_qs);
    services->items = {item};
    services->savedPreferences = u"回答简短"_qs;
    makePage();

    page->openPreferencesEditor();
    PreferencesEditorSheet* editor = page->preferencesSheet();
    EXPECT_EQ(editor->draft(), u"回答简短"_qs);
    editor->setDraft(u"丢了就可惜的一段话"_qs);
    editor->cancelButton()->click();
    QApplication::processEvents();
    page->openPreferencesEditor();
    EXPECT_EQ(page->preferencesSheet()->draft(), u"回答简短"_qs);

    services->health = PersonalMemoryDataHealth::recoveryOnly;
    page->preferencesSheet()->setDraft(u"丢了就可惜的一段话"_qs);
    page->preferencesSheet()->saveButton()->click();
    QApplication::processEvents();
    ASSERT_NE(page->preferencesSheet(), nullptr);
    EXPECT_TRUE(page->preferencesSheet()->isVisible());
    EXPECT_EQ(page->preferencesSheet()->draft(), u"丢了就可惜的一段话"_qs);
    EXPECT_EQ(toasts.currentMessage(), u"记忆档案处于只读恢复模式，操作已阻止"_qs);
    page->preferencesSheet()->close();

    toasts.show(std::nullopt);
    page->openMemory(item);
    MemoryDetailSheet* sheet = page->detailSheet();
    sheet->deleteButton()->click();
    clickRole(sheet->confirmation(), QMessageBox::DestructiveRole);
    QApplication::processEvents();
    EXPECT_EQ(page->detailSheet(), nullptr);
    EXPECT_EQ(services->items.size(), 1);
    EXPECT_EQ(toasts.currentMessage(), u"记忆档案处于只读恢复模式，操作已阻止"_qs);
}

TEST_F(ContextHubPageTest, UsageWrittenWhileInactiveShowsAfterActivation)
{
    makePage();
    ASSERT_TRUE(test::waitUntil([&] { return services->refreshCalls == 1; }));
    EXPECT_EQ(page->agentsSection()->rowCount(), 0);
    EXPECT_TRUE(page->agentsSection()->showsEmptyText());

    writeUsageFile(QJsonArray{QJsonObject{{u"id"_qs, u"r1"_qs},
                                          {u"agent"_qs, u"codex"_qs},
                                          {u"tool"_qs, u"search_notes"_qs},
                                          {u"kind"_qs, u"read"_qs},
                                          {u"createdAt"_qs, kNow.referenceSeconds() - 3600}}});
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(test::waitUntil([&] { return page->agentsSection()->rowCount() == 1; }));
    EXPECT_FALSE(page->agentsSection()->showsEmptyText());
}

TEST_F(ContextHubPageTest, ConnectButtonOpensTheAgentAccessSheet)
{
    makePage();
    page->agentsSection()->connectButton()->click();
    QDialog* sheet = page->agentAccessSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    // Framed as the agent-access page is when it stands alone: 480 × 560 on the page background.
    auto* frame = sheet->findChild<AgentAccessFrame*>();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(sheet->size(), AgentAccessFrame::kSheetSize);
    EXPECT_EQ(frame->size(), AgentAccessFrame::kSheetSize);
    EXPECT_NE(frame->findChild<PageBackground*>(), nullptr);
}

// Pictures to look at beside the design, light and dark: the page, the detail sheet and the preferences sheet.
TEST_F(ContextHubPageTest, Pictures)
{
    NoteRecord voice = note(2, u"周末的语音"_qs);
    voice.sourceKind = MemorySourceKind::voice;
    setNotes({note(1, u"产品周会纪要"_qs), voice});
    PersonalMemoryItem detailed = memory(PersonalMemoryCategory::aboutMe, u"住在杭州，周末常去西湖边跑步"_qs);
    detailed.detail = u"好几条随手记提到西湖晨跑和杭州的天气。"_qs;
    detailed.sourceNoteIDs = {numberedID(1), numberedID(2)};
    detailed.expiresAt = Date(kNow.referenceSeconds() + 86400 * 90);
    services->items = {detailed, memory(PersonalMemoryCategory::active, u"在写一本关于城市散步的小书"_qs),
                       memory(PersonalMemoryCategory::recentState, u"最近睡得有点晚"_qs)};
    services->savedPreferences = u"回答尽量简短，先给结论。"_qs;
    services->collections = {collection(u"topic-a"_qs, u"读书计划"_qs), collection(u"topic-b"_qs, u"京都旅行"_qs)};
    services->storedHandoffs[u"topic-b"_qs] = handoff(u"订好了机票"_qs, u"酒店还没定"_qs, u"比较三家民宿"_qs, kNow.referenceSeconds() - 3600);
    AgentAccessStatus status;
    status.grants = {grant(u"My Claude"_qs, AgentPermission::remove)};
    services->access = status;

    for (const auto& [name, scheme] : {std::pair{"light", ColorScheme::light}, std::pair{"dark", ColorScheme::dark}}) {
        QApplication::setPalette(designPalette(scheme));
        makePage();
        page->setPalette(designPalette(scheme));
        page->setAutoFillBackground(true);
        QApplication::processEvents();
        EXPECT_TRUE(page->grab().save(hubPicturesDir() + QStringLiteral("/hub-page-%1.png").arg(QLatin1String(name))));
        page->openMemory(detailed);
        page->detailSheet()->setPalette(designPalette(scheme));
        QApplication::processEvents();
        EXPECT_TRUE(page->detailSheet()->grab().save(hubPicturesDir() + QStringLiteral("/memory-detail-%1.png").arg(QLatin1String(name))));
        page->detailSheet()->close();
        page->openPreferencesEditor();
        page->preferencesSheet()->setPalette(designPalette(scheme));
        page->preferencesSheet()->adjustSize();
        QApplication::processEvents();
        EXPECT_TRUE(page->preferencesSheet()->grab().save(hubPicturesDir() + QStringLiteral("/preferences-%1.png").arg(QLatin1String(name))));
        page->preferencesSheet()->close();
        page.reset();
    }
    QApplication::setPalette(designPalette(ColorScheme::light));
}


TEST_F(ContextHubPageTest, ADeletedMemoryLeavesWithTheListMotionTheCountCountsDownAndRowsHover)
{
    for (int i = 0; i < 3; ++i)
        services->items.append(memory(PersonalMemoryCategory::aboutMe, QStringLiteral("关于 %1").arg(i), i));
    makePage();
    MemorySection& section = *page->memorySection();
    double count = 3;
    for (const test::MotionProbe& t : test::kListMotion) {
        SCOPED_TRACE(t.reduceMotion ? "reduce motion" : "spring");
        DesignEnvironment::setReduceMotion(t.reduceMotion);
        page->askToDelete(services->items.front());
        clickRole(page->deleteConfirmation(), QMessageBox::DestructiveRole);
        QApplication::processEvents();
        ASSERT_EQ(section.leavingRows().size(), 1);
        QPointer<QWidget> leaving = section.leavingRows().front();
        clock.advance(t.mid);
        test::expectLeavingMidway(leaving);
        EXPECT_TRUE(test::strictlyBetween(section.drawnCounts().front(), count - 1, count)) << section.drawnCounts().front();
        clock.advance(t.end - t.mid);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(leaving);
        count -= 1;
        EXPECT_EQ(section.drawnCounts().front(), count);
        EXPECT_EQ(section.counts().front(), QString::number(int(count)));
    }

    MemoryRow* row = section.rows().front();
    test::expectHoverInAndOut(row, clock, [&] { return row->hoverAmount(); }, 0, 1);
}

} // namespace pinwharf::hub_test
