#include "ContextHubTestSupport.h"

#include "model/DateTexts.h"

#include <QtTest/QSignalSpy>

#include <functional>

namespace pinwharf::hub_test {

using ContextHubModelTest = ContextHubRig;

TEST(ContextHubLayoutTest, WidthsAtTheBreakpoints)
{
    struct Case {
        double width;
        bool wide;
        double content, main, side;
    } cases[] = {
        {819, false, 755, 755, 755},
        {820, true, 756, 408, 290},
        {1300, true, 1160, 812, 290},
        {2000, true, 1160, 812, 290},
    };
    for (const Case& c : cases) {
        const ContextHubLayout layout = ContextHubLayout::make(c.width);
        EXPECT_EQ(layout.wide, c.wide) << c.width;
        EXPECT_EQ(layout.showsRule, c.wide) << c.width;
        EXPECT_DOUBLE_EQ(layout.contentWidth, c.content) << c.width;
        EXPECT_DOUBLE_EQ(layout.mainColumnWidth, c.main) << c.width;
        EXPECT_DOUBLE_EQ(layout.sideColumnWidth, c.side) << c.width;
    }
    EXPECT_EQ(ContextHubLayout::memoryGridColumns(479), 1);
    EXPECT_EQ(ContextHubLayout::memoryGridColumns(480), 2);
}

TEST_F(ContextHubModelTest, GroupsKeepTheTablesOrderAndHideWhatAgentsMustNotSee)
{
    const QList<MemoryGroup> empty = model->memoryGroups();
    ASSERT_EQ(empty.size(), 4);
    QStringList emptyTexts;
    for (const MemoryGroup& group : empty) {
        EXPECT_TRUE(group.items.isEmpty());
        emptyTexts << MemoryCategoryStyle::of(group.category).emptyText;
    }
    EXPECT_EQ(emptyTexts, (QStringList{u"还没有相关内容"_qs, u"还没有相关内容"_qs, u"还没有相关内容"_qs,
                                       u"此刻没有特别想提醒你的事"_qs}));

    for (int i = 0; i < 7; ++i) // shuffled ages: the group orders by last observation
        services->items.append(memory(PersonalMemoryCategory::active, QStringLiteral("做 %1").arg(i), (i * 5) % 7));
    services->items.append(memory(PersonalMemoryCategory::aboutMe, u"跳过的"_qs, 1, PersonalMemoryReviewStatus::skipped));
    services->items.append(memory(PersonalMemoryCategory::aboutMe, u"否认的"_qs, 1, PersonalMemoryReviewStatus::denied));
    PersonalMemoryItem agentProject = memory(PersonalMemoryCategory::recentState, u"在赶发布"_qs);
    agentProject.scope = PersonalMemoryScope::project;
    agentProject.provenance = PersonalMemoryProvenance{};
    agentProject.provenance->source = QStringLiteral("agent");
    agentProject.provenance->authorizationSource = AgentAuthorizationSource::externalAgent;
    PersonalMemoryItem ownAI = agentProject;
    ownAI.id = QUuid::createUuid();
    ownAI.provenance->authorizationSource = AgentAuthorizationSource::penrillAI;
    services->items << agentProject << ownAI;

    const QList<MemoryGroup> groups = model->memoryGroups();
    EXPECT_TRUE(groups[0].items.isEmpty());
    ASSERT_EQ(groups[1].items.size(), 7);
    for (int i = 1; i < 7; ++i)
        EXPECT_GE(Date(groups[1].items[i - 1].lastObservedAt), Date(groups[1].items[i].lastObservedAt));
    ASSERT_EQ(groups[2].items.size(), 1);
    EXPECT_EQ(groups[2].items[0].id, ownAI.id);
}

TEST_F(ContextHubModelTest, SourceLabels)
{
    NoteRecord voice = note(2, u"语音"_qs);
    voice.sourceKind = MemorySourceKind::voice;
    setNotes({note(1, u"文字"_qs), voice});
    const QUuid gone1 = numberedID(90), gone2 = numberedID(91);
    struct Case {
        const char* name;
        std::optional<PersonalMemoryFormation> formation;
        std::optional<PersonalMemoryOrigin> origin;
        QList<QUuid> sources;
        MemorySourceLabel expected;
    } cases[] = {
        {"explicit with sources", PersonalMemoryFormation::explicit_, std::nullopt, {numberedID(1)}, {u"由你记录"_qs, u"pencil"_qs}},
        {"device", std::nullopt, PersonalMemoryOrigin::deviceLocation, {}, {u"来自这台设备的位置"_qs, u"location"_qs}},
        {"one of three exists", std::nullopt, std::nullopt, {numberedID(1), gone1, gone2}, {u"来自 3 条随手记"_qs, u"note.text"_qs}},
        {"that one is voice", std::nullopt, std::nullopt, {numberedID(2), gone1, gone2}, {u"来自语音"_qs, u"waveform"_qs}},
        {"two exist, one voice", std::nullopt, std::nullopt, {numberedID(1), numberedID(2)}, {u"来自 2 条随手记"_qs, u"note.text"_qs}},
        {"none", std::nullopt, std::nullopt, {}, {u"文珞整理"_qs, u"sparkles"_qs}},
    };
    for (const Case& c : cases) {
        PersonalMemoryItem item = memory(PersonalMemoryCategory::aboutMe, u"x"_qs);
        item.formation = c.formation;
        item.origin = c.origin;
        item.sourceNoteIDs = c.sources;
        const MemorySourceLabel label = model->sourceLabel(item);
        EXPECT_EQ(label.text, c.expected.text) << c.name;
        EXPECT_EQ(label.symbol, c.expected.symbol) << c.name;
    }
}

TEST_F(ContextHubModelTest, ProjectCardsOrderAndAuthors)
{
    EXPECT_TRUE(model->projectCards().isEmpty());

    const QString a = u"topic-a"_qs, b = u"topic-b"_qs, c = u"topic-c"_qs, d = u"topic-d"_qs, e = u"topic-e"_qs;
    services->collections = {collection(a, u"A"_qs), collection(b, u"B"_qs), collection(c, u"C"_qs),
                             collection(d, u"D"_qs), collection(e, u"E"_qs)};
    // B: older progress by an agent with an identifier; D: newer progress, last edited by the user; E: a stored
    // handoff without content.
    services->storedHandoffs[e] = handoff({}, {}, {}, 9000);
    setNotes({handoffNote(1, b, handoff(u"写完初稿"_qs, {}, {}, 100), agentEditor(u"Claude"_qs, u"codex-local"_qs), 100),
              handoffNote(2, d, handoff({}, u"等反馈"_qs, {}, 200), NoteContentEditor::makeUserEditor(Date(200)), 200)});

    const QList<ProjectCard> cards = model->projectCards();
    ASSERT_EQ(cards.size(), 3);
    EXPECT_EQ(cards[0].collection.id, d);
    EXPECT_EQ(cards[1].collection.id, b);
    EXPECT_EQ(cards[2].collection.id, a);
    EXPECT_FALSE(cards[0].author.has_value());
    ASSERT_TRUE(cards[1].author.has_value());
    EXPECT_EQ(cards[1].author->key, u"codex"_qs);
    EXPECT_EQ(cards[1].notes.size(), 1);
}

TEST_F(ContextHubModelTest, ProjectCardsEqualEveryCollectionsCardSortedAfterEachStoreChange)
{
    // Three inferred topics and three manual collections; carriers of every kind: plain, naming another
    // project, in two collections without a project, empty, and the stored handoffs' ties.
    const QString m1 = u"manual-collection:1"_qs, m2 = u"manual-collection:2"_qs, m3 = u"manual-collection:3"_qs;
    NoteRelationshipArchive archive;
    QList<NoteRecord> list;
    for (int i = 1; i <= 9; ++i) {
        list.append(note(i, QStringLiteral("笔记 %1").arg(i), 100 + i));
        archive.profiles.append(NoteRelationshipProfile{numberedID(i), QString(64, u'0'), u"摘要"_qs,
                                                        {QStringLiteral("主题 %1").arg(i % 3)}, Date(5)});
    }
    list.append(handoffNote(10, m1, handoff(u"初稿"_qs, {}, {}, 300), agentEditor(u"Codex"_qs, u"codex"_qs), 300));
    list.append(handoffNote(11, m2, handoff(u"定了"_qs, {}, {}, 250, m1), agentEditor(u"Kimi"_qs, std::nullopt), 250));
    NoteRecord twoCollections = handoffNote(12, m2, handoff(u"两边"_qs, {}, {}, 400), agentEditor(u"A"_qs, u"a"_qs), 400);
    twoCollections.collectionMemberships->insert(m3, u"合集三"_qs);
    list.append(twoCollections);
    list.append(handoffNote(13, m3, handoff({}, {}, {}, 500), agentEditor(u"B"_qs, u"b"_qs), 500));
    list.append(handoffNote(14, m3, handoff({}, u"卡住"_qs, {}, 200), NoteContentEditor::makeUserEditor(Date(200)), 200));
    services->storedHandoffs = {{m2, handoff(u"存下的"_qs, {}, {}, 260)}, {m3, handoff({}, {}, u"下一步"_qs, 200)}};

    const auto fullRebuild = [&] {
        QList<ProjectCard> all;
        for (const DailyTopicCollection& c : services->collections)
            all.append(model->makeProjectCard(c));
        return sortProjectCards(std::move(all));
    };
    using Change = std::function<void(QList<NoteRecord>&)>;
    const struct Step {
        const char* name;
        Change change;
    } steps[] = {
        {"first fill", [](QList<NoteRecord>&) {}},
        {"add a newer carrier", [&](QList<NoteRecord>& l) {
             l.prepend(handoffNote(15, m1, handoff(u"更新"_qs, {}, {}, 600), agentEditor(u"C"_qs, u"c"_qs), 600));
         }},
        {"edit a carrier's progress and date", [](QList<NoteRecord>& l) {
             NoteRecord& edited = l[l.size() - 1];
             edited.projectHandoff->updatedAt = FiniteDate(Date(700));
             edited.syncUpdatedAt = Date(700);
         }},
        {"delete the newest carrier", [](QList<NoteRecord>& l) { l.removeFirst(); }},
        {"tags and memberships change", [&](QList<NoteRecord>& l) {
             for (NoteRecord& n : l) {
                 n.tags = {u"改过"_qs};
                 if (n.id == numberedID(10))
                     n.collectionMemberships = QMap<QString, QString>{{m2, u"合集二"_qs}};
             }
         }},
    };
    for (const Step& step : steps) {
        step.change(list);
        services->collections = DailyTopicCollection::makeCollections(list, archive, false, 0, true);
        setNotes(list);
        const QList<ProjectCard> cards = model->projectCards();
        const QList<ProjectCard> expected = fullRebuild();
        ASSERT_EQ(cards.size(), expected.size()) << step.name;
        for (qsizetype i = 0; i < cards.size(); ++i) {
            EXPECT_EQ(cards[i].collection, expected[i].collection) << step.name << " " << i;
            EXPECT_EQ(cards[i].handoff, expected[i].handoff) << step.name << " " << i;
            EXPECT_EQ(cards[i].author.has_value(), expected[i].author.has_value()) << step.name << " " << i;
            if (cards[i].author && expected[i].author) {
                EXPECT_EQ(cards[i].author->key, expected[i].author->key) << step.name << " " << i;
            }
            QList<QUuid> ids, expectedIDs;
            for (const NoteRecord& n : cards[i].notes)
                ids.append(n.id);
            for (const NoteRecord& n : expected[i].notes)
                expectedIDs.append(n.id);
            EXPECT_EQ(ids, expectedIDs) << step.name << " " << i;
        }
    }
}

TEST_F(ContextHubModelTest, AuthorIsTheNewestCarrierAndEarlierInStoreOrderOnTies)
{
    const QString a = u"topic-a"_qs;
    const ProjectHandoff h = handoff(u"完成"_qs, {}, {}, 10);
    const QList<NoteRecord> list{handoffNote(1, a, h, agentEditor(u"Cursor"_qs, std::nullopt), 500),
                                 handoffNote(2, a, h, agentEditor(u"Kimi"_qs, u"claude-code"_qs), 500),
                                 handoffNote(3, a, h, agentEditor(u"Codex"_qs, u"codex"_qs), 400)};
    const std::optional<AgentIdentity> author = projectAuthor(a, list);
    ASSERT_TRUE(author.has_value());
    EXPECT_EQ(author->name, u"Cursor"_qs); // no identifier: the display name
    // A handoff naming another project does not count for this one.
    NoteRecord other = handoffNote(4, a, handoff(u"完成"_qs, {}, {}, 10, u"topic-z"_qs), agentEditor(u"X"_qs, u"x"_qs), 900);
    EXPECT_FALSE(projectAuthor(a, {other}).has_value());
}

TEST_F(ContextHubModelTest, CopiedText)
{
    const QString intro = u"以下是我在文珞里整理的个人上下文，请在接下来的对话里参考。"_qs;
    EXPECT_EQ(model->contextCopyText(), intro);

    for (int i = 0; i < 6; ++i)
        services->items.append(memory(PersonalMemoryCategory::recentState, QStringLiteral("状态 %1").arg(i), 6 - i));
    services->items.append(memory(PersonalMemoryCategory::aboutMe, u"银行卡号 6222020200112233445 记在这里"_qs));
    services->items.append(memory(PersonalMemoryCategory::gentleReminder, u"多喝水\n少熬夜"_qs));
    EXPECT_EQ(model->contextCopyText(), intro + u"\n\n【最近状态】\n- 状态 5\n- 状态 4\n- 状态 3\n- 状态 2"
                                                u"\n\n【别忘了】\n- 多喝水\n少熬夜"_qs);

    services->items.clear();
    const QString a = u"topic-a"_qs, b = u"topic-b"_qs, c = u"topic-c"_qs, d = u"topic-d"_qs;
    services->collections = {collection(a, u"卡住的"_qs), collection(b, u"进行中"_qs), collection(c, u"密码本"_qs),
                             collection(d, u"最旧的"_qs)};
    services->storedHandoffs = {{a, handoff({}, u"缺数据"_qs, {}, 300)},
                                {b, handoff(u"初稿"_qs, u"有点慢"_qs, u"改第二章"_qs, 200)},
                                {c, handoff(u"整理好了密码"_qs, {}, {}, 400)},
                                {d, handoff(u"很早的"_qs, {}, {}, 100)}};
    EXPECT_EQ(model->contextCopyText(),
              intro + u"\n\n【正在进行的项目】\n- 卡住的\n- 进行中：已完成 初稿；下一步 改第二章"_qs);
}

TEST_F(ContextHubModelTest, CopyingWritesTheClipboardAndToastsEachTime)
{
    QSignalSpy toastsShown(&toasts, &StatusToastCenter::toastChanged);
    services->items.append(memory(PersonalMemoryCategory::aboutMe, u"住在杭州"_qs));
    model->copyContextForNewAgent();
    model->copyContextForNewAgent();
    EXPECT_EQ(board.string(), model->contextCopyText());
    EXPECT_EQ(toastsShown.count(), 2);
    EXPECT_EQ(toasts.currentMessage(), u"已复制给新 Agent 的上下文"_qs);

    services->collections = {collection(u"topic-a"_qs, u"读书"_qs, {numberedID(1)})};
    setNotes({note(1, u"想读的书"_qs)});
    model->copyAgentPrompt(model->projectCards().first());
    EXPECT_TRUE(board.string().value_or(QString()).contains(numberedID(1).toString(QUuid::WithoutBraces).toUpper()));
    EXPECT_EQ(toasts.currentMessage(), u"已复制提示词"_qs);
}

TEST_F(ContextHubModelTest, ConnectedAgents)
{
    EXPECT_TRUE(model->agentRows().isEmpty());

    struct Case {
        const char* name;
        QList<AgentContextUsageEntry> entries;
        QStringList expectedIDs;
    } cases[] = {
        {"only the app's own AI", {usage(u"penrill"_qs, 10), usage(u"kelvo-macos"_qs, 20)}, {}},
        {"five agents, three newest",
         {usage(u"a1"_qs, 10, u"1"_qs), usage(u"a2"_qs, 20, u"2"_qs), usage(u"a3"_qs, 30, u"3"_qs),
          usage(u"a4"_qs, 40, u"4"_qs), usage(u"a5"_qs, 50, u"5"_qs)},
         {u"1"_qs, u"2"_qs, u"3"_qs}},
    };
    for (const Case& c : cases) {
        QStringList ids;
        for (const ConnectedAgentRow& row : connectedAgentRows(c.entries, std::nullopt, kNow))
            ids << row.id;
        EXPECT_EQ(ids, c.expectedIDs) << c.name;
    }

    QList<AgentContextUsageEntry> codex;
    for (int i = 0; i < 50; ++i)
        codex.append(usage(i % 2 ? u"codex"_qs : u"codex-local"_qs, 60.0 * (i + 1), QString::number(i)));
    const QList<ConnectedAgentRow> one = connectedAgentRows(codex, std::nullopt, kNow);
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0].id, u"0"_qs);
    EXPECT_EQ(one[0].identity.name, u"Codex"_qs);
    EXPECT_EQ(one[0].subtitle, u"本机插件 · "_qs + formatRelative(Date(kNow.referenceSeconds() - 60), kNow) + u"用过"_qs);
    EXPECT_FALSE(one[0].scope.has_value());

    AgentAccessStatus status;
    status.grants = {grant(u"My Claude"_qs, AgentPermission::remove), grant(u"Agent"_qs, std::nullopt),
                     grant(u"w"_qs, AgentPermission::write), grant(u"r"_qs, AgentPermission::reminder),
                     grant(u"e"_qs, AgentPermission::read), grant(u"f"_qs, AgentPermission::read),
                     grant(u"g"_qs, AgentPermission::read), grant(u"h"_qs, AgentPermission::read)};
    services->access = status;
    const QList<ConnectedAgentRow> rows = model->agentRows();
    ASSERT_EQ(rows.size(), 8);
    EXPECT_EQ(rows[0].identity.key, u"claude-code"_qs);
    EXPECT_EQ(rows[0].identity.initial, u"A"_qs);
    EXPECT_EQ(rows[0].scope, u"读写及删除"_qs);
    EXPECT_TRUE(rows[0].subtitle.startsWith(u"远程连接 · "_qs));
    EXPECT_TRUE(rows[0].subtitle.endsWith(u"过期"_qs));
    EXPECT_EQ(rows[1].identity.name, u"Agent"_qs);
    EXPECT_EQ(rows[1].scope, u"只读"_qs);
    EXPECT_EQ(rows[2].scope, u"读写"_qs);
    EXPECT_EQ(rows[3].scope, u"仅创建提醒"_qs);
}

