/*
 * Keeps one process-wide image source; installing null puts the empty one back. The getter's
 * reference holds no ownership, so don't keep it across a replacement.
 */
#include "ui/editor/PasteboardImageSource.h"

namespace pinwharf {
namespace {

std::shared_ptr<PasteboardImageSource>& current()
{
    static std::shared_ptr<PasteboardImageSource> source = std::make_shared<NoPasteboardImages>();
    return source;
}

} // namespace

PasteboardImageSource& pasteboardImageSource()
{
    return *current();
}

void setPasteboardImageSource(std::shared_ptr<PasteboardImageSource> source)
{
    current() = source ? std::move(source) : std::make_shared<NoPasteboardImages>();
}

} // namespace pinwharf
