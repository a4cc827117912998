#include "InboxAppend.h"

#include "platform/FileSystem.h"
#include "storage/AgentWriteContract.h"
#include "storage/DataDirectory.h"

#include <QtCore/QFileInfo>

namespace pinwharf::inboxtool {

FileResult<> appendToInboxFile(const QString& path, const QList<QByteArray>& elements)
{
    return writeCoordinated(path, [&](const QString& target) -> FileResult<> {
        QList<QByteArray> all;
        if (QFileInfo::exists(target)) {
            auto bytes = readWholeFile(target);
            if (!bytes)
                return std::unexpected(bytes.error());
            auto spans = SharedNoteInbox::splitJsonArray(*bytes);
            if (!spans)
                return fileFailure(FileError::make(FileError::Code::corruptFile, target,
                                                   QStringLiteral("not a JSON array; left as it is")));
            all = std::move(*spans);
        }
        all += elements;
        return writeFileAtomically(target, '[' + all.join(',') + ']');
    });
}

} // namespace pinwharf::inboxtool
