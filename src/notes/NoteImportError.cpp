#include "notes/NoteImportError.h"

namespace pinwharf {

QString NoteImportError::message() const
{
    switch (kind) {
    case Kind::invalidArchive:
        return QStringLiteral("这个 ZIP 文件不是有效的文珞备份。");
    case Kind::compressedArchiveUnsupported:
        return QStringLiteral("这个 ZIP 使用了暂不支持的压缩方式，请先解压后选择导出文件夹。");
    case Kind::archiveTooLarge:
        return QStringLiteral("导入文件过大，或解压后的内容超过安全上限。");
    }
    return {};
}

} // namespace pinwharf
