/*
 * Builds a note store that has a web-article importer from the start, registers it as the shared
 * one and returns a reference to that same heap object.
 */
#include "app/services/ProductionNoteStore.h"

#include "storage/NoteStore.h"
#include "storage/WebArticleImportTask.h"
#include "web/WebArticleServices.h"

namespace pinwharf {

NoteStore& installProductionNoteStore()
{
    NoteStore::Environment environment;
    std::shared_ptr<WebArticleParser> parser = makeWebArticleParser();
    environment.neighbours.articleImports = std::make_shared<WebArticleImportTask>(std::move(parser));
    auto* store = new NoteStore(std::move(environment));
    NoteStore::setShared(store);
    return *store;
}

} // namespace pinwharf
