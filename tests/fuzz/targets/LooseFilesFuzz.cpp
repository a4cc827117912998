// The loose-file importers. The first byte picks the kind of file, the rest is its content. Every note they
// make has a body the app can read and survives being saved into "notes.json" and read back.
#include "FuzzTarget.h"

#include "notes/ImportFolder.h"
#include "notes/LooseNoteFileImporter.h"
#include "notes/NoteArchiveManifest.h"
#include "platform/Json.h"
#include "storage/NoteBodyText.h"

#include <QtCore/QDir>

namespace pinwharf::fuzz::looseFiles {

namespace {

void checkImportedNote(const NoteRecord& note)
{
    bool readable = false;
    (void)notebody::decode(note.richTextData, &readable);
    FUZZ_REQUIRE(readable);
    const auto saved = decodeJson<QList<NoteRecord>>(encodeJson(QList<NoteRecord>{note}));
    FUZZ_REQUIRE(saved.has_value() && saved->size() == 1 && saved->front() == note);
}

} // namespace

int fuzzOne(const std::uint8_t* data, std::size_t size)
{
    static const QString kExtensions[] = {QStringLiteral("txt"), QStringLiteral("md"), QStringLiteral("markdown"),
                                          QStringLiteral("rtf"), QStringLiteral("html"), QStringLiteral("json")};
    const SelectedInput input = selectVariant(data, size, std::size(kExtensions));
    const QByteArray bytes(reinterpret_cast<const char*>(input.data), qsizetype(input.size));
    const QString& extension = kExtensions[input.variant];

    if (extension == QStringLiteral("json")) {
        const auto notes = readJSONNotes(bytes, QStringLiteral("导入"));
        if (notes)
            for (const NoteRecord& note : *notes)
                checkImportedNote(note);
        return 0;
    }

    // Image links resolve inside an empty scratch folder: nothing outside it is read.
    const QString folder = fuzzScratchFolder() + QStringLiteral("/loose-files");
    QDir().mkpath(folder);
    LooseNoteSource source;
    source.path = folder + QStringLiteral("/笔记.") + extension;
    source.extension = extension;
    source.resolvesImageLinks = false;
    const auto note = makeNoteFromFile(bytes, source);
    if (note)
        checkImportedNote(*note);

    if (extension == QStringLiteral("md") || extension == QStringLiteral("markdown")) {
        if (const auto text = decodeImportedText(bytes)) {
            (void)markdownHeadingTitle(*text);
            const auto confined = ImportFolder::open(folder);
            FUZZ_REQUIRE(confined.has_value());
            MarkdownImageAccess access;
            access.confinedTo = &*confined;
            FUZZ_REQUIRE(markdownImageAttachments(*text, folder, access).isEmpty());
        }
    }
    return 0;
}

} // namespace pinwharf::fuzz::looseFiles
