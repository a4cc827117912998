/*
 * Lets the user decide what agents may do with a note library or the reminders: choose the
 * library, issue and copy a token, revoke single grants or shut the access. build() creates and
 * connects the widgets once, retranslate() sets the fixed texts and colors, and refresh() redraws
 * what depends on the service's state. User actions start detached tasks on the service, whose
 * changed signal leads back to refresh(). A new token is held in m_newToken, and its clipboard
 * copy is cleared by a timer or the destructor unless something else was copied since.
 */
#include "ui/settings/AgentAccessSettingsPage.h"

#include "capture/Pasteboard.h"
#include "model/DateTexts.h"
#include "platform/AppLanguage.h"
#include "platform/Timing.h"
#include "platform/UserDefaults.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/Icons.h"
#include "ui/settings/SettingsForm.h"
#include "ui/settings/SettingsRowLabel.h"
#include "ui/settings/SettingsSecondaryText.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QLocale>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace pinwharf {

namespace {

// Plain text keeps markup characters in grant names and error messages literal; QLabel would
// otherwise guess the format and might render them as rich text. Wrapping is on by default, so
// callers that need a single line switch it off.
QLabel* agentPlainLabel(QWidget* parent, TextStyle style = TextStyle::body)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(designFont(style));
    return label;
}

// Only records `destructive` as a property. The color comes later from agentStyleButton(), which
// reads it back, so a new button has no style until retranslate() or rebuildGrantRows() has passed
// it through there.
QPushButton* agentRowButton(QWidget* parent, bool destructive = false)
{
    auto* button = new QPushButton(parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(designFont(TextStyle::body));
    button->setProperty("destructive", destructive);
    return button;
}

/// A row with a title on the left and `trailing` on the right.
QWidget* agentPairRow(QLabel*& title, QWidget* trailing)
{
    // Created without a parent: the caller has to put the row into a section. `title` is an out
    // parameter, and retranslate() gives the label its text.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    title = agentPlainLabel(row);
    title->setWordWrap(false);
    layout->addWidget(title);
    layout->addStretch(1);
    trailing->setParent(row);
    layout->addWidget(trailing);
    return row;
}

// Returns the key, not the shown text; refresh() passes it through L(). A value outside the three
// cases gives an empty string.
QString agentLibraryTitleKey(AgentLibrary library)
{
    switch (library) {
    case AgentLibrary::iCloud: return QStringLiteral("云同步账号的全部笔记");
    case AgentLibrary::device: return QStringLiteral("本机笔记库");
    case AgentLibrary::reminders: return QStringLiteral("提醒事项");
    }
    return {};
}

void agentStyleButton(QPushButton* button, ColorScheme scheme)
{
    const SchemeColors& colors = schemeColors(scheme);
    // The colors go into the style sheet as fixed values, so a palette change needs a new call.
    // The disabled color is written as HexArgb because plain name() would drop its alpha.
    const QColor color = button->property("destructive").toBool() ? colors.red : AppColor::appAccent();
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; text-align: left; padding: 2px 0; }"
                                         "QPushButton:disabled { color: %2; }")
                              .arg(color.name(), withOpacity(color, 0.4).name(QColor::HexArgb)));
}

} // namespace

AgentAccessSettingsPage::AgentAccessSettingsPage(AgentAccessService& access, bool isSheet, Pasteboard& pasteboard,
                                                 Clock& clock, QWidget* parent)
    : QWidget(parent), m_access(access), m_isSheet(isSheet), m_pasteboard(pasteboard), m_clock(clock)
{
    setObjectName(QStringLiteral("agentAccessSettingsPage"));
    build();
    connect(&m_access, &AgentAccessService::changed, this, [this] { refresh(); });
    // Of all the defaults only the note sync switch matters here: it feeds isCloudNoteSyncOff(),
    // and so decides whether the cloud library can issue tokens and sync.
    connect(&m_access.defaults(), &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == AgentAccessService::kNoteSyncKey)
            refresh();
    });
    // retranslate() goes first because it sets the description to the wording for notes; refresh()
    // then replaces it when the library is reminders. In the other order the reminders would be
    // shown with the wrong description.
    retranslate();
    refresh();
}

