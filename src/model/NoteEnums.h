#pragma once

#include "model/RawEnum.h"

namespace pinwharf {

/// Device or actor that created a note.
enum class NoteCreationSource { iPhone, mac, agent };
/// Kind of capture: typed text, captured image, voice recording.
enum class MemorySourceKind { text, screenshot, voice };
/// User-authored content may feed personal inference; reference material (articles, captured images) may not.
enum class NotePersonalInferenceScope { userAuthored, referenceMaterial };

template <>
struct RawEnumTable<NoteCreationSource> {
    static constexpr std::array<RawCase<NoteCreationSource>, 3> cases{{
        {NoteCreationSource::iPhone, u"iPhone"},
        {NoteCreationSource::mac, u"mac"},
        {NoteCreationSource::agent, u"agent"},
    }};
};
template <>
struct RawEnumTable<MemorySourceKind> {
    static constexpr std::array<RawCase<MemorySourceKind>, 3> cases{{
        {MemorySourceKind::text, u"text"},
        {MemorySourceKind::screenshot, u"screenshot"},
        {MemorySourceKind::voice, u"voice"},
    }};
};
template <>
struct RawEnumTable<NotePersonalInferenceScope> {
    static constexpr std::array<RawCase<NotePersonalInferenceScope>, 2> cases{{
        {NotePersonalInferenceScope::userAuthored, u"userAuthored"},
        {NotePersonalInferenceScope::referenceMaterial, u"referenceMaterial"},
    }};
};

} // namespace pinwharf
