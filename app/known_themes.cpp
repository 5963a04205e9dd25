/*
 * Holds the fixed list of theme identifiers and titles that the settings pickers name.
 */
#include "app/known_themes.h"

namespace zorvik {

const std::vector<std::pair<std::string, std::string>>& knownThemes() {
    // Built on the first call and kept for the process; the entry order matters.
    static const std::vector<std::pair<std::string, std::string>> themes = {
        {"living_jungle_pond_v2", "Jungle Pond v2"},
        {"living_seaside_daisies_v2", "Seaside Daisies v2"},
        {"living_blossom_peek_v2", "Blossom Peek v2"},
        {"living_firefly_lake_v2", "Firefly Lake v2"},
    };
    return themes;
}

}  // namespace zorvik