AgentAccessSettingsPage::~AgentAccessSettingsPage()
{
    // Leaving the page cuts the wait short; the token goes now unless something else was copied since.
    if (m_clearClipboard.isActive()) {
        m_clearClipboard.cancel();
        clearCopiedToken();
    }
}

// Whitespace alone counts as no name: "  " gives "Agent", while " Cursor " gives "Cursor".
QString AgentAccessSettingsPage::connectionName(const QString& typed)
{
    const QString trimmed = typed.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("Agent") : trimmed;
}

// Counts Unicode code points after trimming, so an emoji that QString stores as two units counts
// as one. An empty name passes, since connectionName() fills it in.
bool AgentAccessSettingsPage::isNameWithinLimit(const QString& typed)
{
    return typed.trimmed().toUcs4().size() <= kMaximumNameScalars;
}

// The order is also the picker's index order: refresh() fills the picker from this list, and the
// activated handler maps the index back through it. With the cloud library index 1 is the device;
// without it, index 1 is reminders.
QList<AgentLibrary> AgentAccessSettingsPage::libraryOptions() const
{
    QList<AgentLibrary> options;
    if (m_access.showsCloudLibrary())
        options << AgentLibrary::iCloud;
    options << AgentLibrary::device << AgentLibrary::reminders;
    return options;
}

// While this holds, refresh() disables issuing and syncing and changes the footer of the new grant
// section. Revoking and disabling stay possible.
bool AgentAccessSettingsPage::isCloudNoteSyncOff() const
{
    return m_access.library() == AgentLibrary::iCloud && !m_access.isNoteSyncEnabled();
}

