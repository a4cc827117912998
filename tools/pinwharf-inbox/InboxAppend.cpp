/*
 * Adds elements to a JSON array file in one coordinated step of reading, joining and atomic
 * replacement. Existing elements are carried over as raw byte spans, not parsed and written anew.
 */
#include "InboxAppend.h"

#include "platform/FileSystem.h"
#include "platform/UntrustedFileReader.h"
#include "storage/AgentWriteContract.h"
#include "storage/DataDirectory.h"

namespace pinwharf::inboxtool {

FileResult<> appendToInboxFile(const QString& path, const QList<QByteArray>& elements, qint64 maximumBytes)
{
    return writeCoordinated(path, [&](const QString& target) -> FileResult<> {
        QList<QByteArray> all;
        if (auto bytes = readUntrustedFile(target, maximumBytes)) {
            auto spans = SharedNoteInbox::splitJsonArray(*bytes);
            if (!spans)
                return fileFailure(FileError::make(FileError::Code::corruptFile, target,
                                                   QStringLiteral("not a JSON array; left as it is")));
            all = std::move(*spans);
        } else if (bytes.error().code != FileError::Code::notFound) {
            // Only a missing file may count as empty; after any other read error, going on would
            // replace contents that were not read.
            return std::unexpected(bytes.error());
        }
        all += elements;
        // The limit is compared with the joined text, brackets and commas included: two elements
        // of 3 bytes make 9.
        QByteArray text = '[' + all.join(',') + ']';
        // The app reads no larger inbox: the elements would only wait there for ever.
        if (text.size() > maximumBytes)
            return fileFailure(FileError::make(FileError::Code::tooLarge, target,
                                               QStringLiteral("the inbox would grow past its limit; let the app take in what it holds first:")));
        return writeFileAtomically(target, text);
    });
}

} // namespace pinwharf::inboxtool
