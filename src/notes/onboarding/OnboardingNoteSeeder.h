#pragma once

#include "storage/NoteStoreNeighbours.h"

#include <functional>

namespace pinwharf {

class UserDefaults;

/// The key of the seed flag in the app-group defaults. Set once, never cleared.
inline constexpr char kOnboardingSeedFlagKey[] = "Pinwharf.didSeedInteractiveOnboardingNotes.v1";

/// Puts the tutorial notes into a store whose first load found nothing of the user's. Runs from the load,
/// after the loaded notes are sorted, and decides by itself:
/// - flag set: nothing;
/// - a tutorial note present, or a note of the user's with content (text, an attachment, or a title other
///   than "新随手记"; notes last edited by the AI or an agent do not count): only the flag is set;
/// - otherwise blank "新随手记" notes are dropped, the tutorial notes join the list in note order, the first
///   is selected, the flag is set and the store saves.
class OnboardingNoteSeeder final : public TutorialNoteSeeder {
public:
    /// `flagDefaults`: where the flag lives; default the app-group defaults, the standard ones without them.
    explicit OnboardingNoteSeeder(std::function<UserDefaults&()> flagDefaults = {});

    void seedOnboardingNotes(NoteStore& store) override;

private:
    std::function<UserDefaults&()> m_flagDefaults;
};

} // namespace pinwharf