void AgentAccessSettingsPage::build()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_form = new SettingsForm(this);
    layout->addWidget(m_form);

    SettingsFormSection* librarySection = m_form->addSection();
    m_libraryPicker = new QComboBox;
    m_libraryPicker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    librarySection->addRow(agentPairRow(m_libraryTitle, m_libraryPicker));
    // QComboBox emits activated for a choice by the user, not when refresh() refills the picker,
    // so a redraw cannot start a change of library.
    connect(m_libraryPicker, &QComboBox::activated, this, [this](int index) {
        const QList<AgentLibrary> options = libraryOptions();
        if (index >= 0 && index < options.size())
            selectLibraryAction(options.at(index));
    });

    m_descriptionSection = m_form->addSection();
    // refresh() shows exactly one of the next three labels, depending on the library.
    m_reminderLabel = new SettingsRowLabel(QStringLiteral("checklist"), QStringLiteral("仅创建提醒"));
    m_descriptionSection->addRow(m_reminderLabel);
    m_descriptionLabel = new SettingsRowLabel(QStringLiteral("lock"), QStringLiteral("本机笔记库"));
    m_descriptionSection->addRow(m_descriptionLabel);
    m_cloudLabel = new SettingsRowLabel(QStringLiteral("lock"), QStringLiteral("云同步账号的全部笔记"));
    m_descriptionSection->addRow(m_cloudLabel);
    m_descriptionText = agentPlainLabel(nullptr);
    m_descriptionSection->addRow(m_descriptionText);
    m_cloudNote = new SettingsSecondaryText(TextStyle::footnote);
    m_cloudNote->setWordWrap(true);
    m_descriptionSection->addRow(m_cloudNote);
    m_uploadNote = new SettingsSecondaryText(TextStyle::footnote);
    m_uploadNote->setWordWrap(true);
    m_descriptionSection->addRow(m_uploadNote);

    // The rows of this section stay hidden until m_newToken holds a token, and the copied note
    // also until something was copied.
    m_connectionSection = m_form->addSection(QStringLiteral("连接 Agent"));
    m_copyAddress = agentRowButton(nullptr);
    m_connectionSection->addRow(m_copyAddress);
    m_copyToken = agentRowButton(nullptr);
    m_connectionSection->addRow(m_copyToken);
    m_copied = new SettingsSecondaryText(TextStyle::footnote);
    m_connectionSection->addRow(m_copied);
    m_connectionNote = new SettingsSecondaryText(TextStyle::footnote);
    m_connectionNote->setWordWrap(true);
    m_connectionSection->addRow(m_connectionNote);
    connect(m_copyAddress, &QPushButton::clicked, this, [this] { copyServiceAddress(); });
    connect(m_copyToken, &QPushButton::clicked, this, [this] { copyToken(); });

    m_newGrantSection = m_form->addSection(QStringLiteral("新建授权"), QStringLiteral("每个 Agent 可以使用独立的 Token，30 天后过期。"));
    m_name = new QLineEdit;
    m_name->setFrame(false);
    m_newGrantSection->addRow(m_name);
    m_permissionPicker = new QComboBox;
    m_permissionRow = agentPairRow(m_permissionTitle, m_permissionPicker);
    m_newGrantSection->addRow(m_permissionRow);
    m_issue = agentRowButton(nullptr);
    m_newGrantSection->addRow(m_issue);
    // Each change of the name redraws the page so that the issue button follows the length limit.
    // refresh() may read this field but must not write it, or the signal would call it again.
    connect(m_name, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(m_issue, &QPushButton::clicked, this, [this] { issueTokenAction(); });

    m_grantsSection = m_form->addSection(QStringLiteral("已授权连接"));
    m_grantRows = new QWidget;
    m_grantRowsLayout = new QVBoxLayout(m_grantRows);
    m_grantRowsLayout->setContentsMargins(0, 0, 0, 0);
    m_grantRowsLayout->setSpacing(10);
    m_grantsSection->addRow(m_grantRows);
    m_countValue = agentPlainLabel(nullptr);
    m_countValue->setWordWrap(false);
    m_countRow = agentPairRow(m_countTitle, m_countValue);
    m_grantsSection->addRow(m_countRow);
    m_syncedValue = agentPlainLabel(nullptr);
    m_syncedValue->setWordWrap(false);
    m_syncedRow = agentPairRow(m_syncedTitle, m_syncedValue);
    m_grantsSection->addRow(m_syncedRow);
    m_sync = agentRowButton(nullptr);
    m_grantsSection->addRow(m_sync);
    m_disable = agentRowButton(nullptr, true);
    m_grantsSection->addRow(m_disable);
    connect(m_sync, &QPushButton::clicked, this, [this] {
        // The library is read at the click and not captured here, since the user can switch it
        // after the page is built.
        detach(m_access.syncLibraryNow(m_access.library()));
    });
    connect(m_disable, &QPushButton::clicked, this, [this] { confirmDisableAction(); });

    // At most one of this section's two rows is visible, because refresh() holds an error back
    // while work runs.
    m_progressSection = m_form->addSection();
    m_workingRow = new QWidget;
    {
        auto* row = new QHBoxLayout(m_workingRow);
        row->setContentsMargins(0, 0, 0, 0);
        m_workingText = agentPlainLabel(m_workingRow);
        row->addWidget(m_workingText);
    }
    m_progressSection->addRow(m_workingRow);
    m_errorRow = new QWidget;
    {
        auto* column = new QVBoxLayout(m_errorRow);
        column->setContentsMargins(0, 0, 0, 0);
        m_error = agentPlainLabel(m_errorRow);
        column->addWidget(m_error);
        m_refresh = agentRowButton(m_errorRow);
        column->addWidget(m_refresh);
    }
    m_progressSection->addRow(m_errorRow);
    connect(m_refresh, &QPushButton::clicked, this, [this] { refreshStatusTask(); });

    // Only a sheet gets this row; otherwise m_done stays unset, which retranslate() checks for.
    // The page does not close itself but emits dismissRequested() and leaves the closing to the
    // receiver.
    if (m_isSheet) {
        SettingsFormSection* doneSection = m_form->addSection();
        m_done = agentRowButton(nullptr);
        m_done->setShortcut(QKeySequence(Qt::Key_Escape));
        doneSection->addRow(m_done);
        connect(m_done, &QPushButton::clicked, this, [this] { Q_EMIT dismissRequested(); });
    }
}

