#include "notes/NoteImportError.h"

#include "platform/AppLanguage.h"
#include "platform/Logging.h"

#include <QtCore/QFileInfo>

namespace pinwharf {

namespace {

PINWHARF_LOGGING_CATEGORY(lcNoteImport, "note-import")

} // namespace

QString NoteImportError::message() const
{
    switch (kind) {
    case Kind::invalidArchive:
        return QStringLiteral("这个 ZIP 文件不是有效的文珞备份。");
    case Kind::compressedArchiveUnsupported:
        return QStringLiteral("这个 ZIP 使用了暂不支持的压缩方式，请先解压后选择导出文件夹。");
    case Kind::archiveTooLarge:
        return QStringLiteral("导入文件过大，或解压后的内容超过安全上限。");
    case Kind::cannotRead:
        return QStringLiteral("无法读取文件：") + fileName;
    case Kind::noSupportedNotes:
        return QStringLiteral("没有找到可以导入的随手记。");
    case Kind::archiveRecoveryRequired:
        return QStringLiteral("本地随手记文件需要先恢复，当前不会继续导入以免覆盖原数据。");
    }
    return {};
}

QString noteImportFailureMessage(const NoteImportFailure& failure)
{
    struct Describe {
        QString operator()(const NoteImportError& e) const { return e.message(); }
        // A refusal of our own (not a regular file, too large, outside the folder) has no system text.
        QString operator()(const FileError& e) const
        {
            return e.osError != 0 ? qt_error_string(e.osError) : NoteImportError::cannotRead(QFileInfo(e.path).fileName()).message();
        }
        // The reader's own words ("invalid JSON at offset 1") are for the log; the user reads a sentence.
        QString operator()(const DecodeError& e) const
        {
            qCInfo(lcNoteImport) << "event=undecodable_import" << "error=" << e.message;
            return L(QStringLiteral("未能读取该文档，因为它的格式不正确。"));
        }
        QString operator()(const RtfError& e) const { return e.description(); }
    };
    return std::visit(Describe{}, failure);
}

} // namespace pinwharf
