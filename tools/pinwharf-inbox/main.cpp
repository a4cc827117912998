// pinwharf-inbox: hands notes and agent requests to 文珞 through the inbox files of its data folder, as the
// share extension and agent tools do. See README.md for the file formats and the locking protocol.
#include "InboxAppend.h"

#include "model/NoteRecord.h"
#include "platform/AppGroup.h"
#include "platform/FileCoordinator.h"
#include "platform/FileSystem.h"
#include "platform/UserDefaults.h"
#include "storage/AgentWriteContract.h"
#include "storage/DataDirectory.h"
#include "storage/RichTextSupport.h"
#include "storage/ShareInbox.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QFile>

#include <cstdio>

using namespace pinwharf;

namespace {

// Bad input covers arguments and JSON that cannot be read or is refused; a file failure covers the
// data folder and the inbox itself.
enum ExitCode { ok = 0, fileFailed = 1, badInput = 2 };

// The text is passed as an argument and not as the format, so percent signs in a link or a path
// print as they are.
void printError(const QString& text) { std::fprintf(stderr, "pinwharf-inbox: %s\n", qPrintable(text)); }

// Returns nullopt only after it has printed why, so callers add no message of their own. An empty
// file is no failure here and gives empty bytes.
std::optional<QByteArray> readInput(const QString& source)
{
    QFile file;
    // The comma expression sets the name before it opens the file; a source of "-" takes standard
    // input instead.
    const bool opened = source == u"-" ? file.open(stdin, QIODevice::ReadOnly) : (file.setFileName(source), file.open(QIODevice::ReadOnly));
    if (!opened) {
        printError(QStringLiteral("cannot read %1").arg(source));
        return std::nullopt;
    }
    return file.readAll();
}

/// The elements of an object or an array, each checked with `validate`; none when any fails.
template <class Validate>
std::optional<QList<QByteArray>> elementsOf(const QByteArray& bytes, Validate validate)
{
    auto value = parseJson(bytes);
    if (!value) {
        printError(QStringLiteral("input is not JSON: %1").arg(value.error().describe()));
        return std::nullopt;
    }
    // Anything that is not an array is wrapped as one element, a bare number too, and left to
    // `validate` to refuse. The array "[]" gives an empty list, which is a success and not
    // nullopt.
    const QJsonArray array = value->isArray() ? value->toArray() : QJsonArray{*value};
    QList<QByteArray> elements;
    for (qsizetype i = 0; i < array.size(); ++i) {
        // The first refused element ends the whole call. Since nothing is written until the full
        // list is back in main, an input of three elements with a bad third one adds none of them.
        if (auto error = validate(array.at(i), jsonIndexPath(QString(), i))) {
            printError(QStringLiteral("element %1 refused: %2").arg(i).arg(*error));
            return std::nullopt;
        }
        // Written from the input value and not from the decoded record, so decoding serves only as
        // a check.
        elements.push_back(toCompactJson(array.at(i)));
    }
    return elements;
}

// The result is turned round to suit `validate`: nullopt means that the value decodes, and a text
// says why it does not.
template <class Record>
std::optional<QString> decodes(const QJsonValue& value, const QString& path)
{
    auto decoded = Record::fromJson(value, path);
    return decoded ? std::nullopt : std::optional<QString>(decoded.error().describe());
}

NoteRecord sharedNote(const QString& title, const QString& text, const std::optional<QUrl>& link)
{
    NoteRecord note;
    note.title = title.isEmpty() ? (link ? link->toString() : QStringLiteral("随手记")) : title;
    note.richTextData = richTextData(AttributedText(link ? link->toString() : text));
    // Only a note with a link carries an article import and the scope for reference material; a
    // plain text note keeps the defaults of NoteRecord.
    if (link) {
        NoteArticleImport articleImport;
        articleImport.sourceURL = *link;
        articleImport.platform = detectArticlePlatform(*link);
        note.articleImport = articleImport;
        note.personalInferenceScope = NotePersonalInferenceScope::referenceMaterial;
    }
    return note;
}

// Turns the result of the write into an exit code, with the message already printed.
int append(const QString& path, const QList<QByteArray>& elements, qint64 maximumBytes)
{
    if (auto written = inboxtool::appendToInboxFile(path, elements, maximumBytes); !written) {
        printError(written.error().message());
        return fileFailed;
    }
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pinwharf"));
    // The app drains an inbox under its lock, a large one into a large "notes.json": worth waiting for, within reason.
    FileCoordinator::setInboxLockWait(std::chrono::seconds(30));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Appends to the inbox files of the 文珞 data folder.\n"
        "  share                  a note for \"share-inbox.json\" (--json, --url or --text)\n"
        "  agent-note-write       requests for \"agent-note-write-inbox.json\" (--json)\n"
        "  agent-memory-candidate requests for \"agent-memory-candidate-inbox.json\" (--json)"));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("share, agent-note-write or agent-memory-candidate"));
    const QCommandLineOption jsonOption(QStringLiteral("json"), QStringLiteral("A JSON object or array of them ('-': standard input)."), QStringLiteral("file"));
    const QCommandLineOption urlOption(QStringLiteral("url"), QStringLiteral("share: a web link to import as an article."), QStringLiteral("url"));
    const QCommandLineOption textOption(QStringLiteral("text"), QStringLiteral("share: the text of a note."), QStringLiteral("text"));
    const QCommandLineOption titleOption(QStringLiteral("title"), QStringLiteral("share: the title of the note."), QStringLiteral("title"));
    const QCommandLineOption folderOption(QStringLiteral("data-folder"), QStringLiteral("The data folder (default: the app's)."), QStringLiteral("dir"));
    parser.addOptions({jsonOption, urlOption, textOption, titleOption, folderOption});
    // Ends the program by itself for --help and for unknown options, so the code below sees only
    // options declared above.
    parser.process(app);

    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1) {
        printError(QStringLiteral("expected one command; see --help"));
        return badInput;
    }
    const QString command = positional.first();
    const QString dataFolder = parser.isSet(folderOption) ? parser.value(folderOption) : appDataDirectoryURL();
    // Runs before the command is looked at, so even an unknown command leaves the folder in place.
    if (auto made = makePrivateDirectories(dataFolder); !made) {
        printError(made.error().message());
        return fileFailed;
    }
    auto inData = [&](const char* name) -> QString { return dataFolder + u'/' + QLatin1StringView(name); };

    // Stays empty when reading or checking the input fails. The reason has been printed by then,
    // so the tests for it below only return the exit code.
    std::optional<QList<QByteArray>> elements;
    if (command == u"share") {
        // --json takes precedence: --url, --text and --title are ignored when it is given.
        if (parser.isSet(jsonOption)) {
            if (auto bytes = readInput(parser.value(jsonOption)))
                elements = elementsOf(*bytes, &decodes<NoteRecord>);
        } else if (parser.isSet(urlOption) || parser.isSet(textOption)) {
            std::optional<QUrl> link;
            if (parser.isSet(urlOption)) {
                // Strict mode refuses malformed addresses that the default mode would try to
                // repair.
                link = QUrl(parser.value(urlOption), QUrl::StrictMode);
                if (!SharedNoteInbox::normalizedWebURL(*link)) {
                    printError(QStringLiteral("not an http(s) link: %1").arg(parser.value(urlOption)));
                    return badInput;
                }
            }
            const NoteRecord note = sharedNote(parser.value(titleOption), parser.value(textOption), link);
            elements = QList<QByteArray>{toCompactJson(note.toJson())};
        } else {
            printError(QStringLiteral("share needs --json, --url or --text"));
            return badInput;
        }
        if (!elements)
            return badInput;
        // A failed write returns before the flag below is set, so the app is not told of a change
        // that did not happen.
        if (const int code = append(inData(SharedNoteInbox::shareInboxFileName), *elements,
                                    SharedNoteInbox::maximumShareInboxBytes);
            code != ok)
            return code;
        // As the share extension does: a running app reloads at its next activation.
        if (UserDefaults* defaults = sharedGroupDefaults())
            defaults->setValue(QStringLiteral("Pinwharf.shareInboxDirty"), true);
        return ok;
    }

    // This one flag picks the record type for checking and, further down, the file to write. Both
    // choices must go by it, or requests of one kind would land in the other kind's inbox.
    const bool noteWrites = command == u"agent-note-write";
    if (!noteWrites && command != u"agent-memory-candidate") {
        printError(QStringLiteral("unknown command %1; see --help").arg(command));
        return badInput;
    }
    if (!parser.isSet(jsonOption)) {
        printError(QStringLiteral("%1 needs --json").arg(command));
        return badInput;
    }
    if (auto bytes = readInput(parser.value(jsonOption)))
        elements = noteWrites ? elementsOf(*bytes, &decodes<AgentNoteWriteRequest>)
                              : elementsOf(*bytes, &decodes<AgentMemoryCandidateRequest>);
    if (!elements)
        return badInput;
    // Unlike share, the agent commands set no flag afterwards, and they use a size limit of their
    // own.
    return append(inData(noteWrites ? SharedNoteInbox::noteWriteInboxFileName
                                    : SharedNoteInbox::memoryCandidateInboxFileName),
                  *elements, SharedNoteInbox::maximumInboxBytes);
}