void AgentAccessSettingsPage::retranslate()
{
    m_libraryTitle->setText(L(QStringLiteral("授权范围")));
    m_descriptionText->setText(L(QStringLiteral("授权后，文珞会将所选笔记库的标题、正文、标签、项目归属和交接进度同步到文珞服务器。每个连接可以单独选择权限。")));
    m_cloudNote->setText(L(QStringLiteral("同一云同步账号下已同步的文珞笔记都在授权范围内，开启同步的设备可以管理这组授权。")));
    m_uploadNote->setText(L(QStringLiteral("图片和录音原件不会上传。写删请求会在授权设备打开文珞后处理。撤销会阻止新的操作，并取消尚未领取的请求。")));
    m_copyAddress->setText(L(QStringLiteral("复制服务地址")));
    m_copyToken->setText(L(QStringLiteral("复制 Token")));
    m_connectionNote->setText(L(QStringLiteral("将地址和 Token 填到 Agent 的 MCP 连接设置。Token 仅在本次生成后可复制。")));
    m_name->setPlaceholderText(L(QStringLiteral("连接名称（可选）")));
    m_permissionTitle->setText(L(QStringLiteral("连接权限")));
    m_issue->setText(L(QStringLiteral("授权并生成 Token")));
    m_countTitle->setText(L(QStringLiteral("已同步笔记")));
    m_syncedTitle->setText(L(QStringLiteral("上次同步")));
    m_disable->setText(L(QStringLiteral("关闭 Agent 访问")));
    m_workingText->setText(L(QStringLiteral("正在连接文珞服务器…")));
    m_refresh->setText(L(QStringLiteral("刷新授权状态")));
    if (m_done)
        m_done->setText(L(QStringLiteral("完成")));
    const ColorScheme scheme = colorSchemeOf(this);
    // Reaches the push buttons that exist now, the revoke buttons in the grant rows included.
    // Those created later are styled in rebuildGrantRows().
    for (QPushButton* button : findChildren<QPushButton*>())
        agentStyleButton(button, scheme);
    m_error->setStyleSheet(QStringLiteral("color: %1;").arg(schemeColors(scheme).red.name()));
    m_issue->setIcon(symbolIcon(QStringLiteral("plus"), AppColor::appAccent()));
}

