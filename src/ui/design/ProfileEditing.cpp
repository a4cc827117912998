/*
 * Carries the user's edits of nickname and avatar to the profile store. Nickname text waits in a
 * draft until the debounced save or an explicit flush writes it, and both go through the same
 * `flush()`. For the avatar, the file dialog hands its paths to a callback, and the import reads
 * the first path, passes the bytes to the store and reports the outcome as a toast. The badge at
 * the end only paints and takes no part in this flow.
 */
#include "ui/design/ProfileEditing.h"

#include "app/StatusToastCenter.h"
#include "platform/AppLanguage.h"
#include "platform/FileSystem.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/GlassControlBackground.h"
#include "ui/design/Icons.h"
#include "ui/design/ProfileServices.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QFileDialog>

#include <cerrno>
#include <cstring>

namespace pinwharf {

NicknameDraft::NicknameDraft(ProfileAvatarStore& store, Clock& clock, QObject* context)
    : m_store(store), m_save(clock, kSaveDelay, context)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, context, [this] { flush(); });
}

// Writes through the store, which must therefore outlive the draft.
NicknameDraft::~NicknameDraft() { flush(); }

void NicknameDraft::edit(const QString& text, std::function<void()> saved)
{
    m_pending = text;
    // `saved` runs only from this delayed save, so a flush that comes first writes the text
    // without calling it.
    m_save.trigger([this, saved = std::move(saved)] {
        if (flush() && saved)
            saved();
    });
}

bool NicknameDraft::flush()
{
    m_save.cancel();
    // An emptied field is still a pending edit with an empty text; only the absence of a value
    // means there is nothing to write.
    if (!m_pending)
        return false;
    // The text is taken out before the store is called, so a flush made in response to the store's
    // signals finds nothing pending and does not write twice.
    const QString nickname = *std::exchange(m_pending, std::nullopt);
    m_store.updateNickname(nickname);
    return true;
}

QString NicknameDraft::text() const { return m_pending.value_or(m_store.nickname()); }

void importProfileAvatar(ProfileAvatarStore& store, StatusToastCenter& toasts,
                         const std::expected<QStringList, QString>& chosen)
{
    const auto fail = [&toasts](const QString& description) {
        toasts.show(fillPlaceholders(L(QStringLiteral("头像更新失败：%@")), {description}));
    };
    if (!chosen) {
        fail(chosen.error());
        return;
    }
    if (chosen->isEmpty())
        return;
    // Read as every outside file is (a FIFO or a device is refused, never waited on); what is not a regular file
    // is no picture either.
    const FileResult<QByteArray> bytes = readWholeFile(chosen->first());
    // A refused path goes on with empty bytes, so the user gets the store's own message for a bad
    // picture instead of a system error.
    if (!bytes && bytes.error().code != FileError::Code::pathRefused) {
        // Falls back to a general input/output error when the failure carries no system error
        // number, since 0 would be described as success.
        fail(QString::fromLocal8Bit(std::strerror(bytes.error().osError ? bytes.error().osError : EIO)));
        return;
    }
    const auto updated = store.updateAvatar(bytes ? *bytes : QByteArray());
    if (updated)
        toasts.show(L(QStringLiteral("头像已更新。")));
    else
        fail(updated.error());
}

void removeProfileAvatar(ProfileAvatarStore& store, StatusToastCenter& toasts)
{
    const auto removed = store.removeAvatar();
    if (removed)
        toasts.show(L(QStringLiteral("头像已移除。")));
    else
        toasts.show(fillPlaceholders(L(QStringLiteral("头像移除失败：%@")), {removed.error()}));
}

void chooseAvatarImageFile(QWidget* parent, std::function<void(std::expected<QStringList, QString>)> done)
{
    QStringList mimeTypes;
    for (const QByteArray& type : QImageReader::supportedMimeTypes())
        mimeTypes.append(QString::fromLatin1(type));
    auto* dialog = new QFileDialog(parent ? parent->window() : nullptr);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setMimeTypeFilters(mimeTypes);
    // The first filter is "all supported types" only when given first: offer every image at once.
    QStringList patterns;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    const QString all = L(QStringLiteral("图片")) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    // `setNameFilters` replaces the whole list, so the filters made from the MIME types are read
    // back and placed after the combined one. They must have been set before this line.
    dialog->setNameFilters(QStringList{all} + dialog->nameFilters());
    dialog->selectNameFilter(all);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog,
                     [done](const QStringList& files) { done(files); });
    // Returns at once: the dialog is modal to its window, and `done` runs later from the event
    // loop. The dialog deletes itself on closing, so nobody else may delete it or keep the
    // pointer.
    dialog->open();
}

ProfileAvatarCameraBadge::ProfileAvatarCameraBadge(int size, QWidget* parent) : QWidget(parent), m_size(size)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ProfileAvatarCameraBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const SchemeColors& c = schemeColors(this);
    const QRectF badge(0, 0, m_size, m_size);
    QPainterPath circle;
    circle.addEllipse(badge);
    WharfGlassControlBackground{}.paint(p, circle, this);
    p.setPen(QPen(c.quaternary, 1));
    p.drawEllipse(badge.adjusted(0.5, 0.5, -0.5, -0.5));
    // Whole-number arithmetic: a badge of 24 gives 264 / 20 = 13 for the icon, and half of that,
    // 6.5, centres it.
    const int icon = m_size * 11 / 20;
    p.drawPixmap(QPointF(badge.center().x() - icon / 2.0, badge.center().y() - icon / 2.0),
                 symbolPixmap(QStringLiteral("camera.fill"), icon, c.primary, devicePixelRatioF()));
}

} // namespace pinwharf
