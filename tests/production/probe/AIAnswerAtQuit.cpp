// One AI answer, then the end of the application, as a run of the app ends. What Qt does on the way out can be
// seen only from outside the process: a connection that Qt refuses to make then (a null sender or receiver) is
// written to stderr and fails the run.
//
//   ai_answer_at_quit CHAT_COMPLETIONS_URL CA_PEM_FILE
#include "ai/operations/AIOperations.h"
#include "ai/service/AITransport.h"
#include "ai/service/OpenAICompatibleAIService.h"

#include <QtCore/QCoreApplication>
#include <QtNetwork/QSslCertificate>

#include <qcorotask.h>

#include <cstdio>
#include <cstring>

namespace {

QStringList g_refusedConnections;
QtMessageHandler g_previousHandler = nullptr;

void recordRefusedConnection(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (context.category && std::strcmp(context.category, "qt.core.qobject.connect") == 0)
        g_refusedConnections.append(message);
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

} // namespace

int main(int argc, char** argv)
{
    g_previousHandler = qInstallMessageHandler(&recordRefusedConnection);
    int status = 0;
    {
        QCoreApplication app(argc, argv);
        const QStringList arguments = QCoreApplication::arguments();
        if (arguments.size() != 3) {
            std::fprintf(stderr, "usage: ai_answer_at_quit CHAT_COMPLETIONS_URL CA_PEM_FILE\n");
            return 2;
        }
        pinwharf::AITransport::setAdditionalCaCertificates(QSslCertificate::fromPath(arguments.at(2)));
        pinwharf::OpenAICompatibleAIService service;
        service.endpoint = QUrl(arguments.at(1));
        service.model = QStringLiteral("loopback-model");
        service.apiKey = QStringLiteral("sk-loopback");
        const pinwharf::AIOperations operations = pinwharf::AIOperations::forService(service);
        const auto answer = QCoro::waitFor(
            operations.performNoteAction(QStringLiteral("列提纲"), QStringLiteral("周报"), QStringLiteral("本周进展")));
        if (!answer) {
            std::fprintf(stderr, "no AI answer: %s\n", qPrintable(answer.error().message()));
            status = 2;
        }
    }
    for (const QString& refused : std::as_const(g_refusedConnections))
        std::fprintf(stderr, "refused at the end: %s\n", qPrintable(refused));
    return g_refusedConnections.isEmpty() ? status : 1;
}