// Works from the current state rather than from what changed, so signals and actions can all call
// it the same way. It needs the widgets from build(), and it gives m_sync its text here because
// that depends on the library.
void AgentAccessSettingsPage::refresh()
{
    const AgentLibrary library = m_access.library();
    const bool working = m_access.isWorking();
    const bool notes = library != AgentLibrary::reminders;
    const bool cloudSyncOff = isCloudNoteSyncOff();

    // The picker: its options, the selection, disabled while work runs.
    m_updatingPicker = true;
    const QList<AgentLibrary> options = libraryOptions();
    m_libraryPicker->clear();
    for (AgentLibrary option : options)
        m_libraryPicker->addItem(L(agentLibraryTitleKey(option)));
    // indexOf gives -1 when the current library is not among the options, for instance iCloud
    // while the cloud library is not offered. The picker then shows no selection instead of a
    // wrong one.
    m_libraryPicker->setCurrentIndex(int(options.indexOf(library)));
    m_libraryPicker->setEnabled(!working);
    m_updatingPicker = false;

    m_reminderLabel->setVisible(!notes);
    m_descriptionLabel->setVisible(library == AgentLibrary::device);
    m_cloudLabel->setVisible(library == AgentLibrary::iCloud);
    m_descriptionText->setText(
        notes ? L(QStringLiteral("授权后，文珞会将所选笔记库的标题、正文、标签、项目归属和交接进度同步到文珞服务器。每个连接可以单独选择权限。"))
              : L(QStringLiteral("Agent 可以提交提醒的标题、时间和备注，由文珞服务器暂存。这台设备打开文珞后，提醒会写入「提醒事项」的默认列表。")));
    m_cloudNote->setVisible(library == AgentLibrary::iCloud);
    m_uploadNote->setVisible(notes);

    m_copyAddress->setVisible(m_newToken.has_value());
    m_copyToken->setVisible(m_newToken.has_value());
    m_copied->setVisible(m_newToken.has_value() && m_copiedKey.has_value());
    m_copied->setText(m_copiedKey ? L(*m_copiedKey) : QString());
    m_connectionNote->setVisible(m_newToken.has_value());

    // A write or delete grant covers reminders only where the service says it can.
    const bool combined = m_access.status() && m_access.status()->combinedReminderGrants();
    // clear() loses the index, so the choice is saved first and put back afterwards. On the first
    // run the empty picker reports -1, which becomes 0, read. The three items must keep the order
    // of the array in issueTokenAction(), which is indexed by this picker.
    const int chosen = std::max(0, m_permissionPicker->currentIndex());
    m_permissionPicker->clear();
    m_permissionPicker->addItem(AgentAccessService::permissionText(AgentPermission::read, false));
    m_permissionPicker->addItem(AgentAccessService::permissionText(AgentPermission::write, combined));
    m_permissionPicker->addItem(AgentAccessService::permissionText(AgentPermission::remove, combined));
    m_permissionPicker->setCurrentIndex(chosen);
    m_permissionRow->setVisible(notes);
    m_issue->setEnabled(!working && !cloudSyncOff && isNameWithinLimit(m_name->text()));
    m_newGrantSection->setFooter(cloudSyncOff ? QStringLiteral("开启随手记同步后，可以为云同步笔记库生成新的 Token。")
                                              : QStringLiteral("每个 Agent 可以使用独立的 Token，30 天后过期。"));

    rebuildGrantRows();
    const std::optional<AgentAccessStatus>& status = m_access.status();
    const bool hasGrants = status && !status->grants.isEmpty();
    // Count and date appear as a pair: if only one of them is known, neither row shows. The same
    // check protects the dereferences below.
    const bool counted = hasGrants && status->noteCount && status->syncedAt;
    m_grantRows->setVisible(hasGrants);
    m_countRow->setVisible(counted);
    m_syncedRow->setVisible(counted);
    if (counted) {
        m_countValue->setText(AppLanguage::current().locale().toString(*status->noteCount));
        m_syncedValue->setText(formatDateTemplate(*status->syncedAt, QStringLiteral("MMMdjmm")));
    }
    m_sync->setVisible(hasGrants);
    m_sync->setText(notes ? L(QStringLiteral("同步最新笔记")) : L(QStringLiteral("处理待写入提醒")));
    m_sync->setEnabled(!working && !cloudSyncOff);
    m_disable->setVisible(hasGrants);
    m_disable->setEnabled(!working);

    m_workingRow->setVisible(working);
    // Left out while work runs, which hides the row. If the same message is there after the work,
    // it therefore counts as newly appeared and is scrolled to again.
    const std::optional<QString> error = working ? std::nullopt : m_access.errorMessage();
    // Has to be worked out before the row and its text change below. isHidden() tells whether the
    // row itself is hidden, whereas isVisible() would also be false while the page is not on
    // screen.
    const bool errorAppears = error && (m_errorRow->isHidden() || m_error->text() != *error);
    m_errorRow->setVisible(error.has_value());
    m_error->setText(error.value_or(QString()));
    if (errorAppears) {
        // The row sits at the end of the form, often below what the sheet shows: bring it into view once the
        // form has laid it out.
        QMetaObject::invokeMethod(this, [this] {
            // Delivers the waiting layout events now, so that the row has its final place before
            // the form scrolls to it. The check after it is needed because another refresh() may
            // have hidden the row before this queued call ran.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            if (!m_errorRow->isHidden())
                m_form->ensureWidgetVisible(m_errorRow, 0, SettingsForm::kBottomInset);
        }, Qt::QueuedConnection);
    }
}