TEST_F(ContextHubModelTest, ReadOnlyArchiveSaysSoInsteadOfLosingChanges)
{
    const PersonalMemoryItem item = memory(PersonalMemoryCategory::aboutMe, u"住在杭州"_qs);
    services->items = {item};
    services->health = PersonalMemoryDataHealth::recoveryOnly;

    EXPECT_FALSE(model->savePreferences(u"回答简短"_qs));
    EXPECT_EQ(toasts.currentMessage(), u"记忆档案处于只读恢复模式，操作已阻止"_qs);
    toasts.show(std::nullopt);
    EXPECT_FALSE(model->deleteMemory(item.id));
    EXPECT_EQ(toasts.currentMessage(), u"记忆档案处于只读恢复模式，操作已阻止"_qs);
    EXPECT_TRUE(model->containsMemory(item.id));

    services->health = PersonalMemoryDataHealth::healthy;
    toasts.show(std::nullopt);
    EXPECT_TRUE(model->savePreferences(u"回答简短"_qs));
    EXPECT_TRUE(model->deleteMemory(item.id));
    EXPECT_FALSE(toasts.currentMessage().has_value());
    EXPECT_EQ(services->savedPreferences, u"回答简短"_qs);
}

TEST_F(ContextHubModelTest, ReloadFetchesAccessOnlyWhileItWasNeverFetched)
{
    QSignalSpy changed(model.get(), &ContextHubModel::changed);
    model->reload();
    ASSERT_TRUE(test::waitUntil([&] { return services->refreshCalls == 1; }));
    services->access = AgentAccessStatus{};
    model->reload();
    QFuture<void> settle = usageStore.load();
    ASSERT_TRUE(test::waitUntil([&] { return settle.isFinished(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(services->refreshCalls, 1);
}

} // namespace pinwharf::hub_test
