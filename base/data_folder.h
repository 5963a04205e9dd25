#pragma once

// The application's folder of user data under the XDG data home, and the one-time move of the
// folder earlier versions kept there under another name.

#include <filesystem>
#include <string>

namespace zorvik {

// $XDG_DATA_HOME/zorvik (default ~/.local/share/zorvik): the distribution, support and metrics
// data lie in it.
std::filesystem::path applicationDataFolder();

enum class DataFolderMove {
    nothingToMove,  // no earlier folder
    moved,          // the earlier folder is now the application's
    keptBoth,       // both exist: the application's is kept, the earlier one left in place
    failed,         // the earlier folder could not be moved and was left as it was
};

struct DataFolderMoveResult {
    DataFolderMove outcome = DataFolderMove::nothingToMove;
    std::string message;  // for the log; empty when there was nothing to move
};

// Moves <dataHome>/"ZorvikMac" to <dataHome>/"zorvik" with one rename, so a crash leaves either
// the old folder or the new one, never a part of each, and the next start finishes the move.
// Never deletes data: a non-empty new folder is kept and the old one stays where it is (an empty
// new folder is replaced, which rename does atomically). Call once at start, before anything
// opens a file under the data folder.
DataFolderMoveResult moveEarlierDataFolder(const std::filesystem::path& dataHome);

}  // namespace zorvik