// Rebuilds the rows from scratch on each refresh(), so that no row has to follow changes to its
// grant. Without a status the list just stays empty.
void AgentAccessSettingsPage::rebuildGrantRows()
{
    // Later: the click that led here may still be running inside one of these rows.
    while (QLayoutItem* item = m_grantRowsLayout->takeAt(0)) {
        if (QWidget* row = item->widget()) {
            // deleteLater() keeps the widget until control returns to the event loop, so it is
            // hidden at once to avoid showing old and new rows together. takeAt() hands over the
            // layout item but does not delete the widget, hence the separate releases.
            row->hide();
            row->deleteLater();
        }
        delete item;
    }
    const std::optional<AgentAccessStatus>& status = m_access.status();
    if (!status)
        return;
    const ColorScheme scheme = colorSchemeOf(this);
    for (const AgentAccessGrant& grant : status->grants) {
        auto* row = new QWidget(m_grantRows);
        row->setObjectName(QStringLiteral("agentGrantRow"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* column = new QVBoxLayout;
        column->setSpacing(4);
        QLabel* name = agentPlainLabel(row);
        name->setText(grant.name);
        column->addWidget(name);
        auto* permission = new SettingsSecondaryText(TextStyle::caption, row);
        permission->setTextFormat(Qt::PlainText);
        // A grant that carries no permission is shown as read. Whether the text mentions reminders
        // depends on this grant's own device ID, not on the service-wide `combined` value used for
        // the picker.
        permission->setText(AgentAccessService::permissionText(grant.permission.value_or(AgentPermission::read),
                                                               grant.reminderDeviceID.has_value()));
        column->addWidget(permission);
        auto* expiry = new SettingsSecondaryText(TextStyle::caption, row);
        expiry->setTextFormat(Qt::PlainText);
        expiry->setText(L(QStringLiteral("到期 ")) + formatDateTemplate(grant.expiresAt, QStringLiteral("yMMMd")));
        column->addWidget(expiry);
        layout->addLayout(column, 1);
        QPushButton* revoke = agentRowButton(row, true);
        revoke->setText(L(QStringLiteral("撤销")));
        revoke->setAccessibleName(L(QStringLiteral("撤销 ")) + grant.name);
        revoke->setEnabled(!m_access.isWorking());
        agentStyleButton(revoke, scheme);
        // Copied for the handler, because the list that `grant` refers to can be replaced before
        // the button is clicked.
        const QUuid id = grant.id;
        connect(revoke, &QPushButton::clicked, this, [this, id] { revokeGrantAction(id); });
        layout->addWidget(revoke, 0, Qt::AlignVCenter);
        m_grantRowsLayout->addWidget(row);
        row->show();
    }
}

void AgentAccessSettingsPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The cloud library's availability is asked for on the first show only. Building the page does
    // not start the task, and showing it again does not repeat it.
    if (!m_loaded) {
        m_loaded = true;
        detach(m_access.refreshCloudLibraryAvailability());
    }
}

void AgentAccessSettingsPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) {
        // Fixed texts and colors come first; refresh() then renews what it looks up itself, such
        // as picker items, dates and the grant rows with their button colors.
        retranslate();
        refresh();
    }
}

void AgentAccessSettingsPage::selectLibraryAction(AgentLibrary library)
{
    if (m_updatingPicker)
        return;
    // The token was issued for the earlier library, so it leaves the page before the switch
    // starts. A copy on the clipboard is not touched here and still runs to its own time limit.
    m_newToken.reset();
    m_copiedKey.reset();
    detach(m_access.selectLibrary(library));
    refresh();
}

void AgentAccessSettingsPage::issueTokenAction()
{
    const QString name = connectionName(m_name->text());
    m_newToken.reset();
    m_copiedKey.reset();
    // Same order as the items refresh() puts into the permission picker. The clamp turns -1, no
    // selection, into 0, so the fallback is read.
    static constexpr AgentPermission permissions[] = {AgentPermission::read, AgentPermission::write,
                                                      AgentPermission::remove};
    const AgentPermission permission = permissions[std::clamp(m_permissionPicker->currentIndex(), 0, 2)];
    refresh();
    QPointer<AgentAccessSettingsPage> self = this;
    // The lambda captures nothing and takes its values as parameters, which are copied into the
    // coroutine's frame. Captures would live in the lambda object, which is gone once this method
    // returns, while the coroutine may still be waiting.
    auto run = [](QPointer<AgentAccessSettingsPage> page, AgentAccessService* access, QString n,
                  AgentPermission p) -> QCoro::Task<> {
        QCoro::Task<std::optional<QString>> issuing = access->issueToken(n, p);
        const std::optional<QString> token = co_await issuing;
        // The page can be destroyed during the wait, for example when its sheet is closed; the
        // token is then dropped. The service is held by plain pointer and must outlive the task.
        if (!page)
            co_return;
        // An empty result leaves m_newToken unset, so the connection rows stay hidden.
        page->m_newToken = token;
        page->refresh();
    };
    detach(run(self, &m_access, name, permission));
}

void AgentAccessSettingsPage::copyServiceAddress()
{
    const std::optional<QUrl>& origin = m_access.baseURL();
    // If the token was on the clipboard, this replaces it and moves the change count on, so the
    // token's timer will leave the address alone.
    m_pasteboard.clearContents();
    m_pasteboard.writeString(origin ? agentMcpAddress(*origin).toString() : QString());
    m_copiedKey = QStringLiteral("已复制服务地址");
    refresh();
}

void AgentAccessSettingsPage::copyToken()
{
    if (!m_newToken)
        return;
    m_pasteboard.clearContents();
    m_pasteboard.writeString(*m_newToken);
    // Read after the write, so that it stands for the clipboard with the token on it. If it is 7
    // here and something else is copied, the count differs when the timer fires, and nothing is
    // cleared.
    const qint64 count = m_pasteboard.changeCount();
    // Copying again restarts the wait. An earlier timer left running would find the new count in
    // m_clearClipboardCount and clear the second copy too soon.
    m_clearClipboard.cancel();
    m_clearClipboardCount = count;
    m_clearClipboard = m_clock.schedule(kClipboardLifetimeSeconds, this, [this] { clearCopiedToken(); });
    m_copiedKey = QStringLiteral("已复制 Token");
    refresh();
}

// Called by the timer and by the destructor. Only an unchanged count shows that the token is still
// what was copied last; anything copied later stays in place.
void AgentAccessSettingsPage::clearCopiedToken()
{
    if (m_pasteboard.changeCount() == m_clearClipboardCount)
        m_pasteboard.clearContents();
}

void AgentAccessSettingsPage::revokeGrantAction(const QUuid& grantID)
{
    // The page keeps no link between the token and its grant, so the token is dropped whichever
    // grant is revoked.
    m_newToken.reset();
    refresh();
    const AgentLibrary library = m_access.library();
    AgentAccessService* access = &m_access;
    // The library is read once and used for both calls, so a switch made meanwhile cannot redirect
    // the revocation. The lambda holds the service and not the page, so it does not depend on the
    // page still being there.
    detach(m_access.perform(library, [access, grantID, library] { return access->revokeGrant(grantID, library); }));
}

void AgentAccessSettingsPage::confirmDisableAction()
{
    const bool reminders = m_access.library() == AgentLibrary::reminders;
    QMessageBox box(QMessageBox::Warning, L(QStringLiteral("关闭 Agent 访问？")),
                    reminders ? L(QStringLiteral("提醒事项授权的 Token 将失效，服务器上尚未领取的请求会被取消。"))
                              : L(QStringLiteral("所有 Token 都将失效，服务器上的笔记副本会被删除。")),
                    QMessageBox::NoButton, this);
    box.setTextFormat(Qt::PlainText);
    box.addButton(L(QStringLiteral("取消")), QMessageBox::RejectRole);
    QPushButton* confirm = box.addButton(
        reminders ? L(QStringLiteral("关闭并取消请求")) : L(QStringLiteral("关闭并删除副本")), QMessageBox::DestructiveRole);
    box.exec();
    // exec() returns once the box is closed. Only the destructive button goes on from here;
    // cancelling or pressing Escape changes nothing.
    if (box.clickedButton() == confirm)
        disableAccessAction();
}

void AgentAccessSettingsPage::disableAccessAction()
{
    // Taken off the page before the task starts, so that a token about to become invalid can no
    // longer be copied.
    m_newToken.reset();
    refresh();
    detach(m_access.disable(m_access.library()));
}

void AgentAccessSettingsPage::refreshStatusTask()
{
    // No second refresh is started while work runs; the wish is left with the service in
    // pendingRefresh instead.
    if (m_access.isWorking()) {
        m_access.pendingRefresh = true;
        return;
    }
    detach(m_access.refreshStatus(m_access.library()));
}

} // namespace pinwharf
